#pragma once
// The installer of the software update on its own thread (SoftwareUpdate.h): backup,
// install, settings with the update time, and the rollback on any failure. Reports
// updatingComplete once.
#include "SoftwareUpdate.h"

#include <QString>
#include <QThread>
#include <memory>

class UpdateSoftwareThread : public QThread {
    Q_OBJECT
public:
    explicit UpdateSoftwareThread(QObject* parent = nullptr);
    ~UpdateSoftwareThread() override;

    // Package path ("/mnt/kesta_1_2_4.ks2") and its version text ("1.2.4").
    void setUpdateInfo(QString packagePath, QString version);
    // Rolls back what the last run moved in and extracts the backup in /root/restore.
    void restore();
    // The update time the last run wrote (read once the thread has ended).
    QString updateTime() const;

signals:
    void updatingComplete(bool ok);

protected:
    void run() override;

private:
    QString packagePath;
    QString version;
    std::unique_ptr<kupdate::Installer> installer;
};
