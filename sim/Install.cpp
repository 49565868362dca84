/*
 * Connects the platform layer to the simulated devices and returns them to their start state.
 * installSelectedDevices() chooses between simulated and real backends; on the simulated side it
 * runs install(), applies the environment's faults, then starts the printer if asked. Log lines
 * arrive through logSink() in a list that syslogLines() copies out and reset() empties, all under
 * one mutex.
 */
#include "Install.h"

#include "Environment.h"
#include "ExitStatus.h"
#include "Platform.h"

#include "LensModel.h"
#include "Log.h"
#include "Peripherals.h"
#include "SensorModel.h"
#include "SimCommands.h"
#include "SimI2c.h"
#include "SimPrinter.h"
#include "SimSysfs.h"
#include "SimVideo.h"
#include "UsbStick.h"
#include "Sleep.h"

#include <QByteArray>
#include <cstdio>
#include <mutex>

namespace sim {

namespace {

std::mutex g_logMutex;
QStringList g_log;
constexpr int kLogLimit = 10000;

void logSink(kplat::SyslogLevel level, const QString& text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    // At 10000 lines the oldest 5000 are dropped before the new one is added, so a long run cannot
    // grow the list without bound.
    if (g_log.size() >= kLogLimit)
        g_log.erase(g_log.begin(), g_log.begin() + kLogLimit / 2);
    g_log << QString::number(static_cast<int>(level)) + QLatin1Char(' ') + text;
}

double speedFromEnv()
{
    bool ok = false;
    const double v = qgetenv("KESTA_SIM_SPEED").toDouble(&ok);
    // An unset, unparsable or smaller value gives 1.0, so the divisor never lengthens a sleep.
    return ok && v >= 1.0 ? v : 1.0;
}

}  // namespace

void install()
{
    kplat::setI2cBackend(i2cBackend());
    kplat::setSysfsBackend(sysfsBackend());
    kplat::setCommandRunner(commandRunnerPtr());
    kplat::setSyslogSink(logSink);
    kplat::setSleepDivisor(speedFromEnv());
    installVideo();
    installUsbStick();
}

void reset()
{
    sensor().reset();
    lens().reset();
    board().reset();
    pmic().reset();
    slide().reset();
    i2c().reset();
    sysfs().reset();
    resetCommands();
    resetVideo();
    resetUsbStick();
    printer().reset();
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}

QStringList syslogLines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

void installSelectedDevices(Extras extras)
{
    if (kplat::simulatedSelected()) {
        install();
        applyEnvironment();  // the printer's fault switches are known before it starts
        kapp::addExitHook(writeTraceFile);
        if (extras == Extras::ReceiptPrinter) {
            QString error;
            // A printer that fails to start is reported on standard error and the program goes on
            // without it.
            if (!printer().start(&error))
                std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            kapp::addExitHook([] { printer().stop(); });
        }
    } else {
        kplat::installLinux();
    }
}

}  // namespace sim
