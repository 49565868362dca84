#pragma once
#include <QString>

#include <chrono>

namespace kio
{

// An exclusive lock on one data file, held across processes: kesta and lensbench
// both rewrite Kesta.ini and the calibration files, and each rewrite reads the
// old file, edits a copy and renames the copy over the file. Without a lock two
// writers each start from the same old text and the later rename drops the
// other's change (or renames a copy the other one removed).
//
// The lock is flock(2) on a hidden companion file, ".<name>.lock" in the file's
// folder (the data file itself is replaced by rename, so it cannot carry the
// lock). The kernel drops the lock when its holder exits or is killed, so a
// crashed writer never blocks the next one. Taking it waits at most `timeoutMs`.
// Every writer of such a file holds it from reading the old text to the rename.
// flock(LOCK_EX) on `fd`, polled rather than blocking until `deadline`, so that a hung
// holder costs a bounded wait. Unsupported: the file system has no flock.
enum class Flock { Locked, Unsupported, TimedOut };
Flock lockExclusive(int fd, std::chrono::steady_clock::time_point deadline);

class FileLock
{
  public:
    explicit FileLock(const QString &file, int timeoutMs = 10000);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // False when the lock could not be taken within the bound, or the lock file
    // could not be created (a folder that cannot be written).
    bool isLocked() const { return m_fd >= 0; }

    // The companion lock file of `file`.
    static QString lockPathFor(const QString &file);

  private:
    int m_fd = -1;
};

} // namespace kio
