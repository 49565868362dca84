#pragma once
// The simulated liquid-lens microcontroller at I2C 0x60 on bus 1.
// Commands (3 bytes): '4' enable, '3' disable, 'x' hi lo = set the 12-bit position
// (hi << 4 | lo >> 4). A 6-byte read is the status: byte 0 enabled flag, bytes 1-2
// the position in the same encoding. A 1-byte write '0'/'1'/'2' asks for the major,
// minor or patch character of the firmware version, answered by the next 1-byte read.
#include "I2cDevice.h"

#include <string>

namespace sim {

class LensModel : public I2cDevice {
public:
    static constexpr int kStartPosition = 0;
    static constexpr int kStartFocalPosition = 1500;

    // The position the lens is at now (the old one while a slow move settles).
    int position() const;
    bool enabled() const;
    // The lens position at which the simulated scene is in focus.
    int focalPosition() const;
    void setFocalPosition(int p);

    // Firmware version as "major.minor.patch" characters (start: "1.0.3").
    void setVersion(const std::string& v);
    // Slow settling: after a position command with a new target the next `reads` status
    // reads still report the previous position (0: the lens settles at once). The same
    // target sent again while the lens settles does not restart it.
    void setSettleReads(int reads);
    // Position commands received since the start state.
    int positionCommands() const;

protected:
    int onWrite(const uint8_t* data, size_t len) override;
    int onRead(uint8_t* data, size_t len) override;
    void resetState() override;

private:
    int current() const;
    int target_ = kStartPosition;
    int previous_ = kStartPosition;
    int settleLeft_ = 0;
    int settleReads_ = 0;
    bool enabled_ = false;
    int focal_ = kStartFocalPosition;
    std::string version_ = "1.0.3";
    int reply_ = -1;  // pending 1-byte answer
    int commands_ = 0;
};

LensModel& lens();

}  // namespace sim
