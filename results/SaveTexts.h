#pragma once
// What a save or a print of the last count writes, as plain values and texts:
// the values copied from theApp when the save starts, the metadata text of the
// TIFF files, the lines of the printed report, the folder name on the stick.
// No widgets: the save dialog, the saving thread and the tests use these.
#include "CountResults.h"
#include "Protocol.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <string>
#include <vector>

namespace saving {

// The values of the last count that the outputs show. Taken on the GUI thread
// before any worker starts, so the clock's date rewrite and a later count never
// change a save that is running.
struct CountValues {
    QString serialNumber;
    QString softwareVersion;
    QString calibrationValueText;
    QString dateText;
    QString countProtocolName;
    // The current protocol and its file's seven texts as each report reads them (a missing
    // key gives that report's own default). The reports show these; the TIFF texts show
    // the count's name and values. The current protocol is the count's: the save and print
    // dialog opens only from the count's results, and the protocol screen only from the
    // home screen, after which the count screen starts again from its live view.
    QString protocolName;
    std::array<std::string, kproto::FieldCount> printedProtocol;
    std::array<std::string, kproto::FieldCount> pdfProtocol;
    int lensCenter = 0;
    int lensPosition = 0;
    float volumeFactor = 0.0f;
    float volumeOffset = 0.0f;
    float lensMagnification = 0.0f;
    float pixelSizeOffset = 0.0f;
    // dilution factor, noise reduction, live-cell detection, roundness,
    // minimum cell size, maximum cell size, declustering level
    int countParameters[7] = {0, 0, 0, 0, 0, 0, 0};
    bool autofocusOn = false;
    bool withTrypanBlue = false;
    bool autoExposure = false;
    int countingOption = 0;  // 0 with trypan blue (the reports' staining test)
    // The result block; its gate is the one the results were computed with.
    kcount::ResultBlock results;
    // Exposure texts of the calibration files (see exposureText): [1280] of the
    // BFN and CUS files, and [5M] of the file the count's exposure came from.
    QString bfnExposure;
    QString cusExposure;
    QString countingExposure;
};

// Copies the fields of theApp and reads the three exposure texts and the current protocol's file.
CountValues valuesFromApp();

// The 16-bit exposure of a calibration file's section as "0x069C": the registers
// 0x3501 and 0x3502 joined, the second "0x" removed. Empty when both are missing.
QString exposureText(const std::string& iniFile, const char* section);
// The calibration file whose [5M] exposure the count used.
std::string countingExposureFile(bool autoExposure, bool withTrypanBlue);

// "High", "Medium", "Low" for the declustering levels 100, 30, 10; else "None".
const char* declusteringName(int level);
// "Auto exposure(0x069C)" only with automatic exposure and trypan blue, else
// "Calibrated value(0x069C)".
QString countingOptionText(const CountValues& v);

// The ImageDescription of the tagged and raw TIFF files.
QString createMetaData(const CountValues& v);

// The printed report, one entry per line without its line feed; an empty entry
// is an empty line. `typedName` is the sample name as typed. Every line is cut
// to 199 bytes.
std::vector<QByteArray> printedReportLines(const CountValues& v, const QString& typedName);

// A folder name under `mntDir` for the sample: `base`, else "base (1)", "base (2)", ...
// Any entry whose name equals the candidate ignoring case counts as taken (a
// folder, a file or a link): the stick's FAT file system would refuse it.
QString uniqueFolderName(const QString& mntDir, const QString& base);

}  // namespace saving
