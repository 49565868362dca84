// The pure parts of lensbench's panels: register editor steps and texts, saved
// file names, the exposure curve's move to the stick, the slide position bound
// and the soak test's lens steps.
#include "PanelLogic.h"

#include "AtomicFile.h"
#include "fifo_feed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using lbpanel::RegisterStep;

struct StepCase {
    const char* name;
    RegisterStep step;
    int selectedByte;
    unsigned high, low;
    unsigned wantHigh, wantLow;
};

class LensbenchRegisterStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(LensbenchRegisterStep, ChangesTheSelectedByte)
{
    const StepCase& c = GetParam();
    unsigned h = c.high, l = c.low;
    lbpanel::stepRegister(c.step, c.selectedByte, h, l);
    EXPECT_EQ(h, c.wantHigh);
    EXPECT_EQ(l, c.wantLow);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, LensbenchRegisterStep,
    ::testing::Values(
        // "<<" on the low byte: 0x0010 -> 0x0000, then nothing changes.
        StepCase{"LowMinus16ToZero", RegisterStep::Minus16, 1, 0x00, 0x10, 0x00, 0x00},
        StepCase{"LowMinus16AtZero", RegisterStep::Minus16, 1, 0x00, 0x00, 0x00, 0x00},
        StepCase{"LowMinus16Borrows", RegisterStep::Minus16, 1, 0x01, 0x0F, 0x00, 0xFF},
        StepCase{"HighMinus16Floors", RegisterStep::Minus16, 0, 0x0F, 0x22, 0x00, 0x22},
        StepCase{"HighMinus16OnSixteen", RegisterStep::Minus16, 0, 0x10, 0x22, 0x00, 0x22},
        // "<" on 0x0100 with the low byte selected gives 0x00FF.
        StepCase{"LowMinus1Borrows", RegisterStep::Minus1, 1, 0x01, 0x00, 0x00, 0xFF},
        StepCase{"LowMinus1AtZero", RegisterStep::Minus1, 1, 0x00, 0x00, 0x00, 0x00},
        // "<" with the high byte at 0x00 sets the low byte to 0xFF.
        StepCase{"HighMinus1AtZeroSetsLow", RegisterStep::Minus1, 0, 0x00, 0x12, 0x00, 0xFF},
        StepCase{"HighMinus1", RegisterStep::Minus1, 0, 0x05, 0x12, 0x04, 0x12},
        StepCase{"HighPlus1Stops", RegisterStep::Plus1, 0, 0xFF, 0x12, 0xFF, 0x12},
        StepCase{"LowPlus1Carries", RegisterStep::Plus1, 1, 0x01, 0xFF, 0x02, 0x00},
        StepCase{"LowPlus1CarryStopsAtFF", RegisterStep::Plus1, 1, 0xFF, 0xFF, 0xFF, 0x00},
        // ">>" on a high byte 0xF5 gives 0x05.
        StepCase{"HighPlus16Wraps", RegisterStep::Plus16, 0, 0xF5, 0x00, 0x05, 0x00},
        StepCase{"LowPlus16Below240", RegisterStep::Plus16, 1, 0x00, 0xEF, 0x00, 0xFF},
        StepCase{"LowPlus16At240Carries", RegisterStep::Plus16, 1, 0x00, 0xF0, 0x01, 0x00},
        StepCase{"LowPlus16F8Carries", RegisterStep::Plus16, 1, 0x00, 0xF8, 0x01, 0x08}),
    [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

TEST(LensbenchPanelLogic, RegisterTexts)
{
    EXPECT_EQ(lbpanel::registerText(0, 0x07, 0xD0), "Exposure=0x07D0");
    EXPECT_EQ(lbpanel::registerText(1, 0, 0), "Gain=0x0000");
    EXPECT_EQ(lbpanel::registerText(2, 4, 0), "Red=0x0400");
    EXPECT_EQ(lbpanel::registerText(3, 4, 1), "Green=0x0401");
    EXPECT_EQ(lbpanel::registerText(4, 0xab, 0xc), "Blue=0xAB0C");
    EXPECT_EQ(lbpanel::registerPair(2).high, 0x3400);
    EXPECT_EQ(lbpanel::registerPair(4).low, 0x3405);
    EXPECT_EQ(lbpanel::exposureSetText(1, 2, 1, 3), "Set Exposure=0x0102\nGet Exposure=0x0103");
    EXPECT_EQ(lbpanel::hexByteText(0x0a), "0x0A");
}

TEST(LensbenchPanelLogic, IntensityIsShownInRedGreenBlueOrder)
{
    // getIntensityMean hands out blue (channel 2), green, red (channel 0).
    EXPECT_EQ(lbpanel::intensityText(30.0f, 20.0f, 10.04f), "Intensity(R, G, B)\n10.0, 20.0, 30.0");
}

TEST(LensbenchPanelLogic, LocalImagePerMode)
{
    EXPECT_STREQ(lbpanel::localImageFor(0, false).name, "640x480.tif");
    EXPECT_STREQ(lbpanel::localImageFor(1, false).name, "1280x960.tif");
    EXPECT_STREQ(lbpanel::localImageFor(1, true).name, "1280x960_cropped_from_5M.tif");
    EXPECT_STREQ(lbpanel::localImageFor(2, true).name, "2592x1944.tif");
    EXPECT_EQ(lbpanel::localImageFor(2, false).width, 2592);
    EXPECT_EQ(lbpanel::localImageFor(0, false).height, 480);
}

TEST(LensbenchPanelLogic, ExposureCurveNameAndMove)
{
    const QDateTime t(QDate(2026, 3, 7), QTime(14, 5, 9));
    EXPECT_EQ(lbpanel::exposureCurveName(t), "07 Mar, 2026-14-0509.csv");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.path() + "/curve.csv";
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0,1.5\n50,3\n");
    }
    // A stick that is gone: the copy fails and the curve stays where it was.
    EXPECT_FALSE(lbpanel::moveExposureCurve(csv, dir.path() + "/no-stick/x.csv"));
    EXPECT_TRUE(QFile::exists(csv));

    ASSERT_TRUE(QDir(dir.path()).mkdir("stick"));
    const QString target = dir.path() + "/stick/" + lbpanel::exposureCurveName(t);
    EXPECT_TRUE(lbpanel::moveExposureCurve(csv, target));
    EXPECT_FALSE(QFile::exists(csv));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("0,1.5\n50,3\n"));
}

