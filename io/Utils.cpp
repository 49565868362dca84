#include "Utils.h"

#include "Commands.h"
#include "Sleep.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <X11/Xlib.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void Utils::Sleep(unsigned long ms)
{
    // Through the platform sleep, which the simulated instrument may shorten.
    kplat::sleepMs(ms);
}

int getDiskFreeSpace()
{
    // POSIX output (-P) keeps one line per file system however long the device
    // name is; asking for /mnt and checking the mount field refuses /mnt2 and the
    // root file system that df reports when nothing is mounted on /mnt.
    const kplat::CommandResult r = kplat::commands().run(
        QStringLiteral("df"), {QStringLiteral("-P"), QStringLiteral("-k"), QStringLiteral("/mnt")});
    if (!r.started || r.timedOut || r.exitCode != 0)
        return 0;
    const QStringList lines = QString::fromLocal8Bit(r.out).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Filesystem 1024-blocks Used Available Capacity Mounted-on: counted from
        // the end, so blanks in a device name do not shift the columns.
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() < 6 || f.last() != QLatin1String("/mnt"))
            continue;
        bool ok = false;
        const qlonglong availableKiB = f.at(f.size() - 3).toLongLong(&ok);
        if (!ok || availableKiB < 0)
            return 0;
        const qlonglong mib = availableKiB / 1024;
        return mib > INT_MAX ? INT_MAX : static_cast<int>(mib);
    }
    return 0;
}

float round2(float value, float scale)
{
    const float p = value * scale;
    const double shifted = static_cast<double>(p) + (value < 0 ? -0.5 : 0.5);
    if (!(std::fabs(shifted) < 2147483647.0))
        return value; // no integer step to round to (or NaN)
    return static_cast<float>(static_cast<int>(shifted)) / scale;
}

namespace
{

// The mantissa as "%1.2f" shows it (10.00 for 9.996).
bool showsTenOrMore(float mantissa)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%1.2f", mantissa);
    return std::strtod(buf, nullptr) >= 10.0;
}

} // namespace

void getTotalConcentration(float mantissa1, int exponent1, float mantissa2, int exponent2, float &mantissa,
                           int &exponent)
{
    if (exponent1 > exponent2) {
        exponent = exponent1;
        mantissa2 *= static_cast<float>(std::pow(0.1, exponent1 - exponent2));
    } else {
        exponent = exponent2;
        if (exponent1 < exponent2)
            mantissa1 *= static_cast<float>(std::pow(0.1, exponent2 - exponent1));
    }
    mantissa = mantissa1 + mantissa2;
    // Normalise to one digit before the point as it is printed: 9.996 would show
    // as "10.00E06". The bound stops an infinite or NaN mantissa from looping.
    for (int i = 0; i < 64 && std::isfinite(mantissa) && (mantissa >= 10.0f || showsTenOrMore(mantissa)); ++i) {
        mantissa *= 0.1f;
        exponent += 1;
    }
}

void QSleep(unsigned long ms)
{
    Utils u;
    u.Sleep(ms);
}

int screenSaverActive()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    XForceScreenSaver(display, ScreenSaverActive);
    XCloseDisplay(display);
    return 0;
}

bool isNameCharacter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ' || u == '_' ||
           u == '-';
}

QString nameCharactersOnly(const QString& typed)
{
    QString kept;
    kept.reserve(typed.size());
    for (QChar c : typed) {
        if (isNameCharacter(c))
            kept.append(c);
    }
    return kept;
}

bool isBlankName(const QString& name)
{
    for (QChar c : name) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}
