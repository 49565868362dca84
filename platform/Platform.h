#pragma once
#include <QString>

namespace kplat {

// The backend named by KESTA_PLATFORM: "linux" (the instrument, default) or "sim".
QString selectedBackend();
bool simulatedSelected();

// Installs the instrument's backends (i2c-dev, V4L2, sysfs, QProcess, syslog).
// The simulated instrument installs its own from sim/ (sim::install()).
void installLinux();

}  // namespace kplat
