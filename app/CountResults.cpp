/*
 * Carries a count from protocol to results: protocol values become clamped search settings, the
 * engine's live and dead numbers become a ResultBlock, and the block is copied to the application,
 * formatted as text or written to the log. A value of -1 in the live, dead and viability fields
 * marks a count without trypan blue and passes unchanged through all these steps. Separate checks
 * judge pixel colours to detect a faulty camera picture. Apart from the application fields and the
 * log, the functions keep no state between calls.
 */
#include "CountResults.h"

#include "CSVReaderWriter.h"
#include "CText.h"
#include "CellCounter.h"
#include "Histogram.h"
#include "Utils.h"
#include "VuziZera.h"

#include <QLocale>

#include <algorithm>
#include <cstdio>

// Brightness limit by noise reduction level 1 to 10, read at level - 1; a higher level gives a
// lower limit.
const int NoiseReductionMap[10] = {150, 125, 100, 90, 80, 70, 60, 50, 40, 30};

// Centre circle factor and brightness ratio by live cell detection level 1 to 9. The ratio falls
// by 0.2 per level, while the factor differs only at level 1.
const float LiveCellDetectionTable[9][2] = {
    {1.0f, 2.0f}, {0.8f, 1.8f}, {0.8f, 1.6f}, {0.8f, 1.4f}, {0.8f, 1.2f},
    {0.8f, 1.0f}, {0.8f, 0.8f}, {0.8f, 0.6f}, {0.8f, 0.4f},
};

