#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kplat {

// The i2c-dev calls the device code makes: open /dev/i2c-<bus>, the forced
// slave-address request (ioctl 0x0706), plain writes and reads, close.
// Return values follow the system calls: a descriptor or -1, byte counts or -1.
class I2cBackend {
public:
    virtual ~I2cBackend() = default;
    virtual int open(int bus) = 0;
    virtual int forceSlave(int fd, int address) = 0;  // 0 on success, -1 on failure
    virtual int write(int fd, const uint8_t* data, size_t len) = 0;
    virtual int read(int fd, uint8_t* data, size_t len) = 0;
    virtual void close(int fd) = 0;
};

I2cBackend& i2c();
void setI2cBackend(std::shared_ptr<I2cBackend> backend);
std::shared_ptr<I2cBackend> makeLinuxI2c();

// One lock per bus, held across a compound transaction (write, wait, read) so two
// threads cannot interleave their sequences on one chip.
std::recursive_mutex& i2cBusLock(int bus);

}  // namespace kplat
