#include "Platform.h"
#include "Commands.h"
#include "I2c.h"
#include "Log.h"
#include "Sysfs.h"
#include "Video.h"

#include <QByteArray>

namespace kplat {

QString selectedBackend()
{
    const QByteArray b = qgetenv("KESTA_PLATFORM");
    return b.isEmpty() ? QStringLiteral("linux") : QString::fromLatin1(b).trimmed().toLower();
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
