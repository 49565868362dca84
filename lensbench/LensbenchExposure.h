#pragma once
// lensbench's exposure calibration and exposure-curve sweep on the sensor: its
// frame waits, its texts per preset and the sweep. The search, the exposure, the
// verification and the calibration file's keys are io's (ExposureCalibration.h),
// shared with kesta. The sensor is reached through ExposureSensor, so the threads
// run it on the camera and the tests on a sensor model.
#include "ExposureCalibration.h"
#include "FrameCheck.h"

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

class ExposureSensor {
public:
    virtual ~ExposureSensor() = default;
    virtual bool open(int mode, const std::string& calibrationFile) = 0;
    virtual void close() = 0;
    virtual bool set(uint16_t reg, uint16_t value) = 0;
    virtual bool get(uint16_t reg, uint16_t& value) = 0;
    // The newest frame and its stream index; null when no frame newer than the last
    // register change came within the sensor's bound (the stream has stopped).
    virtual const unsigned char* frame(unsigned& index) = 0;
    // Green mean of a frame of the open mode.
    virtual float greenMean(const unsigned char* frame) = 0;
    // Whether a frame handed out is a picture of the slide (a dark one is: the
    // presets start at exposure 0).
    virtual lbframe::Verdict judge(const unsigned char* frame)
    {
        return frame ? lbframe::Verdict::Picture : lbframe::Verdict::NoFrame;
    }
};

// The waits end at the first read that hands out no frame and return null: the
// stream has stopped, and what the camera holds was taken before the change.
// Step 1's wait: read frames until the index changed 4 times or 10 reads passed
// without a change (counted from the first read or the last change, that read
// included). Returns the last frame read.
const unsigned char* waitIndexChanges(ExposureSensor& sensor);
// Step 2's wait: three frames are discarded, the fourth is returned.
const unsigned char* waitDiscarding(ExposureSensor& sensor);
// The sweep's wait: `count` frames; the last one.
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
// Returns the number of lines logged, or -1 when the sweep failed (a preset not
// taken, no frame or one that is no picture): the curve file is removed then, a
// curve with a gap being no curve. `csvPath` is the file system path.
int runExposureSweep(ExposureSensor& sensor, int mode, bool stained, const std::string& csvPath,
                     const TextSink& report);

}  // namespace lbcal
