// The camera panel: staining and camera mode, the register editor, the frame's
// mean intensity, the two calibration steps and the exposure-curve sweep, Save INI
// and Save Image.
#include "AFThread.h"
#include "CalibratingThread.h"
#include "FrameCheck.h"
#include "GrabThread.h"
#include "ImReaderWriter.h"
#include "KeyboardDlg.h"
#include "LensbenchDlg.h"
#include "LensbenchFiles.h"
#include "LensbenchIni.h"
#include "OV5642Camera.h"
#include "PanelLogic.h"
#include "Paths.h"
#include "SlideController.h"
#include "ui_LensbenchDlg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <unistd.h>

namespace {

// How long the live view's hand-off may take to pause before a frame is read.
constexpr unsigned long kGrabPauseMs = 5000;

// Takes the pointer by reference and leaves it null, which the completion slots use to ignore a
// later call for the same worker.
template <class Thread>
void finishWorker(Thread*& thread)
{
    if (thread == nullptr)
        return;
    // The completion signal comes just before run() returns: wait for the end (at
    // once when it is over) before the camera is opened again or the object goes.
    // Without a time limit: a worker still running may still use the camera, and
    // every wait inside the workers is bounded.
    thread->quit();
    thread->wait();
    delete thread;
    thread = nullptr;
}

}  // namespace

// Blocks the calling slot until the user closes the box.
void LensbenchDlg::warningBox(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning!"), text, QMessageBox::Ok);
    box.exec();
}

// ---------------------------------------------------------------- staining, mode, crop

void LensbenchDlg::on_RADIOBUTTON_TB_clicked()
{
    m_tb = true;
    // Has to agree with m_tb: the mode buttons derive the file from m_tb again through
    // calibrationFile.
    m_selectedCalibrationFile = lensbench::kCalibrationCus;
    // Stays in the current mode. The last argument is true only for mode 2, just as the 5M button
    // passes it.
    openCameraForPanel(m_currentMode, m_currentMode == 2);
}

void LensbenchDlg::on_RADIOBUTTON_NTB_clicked()
{
    m_tb = false;
    m_selectedCalibrationFile = lensbench::kCalibrationBfn;
    openCameraForPanel(m_currentMode, m_currentMode == 2);
}

void LensbenchDlg::on_BUTTON_VGA_clicked()
{
    // Leaving crop is part of choosing this mode; Save Image uses m_crop to pick the picture's
    // size.
    m_crop = false;
    m_selectedCalibrationFile = lensbench::calibrationFile(m_tb);
    openCameraForPanel(0, false);
}

void LensbenchDlg::on_BUTTON_5M_clicked()
{
    m_crop = false;
    m_selectedCalibrationFile = lensbench::calibrationFile(m_tb);
    openCameraForPanel(2, true);
}

void LensbenchDlg::on_RADIOBUTTON_CROP_clicked()
{
    // Crop is a variant of mode 1, so Save Image needs both m_currentMode and m_crop to tell the
    // two apart.
    m_currentMode = 1;
    m_crop = true;
    m_selectedCalibrationFile = lensbench::calibrationFile(m_tb);
    // Either sign of use is enough: the live view has to end before the camera is opened again.
    if (m_camera->isOpen || m_grabThread)
        stopCamera();
    m_camera->open(1, kplat::path(m_selectedCalibrationFile), false);
    m_camera->setCrop(true);
    m_viewOffsetX = m_viewOffsetY = 0;
    // Read after open and setCrop, so the frame size is the one the camera reports with crop set.
    m_frameWidth = m_camera->width;
    m_frameHeight = m_camera->height;
    startCamera(1);
    getReg();
}

void LensbenchDlg::reopenCurrentMode()
{
    // Used after the calibration and the sweep, for which the live view was stopped. It goes
    // through the mode buttons' own slots, so file, mode and flags are set as by a click; a mode
    // other than 0 or 1 opens as 5M.
    switch (m_currentMode) {
    case 0: on_BUTTON_VGA_clicked(); break;
    case 1: on_BUTTON_1280_clicked(); break;
    default: on_BUTTON_5M_clicked(); break;
    }
}

