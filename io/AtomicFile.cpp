#include "AtomicFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

namespace kio
{

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo before(path);
    const QDateTime oldTime = before.exists() ? before.lastModified() : QDateTime();

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    // QSettings keeps parsed files in a process-wide cache and re-reads a file only
    // when its size or modification time (milliseconds) changed: two versions of the
    // same size written within one millisecond would otherwise read back stale.
    if (oldTime.isValid()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime next = oldTime.toUTC().addMSecs(1);
        out.setFileTime(now > next ? now : next, QFileDevice::FileModificationTime);
    }
    return out.commit();
}

} // namespace kio
