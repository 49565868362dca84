#pragma once
// The exposure calibration and the exposure-curve sweep as worker threads: each
// owns the camera while it runs and reports through queued signals only.
#include "LensbenchExposure.h"

#include <QString>
#include <cstdint>
#include <QThread>

class ImReaderWriter;
class OV5642Camera;

namespace lbcal {

// The calibration steps and the sweep on the instrument's camera.
class CameraExposureSensor : public ExposureSensor {
public:
    explicit CameraExposureSensor(OV5642Camera* camera) : m_camera(camera) {}
    bool open(int mode, const std::string& calibrationFile) override;
    void close() override;
    bool set(uint16_t reg, uint16_t value) override;
    bool get(uint16_t reg, uint16_t& value) override;
    const unsigned char* frame(unsigned& index) override;
    float greenMean(const unsigned char* frame) override;
    lbframe::Verdict judge(const unsigned char* frame) override;

private:
    OV5642Camera* m_camera;
    // Frames the grabber had delivered when a register was last written: a frame
    // handed out afterwards is one the grabber delivered later, so it was exposed
    // with the new value (a slow stream would otherwise give the old frame back).
    uint64_t m_framesAtChange = 0;
};

// Writes the calibration keys through lensbench's settings functions, as one
// replace (the file is an instrument path).
bool writeCalibrationKeys(const std::vector<kcal::CalibrationKey>& keys, const std::string& file);

}  // namespace lbcal

// Finds the exposure of a green mean of 150 (step 1, unstained) or 160 (step 2,
// stained) and writes it for the three camera modes into that step's file.
class CalibratingThread : public QThread {
    Q_OBJECT
public:
    explicit CalibratingThread(QObject* parent = nullptr);
    ~CalibratingThread() override;

    void registerInstance(OV5642Camera* camera, ImReaderWriter* tiffWriter);
    void setCalibrateStep(int step);
    // Where the calibration file is written; the settings functions by default.
    void setIniWriter(lbcal::IniWriter writer) { m_write = std::move(writer); }

signals:
    void completed(bool ok);
    void sendData(QString text);
    void sendFrameRate(QString text);
    void sendIntensityData(QString text);

protected:
    void run() override;

private:
    int m_step = 0;
    OV5642Camera* m_camera = nullptr;
    ImReaderWriter* m_tiffWriter = nullptr;
    lbcal::IniWriter m_write;
};

// Steps the exposure from 0 in steps of 50 and logs each preset with its green
// mean to /root/Green_mean_intensity_S25.csv until the frame saturates. Its
// completion is false when the sweep failed (no curve is kept then).
class AutoSaveThread : public QThread {
    Q_OBJECT
public:
    explicit AutoSaveThread(QObject* parent = nullptr);
    ~AutoSaveThread() override;

    void registerCamera(OV5642Camera* camera, int cameraMode, bool stained);

signals:
    void sendData(QString text);
    void completed(bool ok);

protected:
    void run() override;

private:
    OV5642Camera* m_camera = nullptr;
    bool m_stained = false;
    int m_cameraMode = 0;
};
