#pragma once
// The saving popup: runs one SavingThread per output while it shows a progress
// bar, and closes when the output is on the stick (or has failed).
#include "SaveJob.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <memory>

class SavingThread;
class Ui_SavingDlg;

class SavingDlg : public QDialog {
    Q_OBJECT
public:
    explicit SavingDlg(QWidget* parent = nullptr);
    ~SavingDlg() override;

    void SetFilename(QString name);
    // What the outputs are written from (taken once per save).
    void SetJob(std::shared_ptr<const saving::SaveJob> job);
    // Starts writing one output (0 tagged, 1 raw, 2 report); exec() then
    // returns when it has finished.
    void SetInitialize(int kind);
    // Whether the last output reached the stick.
    bool succeeded() const { return succeeded_; }
    int progress() const { return progress_; }

signals:
    void SendSavingInfo(QString name, int kind);

public slots:
    void InvalidateProgressbar();
    void ReceiveSavingCompleted(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fileName_;
    SavingThread* thread_ = nullptr;
    QTimer timer_;
    bool running_ = false;
    bool done_ = false;
    QPixmap bar_;
    QPixmap picture_;
    int progress_ = 0;
    bool succeeded_ = false;
    std::shared_ptr<const saving::SaveJob> job_;
    Ui_SavingDlg* ui;
};
