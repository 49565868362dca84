#pragma once
// The simulated i2c-dev: buses 0 and 1 with the simulated peripherals at their
// addresses, every call recorded in a trace.
#include "I2c.h"

#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace sim {

class I2cDevice;

struct I2cEvent {
    enum Kind { Open, Address, Write, Read, Close };
    Kind kind;
    int bus;
    int address;                 // -1 for open and close
    std::vector<uint8_t> bytes;  // written, or received by a read
    int result;                  // the backend call's return value
};

class SimI2c : public kplat::I2cBackend {
public:
    int open(int bus) override;
    int forceSlave(int fd, int address) override;
    int write(int fd, const uint8_t* data, size_t len) override;
    int read(int fd, uint8_t* data, size_t len) override;
    void close(int fd) override;

    // Fault switches of the buses themselves.
    void setBusMissing(int bus, bool missing);      // open fails (no /dev/i2c-N)
    void setAddressSelectFails(bool fails);         // the slave-address request fails
    int openDescriptors() const;

    std::vector<I2cEvent> trace() const;
    // The trace as text lines: "open 1", "addr 1 3C", "write 1 3C: 35 01 1A",
    // "read 1 3C: 1A", "close 1"; a failed call ends in " FAIL".
    QStringList traceLines() const;
    void clearTrace();
    // Whether calls are recorded (start state: yes). A desktop run that writes no trace file
    // turns it off: a day of counts would otherwise keep the last 100,000 calls in memory.
    void setTracing(bool on);
    // Start state: all buses present, no descriptors open, empty trace, tracing on.
    void reset();

private:
    struct Handle { int bus; int address; };
    I2cDevice* deviceAt(int bus, int address) const;
    void record(I2cEvent::Kind k, int bus, int address, const uint8_t* data, size_t len, int result);
    // One write or read on the device behind fd, traced.
    template <class Transfer>
    int transfer(int fd, I2cEvent::Kind kind, const uint8_t* data, size_t len, Transfer&& op);

    mutable std::mutex mu_;
    std::map<int, Handle> handles_;
    int nextFd_ = 100;
    std::set<int> missing_;
    bool addressFails_ = false;
    std::vector<I2cEvent> trace_;
    bool tracing_ = true;
};

// The one simulated bus backend (installed by sim::install()).
SimI2c& i2c();
std::shared_ptr<SimI2c> i2cBackend();

}  // namespace sim
