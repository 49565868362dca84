#include "StickFiles.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// `to` written by way of our work copy (kio::writeByRename), filled through `fill` (over an
// existing file only when `existing` says so). A link at `to` is never written through.
template <typename Fill> bool writeOnStick(const QString &to, Existing existing, Fill fill)
{
    const QFileInfo target(to);
    if (target.isSymLink() || target.isDir() || (existing == Existing::Refused && target.exists()))
        return false;
    return writeByRename(to, [&fill](int fd) {
        QFile out;
        const bool ok = out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) && fill(out) && out.flush() &&
                        out.error() == QFileDevice::NoError;
        out.close();
        return ok;
    });
}

bool copyByRename(const QString &from, const QString &to, Existing existing)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return writeOnStick(to, existing, [&in](QFile &out) { return copyData(in, out); });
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
    return writeOnStick(to, Existing::Refused, [&bytes](QFile &out) { return out.write(bytes) == bytes.size(); });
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
