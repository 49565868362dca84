#pragma once
// The texts and names of the review screen that need no display: the nine
// result lines of a stored count, the tagged-image file of a sample folder and
// the name of a log export on the stick.
#include <QDate>
#include <QString>
#include <QStringList>
#include <array>

namespace review {

// The 18 values stored in a tagged TIFF (ImReaderWriter::getCountingResults order).
struct StoredResults {
    float totalMantissa = 0;
    int totalExponent = 0;
    float liveMantissa = 0;
    int liveExponent = 0;
    float deadMantissa = 0;
    int deadExponent = 0;
    float viability = 0;
    float averageSize = 0;
    float dilutionFactor = 0;
    int totalNumber = 0;
    int liveNumber = 0;
    int deadNumber = 0;
    float spareA = 0;
    int spareB = 0;
    int spareC = 0;
    float spareD = 0;
    int spareE = 0;
    int spareF = 0;
};

constexpr int kResultLines = 9;

// Total, live and dead concentration, viability, average size, total, live and
// dead number, dilution factor, formatted as the screen shows them.
std::array<QString, kResultLines> resultLines(const StoredResults& r);

// A count without trypan blue stores -1 as its live or dead number.
bool countedWithTrypanBlue(const StoredResults& r);

// Lines 1, 5, 6 and 9 (0-based 0, 4, 5, 8) are shown for every count, the others
// only for a count with trypan blue.
bool lineShown(int index, bool withTrypanBlue);

// "<folder>_TAG.tif": the tagged image that the saving thread writes in a sample folder.
QString tagFileName(const QString& folder);
// The entries of `files` that name the tagged image of `folder`, compared ignoring case (a
// folder renamed on a computer keeps its file; the stick's FAT does not tell case apart);
// the exact name first, the others in the order given.
QStringList tagFilesOf(const QStringList& files, const QString& folder);
// The selected folder's image: the first of tagFilesOf whose name ends exactly in "_TAG.tif".
// Empty when none does.
QString tagFileToShow(const QStringList& files, const QString& folder);

// "Kesta_CountingResult_<ddMMyyyy>.csv", or the first "... (n).csv" (n = 1, 2, ...)
// that no entry of `taken` names. FAT sticks do not tell case apart, so neither
// does the comparison.
QString exportFileName(const QDate& date, const QStringList& taken);

}  // namespace review
