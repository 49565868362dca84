#include "CalibrateBackgroundDlg.h"

#include "WorkerCamera.h"

#include "ExposureCalibration.h"
#include "IniReaderWriter.h"
#include "OV5642Camera.h"
#include "VuziZera.h"

#include "Log.h"

CalibratingThread::CalibratingThread(QObject* parent)
    : QThread(parent)
{
}

CalibratingThread::~CalibratingThread() = default;

void CalibratingThread::setCalibrateStep(int s)
{
    step = s;
}

void CalibratingThread::run()
{
    if (step != 1 && step != 2)
        return;
    emit Calibrate_completed(calibrate(step));
}

bool CalibratingThread::settledGreenMean(float& mean)
{
    OV5642Camera* camera = theApp.camera;
    unsigned last = 0;
    int newFrames = 0;
    int idle = 0;
    unsigned char* frame = nullptr;
    // Each call waits a little for the stream (nextFrame), so ten calls without
    // a new frame mean a stalled stream, not a fast caller.
    while (newFrames < kSettleFrames && idle < kSettleIdle) {
        bool fresh = false;
        frame = ksetup::nextFrame(camera, last, fresh, kSettleWaitMs);
        if (!frame)
            break;
        if (fresh) {
            ++newFrames;
            idle = 0;
        }
        // A fresh frame resets idle to 0 and is then counted here as 1, so nine stale calls in a
        // row end the loop after it; before the first fresh frame it takes ten.
        ++idle;
    }
    // Reaching the idle limit still leaves a frame to measure; only a null frame counts as
    // failure.
    if (!frame)
        return false;
    float red = 0.0f;
    float blue = 0.0f;
    camera->getIntensityMean(frame, red, mean, blue);
    return true;
}

bool CalibratingThread::calibrate(int s)
{
    const std::string file = s == 1 ? BFN_CAL_INI : CUS_CAL_INI;
    ksetup::openCameraForWorker(file, s == 1 ? " Camera open fail(CalibratingThread Step1)"
                                             : " Camera open fail(CalibratingThread Step2)");
    OV5642Camera* camera = theApp.camera;
    camera->set(kcal::kGainHigh, 0);
    camera->set(kcal::kGainLow, 0);

    const char* why = nullptr;
    const kcal::StepResult r = kcal::runStep(
        kcal::calibrationTarget(s), kcal::NoBracket::Fails, [&](int, uint16_t exposure, float& mean) {
            uint16_t high = 0;
            uint16_t low = 0;
            if (!kcal::writeExposure(*camera, exposure, high, low)) {
                why = " Exposure read-back fail(CalibratingThread)";
                return false;
            }
            if (!settledGreenMean(mean)) {
                why = " No frame(CalibratingThread)";
                return false;
            }
            return true;
        });
    if (why)
        kplat::appendErrorLog(QString::fromLatin1(why));
    camera->close();
    if (!r.verified)
        return false;

    // The twelve keys as one replace: a cut leaves the old calibration or this one, never a mix.
    // The update time follows on the GUI thread, after the file (a cut between the two leaves
    // the new calibration under the old time).
    return WritePrivateProfileStrings(kcal::calibrationKeys(s, r.exposure), file);
}
