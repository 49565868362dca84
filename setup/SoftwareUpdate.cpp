#include "SoftwareUpdate.h"

#include "AtomicFile.h"
#include "Commands.h"
#include "Paths.h"
#include "Settings.h"
#include "StickFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace kupdate {

namespace {

// Octal 0755 in Qt's flags: 7 is read, write and execute for the owner, 5 is read and execute for
// the group and for others.
constexpr QFileDevice::Permissions kMode0755 = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther;

// Needed for every direct file call. Tar commands are given the device path unmapped, through
// kplat::Command::path().
QString fsPath(const QString& devicePath)
{
    return kplat::path(devicePath);
}

// The result is still a device path when `dir` is one, so it needs fsPath() before a file call.
QString join(const char* dir, const QString& name)
{
    return QString::fromLatin1(dir) + QLatin1Char('/') + name;
}

// The returned bytes live until the end of the calling expression, long enough for a constData()
// passed to a C call.
QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// What lstat says of a path, links not followed.
enum class Entry { Missing, File, Link, Dir, Other };

// Any lstat error gives Missing, not only an absent name.
Entry entryAt(const QString& path)
{
    struct stat st;
    if (::lstat(local(path).constData(), &st) != 0)
        return Entry::Missing;
    if (S_ISREG(st.st_mode))
        return Entry::File;
    if (S_ISLNK(st.st_mode))
        return Entry::Link;
    if (S_ISDIR(st.st_mode))
        return Entry::Dir;
    return Entry::Other;
}

// Success means the name is gone, so a name that was never there counts too. unlink removes a link
// itself and not its target, and it does not remove folders.
bool removeEntry(const QString& path)
{
    return ::unlink(local(path).constData()) == 0 || errno == ENOENT;
}

// rename replaces an existing target file in one step, but works only within one file system.
bool renameEntry(const QString& from, const QString& to)
{
    return ::rename(local(from).constData(), local(to).constData()) == 0;
}

// Empty when the path is no link or cannot be read. readlink writes no closing zero, so the text
// is cut by the returned length.
QString linkTarget(const QString& path)
{
    char buf[4096];
    const ssize_t n = ::readlink(local(path).constData(), buf, sizeof buf - 1);
    return n > 0 ? QFile::decodeName(QByteArray(buf, static_cast<int>(n))) : QString();
}

// A link made beside the old one under a work name and renamed over it: the name
// never points nowhere.
bool linkAtomically(const QString& linkPath, const QString& targetText)
{
    const QString fresh = kio::workPathFor(linkPath);
    removeEntry(fresh);
    if (::symlink(local(targetText).constData(), local(fresh).constData()) != 0)
        return false;
    if (!renameEntry(fresh, linkPath)) {
        removeEntry(fresh);
        return false;
    }
    return true;
}

// Where the old file waits while its new one is installed: a second name of it (a hard
// link), so the file's own name is never missing; a copy where the file system has no
// hard links.
QString setAsidePath(const QString& path)
{
    return kio::workPathFor(path + QStringLiteral(".temp"));
}

bool setAside(const QString& path, const QString& saved)
{
    removeEntry(saved);
    if (::link(local(path).constData(), local(saved).constData()) == 0)
        return true;
    return entryAt(path) == Entry::File && kio::copyNewFile(path, saved);
}

// The type is checked first because setPermissions follows links and would change the file a link
// points to.
bool chmod0755(const QString& path)
{
    return entryAt(path) == Entry::File && QFile::setPermissions(path, kMode0755);
}

// `staged` copied whole to the new file `fresh` (a work name) and made executable; nothing
// of it is left when that fails.
bool writeExecutableCopy(const QString& staged, const QString& fresh)
{
    removeEntry(fresh);
    if (kio::copyNewFile(staged, fresh) && chmod0755(fresh))
        return true;
    removeEntry(fresh);
    return false;
}

// Hidden and System make the list complete: without them Qt leaves out dot files and links that
// point nowhere.
QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                               QDir::Unsorted);
}

