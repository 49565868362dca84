#pragma once
// The background (exposure) calibration wizard: step 1 calibrates the file used
// without trypan blue (green mean 150), step 2 the file used with trypan blue
// (160); each step may be skipped and runs in its own CalibratingThread.
#include <QDialog>
#include <QPixmap>
#include <QThread>
#include <QTimer>

namespace Ui {
class CalibrateBackgroundDlg;
}

// One calibration step: finds the mode-1 exposure that brings an empty field to
// the step's green mean and writes it for the three camera modes. Leaves the
// camera closed. Emits Calibrate_completed once for steps 1 and 2.
class CalibratingThread : public QThread {
    Q_OBJECT
public:
    explicit CalibratingThread(QObject* parent = nullptr);
    ~CalibratingThread() override;

    void setCalibrateStep(int step);

    // Frame-settling bounds: new frames to wait for, calls without a new one.
    static constexpr int kSettleFrames = 6;
    static constexpr int kSettleIdle = 10;
    // Longest wait of one settling call for a new frame, in milliseconds.
    static constexpr int kSettleWaitMs = 100;

signals:
    void Calibrate_completed(bool ok);

protected:
    void run() override;

private:
    bool calibrate(int step);
    // The green mean of a settled frame; false when the camera gives no frame.
    bool settledGreenMean(float& mean);

    int step = 0;
};

class CalibrateBackgroundDlg : public QDialog {
    Q_OBJECT
public:
    explicit CalibrateBackgroundDlg(QWidget* parent = nullptr);
    ~CalibrateBackgroundDlg() override;

    // Progress bar width limit in pixels.
    static constexpr int kProgressFull = 305;

public slots:
    void Calibrate_Step_Completed(bool ok);
    void InvalidateProgressbar();

private slots:
    void on_BUTTON_START_clicked();
    void on_BUTTON_SKIP_clicked();
    void on_BUTTON_EXIT_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showStartButtons();
    void showExitAlone();

    CalibratingThread* thread = nullptr;
    QPixmap step1Picture;
    QPixmap step1RunningPicture;
    QPixmap step2Picture;
    QPixmap step2RunningPicture;
    QPixmap completedPicture;
    QPixmap failedPicture;
    QPixmap barPicture;
    QTimer progressTimer;
    int page = 0;  // 0 step 1, 1 step 2, 2 completed, 3 failed
    int progress = 0;
    bool running = false;
    bool finished = false;
    Ui::CalibrateBackgroundDlg* ui;
};
