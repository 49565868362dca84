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

// Fills the new file `path` through `fill` and flushes it to disk.
template <typename Fill> bool writeNewFile(const QString &path, Fill fill)
{
    QFile out(path);
    const bool ok = out.open(QIODevice::WriteOnly | QIODevice::NewOnly) && fill(out) && out.flush() &&
                    ::fsync(out.handle()) == 0;
    out.close();
    return ok && out.error() == QFileDevice::NoError;
}

// The work file of `to` made by `make`, then renamed to `to`; false (and the work file
// gone) on any failure.
template <typename Make> bool writeByRename(const QString &to, Make make)
{
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        return false;
    const QString work = workPathFor(to);
    QFile::remove(work);
    const bool ok =
        make(work) && std::rename(QFile::encodeName(work).constData(), QFile::encodeName(to).constData()) == 0;
    if (!ok)
        QFile::remove(work);
    return ok;
}

} // namespace

bool copyNewFile(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    return writeNewFile(to, [&in](QFile &out) {
        char buf[64 * 1024];
        for (;;) {
            const qint64 n = in.read(buf, sizeof buf);
            if (n < 0 || (n > 0 && out.write(buf, n) != n))
                return false;
            if (n == 0)
                return true;
        }
    });
}

bool copyToStick(const QString &from, const QString &to)
{
    return writeByRename(to, [&from](const QString &work) { return copyNewFile(from, work); });
}

bool writeToStick(const QString &to, const QByteArray &bytes)
{
    return writeByRename(to, [&bytes](const QString &work) {
        return writeNewFile(work, [&bytes](QFile &out) { return out.write(bytes) == bytes.size(); });
    });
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
