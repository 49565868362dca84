#include "CalibrateBackgroundDlg.h"

#include "SetupLogic.h"
#include "WorkerCamera.h"

#include "IniReaderWriter.h"
#include "OV5642Camera.h"
#include "VuziZera.h"

#include "Log.h"

namespace {

constexpr unsigned short kExposureHigh = 0x3501;
constexpr unsigned short kExposureLow = 0x3502;
constexpr unsigned short kGainHigh = 0x350A;
constexpr unsigned short kGainLow = 0x350B;

}  // namespace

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

bool CalibratingThread::writeExposure(unsigned short exposure)
{
    OV5642Camera* camera = theApp.camera;
    const unsigned short high = exposure >> 8;
    const unsigned short low = exposure & 0xFF;
    for (int attempt = 0; attempt < kPresetWrites; ++attempt) {
        camera->set(kExposureHigh, high);
        camera->set(kExposureLow, low);
        unsigned short readHigh = 0;
        unsigned short readLow = 0;
        camera->get(kExposureHigh, readHigh);
        camera->get(kExposureLow, readLow);
        if (readHigh == high && readLow == low)
            return true;
    }
    return false;
}

bool CalibratingThread::settledGreenMean(float& mean)
{
    OV5642Camera* camera = theApp.camera;
    unsigned last = 0;
    int newFrames = 0;
    int idle = 0;
    unsigned char* frame = nullptr;
    while (newFrames < kSettleFrames && idle < kSettleIdle) {
        unsigned index = 0;
        frame = camera->getFrame(index, false, 40, 20, 100);
        if (index != last) {
            last = index;
            ++newFrames;
            idle = 0;
        }
        ++idle;
    }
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
    const float target = ksetup::calibrationTarget(s);
    float means[ksetup::kPresetCount] = {};

    ksetup::openCameraForWorker(file, s == 1 ? " Camera open fail(CalibratingThread Step1)"
                                             : " Camera open fail(CalibratingThread Step2)");
    OV5642Camera* camera = theApp.camera;
    const auto fail = [camera](const char* why) {
        if (why)
            kplat::appendErrorLog(QString::fromLatin1(why));
        camera->close();
        return false;
    };
    camera->set(kGainHigh, 0);
    camera->set(kGainLow, 0);

    int bracket = -1;
    for (int i = 0; i < ksetup::kPresetCount; ++i) {
        if (!writeExposure(ksetup::presetExposure(i)))
            return fail(" Exposure read-back fail(CalibratingThread)");
        if (!settledGreenMean(means[i]))
            return fail(" No frame(CalibratingThread)");
        if (ksetup::bracketFound(i, means[i], target)) {
            bracket = i;
            break;
        }
    }
    if (bracket < 0)
        return fail(nullptr);

    unsigned short exposure = 0;
    if (!ksetup::solveExposure(ksetup::presetExposure(bracket - 1), means[bracket - 1],
                               ksetup::presetExposure(bracket), means[bracket], target, exposure))
        return fail(" Exposure slope not rising(CalibratingThread)");
    if (!writeExposure(exposure))
        return fail(" Exposure read-back fail(CalibratingThread)");
    float mean = 0.0f;
    if (!settledGreenMean(mean))
        return fail(" No frame(CalibratingThread)");
    camera->close();
    if (!ksetup::verifyMean(mean, target))
        return false;

    for (const ksetup::CalibrationKey& k : ksetup::calibrationKeys(s, exposure))
        WritePrivateProfileString(k.section, k.key, k.value, file);
    return true;
}
