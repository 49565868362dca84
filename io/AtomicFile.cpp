#include "AtomicFile.h"

#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace kio
{

namespace
{

const QString kWorkSuffix = QStringLiteral(".kesta-part");

// One replace at a time in the process: threads replacing the same file would
// otherwise share its one work copy. Other processes are kept apart by the lock
// on the work copy itself (below).
std::mutex g_replaceMutex;
ReplaceGate g_gate;

// How long a replace waits for another process that holds the same work copy
// (a writer of the same file, or a clean-up looking at it): both take
// milliseconds; this bound only keeps a hung holder from hanging the caller.
constexpr int kWorkLockWaitMs = 10000;

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a replace of `path` must write: a link is followed to its target, so
// the link stays and the target changes (as with any write to the link).
QString followLinks(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// The work copy opened for writing and locked against other processes. Whoever
// holds the lock owns the copy: a clean-up removes only copies it could lock, and
// a writer that got the lock on a copy removed meanwhile starts again on a new one.
int openWorkCopy(const QByteArray &work)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkLockWaitMs);
    for (;;) {
        const int fd = ::open(work.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
            return -1;
        const Flock lock = lockExclusive(fd, deadline);
        if (lock == Flock::TimedOut) {
            ::close(fd);
            return -1;
        }
        // A file system without flock: nothing to wait for.
        const bool locked = lock == Flock::Locked;
        struct stat opened, named;
        if (!locked || (::fstat(fd, &opened) == 0 && ::lstat(work.constData(), &named) == 0 && sameFile(opened, named)))
            return fd;
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
    }
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// QSettings keeps parsed files in a process-wide cache and re-reads a file only
// when its size or modification time (milliseconds) changed: two versions of the
// same size written within one millisecond would otherwise read back stale.
bool setLaterTime(int fd, const struct stat &old)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long oldNs = old.st_mtim.tv_sec * 1000000000LL + old.st_mtim.tv_nsec;
    const long long nowNs = now.tv_sec * 1000000000LL + now.tv_nsec;
    const long long next = nowNs > oldNs + 1000000 ? nowNs : oldNs + 1000000;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(next / 1000000000LL);
    times[1].tv_nsec = static_cast<long>(next % 1000000000LL);
    return ::futimens(fd, times) == 0;
}

// A rename is an entry of the folder: flushing the folder keeps it over a power
// cut, and keeps the order of two replaces that must land one after the other.
void syncFolderOf(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The work copy `work` (opened and locked by openWorkCopy) emptied, filled through `fill`,
// flushed to disk and renamed to `targetName`, once `mayRename` (where given) allows it. The
// lock goes with the descriptor, after the rename. On a failure the copy is removed and the
// target is as it was; a refused rename leaves the copy, as a cut at that moment would.
bool fillAndRename(const QByteArray &work, const QByteArray &targetName, const std::function<bool(int fd)> &fill,
                   const std::function<bool()> &mayRename)
{
    const int fd = openWorkCopy(work);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, 0) == 0 && fill(fd) && ::fsync(fd) == 0;
    if (ok && mayRename && !mayRename()) {
        ::close(fd);
        return false;
    }
    ok = ok && ::rename(work.constData(), targetName.constData()) == 0;
    if (!ok)
        ::unlink(work.constData());
    ::close(fd);
    return ok;
}

} // namespace

QString workPathFor(const QString &path)
{
    return path + kWorkSuffix;
}

bool isWorkName(const QString &fileName)
{
    return fileName.size() > kWorkSuffix.size() && fileName.endsWith(kWorkSuffix) &&
           !fileName.contains(QLatin1Char('/'));
}

int removeWorkFiles(const QString &folder)
{
    const QDir dir(folder);
    int removed = 0;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!isWorkName(name))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat named;
        if (::lstat(path.constData(), &named) != 0 || S_ISDIR(named.st_mode))
            continue;
        if (S_ISLNK(named.st_mode)) {
            // A link made under a work name to be renamed over another link.
            removed += ::unlink(path.constData()) == 0 ? 1 : 0;
            continue;
        }
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!held && ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && sameFile(opened, named))
            removed += ::unlink(path.constData()) == 0 ? 1 : 0;
        ::close(fd);
    }
    return removed;
}

bool writeByRename(const QString &target, const std::function<bool(int fd)> &fill)
{
    return fillAndRename(QFile::encodeName(workPathFor(target)), QFile::encodeName(target), fill, {});
}

void setReplaceGate(ReplaceGate gate)
{
    std::lock_guard<std::mutex> lock(g_replaceMutex);
    g_gate = std::move(gate);
}

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(g_replaceMutex);
    const QString target = followLinks(path);
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old;
    const bool existed = ::stat(targetName.constData(), &old) == 0;
    if (existed && (S_ISDIR(old.st_mode) || ::access(targetName.constData(), W_OK) != 0))
        return false;

    const bool ok = fillAndRename(
        QFile::encodeName(workPathFor(target)), targetName,
        [&](int fd) {
            return writeAll(fd, bytes) &&
                   (!existed || (::fchmod(fd, old.st_mode & 07777) == 0 && setLaterTime(fd, old)));
        },
        [&] { return !g_gate || g_gate(target); });
    if (ok)
        syncFolderOf(target);
    return ok;
}

} // namespace kio
