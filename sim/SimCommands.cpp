/*
 * Decides how a simulated command is answered. One shared RecordingRunner passes its commands to
 * dispatch, which looks for a registered handler, then for a program that runInRoot takes, and
 * otherwise reports success.
 */
#include "SimCommands.h"

#include "RootCommands.h"

#include <QFileInfo>
#include <QHash>
#include <mutex>

namespace sim {

namespace {

std::mutex g_mutex;
QHash<QString, kplat::RecordingRunner::Handler> g_handlers;

kplat::CommandResult dispatch(const QString& program, const QStringList& args)
{
    kplat::RecordingRunner::Handler h;
    {
        // The lock covers the lookup alone: the handler runs from a copy, so it may call
        // setCommandHandler itself without a deadlock.
        std::lock_guard<std::mutex> lock(g_mutex);
        h = g_handlers.value(program);
        // The command "/bin/mount" falls back to a handler for "mount"; one registered under the
        // full path wins.
        if (!h)
            h = g_handlers.value(QFileInfo(program).fileName());
    }
    if (h)
        return h(program, args);
    if (runsInRoot(program))
        return runInRoot(program, args);
    kplat::CommandResult r;
    r.started = true;
    r.exitCode = 0;
    return r;
}

}  // namespace

std::shared_ptr<kplat::RecordingRunner> commandRunnerPtr()
{
    static std::shared_ptr<kplat::RecordingRunner> runner = [] {
        auto r = std::make_shared<kplat::RecordingRunner>();
        r->setHandler(dispatch);
        return r;
    }();
    return runner;
}

kplat::RecordingRunner& commandRunner()
{
    return *commandRunnerPtr();
}

void setCommandHandler(const QString& program, kplat::RecordingRunner::Handler handler)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (handler)
        g_handlers.insert(program, std::move(handler));
    else
        g_handlers.remove(program);
}

QStringList commandLines()
{
    return commandRunner().callLines();
}

void resetCommands()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_handlers.clear();
    }
    commandRunner().clear();
}

}  // namespace sim
