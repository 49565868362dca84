/*
 * Chooses between the instrument's devices and the simulated ones from the environment, and
 * installs the whole Linux set of backends in one call.
 */
#include "Platform.h"
#include "Commands.h"
#include "I2c.h"
#include "Log.h"
#include "Paths.h"
#include "Sysfs.h"
#include "Video.h"

#include <QByteArray>

namespace kplat {

QString selectedBackend()
{
    // Blanks and case do not matter: " SIM " selects "sim". Other names are returned without a
    // check.
    const QString b = QString::fromLatin1(qgetenv("KESTA_PLATFORM")).trimmed().toLower();
    if (!b.isEmpty())
        return b;
    return rootIsPrefixed() ? QStringLiteral("sim") : QStringLiteral("linux");
}

bool simulatedSelected()
{
    return selectedBackend() == QLatin1String("sim");
}

void installLinux()
{
    setI2cBackend(makeLinuxI2c());
    setVideoBackend(makeLinuxVideo());
    setSysfsBackend(makeLinuxSysfs());
    setCommandRunner(makeProcessRunner());
    setSyslogSink(nullptr);
}

}  // namespace kplat
