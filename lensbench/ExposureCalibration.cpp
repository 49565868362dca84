/*
 * Finds the exposure that gives a wanted green mean, and records how the mean grows with exposure.
 * Both runs open the sensor, set the gain to zero and then, preset by preset, write the exposure,
 * wait for a frame and measure it; the order matters, since a mean belongs to the exposure
 * confirmed just before it. The calibration interpolates between the two presets around its
 * target, measures again at the result, and writes the file only when that second mean is close
 * enough.
 */
#include "ExposureCalibration.h"

#include "LensbenchFiles.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace lbcal {

namespace {

template <size_t N>
constexpr std::array<uint16_t, N> presets(int step)
{
    std::array<uint16_t, N> v{};
    for (size_t i = 0; i < N; ++i)
        v[i] = static_cast<uint16_t>(step * static_cast<int>(i));
    return v;
}

// Step 1's frame wait: index changes that make a frame fresh, and reads without
// a change after which the stream is taken as it is.
constexpr int kIndexChanges = 4;
constexpr int kUnchangedReads = 10;
// Step 2 discards this many frames before it measures one.
constexpr int kDiscardedFrames = 3;
// The sweep measures the fifth frame present after a preset was set.
constexpr int kSweepFrames = 5;

// Per step: the file it calibrates and the green mean it aims at.
struct StepPlan {
    const char* file;
    float target;
};

StepPlan planOf(int step)
{
    return step == 1 ? StepPlan{kUnstainedCalibrationFile, 150.0f} : StepPlan{kStainedCalibrationFile, 160.0f};
}

// Keeps the low byte only, so a whole register value may be passed: 0x043B gives "0x3B".
std::string hexByte(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
    return b;
}

}  // namespace

const std::array<uint16_t, kCalibrationPresets> presetReg1 = presets<kCalibrationPresets>(200);
const std::array<uint16_t, kSweepPresets> auto_presetReg1 = presets<kSweepPresets>(50);

const char* const kUnstainedCalibrationFile = lensbench::kCalibrationBfn;
const char* const kStainedCalibrationFile = lensbench::kCalibrationCus;
const char* const kStainedSweepFile = "/root/Kesta/Calibration_BFB.ini";
const char* const kExposureCurveFile = "/root/Green_mean_intensity_S25.csv";

bool writeExposure(ExposureSensor& sensor, uint16_t p, uint16_t& hi, uint16_t& lo)
{
    const uint16_t wantHi = p >> 8;
    const uint16_t wantLo = p & 0xFF;
    for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
        // The results of the writes are not used; the read-back decides. A mismatch in one byte
        // writes both again. Preset 1000 is 0x03E8, so 0x03 and 0xE8.
        sensor.set(kExposureHigh, wantHi);
        sensor.set(kExposureLow, wantLo);
        // No wanted byte can equal 0xFFFF, so a value left from the attempt before cannot pass as
        // a match.
        hi = lo = 0xFFFF;
        const bool readHi = sensor.get(kExposureHigh, hi);
        const bool readLo = sensor.get(kExposureLow, lo);
        if (readHi && readLo && hi == wantHi && lo == wantLo)
            return true;
    }
    return false;
}

// Indices 3, 3, 4, 5, 6 end the wait at the fifth read, with the fourth change. The first read is
// compared with 0, so a stream that starts at index 0 shows no change there. The two limits
// together end the loop after 37 reads at the latest.
const unsigned char* waitIndexChanges(ExposureSensor& sensor)
{
    unsigned last = 0;
    int changes = 0;
    int unchanged = 0;
    const unsigned char* f = nullptr;
    while (changes < kIndexChanges && unchanged < kUnchangedReads) {
        unsigned index = 0;
        f = sensor.frame(index);
        if (index != last) {
            last = index;
            ++changes;
            unchanged = 1;  // the changing read starts the count of unchanged reads
        } else {
            ++unchanged;
        }
    }
    return f;
}

