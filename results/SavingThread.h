#pragma once
// Writes one output of a save (0 tagged image, 1 raw image, 2 PDF report) into
// the application directory, copies it into the sample's folder on the stick
// and removes the local file. Reports whether the file reached the stick.
#include "SaveJob.h"

#include <QString>
#include <QThread>
#include <memory>

class SavingThread : public QThread {
    Q_OBJECT
public:
    explicit SavingThread(QObject* parent = nullptr);
    ~SavingThread() override;

    // The values and pictures to write; set before start().
    void setJob(std::shared_ptr<const saving::SaveJob> job);
    // The ImageDescription of the TIFF outputs.
    QString createMetaData() const;

    // Local file and stick file of an output kind ("" for an unknown kind).
    static QString localPath(const QString& name, int kind);
    static QString stickPath(const QString& name, int kind);

signals:
    // true only when the output was written and copied whole to the stick.
    void SendSavingCompleted(bool ok);

public slots:
    void ReceiveSavingInfo(QString name, int kind);

protected:
    void run() override;

private:
    bool writeOutput(const QString& local);

    int kind_ = -1;
    QString name_;
    std::shared_ptr<const saving::SaveJob> job_;
};