// ---------------------------------------------------------------- register editor

void LensbenchDlg::selectRegister(int selected)
{
    // The index picks the register pair: 0 exposure, 1 gain, 2 red, 3 green, 4 blue. Reading at
    // once makes the next step start from the camera's values and not from those of the register
    // selected before.
    m_selectedRegister = selected;
    getReg();
}

void LensbenchDlg::on_RADIOBUTTON_EXPOSURE_clicked() { selectRegister(0); }
void LensbenchDlg::on_RADIOBUTTON_GAIN_clicked() { selectRegister(1); }
void LensbenchDlg::on_RADIOBUTTON_GREEN_clicked() { selectRegister(3); }
void LensbenchDlg::on_RADIOBUTTON_BLUE_clicked() { selectRegister(4); }

void LensbenchDlg::on_RADIOBUTTON_RED_clicked()
{
    // Clicking red while it is selected does not read the camera again, so the values being edited
    // stay.
    if (m_selectedRegister != 2)
        selectRegister(2);
}

// Only chooses which byte the step buttons change, 0 for high and 1 for low; nothing is sent to
// the camera.
void LensbenchDlg::on_RADIOBUTTON_HIGH_REG_clicked() { m_selectedByte = 0; }
void LensbenchDlg::on_RADIOBUTTON_LOW_REG_clicked() { m_selectedByte = 1; }

void LensbenchDlg::getReg()
{
    const lbpanel::RegisterPair& pair = lbpanel::registerPair(m_selectedRegister);
    // Zero at the start, so a read that leaves them untouched shows 0 and not a random value.
    unsigned short hi = 0, lo = 0;
    m_camera->get(pair.high, hi);
    m_camera->get(pair.low, lo);
    // Each register of the pair holds one byte; the mask drops whatever else is in the 16-bit
    // variable.
    m_regHigh = hi & 0xFF;
    m_regLow = lo & 0xFF;
    m_regText = lbpanel::registerText(m_selectedRegister, m_regHigh, m_regLow);
    ui->LABEL_REG->setText(m_regText);
}

void LensbenchDlg::setReg()
{
    const lbpanel::RegisterPair& pair = lbpanel::registerPair(m_selectedRegister);
    m_camera->set(pair.high, static_cast<unsigned short>(m_regHigh));
    m_camera->set(pair.low, static_cast<unsigned short>(m_regLow));
    // Exposure is read back and shown beside the values that were sent. m_regHigh and m_regLow
    // keep the sent values, so the next step counts from what the user asked for. The other
    // registers show the sent values without a read.
    if (m_selectedRegister == 0) {
        unsigned short hi = 0, lo = 0;
        m_camera->get(pair.high, hi);
        m_camera->get(pair.low, lo);
        m_regText = lbpanel::exposureSetText(m_regHigh, m_regLow, hi, lo);
    } else {
        m_regText = lbpanel::registerText(m_selectedRegister, m_regHigh, m_regLow);
    }
    ui->LABEL_REG->setText(m_regText);
}

void LensbenchDlg::stepRegister(int step)
{
    // Changes m_regHigh and m_regLow in place; setReg then sends both bytes, whichever was
    // selected.
    lbpanel::stepRegister(static_cast<lbpanel::RegisterStep>(step), m_selectedByte, m_regHigh, m_regLow);
    setReg();
}

