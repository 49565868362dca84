#pragma once
// One i2c-dev transaction scope: the bus lock, the device opened and the slave
// address forced for the lifetime of the object, the device closed on every path.
#include "I2c.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kio {

class I2cSession {
public:
    enum class State { Ready, OpenFailed, AddressFailed };

    // The bus lock is taken before the device is opened and released after it is
    // closed, so a write-wait-read sequence of another thread cannot come between.
    I2cSession(int bus, int address)
        : lock_(kplat::i2cBusLock(bus))
    {
        fd_ = kplat::i2c().open(bus);
        if (fd_ < 0) {
            state_ = State::OpenFailed;
            return;
        }
        if (kplat::i2c().forceSlave(fd_, address) < 0) {
            kplat::i2c().close(fd_);
            fd_ = -1;
            state_ = State::AddressFailed;
        }
    }
    ~I2cSession()
    {
        if (fd_ >= 0)
            kplat::i2c().close(fd_);
    }
    I2cSession(const I2cSession&) = delete;
    I2cSession& operator=(const I2cSession&) = delete;

    State state() const { return state_; }
    bool ok() const { return state_ == State::Ready; }
    // True when all `len` bytes went out.
    bool write(const uint8_t* data, size_t len)
    {
        return ok() && kplat::i2c().write(fd_, data, len) == static_cast<int>(len);
    }
    // True when all `len` bytes arrived.
    bool read(uint8_t* data, size_t len)
    {
        return ok() && kplat::i2c().read(fd_, data, len) == static_cast<int>(len);
    }

private:
    std::lock_guard<std::recursive_mutex> lock_;
    int fd_ = -1;
    State state_ = State::Ready;
};

// The liquid-lens microcontroller's position protocol: 12-bit positions, sent as
// {'x', position >> 4, (position << 4) & 0xFF}; its 6-byte status carries the
// position in bytes 1 and 2 (byte1 x 16 + byte2 >> 4).
constexpr unsigned kLensMaxPosition = 4095;
inline uint8_t lensPositionHigh(unsigned position) { return static_cast<uint8_t>(position >> 4); }
inline uint8_t lensPositionLow(unsigned position) { return static_cast<uint8_t>((position << 4) & 0xFF); }
inline unsigned lensPositionFromStatus(const uint8_t status[6])
{
    return static_cast<unsigned>(status[1]) * 16 + (status[2] >> 4);
}

// The power-management chip: bus 0, address 0x34; a write sends the register
// 0x35 and its value, a read returns the register last written.
constexpr int kPmicBus = 0;
constexpr int kPmicAddress = 0x34;
constexpr uint8_t kPmicRegister = 0x35;

}  // namespace kio
