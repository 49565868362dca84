#include "SetupLogic.h"

#include "AtomicFile.h"
#include "HomeDlg.h"
#include "StickFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace ksetup {

// Century years count only when divisible by 400: 1900 gives 0, while 2000 and 2024 give 1.
int checkLeapMonth(int year)
{
    return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}

int daysInMonth(int month, int year)
{
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return 31;
    case 4: case 6: case 9: case 11:
        return 30;
    case 2:
        return checkLeapMonth(year) ? 29 : 28;
    default:
        return 0;
    }
}

// Year and month are checked before the day because the day's limit depends on both: 29 February
// passes in 2024 and is reported as Day in 2023.
DateField firstInvalidField(int day, int month, int year, int hour, int minute)
{
    if (year < 2000 || year > 9999)
        return DateField::Year;
    if (month < 1 || month > 12)
        return DateField::Month;
    if (day < 1 || day > daysInMonth(month, year))
        return DateField::Day;
    if (hour < 0 || hour > 23)
        return DateField::Hour;
    if (minute < 0 || minute > 59)
        return DateField::Minute;
    return DateField::None;
}

// Reads leading digits only: "07" gives 7, "12a" gives 12 and empty text gives 0.
int fieldValue(const QString& text)
{
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        if (value > 100000)  // fields hold at most four digits; stay far from overflow
            break;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

QStringList dateSetArguments(int day, int month, int year, int hour, int minute)
{
    char text[64];
    // Month comes before day: 5 March 2024 at 14:30 becomes "--set=03/05/2024 14:30:00". It is
    // returned as one list item, so the space stays inside a single argument.
    std::snprintf(text, sizeof text, "--set=%02d/%02d/%04d %02d:%02d:00", month, day, year, hour, minute);
    return {QString::fromLatin1(text)};
}

bool isPlainFile(const QString& path)
{
    const QFileInfo info(path);
    // isFile() follows symbolic links, so links need a test of their own.
    return info.exists() && info.isFile() && !info.isSymLink();
}

namespace {

bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    if (fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        // Reads 65536 bytes at a time, so a large program is not held in memory whole.
        const QByteArray chunk = fa.read(1 << 16);
        if (chunk != fb.read(chunk.size()))
            return false;
    }
    return fb.atEnd();
}

}  // namespace

bool copyProgramChecked(const QString& source, const QString& target)
{
    if (!isPlainFile(source))
        return false;
    const QString partial = kio::workPathFor(target);
    QFile::remove(partial);
    if (!kio::copyNewFile(source, partial)) {
        QFile::remove(partial);
        return false;
    }
    // The stick may go away or deliver short reads: what runs as root must be
    // exactly what was on the stick.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther;
    if (!sameBytes(source, partial) || !QFile::setPermissions(partial, mode)) {
        QFile::remove(partial);
        return false;
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

bool sweepCentreInRange(int centre)
{
    return centre - kSweepLow >= 0 && centre + kSweepHigh <= kLensMax;
}

SweepResult runSweep(int centre, const std::function<bool(int step, int position, double& focus)>& measureAt)
{
    SweepResult r;
    const int start = centre - kSweepLow;
    int position = start;
    // At most 21 positions: the end position c + 550 is never measured.
    for (int k = 0; position != centre + kSweepHigh && k <= (kSweepLow + kSweepHigh) / kSweepStep; ++k) {
        double focus = 0.0;
        if (!measureAt(k, position, focus)) {
            // A failed measurement still yields the best position so far, but returns before
            // measured is set, so sweepResultStored() can tell it from a full run.
            r.finalPosition = start + kSweepStep * r.bestStep;
            return r;
        }
        r.values.push_back(focus);
        // An equal value moves the best step to the later position. Once the best is 400, a
        // reading of 360 lets the sweep go on, while 340, more than 50 below, ends it.
        if (focus >= r.best) {
            r.best = focus;
            r.bestStep = k;
        } else if (focus < r.best - 50.0) {
            break;
        }
        position += kSweepStep;
    }
    r.measured = true;
    r.finalPosition = start + kSweepStep * r.bestStep;
    return r;
}

bool sweepResultStored(const SweepResult& r)
{
    // Equal first and last readings are rejected, which also rules out a sweep with a single
    // reading.
    return r.measured && r.finalPosition > 1000 && !r.values.empty() && r.values.front() != r.values.back();
}

QString calibrationValueText(const std::string& withoutTbIni, const std::string& withTbIni)
{
    return HomeDlg::calibrationExposureText(withoutTbIni) + QStringLiteral(", ") +
           HomeDlg::calibrationExposureText(withTbIni);
}

QString stainingText(int countingOption)
{
    return countingOption != 0 ? QStringLiteral("Without TB") : QStringLiteral("With TB");
}

int countCpuEntries(const QString& dir)
{
    QDir d(dir);
    if (!d.exists())
        return 0;
    d.setNameFilters({QStringLiteral("cpu*")});
    // On Linux the entries of the CPU device directory are links to directories; the Dirs filter
    // includes them because NoSymLinks is not set.
    d.setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::CaseSensitive);
    return d.entryList().size();
}

}  // namespace ksetup