const unsigned char* waitDiscarding(ExposureSensor& sensor)
{
    unsigned index = 0;
    for (int i = 0; i < kDiscardedFrames; ++i)
        sensor.frame(index);
    return sensor.frame(index);
}

const unsigned char* waitPresentFrames(ExposureSensor& sensor, int count)
{
    const unsigned char* f = nullptr;
    int present = 0;
    for (int reads = 0; present < count && reads < kFrameAttempts; ++reads) {
        unsigned index = 0;
        f = sensor.frame(index);
        if (f != nullptr)
            ++present;
        else
            sensor.pause();
    }
    // The loop stops right after the read that completes the count, so f is then a present frame;
    // running out of reads gives null even if some frames came.
    return present == count ? f : nullptr;
}

uint16_t toRegisterValue(float v)
{
    if (!(v > 0.0f))  // negative, zero and not-a-number
        return 0;
    // Converting a float of 2^32 or more to uint32_t is undefined, so it is caught first. Values
    // from 65536 up to there wrap: 70000 gives 4464.
    if (v >= 4294967296.0f)
        return 0xFFFF;
    return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
}

// With (800, 110), (1000, 160) and target 150 the slope is 0.25, the line meets exposure 0 at -90,
// and the result is (150 + 90) / 0.25 = 960. Equal presets divide by zero, which the slope check
// turns into 0.
uint16_t exposureFromBracket(uint16_t p0, float m0, uint16_t p1, float m1, float target)
{
    const float slope = (m1 - m0) / static_cast<float>(static_cast<int>(p1) - static_cast<int>(p0));
    // A falling or flat line (a mean above the target at the first presets, a
    // saturated frame) crosses the target nowhere in the bracket.
    if (!(slope > 0.0f) || !std::isfinite(slope))
        return 0;
    const float e = (target - (m1 - static_cast<float>(p1) * slope)) / slope;
    return toRegisterValue(e);
}

// For target 150 a mean of 155.4 rounds to 155 and passes, while 155.5 rounds to 156 and fails. A
// mean that is not a number fails the comparison.
bool meanVerified(float mean, float target)
{
    const double rounded = std::nearbyint(static_cast<double>(mean));
    return std::fabs(rounded - static_cast<double>(target)) <= kVerifyTolerance;
}

std::vector<IniEntry> calibrationEntries(int step, uint16_t e)
{
    const float ef = static_cast<float>(e);
    // [VGA] and [1280] share one exposure; [5M] gets its own.
    uint16_t values[3];
    // Step 1 with e = 960 gives 1083 (0x043B) for the first two sections and 274 (0x0112) for the
    // third; step 2 with e = 1000 gives 1000 and 250.
    if (step == 1) {
        values[0] = values[1] = toRegisterValue(ef / 0.8863f);
        values[2] = toRegisterValue(ef / 3.4934f);
    } else {
        values[0] = values[1] = e;
        values[2] = toRegisterValue(ef * 0.25f);
    }
    static const char* const sections[3] = {"VGA", "1280", "5M"};
    std::vector<IniEntry> out;
    for (int s = 0; s < 3; ++s) {
        // Zero gain is stored because the exposure was measured with both gain registers at zero.
        out.push_back({sections[s], "0x350A", "0x00"});
        out.push_back({sections[s], "0x350B", "0x00"});
        out.push_back({sections[s], "0x3501", hexByte(values[s] >> 8)});
        out.push_back({sections[s], "0x3502", hexByte(values[s])});
    }
    return out;
}

