#include "ExitStatus.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>
#include <unistd.h>

namespace kapp {

namespace {
std::mutex g_exitMutex;
ExitHandler g_exitHandler;
std::vector<std::function<void()>> g_exitHooks;
}  // namespace

void addExitHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_exitMutex);
    g_exitHooks.push_back(std::move(hook));
}

void setExitHandler(ExitHandler handler)
{
    std::lock_guard<std::mutex> lock(g_exitMutex);
    g_exitHandler = std::move(handler);
}

void syncFileSystems()
{
    ::sync();
}

void exitProcess(int status)
{
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> lock(g_exitMutex);
        hooks = g_exitHooks;
    }
    for (const auto& hook : hooks)
        hook();
    // Settings, the results log and the shell-mode file must be on the flash
    // before the launcher cuts the power or reboots.
    syncFileSystems();
    ExitHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_exitMutex);
        handler = g_exitHandler;
    }
    if (handler) {
        handler(status);
        return;
    }
    // Leave without running static destructors and atexit handlers: other
    // threads (Qt's X11 reader, OpenCV's workers, a worker of ours between two
    // steps) still run and would meet destroyed objects, and a crash there would
    // hand the launcher a signal's number instead of `status`. Everything that
    // must reach the disk has been written and synced above.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace kapp

void kestaExit(int status)
{
    kapp::exitProcess(status);
}
