// Sensor registers, calibration files, liquid lens and frame tests of OV5642Camera.
#include "OV5642Camera.h"

#include "I2cSession.h"
#include "Log.h"
#include "Sleep.h"

#include <INIReader.h>
#include <QString>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

const OV5642ModeDesc OV5642Camera::desc[3] = {
    {"VGA", 640, 480},
    {"1280", 1280, 960},
    {"5M", 2592, 1944},
};

namespace {

// The sensor needs a pause between the register-number write and the read of its value.
constexpr unsigned long kSensorReadDelayMs = 5;
// Pause after each register of a list so the sensor can take the next one.
constexpr unsigned long kRegisterListPauseMs = 5;

// The position of the last command the lens controller took, -1 before the first.
std::atomic<int> g_lensTarget{-1};

bool validMode(int mode)
{
    return mode >= 0 && mode < 3;
}

}  // namespace

// ---------------------------------------------------------------- registers

int OV5642Camera::getRegIdx(unsigned short reg)
{
    for (int i = 0; i < kCalRegs; ++i) {
        if (regAddr[i] == reg)
            return i;
    }
    return -1;
}

bool OV5642Camera::get(unsigned short reg, unsigned short& value)
{
    bool ok = false;
    uint8_t byte = 0;
    {
        kio::I2cSession bus(kBus, kSensorAddress);
        const uint8_t addr[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)};
        if (bus.write(addr, 2)) {
            kplat::sleepMs(kSensorReadDelayMs);
            ok = bus.read(&byte, 1);
        }
    }
    if (ok) {
        value = byte;
        return true;
    }
    const int idx = getRegIdx(reg);
    if (idx >= 0 && validMode(mode))
        value = shadow[mode][idx].value;
    return false;
}

bool OV5642Camera::set(unsigned short reg, unsigned short value)
{
    bool ok;
    {
        kio::I2cSession bus(kBus, kSensorAddress);
        const uint8_t data[3] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                                 static_cast<uint8_t>(value & 0xFF)};
        ok = bus.write(data, 3);
    }
    if (!ok)
        return false;
    const int idx = getRegIdx(reg);
    if (idx >= 0 && validMode(mode))
        shadow[mode][idx] = {reg, value};
    return true;
}

int OV5642Camera::set_registers(unsigned count)
{
    if (count > writeList.size())
        count = static_cast<unsigned>(writeList.size());
    // Nothing to write: leave the bus alone (callers skip an empty list).
    if (count == 0)
        return 0;
    kio::I2cSession bus(kBus, kSensorAddress);
    if (!bus.ok())
        return 0;
    bool failed = false;
    for (unsigned i = 0; i < count; ++i) {
        const OV5642RegValue& rv = writeList[i];
        const uint8_t data[3] = {static_cast<uint8_t>(rv.reg >> 8), static_cast<uint8_t>(rv.reg & 0xFF),
                                 static_cast<uint8_t>(rv.value & 0xFF)};
        if (!bus.write(data, 3))
            failed = true;  // the remaining registers are still written
        kplat::sleepMs(kRegisterListPauseMs);
    }
    return failed ? -1 : static_cast<int>(count);
}

bool OV5642Camera::loadRegisters(std::string iniPath)
{
    if (iniPath.empty() || !validMode(mode))
        return false;
    INIReader reader(iniPath);
    // -1: the file cannot be opened; a positive line number (syntax error) still loads.
    if (reader.ParseError() < 0)
        return false;
    const std::string section = desc[mode].name;
    for (int i = 0; i < kCalRegs; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "0x%04X", regAddr[i]);
        const std::string text = reader.Get(section, key, "UNKNOWN");
        // Hexadecimal with or without "0x"; anything else ("UNKNOWN", empty) gives 0.
        // strtoul would also take a sign ("-1" as 0xFFFF...): a signed text is not hexadecimal.
        const size_t first = text.find_first_not_of(" \t");
        const bool signedText = first != std::string::npos && (text[first] == '-' || text[first] == '+');
        const unsigned long v = signedText ? 0 : std::strtoul(text.c_str(), nullptr, 16);
        shadow[mode][i] = {regAddr[i], static_cast<unsigned short>(v & 0xFFFF)};
    }
    return true;
}

