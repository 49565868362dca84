/*
 * Picks the printer's port from the number of CPU directories, and drives a serial line with
 * bounded waits. Writes and reads try the system call first and use poll() for the remaining time
 * only when the line is not ready. Call open() and then setRaw9600() before exchanging data, or
 * the line keeps its earlier settings. The object owns its descriptor and closes it on reopening
 * and on destruction.
 */
#include "Serial.h"

#include "Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kplat {

QString printerPort()
{
    const QDir devices(path(QStringLiteral("/sys/bus/cpu/devices")));
    int cpus = 0;
    for (const QFileInfo& e : devices.entryInfoList({QStringLiteral("cpu*")}, QDir::AllEntries | QDir::NoDotAndDotDot))
        if (e.isDir())  // follows links, as sysfs's cpu entries are
            ++cpus;
    return cpus == 2 ? QStringLiteral("/dev/ttyS2") : QStringLiteral("/dev/ttyS1");
}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::open(const QString& path)
{
    close();
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
}

bool SerialPort::setRaw9600()
{
    if (fd_ < 0)
        return false;
    termios tio;
    // This first round checks that the descriptor is a terminal. The record is then wiped, so no
    // earlier flag, such as echo or line editing, survives.
    if (tcgetattr(fd_, &tio) != 0 || cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0)
        return false;
    std::memset(&tio, 0, sizeof tio);
    tio.c_cflag = B9600 | CS8 | CLOCAL | CREAD;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcflush(fd_, TCIFLUSH);
    return tcsetattr(fd_, TCSANOW, &tio) == 0;
}

bool SerialPort::writeAll(const char* data, size_t size, int timeoutMs)
{
    if (fd_ < 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The limit covers the whole call, not each wait: 300 ms into a limit of 1000 ms, poll()
        // gets at most 700 ms.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLOUT, 0};
        // An interrupted poll() is no failure: revents is still 0, and the loop tries again with
        // less time left.
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return false;
        if (p.revents & (POLLERR | POLLNVAL))
            return false;
    }
    return true;
}

int SerialPort::readByte(int timeoutMs)
{
    if (fd_ < 0)
        return -1;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        unsigned char c = 0;
        const ssize_t n = ::read(fd_, &c, 1);
        if (n == 1)
            return c;
        // A read of 0 bytes is not an error here: with VMIN and VTIME wiped to 0, an idle line can
        // answer that way, so the loop goes on to wait.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return -1;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return -1;
        // A hung-up line answers poll at once and never brings a byte.
        if ((p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return -1;
    }
}

void SerialPort::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the port closed, so a second close() does nothing.
    fd_ = -1;
}

}  // namespace kplat