// The 10 in the button's name goes with the step of 16, which is 0x10.
void LensbenchDlg::on_BUTTON_REG_MINUS10_clicked() { stepRegister(static_cast<int>(lbpanel::RegisterStep::Minus16)); }
void LensbenchDlg::on_BUTTON_REG_MINUS1_clicked() { stepRegister(static_cast<int>(lbpanel::RegisterStep::Minus1)); }
void LensbenchDlg::on_BUTTON_REG_PLUS1_clicked() { stepRegister(static_cast<int>(lbpanel::RegisterStep::Plus1)); }
void LensbenchDlg::on_BUTTON_REG_PLUS10_clicked() { stepRegister(static_cast<int>(lbpanel::RegisterStep::Plus16)); }

// ---------------------------------------------------------------- intensity

bool LensbenchDlg::pauseLiveView()
{
    // True means the frame buffer may be read, also when there is no grab thread to write it.
    // After false it must be left alone, yet resumeLiveView is still needed, since pause has
    // already withdrawn the request.
    return m_grabThread == nullptr || m_grabThread->pause(kGrabPauseMs);
}

void LensbenchDlg::resumeLiveView()
{
    // Also asks for a new frame, which gets the live view going again after the pause.
    if (m_grabThread)
        m_grabThread->grab(true);
}

void LensbenchDlg::on_BUTTON_INTENSITY_clicked()
{
    // These stay 0 when the live view does not pause in time, and the label then shows zeros.
    float m2 = 0, m1 = 0, m0 = 0;
    // The grab thread writes this buffer: hold its hand-off while it is read.
    if (pauseLiveView())
        m_camera->getIntensityMean(frameBuffer(m_currentMode), m2, m1, m0);
    resumeLiveView();
    ui->LABEL_INTENSITY->setText(lbpanel::intensityText(m2, m1, m0));
}

// ---------------------------------------------------------------- calibration and sweep

void LensbenchDlg::startCalibration(int step)
{
    // The controls stay off until Calibrate_Completed, so no other button can reach the camera
    // while the worker uses it.
    SetUIControlState(false);
    if (m_camera->isOpen || m_grabThread)
        stopCamera();
    // Without a parent, since the dialog deletes it itself in finishWorker or finishCameraWorkers.
    m_calibratingThread = new CalibratingThread(nullptr);
    m_calibratingThread->registerInstance(m_camera, m_tiffWriter);
    m_calibratingThread->setCalibrateStep(step);
    connect(m_calibratingThread, &CalibratingThread::sendData, this, &LensbenchDlg::receiveData);
    connect(m_calibratingThread, &CalibratingThread::sendFrameRate, this, &LensbenchDlg::receiveFrameRate);
    connect(m_calibratingThread, &CalibratingThread::sendIntensityData, this, &LensbenchDlg::receiveIntensityData);
    connect(m_calibratingThread, &CalibratingThread::completed, this, &LensbenchDlg::Calibrate_Completed);
    // A step that is neither 1 nor 2 ends without a completion: the window comes back all the same.
    connect(m_calibratingThread, &QThread::finished, this, [this] {
        // After a normal completion the pointer is null or the flag is set, so the end is not
        // handled twice.
        if (m_calibratingThread && !m_calibrationReported)
            Calibrate_Completed(false);
    });
    // Cleared before start, because the worker may report at any moment after it.
    m_calibrationReported = false;
    m_calibratingThread->start(QThread::InheritPriority);
}

void LensbenchDlg::finishCameraWorkers()
{
    // Without a time limit: what the workers use is freed next. The autofocus sweep
    // ends at its next lens move or frame once asked to; the calibration steps and
    // the exposure sweep end by themselves (their frame waits are bounded).
    if (m_afThread)
        m_afThread->stop();
    QThread* const workers[] = {m_afThread, m_calibratingThread, m_autoSaveThread};
    for (QThread* worker : workers) {
        if (worker == nullptr)
            continue;
        // Stops further signals to this window. Calls already queued may still arrive; the
        // calibration and sweep completion slots drop them because their pointers are null by
        // then.
        worker->disconnect(this);
        worker->wait();
        delete worker;
    }
    m_afThread = nullptr;
    m_calibratingThread = nullptr;
    m_autoSaveThread = nullptr;
}

