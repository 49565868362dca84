#pragma once
#include <QString>
#include <cstddef>

namespace kplat {

// The serial port the receipt printer is wired to: "/dev/ttyS2" on a two-core board
// (exactly two "cpu*" directories, links to directories included, in
// /sys/bus/cpu/devices), else "/dev/ttyS1". A device path, not yet under the root prefix.
QString printerPort();

// A serial port opened by path through termios (the receipt printer). Opened
// non-blocking, so every write and read waits with poll() and a bound instead
// of hanging on a printer that stopped taking bytes. Tests open a
// pseudo-terminal in its place.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens read-write, not as controlling terminal, non-blocking.
    bool open(const QString& path);
    bool isOpen() const { return fd_ >= 0; }
    // 9600 baud, 8 data bits, no parity, one stop bit, no flow control, raw
    // input and output (a record with only B9600 | CS8 | CLOCAL | CREAD set);
    // pending input is discarded. False when the line cannot be set up.
    bool setRaw9600();
    // Writes all `size` bytes, waiting for room up to `timeoutMs` in all; false on
    // an error or when the bound runs out (partial writes and EAGAIN are retried).
    bool writeAll(const char* data, size_t size, int timeoutMs);
    // One byte (0-255) if one arrives within `timeoutMs`, else -1.
    int readByte(int timeoutMs);
    void close();

private:
    int fd_ = -1;
};

}  // namespace kplat
