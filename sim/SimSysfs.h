#pragma once
// The simulated sysfs: files are written under the root prefix (never into the real
// /sys of the machine), GPIO export/unexport is tracked, and the sensor's power line
// (GPIO 21, "gpio21_ph13") powers the simulated sensor.
#include "Sysfs.h"

#include <QStringList>
#include <mutex>
#include <set>

namespace sim {

class SimSysfs : public kplat::SysfsBackend {
public:
    bool writeFile(const QString& devicePath, const QByteArray& data) override;
    // Every write as "<device path> <data>", in order (data with the line feed trimmed).
    QStringList trace() const;
    void clearTrace();
    bool exported(int gpio) const;
    // Start state: nothing exported, empty trace.
    void reset();

private:
    mutable std::mutex mu_;
    std::set<int> exported_;
    QStringList trace_;
};

SimSysfs& sysfs();
std::shared_ptr<SimSysfs> sysfsBackend();

}  // namespace sim