void LensbenchDlg::on_BUTTON_CALIBRATION_STEP1_clicked() { startCalibration(1); }
void LensbenchDlg::on_BUTTON_CALIBRATION_STEP2_clicked() { startCalibration(2); }

void LensbenchDlg::receiveData(QString text) { ui->LABEL_INTENSITY->setText(text); }
void LensbenchDlg::receiveFrameRate(QString text) { ui->LABEL_FRAMERATE->setText(text); }

void LensbenchDlg::receiveIntensityData(QString text)
{
    ui->LABEL_INTENSITY_LOG->clear();
    ui->LABEL_INTENSITY_LOG->setText(text);
}

void LensbenchDlg::Calibrate_Completed(bool ok)
{
    // Both the worker's signal and the finished handler lead here; whichever comes second finds
    // the pointer null.
    if (m_calibratingThread == nullptr)
        return;
    m_calibrationReported = true;
    if (ok)
        ui->LABEL_INTENSITY->setText(QStringLiteral("Calibration completed."));
    else
        ui->LABEL_INTENSITY->setText(ui->LABEL_INTENSITY->text() + QStringLiteral("\nCalibration failed."));
    // The worker has to be over before the camera is opened again, and the controls come back only
    // once the live view has been restarted.
    finishWorker(m_calibratingThread);
    reopenCurrentMode();
    SetUIControlState(true);
}

void LensbenchDlg::on_BUTTON_AUTO_SAVE_clicked()
{
    SetUIControlState(false);
    if (m_camera->isOpen || m_grabThread)
        stopCamera();
    m_autoSaveThread = new AutoSaveThread(nullptr);
    // The sweep is given the mode and staining as they are now; with the controls off they should
    // not change under it.
    m_autoSaveThread->registerCamera(m_camera, m_currentMode, m_tb);
    connect(m_autoSaveThread, &AutoSaveThread::completed, this, &LensbenchDlg::AutoSave_Completed);
    connect(m_autoSaveThread, &AutoSaveThread::sendData, this, &LensbenchDlg::receiveData);
    m_autoSaveThread->start(QThread::InheritPriority);
}

void LensbenchDlg::AutoSave_Completed(bool ok)
{
    if (m_autoSaveThread == nullptr)
        return;
    ui->LABEL_REG->setText(QStringLiteral("AutoSave completed."));
    finishWorker(m_autoSaveThread);
    QString text = ui->LABEL_INTENSITY->text();
    if (!ok) {
        // The sweep said why; it kept no curve.
        text += QStringLiteral("\nAuto Save failed");
    } else if (!m_usbMonitor.searchUSB()) {
        text += QStringLiteral("\nusb no connect..");
    } else {
        const QString csv = kplat::path(QString::fromLatin1(lbcal::kExposureCurveFile));
        const QString target =
            kplat::path(QStringLiteral("/mnt/")) + lbpanel::exposureCurveName(QDateTime::currentDateTime());
        // The curve leaves /root only once the stick holds all of it.
        if (lbpanel::moveExposureCurve(csv, target)) {
            ::sync();
            text += QStringLiteral("\nAuto Save ok");
        } else {
            text += QStringLiteral("\nAuto Save failed");
        }
    }
    ui->LABEL_INTENSITY->setText(text);
    reopenCurrentMode();
    SetUIControlState(true);
}

// ---------------------------------------------------------------- Save INI

void LensbenchDlg::on_BUTTON_SAVE_INI_clicked()
{
    const std::string file = kplat::path(std::string(lensbench::calibrationFile(m_tb)));
    const std::string section = lbpanel::modeSection(m_currentMode);
    // The registers of this moment and the step size as one replace: a cut never leaves
    // registers of two runs.
    std::vector<kio::ProfileEntry> entries;
    for (uint16_t reg : lbpanel::kSaveIniRegisters) {
        unsigned short v = 0;
        m_camera->get(reg, v);
        char key[8];
        std::snprintf(key, sizeof key, "0x%04X", reg);
        entries.push_back({section, key, lbpanel::hexByteText(v).toStdString()});
    }
    entries.push_back({"SLIDE STEP", "VALUE", std::to_string(m_slideController->getCurrentStepSize())});
    lensbench::WritePrivateProfileStrings(entries, file);
}