void OV5642Camera::setCrop(bool crop)
{
    static const unsigned short regs[8] = {0x3804, 0x3805, 0x3806, 0x3807, 0x3824, 0x3825, 0x3826, 0x3827};
    static const unsigned short values[2][2][8] = {
        // mode 0: no crop, crop
        {{0x05, 0x00, 0x03, 0xC0, 0x11, 0xB0, 0x00, 0x08}, {0x02, 0x80, 0x01, 0xE0, 0x13, 0x08, 0x01, 0x00}},
        // mode 1: no crop, crop
        {{0x09, 0xFE, 0x07, 0x98, 0x11, 0xAC, 0x00, 0x0C}, {0x05, 0x00, 0x03, 0xC0, 0x13, 0x06, 0x01, 0x06}},
    };
    if (mode != 0 && mode != 1)
        return;
    for (int i = 0; i < 8; ++i)
        set(regs[i], values[mode][crop ? 1 : 0][i]);
}

// ---------------------------------------------------------------- liquid lens

namespace {

bool lensCommand(uint8_t c0, uint8_t c1, uint8_t c2)
{
    kio::I2cSession bus(OV5642Camera::kBus, OV5642Camera::kLensAddress);
    const uint8_t cmd[3] = {c0, c1, c2};
    return bus.write(cmd, 3);
}

}  // namespace

bool _ll_ctrl(bool on)
{
    return lensCommand(on ? '4' : '3', 0, 0);
}

static_assert(OV5642Camera::kLensMaxPosition == kio::kLensMaxPosition, "one lens range");

bool OV5642Camera::setLiquidLensPosition(unsigned position)
{
    // 12-bit positions only: a larger value (often an unsigned underflow in a
    // caller) would lose its high bits in the first byte and drive the lens elsewhere.
    if (position > kLensMaxPosition)
        return false;
    if (!lensCommand('x', kio::lensPositionHigh(position), kio::lensPositionLow(position)))
        return false;
    g_lensTarget = static_cast<int>(position);
    return true;
}

bool OV5642Camera::lastLensTarget(unsigned& position)
{
    const int target = g_lensTarget;
    if (target < 0)
        return false;
    position = static_cast<unsigned>(target);
    return true;
}

bool OV5642Camera::getLiquidLensPosition(unsigned& position)
{
    uint8_t status[6] = {0, 0, 0, 0, 0, 0};
    bool ok;
    {
        kio::I2cSession bus(kBus, kLensAddress);
        ok = bus.read(status, sizeof status);
    }
    // Nothing read gives 0; a caller that needs the position across a failed read keeps its own.
    position = ok ? kio::lensPositionFromStatus(status) : 0;
    return ok;
}

unsigned OV5642Camera::disableLiquidLens(bool* positionRead)
{
    std::lock_guard<std::recursive_mutex> lock(kplat::i2cBusLock(kBus));
    unsigned position = 0;
    const bool read = getLiquidLensPosition(position);
    if (positionRead)
        *positionRead = read;
    _ll_ctrl(false);
    char text[96];
    std::snprintf(text, sizeof text, "Requesting to store position: %d. Liquid Lens DISABLED!", static_cast<int>(position));
    kplat::systemLog(kplat::SyslogLevel::Info, QString::fromLatin1(text));
    return position;
}

bool OV5642Camera::enableLiquidLens(unsigned position)
{
    {
        std::lock_guard<std::recursive_mutex> lock(kplat::i2cBusLock(kBus));
        _ll_ctrl(true);
        // The lens controller takes the position command only after it has woken up.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        setLiquidLensPosition(position);
    }
    char text[96];
    std::snprintf(text, sizeof text, "Liquid Lens ENABLED! Restoring position: %d.", static_cast<int>(position));
    kplat::systemLog(kplat::SyslogLevel::Info, QString::fromLatin1(text));
    return true;
}

