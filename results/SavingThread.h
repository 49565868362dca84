#pragma once
// Writes one output of a save (0 tagged image, 1 raw image, 2 PDF report) as a
// draft in the application directory's drafts folder, copies it into the sample's
// folder on the stick (under our work name, renamed when whole: io/StickFiles.h) and
// removes the draft. Reports whether the file reached the stick.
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

    // Local file (the draft) and stick file of an output kind ("" for an unknown kind).
    static QString localPath(const QString& name, int kind);
    static QString stickPath(const QString& name, int kind);

    // The drafts folder: the drafts live there alone, so a draft that a kill or a power cut
    // left behind is never taken for one of the application directory's own files.
    static QString draftsDir();
    // Whether the instrument's own storage takes a draft now (the drafts folder made, a probe
    // file written and removed). A save checks it before it makes the sample's folder.
    static bool draftsWritable();
    // Removes what interrupted saves left in the drafts folder (files named as drafts, nothing
    // else); called once at start-up, before any save runs. Returns the number removed.
    static int removeStaleDrafts();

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