// These are the names that live in the application folder: run() installs them there, and
// restore() makes them executable again.
bool isProgramName(const QString& name)
{
    return matchesVersioned(name, QStringLiteral("kesta_")) || name == QLatin1String("lensbench") ||
           name == QLatin1String("Proofkit") || name == QLatin1String("Padtune");
}

// The names a package may install; anything else in it is left out.
bool isPackageName(const QString& name)
{
    return isProgramName(name) || matchesVersioned(name, QStringLiteral("tovi_")) ||
           name == QLatin1String("rivirorod") || name == QLatin1String("tovi.sh");
}

// A name of letters, digits, "_", "." and "-" only, the whole of it (no line feed at
// its end either): one file name wherever the update puts it.
bool isPlainName(const QString& name)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]+")));
    // The pattern alone would accept "." and "..", which are folders.
    return re.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

// The next update's backup in the making: the work name of "<Name>.ks2".
QString backupWorkPath(const QString& restoreDir, const QString& name)
{
    return kio::workPathFor(restoreDir + QLatin1Char('/') + name + QStringLiteral(".ks2"));
}

// The longest file name made of [Current App] Name is the next update's backup in the
// making; a Name whose backup cannot be named would make every later update fail.
bool isBackupName(const QString& name)
{
    return isPlainName(name) && local(QFileInfo(backupWorkPath(QString::fromLatin1(kRestoreDir), name)).fileName())
                                         .size() <= NAME_MAX;
}

kplat::Command tar(const char* options, const QString& archive)
{
    return kplat::Command(QStringLiteral("tar")).arg(QString::fromLatin1(options)).path(archive);
}

// Only a real folder is emptied. A link or file under that name is just unlinked, so nothing
// behind a link is deleted.
void removeStaging()
{
    const QString staging = fsPath(QString::fromLatin1(kStagingDir));
    const Entry e = entryAt(staging);
    if (e == Entry::Dir)
        QDir(staging).removeRecursively();
    else if (e != Entry::Missing)
        removeEntry(staging);
}

}  // namespace

// Expects a name of the form findPackage() searches for. "kesta_1_2_3.ks2" loses its last 4
// characters and its first 6, which leaves "1_2_3" and gives "1.2.3".
QString versionFromPackageName(const QString& fileName)
{
    QString v = fileName.left(fileName.size() - 4).mid(6);
    v.replace(QLatin1Char('_'), QLatin1Char('.'));
    return v;
}

// Turns "1.2.3" into "kesta_1_2_3", the program file run() expects in the package.
QString programNameForVersion(const QString& version)
{
    QString v = version;
    v.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("kesta_") + v;
}

// Asks for two or more underscores after the prefix: "kesta_1_2_3" matches, while "kesta_1_2" and
// "kesta_backup" do not. The parts between them need not be digits.
bool matchesVersioned(const QString& name, const QString& prefix)
{
    return name.startsWith(prefix) && name.mid(prefix.size()).count(QLatin1Char('_')) >= 2 &&
           !name.contains(QLatin1Char('/'));
}

// Looks at the first matching file the folder lists and at no other. Any version that differs from
// the running one is taken, an older one included. The two output values are written only when the
// result is true.
bool findPackage(const QString& runningVersion, QString& packagePath, QString& version)
{
    const QStringList found = QDir(fsPath(QString::fromLatin1(kMediaDir)))
                                  .entryList({QStringLiteral("kesta_*.ks2")}, QDir::Files | QDir::NoSymLinks,
                                             QDir::Unsorted);
    if (found.isEmpty())
        return false;
    const QString v = versionFromPackageName(found.first());
    if (v == runningVersion)
        return false;
    version = v;
    packagePath = join(kMediaDir, found.first());
    return true;
}

Installer::Installer(QString packagePath, QString version)
    : packagePath_(std::move(packagePath)),
      version_(std::move(version))
{
}