// The curve goes to the stick under our work name alone (no "qt_temp.*" file of Qt's copy for
// a cut to leave), locked while it is written, and our work files that a cut left in that
// folder go first.
TEST(LensbenchPanelLogic, ExposureCurveIsCopiedUnderOurWorkNameOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid() && QDir(dir.path()).mkdir("stick"));
    const QString stick = dir.path() + "/stick";
    {
        QFile cut(kio::workPathFor(stick + "/1.tif"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    }
    const QString csv = dir.path() + "/curve.csv";
    ftest::FifoFeed feed(csv);
    ASSERT_TRUE(feed.made());
    const QString target = stick + "/07 Mar, 2026-14-0509.csv";
    bool moved = false;
    std::thread mover([&] { moved = lbpanel::moveExposureCurve(csv, target); });
    QByteArray curve;
    for (int p = 0; curve.size() < 300000; p += 50)
        curve += QByteArray::number(p) + ",123.456\n";
    EXPECT_TRUE(feed.open() && feed.write(curve.left(200000)));
    EXPECT_TRUE(ftest::waitForBytes(kio::workPathFor(target)));
    const auto files = [&] { return QDir(stick).entryList(QDir::Files | QDir::Hidden).join(" | ").toStdString(); };
    EXPECT_EQ(files(), "07 Mar, 2026-14-0509.csv.kesta-part");
    EXPECT_EQ(kio::removeWorkFiles(stick), 0);
    EXPECT_TRUE(feed.write(curve.mid(200000)));
    feed.close();
    mover.join();
    EXPECT_TRUE(moved);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == curve);
    EXPECT_EQ(files(), "07 Mar, 2026-14-0509.csv");
    EXPECT_FALSE(QFile::exists(csv));
}

TEST(LensbenchPanelLogic, SlidePositionStaysWithinZeroToSix)
{
    int p = 0;
    EXPECT_FALSE(lbpanel::stepSlidePosition(p, -1));
    EXPECT_EQ(p, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(lbpanel::stepSlidePosition(p, +1));
    EXPECT_EQ(p, 6);
    EXPECT_FALSE(lbpanel::stepSlidePosition(p, +1));
    EXPECT_EQ(p, 6);
    EXPECT_TRUE(lbpanel::stepSlidePosition(p, -1));
    EXPECT_EQ(p, 5);
    EXPECT_EQ(lbpanel::slideText(5, 108), "Step=5\nStep size=108\n");
}

TEST(LensbenchPanelLogic, SoakTestStepsAroundTheLensCentre)
{
    const unsigned c = 2000;
    std::vector<unsigned> seen;
    unsigned p = c - 300;
    seen.push_back(p);
    for (int i = 0; i < 13; ++i) {
        p = lbpanel::soakNextLensPosition(p, c);
        seen.push_back(p);
    }
    // c - 300, c - 250, ... c + 300, then back to c - 300.
    EXPECT_EQ(seen[1], c - 250);
    EXPECT_EQ(seen[12], c + 300);
    EXPECT_EQ(seen[13], c - 300);
    // A step that would pass c + 300 goes to c - 300.
    EXPECT_EQ(lbpanel::soakNextLensPosition(c + 251, c), c - 300);
    EXPECT_EQ(lbpanel::soakNextLensPosition(c + 250, c), c + 300);
    // A centre below 300 starts at 0 instead of wrapping below it.
    EXPECT_EQ(lbpanel::soakNextLensPosition(300, 0), 0u);
    EXPECT_EQ(lbpanel::soakNextLensPosition(250, 0), 300u);
    // Near the top of the lens range the sweep stays within 12 bits.
    EXPECT_EQ(lbpanel::soakNextLensPosition(4080, 4000), 3700u);
    EXPECT_EQ(lbpanel::soakImageName(1700000000, 2050), "/mnt/1700000000_2050.tif");
}

TEST(LensbenchPanelLogic, QcTexts)
{
    EXPECT_EQ(lbpanel::qcPointText(0, true, 300, 500), "Point1 = (300, 500)");
    EXPECT_EQ(lbpanel::qcPointText(1, false, 0, 0), "Point2 = N/A");
    EXPECT_EQ(lbpanel::qcMagnificationText(1.4396665f), "Lens magnification = 1.44");
    EXPECT_EQ(lbpanel::qcVolumeText(0.0004765007f), "Volume factor = 0.000477");
    EXPECT_EQ(lbpanel::qcVolumeValue(0.0005038848f), "0.000504");
    EXPECT_EQ(lbpanel::qcMagnificationValue(1.4f), "1.40");
}