// ---------------------------------------------------------------- Save Image

void LensbenchDlg::saveImageWithoutStick()
{
    ui->LABEL_INTENSITY->setText(QStringLiteral("Save image failed!\nusb no connect.."));
    warningBox(QStringLiteral("Please insert usb drive."));
}

void LensbenchDlg::on_BUTTON_SAVE_IMAGE_clicked()
{
    SetUIControlState(false);
    if (!m_usbMonitor.searchUSB()) {
        saveImageWithoutStick();
        SetUIControlState(true);
        return;
    }
    const std::string serial = lensbench::readMainIni(lensbench::kSerialNumberKey);
    KeyboardDlg keyboard(nullptr);
    keyboard.setDateTimeConvertFormatOn(true);
    keyboard.setText(QStringLiteral("%1_").arg(QString::fromStdString(serial)));
    if (keyboard.exec() != QDialog::Accepted) {
        SetUIControlState(true);
        return;
    }
    // The text names a file on the stick: only name characters are taken.
    const QString text = lensbench::safeName(keyboard.text());
    if (text.isEmpty()) {
        warningBox(QStringLiteral("file name empty."));
        SetUIControlState(true);
        return;
    }
    const float volumeFactor = lensbench::readMainIniFloat(lensbench::kVolumeFactorKey);
    const float volumeOffset = lensbench::readMainIniFloat(lensbench::kVolumeOffsetKey);
    const float magnification = lensbench::readMainIniFloat(lensbench::kLensMagnificationKey);
    const float pixelSizeOffset = lensbench::readMainIniFloat(lensbench::kPixelSizeOffsetKey);
    const QString stick = kplat::path(QString::fromLatin1(lensbench::kStick));
    const QString name = lensbench::uniqueRawName(stick, text);

    const bool paused = pauseLiveView();
    // The buffer holds a picture only once the live view has handed one over, and one that
    // passes its sensor tests (not a failed link's green or a stuck sensor's pink).
    lbframe::Verdict frame = lbframe::Verdict::NoFrame;
    if (paused && m_grabThread && m_grabThread->framesHandedOver() > 0)
        frame = lbframe::judge(*m_camera, frameBuffer(m_currentMode), false);
    const lbpanel::LocalImage local = lbpanel::localImageFor(m_currentMode, m_crop);
    const QString localPath = lensbench::localDraft(QString::fromLatin1(local.name));
    const bool written = frame == lbframe::Verdict::Picture &&
                         m_tiffWriter->_writeQcTiff(localPath.toStdString(), frameBuffer(m_currentMode), 1, "",
                                                    serial.c_str(), "", volumeFactor, volumeOffset, magnification,
                                                    pixelSizeOffset, local.width, local.height) == 1;
    resumeLiveView();
    // The draft goes with the copy, or here when there is nothing to copy.
    const lensbench::StickCopy copy = written ? lensbench::moveToStick(localPath, name) : lensbench::StickCopy::Failed;
    if (!written)
        QFile::remove(localPath);
    if (frame != lbframe::Verdict::Picture)
        ui->LABEL_INTENSITY->setText(QStringLiteral("Save image failed!\n") +
                                     QString::fromLatin1(lbframe::text(frame)));
    else if (copy == lensbench::StickCopy::NoStick)
        saveImageWithoutStick();
    else
        ui->LABEL_INTENSITY->setText(copy == lensbench::StickCopy::Copied ? QStringLiteral("Save image ok!")
                                                                          : QStringLiteral("Save image failed!"));
    SetUIControlState(true);
}
