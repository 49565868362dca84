#include "StickFiles.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace kio
{

namespace
{

// Copies what is left of `in` to `out`; false on a read or write error.
bool copyData(QFile &in, QFile &out)
{
    char buf[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0 || (n > 0 && out.write(buf, n) != n))
            return false;
        if (n == 0)
            return true;
    }
}

enum class Existing { Refused, Replaced };

// Our work copy of `to`, filled through `fill`, flushed to disk and renamed to `to` (over an
// existing file only when `existing` says so). The work copy is locked from its open until
// after the rename (openLockedWorkCopy), so a clean-up of either program at that moment
// leaves it alone. On any failure it is removed and `to` is as it was. A link at `to` is
// never written through.
template <typename Fill> bool writeByRename(const QString &to, Existing existing, Fill fill)
{
    const QFileInfo target(to);
    if (target.isSymLink() || target.isDir() || (existing == Existing::Refused && target.exists()))
        return false;
    const QByteArray work = QFile::encodeName(workPathFor(to));
    const int fd = openLockedWorkCopy(workPathFor(to));
    if (fd < 0)
        return false;
    QFile out;
    bool ok = ::ftruncate(fd, 0) == 0 && out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) &&
              fill(out) && out.flush() && out.error() == QFileDevice::NoError && ::fsync(fd) == 0;
    out.close();
    ok = ok && std::rename(work.constData(), QFile::encodeName(to).constData()) == 0;
    if (!ok)
        ::unlink(work.constData());
    ::close(fd); // the lock goes with the descriptor, after the rename
    return ok;
}

bool copyByRename(const QString &from, const QString &to, Existing existing)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return writeByRename(to, existing, [&in](QFile &out) { return copyData(in, out); });
}

} // namespace

bool copyNewFile(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(to);
    const bool ok = out.open(QIODevice::WriteOnly | QIODevice::NewOnly) && copyData(in, out) && out.flush() &&
                    ::fsync(out.handle()) == 0;
    out.close();
    return ok && out.error() == QFileDevice::NoError;
}

bool copyToStick(const QString &from, const QString &to)
{
    return copyByRename(from, to, Existing::Refused);
}

bool replaceOnStick(const QString &from, const QString &to)
{
    return copyByRename(from, to, Existing::Replaced);
}

bool writeToStick(const QString &to, const QByteArray &bytes)
{
    return writeByRename(to, Existing::Refused, [&bytes](QFile &out) { return out.write(bytes) == bytes.size(); });
}

int removeStickWorkFiles(const QString &mnt)
{
    int removed = removeWorkFiles(mnt);
    const QDir top(mnt);
    // Folders only, links to folders left alone (QDir::NoSymLinks).
    for (const QString &name : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const QString folder = top.filePath(name);
        const int here = removeWorkFiles(folder);
        removed += here;
        // rmdir removes only an empty folder: one that held nothing but work files.
        if (here > 0)
            top.rmdir(name);
    }
    return removed;
}

} // namespace kio
