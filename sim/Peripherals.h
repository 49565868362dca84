#pragma once
// The small simulated peripherals: controller board (bus 1, 0x41), power chip
// (bus 0, 0x34) and slide motor (bus 1, 0x14).
#include "I2cDevice.h"

#include <array>
#include <string>
#include <vector>

namespace sim {

// One-byte commands: '0'/'1'/'2' ask for a firmware version character, 0x20 (saver on),
// 0x21 (saver off) and 0x00 (other) set the power state. The next 1-byte read gives the
// answer: the version character, or the power command accepted (its echo).
class BoardModel : public I2cDevice {
public:
    static constexpr uint8_t kNoPowerCommand = 0xFF;

    // Firmware version "major.minor.patch" characters (start: "1.0.3"; "2.0.1" is a
    // board that must not be sent power commands).
    void setVersion(const std::string& v);
    // Answer power commands with a byte other than the command.
    void setWrongEcho(bool wrong);
    // The last power command accepted (kNoPowerCommand before the first).
    uint8_t powerState() const;
    // Every power command received, in order.
    std::vector<uint8_t> powerCommands() const;

protected:
    int onWrite(const uint8_t* data, size_t len) override;
    int onRead(uint8_t* data, size_t len) override;
    void resetState() override;

private:
    std::string version_ = "1.0.3";
    bool wrongEcho_ = false;
    uint8_t power_ = kNoPowerCommand;
    int reply_ = -1;
    std::vector<uint8_t> commands_;
};

// A register pointer set by the first byte written; a second byte is stored in that
// register. Reads return the register under the pointer, with no auto-increment.
class PmicModel : public I2cDevice {
public:
    uint8_t reg(uint8_t r) const;
    void setReg(uint8_t r, uint8_t value);
    uint8_t pointer() const;

protected:
    int onWrite(const uint8_t* data, size_t len) override;
    int onRead(uint8_t* data, size_t len) override;
    void resetState() override;

private:
    std::array<uint8_t, 256> regs_{};
    uint8_t pointer_ = 0;
};

// Commands: 0x01 slide in, 0x03 slide out, 0x02 dir 0x00 size = move one step,
// 0x04 = status (the next 1-byte read answers the status byte).
class SlideModel : public I2cDevice {
public:
    static constexpr uint8_t kStartStatus = 0x01;
    void setStatus(uint8_t s);
    // Every write as its bytes, in order.
    std::vector<std::vector<uint8_t>> commands() const;
    bool slideIn() const;

protected:
    int onWrite(const uint8_t* data, size_t len) override;
    int onRead(uint8_t* data, size_t len) override;
    void resetState() override;

private:
    uint8_t status_ = kStartStatus;
    bool in_ = false;
    std::vector<std::vector<uint8_t>> commands_;
};

BoardModel& board();
PmicModel& pmic();
SlideModel& slide();

}  // namespace sim
