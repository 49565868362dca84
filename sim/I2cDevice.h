#pragma once
// A simulated I2C peripheral: what it does with the bytes written to it and what it
// answers to reads, behind the fault switches every peripheral has.
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace sim {

struct DeviceFaults {
    bool absent = false;        // nothing answers at this address: every transfer fails
    bool nackWrite = false;     // writes are not acknowledged
    bool nackRead = false;      // reads are not acknowledged
    int writesBeforeNack = -1;  // this many writes still succeed, then writes fail (-1: no limit)
    int readsBeforeNack = -1;   // this many reads still succeed, then reads fail (-1: no limit)
};

class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    // Byte counts like write(2)/read(2): len on success, -1 when not acknowledged.
    int write(const uint8_t* data, size_t len);
    int read(uint8_t* data, size_t len);

    void setFaults(const DeviceFaults& f);
    DeviceFaults faults() const;
    // Start state: the model's own state and no faults.
    void reset();

protected:
    // Called with mu_ held and the faults already applied.
    virtual int onWrite(const uint8_t* data, size_t len) = 0;
    virtual int onRead(uint8_t* data, size_t len) = 0;
    // Resets the model's own state (mu_ held).
    virtual void resetState() = 0;

    mutable std::mutex mu_;

private:
    DeviceFaults faults_;
};

}  // namespace sim
