#include "WorkerCamera.h"

#include "InitDlg.h"
#include "MessageDlg.h"
#include "OV5642Camera.h"
#include "VuziZera.h"

#include "Log.h"
#include "Sleep.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <functional>

namespace ksetup {

namespace {

constexpr int kCameraRetries = 2;
constexpr int kMsgCameraNotDetected = 30;

// Set on the GUI thread (the popup's answer), read there after the worker has ended.
std::atomic<bool> cameraDeclined{false};

// Widgets live on the GUI thread: a worker asks it and waits for the answer.
void onGuiThread(const std::function<void()>& what)
{
    QCoreApplication* app = QCoreApplication::instance();
    // On the GUI thread a blocking queued call would wait for itself forever, so the function runs
    // directly there.
    if (!app || QThread::currentThread() == app->thread()) {
        what();
        return;
    }
    QMetaObject::invokeMethod(app, what, Qt::BlockingQueuedConnection);
}

}  // namespace

bool openCameraForWorker(const std::string& calibrationIni, const char* errorText)
{
    cameraDeclined = false;
    if (!theApp.camera)
        theApp.camera = new OV5642Camera(true);
    if (theApp.camera->open(1, calibrationIni, false))
        return true;
    kplat::appendErrorLog(QString::fromLatin1(errorText));
    bool open = false;
    for (int attempt = 0; attempt < kCameraRetries && !open; ++attempt) {
        delete theApp.camera;  // powers the sensor off
        theApp.camera = nullptr;
        kplat::sleepMs(1000);
        theApp.camera = new OV5642Camera(true);
        open = theApp.camera->open(1, calibrationIni, false);
    }
    // A camera that came back needs no answer (as at start-up); one that stays away is
    // reported: RESTART reboots, CLOSE goes on and the worker reports its failure.
    if (open)
        return true;
    onGuiThread([] {
        MessageDlg popup(nullptr);
        popup.setMsgType(kMsgCameraNotDetected);
        if (popup.exec() == QDialog::Accepted) {
            InitDlg shutdown(INIT_REBOOT, nullptr);
            shutdown.exec();
        } else {
            cameraDeclined = true;
        }
    });
    return open;
}

bool takeCameraDeclined()
{
    return cameraDeclined.exchange(false);
}

unsigned char* nextFrame(OV5642Camera* camera, unsigned& index, bool& fresh, int timeoutMs)
{
    fresh = false;
    if (!camera)
        return nullptr;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // A copy goes to the camera, so `index` keeps the caller's last buffer for the comparison.
        unsigned now = index;
        unsigned char* frame = camera->getFrame(now, false, 40, 20, 100);
        if (frame && now != index) {
            index = now;
            fresh = true;
            return frame;
        }
        // After a timeout the old frame is returned with `fresh` still false; a null frame ends
        // the wait at once.
        if (!frame || waited.elapsed() >= timeoutMs)
            return frame;
        kplat::sleepMs(1);
    }
}

}  // namespace ksetup
