#pragma once
// A test root as an instrument is installed: the files of sim/install (main settings,
// the DEFAULT and PBMC protocols, the calibration files), the same ones
// scripts/run-sim.sh lays into a desktop root. Needs KESTA_SOURCE_DIR.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace itest {

inline QString installationDir()
{
    return QStringLiteral(KESTA_SOURCE_DIR "/sim/install");
}

// Copies every installed file below `root`; a file already there is kept (as run-sim.sh
// keeps the program's own changes). False when a file cannot be copied or there is none.
inline bool layOutInstallation(const QString& root)
{
    const QDir from(installationDir());
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = root + QLatin1Char('/') + from.relativeFilePath(source);
        ++files;
        if (QFileInfo::exists(target))
            continue;
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return files > 0;
}

}  // namespace itest
