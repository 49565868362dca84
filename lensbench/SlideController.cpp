/*
 * Turns slide motor calls into short I2C transactions, each in a bus session that lives for one
 * call. Commands go through send(), which reports 1 or 0, while the status query keeps its session
 * open for both the write and the read that follows.
 */
#include "SlideController.h"

#include "I2cSession.h"

namespace
{
constexpr uint8_t kSlideIn = 0x01;
constexpr uint8_t kMove = 0x02;
constexpr uint8_t kSlideOut = 0x03;
constexpr uint8_t kStatus = 0x04;
} // namespace

SlideController::SlideController() = default;

SlideController::SlideController(unsigned short stepSize) : m_stepSize(stepSize) {}

SlideController::~SlideController() = default;

int SlideController::send(const uint8_t *bytes, int count)
{
    kio::I2cSession bus(kBus, kAddress);
    return bus.write(bytes, static_cast<size_t>(count)) ? 1 : 0;
}

int SlideController::start()
{
    const uint8_t cmd = kSlideIn;
    return send(&cmd, 1);
}

int SlideController::stop()
{
    const uint8_t cmd = kSlideOut;
    return send(&cmd, 1);
}

int SlideController::setCurrentStep(unsigned short step)
{
    const uint8_t cmd = static_cast<uint8_t>(step & 0xFF);
    return send(&cmd, 1);
}

int SlideController::move(unsigned short direction, unsigned short stepSize)
{
    // A size of 0 keeps the stored step size; any other value replaces it for later moves too. The
    // default 108 goes out as 0x6C.
    if (stepSize != 0)
        m_stepSize = stepSize;
    const uint8_t cmd[4] = {kMove, static_cast<uint8_t>(direction & 0xFF), 0x00,
                            static_cast<uint8_t>(m_stepSize & 0xFF)};
    return send(cmd, 4);
}

int SlideController::read_status()
{
    kio::I2cSession bus(kBus, kAddress);
    const uint8_t cmd = kStatus;
    bus.write(&cmd, 1); // its result is not used: the read tells
    uint8_t status = 0;
    // A zero byte counts as no answer, and m_status then stays as it was.
    if (!bus.read(&status, 1) || status == 0)
        return -1;
    m_status = status;
    return m_status;
}
