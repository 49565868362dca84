/*
 * Talks to the controller board, the lens microcontroller and the power chip in short transactions
 * of a few bytes. Each operation opens a kio::I2cSession, which holds the bus lock until the
 * operation returns, and maps the step that failed to a result code. Callers' output values change
 * only when the whole operation succeeds.
 */
#include "I2CController.h"

#include "I2cSession.h"
#include "Sleep.h"

#include <cstdint>
#include <cstdio>

using namespace i2c_consts;

namespace {

constexpr int kBoardBus = 1;
constexpr int kBoardAddress = 0x41;
constexpr int kLensBus = 1;
constexpr int kLensAddress = 0x60;
// The peripherals need this long between a query and its answer.
constexpr unsigned long kReplyDelayMs = 5;

int sessionCode(const kio::I2cSession& s)
{
    switch (s.state()) {
    case kio::I2cSession::State::OpenFailed: return I2C_OPEN_FAILED;
    case kio::I2cSession::State::AddressFailed: return I2C_ADDRESS_FAILED;
    case kio::I2cSession::State::Ready: break;
    }
    return I2C_OK;
}

// Optional write, then (after the reply delay) optional read, under one bus lock.
int transfer(int bus, int address, const uint8_t* out, size_t outLen, uint8_t* in, size_t inLen, bool waitBeforeRead)
{
    // The session lives until the return, so the lock also covers the reply delay and no other
    // thread using this lock can take the answer.
    kio::I2cSession s(bus, address);
    if (const int code = sessionCode(s))
        return code;
    if (outLen > 0 && !s.write(out, outLen))
        return I2C_WRITE_FAILED;
    if (inLen > 0) {
        if (waitBeforeRead)
            kplat::sleepMs(kReplyDelayMs);
        if (!s.read(in, inLen))
            return I2C_READ_FAILED;
    }
    return I2C_OK;
}

int versionQuery(int bus, int address, VersionType type, unsigned char& value)
{
    kio::I2cSession s(bus, address);
    if (const int code = sessionCode(s))
        return code;
    // Tested after the session is open, so a bus error is reported ahead of a bad type.
    if (type < VERSION_MAJOR || type > VERSION_PATCH)
        return I2C_BAD_VERSION_TYPE;
    // VERSION_MINOR, value 1, is sent as the character '1', not as the byte 1.
    const uint8_t c = static_cast<uint8_t>('0' + static_cast<int>(type));
    if (!s.write(&c, 1))
        return I2C_WRITE_FAILED;
    kplat::sleepMs(kReplyDelayMs);
    uint8_t b = 0;
    if (!s.read(&b, 1))
        return I2C_READ_FAILED;
    value = b;
    return I2C_OK;
}

}  // namespace

int I2CController::getFirmwareVersion_1(VersionType type, unsigned char& value)
{
    return versionQuery(kBoardBus, kBoardAddress, type, value);
}

int I2CController::getFirmwareVersion_2(VersionType type, unsigned char& value)
{
    return versionQuery(kLensBus, kLensAddress, type, value);
}

int I2CController::getFirmwareVersion(std::string& version)
{
    unsigned char v[3] = {0, 0, 0};
    int code = getFirmwareVersion_1(VERSION_MAJOR, v[0]);
    // The device that answers the first query supplies all three parts. A later failure ends the
    // call instead of mixing the numbers of two devices.
    const bool board = code == I2C_OK;
    // Instruments without a controller board report the lens microcontroller's firmware.
    if (!board)
        code = getFirmwareVersion_2(VERSION_MAJOR, v[0]);
    if (code != I2C_OK)
        return code;
    for (int i = 1; i < 3; ++i) {
        const VersionType t = static_cast<VersionType>(i);
        code = board ? getFirmwareVersion_1(t, v[i]) : getFirmwareVersion_2(t, v[i]);
        if (code != I2C_OK)
            return code;
    }
    char text[8];
    // The reply bytes are printed as characters, so '1', '4', '2' give "1.4.2". Five characters
    // and the terminating NUL fit the buffer.
    std::snprintf(text, sizeof text, "%c.%c.%c", v[0], v[1], v[2]);
    version = text;
    return I2C_OK;
}

int I2CController::setControllerBoardPower2(unsigned char command, unsigned char& echo)
{
    uint8_t b = 0;
    const int code = transfer(kBoardBus, kBoardAddress, &command, 1, &b, 1, true);
    if (code == I2C_OK)
        echo = b;
    return code;
}

int I2CController::setControllerBoardPower(unsigned char command)
{
    return transfer(kBoardBus, kBoardAddress, &command, 1, nullptr, 0, false);
}

int I2CController::getControllerBoardPower(unsigned char& value)
{
    uint8_t b = 0;
    // A plain read without a command first, so there is no reply delay to wait for.
    const int code = transfer(kBoardBus, kBoardAddress, nullptr, 0, &b, 1, false);
    if (code == I2C_OK)
        value = b;
    return code;
}

int I2CController::setLiquidLensPosition(unsigned position)
{
    // Only 12-bit positions are sent; a larger value would lose its high bits.
    if (position > kio::kLensMaxPosition)
        return I2C_WRITE_FAILED;
    // Position 1000 is sent as 'x', 62, 128: the upper eight bits, then the lower four in the high
    // half of the last byte. lensPositionFromStatus reverses this: 62 * 16 + (128 >> 4) = 1000.
    const uint8_t cmd[3] = {'x', kio::lensPositionHigh(position), kio::lensPositionLow(position)};
    return transfer(kLensBus, kLensAddress, cmd, 3, nullptr, 0, false);
}

int I2CController::getLiquidLensPosition(unsigned& position)
{
    uint8_t status[6] = {0, 0, 0, 0, 0, 0};
    const int code = transfer(kLensBus, kLensAddress, nullptr, 0, status, sizeof status, false);
    if (code == I2C_OK)
        position = kio::lensPositionFromStatus(status);
    return code;
}

int I2CController::setPMIC(unsigned char value)
{
    // The register number goes out ahead of the value in the same write, while getPMIC reads
    // without naming a register.
    const uint8_t cmd[2] = {kio::kPmicRegister, value};
    return transfer(kio::kPmicBus, kio::kPmicAddress, cmd, 2, nullptr, 0, false);
}

int I2CController::getPMIC(unsigned char& value)
{
    uint8_t b = 0;
    const int code = transfer(kio::kPmicBus, kio::kPmicAddress, nullptr, 0, &b, 1, false);
    if (code == I2C_OK)
        value = b;
    return code;
}
