// lensbench's exposure calibration on a sensor model: the step's texts, files and
// keys, its outcome without a bracket, the register read-back bound, the frame
// waits and the exposure-curve sweep. The shared arithmetic (solve, register
// value, verification bound, keys) is tested in test_exposure_calibration.
#include "LensbenchExposure.h"
#include "lensbench_sensor_model.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using IniEntry = kcal::CalibrationKey;

namespace {

// Green mean e/32 + 50: 6.25 per 200 exposure steps, exact in single precision.
float linear(int e)
{
    // Solved backwards this gives the exposures expected below: (150 - 50) * 32 = 3200 for step 1
    // and (160 - 50) * 32 = 3520 for step 2.
    return static_cast<float>(e) / 32.0f + 50.0f;
}

struct Recorder {
    std::vector<std::string> texts;
    std::vector<IniEntry> written;
    std::vector<std::string> files;
    int replaces = 0;
    lbcal::TextSink sink() { return [this](const std::string& t) { texts.push_back(t); }; }
    lbcal::IniWriter writer()
    {
        return [this](const std::vector<IniEntry>& keys, const std::string& f) {
            written.insert(written.end(), keys.begin(), keys.end());
            files.push_back(f);
            ++replaces;
            return true;
        };
    }
};

// Lists the twelve entries in the order they must be written: for each section both gain registers
// as zero, then the high and the low exposure byte. [VGA] and [1280] share one exposure; [5M] has
// its own.
std::vector<IniEntry> expected(const char* vga, const char* vgaLo, const char* m5, const char* m5Lo)
{
    std::vector<IniEntry> out;
    const char* sections[3] = {"VGA", "1280", "5M"};
    for (int s = 0; s < 3; ++s) {
        out.push_back({sections[s], "0x350A", "0x00"});
        out.push_back({sections[s], "0x350B", "0x00"});
        out.push_back({sections[s], "0x3501", s < 2 ? vga : m5});
        out.push_back({sections[s], "0x3502", s < 2 ? vgaLo : m5Lo});
    }
    return out;
}

void expectEntries(const std::vector<IniEntry>& got, const std::vector<IniEntry>& want)
{
    // Ends the helper when the sizes differ, so the loop can't read past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].section, want[i].section) << i;
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].value, want[i].value) << got[i].section << " " << got[i].key;
    }
}

}  // namespace

TEST(LensbenchCalibration, PresetTables)
{
    // The exposure sweep's presets run from 0 to 3800; in steps of 50 that makes the 77 lines
    // expected further down.
    EXPECT_EQ(lbcal::auto_presetReg1.front(), 0);
    EXPECT_EQ(lbcal::auto_presetReg1[1], 50);
    EXPECT_EQ(lbcal::auto_presetReg1.back(), 3800);
}

TEST(LensbenchCalibration, StepOneWritesTheUnstainedFileWithModeFactors)
{
    SensorModel sensor(linear);
    Recorder rec;
    const lbcal::CalibrationOutcome out = lbcal::runCalibrationStep(sensor, 1, rec.sink(), rec.writer());
    EXPECT_TRUE(out.verified);
    // Bracket (16, 17): means 150 and 156.25 around the target 150.
    EXPECT_EQ(out.exposure, 3200);
    EXPECT_EQ(sensor.exposure(), 3200) << "the verification ran at e";
    ASSERT_EQ(rec.texts.size(), 18u);
    EXPECT_EQ(rec.texts[0], "0x00,50.0[0]");
    EXPECT_EQ(rec.texts[1], "0x0c8,56.2[1]");
    EXPECT_EQ(rec.texts[17], "0xd48,156.2[17]");
    // e / 0.8863 = 3610 in [VGA] and [1280], e / 3.4934 = 916 in [5M].
    expectEntries(rec.written, expected("0x0E", "0x1A", "0x03", "0x94"));
    EXPECT_EQ(rec.replaces, 1) << "the twelve keys land together";
    for (const std::string& f : rec.files)
        EXPECT_EQ(f, "/root/Kesta/Calibration_BFN.ini");
    ASSERT_EQ(sensor.opens.size(), 1u);
    EXPECT_EQ(sensor.opens[0].mode, 1);
    EXPECT_EQ(sensor.opens[0].file, "/root/Kesta/Calibration_BFN.ini");
    EXPECT_EQ(sensor.regs[kcal::kGainHigh], 0);
    EXPECT_EQ(sensor.regs[kcal::kGainLow], 0);
    EXPECT_FALSE(sensor.isOpen);
}

