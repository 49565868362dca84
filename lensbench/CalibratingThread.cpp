#include "CalibratingThread.h"

#include "LensbenchIni.h"
#include "OV5642Camera.h"
#include "Paths.h"

namespace lbcal {

namespace {
// Bound on waiting for the grabber's next frames after a register change: many
// frame times at the slowest mode. None by then: the stream has stopped.
constexpr int kNewFramePolls = 600;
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
    // Counted after the write, so frames delivered while it was under way do not pass as new: with
    // 100 here, frame() waits for 102.
    m_framesAtChange = m_camera->framesGrabbed.load();
    return ok;
}

bool CameraExposureSensor::get(uint16_t reg, uint16_t& value)
{
    unsigned short v = 0;
    const bool ok = m_camera->get(reg, v);
    // Assigned after a failed read too, so callers must test the result: a leftover 0 would look
    // like a valid register byte.
    value = v;
    return ok;
}

const unsigned char* CameraExposureSensor::frame(unsigned& index)
{
    // Two frames on: the one in flight at the change may have been exposed partly before it.
    // Real time: frames come at the sensor's pace.
    const uint64_t wanted = m_framesAtChange + 2;
    for (int i = 0; i < kNewFramePolls && m_camera->isOpen && m_camera->framesGrabbed.load() < wanted; ++i)
        QThread::msleep(kNewFramePollMs);
    unsigned char* f = m_camera->getFrame(index, false, 40, 20, 100);
    // Without them the frame there is was exposed before the change (or is none at all).
    return m_camera->framesGrabbed.load() >= wanted ? f : nullptr;
}

float CameraExposureSensor::greenMean(const unsigned char* frame)
{
    float m2 = 0, m1 = 0, m0 = 0;
    m_camera->getIntensityMean(const_cast<unsigned char*>(frame), m2, m1, m0);
    return m1;
}

lbframe::Verdict CameraExposureSensor::judge(const unsigned char* frame)
{
    return lbframe::judge(*m_camera, const_cast<unsigned char*>(frame), true);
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
    // verified is set only after the last entry is written, so completed(false) covers an
    // unconfirmed register, a mean off target and a failed write alike.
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
    bool ok = false;
    if (m_camera != nullptr) {
        lbcal::CameraExposureSensor sensor(m_camera);
        ok = lbcal::runExposureSweep(sensor, m_cameraMode, m_stained,
                                     kplat::path(std::string(lbcal::kExposureCurveFile)),
                                     [this](const std::string& t) { emit sendData(QString::fromStdString(t)); }) >= 0;
    }
    emit completed(ok);
}
