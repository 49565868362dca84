#include "IniReaderWriter.h"

#include "AtomicFile.h"
#include "FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <mutex>

namespace
{

// Writes of one file must not overlap another write or a read of it; the callers
// are the GUI thread and the worker threads, so one lock for the whole process.
std::mutex g_profileMutex;

QString latin1(const std::string &s)
{
    return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

// A power cut or a killed writer leaves the work copy (and QSettings' lock and
// temporary files of it) behind; the next write of the same file clears them.
// Called with the file's cross-process lock held: every writer holds it while its
// work copy exists, so any other work copy belongs to a writer that is gone.
void removeStaleWorkFiles(const QString &file, const QString &current)
{
    const QFileInfo info(file);
    const QString prefix = info.fileName() + QStringLiteral(".tmp.");
    QDir dir = info.absoluteDir();
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (name.startsWith(prefix) && path != current)
            QFile::remove(path);
    }
}

} // namespace

namespace kio
{

bool rewriteProfileFile(const QString &file, const std::function<bool(QByteArray &text)> &edit)
{
    if (file.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(g_profileMutex);
    // QSettings creates a missing folder of the file when it syncs (the shell-mode
    // file lives in a folder of its own); the work copies need it first.
    const QFileInfo target(file);
    if (!target.exists())
        QDir().mkpath(target.absolutePath());
    // The other program may rewrite the same file: the lock spans the whole
    // read-modify-replace, so neither drops the other's change.
    const FileLock fileLock(file);
    if (!fileLock.isLocked())
        return false;
    QByteArray text;
    QFile current(file);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly))
            return false;
        text = current.readAll();
        current.close();
    }
    if (!edit(text))
        return false;
    return replaceFile(file, text);
}

bool readProfileFile(const QString &file, QByteArray &text)
{
    std::lock_guard<std::mutex> lock(g_profileMutex);
    QFile current(file);
    if (file.isEmpty() || !current.open(QIODevice::ReadOnly))
        return false;
    text = current.readAll();
    return true;
}

} // namespace kio

void WritePrivateProfileString(std::string section, std::string key, std::string value, std::string file)
{
    const QString qSection = latin1(section);
    const QString qKey = latin1(key);
    const QString qValue = latin1(value);
    const QString qFile = latin1(file);

    // QSettings rewrites the file with "%20" in section names; the blanks are put
    // back in a second pass. Both passes run on a private copy next to the file and
    // only the finished text replaces the file, so no reader and no power cut ever
    // sees the intermediate "%20" form or a truncated file.
    kio::rewriteProfileFile(qFile, [&](QByteArray &text) {
        const QFileInfo target(qFile);
        QTemporaryFile work(target.absoluteFilePath() + QStringLiteral(".tmp.XXXXXX"));
        work.setAutoRemove(true);
        if (!work.open() || work.write(text) != text.size() || !work.flush())
            return false;
        work.close();
        {
            QSettings settings(work.fileName(), QSettings::NativeFormat);
            settings.beginGroup(qSection);
            settings.setValue(qKey, qValue);
            settings.endGroup();
            settings.sync();
            if (settings.status() == QSettings::AccessError)
                return false;
            // A FormatError (a line without '=', an unclosed section) is not fatal:
            // QSettings keeps what it could parse and writes a clean file, as always.
        }
        QFile written(work.fileName());
        if (!written.open(QIODevice::ReadOnly))
            return false;
        QString edited = QString::fromLatin1(written.readAll());
        written.close();
        edited.replace(QStringLiteral("%20"), QStringLiteral(" "));
        text = edited.toLatin1();
        removeStaleWorkFiles(qFile, work.fileName());
        return true;
    });
}

bool ReadPrivateProfileString(std::string section, std::string key, std::string defaultValue, std::string &result,
                              std::string file)
{
    const QString qSection = latin1(section);
    const QString qKey = latin1(key);
    const QString qFile = latin1(file);

    QString joined;
    {
        std::lock_guard<std::mutex> lock(g_profileMutex);
        if (!qFile.isEmpty() && QFileInfo(qFile).isFile()) {
            QSettings settings(qFile, QSettings::NativeFormat);
            settings.beginGroup(qSection);
            joined = settings.value(qKey, QVariant()).toStringList().join(QStringLiteral(", "));
            settings.endGroup();
        }
    }
    if (!joined.isEmpty()) {
        result = joined.toUtf8().toStdString();
        return true;
    }
    result = defaultValue;
    return false;
}
