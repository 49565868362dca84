#include "UpdateSoftwareThread.h"

#include "VuziZera.h"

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

QString UpdateSoftwareThread::updateTime() const
{
    return installer ? installer->updateTime() : QString();
}

void UpdateSoftwareThread::run()
{
    installer = std::make_unique<kupdate::Installer>(packagePath, version);
    // The time the update ends, copied under the lock the home screen's clock takes.
    const bool ok = installer->run([] { return theApp.dateTextCopy(); });
    emit updatingComplete(ok);
}
