#pragma once
// The software update without its screens: finding the package on the stick, and
// the installer that backs up /root/Kesta, installs a package and rolls everything
// back when a step fails. Paths are instrument paths ("/root/Kesta", "/mnt/..."):
// the installer maps them for its own file work and hands them to tar marked as
// instrument paths (kplat::Command::path): the command runner decides where they land.
//
// Installed layout: /root/Kesta (programs "kesta_a_b_c", lensbench, Proofkit, Padtune,
// settings), /root/Tovi/rivirorod (launcher), /root/Tovi/tovi (link to the launcher-side
// program /root/Tovi/tovi_a_b_c), /etc/profile.d/tovi.sh, /root/restore/<Name>.ks2
// (backup of /root/Kesta, extracted relative to "/").
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kplat {
class Command;
}

namespace kupdate {

inline constexpr const char* kAppDir = "/root/Kesta";
inline constexpr const char* kToviDir = "/root/Tovi";
inline constexpr const char* kProfileDir = "/etc/profile.d";
inline constexpr const char* kRestoreDir = "/root/restore";
inline constexpr const char* kMediaDir = "/mnt";
// The empty folder a package is extracted into before anything of it is installed.
inline constexpr const char* kStagingDir = "/root/kesta_update";
inline constexpr int kCommandTimeoutMs = 30000;

// "kesta_1_2_3.ks2" -> "1.2.3" (the name without its first 6 and last 4 characters,
// underscores as dots).
QString versionFromPackageName(const QString& fileName);
// "1.2.3" -> "kesta_1_2_3": the program file a package of that version must hold,
// and [Current App] Name after the update.
QString programNameForVersion(const QString& version);
// Whether `name` matches the glob "kesta_*_*_*" (or "tovi_*_*_*" with prefix "tovi_").
bool matchesVersioned(const QString& name, const QString& prefix);

// The first plain file of /mnt named "kesta_*.ks2" (directory order). True when its
// version differs from `runningVersion`; then `packagePath` is "/mnt/<name>.ks2" and
// `version` its version text.
bool findPackage(const QString& runningVersion, QString& packagePath, QString& version);

class Installer {
public:
    Installer(QString packagePath, QString version);

    // Backup, install, settings: [Software Update Time] Time (the text `updateTime`
    // gives once the files are in), [Current Version] Version and [Current App] Name,
    // written as one replace of the settings file; on a failure after the backup the
    // installation is rolled back to what it was. True on success. `failure()` says
    // why not; `updateTime()` is the time written.
    bool run(const std::function<QString()>& updateTime);
    // Undoes what run() moved in (files added to /root/Kesta, /root/Tovi and
    // /etc/profile.d removed, replaced ones and the link put back), then extracts the
    // backup over /root/Kesta and makes its programs executable.
    void restore();
    QString failure() const { return failure_; }
    QString updateTime() const { return updateTime_; }

private:
    struct Undo {
        enum Kind { RemoveAdded, PutBack, Relink } kind;
        QString path;    // file system path of what was installed
        QString saved;   // PutBack: where the old file waits; Relink: the old link's target text
    };

    bool fail(const QString& why);
    bool makeBackup(const QString& currentName);
    bool listPackage();
    bool extractPackage(QStringList& files);
    bool installInto(const QString& dir, const QString& name, const QString& staged, bool copy);
    bool installCopy(const QString& staged, const QString& dest);
    bool installLink(const QString& program);
    void removeOldLauncherPrograms();
    void discardUndoFiles();
    bool runTar(const kplat::Command& command, QByteArray* out = nullptr);

    QString packagePath_;
    QString version_;
    QString backupPath_;  // instrument path of the proven backup
    std::vector<Undo> undo_;
    QString failure_;
    QString updateTime_;
};

}  // namespace kupdate
