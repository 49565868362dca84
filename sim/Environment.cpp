#include "Environment.h"

#include "I2cDevice.h"
#include "LensModel.h"
#include "Peripherals.h"
#include "SensorModel.h"
#include "SimCommands.h"
#include "SimI2c.h"
#include "SimPrinter.h"
#include "SimSysfs.h"
#include "SimVideo.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace sim {

namespace {

// Held only while the file is written; the text is gathered before it is taken.
std::mutex g_traceMutex;

QString traceFile()
{
    return QString::fromLocal8Bit(qgetenv("KESTA_SIM_TRACE"));
}

using Switch = std::pair<const char*, std::function<void()>>;

// Adds three switches for one device: "lens" gives "lens-absent", "lens-nack-write" and
// "lens-nack-read". The device is passed as a function, so building the table does not touch it.
void addDeviceSwitches(std::vector<Switch>& table, const char* name, I2cDevice& (*device)())
{
    const QByteArray base(name);
    // Makes an action that reads the current faults, changes one field and writes them back, so
    // "lens-nack-write,lens-nack-read" leaves both set. `device` and `change` are captured by
    // value because the action outlives this call.
    const auto set = [device](void (*change)(DeviceFaults&)) {
        return [device, change] {
            DeviceFaults f = device().faults();
            change(f);
            device().setFaults(f);
        };
    };
    // The names must outlive the table: kept in one static list.
    static std::vector<QByteArray> names;
    // Growing the vector moves the QByteArray objects but not their characters, so the pointers
    // already stored in the table stay valid.
    names.push_back(base + "-absent");
    table.emplace_back(names.back().constData(), set([](DeviceFaults& f) { f.absent = true; }));
    names.push_back(base + "-nack-write");
    table.emplace_back(names.back().constData(), set([](DeviceFaults& f) { f.nackWrite = true; }));
    names.push_back(base + "-nack-read");
    table.emplace_back(names.back().constData(), set([](DeviceFaults& f) { f.nackRead = true; }));
}

// Reads, changes and writes back the whole set, so printer faults from one list add up.
void setPrinter(void (*change)(PrinterFaults&))
{
    PrinterFaults f = printer().faults();
    change(f);
    printer().setFaults(f);
}

void setVideo(const std::function<void(VideoFaults&)>& change)
{
    VideoFaults f = video().faults();
    change(f);
    video().setFaults(f);
}

// These wrappers give addDeviceSwitches() the exact function type it takes; a function returning a
// reference to a derived class does not convert to it.
I2cDevice& sensorDevice() { return sensor(); }
I2cDevice& lensDevice() { return lens(); }
I2cDevice& boardDevice() { return board(); }
I2cDevice& pmicDevice() { return pmic(); }
I2cDevice& slideDevice() { return slide(); }

// Every fault the simulated instrument models, by its switch name.
const std::vector<Switch>& switches()
{
    static const std::vector<Switch> table = [] {
        std::vector<Switch> t;
        addDeviceSwitches(t, "sensor", sensorDevice);
        addDeviceSwitches(t, "lens", lensDevice);
        addDeviceSwitches(t, "board", boardDevice);
        addDeviceSwitches(t, "pmic", pmicDevice);
        addDeviceSwitches(t, "slide", slideDevice);
        t.emplace_back("no-pmic", [] {  // the older name of pmic-absent
            DeviceFaults f = pmic().faults();
            f.absent = true;
            pmic().setFaults(f);
        });
        // A lens that takes a while to settle: ten status reads report the old position.
        t.emplace_back("lens-slow", [] { lens().setSettleReads(10); });
        t.emplace_back("lens-firmware-2", [] { lens().setVersion("2.0.1"); });
        t.emplace_back("board-firmware-2", [] { board().setVersion("2.0.1"); });
        t.emplace_back("board-wrong-echo", [] { board().setWrongEcho(true); });
        t.emplace_back("i2c-bus0-missing", [] { i2c().setBusMissing(0, true); });
        t.emplace_back("i2c-bus1-missing", [] { i2c().setBusMissing(1, true); });
        t.emplace_back("i2c-address-fails", [] { i2c().setAddressSelectFails(true); });
        t.emplace_back("no-camera", [] { setVideo([](VideoFaults& f) { f.noDevice = true; }); });
        t.emplace_back("video-fail-set-format", [] { setVideo([](VideoFaults& f) { f.failSetFormat = true; }); });
        t.emplace_back("video-wrong-format", [] { setVideo([](VideoFaults& f) { f.wrongFormat = true; }); });
        t.emplace_back("video-fail-request-buffers",
                       [] { setVideo([](VideoFaults& f) { f.failRequestBuffers = true; }); });
        t.emplace_back("video-no-buffers", [] { setVideo([](VideoFaults& f) { f.grantBuffers = 0; }); });
        t.emplace_back("video-five-buffers", [] { setVideo([](VideoFaults& f) { f.grantBuffers = 5; }); });
        t.emplace_back("video-fail-query-buffer", [] { setVideo([](VideoFaults& f) { f.failQueryBuffer = true; }); });
        t.emplace_back("video-fail-mmap", [] { setVideo([](VideoFaults& f) { f.failMmap = true; }); });
        t.emplace_back("video-fail-queue-buffer", [] { setVideo([](VideoFaults& f) { f.failQueueBuffer = true; }); });
        t.emplace_back("video-fail-stream-on", [] { setVideo([](VideoFaults& f) { f.failStreamOn = true; }); });
        t.emplace_back("video-fail-stream-off", [] { setVideo([](VideoFaults& f) { f.failStreamOff = true; }); });
        t.emplace_back("video-no-frames", [] { setVideo([](VideoFaults& f) { f.noFrames = true; }); });
        t.emplace_back("video-green-frames", [] { setVideo([](VideoFaults& f) { f.zeroFrames = true; }); });
        t.emplace_back("video-pink-frames", [] { setVideo([](VideoFaults& f) { f.ffFrames = true; }); });
        t.emplace_back("video-oversize-frames",
                       [] { setVideo([](VideoFaults& f) { f.oversizeBytesUsed = true; }); });
        t.emplace_back("printer-absent", [] { setPrinter([](PrinterFaults& f) { f.absent = true; }); });
        // The paper bit in the status answer; "printer-busy" is its older name.
        const auto noPaper = [] { setPrinter([](PrinterFaults& f) { f.noPaper = true; }); };
        t.emplace_back("printer-no-paper", noPaper);
        t.emplace_back("printer-busy", noPaper);
        return t;
    }();
    return table;
}

}  // namespace

