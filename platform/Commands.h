#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace kplat {

struct CommandResult {
    bool started = false;   // the program could be started at all
    bool timedOut = false;  // killed after the timeout
    int exitCode = -1;
    QByteArray out;         // standard output
    QByteArray err;         // standard error
};

// A program and its arguments, each either text as it stands or an instrument path
// ("/root/Kesta", "/mnt/kesta_1_2_4.ks2"). Where such a path lands is the runner's
// business, not the caller's: the machine's runner hands the program the path under
// the root prefix, so under a test root the program sees only the root's files; the
// simulated instrument and the recording runner see the instrument path they model.
class Command {
public:
    explicit Command(QString program) : program_(std::move(program)) {}
    Command& arg(const QString& text);
    Command& path(const QString& devicePath);
    const QString& program() const { return program_; }
    // The arguments with the instrument paths as given.
    QStringList deviceArgs() const;
    // The arguments with the instrument paths under the root prefix (Paths.h).
    QStringList rootArgs() const;

private:
    struct Arg {
        QString text;
        bool isPath;
    };
    QString program_;
    QList<Arg> args_;
};

// Runs every external command of the programs: a program and its argument list,
// never one shell string assembled from data.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Arguments as they stand: a path among them reaches the program unchanged.
    virtual CommandResult run(const QString& program, const QStringList& args, int timeoutMs = 30000) = 0;
    // The command with its instrument paths placed by this runner. By default they stay
    // instrument paths (run(program, deviceArgs())), as for runners that model the
    // instrument; the machine's runner maps them under the root.
    virtual CommandResult run(const Command& command, int timeoutMs = 30000);
    // Starts a program and does not wait for it; returns its process id, or -1.
    virtual qint64 startDetached(const QString& program, const QStringList& args);
};

// The runner in use (the real one unless a backend or a test installed another).
CommandRunner& commands();
void setCommandRunner(std::shared_ptr<CommandRunner> runner);

// Whether `program` (a name or a path) acts on this machine's disks, clock or
// power: mount, umount, logrotate, date, hwclock, reboot, poweroff, shutdown, halt.
bool isDeviceCommand(const QString& program);

// Under a prefixed root (KESTA_ROOT other than "/") the paths describe a test or
// simulated instrument while such a command would act on this machine. The real
// runner therefore refuses device commands there (the result says not started),
// whatever backend is installed; the simulated instrument's runner answers them.
// Decided here, from the root alone.
bool deviceCommandsReachMachine();

// Kept for callers written before the runner refused device commands by itself:
// a device command may always be handed to the runner in use. Always true.
bool deviceCommandsAllowed();

// The real runner (QProcess).
std::shared_ptr<CommandRunner> makeProcessRunner();

// A runner for tests and the simulated instrument: records every call and answers
// it through a handler (default: exit code 0, no output).
class RecordingRunner : public CommandRunner {
public:
    struct Call { QString program; QStringList args; };
    using Handler = std::function<CommandResult(const QString&, const QStringList&)>;
    using CommandRunner::run;
    CommandResult run(const QString& program, const QStringList& args, int timeoutMs = 30000) override;
    qint64 startDetached(const QString& program, const QStringList& args) override;
    void setHandler(Handler h);
    QList<Call> calls() const;
    // "program arg1 arg2 ..." of every call, for easy comparison in tests.
    QStringList callLines() const;
    void clear();
private:
    mutable std::mutex mu_;
    Handler handler_;
    QList<Call> calls_;
};

}  // namespace kplat
