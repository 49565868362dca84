/*
 * Runs external programs through one replaceable runner shared by the process. A Command keeps
 * plain text and instrument paths apart, so the runner decides whether a path is handed over as
 * given or moved under the root. The process runner checks for device commands before it starts
 * anything, then waits with a time limit; the recording runner notes the call and lets a handler
 * answer. A process runner is created on first use if none was installed.
 */
#include "Commands.h"
#include "Paths.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace kplat {

namespace {

// A device command that must not reach this machine: said once on standard
// error, so a desktop run shows what the instrument would have done.
bool refused(const QString& program, const QStringList& args)
{
    if (deviceCommandsReachMachine() || !isDeviceCommand(program))
        return false;
    const QByteArray line = (QStringList{program} + args).join(QLatin1Char(' ')).toLocal8Bit();
    std::fprintf(stderr, "kesta: not running \"%s\": KESTA_ROOT is not \"/\"\n", line.constData());
    return true;
}

class ProcessRunner : public CommandRunner {
public:
    // This machine's programs take file system paths: instrument paths go under the root.
    CommandResult run(const Command& command, int timeoutMs) override
    {
        return run(command.program(), command.rootArgs(), timeoutMs);
    }
    CommandResult run(const QString& program, const QStringList& args, int timeoutMs) override
    {
        CommandResult r;
        // The untouched result says not started, with exit code -1, so a refusal looks to the
        // caller like a program that could not be started.
        if (refused(program, args))
            return r;
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted(timeoutMs))
            return r;
        r.started = true;
        // Starting and finishing each get the full limit: with 30000 ms a call can last about 60
        // s, plus up to one second for a killed program to end.
        if (!p.waitForFinished(timeoutMs)) {
            r.timedOut = true;
            p.kill();
            p.waitForFinished(1000);
        }
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        // A crashed or timed-out program has no exit code of its own, so -1 stands in; output
        // collected until then is still returned.
        r.exitCode = (p.exitStatus() == QProcess::NormalExit && !r.timedOut) ? p.exitCode() : -1;
        return r;
    }
    qint64 startDetached(const QString& program, const QStringList& args) override
    {
        if (refused(program, args))
            return -1;
        qint64 pid = -1;
        if (!QProcess::startDetached(program, args, QString(), &pid))
            return -1;
        return pid;
    }
};

// Guards the pointer, not the runner's work: commands() hands out a plain reference, so do not
// replace the runner while a call through it may still be running.
std::mutex g_runnerMutex;
std::shared_ptr<CommandRunner> g_runner;

}  // namespace

Command& Command::arg(const QString& text)
{
    args_.append({text, false});
    return *this;
}

Command& Command::path(const QString& devicePath)
{
    args_.append({devicePath, true});
    return *this;
}

QStringList Command::deviceArgs() const
{
    QStringList out;
    for (const Arg& a : args_)
        out << a.text;
    return out;
}

QStringList Command::rootArgs() const
{
    QStringList out;
    for (const Arg& a : args_)
        out << (a.isPath ? kplat::path(a.text) : a.text);
    return out;
}

CommandResult CommandRunner::run(const Command& command, int timeoutMs)
{
    return run(command.program(), command.deviceArgs(), timeoutMs);
}

qint64 CommandRunner::startDetached(const QString& program, const QStringList& args)
{
    // Fallback for runners without a detached start of their own: it goes through run() and
    // returns 0 in place of a process id.
    CommandResult r = run(program, args, 30000);
    return r.started ? 0 : -1;
}

bool isDeviceCommand(const QString& program)
{
    static const char* const kDevice[] = {"mount", "umount", "logrotate", "date", "hwclock",
                                          "reboot", "poweroff", "shutdown", "halt"};
    // Only the file name is compared, so "/sbin/reboot" matches "reboot".
    const QString name = QFileInfo(program).fileName();
    for (const char* d : kDevice)
        if (name == QLatin1String(d))
            return true;
    return false;
}

bool deviceCommandsReachMachine()
{
    return !rootIsPrefixed();
}

bool deviceCommandsAllowed()
{
    return true;
}

std::shared_ptr<CommandRunner> makeProcessRunner()
{
    return std::make_shared<ProcessRunner>();
}

CommandRunner& commands()
{
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    if (!g_runner)
        g_runner = makeProcessRunner();
    return *g_runner;
}

void setCommandRunner(std::shared_ptr<CommandRunner> runner)
{
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    g_runner = std::move(runner);
}

CommandResult RecordingRunner::run(const QString& program, const QStringList& args, int)
{
    // The handler is copied and called after the lock is released, so it may itself use calls() or
    // setHandler() without deadlocking on this non-recursive mutex.
    Handler h;
    {
        std::lock_guard<std::mutex> lock(mu_);
        calls_.append({program, args});
        h = handler_;
    }
    if (h)
        return h(program, args);
    CommandResult r;
    r.started = true;
    r.exitCode = 0;
    return r;
}

qint64 RecordingRunner::startDetached(const QString& program, const QStringList& args)
{
    // Going through run() means detached starts are recorded and answered by the same handler.
    CommandResult r = run(program, args, 0);
    return r.started ? 4242 : -1;
}

void RecordingRunner::setHandler(Handler h)
{
    std::lock_guard<std::mutex> lock(mu_);
    handler_ = std::move(h);
}

QList<RecordingRunner::Call> RecordingRunner::calls() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
}

QStringList RecordingRunner::callLines() const
{
    QStringList lines;
    // calls() returns a copy made under the lock, so this loop needs no lock.
    for (const Call& c : calls())
        lines << (QStringList{c.program} + c.args).join(QLatin1Char(' '));
    return lines;
}

void RecordingRunner::clear()
{
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
}

}  // namespace kplat
