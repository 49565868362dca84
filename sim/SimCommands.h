#pragma once
// The simulated command runner: every command is recorded; a handler registered for
// the program answers it; tar and sync, unless a handler is registered for them, run
// confined to the test root (RootCommands.h); any other command "succeeds" with exit
// code 0 and no output.
#include "Commands.h"

#include <QString>
#include <QStringList>

namespace sim {

// Handler for one program, matched by the program as given ("/bin/mount") or by its
// file name ("mount"). An empty handler removes the registration.
void setCommandHandler(const QString& program, kplat::RecordingRunner::Handler handler);
// The runner that sim::install() puts in place (recorded calls: calls(), callLines()).
kplat::RecordingRunner& commandRunner();
std::shared_ptr<kplat::RecordingRunner> commandRunnerPtr();
// Shortcut for commandRunner().callLines().
QStringList commandLines();
// Start state: no handlers, no recorded calls.
void resetCommands();

}  // namespace sim
