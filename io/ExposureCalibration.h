#pragma once
// The exposure calibration that both programs run (kesta's background
// calibration, lensbench's exposure calibration): the presets, the target of
// each step, the bracket search, the exposure solved from the bracket, its
// 16-bit register value, the check of the mean measured there and the twelve
// keys the step writes into its calibration file. The programs drive the
// sensor (frame waits, reports, the INI writer of their own); what they search,
// compute and write is decided here.
#include "IniReaderWriter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kcal {

// Exposure register pair (high byte, low byte) and gain pair of the sensor.
constexpr uint16_t kExposureHigh = 0x3501;
constexpr uint16_t kExposureLow = 0x3502;
constexpr uint16_t kGainHigh = 0x350A;
constexpr uint16_t kGainLow = 0x350B;

// The presets of the search: 0, 200, ..., 4000.
constexpr int kPresetCount = 21;
extern const std::array<uint16_t, kPresetCount> presetReg1;

// How far the rounded mean at the exposure found may lie from the target.
constexpr int kVerifyTolerance = 5;
// Writes of one exposure before its read-back counts as failed: a sensor that
// has not taken the value by then is not answering, and waiting longer helps
// nothing.
constexpr int kExposureWrites = 10;

// The step's green-mean target: 150 for step 1 (the file without trypan blue),
// 160 for step 2 (the file with trypan blue), 0 for any other step.
float calibrationTarget(int step);

// True when the search ends at preset `index` with green mean `mean`: from the
// third preset on, a mean strictly above the target.
bool bracketFound(int index, float mean, float target);

// A value as the unsigned 16-bit register value: truncated to an integer and
// kept to its low 16 bits (so 65543.5 gives 7). Negative values, not-a-number
// and infinity give 0.
uint16_t toRegister16(float value);

// The exposure at which the line through (p0, m0) and (p1, m1) reaches the
// target, in single precision, as its register value. A flat line gives minus
// infinity, that is 0; a falling one, the exposure beyond p1 where it would
// come down to the target. The verification at that exposure decides.
uint16_t solveExposure(uint16_t p0, float m0, uint16_t p1, float m1, float target);

// True when the mean rounded to the nearest integer (halves to even) lies
// within kVerifyTolerance of the target.
bool verifyMean(float mean, float target);

// Writes `exposure` (high byte to 0x3501, low byte to 0x3502) and reads both
// back, again until both read back as written, at most kExposureWrites times;
// `high` and `low` receive what was read back last. A failed bus read gives
// the sensor's last written value (the camera's shadow), which is compared as
// any other. `Sensor` has set(reg, value) and get(reg, value&).
template <class Sensor>
bool writeExposure(Sensor& sensor, uint16_t exposure, uint16_t& high, uint16_t& low)
{
    const uint16_t wantHigh = exposure >> 8;
    const uint16_t wantLow = exposure & 0xFF;
    for (int attempt = 0; attempt < kExposureWrites; ++attempt) {
        sensor.set(kExposureHigh, wantHigh);
        sensor.set(kExposureLow, wantLow);
        high = low = 0;
        sensor.get(kExposureHigh, high);
        sensor.get(kExposureLow, low);
        if (high == wantHigh && low == wantLow)
            return true;
    }
    return false;
}

// What a search that found no bracket (no preset from the third on above the
// target) gives. kesta's background calibration fails the step then; lensbench
// takes the exposure 0 and lets the verification at 0 decide.
enum class NoBracket { Fails, ZeroExposure };

// Sets `exposure`, lets frames exposed with it arrive and gives their green
// mean. `index` is the preset's index during the search, -1 for the exposure
// found. False when the sensor did not take the value or gave no frame: the
// step ends there (the program knows and says why).
using Measure = std::function<bool(int index, uint16_t exposure, float& mean)>;

struct StepResult {
    bool measured = false;  // every measurement the step needed was made
    int bracket = -1;       // preset index where the search ended; -1 without a bracket
    uint16_t exposure = 0;  // the exposure found (mode 1)
    float mean = 0.0f;      // green mean measured at it
    bool verified = false;  // measured there within the tolerance: the keys are to be written
};

// One calibration step: the bracket search over the presets, the exposure
// solved from it (or the outcome `noBracket` gives), its measurement and the
// verification.
StepResult runStep(float target, NoBracket noBracket, const Measure& measure);

// One key of a calibration file, as both programs' INI writers take it.
using CalibrationKey = kio::ProfileEntry;
// The twelve keys of the step's file in writing order, for the exposure found
// in mode 1: [VGA], [1280], [5M] each with 0x350A and 0x350B ("0x00"), then
// 0x3501 and 0x3502 (high and low byte, "0x%02X") of that section's exposure:
// step 1 e / 0.8863, e / 0.8863, e / 3.4934; step 2 e, e, e x 0.25. Empty for
// any other step.
std::vector<CalibrationKey> calibrationKeys(int step, uint16_t exposure);

}  // namespace kcal
