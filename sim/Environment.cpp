#include "Environment.h"

#include "I2cDevice.h"
#include "Peripherals.h"
#include "SimCommands.h"
#include "SimI2c.h"
#include "SimSysfs.h"
#include "SimVideo.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>
#include <mutex>

namespace sim {

namespace {

std::mutex g_traceMutex;

QString traceFile()
{
    return QString::fromLocal8Bit(qgetenv("KESTA_SIM_TRACE"));
}

}  // namespace

void writeTraceFile()
{
    const QString path = traceFile();
    if (path.isEmpty())
        return;
    QByteArray text;
    for (const QString& l : i2c().traceLines())
        text += "i2c " + l.toLatin1() + '\n';
    for (const QString& l : commandLines())
        text += "cmd " + l.toUtf8() + '\n';
    for (const QString& l : sysfs().trace())
        text += "sysfs " + l.toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(g_traceMutex);
    // Replaced whole, so a reader never sees half a trace.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text);
        f.commit();
    }
}

void applyEnvironment()
{
    const QStringList faults = QString::fromLatin1(qgetenv("KESTA_SIM_FAULTS")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : faults) {
        const QString fault = raw.trimmed();
        if (fault == QLatin1String("no-camera")) {
            VideoFaults f = video().faults();
            f.noDevice = true;
            video().setFaults(f);
        } else if (fault == QLatin1String("no-pmic")) {
            DeviceFaults f = pmic().faults();
            f.absent = true;
            pmic().setFaults(f);
        }
    }
    if (traceFile().isEmpty())
        return;
    if (QCoreApplication::instance()) {
        auto* timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [] { writeTraceFile(); });
        timer->start(100);
    }
}

}  // namespace sim
