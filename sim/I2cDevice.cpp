/*
 * Puts the fault switches in front of every transfer: write() and read() take the mutex, return -1
 * while a switch applies, and otherwise pass the bytes to the model's handler under the same lock.
 */
#include "I2cDevice.h"

namespace sim {

int I2cDevice::write(const uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (faults_.absent || faults_.nackWrite || faults_.writesBeforeNack == 0)
        return -1;
    // Only a positive count runs down: 2 lets two writes through and fails the third, while -1
    // stays -1.
    if (faults_.writesBeforeNack > 0)
        --faults_.writesBeforeNack;
    return onWrite(data, len);
}

int I2cDevice::read(uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (faults_.absent || faults_.nackRead || faults_.readsBeforeNack == 0)
        return -1;
    if (faults_.readsBeforeNack > 0)
        --faults_.readsBeforeNack;
    return onRead(data, len);
}

void I2cDevice::setFaults(const DeviceFaults& f)
{
    std::lock_guard<std::mutex> lock(mu_);
    faults_ = f;
}

DeviceFaults I2cDevice::faults() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return faults_;
}

void I2cDevice::reset()
{
    std::lock_guard<std::mutex> lock(mu_);
    faults_ = DeviceFaults();
    resetState();
}

}  // namespace sim
