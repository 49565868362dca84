#pragma once
// The simulated colour sensor at I2C 0x3C on bus 1: a register file with two-byte
// register numbers, powered through the GPIO line, cleared at every power-up, not
// acknowledging anything while unpowered.
#include "I2cDevice.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace sim {

class SensorModel : public I2cDevice {
public:
    SensorModel();

    bool powered() const;
    // Power line; a rising edge resets the register file.
    void setPowered(bool on);
    uint8_t reg(uint16_t r) const;
    // Direct register access for tests and the simulated stream (no I2C traffic).
    void setReg(uint16_t r, uint8_t value);
    // Changes on every register write and power change (frame caches key on it).
    uint64_t generation() const;
    // Register values after power-up.
    static uint8_t defaultReg(uint16_t r);

protected:
    int onWrite(const uint8_t* data, size_t len) override;
    int onRead(uint8_t* data, size_t len) override;
    void resetState() override;

private:
    void clearRegisters();
    std::array<uint8_t, 65536> regs_;
    uint16_t pointer_ = 0;
    bool powered_ = false;
    std::atomic<uint64_t> generation_{0};
};

SensorModel& sensor();

}  // namespace sim
