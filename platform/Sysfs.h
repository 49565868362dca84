#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

namespace kplat {

// Writes to sysfs and other kernel parameter files (GPIO export, direction, value;
// the display driver's parameters). Paths are instrument paths; the Linux backend
// writes them under the root prefix, the simulated one also tells its devices.
class SysfsBackend {
public:
    virtual ~SysfsBackend() = default;
    // Opens, writes and closes the file; false when any step fails.
    virtual bool writeFile(const QString& devicePath, const QByteArray& data) = 0;
};

SysfsBackend& sysfs();
void setSysfsBackend(std::shared_ptr<SysfsBackend> backend);
std::shared_ptr<SysfsBackend> makeLinuxSysfs();

}  // namespace kplat
