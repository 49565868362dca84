/*
 * Serialises writers of one data file by polling for an exclusive flock on a companion file, which
 * the destructor releases.
 */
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

QString FileLock::lockPathFor(const QString &file)
{
    const QFileInfo info(file);
    // The absolute folder makes relative and absolute spellings of one path share a lock file.
    return info.absoluteDir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock"));
}

FileLock::FileLock(const QString &file, int timeoutMs)
{
    const QByteArray path = QFile::encodeName(lockPathFor(file));
    // O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Polled rather than blocking, so that a hung holder costs a bounded wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return;
        }
        // Checked after an attempt, so a timeout of 0 still tries once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor releases the flock
}

} // namespace kio
