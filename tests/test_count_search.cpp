// Automatic exposure and the focus sweep against scripted sensor and lens values, the bytes of
// AutoExposure.ini, and the count screen's view geometry (zoom, pan, navigator, focus limits).
#include "CountSearch.h"
#include "power_cut.h"
#include "CountView.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---- automatic exposure ----

// A scripted sensor: the mean of each sample in turn, and the exposures written.
struct ScriptedSensor {
    std::vector<int> means;
    std::vector<unsigned> written;
    size_t next = 0;
    bool setExposure(unsigned e)
    {
        written.push_back(e);
        return true;
    }
    bool measure(int& m)
    {
        if (next >= means.size())
            return false;
        m = means[next++];
        return true;
    }
};

kcount::ExposureResult run(ScriptedSensor& s, unsigned e0)
{
    return kcount::searchExposure(
        e0, [&](unsigned e) { return s.setExposure(e); }, [&](int& m) { return s.measure(m); });
}

struct ExposureCase {
    const char* name;
    unsigned e0;
    std::vector<int> means;
    std::vector<unsigned> written;
    unsigned result;
};

void PrintTo(const ExposureCase& c, std::ostream* os)
{
    *os << c.name;
}

class Exposure : public ::testing::TestWithParam<ExposureCase> {};

TEST_P(Exposure, Search)
{
    const auto& c = GetParam();
    ScriptedSensor s{c.means, {}, 0};
    const auto r = run(s, c.e0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(s.written, c.written);
    EXPECT_EQ(r.exposure, c.result);
    EXPECT_EQ(r.exposure5M, c.result / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Exposure,
    ::testing::Values(
        // Within 5 of 160 at once: E0, and a quarter of it for the full-resolution mode.
        ExposureCase{"FirstMean157", 2001, {157}, {2001}, 2001},
        ExposureCase{"FirstMean165", 2000, {165}, {2000}, 2000},
        // 200 -> down by 768; 150 brackets 160: 2000 - 768 + (160 - 150) / (50 / 768) = 1385.6.
        ExposureCase{"Mean200Then150", 2000, {200, 150}, {2000, 1232}, 1385},
        // 130 -> up by 256 (120..160), then 170 brackets: between 1256 (130) and 1512 (170).
        ExposureCase{"Mean130Then170", 1000, {130, 140, 170}, {1000, 1256, 1512}, 1426},
        // Ten samples that never bracket 160 end with the tenth sample's exposure.
        ExposureCase{"NeverBrackets", 1000, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
                     {1000, 1768, 2536, 3304, 4072, 4840, 5608, 6376, 7144, 7912}, 7912},
        // Going down from 256 by 768 stays at 1, never wraps to 0xFE00.
        ExposureCase{"DownFromSmallStaysPositive", 256, {250, 240, 230, 220, 210, 200, 190, 180, 170, 169},
                     {256, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
        // Up from near the top stays at 0xFFFF.
        ExposureCase{"UpFromLargeStaysIn16Bits", 65000, {50, 50, 50, 50, 50, 50, 50, 50, 50, 50},
                     {65000, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}, 65535}),
    [](const ::testing::TestParamInfo<ExposureCase>& info) { return std::string(info.param.name); });

TEST(ExposureSearch, InterpolationKeptInsideTheBracket)
{
    EXPECT_EQ(kcount::interpolateExposure(2000, 200, 1232, 150), 1385u);
    EXPECT_EQ(kcount::interpolateExposure(1232, 150, 2000, 200), 1385u);
    // Equal means: no slope; the sample nearer 160 is taken.
    EXPECT_EQ(kcount::interpolateExposure(1000, 150, 1768, 150), 1000u);
    // A bracket whose means run against the exposure would extrapolate: kept to the bracket.
    const unsigned e = kcount::interpolateExposure(1000, 100, 1768, 300);
    EXPECT_GE(e, 1000u);
    EXPECT_LE(e, 1768u);
    EXPECT_EQ(kcount::clampExposure(-5), 1u);
    EXPECT_EQ(kcount::clampExposure(0x1FFFF), 0xFFFFu);
}

TEST(ExposureSearch, ADeadBusEndsTheSearch)
{
    ScriptedSensor s{{200, 150}, {}, 0};
    const auto r = kcount::searchExposure(
        2000, [](unsigned) { return false; }, [&](int& m) { return s.measure(m); });
    EXPECT_FALSE(r.ok);
    ScriptedSensor none{{}, {}, 0};
    EXPECT_FALSE(run(none, 2000).ok);
}

// ---- focus sweep ----

struct FocusCase {
    const char* name;
    int centre;
    std::vector<double> values;  // by sample
    int samples;
    int finalPosition;
};

void PrintTo(const FocusCase& c, std::ostream* os)
{
    *os << c.name;
}

class Focus : public ::testing::TestWithParam<FocusCase> {};

TEST_P(Focus, Sweep)
{
    const auto& c = GetParam();
    std::vector<int> moves;
    size_t n = 0;
    const auto r = kcount::sweepFocus(
        c.centre,
        [&](int target) {
            moves.push_back(target);
            return true;
        },
        [&](double& v) {
            v = n < c.values.size() ? c.values[n] : 0.0;
            ++n;
            return true;
        });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.samples, c.samples);
    EXPECT_EQ(r.finalPosition, c.finalPosition);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), c.finalPosition);
    for (int m : moves) {
        EXPECT_GE(m, 0);
        EXPECT_LE(m, 4095);
    }
}

std::vector<double> rising()
{
    std::vector<double> v;
    for (int i = 0; i < 22; ++i)
        v.push_back(10.0 * (i + 1));
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Focus,
    ::testing::Values(
        FocusCase{"RisingEndsAtCentrePlus800", 1500, rising(), 22, 2300},
        // Best at n = 4; n = 7 is more than 50 below it: stop after sample 7, lens at centre - 50.
        FocusCase{"BestAt4FarBelowAt7", 1500, {10, 20, 30, 40, 200, 150, 140, 100}, 8, 1450},
        // Exactly 50 below (n = 7) is not far enough to stop; 51 below at n = 8 is.
        FocusCase{"FiftyBelowGoesOn", 1500, {10, 20, 30, 40, 200, 150, 150, 150, 149, 100}, 9, 1450},
        // A later equal value wins.
        FocusCase{"LaterEqualWins", 1500, {10, 200, 200, 10, 10, 10, 10, 10}, 8, 1350},
        FocusCase{"AllZeroBackToCentre", 1500, std::vector<double>(22, 0.0), 22, 1500},
        // A fresh instrument (centre 0): targets below 0 are kept at 0, never wrapped.
        FocusCase{"CentreZero", 0, {10, 20, 30, 40, 200, 10, 10, 10}, 8, 0},
        FocusCase{"CentreNearTop", 4000, rising(), 22, 4095}),
    [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

TEST(FocusSweep, PositionsOfTheSamples)
{
    std::vector<int> moves;
    kcount::sweepFocus(
        1000, [&](int t) { moves.push_back(t); return true; }, [](double& v) { v = 0; return true; });
    ASSERT_EQ(moves.size(), 23u);  // 22 sample positions and the final one
    EXPECT_EQ(moves.front(), 700);
    EXPECT_EQ(moves[21], 1750);
    EXPECT_EQ(moves.back(), 1000);
}

TEST(FocusSweep, ALensThatNeverReadsBackFails)
{
    const auto r = kcount::sweepFocus(
        1500, [](int) { return false; }, [](double& v) { v = 1; return true; });
    EXPECT_FALSE(r.ok);
}

// ---- AutoExposure.ini ----

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(AutoExposureIni, CopiedFromTheCustomFileThenTwoKeys)
{
    QTemporaryDir dir;
    const QString cus = dir.path() + "/Calibration_CUS.ini";
    const QString aut = dir.path() + "/AutoExposure.ini";
    {
        QFile f(cus);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[1280]\n0x3501=0x07\n0x3502=0xD0\n0x350A=0x00\n\n[5M]\n0x3501=0x01\n0x3502=0xF4\n0x350A=0x00\n"
                "0x3400=0x04\n");
    }
    ASSERT_TRUE(kcount::writeAutoExposureIni(aut.toStdString(), cus.toStdString(), 0x1385 / 4));
    // The copy keeps the custom file's lines; only the two exposure values change.
    EXPECT_EQ(readFile(aut).toStdString(), std::string("[1280]\n0x3501=0x07\n0x3502=0xD0\n0x350A=0x00\n\n[5M]\n"
                                        "0x3501=0x04\n0x3502=0xE1\n0x350A=0x00\n0x3400=0x04\n"));
    // Later changes of the custom file do not reach it.
    {
        QFile f(cus);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[5M]\n0x350A=0x10\n");
    }
    ASSERT_TRUE(kcount::writeAutoExposureIni(aut.toStdString(), cus.toStdString(), 0x0010));
    EXPECT_EQ(readFile(aut).toStdString(), std::string("[1280]\n0x3501=0x07\n0x3502=0xD0\n0x350A=0x00\n\n[5M]\n"
                                        "0x3501=0x00\n0x3502=0x10\n0x350A=0x00\n0x3400=0x04\n"));
}

// The first count's copy and its exposure land together: a cut leaves no file (the
// count keeps the calibration file) or the copy with this exposure, never a copy
// holding the custom file's exposure; a later count's two bytes land together.
TEST(AutoExposureIni, CutLeavesNoFileOrTheWholeOne)
{
    QTemporaryDir dir;
    const QString cus = dir.path() + "/Calibration_CUS.ini";
    const QString aut = dir.path() + "/AutoExposure.ini";
    const QByteArray custom = "[5M]\n0x3501=0x01\n0x3502=0xF4\n0x350A=0x00\n";
    {
        QFile f(cus);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(custom);
    }
    const auto write = [&] { kcount::writeAutoExposureIni(aut.toStdString(), cus.toStdString(), 0x0421); };
    const auto restart = [&] { kio::removeWorkFiles(dir.path()); };
    int replaces = 0;
    QString failure = ptest::cutAtEveryReplace({aut}, [&] { QFile::remove(aut); }, write, restart, dir.path(), &replaces);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(replaces, 1);
    const auto rewrite = [&] {
        QFile f(aut);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(custom);
    };
    failure = ptest::cutAtEveryReplace({aut}, rewrite, write, restart, dir.path(), &replaces);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(replaces, 1);
    write();
    EXPECT_EQ(readFile(aut).toStdString(), "[5M]\n0x3501=0x04\n0x3502=0x21\n0x350A=0x00\n");
}

TEST(AutoExposureIni, NoCustomFileKeepsTheCalibrationFile)
{
    QTemporaryDir dir;
    const QString aut = dir.path() + "/AutoExposure.ini";
    EXPECT_FALSE(kcount::writeAutoExposureIni(aut.toStdString(), (dir.path() + "/missing.ini").toStdString(), 100));
    EXPECT_FALSE(QFile::exists(aut));
}

// ---- view geometry ----

TEST(CountView, ZoomCycles)
{
    QPoint p = kview::kStartTopLeft;
    int zoom = 1;
    std::vector<QPoint> live;
    for (int i = 0; i < 3; ++i) {
        p = kview::zoomedTopLeft(p, zoom, false);
        zoom = kview::nextZoom(zoom);
        live.push_back(p);
    }
    EXPECT_EQ(live, (std::vector<QPoint>{{341, 281}, {494, 380}, {21, 41}}));
    EXPECT_EQ(zoom, 1);
    // After a count the screen starts at 4x at (997, 773).
    p = kview::zoomedTopLeft(kview::kCountedTopLeft, 4, true);
    EXPECT_EQ(p, QPoint(21, 41));
    p = kview::zoomedTopLeft(p, 1, true);
    p = kview::zoomedTopLeft(p, 2, true);
    EXPECT_EQ(p, QPoint(997, 893));
    // 4 -> 1 clamps into 0..43, 0..82.
    EXPECT_EQ(kview::zoomedTopLeft(QPoint(0, 0), 4, true), QPoint(0, 0));
    EXPECT_EQ(kview::zoomedTopLeft(QPoint(2000, 2000), 4, true), QPoint(43, 82));
}

TEST(CountView, DragStopsAtTheEdges)
{
    // 1x: window 597x398 over 640x480.
    EXPECT_EQ(kview::panned(QPoint(21, 41), QPoint(100, 100), QPoint(400, 300), 1, false), QPoint(0, 0));
    EXPECT_EQ(kview::panned(QPoint(21, 41), QPoint(400, 300), QPoint(100, 100), 1, false), QPoint(43, 82));
    EXPECT_EQ(kview::panned(QPoint(21, 41), QPoint(110, 100), QPoint(100, 100), 1, false), QPoint(31, 41));
    // 4x live: half the pointer motion, over 1280x960 with a 298x199 window.
    EXPECT_EQ(kview::panned(QPoint(500, 500), QPoint(100, 100), QPoint(80, 90), 4, false), QPoint(510, 505));
    EXPECT_EQ(kview::panned(QPoint(980, 760), QPoint(100, 100), QPoint(0, 0), 4, false), QPoint(982, 761));
    // 4x after a count: over 2592x1944.
    EXPECT_EQ(kview::panned(QPoint(1990, 1540), QPoint(100, 100), QPoint(0, 0), 4, true), QPoint(1995, 1546));
}

TEST(CountView, NavigatorBox)
{
    EXPECT_EQ(kview::navigatorRect(QPoint(21, 41), 1, false), QRect(204, 85, 94, 57));
    EXPECT_EQ(kview::navigatorRect(QPoint(341, 281), 2, false), QRect(227, 99, 47, 29));
    EXPECT_EQ(kview::navigatorRect(QPoint(997, 773), 4, true), QRect(239, 107, 24, 14));
    EXPECT_EQ(kview::navigatorRect(QPoint(494, 380), 4, false).size(), QSize(24, 14));
}

TEST(CountView, PressStrictlyInsideTheArea)
{
    EXPECT_FALSE(kview::insideArea(QPoint(201, 200)));
    EXPECT_TRUE(kview::insideArea(QPoint(202, 200)));
    EXPECT_FALSE(kview::insideArea(QPoint(798, 200)));
    EXPECT_TRUE(kview::insideArea(QPoint(797, 477)));
    EXPECT_FALSE(kview::insideArea(QPoint(500, 80)));
}

TEST(CountView, FocusLimits)
{
    EXPECT_TRUE(kview::focusPlusAllowed(1500 + 725, 1500));
    EXPECT_TRUE(kview::focusPlusAllowed(1500 + 725, 1500));
    EXPECT_FALSE(kview::focusPlusAllowed(1500 + 750, 1500));  // pressing here steps to +775, then disabled
    EXPECT_TRUE(kview::focusMinusAllowed(1500 - 725, 1500));
    EXPECT_TRUE(kview::focusMinusAllowed(1500 - 725, 1500));
    EXPECT_FALSE(kview::focusMinusAllowed(1500 - 750, 1500));
    // A centre below 750: the unsigned lower limit wraps, MINUS stays disabled.
    EXPECT_FALSE(kview::focusMinusAllowed(600, 600));
    EXPECT_FALSE(kview::focusMinusAllowed(1200, 700));
}

}  // namespace
