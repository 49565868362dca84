#include "ExitStatus.h"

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
    std::exit(status);
}

}  // namespace kapp

void kestaExit(int status)
{
    kapp::exitProcess(status);
}
