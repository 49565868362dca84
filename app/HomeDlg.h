#pragma once
// The first screen of kesta: runs the start-up sequence (settings, camera, lens
// and power chip, shared objects, clock, log rotation, shell-mode file), leads
// to the other screens and to power off, and owns the exit path towards the
// launcher. openCamera() is the camera (re)opening routine of the other screens.
#include "LogRotate.h"
#include "Screens.h"

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>

namespace Ui {
class HomeDlg;
}
class OV5642Camera;

// Process id of the "capture" program the date screen started, 0 when none runs.
extern std::atomic<qint64> g_running_capture;

class HomeDlg : public QDialog {
    Q_OBJECT
public:
    explicit HomeDlg(QWidget* parent = nullptr);
    ~HomeDlg() override;

    // Reopens theApp.camera in mode 1 with the calibration file of the staining
    // option; on failure (no stream, or no sensor answering behind it) logs,
    // recreates the camera up to two times and, when it stays away, offers a reboot
    // or to go on without it. True when the camera is open with its sensor; callers
    // may go on regardless.
    bool openCamera();
    // theApp.camera is open and its sensor answers.
    static bool cameraUsable();
    // Before a live view for a count (home COUNT, NEXT COUNT): a camera that is not usable (the
    // user went on without it, or it failed since) is said to have failed (the camera-error
    // popup) and tried again through openCamera(). True when the camera is usable.
    bool cameraForCount();
    bool inspectHardware();
    // Register 0x35 of the power chip (bus 0, 0x34).
    bool setPMIC(unsigned char value);
    bool getPMIC(unsigned char& value);
    void detectMouse();
    // Before the process leaves towards the launcher: unmounts /mnt when it is a
    // mount point, closes and deletes theApp.camera.
    static void releaseStickAndCamera();
    // Enables or disables the five buttons, then processes pending events once.
    void HomeButtonState(bool enable);

    bool isInitialized() const { return initialized; }
    // The last readIniInfo fell back for an instrument constant (volume factor, lens
    // magnification, lens centre): counts are not to be trusted until it is set again.
    bool constantsMissing() const { return constantsMissing_; }

    // The header date text: "dd MMM., yyyy hh:mm", in May "dd MMM, yyyy hh:mm"
    // (the month written in full), always in English whatever the locale.
    static QString headerDateText(const QDateTime& when);
    // The exposure text of one calibration file: [1280] 0x3501 and 0x3502
    // joined, the second "0x" removed ("0x0180").
    static QString calibrationExposureText(const std::string& calIni);
    // The calibration file for a staining option: CUS_CAL_INI for 0, BFN_CAL_INI
    // for 1, `current` for anything else.
    static std::string calibrationFileFor(int countingOption, const std::string& current);

public slots:
    void slotInitialize();
    void slotDeviceChanged(int signal);
    void slotFirstFrameUpdated();
    void slotProgramExit();
    void on_BUTTON_POWER_clicked();
    void on_BUTTON_COUNT_clicked();
    void on_BUTTON_PREVIOUS_COUNTS_clicked();
    void on_BUTTON_PROTOCOL_clicked();
    void on_BUTTON_SETUP_clicked();
    void notifyDateTime();
    void readIniInfo();
    void releaseInitDlg();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class CameraFault { None, NotOpened, NoSensor };
    // Opens theApp.camera (made when there is none) in mode 1 and asks its sensor.
    CameraFault openCurrentCamera();
    // Steps after a failed open: error-log line naming `where`, up to two
    // recreate-and-open retries 1 s apart, then, only when the camera stays away, the
    // camera-not-detected popup (RESTART reboots, CLOSE goes on). True when a retry
    // brought the camera back.
    bool recoverCamera(CameraFault fault, const char* where);
    // The video stream runs without the sensor behind it: only its answer on the bus
    // tells that it is there.
    static bool sensorAnswers(OV5642Camera* camera);
    void createResultsLog();
    // PREVIOUS COUNTS, PROTOCOL, SETUP: makes the screen (unless one is open),
    // runs it modally, deletes it and clears its theApp pointer through `forget`.
    void runSecondaryScreen(int screenNumber, kapp::Screen kind, bool alreadyOpen,
                            const std::function<void()>& forget);

    int lastMinute = -1;
    QTimer clockTimer;
    QTimer releaseTimer;
    bool initialized = false;
    bool constantsMissing_ = false;
    logrotate logRotate;
    Ui::HomeDlg* ui = nullptr;
};