QStringList faultNames()
{
    QStringList names;
    for (const Switch& s : switches())
        names << QString::fromLatin1(s.first);
    return names;
}

namespace {

// "video-stall-after-<frames>": the stream stalls for good after that many frames of the run.
const char kStallSwitch[] = "video-stall-after-";

bool applyStallSwitch(const QString& fault)
{
    if (!fault.startsWith(QLatin1String(kStallSwitch)))
        return false;
    bool number = false;
    const int frames = fault.mid(int(sizeof kStallSwitch) - 1).toInt(&number);
    if (!number || frames < 0)
        return false;
    setVideo([frames](VideoFaults& f) { f.stallAfterFrames = frames; });
    return true;
}

}  // namespace

bool applyFaults(const QString& list, QString* error)
{
    QStringList unknown;
    for (const QString& raw : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString fault = raw.trimmed();
        if (fault.isEmpty())
            continue;
        bool found = applyStallSwitch(fault);
        for (const Switch& s : switches()) {
            if (found)
                break;
            if (fault == QLatin1String(s.first)) {
                s.second();
                found = true;
            }
        }
        if (!found)
            unknown << fault;
    }
    if (unknown.isEmpty())
        return true;
    if (error)
        *error = QStringLiteral("KESTA_SIM_FAULTS: unknown fault %1; known faults: %2, %3<frames>")
                     .arg(unknown.join(QStringLiteral(", ")), faultNames().join(QStringLiteral(", ")),
                          QLatin1String(kStallSwitch));
    return false;
}

// Writes the lines grouped by source, first i2c, then cmd, then sysfs, so the order between groups
// says nothing about time. Does nothing when no trace file is named.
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
        // commit() puts the new file in place of the old one; without it QSaveFile discards the
        // text.
        f.commit();
    }
}

void applyEnvironment()
{
    // An unknown name is said on standard error and the rest still applies: the
    // program keeps to its own exit statuses, so it does not stop for it.
    QString error;
    if (!applyFaults(QString::fromLatin1(qgetenv("KESTA_SIM_FAULTS")), &error))
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    if (traceFile().isEmpty()) {
        // Nobody reads the bus trace of this run.
        i2c().setTracing(false);
        return;
    }
    // Without an application object no timer is made, and the file is written only by direct calls
    // of writeTraceFile().
    if (QCoreApplication::instance()) {
        // The application object owns the timer, which fires only while an event loop runs; lines
        // added after the last tick need a direct writeTraceFile() call to reach the file.
        auto* timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [] { writeTraceFile(); });
        timer->start(100);
    }
}

}  // namespace sim
