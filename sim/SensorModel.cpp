/*
 * Keeps 65536 one-byte registers and a 16-bit pointer into them. Bus traffic arrives through
 * onWrite and onRead, which fail while the power is off; reg and setReg go straight to the array
 * whatever the power state. Switching the power on restores the default values. The generation
 * counter grows with register writes and power changes, so a reader can tell whether an earlier
 * result still holds.
 */
#include "SensorModel.h"

namespace sim {

SensorModel::SensorModel()
{
    clearRegisters();
}

uint8_t SensorModel::defaultReg(uint16_t r)
{
    // The chip identification reads 0x5642.
    switch (r) {
    case 0x300A: return 0x56;
    case 0x300B: return 0x42;
    default: return 0;
    }
}

void SensorModel::clearRegisters()
{
    for (size_t i = 0; i < regs_.size(); ++i)
        regs_[i] = defaultReg(static_cast<uint16_t>(i));
    pointer_ = 0;
}

bool SensorModel::powered() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return powered_;
}

void SensorModel::setPowered(bool on)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (on && !powered_)
        clearRegisters();
    if (on != powered_) {
        powered_ = on;
        ++generation_;
    }
}

uint8_t SensorModel::reg(uint16_t r) const
{
    std::lock_guard<std::mutex> lock(mu_);
    return regs_[r];
}

void SensorModel::setReg(uint16_t r, uint8_t value)
{
    std::lock_guard<std::mutex> lock(mu_);
    regs_[r] = value;
    ++generation_;
}

uint64_t SensorModel::generation() const
{
    return generation_.load();
}

int SensorModel::onWrite(const uint8_t* data, size_t len)
{
    if (!powered_ || len < 2)
        return -1;
    // The bytes 35 01 1A select register 0x3501 and store 0x1A there; two bytes alone just set the
    // pointer for a later read.
    pointer_ = static_cast<uint16_t>((data[0] << 8) | data[1]);
    // Further bytes go to consecutive registers.
    for (size_t i = 2; i < len; ++i) {
        regs_[pointer_] = data[i];
        ++pointer_;
        ++generation_;
    }
    // Back to the first register written, so a read that follows returns the bytes just stored.
    if (len > 2)
        pointer_ = static_cast<uint16_t>((data[0] << 8) | data[1]);
    return static_cast<int>(len);
}

int SensorModel::onRead(uint8_t* data, size_t len)
{
    if (!powered_)
        return -1;
    uint16_t p = pointer_;
    // Reading leaves pointer_ alone; p wraps from 0xFFFF to 0, so the index stays inside the
    // array.
    for (size_t i = 0; i < len; ++i)
        data[i] = regs_[p++];
    return static_cast<int>(len);
}

void SensorModel::resetState()
{
    clearRegisters();
    powered_ = false;
    ++generation_;
}

SensorModel& sensor()
{
    static SensorModel model;
    return model;
}

}  // namespace sim
