#pragma once
// The rules of the setup screens that need no display: date checks and the
// date command, the service codes, the lens-centre sweep and the checked copy
// of a program from the USB stick. The background calibration's arithmetic is
// io's (ExposureCalibration.h), shared with lensbench.
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace ksetup {

// ---- date and time ----

// 1 for a Gregorian leap year, else 0.
int checkLeapMonth(int year);
// Days of `month` (1..12) in `year`; 0 for a month outside 1..12.
int daysInMonth(int month, int year);

// The first field of the date screen that holds a value it cannot take.
enum class DateField { None, Year, Month, Day, Hour, Minute };
DateField firstInvalidField(int day, int month, int year, int hour, int minute);

// The field's integer value: leading decimal digits, 0 when there are none.
int fieldValue(const QString& text);

// Arguments of the date command for a checked date and time, month first:
// {"--set=MM/DD/YYYY hh:mm:00"}. Built from the checked numbers, never from the
// typed texts, so an empty field cannot reach the command.
QStringList dateSetArguments(int day, int month, int year, int hour, int minute);

// Day-field values that run a service function instead of setting the clock.
// The capture code lies above 31 like the others, so no real day is taken.
enum ServiceCode {
    kCodeLeave = 74,
    kCodeTouchCalibration = 62,
    kCodeLensSweep = 85,
    kCodeDemoInstall = 53,
    kCodeCapture = 96,
};

// ---- programs copied from the USB stick ----

// True when `path` names a regular file that is not a symbolic link.
bool isPlainFile(const QString& path);

// Copies the program `source` to `target` for running as root: only a regular,
// non-link source is taken; the copy is written beside the target, compared
// byte for byte with the source, made 0755 and renamed over the target. False
// (target untouched, no partial file left) when any of this fails.
bool copyProgramChecked(const QString& source, const QString& target);

// ---- lens-centre sweep ----

// The sweep spans centre - 500 to centre + 550 of the 12-bit lens range.
inline constexpr int kSweepLow = 500;
inline constexpr int kSweepHigh = 550;
inline constexpr int kSweepStep = 50;
inline constexpr int kLensMax = 4095;
// True when every position of the sweep around `centre` is a lens position.
bool sweepCentreInRange(int centre);

struct SweepResult {
    bool measured = false;       // every step until the end got its focus value
    int finalPosition = 0;       // s + 50 x kB
    double best = 0.0;           // B
    int bestStep = 0;            // kB
    std::vector<double> values;  // focus values in measuring order
};
// Runs the sweep from centre - 500: `measureAt(k, position, F)` brings the lens
// to the position and measures, false ends the sweep unmeasured. A value that
// ties the best moves it to the later step; a value more than 50 below the best
// ends the sweep.
SweepResult runSweep(int centre, const std::function<bool(int step, int position, double& focus)>& measureAt);
// True when the sweep's result is stored: final position above 1000 and a
// first focus value that differs from the last.
bool sweepResultStored(const SweepResult& r);

// ---- setup menu and options ----

// [1280] 0x3501 and 0x3502 of both calibration files as "0x0180, 0x021A"
// (without trypan blue first).
QString calibrationValueText(const std::string& withoutTbIni, const std::string& withTbIni);
// The count screen's staining text of a staining option.
QString stainingText(int countingOption);

// ---- system information ----

// Entries of `dir` named cpu* (case-sensitive) that are directories, links
// to directories included; 0 when the directory cannot be read.
int countCpuEntries(const QString& dir);

}  // namespace ksetup
