#pragma once
// lensbench's exposure calibration and exposure-curve sweep on the sensor: its
// frame waits, its texts per preset and the sweep. The search, the exposure, the
// verification and the calibration file's keys are io's (ExposureCalibration.h),
// shared with kesta. The sensor is reached through ExposureSensor, so the threads
// run it on the camera and the tests on a sensor model.
#include "ExposureCalibration.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lbcal {

// Presets of the exposure curve (50 x index).
constexpr size_t kSweepPresets = 77;
extern const std::array<uint16_t, kSweepPresets> auto_presetReg1;

// Files of the two calibration steps and of the sweep (instrument paths).
extern const char* const kUnstainedCalibrationFile;  // step 1, unstained samples
extern const char* const kStainedCalibrationFile;    // step 2, stained samples
extern const char* const kStainedSweepFile;          // sweep with trypan blue
extern const char* const kExposureCurveFile;

// Green mean at which the sweep ends (the frame saturates).
constexpr float kSweepSaturation = 250.0f;
// Reads of a frame that is handed out as absent before a wait gives up.
constexpr int kFrameAttempts = 200;

class ExposureSensor {
public:
    virtual ~ExposureSensor() = default;
    virtual bool open(int mode, const std::string& calibrationFile) = 0;
    virtual void close() = 0;
    virtual bool set(uint16_t reg, uint16_t value) = 0;
    virtual bool get(uint16_t reg, uint16_t& value) = 0;
    // The newest frame and its stream index, null when none is handed out.
    virtual const unsigned char* frame(unsigned& index) = 0;
    // Green mean of a frame of the open mode.
    virtual float greenMean(const unsigned char* frame) = 0;
    // Pause between reads of a frame that was absent.
    virtual void pause() {}
};

// Step 1's wait: read frames until the index changed 4 times or 10 reads passed
// without a change (counted from the first read or the last change, that read
// included). Returns the last frame read, null when none was handed out.
const unsigned char* waitIndexChanges(ExposureSensor& sensor);
// Step 2's wait: three frames are discarded, the fourth is returned.
const unsigned char* waitDiscarding(ExposureSensor& sensor);
// The sweep's wait: frames until `count` were present; the last one.
const unsigned char* waitPresentFrames(ExposureSensor& sensor, int count);

using TextSink = std::function<void(const std::string&)>;
// Writes the keys, in their order, into the file as one replace.
using IniWriter = std::function<bool(const std::vector<kcal::CalibrationKey>& keys, const std::string& file)>;

struct CalibrationOutcome {
    bool ran = false;       // false for a step other than 1 or 2
    bool verified = false;  // true when the file was written
    uint16_t exposure = 0;  // e of the bracket
    float verifyMean = 0;   // mean measured at e
};

// One calibration step on the sensor: searches the bracket, sets e (0 without a
// bracket), verifies and, when verified, writes the step's file (device path,
// written through `write`).
CalibrationOutcome runCalibrationStep(ExposureSensor& sensor, int step, const TextSink& report,
                                      const IniWriter& write);

// The exposure curve: one CSV line per preset until the mean reaches saturation.
// Returns the number of lines logged. `csvPath` is the file system path.
int runExposureSweep(ExposureSensor& sensor, int mode, bool stained, const std::string& csvPath,
                     const TextSink& report);

}  // namespace lbcal
