#pragma once
// Commands that the simulated instrument really runs, confined to the test root, because
// the program reads their effect back from files: tar (create, list, extract) and sync.
// df is answered by the simulated stick (UsbStick.h); device commands (mount, umount,
// date, hwclock, reboot, ...) are only recorded.
//
// Accepted tar forms (what the programs run):
//   tar -czf ARCHIVE -C DIR MEMBER...   members relative to DIR, without ".."
//   tar -tzf ARCHIVE
//   tar -xzf ARCHIVE -C DIR
// (an option cluster of one of c/t/x, optionally z and v, and f last). Absolute paths are
// instrument paths and are taken under the root; whatever is written (the created archive,
// the extraction folder) must resolve inside the root. An archive with an absolute member
// name or one with a ".." component is refused whole, nothing extracted; links that point
// out of the folder are left to tar, which creates them only after every other member so
// that nothing is written through them. Any other option, or no prefixed root, is refused.
#include "Commands.h"

#include <QString>
#include <QStringList>

namespace sim {

// Whether `program` (as given or by its file name) is run by runInRoot.
bool runsInRoot(const QString& program);
kplat::CommandResult runInRoot(const QString& program, const QStringList& args);

}  // namespace sim