namespace kcount {

CountSettings countSettings(const protocol_t& p)
{
    CountSettings s;
    s.dilutionFactor = p.dilutionFactor;
    // Clamping keeps the table index in range, and the clamped level is what the caller sees: 0
    // becomes 1 with limit 150, 12 becomes 10 with limit 30.
    s.noiseReduction = std::clamp(p.noiseReduction, 1, 10);
    s.brightnessLimit = NoiseReductionMap[s.noiseReduction - 1];
    s.liveCellDetection = std::clamp(p.liveCellDetection, 1, 9);
    // Level 5 reads row 4 and gives factor 0.8 and ratio 1.2.
    s.centreCircleFactor = LiveCellDetectionTable[s.liveCellDetection - 1][0];
    s.brightnessRatio = LiveCellDetectionTable[s.liveCellDetection - 1][1];
    s.roundness = p.roundness;
    s.minSize = p.minCellSize;
    s.maxSize = p.maxCellSize;
    // Both limits are adjusted in place, so later users of the settings get a gate the chart can
    // show.
    khist::clampGate(s.minSize, s.maxSize);
    s.declusteringLevel = p.declusteringLevel;
    // Level 0 or below switches declustering off, while the level itself is passed on as it is.
    s.declusteringOn = p.declusteringLevel > 0;
    return s;
}

ResultBlock computeResults(Corvane::CellCounter& engine, int live, int dead, int dilutionFactor, int gateMin,
                           int gateMax, bool withTrypanBlue)
{
    ResultBlock b;
    const float dilution = float(dilutionFactor);
    engine.getConcentration(live, dilution, b.liveMantissa, b.liveExponent);
    engine.getConcentration(dead, dilution, b.deadMantissa, b.deadExponent);
    // The total is combined from the two concentrations just worked out, so it must follow both
    // calls.
    getTotalConcentration(b.liveMantissa, b.liveExponent, b.deadMantissa, b.deadExponent, b.totalMantissa,
                          b.totalExponent);
    engine.getViability(live, dead, b.viability);
    b.averageSize = engine.getAvgCellSize(gateMin, gateMax);
    b.dilutionFactor = dilutionFactor;
    b.gateMinSize = gateMin;
    b.gateMaxSize = gateMax;
    b.totalNumber = live + dead;
    b.liveNumber = live;
    b.deadNumber = dead;
    // The markers are set last because the totals and the viability need the real numbers. With
    // live 120 and dead 0, totalNumber stays 120 while liveNumber and deadNumber become -1.
    if (!withTrypanBlue) {
        b.liveExponent = b.deadExponent = -1;
        b.liveNumber = b.deadNumber = -1;
        b.liveMantissa = b.deadMantissa = -1.0f;
        b.viability = -1.0f;
    }
    return b;
}

// Must stay the mirror of resultsOf: a field added to one and not the other is lost on the way
// through the application.
void storeResults(const ResultBlock& b, VuziZeraApp& app)
{
    app.totalMantissa = b.totalMantissa;
    app.totalExponent = b.totalExponent;
    app.totalNumber = b.totalNumber;
    app.liveMantissa = b.liveMantissa;
    app.liveExponent = b.liveExponent;
    app.liveNumber = b.liveNumber;
    app.deadMantissa = b.deadMantissa;
    app.deadExponent = b.deadExponent;
    app.deadNumber = b.deadNumber;
    app.viability = b.viability;
    app.averageSize = b.averageSize;
    app.dilutionFactor = b.dilutionFactor;
    app.gateMinSize = b.gateMinSize;
    app.gateMaxSize = b.gateMaxSize;
}

ResultBlock resultsOf(const VuziZeraApp& app)
{
    ResultBlock b;
    b.totalMantissa = app.totalMantissa;
    b.totalExponent = app.totalExponent;
    b.totalNumber = app.totalNumber;
    b.liveMantissa = app.liveMantissa;
    b.liveExponent = app.liveExponent;
    b.liveNumber = app.liveNumber;
    b.deadMantissa = app.deadMantissa;
    b.deadExponent = app.deadExponent;
    b.deadNumber = app.deadNumber;
    b.viability = app.viability;
    b.averageSize = app.averageSize;
    b.dilutionFactor = app.dilutionFactor;
    b.gateMinSize = app.gateMinSize;
    b.gateMaxSize = app.gateMaxSize;
    return b;
}

ResultTexts resultTexts(const ResultBlock& b)
{
    ResultTexts t;
    // Mantissa 1.5 with exponent 6 reads "1.50x10e6 cells/mL". The -1 markers are formatted like
    // other numbers, giving "-1 cells".
    const char* conc = "%.2fx10e%d cells/mL";
    t.total = cText(conc, double(b.totalMantissa), b.totalExponent);
    t.live = cText(conc, double(b.liveMantissa), b.liveExponent);
    t.dead = cText(conc, double(b.deadMantissa), b.deadExponent);
    t.viability = cText("%.1f %%", double(b.viability));
    t.averageSize = cText("%.1f um", double(b.averageSize));
    t.dilution = cText("%d", b.dilutionFactor);
    t.totalNumber = cText("%d cells", b.totalNumber);
    t.liveNumber = cText("%d cells", b.liveNumber);
    t.deadNumber = cText("%d cells", b.deadNumber);
    return t;
}

// Samples the start of one row instead of the whole frame. The width must be at least
// kCountScanPixels, with three bytes per pixel and no row padding. A null picture returns the
// default FrameCheck without being judged.
FrameCheck checkCountingFrame(const unsigned char* rgb, int width)
{
    FrameCheck c;
    if (!rgb)
        return c;
    const unsigned char* row = rgb + size_t(kCountRow) * size_t(width) * 3;
    for (int i = 0; i < kCountScanPixels; ++i) {
        const unsigned char r = row[3 * i], g = row[3 * i + 1], b = row[3 * i + 2];
        if (r == 0 && g == 0 && b == 0)
            ++c.black;
        else if (r == 0 && g > 100 && b == 0)
            ++c.green;
        else if (r == 255 && g < 128 && b == 255)
            ++c.pink;
    }
    // One green or pink pixel is enough, whereas black needs more than 1940. The log texts below
    // ask for more than one coloured pixel, so a frame can be abnormal without a line; callers
    // must test logLine.
    c.abnormal = c.green + c.pink > 0 || c.black > 1940;
    if (c.abnormal) {
        if (c.green > 1)
            c.logLine = "GreenFrameOccurred!!!";
        else if (c.pink > 1)
            c.logLine = "PinkFrameOccurred!!!";
        else if (c.black > 1940)
            c.logLine = "BlackFrameOccurred!!!";
    }
    return c;
}

// Picks one line in the order green, pink, black, and returns null when no count is over its
// limit. Black counts from 801 here, a lower limit than in checkCountingFrame.
const char* colourFailureLine(int green, int pink, int black)
{
    if (green > 1)
        return " slotCameraInitialize(green)";
    if (pink > 1)
        return " slotCameraInitialize(pink)";
    if (black > 800)
        return " slotCameraInitialize(black)";
    return nullptr;
}

QString logDate(const QDateTime& when)
{
    // The C locale keeps the log's date format the same whatever language the system uses; hh
    // without an AM/PM mark gives 24-hour time.
    return QLocale::c().toString(when, QStringLiteral("dd/MM/yyyy hh:mm"));
}

void logCount(CSVReaderWriter& log, const char* path, const ResultBlock& b, const QDateTime& when,
              const QString& protocolName, int countingOption)
{
    // The fields must be filled before write() puts the record in the file. Live, dead and
    // viability are logged as -1 for a count without trypan blue.
    log.fillDataField(std::string(), logDate(when).toStdString(), b.totalMantissa, b.totalExponent, b.totalNumber,
                      b.liveMantissa, b.liveExponent, b.liveNumber, b.deadMantissa, b.deadExponent, b.deadNumber,
                      b.viability, b.averageSize, protocolName.toStdString(), countingOption);
    log.write(path);
}

}  // namespace kcount