TEST(LensbenchCalibration, StepTwoWritesTheStainedFileWithAQuarterFor5M)
{
    SensorModel sensor(linear);
    Recorder rec;
    const lbcal::CalibrationOutcome out = lbcal::runCalibrationStep(sensor, 2, rec.sink(), rec.writer());
    EXPECT_TRUE(out.verified);
    EXPECT_EQ(out.exposure, 3520);  // bracket (17, 18) around 160
    expectEntries(rec.written, expected("0x0D", "0xC0", "0x03", "0x70"));
    EXPECT_EQ(rec.replaces, 1) << "the twelve keys land together";
    for (const std::string& f : rec.files)
        EXPECT_EQ(f, "/root/Kesta/Calibration_CUS.ini");
}

// A step outside 1 and 2 must return before the camera is opened or anything is reported; ran
// tells this from a calibration that failed.
TEST(LensbenchCalibration, OtherStepsDoNothing)
{
    SensorModel sensor(linear);
    Recorder rec;
    EXPECT_FALSE(lbcal::runCalibrationStep(sensor, 0, rec.sink(), rec.writer()).ran);
    EXPECT_FALSE(lbcal::runCalibrationStep(sensor, 3, rec.sink(), rec.writer()).ran);
    EXPECT_TRUE(sensor.opens.empty());
    EXPECT_TRUE(rec.texts.empty());
}

struct BracketCase {
    const char* name;
    std::vector<float> means;  // by preset index; later presets repeat the last value
    bool verified;
    uint16_t exposure;
    // How many presets are measured before the search stops, counted by their texts.
    size_t reported;
};

class LensbenchCalibrationBracket : public ::testing::TestWithParam<BracketCase> {};

TEST_P(LensbenchCalibrationBracket, SearchAndVerification)
{
    const BracketCase& c = GetParam();
    // Turns the table of means into a sensor that also answers between presets, because the
    // verification measures at e, which need not be a preset.
    SensorModel sensor([&c](int e) {
        // Presets land on multiples of 200; e between two presets is interpolated.
        const size_t i = static_cast<size_t>(e / 200);
        const float f = static_cast<float>(e % 200) / 200.0f;
        // Repeats the last mean beyond the table, which also keeps k + 1 in range.
        auto at = [&c](size_t k) { return c.means[std::min(k, c.means.size() - 1)]; };
        return at(i) + (at(i + 1) - at(i)) * f;
    });
    Recorder rec;
    const lbcal::CalibrationOutcome out = lbcal::runCalibrationStep(sensor, 1, rec.sink(), rec.writer());
    EXPECT_EQ(out.verified, c.verified);
    EXPECT_EQ(out.exposure, c.exposure);
    EXPECT_EQ(rec.texts.size(), c.reported);
    EXPECT_EQ(rec.written.empty(), !c.verified) << "a failed verification writes nothing";
    // A slope of 0 must not reach the result as a division by zero.
    EXPECT_TRUE(std::isfinite(out.verifyMean));
}

// For EarliestBracketIsOneTwo the means 100 at 200 and 200 at 400 give e = 200 + 50 / 100 * 200 =
// 300, where the model answers 150. When no mean exceeds the target, all 21 presets from 0 to 4000
// are reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, LensbenchCalibrationBracket,
    ::testing::Values(
        // High means at presets 0 and 1 do not stop the search; the earliest bracket is (1, 2).
        BracketCase{"EarliestBracketIsOneTwo", {200, 100, 200}, true, 300, 3},
        // Falling from preset 1 to 2: e lies beyond the bracket (600), where the mean 200 fails.
        BracketCase{"FallingSlopeSolvesBeyond", {140, 250, 200}, false, 600, 3},
        // A flat line has slope 0 where the search stops; e = 0, whose mean 250 fails.
        BracketCase{"FlatSlopeGivesZero", {250, 250, 250}, false, 0, 3},
        // Nothing above the target up to 4000: e = 0 and the mean there decides.
        BracketCase{"NoBracketVerifiedAtZero", {150}, true, 0, 21},
        BracketCase{"NoBracketFailsAtZero", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, false, 0, 21}),
    [](const ::testing::TestParamInfo<BracketCase>& i) { return std::string(i.param.name); });

TEST(LensbenchCalibration, UnconfirmedRegisterEndsTheRunWithoutWriting)
{
    SensorModel sensor(linear);
    // This register never takes the written value, so each read-back differs from what was asked
    // for.
    sensor.stuckRegister = kcal::kExposureLow;
    Recorder rec;
    const lbcal::CalibrationOutcome out = lbcal::runCalibrationStep(sensor, 2, rec.sink(), rec.writer());
    EXPECT_FALSE(out.verified);
    EXPECT_TRUE(rec.written.empty());
    // The total equals the limit for a single exposure, so the run ended at the first preset
    // instead of trying the next one.
    EXPECT_EQ(sensor.writes[kcal::kExposureLow], kcal::kExposureWrites);
    ASSERT_FALSE(rec.texts.empty());
    EXPECT_EQ(rec.texts.back(), "Exposure register not confirmed.");
    EXPECT_FALSE(sensor.isOpen);
}

