#pragma once
// The computation behind the exposure calibration and the exposure-curve sweep:
// register write and read-back, frame waits, the exposure from a bracket of two
// presets, the verification and the calibration file's entries. The sensor is
// reached through ExposureSensor, so the threads run it on the camera and the
// tests on a sensor model.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lbcal {

// Exposure register pair (high byte, low byte) and gain pair of the sensor.
constexpr uint16_t kExposureHigh = 0x3501;
constexpr uint16_t kExposureLow = 0x3502;
constexpr uint16_t kGainHigh = 0x350A;
constexpr uint16_t kGainLow = 0x350B;

// Presets of the calibration (200 x index) and of the exposure curve (50 x index).
constexpr size_t kCalibrationPresets = 21;
constexpr size_t kSweepPresets = 77;
extern const std::array<uint16_t, kCalibrationPresets> presetReg1;
extern const std::array<uint16_t, kSweepPresets> auto_presetReg1;

// Files of the two calibration steps and of the sweep (instrument paths).
extern const char* const kUnstainedCalibrationFile;  // step 1, unstained samples
extern const char* const kStainedCalibrationFile;    // step 2, stained samples
extern const char* const kStainedSweepFile;          // sweep with trypan blue
extern const char* const kExposureCurveFile;

// Green mean at which the sweep ends (the frame saturates).
constexpr float kSweepSaturation = 250.0f;
// How far the verified mean may lie from the target.
constexpr int kVerifyTolerance = 5;
// A register that never reads back what was written is given up after this many
// writes: the sensor is then not answering, and waiting longer helps nothing.
constexpr int kRegisterAttempts = 50;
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

// Writes preset p (high byte to 0x3501, low byte to 0x3502) until both read back
// as written; hi and lo are what was read back. False after kRegisterAttempts.
bool writeExposure(ExposureSensor& sensor, uint16_t p, uint16_t& hi, uint16_t& lo);

// Step 1's wait: read frames until the index changed 4 times or 10 reads passed
// without a change (counted from the first read or the last change, that read
// included). Returns the last frame read, null when none was handed out.
const unsigned char* waitIndexChanges(ExposureSensor& sensor);
// Step 2's wait: three frames are discarded, the fourth is returned.
const unsigned char* waitDiscarding(ExposureSensor& sensor);
// The sweep's wait: frames until `count` were present; the last one.
const unsigned char* waitPresentFrames(ExposureSensor& sensor, int count);

// A value truncated to an unsigned integer (negative and not-a-number give 0)
// and kept to its low 16 bits.
uint16_t toRegisterValue(float v);
// The exposure at which the line through (p0, m0) and (p1, m1) reaches target,
// computed in single precision. A slope that is not positive has no crossing to
// offer: 0 then, as when no bracket was found.
uint16_t exposureFromBracket(uint16_t p0, float m0, uint16_t p1, float m1, float target);
// The rounded mean (ties to even) lies within kVerifyTolerance of target.
bool meanVerified(float mean, float target);

struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};
// What a verified step writes, in order: [VGA], [1280], [5M] each with 0x350A,
// 0x350B ("0x00"), 0x3501 and 0x3502 of that section's exposure.
std::vector<IniEntry> calibrationEntries(int step, uint16_t e);

using TextSink = std::function<void(const std::string&)>;
using IniWriter = std::function<bool(const std::string& section, const std::string& key,
                                     const std::string& value, const std::string& file)>;

struct CalibrationOutcome {
    bool ran = false;       // false for a step other than 1 or 2
    bool verified = false;  // true when the file was written
    uint16_t exposure = 0;  // e of the bracket
    float verifyMean = 0;   // mean measured at e
};

// One calibration step on the sensor: searches the bracket, sets e, verifies and,
// when verified, writes the step's file (device path, written through `write`).
CalibrationOutcome runCalibrationStep(ExposureSensor& sensor, int step, const TextSink& report,
                                      const IniWriter& write);

// The exposure curve: one CSV line per preset until the mean reaches saturation.
// Returns the number of lines logged. `csvPath` is the file system path.
int runExposureSweep(ExposureSensor& sensor, int mode, bool stained, const std::string& csvPath,
                     const TextSink& report);

}  // namespace lbcal
