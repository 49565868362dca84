/*
 * Runs one installer per thread start and reports its result by signal.
 */
#include "UpdateSoftwareThread.h"

UpdateSoftwareThread::UpdateSoftwareThread(QObject* parent)
    : QThread(parent)
{
}

UpdateSoftwareThread::~UpdateSoftwareThread() = default;

void UpdateSoftwareThread::setUpdateInfo(QString path, QString text)
{
    packagePath = std::move(path);
    version = std::move(text);
}

void UpdateSoftwareThread::restore()
{
    if (!installer)
        installer = std::make_unique<kupdate::Installer>(packagePath, version);
    installer->restore();
}

void UpdateSoftwareThread::run()
{
    // Kept as a member after the run, because restore() needs the undo records this installer
    // collected.
    installer = std::make_unique<kupdate::Installer>(packagePath, version);
    const bool ok = installer->run();
    emit updatingComplete(ok);
}
