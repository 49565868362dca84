#pragma once
// An Xvfb server of a test's own, on a display it names itself.
//
// "-displayfd" lets Xvfb pick the first free number but takes no lock file, so
// servers started side by side that way replace each other's socket and a client
// then finds no server. A named display far above the numbers others scan takes
// its lock file first; a number in use makes the server exit and another one is
// tried. The display counts as this test's only when its lock file names this
// server's process: the socket of a number in use answers for the other
// server, and QProcess learns of the exit only later. -noreset keeps the server
// up when its last client leaves.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class XvfbServer {
public:
    ~XvfbServer() { stop(); }

    // Starts the server (up to `attempts` display numbers) and waits until its
    // socket takes connections; the display name (":1234"), or empty on failure.
    // Xvfb's own messages stay in the test's output.
    QString start(const QStringList& extraArgs = {}, int attempts = 5)
    {
        for (int i = 0; i < attempts && display_.isEmpty(); ++i)
            startOnce(extraArgs);
        if (!display_.isEmpty())
            error_.clear();
        return display_;
    }
    QString display() const { return display_; }
    // Why the last start() gave no display (empty after one that did): what failed, so that a
    // test that skips says it.
    QString error() const { return error_; }
    void stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();  // the server this test started, by its process
            process_.waitForFinished(2000);
        }
        display_.clear();
    }

private:
    void startOnce(const QStringList& extraArgs)
    {
        stop();
        const QByteArray number = QByteArray::number(1000 + QRandomGenerator::global()->bounded(30000));
        process_.setProgram(QStringLiteral("Xvfb"));
        process_.setArguments(QStringList{":" + QString::fromLatin1(number), "-screen", "0", "800x480x24",
                                          "-nolisten", "tcp", "-noreset"} +
                              extraArgs);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            error_ = QStringLiteral("Xvfb did not start: ") + process_.errorString();
            return;
        }
        QElapsedTimer t;
        t.start();
        const auto ours = [&] {
            return process_.state() == QProcess::Running && lockHolder(number) == process_.processId() &&
                   acceptsConnections(number);
        };
        while (process_.state() == QProcess::Running && !ours() && t.elapsed() < 20000)
            process_.waitForFinished(20);
        if (ours())
            display_ = ":" + QString::fromLatin1(number);
        else if (process_.state() != QProcess::Running && process_.exitStatus() == QProcess::CrashExit)
            // What a child that could not start at all gives under qemu-user.
            error_ = QStringLiteral("the Xvfb process for :%1 ended by a signal before it took connections (%2)")
                         .arg(QString::fromLatin1(number), process_.errorString());
        else if (process_.state() != QProcess::Running)
            error_ = QStringLiteral("Xvfb :%1 ended with status %2 (the number may be in use)")
                         .arg(QString::fromLatin1(number))
                         .arg(process_.exitCode());
        else
            error_ = QStringLiteral("Xvfb :%1 took no connections within 20 s").arg(QString::fromLatin1(number));
    }

    // The process that holds display `number`'s lock file, or 0.
    static qint64 lockHolder(const QByteArray& number)
    {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(number)));
        if (!lock.open(QIODevice::ReadOnly))
            return 0;
        return lock.read(64).trimmed().toLongLong();
    }

    // Whether the X server of display `number` accepts a connection on its socket.
    static bool acceptsConnections(const QByteArray& number)
    {
        const QByteArray path = "/tmp/.X11-unix/X" + number;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        return ok;
    }

    QProcess process_;
    QString display_;
    QString error_;
};
