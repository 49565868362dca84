// The exposure calibration that kesta and lensbench share: presets and targets,
// the bracket, the exposure solved from it and its register value, the
// verification bound, the calibration file's keys, and the step itself with
// what each program does when no bracket is found.
#include "ExposureCalibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& i)
{
    return i.param.name;
}

}  // namespace

TEST(ExposureCalibration, PresetsAndTargets)
{
    ASSERT_EQ(kcal::presetReg1.size(), 21u);
    EXPECT_EQ(kcal::presetReg1.front(), 0);
    EXPECT_EQ(kcal::presetReg1[1], 200);
    EXPECT_EQ(kcal::presetReg1.back(), 4000);
    EXPECT_EQ(kcal::calibrationTarget(1), 150.0f);
    EXPECT_EQ(kcal::calibrationTarget(2), 160.0f);
    EXPECT_EQ(kcal::calibrationTarget(3), 0.0f);
}

struct BracketCase {
    const char* name;
    int index;
    float mean;
    bool found;
};

class ExposureBracket : public ::testing::TestWithParam<BracketCase> {};

TEST_P(ExposureBracket, FromTheThirdPresetOnStrictlyAboveTheTarget)
{
    EXPECT_EQ(kcal::bracketFound(GetParam().index, GetParam().mean, 150.0f), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExposureBracket,
                         ::testing::Values(BracketCase{"IndexZeroAbove", 0, 200.0f, false},
                                           BracketCase{"IndexOneAbove", 1, 200.0f, false},
                                           BracketCase{"IndexTwoAbove", 2, 150.5f, true},
                                           BracketCase{"ExactlyTheTarget", 5, 150.0f, false},
                                           BracketCase{"BelowTheTarget", 5, 149.9f, false}),
                         caseName<BracketCase>);

struct RegisterCase {
    const char* name;
    float value;
    int reg;
};

class ExposureRegisterValue : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(ExposureRegisterValue, TruncatedAndKeptToItsLow16Bits)
{
    EXPECT_EQ(kcal::toRegister16(GetParam().value), GetParam().reg);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExposureRegisterValue,
    ::testing::Values(RegisterCase{"Negative", -3.5f, 0}, RegisterCase{"Zero", 0.0f, 0},
                      RegisterCase{"BelowOne", 0.9f, 0}, RegisterCase{"Truncated", 3610.9f, 3610},
                      RegisterCase{"Largest", 65535.9f, 65535}, RegisterCase{"Wraps", 65543.5f, 7},
                      RegisterCase{"WrapsAgain", 70000.9f, 4464},
                      // 2^32 + 5 x 512 does not fit 32 bits: its low 16 bits are still
                      // those of the integer (lensbench's copy gave 0xFFFF here).
                      RegisterCase{"BeyondThirtyTwoBits", 4294969856.0f, 2560},
                      RegisterCase{"MultipleOf65536", 1e12f, 0}, RegisterCase{"NotANumber", kNaN, 0},
                      RegisterCase{"Infinity", kInf, 0}, RegisterCase{"MinusInfinity", -kInf, 0}),
    caseName<RegisterCase>);

struct SolveCase {
    const char* name;
    uint16_t p0;
    float m0;
    uint16_t p1;
    float m1;
    int exposure;
};

class ExposureSolve : public ::testing::TestWithParam<SolveCase> {};

TEST_P(ExposureSolve, WhereTheLineThroughTheBracketReachesTheTarget)
{
    const SolveCase& c = GetParam();
    EXPECT_EQ(kcal::solveExposure(c.p0, c.m0, c.p1, c.m1, 150.0f), c.exposure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExposureSolve,
    ::testing::Values(SolveCase{"Rising", 1800, 140.0f, 2000, 160.0f, 1900},
                      SolveCase{"RisingFromTheFirstPresets", 200, 100.0f, 400, 200.0f, 300},
                      SolveCase{"TargetOnTheUpperPreset", 1800, 140.0f, 2000, 150.0f, 2000},
                      SolveCase{"TargetBelowTheLinesZero", 1800, 1000.0f, 2000, 1010.0f, 0},
                      // A flat line: minus infinity, that is 0 (kesta's copy refused it
                      // and failed the step without measuring).
                      SolveCase{"Flat", 200, 250.0f, 400, 250.0f, 0},
                      // A falling line comes down to the target beyond the bracket
                      // (both copies gave 0 or failed); the verification there decides.
                      SolveCase{"Falling", 200, 250.0f, 400, 200.0f, 600},
                      SolveCase{"NotANumber", 1800, kNaN, 2000, 160.0f, 0}),
    caseName<SolveCase>);

struct VerifyCase {
    const char* name;
    float target;
    float mean;
    bool ok;
};

class ExposureVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(ExposureVerify, RoundedMeanWithinFiveOfTheTarget)
{
    EXPECT_EQ(kcal::verifyMean(GetParam().mean, GetParam().target), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExposureVerify,
    ::testing::Values(VerifyCase{"Exact", 150.0f, 150.0f, true}, VerifyCase{"Five", 150.0f, 155.0f, true},
                      VerifyCase{"Six", 150.0f, 156.0f, false}, VerifyCase{"MinusFive", 150.0f, 145.0f, true},
                      VerifyCase{"MinusSix", 150.0f, 144.0f, false},
                      VerifyCase{"TieUpToEven156", 150.0f, 155.5f, false},
                      VerifyCase{"TieDownToEven154", 150.0f, 154.5f, true},
                      VerifyCase{"TieUpToEven146", 150.0f, 145.5f, true},
                      VerifyCase{"TieDownToEven144", 150.0f, 144.5f, false},
                      VerifyCase{"StepTwoFive", 160.0f, 165.0f, true}, VerifyCase{"StepTwoSix", 160.0f, 154.0f, false},
                      VerifyCase{"NotANumber", 150.0f, kNaN, false}),
    caseName<VerifyCase>);

struct KeysCase {
    const char* name;
    int step;
    uint16_t exposure;
    const char* small[2];  // [VGA] and [1280]: 0x3501, 0x3502
    const char* full[2];   // [5M]
};

class ExposureKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(ExposureKeys, TwelveKeysInWritingOrder)
{
    const KeysCase& c = GetParam();
    std::vector<std::string> want;
    for (const char* section : {"VGA", "1280", "5M"}) {
        const char* const* v = std::string(section) == "5M" ? c.full : c.small;
        want.push_back(std::string("[") + section + "] 0x350A=0x00");
        want.push_back(std::string("[") + section + "] 0x350B=0x00");
        want.push_back(std::string("[") + section + "] 0x3501=" + v[0]);
        want.push_back(std::string("[") + section + "] 0x3502=" + v[1]);
    }
    std::vector<std::string> got;
    for (const kcal::CalibrationKey& k : kcal::calibrationKeys(c.step, c.exposure))
        got.push_back("[" + k.section + "] " + k.key + "=" + k.value);
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExposureKeys,
    ::testing::Values(
        // 1000 / 0.8863 = 1128.3 -> 0x0468; 1000 / 3.4934 = 286.3 -> 0x011E.
        KeysCase{"StepOne", 1, 1000, {"0x04", "0x68"}, {"0x01", "0x1E"}},
        // 3200 / 0.8863 = 3610.5 -> 0x0E1A; 3200 / 3.4934 = 916.0 -> 0x0394.
        KeysCase{"StepOneNearTheTarget", 1, 3200, {"0x0E", "0x1A"}, {"0x03", "0x94"}},
        // 65535 / 0.8863 = 73942.2: its low 16 bits 8406 -> 0x20D6; / 3.4934 = 18759 -> 0x4947.
        KeysCase{"StepOneWraps", 1, 65535, {"0x20", "0xD6"}, {"0x49", "0x47"}},
        // Step 2: e itself and a quarter of it.
        KeysCase{"StepTwo", 2, 1000, {"0x03", "0xE8"}, {"0x00", "0xFA"}},
        KeysCase{"StepTwoQuarterTruncated", 2, 3521, {"0x0D", "0xC1"}, {"0x03", "0x70"}},
        KeysCase{"StepTwoLargest", 2, 65535, {"0xFF", "0xFF"}, {"0x3F", "0xFF"}}),
    caseName<KeysCase>);

TEST(ExposureCalibration, NoKeysForOtherSteps)
{
    EXPECT_TRUE(kcal::calibrationKeys(0, 1000).empty());
    EXPECT_TRUE(kcal::calibrationKeys(3, 1000).empty());
}

// ---- the step ----

struct StepCase {
    const char* name;
    kcal::NoBracket noBracket;
    std::vector<float> means;  // green mean at each preset index; later ones repeat the last
    int failAt;                // measurement that fails (call number from 0), -1 none
    bool measured;
    int bracket;
    int exposure;
    bool verified;
    std::vector<int> exposures;  // what was measured, in order, after the presets searched
};

class ExposureStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(ExposureStep, SearchSolveMeasureVerify)
{
    const StepCase& c = GetParam();
    // The mean at any exposure: the scripted means at the presets, straight
    // lines between them.
    const auto meanAt = [&c](int e) {
        const auto at = [&c](size_t k) { return c.means[std::min(k, c.means.size() - 1)]; };
        const size_t i = static_cast<size_t>(e / 200);
        return at(i) + (at(i + 1) - at(i)) * static_cast<float>(e % 200) / 200.0f;
    };
    std::vector<int> indexes;
    std::vector<int> exposures;
    const kcal::StepResult r = kcal::runStep(150.0f, c.noBracket, [&](int index, uint16_t e, float& mean) {
        if (static_cast<int>(indexes.size()) == c.failAt)
            return false;
        indexes.push_back(index);
        if (index < 0)
            exposures.push_back(e);
        mean = meanAt(e);
        return true;
    });
    EXPECT_EQ(r.measured, c.measured);
    EXPECT_EQ(r.bracket, c.bracket);
    EXPECT_EQ(r.exposure, c.exposure);
    EXPECT_EQ(r.verified, c.verified);
    EXPECT_EQ(exposures, c.exposures);
    // The presets were measured in order from index 0, the exposure found last.
    for (size_t i = 0; i < indexes.size(); ++i)
        EXPECT_EQ(indexes[i], i + 1 == indexes.size() && !exposures.empty() ? -1 : static_cast<int>(i)) << i;
}

// Green e/32 + 50 at the presets: 6.25 per preset, exact in single precision;
// 150 at 3200 (preset 16).
std::vector<float> linear()
{
    std::vector<float> m;
    for (int i = 0; i < kcal::kPresetCount; ++i)
        m.push_back(50.0f + 6.25f * static_cast<float>(i));
    return m;
}

using kcal::NoBracket;
INSTANTIATE_TEST_SUITE_P(
    Cases, ExposureStep,
    ::testing::Values(
        // 156.25 at preset 17 ends the search; the line gives back 3200.
        StepCase{"Linear", NoBracket::Fails, linear(), -1, true, 17, 3200, true, {3200}},
        // Means above the target at presets 0 and 1 do not stop the search.
        StepCase{"EarliestBracketIsOneTwo", NoBracket::Fails, {200, 100, 200}, -1, true, 2, 300, true, {300}},
        // A mean equal to the target does not end the search.
        StepCase{"EqualToTargetGoesOn", NoBracket::Fails, {0, 50, 150, 156.25f}, -1, true, 3, 400, true, {400}},
        // Flat: e = 0, measured there (both programs); its mean 250 fails.
        StepCase{"FlatSolvesToZero", NoBracket::Fails, {250, 250, 250}, -1, true, 2, 0, false, {0}},
        // Falling: e beyond the bracket, where the line would reach the target.
        StepCase{"FallingSolvesBeyond", NoBracket::ZeroExposure, {140, 250, 200}, -1, true, 2, 600, false, {600}},
        // Nothing above the target up to 4000. kesta: the step fails unmeasured
        // at any exposure. lensbench: e = 0, and the mean there decides.
        StepCase{"NoBracketFails", NoBracket::Fails, {150}, -1, true, -1, 0, false, {}},
        StepCase{"NoBracketZeroVerified", NoBracket::ZeroExposure, {150}, -1, true, -1, 0, true, {0}},
        StepCase{"NoBracketZeroFails", NoBracket::ZeroExposure, {10, 20, 30}, -1, true, -1, 0, false, {0}},
        // A measurement that fails ends the step: during the search, or at e.
        StepCase{"SearchMeasureFails", NoBracket::ZeroExposure, linear(), 5, false, -1, 0, false, {}},
        StepCase{"MeasureAtExposureFails", NoBracket::Fails, linear(), 18, false, 17, 3200, false, {}}),
    caseName<StepCase>);

// ---- writing an exposure ----

namespace {

// Registers that take a write unless told to refuse it; reads may fail and then
// give the last value written, as the camera's shadow does.
struct Registers {
    std::map<uint16_t, uint16_t> regs;
    int refusedWrites = 0;  // writes of 0x3502 that do not reach the sensor
    bool readsFail = false;
    std::vector<std::string> calls;
    bool set(uint16_t reg, uint16_t value)
    {
        calls.push_back("set " + std::to_string(reg) + " " + std::to_string(value));
        if (reg == kcal::kExposureLow && refusedWrites > 0) {
            --refusedWrites;
            return false;
        }
        regs[reg] = value;
        return true;
    }
    bool get(uint16_t reg, uint16_t& value)
    {
        calls.push_back("get " + std::to_string(reg));
        value = regs[reg];
        return !readsFail;
    }
};

}  // namespace

TEST(ExposureCalibration, ExposureIsWrittenAgainUntilItReadsBack)
{
    Registers s;
    s.regs[kcal::kExposureLow] = 0x11;
    s.refusedWrites = 2;
    uint16_t high = 0, low = 0;
    EXPECT_TRUE(kcal::writeExposure(s, 0x0ABC, high, low));
    EXPECT_EQ(high, 0x0A);
    EXPECT_EQ(low, 0xBC);
    // High byte, low byte, both read back; three rounds.
    const std::vector<std::string> round = {"set 13569 10", "set 13570 188", "get 13569", "get 13570"};
    std::vector<std::string> want;
    for (int i = 0; i < 3; ++i)
        want.insert(want.end(), round.begin(), round.end());
    EXPECT_EQ(s.calls, want);
}

TEST(ExposureCalibration, ExposureThatNeverReadsBackIsGivenUp)
{
    Registers s;
    s.refusedWrites = 1000;
    uint16_t high = 0, low = 0;
    EXPECT_FALSE(kcal::writeExposure(s, 0x0ABC, high, low));
    EXPECT_EQ(s.calls.size(), 4u * kcal::kExposureWrites);
}

TEST(ExposureCalibration, FailedReadBackComparesTheValueItGives)
{
    // A bus read that fails gives the value last written (the camera's shadow):
    // it matches, and the exposure counts as written.
    Registers s;
    s.readsFail = true;
    uint16_t high = 0, low = 0;
    EXPECT_TRUE(kcal::writeExposure(s, 0x0ABC, high, low));
    EXPECT_EQ(s.calls.size(), 4u);
}