// Keeps the first reason, which is the cause; later failures do not overwrite it. The constant
// false lets callers write "return fail(...)".
bool Installer::fail(const QString& why)
{
    if (failure_.isEmpty())
        failure_ = why;
    return false;
}

// `out` may be null. When given, it receives the output of a failed run as well.
bool Installer::runTar(const kplat::Command& command, QByteArray* out)
{
    const kplat::CommandResult r = kplat::commands().run(command, kCommandTimeoutMs);
    if (out)
        *out = r.out;
    return r.started && !r.timedOut && r.exitCode == 0;
}

bool Installer::run(const std::function<QString()>& updateTime)
{
    const QString program = programNameForVersion(version_);
    static const QRegularExpression programRe(
        QRegularExpression::anchoredPattern(QStringLiteral("kesta_[A-Za-z0-9_-]+")));
    if (!programRe.match(program).hasMatch() || !matchesVersioned(program, QStringLiteral("kesta_")))
        return fail(QStringLiteral("version \"%1\" names no program").arg(version_));
    if (!isBackupName(program))
        return fail(QStringLiteral("version \"%1\" is too long to be backed up").arg(version_));
    if (entryAt(fsPath(packagePath_)) != Entry::File)
        return fail(QStringLiteral("no package"));

    QString currentName = QString::fromStdString(ksettings::read(ksettings::kCurrentApp));
    if (!isBackupName(currentName))
        currentName = QStringLiteral("kesta_backup");
    // Until the backup is proven nothing is changed; a failed backup keeps the old one.
    if (!makeBackup(currentName))
        return false;

    bool ok = [&] {
        // Nothing is touched for a package that cannot be read.
        if (!listPackage())
            return false;
        // Left over from earlier packages (they are in the backup).
        const QString appDir = fsPath(QString::fromLatin1(kAppDir));
        for (const QString& name : entriesOf(appDir)) {
            if ((matchesVersioned(name, QStringLiteral("tovi_")) || name == QLatin1String("rivirorod") ||
                 name.endsWith(QLatin1String(".temp"))) &&
                entryAt(appDir + QLatin1Char('/') + name) == Entry::File)
                removeEntry(appDir + QLatin1Char('/') + name);
        }

        QStringList files;
        if (!extractPackage(files))
            return false;
        const QString staging = fsPath(QString::fromLatin1(kStagingDir));
        if (!files.contains(program))
            return fail(QStringLiteral("the package holds no %1").arg(program));
        // The launcher would start it: an empty file is no program.
        if (QFileInfo(staging + QLatin1Char('/') + program).size() <= 0)
            return fail(QStringLiteral("the package's %1 is empty").arg(program));

        const QString linkPath = fsPath(join(kToviDir, QStringLiteral("tovi")));
        for (const QString& name : files) {
            const QString staged = staging + QLatin1Char('/') + name;
            if (isProgramName(name)) {
                if (!installInto(QString::fromLatin1(kAppDir), name, staged, false))
                    return false;
            } else if (name == QLatin1String("rivirorod")) {
                if (!installInto(QString::fromLatin1(kToviDir), name, staged, true))
                    return false;
            } else if (name == QLatin1String("tovi.sh")) {
                if (!installInto(QString::fromLatin1(kProfileDir), name, staged, true))
                    return false;
            } else if (matchesVersioned(name, QStringLiteral("tovi_"))) {
                if (entryAt(linkPath) == Entry::Link && linkTarget(linkPath) == join(kToviDir, name))
                    continue;  // installed already: the link and its program stay as they are
                if (!installInto(QString::fromLatin1(kToviDir), name, staged, true) || !installLink(name))
                    return false;
            }
        }

        // The launcher and a launcher-side program must be in place.
        const QStringList tovi = entriesOf(fsPath(QString::fromLatin1(kToviDir)));
        bool launcherSide = false;
        for (const QString& name : tovi)
            launcherSide = launcherSide || matchesVersioned(name, QStringLiteral("tovi_"));
        if (!tovi.contains(QStringLiteral("rivirorod")) || !launcherSide)
            return fail(QStringLiteral("launcher or launcher-side program missing"));

        // The release's keys last, in one replace of the settings file: a cut before it
        // leaves the old release's keys (its program is still there), after it the new.
        const QString time = updateTime ? updateTime() : QString();
        const bool written = ksettings::writeAll({{ksettings::kSoftwareUpdateTime, time.toStdString()},
                                                  {ksettings::kVersion, version_.toStdString()},
                                                  {ksettings::kCurrentApp, program.toStdString()}});
        if (!written || QString::fromStdString(ksettings::read(ksettings::kCurrentApp)) != program ||
            QString::fromStdString(ksettings::read(ksettings::kVersion)) != version_ ||
            QString::fromStdString(ksettings::read(ksettings::kSoftwareUpdateTime)) != time)
            return fail(QStringLiteral("settings not written"));
        updateTime_ = time;

        discardUndoFiles();
        removeOldLauncherPrograms();
        return true;
    }();

    // First the room the extracted package takes: the restore may need it.
    removeStaging();
    if (!ok)
        restore();
    return ok;
}

