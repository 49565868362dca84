#pragma once
// The two searches of a count as plain code over small device callbacks, so
// that they are tested against scripted brightness and focus values: the
// automatic exposure search (target green mean 160) and the liquid-lens focus
// sweep. The counting thread binds the callbacks to the camera and the lens.
#include <functional>
#include <string>
#include <vector>

namespace kcount {

inline constexpr int kExposureTarget = 160;
inline constexpr int kExposureTolerance = 5;
inline constexpr unsigned kExposureMin = 1;
inline constexpr unsigned kExposureMax = 0xFFFF;

// An exposure kept to the 16-bit register pair; 0 would be a black frame.
unsigned clampExposure(long long exposure);

// The exposure between two bracketing samples at which the mean is 160, kept inside the bracket.
unsigned interpolateExposure(unsigned e1, int m1, unsigned e2, int m2);

struct ExposureSample {
    unsigned exposure;
    int mean;
};

struct ExposureResult {
    bool ok = false;        // false: a register write never read back, or no frame
    unsigned exposure = 0;  // for the 1280x960 mode
    unsigned exposure5M = 0;  // exposure / 4, for the full-resolution mode
    std::vector<ExposureSample> samples;
};

// setExposure writes the register pair and verifies it (false: gave up); measure takes the
// frames of one sample and gives the rounded green mean (false: no frame).
ExposureResult searchExposure(unsigned e0, const std::function<bool(unsigned)>& setExposure,
                              const std::function<bool(int&)>& measure);

inline constexpr int kLensMin = 0;
inline constexpr int kLensMax = 4095;
inline constexpr int kSweepSamples = 22;
inline constexpr int kSweepStart = -300;  // relative to the lens centre
inline constexpr int kSweepStep = 50;

// A lens target kept to the 12-bit range.
int clampLens(long long position);

struct FocusResult {
    bool ok = false;      // false: a lens move never read back, or no frame
    int finalPosition = 0;
    int bestIndex = 0;
    double best = 0.0;
    int samples = 0;
    std::vector<double> values;
};

// moveLens moves to a target (already clamped) and verifies it; measure gives the focus value at
// the current position.
FocusResult sweepFocus(int lensCenter, const std::function<bool(int)>& moveLens,
                       const std::function<bool(double&)>& measure);

// The exposure file of the full-resolution mode: created as a copy of the custom calibration file
// when missing (a source that cannot be read whole is not used), with the two exposure registers
// written, as one replace of the file. False when the file could not be made: the caller keeps
// the calibration file.
bool writeAutoExposureIni(const std::string& autoExposureIni, const std::string& customCalIni, unsigned exposure5M);

}  // namespace kcount
