#include "CalibratingThread.h"

#include "LensbenchIni.h"
#include "OV5642Camera.h"
#include "Paths.h"
#include "Sleep.h"

namespace lbcal {

namespace {
// Pause before a frame that was handed out as absent is asked for again.
constexpr unsigned long kAbsentFramePauseMs = 10;
// Bound on waiting for the grabber's next frame after a register change: many
// frame times at the slowest mode.
constexpr int kNewFramePolls = 200;
constexpr unsigned long kNewFramePollMs = 5;
}  // namespace

bool CameraExposureSensor::open(int mode, const std::string& calibrationFile)
{
    return m_camera->open(mode, kplat::path(calibrationFile), false);
}

void CameraExposureSensor::close()
{
    m_camera->close();
}

bool CameraExposureSensor::set(uint16_t reg, uint16_t value)
{
    const bool ok = m_camera->set(reg, value);
    m_framesAtChange = m_camera->framesGrabbed.load();
    return ok;
}

bool CameraExposureSensor::get(uint16_t reg, uint16_t& value)
{
    unsigned short v = 0;
    const bool ok = m_camera->get(reg, v);
    value = v;
    return ok;
}

const unsigned char* CameraExposureSensor::frame(unsigned& index)
{
    // Two frames on: the one in flight at the change may have been exposed partly before it.
    for (int i = 0; i < kNewFramePolls && m_camera->isOpen && m_camera->framesGrabbed.load() < m_framesAtChange + 2;
         ++i)
        QThread::msleep(kNewFramePollMs);
    return m_camera->getFrame(index, false, 40, 20, 100);
}

float CameraExposureSensor::greenMean(const unsigned char* frame)
{
    float m2 = 0, m1 = 0, m0 = 0;
    m_camera->getIntensityMean(const_cast<unsigned char*>(frame), m2, m1, m0);
    return m1;
}

void CameraExposureSensor::pause()
{
    kplat::sleepMs(kAbsentFramePauseMs);
}

bool writeCalibrationKeys(const std::vector<kcal::CalibrationKey>& keys, const std::string& file)
{
    return lensbench::WritePrivateProfileStrings(keys, kplat::path(file));
}

}  // namespace lbcal

CalibratingThread::CalibratingThread(QObject* parent) : QThread(parent), m_write(lbcal::writeCalibrationKeys) {}

CalibratingThread::~CalibratingThread() = default;

void CalibratingThread::registerInstance(OV5642Camera* camera, ImReaderWriter* tiffWriter)
{
    m_camera = camera;
    m_tiffWriter = tiffWriter;
}

void CalibratingThread::setCalibrateStep(int step)
{
    m_step = step;
}

void CalibratingThread::run()
{
    if ((m_step != 1 && m_step != 2) || m_camera == nullptr)
        return;
    lbcal::CameraExposureSensor sensor(m_camera);
    const lbcal::CalibrationOutcome out = lbcal::runCalibrationStep(
        sensor, m_step, [this](const std::string& t) { emit sendData(QString::fromStdString(t)); }, m_write);
    emit completed(out.verified);
}

AutoSaveThread::AutoSaveThread(QObject* parent) : QThread(parent) {}

AutoSaveThread::~AutoSaveThread() = default;

void AutoSaveThread::registerCamera(OV5642Camera* camera, int cameraMode, bool stained)
{
    m_camera = camera;
    m_cameraMode = cameraMode;
    m_stained = stained;
}

void AutoSaveThread::run()
{
    if (m_camera != nullptr) {
        lbcal::CameraExposureSensor sensor(m_camera);
        lbcal::runExposureSweep(sensor, m_cameraMode, m_stained, kplat::path(std::string(lbcal::kExposureCurveFile)),
                                [this](const std::string& t) { emit sendData(QString::fromStdString(t)); });
    }
    emit completed(true);
}
