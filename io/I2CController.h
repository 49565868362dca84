#pragma once
// The one-byte command protocol of the small I2C peripherals: the controller board
// (bus 1, 0x41), the liquid-lens microcontroller (bus 1, 0x60) and the power chip
// (bus 0, 0x34). Every operation returns one of the result codes below.
#include <string>

namespace i2c_consts {

// Sent as the characters '0', '1', '2'.
enum VersionType : int {
    VERSION_MAJOR = 0,
    VERSION_MINOR = 1,
    VERSION_PATCH = 2,
};

// Result codes.
enum Result : int {
    I2C_OK = 0,
    I2C_OPEN_FAILED = 1,     // the bus device cannot be opened
    I2C_ADDRESS_FAILED = 2,  // the slave address cannot be selected
    I2C_WRITE_FAILED = 3,    // the write transferred fewer bytes than asked
    I2C_READ_FAILED = 4,     // the read transferred fewer bytes than asked
    I2C_BAD_VERSION_TYPE = 5,
};

}  // namespace i2c_consts

class I2CController {
public:
    I2CController() {}

    int getFirmwareVersion_1(i2c_consts::VersionType type, unsigned char& value);
    int getFirmwareVersion_2(i2c_consts::VersionType type, unsigned char& value);
    // "major.minor.patch" of the controller board, or of the lens microcontroller
    // when the board does not answer its first query.
    int getFirmwareVersion(std::string& version);
    // Writes the power command and reads back the command the board accepted.
    int setControllerBoardPower2(unsigned char command, unsigned char& echo);
    int setControllerBoardPower(unsigned char command);
    int getControllerBoardPower(unsigned char& value);
    int setLiquidLensPosition(unsigned position);
    int getLiquidLensPosition(unsigned& position);
    int setPMIC(unsigned char value);
    int getPMIC(unsigned char& value);
};
