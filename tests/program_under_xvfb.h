#pragma once
// One program of the instrument (kesta or lensbench) as a child process on the
// simulated instrument, under an X server of the test's own, in a fresh root laid
// out as an instrument is installed; worked with xdotool, and cut with strace:
// killed when it enters its Nth rename (the moment a replace would land), as the
// instrument switched off at the wall. Needs KESTA_SOURCE_DIR; tests skip without
// Xvfb, xdotool or strace (scripts/install-deps.sh).
#include "install_fixture.h"
#include "power_cut.h"
#include "xvfb_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace ptest {

inline bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One program of the instrument under an X server of the test's own, in a fresh root.
class ProgramUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "strace"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is needed (scripts/install-deps.sh)";
        ASSERT_TRUE(root.isValid());
        display = xvfb.start();
        ASSERT_FALSE(display.isEmpty()) << "Xvfb did not come up";
        ASSERT_TRUE(itest::layOutInstallation(root.path()));
        QDir().mkpath(at("/root/Tovi"));
        QDir().mkpath(at("/etc/logrotate.d"));
        QDir().mkpath(at("/mnt"));
    }
    void TearDown() override
    {
        stopStrace();
        stopProgram();
        xvfb.stop();
    }

    QString at(const QString& devicePath) const { return root.path() + devicePath; }

    void start(const QString& program)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KESTA_PLATFORM", "sim");
        env.insert("KESTA_ROOT", root.path());
        env.insert("KESTA_SIM_SPEED", "20");
        // No device trace: the simulated instrument replaces its trace file by a rename of
        // its own, which the cut would count.
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(at("/root/Kesta"));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    void stopProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();  // the program this test started, by its process
            process.waitForFinished(10000);
        }
    }

    // From now on, the program is killed when it enters its `nth` rename.
    void cutAtRename(int nth)
    {
        strace.setProcessChannelMode(QProcess::SeparateChannels);
        strace.start("strace", {"-f", "-p", QString::number(process.processId()), "-o", "/dev/null", "-e",
                                "trace=rename", "-e", QStringLiteral("inject=rename:signal=KILL:when=%1").arg(nth)});
        ASSERT_TRUE(strace.waitForStarted(10000));
        QByteArray said;
        ASSERT_TRUE(waitFor(
            [&] {
                strace.waitForReadyRead(50);
                said += strace.readAllStandardError();
                return said.contains("attached");
            },
            10000))
            << said.constData();
    }
    void stopStrace()
    {
        if (strace.state() != QProcess::NotRunning) {
            strace.terminate();  // detaches from the program
            if (!strace.waitForFinished(10000))
                strace.kill();  // the tracer this test started, by its process
            strace.waitForFinished(5000);
        }
    }
    // True when the cut killed the program; false when the action ended without it.
    bool killedByTheCut(int timeoutMs)
    {
        const bool ended = process.waitForFinished(timeoutMs);
        stopStrace();
        return ended && process.exitStatus() == QProcess::CrashExit;
    }

    QByteArray x(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    // A visible top-level window titled `title` of the given size (and place, when given).
    bool shown(const QString& title, int w, int h, int x0 = -1, int y0 = -1)
    {
        for (const QByteArray& id : x({"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            QMap<QByteArray, int> g;
            for (const QByteArray& line : x({"getwindowgeometry", "--shell", QString::fromLatin1(id)}).split('\n')) {
                const QList<QByteArray> kv = line.split('=');
                if (kv.size() == 2)
                    g[kv[0]] = kv[1].toInt();
            }
            if (g.value("WIDTH") == w && g.value("HEIGHT") == h && (x0 < 0 || (g.value("X") == x0 && g.value("Y") == y0)))
                return true;
        }
        return false;
    }
    void click(int px, int py) { x({"mousemove", QString::number(px), QString::number(py), "click", "1"}); }

    QStringList workCopies() const { return ptest::workCopies(root.path()); }

    QTemporaryDir root;
    XvfbServer xvfb;
    QString display;
    QProcess process;
    QProcess strace;
};

}  // namespace ptest
