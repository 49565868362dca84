#include "LensbenchExposure.h"

#include "LensbenchFiles.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

#include <array>
#include <cstdio>
#include <ctime>

namespace lbcal {

namespace {

constexpr std::array<uint16_t, kSweepPresets> sweepPresets()
{
    std::array<uint16_t, kSweepPresets> v{};
    // Entry i is 50 * i, so entry 3 is 150. The values rise with the index, which the sweep's
    // early stop relies on, and they fit 16 bits up to i = 1310 (65500).
    for (size_t i = 0; i < kSweepPresets; ++i)
        v[i] = static_cast<uint16_t>(50 * i);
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

const char* calibrationFile(int step)
{
    return step == 1 ? kUnstainedCalibrationFile : kStainedCalibrationFile;
}

}  // namespace

const std::array<uint16_t, kSweepPresets> auto_presetReg1 = sweepPresets();

const char* const kUnstainedCalibrationFile = lensbench::kCalibrationBfn;
const char* const kStainedCalibrationFile = lensbench::kCalibrationCus;
const char* const kStainedSweepFile = "/root/Kesta/Calibration_BFB.ini";
const char* const kExposureCurveFile = "/root/Green_mean_intensity_S25.csv";

const unsigned char* waitIndexChanges(ExposureSensor& sensor)
{
    unsigned last = 0;
    int changes = 0;
    int unchanged = 0;
    const unsigned char* f = nullptr;
    while (changes < kIndexChanges && unchanged < kUnchangedReads) {
        unsigned index = 0;
        f = sensor.frame(index);
        if (f == nullptr)
            return nullptr;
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
    return waitPresentFrames(sensor, kDiscardedFrames + 1);
}

const unsigned char* waitPresentFrames(ExposureSensor& sensor, int count)
{
    const unsigned char* f = nullptr;
    for (int i = 0; i < count; ++i) {
        unsigned index = 0;
        f = sensor.frame(index);
        if (f == nullptr)
            return nullptr;
    }
    return f;
}

namespace {

// The frame a measurement takes, or the reason there is none to take (reported).
const unsigned char* measuredFrame(ExposureSensor& sensor, const unsigned char* f, const TextSink& report)
{
    const lbframe::Verdict v = sensor.judge(f);
    if (v == lbframe::Verdict::Picture)
        return f;
    report(lbframe::text(v));
    return nullptr;
}

}  // namespace

CalibrationOutcome runCalibrationStep(ExposureSensor& sensor, int step, const TextSink& report,
                                      const IniWriter& write)
{
    CalibrationOutcome out;
    if (step != 1 && step != 2)
        return out;
    out.ran = true;
    const std::string file = calibrationFile(step);
    auto settle = [&]() { return step == 1 ? waitIndexChanges(sensor) : waitDiscarding(sensor); };

    sensor.open(1, file);
    sensor.set(kcal::kGainHigh, 0);
    sensor.set(kcal::kGainLow, 0);

    const kcal::StepResult r = kcal::runStep(
        kcal::calibrationTarget(step), kcal::NoBracket::ZeroExposure, [&](int i, uint16_t exposure, float& mean) {
            uint16_t hi = 0, lo = 0;
            if (!kcal::writeExposure(sensor, exposure, hi, lo)) {
                report("Exposure register not confirmed.");
                return false;
            }
            const unsigned char* f = measuredFrame(sensor, settle(), report);
            if (f == nullptr)
                return false;
            mean = sensor.greenMean(f);
            if (i < 0)
                return true;
            if (step == 1)
                qDebug() << "[" << i << "]" << mean;
            char text[64];
            std::snprintf(text, sizeof text, "0x%x%x,%.1f[%d]", hi, lo, static_cast<double>(mean), i);
            report(text);
            return true;
        });
    out.exposure = r.exposure;
    out.verifyMean = r.mean;
    sensor.close();
    if (!r.measured)
        return out;
    if (step == 1)
        qDebug() << "ref" << out.verifyMean;
    if (!r.verified)
        return out;

    // The twelve keys as one replace: a cut leaves the old registers or these, never two runs'.
    if (!write(kcal::calibrationKeys(step, out.exposure), file)) {
        report("Calibration file not written.");
        return out;
    }
    out.verified = true;
    return out;
}

int runExposureSweep(ExposureSensor& sensor, int mode, bool stained, const std::string& csvPath,
                     const TextSink& report)
{
    const std::time_t start = std::time(nullptr);
    sensor.open(mode, stained ? kStainedSweepFile : kUnstainedCalibrationFile);
    sensor.set(kcal::kGainHigh, 0);
    sensor.set(kcal::kGainLow, 0);
    QFile::remove(QString::fromStdString(csvPath));

    // A curve with a gap is no curve: a sweep that fails keeps none of it.
    const auto failed = [&csvPath] {
        QFile::remove(QString::fromStdString(csvPath));
        return -1;
    };
    int logged = 0;
    for (int i = 0; i < static_cast<int>(kSweepPresets); ++i) {
        const uint16_t p = auto_presetReg1[i];
        uint16_t hi = 0, lo = 0;
        if (!kcal::writeExposure(sensor, p, hi, lo)) {
            report("Exposure register not confirmed.");
            return failed();
        }
        const unsigned char* f = measuredFrame(sensor, waitPresentFrames(sensor, kSweepFrames), report);
        if (f == nullptr)
            return failed();
        const float m = sensor.greenMean(f);
        if (m >= kSweepSaturation)
            break;
        char text[96];
        std::snprintf(text, sizeof text, "ID=%d, Exposure=%d, Mean=%d", i, static_cast<int>(p), static_cast<int>(m));
        report(text);
        // A file that cannot be opened loses this line only; the sweep goes on.
        QFile csv(QString::fromStdString(csvPath));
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
