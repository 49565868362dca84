#pragma once
// The operations of a motorised slide stage.
class MotorController
{
  public:
    virtual int read_status() = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    // direction 0 in, 1 out; a step size of 0 keeps the stored one.
    virtual int move(unsigned short direction, unsigned short stepSize) = 0;
    virtual unsigned int getCurrentStep() = 0;
    virtual int setCurrentStep(unsigned short step) = 0;
    virtual unsigned short getCurrentStepSize() = 0;
    virtual void setCurrentStepSize(unsigned short size) = 0;

  protected:
    // Not deleted through this interface (the window owns a SlideController).
    ~MotorController() = default;
};
