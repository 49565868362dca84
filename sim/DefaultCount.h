#pragma once
// The engine arguments of a count with the default protocol (a protocol file without
// keys) on the instrument's geometry: what the synthetic slide is tuned for, and what
// the slide tests and the engine benchmark count with.

namespace sim::defaults {

// The 5-megapixel frame, 1.4 um sensor pixels behind a 1.41x lens.
constexpr int kRows = 1944;
constexpr int kCols = 2592;
constexpr float kVolumeFactor = 0.000495f;
constexpr float kLensMagnification = 1.41f;
constexpr float kSensorPixelSize = 1.4f;

// Noise-reduction level -> brightness limit of the count.
constexpr int kNoiseReductionMap[10] = {150, 125, 100, 90, 80, 70, 60, 50, 40, 30};
constexpr int kNoiseReductionLevel = 5;
constexpr int kBrightnessLimit = kNoiseReductionMap[kNoiseReductionLevel - 1];  // 80
constexpr int kLiveCellDetectionLevel = 1;
constexpr float kCentreCircleFactor = 1.0f;  // live-cell-detection pair of level 1
constexpr float kBrightnessRatio = 2.0f;
constexpr int kRoundness = 60;
constexpr int kMinSize = 3;
constexpr int kMaxSize = 60;
constexpr int kDeclusteringLevel = 0;  // switch: on when the level is above 0
// Fixed arguments of the counting thread.
constexpr float kClusterFactor = 1.5f;
constexpr int kBrightSpotThreshold = 200;
constexpr float kConcavityArea = 50.0f;
constexpr int kUnusedArg9 = 6;
constexpr int kUnusedArg18 = 0;
// The protocol screen's default declustering level ("Medium"), for frames with clumps.
constexpr int kMediumDeclusteringLevel = 30;

// The protocols an instrument is installed with (sim/install/root/Kesta/Protocol_*_BF.ini), as a
// count reads them: what the scene maker prints an expectation for.
struct InstalledProtocol {
    const char* name;
    int liveCellDetectionLevel;
    float centreCircleFactor;  // the live-cell-detection pair of that level
    float brightnessRatio;
    int minSize;
    int maxSize;
    int roundness;
    int declusteringLevel;
};
constexpr InstalledProtocol kInstalledProtocols[] = {
    {"DEFAULT", kLiveCellDetectionLevel, kCentreCircleFactor, kBrightnessRatio, kMinSize, kMaxSize, kRoundness,
     kMediumDeclusteringLevel},
    {"PBMC", 7, 0.8f, 0.8f, kMinSize, 30, kRoundness, kMediumDeclusteringLevel},
};

}  // namespace sim::defaults
