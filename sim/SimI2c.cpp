/*
 * Plays the I2C bus backend in memory. A caller opens a bus, selects an address on the descriptor
 * it got, then writes and reads; transfer() looks up the descriptor's bus and address, finds the
 * device model there and hands it the bytes. Calls are added to a trace with their result, failed
 * ones included, while tracing is on. One mutex guards the descriptors, the fault switches and the
 * trace.
 */
#include "SimI2c.h"

#include "LensModel.h"
#include "Peripherals.h"
#include "SensorModel.h"

#include <cerrno>

namespace sim {

namespace {
// A trace long enough for any test, bounded for the free-running desktop instrument.
constexpr size_t kTraceLimit = 100000;
}

I2cDevice* SimI2c::deviceAt(int bus, int address) const
{
    // The bus is part of the place: 0x34 answers on bus 0 and not on bus 1. The -1 of a descriptor
    // without a selected address finds no device either.
    if (bus == 1) {
        switch (address) {
        case 0x3C: return &sensor();
        case 0x60: return &lens();
        case 0x41: return &board();
        case 0x14: return &slide();
        default: return nullptr;
        }
    }
    if (bus == 0 && address == 0x34)
        return &pmic();
    return nullptr;
}

void SimI2c::record(I2cEvent::Kind k, int bus, int address, const uint8_t* data, size_t len, int result)
{
    if (!tracing_)
        return;
    // The caller holds mu_. At 100,000 entries the oldest 50,000 go in one step, so the cost of
    // moving the rest down comes once in 50,000 calls rather than at each one.
    if (trace_.size() >= kTraceLimit)
        trace_.erase(trace_.begin(), trace_.begin() + kTraceLimit / 2);
    I2cEvent e{k, bus, address, {}, result};
    if (data && len > 0)
        e.bytes.assign(data, data + len);
    trace_.push_back(std::move(e));
}

int SimI2c::open(int bus)
{
    std::lock_guard<std::mutex> lock(mu_);
    int fd = -1;
    if ((bus == 0 || bus == 1) && !missing_.count(bus)) {
        // Numbers keep going up and reset() does not rewind them, so a descriptor from before a
        // reset is unknown afterwards instead of meaning a new handle.
        fd = nextFd_++;
        handles_[fd] = {bus, -1};
    } else {
        errno = ENOENT;
    }
    record(I2cEvent::Open, bus, -1, nullptr, 0, fd);
    return fd;
}

int SimI2c::forceSlave(int fd, int address)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = handles_.find(fd);
    int result = -1;
    int bus = -1;
    if (it != handles_.end()) {
        bus = it->second.bus;
        // As with i2c-dev, selecting an address succeeds whether or not a chip is there.
        if (!addressFails_ && address >= 0 && address < 0x80) {
            // Reached for 7-bit addresses, 0 to 0x7F; a refused one leaves the earlier selection
            // in place.
            it->second.address = address;
            result = 0;
        }
    }
    if (result < 0)
        errno = EINVAL;
    record(I2cEvent::Address, bus, address, nullptr, 0, result);
    return result;
}

template <class Transfer>
int SimI2c::transfer(int fd, I2cEvent::Kind kind, const uint8_t* data, size_t len, Transfer&& op)
{
    // The device call runs under mu_ too, so transfers from several threads happen one at a time
    // and the trace keeps their real order. An unknown descriptor, an address without a device and
    // a negative answer from the device all end as EREMOTEIO.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = handles_.find(fd);
    int result = -1;
    int bus = -1, address = -1;
    if (it != handles_.end()) {
        bus = it->second.bus;
        address = it->second.address;
        if (I2cDevice* d = deviceAt(bus, address))
            result = op(*d);
    }
    if (result < 0)
        errno = EREMOTEIO;
    // A read traces only the bytes that arrived.
    const size_t traced = kind == I2cEvent::Read ? (result > 0 ? static_cast<size_t>(result) : 0) : len;
    // Recorded after the device call, since a read has its bytes in data only then.
    record(kind, bus, address, data, traced, result);
    return result;
}

int SimI2c::write(int fd, const uint8_t* data, size_t len)
{
    return transfer(fd, I2cEvent::Write, data, len, [&](I2cDevice& d) { return d.write(data, len); });
}

int SimI2c::read(int fd, uint8_t* data, size_t len)
{
    return transfer(fd, I2cEvent::Read, data, len, [&](I2cDevice& d) { return d.read(data, len); });
}

void SimI2c::close(int fd)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = handles_.find(fd);
    if (it == handles_.end())
        return;
    const int bus = it->second.bus;
    handles_.erase(it);
    record(I2cEvent::Close, bus, -1, nullptr, 0, 0);
}

void SimI2c::setBusMissing(int bus, bool missing)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (missing)
        missing_.insert(bus);
    else
        missing_.erase(bus);
}

void SimI2c::setAddressSelectFails(bool fails)
{
    std::lock_guard<std::mutex> lock(mu_);
    addressFails_ = fails;
}

int SimI2c::openDescriptors() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(handles_.size());
}

std::vector<I2cEvent> SimI2c::trace() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return trace_;
}

QStringList SimI2c::traceLines() const
{
    QStringList lines;
    // trace() returns a copy made under the lock, so the formatting runs without holding it.
    for (const I2cEvent& e : trace()) {
        QString line;
        const QString addr = QStringLiteral("%1").arg(e.address, 2, 16, QLatin1Char('0')).toUpper();
        switch (e.kind) {
        case I2cEvent::Open: line = QStringLiteral("open %1").arg(e.bus); break;
        case I2cEvent::Address: line = QStringLiteral("addr %1 %2").arg(e.bus).arg(addr); break;
        case I2cEvent::Write: line = QStringLiteral("write %1 %2:").arg(e.bus).arg(addr); break;
        case I2cEvent::Read: line = QStringLiteral("read %1 %2:").arg(e.bus).arg(addr); break;
        case I2cEvent::Close: line = QStringLiteral("close %1").arg(e.bus); break;
        }
        for (uint8_t b : e.bytes)
            line += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        if (e.result < 0)
            line += QStringLiteral(" FAIL");
        lines << line;
    }
    return lines;
}

void SimI2c::clearTrace()
{
    std::lock_guard<std::mutex> lock(mu_);
    trace_.clear();
}

void SimI2c::setTracing(bool on)
{
    std::lock_guard<std::mutex> lock(mu_);
    tracing_ = on;
    if (!on) {
        // clear() alone keeps the vector's capacity; shrink_to_fit() asks for that memory back as
        // well.
        trace_.clear();
        trace_.shrink_to_fit();
    }
}

void SimI2c::reset()
{
    std::lock_guard<std::mutex> lock(mu_);
    missing_.clear();
    addressFails_ = false;
    handles_.clear();
    trace_.clear();
    tracing_ = true;
}

std::shared_ptr<SimI2c> i2cBackend()
{
    static std::shared_ptr<SimI2c> backend = std::make_shared<SimI2c>();
    return backend;
}

SimI2c& i2c()
{
    return *i2cBackend();
}

}  // namespace sim
