/*
 * Finds the sensor exposure that brings the green mean to a target and turns it into register
 * keys. runStep measures the presets in rising order until bracketFound accepts one, solves a
 * straight line through that preset and the one before it, then measures again at the result.
 * Nothing is written here: the caller supplies the measurement and passes the verified exposure to
 * calibrationKeys.
 */
#include "ExposureCalibration.h"

#include <cmath>
#include <cstdio>

namespace kcal {

namespace {

constexpr std::array<uint16_t, kPresetCount> presets()
{
    std::array<uint16_t, kPresetCount> v{};
    for (int i = 0; i < kPresetCount; ++i)
        v[static_cast<size_t>(i)] = static_cast<uint16_t>(200 * i);
    return v;
}

std::string hexByte(unsigned value)
{
    // Only the low byte is printed, so a caller may pass a whole 16-bit value: 0x1234 gives
    // "0x34".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

}  // namespace

const std::array<uint16_t, kPresetCount> presetReg1 = presets();

float calibrationTarget(int step)
{
    return step == 1 ? 150.0f : step == 2 ? 160.0f : 0.0f;
}

bool bracketFound(int index, float mean, float target)
{
    // Starting at the third preset means that the lower point of the line is at least 200, never
    // the zero exposure.
    return index >= 2 && mean > target;
}

uint16_t toRegister16(float value)
{
    if (!(value > 0.0f) || std::isinf(value))  // negative, zero, not-a-number, infinity
        return 0;
    // fmod is exact: the low 16 bits of the integer part also where it does not
    // fit an unsigned 32-bit integer.
    return static_cast<uint16_t>(std::fmod(std::trunc(value), 65536.0f));
}

uint16_t solveExposure(uint16_t p0, float m0, uint16_t p1, float m1, float target)
{
    const float slope = (m1 - m0) / static_cast<float>(static_cast<int>(p1) - static_cast<int>(p0));
    // Points (400, 100) and (600, 200) have slope 0.5 and cross zero exposure at -100, so a target
    // of 150 gives (150 + 100) / 0.5 = 500.
    const float e = (target - (m1 - static_cast<float>(p1) * slope)) / slope;
    return toRegister16(e);
}

bool verifyMean(float mean, float target)
{
    // For target 150, a mean of 155.4 rounds to 155 and passes; 155.5 rounds to 156 and fails.
    const double rounded = std::nearbyint(static_cast<double>(mean));
    return std::fabs(rounded - static_cast<double>(target)) <= kVerifyTolerance;
}

StepResult runStep(float target, NoBracket noBracket, const Measure& measure)
{
    StepResult r;
    float means[kPresetCount] = {};
    for (int i = 0; i < kPresetCount; ++i) {
        if (!measure(i, presetReg1[i], means[i]))
            return r;
        if (bracketFound(i, means[i], target)) {
            r.bracket = i;
            break;
        }
    }
    if (r.bracket > 0) {
        r.exposure = solveExposure(presetReg1[r.bracket - 1], means[r.bracket - 1], presetReg1[r.bracket],
                                   means[r.bracket], target);
    } else if (noBracket == NoBracket::Fails) {
        // Marks a completed search that found nothing, which the caller can tell from a failed
        // measurement, where measured stays false.
        r.measured = true;
        return r;
    }
    // For NoBracket::ZeroExposure the exposure is still its initial 0 here.
    if (!measure(-1, r.exposure, r.mean))
        return r;
    r.measured = true;
    r.verified = verifyMean(r.mean, target);
    return r;
}

std::vector<CalibrationKey> calibrationKeys(int step, uint16_t exposure)
{
    uint16_t small = exposure;  // [VGA] and [1280]
    uint16_t full = exposure;   // [5M]
    const float e = static_cast<float>(exposure);
    if (step == 1) {
        // Exposure 1000 gives 1128 here, written as "0x04" and "0x68", and 286 for the 5M section,
        // written as "0x01" and "0x1E".
        small = toRegister16(e / 0.8863f);
        full = toRegister16(e / 3.4934f);
    } else if (step == 2) {
        full = toRegister16(e * 0.25f);
    } else {
        return {};
    }
    std::vector<CalibrationKey> keys;
    for (const auto& [section, value] :
         {std::pair<const char*, uint16_t>{"VGA", small}, {"1280", small}, {"5M", full}}) {
        keys.push_back({section, "0x350A", "0x00"});
        keys.push_back({section, "0x350B", "0x00"});
        keys.push_back({section, "0x3501", hexByte(value >> 8u)});
        keys.push_back({section, "0x3502", hexByte(value)});
    }
    return keys;
}

}  // namespace kcal