TEST(LensbenchCalibration, FailedReadsCompareTheLastWrittenValue)
{
    // The camera answers a failed register read with the value last written, so
    // the exposure counts as taken, as in kesta's calibration.
    SensorModel sensor(linear);
    sensor.readsFail = true;
    Recorder rec;
    const lbcal::CalibrationOutcome out = lbcal::runCalibrationStep(sensor, 1, rec.sink(), rec.writer());
    EXPECT_TRUE(out.verified);
    EXPECT_EQ(out.exposure, 3200);
    EXPECT_EQ(sensor.writes[kcal::kExposureLow], 19) << "18 presets and e, each written once";
}

TEST(LensbenchCalibration, FailedFileWriteIsNotASuccess)
{
    SensorModel sensor(linear);
    Recorder rec;
    const auto refuse = [](const std::vector<IniEntry>&, const std::string&) { return false; };
    EXPECT_FALSE(lbcal::runCalibrationStep(sensor, 1, rec.sink(), refuse).verified);
    EXPECT_EQ(rec.texts.back(), "Calibration file not written.");
}

// Pairs the buffer indexes the sensor hands out with the number of reads the wait may take. Once
// the list is used up, its last index repeats.
struct WaitCase {
    const char* name;
    std::vector<unsigned> indexes;
    size_t reads;
};

class LensbenchFrameWait : public ::testing::TestWithParam<WaitCase> {};

