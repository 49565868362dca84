#pragma once
// Exit statuses and the one way out of the process (both programs). kesta's launcher
// (/root/Tovi/rivirorod) powers off, reboots or restarts on these values.
#include <functional>

namespace kapp {

enum ExitStatus {
    ExitPowerOff = 1,       // the user chose power off; the shutting-down page shows
    ExitReboot = 2,         // camera failure, software update, touch calibration
    ExitLoopEnded = 4,      // the event loop ended (orderly exit towards the launcher)
    ExitDemoInstalled = 9,  // the demo program was copied into the application directory
};

// Called in place of leaving the process (tests running the program in-process
// install one to see the status). Null restores the real exit.
using ExitHandler = std::function<void(int status)>;
void setExitHandler(ExitHandler handler);

// Runs before the process leaves, while every object is still alive (the
// composition root registers what must happen first, e.g. writing a trace).
void addExitHook(std::function<void()> hook);

// Runs the exit hooks, flushes the file systems and the C streams, then ends the
// process with exactly `status` (no static destruction, no atexit handlers, Qt is
// not shut down: threads still running cannot turn the exit into a crash). With
// a handler installed the handler gets the status and the call returns.
void exitProcess(int status);

// Flushes the file systems (sync(2)); used before every exit and after writing
// files the launcher reads.
void syncFileSystems();

}  // namespace kapp

// The same as kapp::exitProcess.
void kestaExit(int status);