CalibrationOutcome runCalibrationStep(ExposureSensor& sensor, int step, const TextSink& report,
                                      const IniWriter& write)
{
    CalibrationOutcome out;
    if (step != 1 && step != 2)
        return out;
    out.ran = true;
    const StepPlan plan = planOf(step);
    auto settle = [&]() { return step == 1 ? waitIndexChanges(sensor) : waitDiscarding(sensor); };

    float means[kCalibrationPresets] = {};
    sensor.open(1, plan.file);
    sensor.set(kGainHigh, 0);
    sensor.set(kGainLow, 0);

    int bracket = -1;
    for (int i = 0; i < static_cast<int>(kCalibrationPresets); ++i) {
        uint16_t hi = 0, lo = 0;
        if (!writeExposure(sensor, presetReg1[i], hi, lo)) {
            report("Exposure register not confirmed.");
            sensor.close();
            return out;
        }
        means[i] = sensor.greenMean(settle());
        if (step == 1)
            qDebug() << "[" << i << "]" << means[i];
        char text[64];
        std::snprintf(text, sizeof text, "0x%x%x,%.1f[%d]", hi, lo, static_cast<double>(means[i]), i);
        report(text);
        // The first two presets cannot close a bracket, so the lowest one is 200 to 400 and
        // bracket - 1 is a valid index. A mean equal to the target does not close it either; the
        // search goes on to the next preset.
        if (i >= 2 && means[i] > plan.target) {
            bracket = i;
            break;
        }
    }
    // Without a bracket the exposure stays 0, and the check below measures at 0 and decides.
    if (bracket > 0)
        out.exposure = exposureFromBracket(presetReg1[bracket - 1], means[bracket - 1], presetReg1[bracket],
                                           means[bracket], plan.target);

    uint16_t hi = 0, lo = 0;
    if (!writeExposure(sensor, out.exposure, hi, lo)) {
        report("Exposure register not confirmed.");
        sensor.close();
        return out;
    }
    out.verifyMean = sensor.greenMean(settle());
    sensor.close();
    if (step == 1)
        qDebug() << "ref" << out.verifyMean;
    if (!meanVerified(out.verifyMean, plan.target))
        return out;

    // The first failed write ends the step; entries before it have already been handed to the
    // writer.
    for (const IniEntry& entry : calibrationEntries(step, out.exposure)) {
        if (!write(entry.section, entry.key, entry.value, plan.file)) {
            report("Calibration file not written.");
            return out;
        }
    }
    out.verified = true;
    return out;
}

int runExposureSweep(ExposureSensor& sensor, int mode, bool stained, const std::string& csvPath,
                     const TextSink& report)
{
    const std::time_t start = std::time(nullptr);
    sensor.open(mode, stained ? kStainedSweepFile : kUnstainedCalibrationFile);
    sensor.set(kGainHigh, 0);
    sensor.set(kGainLow, 0);
    // Lines are appended below, so an earlier curve has to go first.
    QFile::remove(QString::fromStdString(csvPath));

    int logged = 0;
    for (int i = 0; i < static_cast<int>(kSweepPresets); ++i) {
        const uint16_t p = auto_presetReg1[i];
        uint16_t hi = 0, lo = 0;
        if (!writeExposure(sensor, p, hi, lo)) {
            report("Exposure register not confirmed.");
            break;
        }
        const unsigned char* f = waitPresentFrames(sensor, kSweepFrames);
        if (f == nullptr) {
            report("No frame from the camera.");
            break;
        }
        const float m = sensor.greenMean(f);
        // The saturated preset itself is neither reported nor logged.
        if (m >= kSweepSaturation)
            break;
        char text[96];
        std::snprintf(text, sizeof text, "ID=%d, Exposure=%d, Mean=%d", i, static_cast<int>(p), static_cast<int>(m));
        report(text);
        // A file that cannot be opened loses this line only; the sweep goes on.
        QFile csv(QString::fromStdString(csvPath));
        // Opened and closed for each preset, so the lines so far are in the file when the sweep
        // ends early. The text above cuts the mean to a whole number; the CSV keeps its fraction.
        if (csv.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QTextStream out(&csv);
            out << QString::number(p) << "," << m << "\n";
            out.flush();
            ++logged;
        }
    }
    const std::time_t end = std::time(nullptr);
    char text[64];
    std::snprintf(text, sizeof text, "Elapsed time=%ld sec.", static_cast<long>(end - start));
    report(text);
    return logged;
}

}  // namespace lbcal