// ---------------------------------------------------------------- frame tests

namespace {

enum class PixelClass { Other, Black, Green, Pink };

PixelClass classify(unsigned c0, unsigned c1, unsigned c2)
{
    if (c0 == 0 && c1 == 0 && c2 == 0)
        return PixelClass::Black;
    if (c0 == 0 && c1 > 100 && c2 == 0)
        return PixelClass::Green;
    if (c0 == 255 && c1 < 128 && c2 == 255)
        return PixelClass::Pink;
    return PixelClass::Other;
}

void count(PixelClass c, int& green, int& pink, int& black)
{
    switch (c) {
    case PixelClass::Black: ++black; break;
    case PixelClass::Green: ++green; break;
    case PixelClass::Pink: ++pink; break;
    case PixelClass::Other: break;
    }
}

}  // namespace

void OV5642Camera::getIntensityMean(unsigned char* frame, float& m2, float& m1, float& m0)
{
    float s2, s1, s0;
    getIntensityMeanStd(frame, m2, m1, m0, s2, s1, s0);
}

void OV5642Camera::getIntensityMeanStd(unsigned char* frame, float& m2, float& m1, float& m0,
                                       float& s2, float& s1, float& s0)
{
    m2 = m1 = m0 = s2 = s1 = s0 = 0.0f;
    const long long n = static_cast<long long>(width) * height;
    if (!frame || n <= 0)
        return;
    unsigned long long sum[3] = {0, 0, 0};
    unsigned long long sq[3] = {0, 0, 0};
    const unsigned char* p = frame;
    for (long long i = 0; i < n; ++i, p += 3) {
        for (int c = 0; c < 3; ++c) {
            sum[c] += p[c];
            sq[c] += static_cast<unsigned long long>(p[c]) * p[c];
        }
    }
    double mean[3], sd[3];
    for (int c = 0; c < 3; ++c) {
        mean[c] = static_cast<double>(sum[c]) / static_cast<double>(n);
        const double var = static_cast<double>(sq[c]) / static_cast<double>(n) - mean[c] * mean[c];
        sd[c] = var > 0.0 ? std::sqrt(var) : 0.0;
    }
    m2 = static_cast<float>(mean[2]);
    m1 = static_cast<float>(mean[1]);
    m0 = static_cast<float>(mean[0]);
    s2 = static_cast<float>(sd[2]);
    s1 = static_cast<float>(sd[1]);
    s0 = static_cast<float>(sd[0]);
}

void OV5642Camera::checkGreenPinkBlackImage1(unsigned char* frame, int& green, int& pink, int& black)
{
    green = pink = black = 0;
    const int row = width / 2;
    // The test row is numbered by the width; it lies inside every mode's frame.
    if (!frame || width <= 0 || height <= 0 || row >= height)
        return;
    const int n = height < width ? height : width;
    const unsigned char* p = frame + (static_cast<size_t>(row) * width) * 3;
    for (int i = 0; i < n; ++i, p += 3)
        count(classify(p[0], p[1], p[2]), green, pink, black);
}

bool OV5642Camera::passesColourTest(unsigned char* frame, bool darkAllowed)
{
    if (frame == nullptr)
        return false;
    int green = 0, pink = 0, black = 0;
    checkGreenPinkBlackImage1(frame, green, pink, black);
    return colourTestPasses(green, pink, darkAllowed ? 0 : black);
}

void OV5642Camera::checkGreenPinkBlackImage(unsigned char* frame, int& green, int& pink, int& black)
{
    green = pink = black = 0;
    if (!frame || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        unsigned long long sum[3] = {0, 0, 0};
        const unsigned char* p = frame + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, p += 3) {
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
        }
        // The row's mean colour, truncated to whole byte values.
        count(classify(static_cast<unsigned>(sum[0] / width), static_cast<unsigned>(sum[1] / width),
                       static_cast<unsigned>(sum[2] / width)),
              green, pink, black);
    }
}
