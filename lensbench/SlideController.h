#pragma once
// The slide motor's microcontroller at I2C 0x14 on bus 1: one command per
// transaction (0x01 slide in, 0x03 slide out, 0x02 dir 0x00 size move, 0x04 then a
// one-byte read for the status).
#include "MotorController.h"

#include <cstdint>

class SlideController : public MotorController
{
  public:
    static constexpr int kBus = 1;
    static constexpr int kAddress = 0x14;
    static constexpr unsigned short kDefaultStepSize = 108;

    SlideController();
    explicit SlideController(unsigned short stepSize);
    virtual ~SlideController();

    // The last non-zero status byte; -1 when none could be read.
    int read_status() override;
    // Slide in; 1 when the byte went out, else 0.
    int start() override;
    // Slide out; 1 when the byte went out, else 0.
    int stop() override;
    // 1 when all four bytes went out, else 0.
    int move(unsigned short direction, unsigned short stepSize) override;
    unsigned int getCurrentStep() override { return m_currentStep; }
    // Sends the low byte of `step` as a raw command.
    int setCurrentStep(unsigned short step) override;
    unsigned short getCurrentStepSize() override { return m_stepSize; }
    void setCurrentStepSize(unsigned short size) override { m_stepSize = size; }

  private:
    int send(const uint8_t *bytes, int count);

    int m_status = 0;
    uint32_t m_currentStep = 0;
    unsigned short m_stepSize = kDefaultStepSize;
};
