/*
 * Gives device code one replaceable I2C backend and one lock per bus. The Linux backend passes
 * calls to the matching system calls and is created on first use unless another was installed. It
 * takes no bus lock itself, so code that needs a write and a read kept together holds i2cBusLock()
 * around both.
 */
#include "I2c.h"
#include "Paths.h"

#include <QString>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kplat {

namespace {

class LinuxI2c : public I2cBackend {
public:
    int open(int bus) override
    {
        // Below the root prefix: a test root never opens this machine's buses.
        const QByteArray dev = path(QStringLiteral("/dev/i2c-%1").arg(bus)).toLocal8Bit();
        return ::open(dev.constData(), O_RDWR);
    }
    int forceSlave(int fd, int address) override
    {
        // The forced request takes the address even when a kernel driver has claimed it, where
        // I2C_SLAVE would fail as busy.
        return ::ioctl(fd, I2C_SLAVE_FORCE, address) < 0 ? -1 : 0;
    }
    int write(int fd, const uint8_t* data, size_t len) override { return static_cast<int>(::write(fd, data, len)); }
    int read(int fd, uint8_t* data, size_t len) override { return static_cast<int>(::read(fd, data, len)); }
    void close(int fd) override
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::mutex g_mutex;
std::shared_ptr<I2cBackend> g_backend;

}  // namespace

std::shared_ptr<I2cBackend> makeLinuxI2c()
{
    return std::make_shared<LinuxI2c>();
}

I2cBackend& i2c()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_backend)
        g_backend = makeLinuxI2c();
    return *g_backend;
}

void setI2cBackend(std::shared_ptr<I2cBackend> backend)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_backend = std::move(backend);
}

std::recursive_mutex& i2cBusLock(int bus)
{
    static std::mutex mapMutex;
    static std::map<int, std::recursive_mutex> locks;
    std::lock_guard<std::mutex> lock(mapMutex);
    // Creates the mutex on first use; map entries never move, so earlier references stay valid as
    // buses are added.
    return locks[bus];
}

}  // namespace kplat
