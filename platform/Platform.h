#pragma once
#include <QString>

namespace kplat {

// The backend named by KESTA_PLATFORM: "linux" (the instrument's devices) or "sim".
// Left out, it follows the root: "linux" when KESTA_ROOT is "/" (the instrument),
// "sim" under any other root, so a test root never reaches this machine's devices.
QString selectedBackend();
bool simulatedSelected();

// Installs the instrument's backends (i2c-dev, V4L2, sysfs, QProcess, syslog).
// Under a prefixed root they open the device files below the root (never this
// machine's /dev or /sys) and the runner refuses device commands.
// The simulated instrument installs its own from sim/ (sim::install()).
void installLinux();

}  // namespace kplat
