#pragma once
// The count's plain logic: the protocol values turned into counting-routine
// arguments (level tables, clamped gate), the result block computed from the
// engine's counts, the result texts, the sensor-fault test of the counting frame
// and the log record. The count screen calls these; tests call them without a display.
#include "OV5642Camera.h"
#include "Protocol.h"

#include <QDateTime>
#include <QString>

#include <array>

namespace Corvane {
class CellCounter;
}
class VuziZeraApp;
class CSVReaderWriter;

// Brightness limit of the counting routine by noise-reduction level - 1.
extern const int NoiseReductionMap[10];
// Centre-circle factor and brightness ratio by live-cell-detection level - 1.
extern const float LiveCellDetectionTable[9][2];

namespace kcount {

// The values COUNT hands to the counting thread.
struct CountSettings {
    int dilutionFactor = 2;
    int noiseReduction = 5;
    int brightnessLimit = 80;
    int liveCellDetection = 1;
    float centreCircleFactor = 1.0f;
    float brightnessRatio = 2.0f;
    int roundness = 60;
    int minSize = 3;
    int maxSize = 60;
    int declusteringLevel = 0;
    bool declusteringOn = false;
};

// From a protocol as COUNT reads it. Levels outside the tables are clamped to the nearest level
// (a hand-edited file); the gate is kept to 1 <= min < max <= 90.
CountSettings countSettings(const protocol_t& protocol);

// The result block of one count (also the one APPLY recomputes).
struct ResultBlock {
    float totalMantissa = 0.f;
    int totalExponent = 0;
    int totalNumber = 0;
    float liveMantissa = 0.f;
    int liveExponent = 0;
    int liveNumber = 0;
    float deadMantissa = 0.f;
    int deadExponent = 0;
    int deadNumber = 0;
    float viability = 0.f;
    float averageSize = 0.f;
    int dilutionFactor = 0;
    int gateMinSize = 0;
    int gateMaxSize = 0;
};

// Concentrations, viability and average size through the engine; without trypan blue the live
// and dead values and the viability are -1.
ResultBlock computeResults(Corvane::CellCounter& engine, int live, int dead, int dilutionFactor, int gateMin,
                           int gateMax, bool withTrypanBlue);
// Into theApp's result block.
void storeResults(const ResultBlock& block, VuziZeraApp& app);
ResultBlock resultsOf(const VuziZeraApp& app);

struct ResultTexts {
    QString total, live, dead, viability, averageSize, totalNumber, liveNumber, deadNumber, dilution;
};
ResultTexts resultTexts(const ResultBlock& block);

// The sensor-fault test of the 2592x1944 counting frame: row 1200, its first 1944 pixels.
struct FrameCheck {
    int green = 0;
    int pink = 0;
    int black = 0;
    bool abnormal = false;
    const char* logLine = nullptr;  // error-log line, null when none is written
};
inline constexpr int kCountRow = 1200;
inline constexpr int kCountScanPixels = 1944;
FrameCheck checkCountingFrame(const unsigned char* rgb, int width = 2592);

// The live view's start-up check on the test row of a 1280x960 frame (checkGreenPinkBlackImage1
// counts): the black test at exposure 5, the colour test at the normal exposure, and the error-log
// line of a failed colour test with the check on (null when green = pink = 1 and black <= 800).
inline bool blackTestPasses(int black) { return OV5642Camera::blackTestPasses(black); }
inline bool colourTestPasses(int green, int pink, int black)
{
    return OV5642Camera::colourTestPasses(green, pink, black);
}
const char* colourFailureLine(int green, int pink, int black);

// The log record's date: local time "dd/MM/yyyy hh:mm".
QString logDate(const QDateTime& when);
// Appends the count to the log (empty sample name) and rewrites the file at `path`.
void logCount(CSVReaderWriter& log, const char* path, const ResultBlock& block, const QDateTime& when,
              const QString& protocolName, int countingOption);

}  // namespace kcount