bool Installer::makeBackup(const QString& currentName)
{
    const QString restoreDir = fsPath(QString::fromLatin1(kRestoreDir));
    const Entry e = entryAt(restoreDir);
    if (e != Entry::Dir && e != Entry::Missing)
        return fail(QStringLiteral("/root/restore is not a folder"));
    if (e == Entry::Missing && !QDir().mkpath(restoreDir))
        return fail(QStringLiteral("/root/restore cannot be made"));

    const QString finalName = currentName + QStringLiteral(".ks2");
    // The new archive under our work name, which restore() does not take ("*.ks2"),
    // until proven.
    const QString part = backupWorkPath(QString::fromLatin1(kRestoreDir), currentName);
    removeEntry(fsPath(part));
    QByteArray listing;
    bool ok = runTar(tar("-czf", part).arg(QStringLiteral("-C")).path(QStringLiteral("/")).arg(QStringLiteral("root/Kesta"))) &&
              runTar(tar("-tzf", part), &listing);
    if (ok) {
        const QStringList names = QString::fromLocal8Bit(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ok = names.contains(QStringLiteral("root/Kesta/"));
        // The running program must be in it, where there is one.
        const QString running = fsPath(join(kAppDir, currentName));
        if (entryAt(running) == Entry::File)
            ok = ok && names.contains(QStringLiteral("root/Kesta/") + currentName);
    }
    if (!ok || !renameEntry(fsPath(part), fsPath(join(kRestoreDir, finalName)))) {
        removeEntry(fsPath(part));
        return fail(QStringLiteral("backup failed"));
    }
    backupPath_ = join(kRestoreDir, finalName);
    // Only now the older backups go.
    for (const QString& name : entriesOf(restoreDir)) {
        if (name != finalName && entryAt(restoreDir + QLatin1Char('/') + name) == Entry::File)
            removeEntry(restoreDir + QLatin1Char('/') + name);
    }
    return true;
}

// Checks the names before anything is unpacked. "./kesta_1_2_3" is read as "kesta_1_2_3" and the
// entry "./" is skipped. "sub/x" is refused here, whereas an empty folder "sub/" passes and is
// refused by extractPackage() as no plain file.
bool Installer::listPackage()
{
    QByteArray listing;
    if (!runTar(tar("-tzf", packagePath_), &listing))
        return fail(QStringLiteral("the package cannot be read"));
    for (QString name : QString::fromLocal8Bit(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        while (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        if (name.isEmpty() || name == QLatin1String("."))
            continue;
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        // Top-level names only: no path, so nothing can land outside the staging folder.
        if (name.contains(QLatin1Char('/')) || name == QLatin1String(".."))
            return fail(QStringLiteral("member \"%1\" is not a top-level file").arg(name));
    }
    return true;
}

// Fills `files` with the names to install. Members with unknown names are left out without an
// error and vanish with the staging folder.
bool Installer::extractPackage(QStringList& files)
{
    // Whatever an interrupted update left here goes first.
    removeStaging();
    const QString staging = fsPath(QString::fromLatin1(kStagingDir));
    // mkdir fails when the name exists, so the folder is certain to be new and empty; 0700 keeps
    // other users out of it.
    if (::mkdir(local(staging).constData(), 0700) != 0)
        return fail(QStringLiteral("no staging folder"));
    if (!runTar(tar("-xzf", packagePath_).arg(QStringLiteral("-C")).path(QString::fromLatin1(kStagingDir))))
        return fail(QStringLiteral("the package cannot be extracted"));

    for (const QString& name : entriesOf(staging)) {
        const Entry kind = entryAt(staging + QLatin1Char('/') + name);
        // Comes before the name filter, so a link or folder stops the update even under a name
        // that would have been ignored.
        if (kind != Entry::File)
            return fail(QStringLiteral("member \"%1\" is not a plain file").arg(name));
        if (!isPackageName(name))
            continue;
        // "tovi_1_0_2" with a line feed at its end is not the launcher-side program.
        if (!isPlainName(name))
            return fail(QStringLiteral("member \"%1\" has no plain file name").arg(name));
        files << name;
    }
    return true;
}

bool Installer::installInto(const QString& dir, const QString& name, const QString& staged, bool copy)
{
    const QString dirFs = fsPath(dir);
    const Entry d = entryAt(dirFs);
    if (d == Entry::Missing && !QDir().mkpath(dirFs))
        return fail(QStringLiteral("%1 cannot be made").arg(dir));
    if (d != Entry::Missing && d != Entry::Dir)
        return fail(QStringLiteral("%1 is not a folder").arg(dir));
    const QString dest = dirFs + QLatin1Char('/') + name;
    const Entry old = entryAt(dest);
    if (old == Entry::Dir)
        return fail(QStringLiteral("%1 is a folder").arg(name));
    // The new file complete and executable under a name of its own (the staged file
    // itself where it lies on the same file system), then one rename over the old one:
    // a cut at any moment leaves the old file or the new one under the file's name.
    QString fresh = staged;
    if (copy || !chmod0755(staged)) {
        fresh = kio::workPathFor(dest);
        if (!writeExecutableCopy(staged, fresh))
            return fail(QStringLiteral("%1 cannot be written").arg(join(dir.toLatin1().constData(), name)));
    }
    auto dropFresh = [&] {
        if (fresh != staged)
            removeEntry(fresh);
    };
    if (old != Entry::Missing) {
        const QString saved = setAsidePath(dest);
        if (!setAside(dest, saved)) {
            removeEntry(saved);
            dropFresh();
            return fail(QStringLiteral("%1 cannot be replaced").arg(name));
        }
        undo_.push_back({Undo::PutBack, dest, saved});
    } else {
        undo_.push_back({Undo::RemoveAdded, dest, {}});
    }
    if (!renameEntry(fresh, dest) && !(fresh == staged && errno == EXDEV && installCopy(staged, dest))) {
        dropFresh();
        return fail(QStringLiteral("%1 cannot be installed").arg(name));
    }
    return true;
}

// The staged file could not be renamed into place (another file system): a copy
// under the work name, renamed over the old file.
bool Installer::installCopy(const QString& staged, const QString& dest)
{
    const QString fresh = kio::workPathFor(dest);
    if (writeExecutableCopy(staged, fresh) && renameEntry(fresh, dest))
        return true;
    removeEntry(fresh);
    return false;
}

bool Installer::installLink(const QString& program)
{
    const QString linkPath = fsPath(join(kToviDir, QStringLiteral("tovi")));
    const Entry e = entryAt(linkPath);
    if (e == Entry::Link) {
        undo_.push_back({Undo::Relink, linkPath, linkTarget(linkPath)});
    } else if (e == Entry::File) {
        // A plain file where the link belongs: kept aside, executable, until the link is in.
        const QString saved = setAsidePath(linkPath);
        if (!setAside(linkPath, saved)) {
            removeEntry(saved);
            return fail(QStringLiteral("the launcher link cannot be replaced"));
        }
        QFile::setPermissions(saved, kMode0755);
        undo_.push_back({Undo::PutBack, linkPath, saved});
    } else if (e == Entry::Missing) {
        undo_.push_back({Undo::RemoveAdded, linkPath, {}});
    } else {
        return fail(QStringLiteral("the launcher link is a folder"));
    }
    if (!linkAtomically(linkPath, join(kToviDir, program)))
        return fail(QStringLiteral("the launcher link cannot be made"));
    return true;
}

void Installer::removeOldLauncherPrograms()
{
    // One launcher-side program stays, the one the link points to, whether this package
    // brought it or an earlier one. With no such program in /root/Tovi (a link to
    // elsewhere, or no link) nothing is removed: the launcher would be left without one.
    const QString dir = fsPath(QString::fromLatin1(kToviDir));
    const QString prefix = QString::fromLatin1(kToviDir) + QLatin1Char('/');
    const QString target = linkTarget(dir + QStringLiteral("/tovi"));
    // "/root/Tovi/tovi_1_0_2" gives "tovi_1_0_2". The value means something only if the target
    // starts with the prefix, which the next condition checks.
    const QString keep = target.mid(prefix.size());
    if (entryAt(dir + QStringLiteral("/tovi")) != Entry::Link || !target.startsWith(prefix) ||
        !matchesVersioned(keep, QStringLiteral("tovi_")) || entryAt(dir + QLatin1Char('/') + keep) != Entry::File)
        return;
    // Entries of /root/Tovi itself, removed without following links: whatever an old
    // link pointed to outside /root/Tovi stays untouched.
    for (const QString& name : entriesOf(dir)) {
        const QString p = dir + QLatin1Char('/') + name;
        const Entry e = entryAt(p);
        if (name != keep && matchesVersioned(name, QStringLiteral("tovi_")) && (e == Entry::File || e == Entry::Link))
            removeEntry(p);
    }
    removeEntry(dir + QStringLiteral("/tovi.temp"));
}

// Only PutBack entries own a file. In a Relink entry `saved` holds the old link's text, and
// deleting that path would remove the old program.
void Installer::discardUndoFiles()
{
    for (const Undo& u : undo_) {
        if (u.kind == Undo::PutBack)
            removeEntry(u.saved);
    }
    undo_.clear();
}

void Installer::restore()
{
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
        switch (it->kind) {
        case Undo::RemoveAdded: removeEntry(it->path); break;
        case Undo::PutBack:
            // Where the new file never got in, the saved name is a second link of the
            // file itself, which rename() leaves in place: it goes then.
            renameEntry(it->saved, it->path);
            removeEntry(it->saved);
            break;
        case Undo::Relink: linkAtomically(it->path, it->saved); break;
        }
    }
    undo_.clear();

    QString backup = backupPath_;
    if (backup.isEmpty()) {
        const QStringList found = QDir(fsPath(QString::fromLatin1(kRestoreDir)))
                                      .entryList({QStringLiteral("*.ks2")}, QDir::Files | QDir::NoSymLinks,
                                                 QDir::Unsorted);
        if (found.isEmpty())
            return;
        backup = join(kRestoreDir, found.first());
    }
    runTar(tar("-xzf", backup).arg(QStringLiteral("-C")).path(QStringLiteral("/")));
    const QString appDir = fsPath(QString::fromLatin1(kAppDir));
    for (const QString& name : entriesOf(appDir)) {
        if (isProgramName(name) || name == QLatin1String("tovi.sh"))
            chmod0755(appDir + QLatin1Char('/') + name);
    }
}

}  // namespace kupdate