// The first read is compared with index 0: {1, 2, 3, 0} counts four changes in four reads, the
// return to 0 included, while {0} shows none and ends after ten. A frame is returned even when the
// wait gives up.
TEST_P(LensbenchFrameWait, StepOneWaitsForFourIndexChangesOrTenUnchangedReads)
{
    SensorModel sensor(linear);
    sensor.indexScript = GetParam().indexes;
    EXPECT_NE(lbcal::waitIndexChanges(sensor), nullptr);
    EXPECT_EQ(sensor.reads, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, LensbenchFrameWait,
    ::testing::Values(WaitCase{"ChangesEveryRead", {1, 2, 3, 0}, 4}, WaitCase{"NeverChanges", {0}, 10},
                      // The change at read 3 restarts the count: that read and nine more.
                      WaitCase{"OneChangeThenStill", {0, 0, 1}, 12},
                      WaitCase{"TwoChangesThenStill", {1, 1, 2}, 12}),
    [](const ::testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

TEST(LensbenchCalibration, OtherFrameWaits)
{
    SensorModel sensor(linear);
    EXPECT_NE(lbcal::waitDiscarding(sensor), nullptr);
    EXPECT_EQ(sensor.reads, 4u);

    SensorModel present(linear);
    EXPECT_NE(lbcal::waitPresentFrames(present, 5), nullptr);
    EXPECT_EQ(present.reads, 5u);
}

// A read that hands out no frame (none came within the sensor's bound: the stream has
// stopped) ends each wait at once, with no frame.
TEST(LensbenchCalibration, FrameWaitsEndAtTheFirstMissingFrame)
{
    for (const int at : {1, 2, 3}) {
        SCOPED_TRACE(at);
        SensorModel one(linear), two(linear), five(linear);
        for (SensorModel* s : {&one, &two, &five})
            s->absentEvery = at;
        one.indexScript = {1, 2, 3, 0};
        EXPECT_EQ(lbcal::waitIndexChanges(one), nullptr);
        EXPECT_EQ(one.reads, static_cast<size_t>(at));
        EXPECT_EQ(lbcal::waitDiscarding(two), nullptr);
        EXPECT_EQ(two.reads, static_cast<size_t>(at));
        EXPECT_EQ(lbcal::waitPresentFrames(five, 5), nullptr);
        EXPECT_EQ(five.reads, static_cast<size_t>(at));
    }
}

// Frames that are no picture end the calibration step and the exposure curve at the first
// measurement, with the reason; nothing is written and no curve is kept.
TEST(LensbenchCalibration, FramesThatAreNoPictureEndTheRunWithoutResult)
{
    for (const lbframe::Verdict v : {lbframe::Verdict::NoFrame, lbframe::Verdict::Abnormal}) {
        SCOPED_TRACE(lbframe::text(v));
        SensorModel sensor(linear);
        sensor.verdict = v;
        Recorder rec;
        const lbcal::CalibrationOutcome out = lbcal::runCalibrationStep(sensor, 1, rec.sink(), rec.writer());
        EXPECT_FALSE(out.verified);
        EXPECT_TRUE(rec.written.empty());
        EXPECT_EQ(rec.texts, std::vector<std::string>({lbframe::text(v)}));
        EXPECT_FALSE(sensor.isOpen);

        QTemporaryDir dir;
        const QString csv = dir.path() + "/curve.csv";
        SensorModel curveSensor(linear);
        curveSensor.verdict = v;
        Recorder curveRec;
        EXPECT_EQ(lbcal::runExposureSweep(curveSensor, 1, false, csv.toStdString(), curveRec.sink()), -1);
        EXPECT_EQ(curveRec.texts, std::vector<std::string>({lbframe::text(v)}));
        EXPECT_FALSE(QFile::exists(csv));
    }
}

class LensbenchExposureSweep : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QStringList lines() const
    {
        QFile f(csv());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Dropping empty parts removes the one after the final line feed, so the list's size is
        // the number of written lines.
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QString csv() const { return dir.path() + "/Green_mean_intensity_S25.csv"; }
    QTemporaryDir dir;
};

TEST_F(LensbenchExposureSweep, StopsBeforeTheFirstSaturatedPreset)
{
    // The mean reaches 250 exactly at preset 48 (exposure 2400).
    SensorModel sensor([](int e) { return static_cast<float>(e) * 250.0f / 2400.0f; });
    {
        // An older curve is put in place first; the exact line count below shows that the sweep
        // starts the file anew instead of appending.
        QFile old(csv());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("stale line\n");
    }
    Recorder rec;
    // Presets 0 to 47 are logged. Number 48 reaches 2400 * 250 / 2400 = 250, which already counts
    // as saturated, and is left out of both the file and the texts.
    EXPECT_EQ(lbcal::runExposureSweep(sensor, 2, true, csv().toStdString(), rec.sink()), 48);
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 48);
    EXPECT_EQ(l[0], "0,0");
    EXPECT_EQ(l[1], "50,5.20833");
    EXPECT_EQ(l[47], "2350,244.792");
    ASSERT_EQ(rec.texts.size(), 49u);
    // The text shows only the whole part of the mean, while the file keeps six significant digits:
    // 5 against 5.20833, and 244 against 244.792.
    EXPECT_EQ(rec.texts[1], "ID=1, Exposure=50, Mean=5");
    EXPECT_EQ(rec.texts[47], "ID=47, Exposure=2350, Mean=244");
    EXPECT_EQ(rec.texts[48].rfind("Elapsed time=", 0), 0u);
    ASSERT_EQ(sensor.opens.size(), 1u);
    EXPECT_EQ(sensor.opens[0].mode, 2);
    // The third argument picks the calibration file: true opens the BFB one, and false, in the
    // next test, the BFN one.
    EXPECT_EQ(sensor.opens[0].file, "/root/Kesta/Calibration_BFB.ini");
    EXPECT_TRUE(sensor.isOpen) << "the sweep leaves the camera open";
    // The saturated preset was set in order to be measured, and it stays in the sensor after the
    // sweep stops.
    EXPECT_EQ(sensor.exposure(), 2400);
}

TEST_F(LensbenchExposureSweep, LogsAllPresetsWhenNothingSaturates)
{
    // The highest mean is 3800 / 16 = 237.5, below the limit of 250, so the table's end stops the
    // sweep.
    SensorModel sensor([](int e) { return static_cast<float>(e) / 16.0f; });
    Recorder rec;
    EXPECT_EQ(lbcal::runExposureSweep(sensor, 0, false, csv().toStdString(), rec.sink()), 77);
    EXPECT_EQ(lines().size(), 77);
    EXPECT_EQ(lines().back(), "3800,237.5");
    EXPECT_EQ(sensor.opens[0].file, "/root/Kesta/Calibration_BFN.ini");
}

TEST_F(LensbenchExposureSweep, UnwritableFileLosesLinesButTheSweepGoesOn)
{
    SensorModel sensor([](int e) { return static_cast<float>(e) / 16.0f; });
    Recorder rec;
    const std::string bad = (dir.path() + "/missing/dir/curve.csv").toStdString();
    // The return value counts the lines written, not the presets measured, so it is 0 although the
    // sweep went through the whole table.
    EXPECT_EQ(lbcal::runExposureSweep(sensor, 1, false, bad, rec.sink()), 0);
    // The 77 presets and the closing elapsed time are still reported.
    EXPECT_EQ(rec.texts.size(), 78u);
}
