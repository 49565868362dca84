#include "SimSysfs.h"

#include "Paths.h"
#include "SensorModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sim {

namespace {

const QString kGpioDir = QStringLiteral("/sys/class/gpio/");
constexpr int kSensorGpio = 21;
const QString kSensorGpioName = QStringLiteral("gpio21_ph13");

// The kernel's name of an exported line (the board's pin name for the sensor line).
QString gpioName(int gpio)
{
    return gpio == kSensorGpio ? kSensorGpioName : QStringLiteral("gpio%1").arg(gpio);
}

// Mirrors the write under the root prefix so tests and users can see it. With no
// prefix (root "/") nothing is written: the machine's own /sys is not ours.
bool mirror(const QString& devicePath, const QByteArray& data)
{
    if (!kplat::rootIsPrefixed())
        return true;
    const QString file = kplat::path(devicePath);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

}  // namespace

bool SimSysfs::writeFile(const QString& devicePath, const QByteArray& data)
{
    const QByteArray value = data.trimmed();
    bool ok = true;
    bool powerChange = false;
    bool powerOn = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        trace_ << devicePath + QLatin1Char(' ') + QString::fromLatin1(value);
        if (devicePath == kGpioDir + QLatin1String("export")) {
            bool isNumber = false;
            const int gpio = value.toInt(&isNumber);
            // Exporting a line twice fails with EBUSY, as on the instrument.
            ok = isNumber && exported_.insert(gpio).second;
            if (ok)
                mirror(kGpioDir + gpioName(gpio) + QLatin1String("/value"), "0\n");
        } else if (devicePath == kGpioDir + QLatin1String("unexport")) {
            bool isNumber = false;
            const int gpio = value.toInt(&isNumber);
            ok = isNumber && exported_.erase(gpio) > 0;
        } else if (devicePath.startsWith(kGpioDir + kSensorGpioName + QLatin1Char('/'))) {
            // The attribute files exist only while the line is exported.
            ok = exported_.count(kSensorGpio) > 0;
            if (ok && devicePath.endsWith(QLatin1String("/value"))) {
                if (value == "1" || value == "0") {
                    powerChange = true;
                    powerOn = value == "1";
                } else {
                    ok = false;
                }
            }
        }
    }
    if (!ok)
        return false;
    if (powerChange)
        sensor().setPowered(powerOn);
    return mirror(devicePath, data);
}

QStringList SimSysfs::trace() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return trace_;
}

void SimSysfs::clearTrace()
{
    std::lock_guard<std::mutex> lock(mu_);
    trace_.clear();
}

bool SimSysfs::exported(int gpio) const
{
    std::lock_guard<std::mutex> lock(mu_);
    return exported_.count(gpio) > 0;
}

void SimSysfs::reset()
{
    std::lock_guard<std::mutex> lock(mu_);
    exported_.clear();
    trace_.clear();
}

std::shared_ptr<SimSysfs> sysfsBackend()
{
    static std::shared_ptr<SimSysfs> backend = std::make_shared<SimSysfs>();
    return backend;
}

SimSysfs& sysfs()
{
    return *sysfsBackend();
}

}  // namespace sim
