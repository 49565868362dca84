#include "FileLock.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace kio
{

Flock lockExclusive(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Flock::Locked;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Flock::Unsupported;
        if (std::chrono::steady_clock::now() >= deadline)
            return Flock::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

QString FileLock::lockPathFor(const QString &file)
{
    const QFileInfo info(file);
    // The absolute folder makes relative and absolute spellings of one path share a lock file.
    return info.absoluteDir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock"));
}

FileLock::FileLock(const QString &file, int timeoutMs)
{
    const QByteArray path = QFile::encodeName(lockPathFor(file));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (lockExclusive(fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) == Flock::Locked)
        m_fd = fd;
    else
        ::close(fd);
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the flock
}

} // namespace kio
