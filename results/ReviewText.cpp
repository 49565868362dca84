#include "ReviewText.h"

#include <QLocale>
#include <cstdio>

namespace review {

namespace {

template <typename... Args>
QString format(const char* pattern, Args... args)
{
    // Holds 95 characters and the terminator; snprintf cuts longer text instead of overrunning.
    char buf[96];
    std::snprintf(buf, sizeof buf, pattern, args...);
    return QString::fromLatin1(buf);
}

QString concentration(float mantissa, int exponent)
{
    // A mantissa of 1.25 with exponent 6 reads "1.25x10e6 cells/mL".
    return format("%.2fx10e%d cells/mL", static_cast<double>(mantissa), exponent);
}

}  // namespace

std::array<QString, kResultLines> resultLines(const StoredResults& r)
{
    return {
        concentration(r.totalMantissa, r.totalExponent),
        concentration(r.liveMantissa, r.liveExponent),
        concentration(r.deadMantissa, r.deadExponent),
        format("%.1f %%", static_cast<double>(r.viability)),
        format("%.1f um", static_cast<double>(r.averageSize)),
        format("%d cells", r.totalNumber),
        format("%d cells", r.liveNumber),
        format("%d cells", r.deadNumber),
        format("%d", static_cast<int>(r.dilutionFactor)),
    };
}

bool countedWithTrypanBlue(const StoredResults& r)
{
    return r.liveNumber != -1 && r.deadNumber != -1;
}

bool lineShown(int index, bool withTrypanBlue)
{
    return withTrypanBlue || index == 0 || index == 4 || index == 5 || index == 8;
}

QString tagFileName(const QString& folder)
{
    return QStringLiteral("%1_TAG.tif").arg(folder);
}

QStringList tagFilesOf(const QStringList& files, const QString& folder)
{
    const QString exact = tagFileName(folder);
    QStringList found;
    for (const QString& f : files) {
        if (f == exact)
            found.prepend(f);
        else if (f.compare(exact, Qt::CaseInsensitive) == 0)
            found.append(f);
    }
    return found;
}

QString tagFileToShow(const QStringList& files, const QString& folder)
{
    for (const QString& f : tagFilesOf(files, folder))
        if (f.endsWith(QLatin1String("_TAG.tif"), Qt::CaseSensitive))
            return f;
    return QString();
}

QString exportFileName(const QDate& date, const QStringList& taken)
{
    const QString prefix = QStringLiteral("Kesta_CountingResult_");
    // The C locale keeps the digits the same under every system language.
    const QString day = QLocale::c().toString(date, QStringLiteral("ddMMyyyy"));
    QString name = prefix + day + QStringLiteral(".csv");
    // If the plain name and "(1)" are both taken, the loop stops at n = 2.
    for (int n = 1; taken.contains(name, Qt::CaseInsensitive); ++n)
        name = QStringLiteral("%1%2 (%3).csv").arg(prefix, day).arg(n);
    return name;
}

}  // namespace review
