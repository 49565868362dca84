// The QC panel: live 5M view of the reference slide, capture, two picked marks,
// the measurement and the write of the volume factor and lens magnification
// into the main settings file that kesta reads.
#include "GrabThread.h"
#include "ImageFrame.h"
#include "LensbenchDlg.h"
#include "LensbenchFiles.h"
#include "LensbenchIni.h"
#include "OV5642Camera.h"
#include "PanelLogic.h"
#include "Paths.h"
#include "QCMeasurer.h"
#include "ui_LensbenchDlg.h"

#include <QApplication>

#include <unistd.h>

namespace {

constexpr int kQcMode = 2;

}  // namespace

// QcEntered resets the whole panel, while QcLive and QcCaptured are mirror images of each other.
// QcPoints and QcMeasured each switch on one button and rely on what the earlier states left, so
// they only make sense after QcCaptured.
void LensbenchDlg::setWidgetEnabledForQCMenu(int state)
{
    switch (state) {
    case QcEntered:
        ui->m_ImageFrame->hide();
        ui->RADIOBUTTON_TB_FOR_QC->setEnabled(true);
        // setChecked() does not emit clicked(), so presetting the radio buttons here does not run
        // switchQcCalibration() and restart the camera.
        ui->RADIOBUTTON_TB_FOR_QC->setChecked(false);
        ui->RADIOBUTTON_NTB_FOR_QC->setEnabled(true);
        ui->RADIOBUTTON_NTB_FOR_QC->setChecked(true);
        ui->BUTTON_LIVE->setEnabled(false);
        ui->BUTTON_CAPTURE->setEnabled(true);
        ui->RADIOBUTTON_POINT1->setEnabled(false);
        ui->RADIOBUTTON_POINT1->setChecked(true);
        ui->RADIOBUTTON_POINT2->setEnabled(false);
        ui->RADIOBUTTON_POINT2->setChecked(false);
        ui->LABEL_POINT1_TITLE->setEnabled(false);
        ui->LABEL_POINT2_TITLE->setEnabled(false);
        ui->LABEL_POINT1_INFO->clear();
        ui->LABEL_POINT1_INFO->setEnabled(false);
        ui->LABEL_POINT2_INFO->clear();
        ui->LABEL_POINT2_INFO->setEnabled(false);
        ui->BUTTON_MEASURE->setEnabled(false);
        ui->BUTTON_WRITE_FOR_QC->setEnabled(false);
        ui->EDIT_QC_LOG->clear();
        break;
    case QcLive:
    case QcCaptured: {
        const bool captured = state == QcCaptured;
        ui->m_ImageFrame->setVisible(captured);
        ui->RADIOBUTTON_TB_FOR_QC->setEnabled(!captured);
        ui->RADIOBUTTON_NTB_FOR_QC->setEnabled(!captured);
        ui->BUTTON_LIVE->setEnabled(captured);
        ui->BUTTON_CAPTURE->setEnabled(!captured);
        ui->RADIOBUTTON_POINT1->setEnabled(captured);
        ui->RADIOBUTTON_POINT2->setEnabled(captured);
        ui->LABEL_POINT1_TITLE->setEnabled(captured);
        ui->LABEL_POINT2_TITLE->setEnabled(captured);
        ui->LABEL_POINT1_INFO->setEnabled(captured);
        ui->LABEL_POINT2_INFO->setEnabled(captured);
        // Measure and Write are off in both states: after a capture the two marks have to be
        // picked first.
        ui->BUTTON_MEASURE->setEnabled(false);
        ui->BUTTON_WRITE_FOR_QC->setEnabled(false);
        break;
    }
    case QcPoints:
        ui->BUTTON_MEASURE->setEnabled(true);
        break;
    case QcMeasured:
        ui->BUTTON_WRITE_FOR_QC->setEnabled(true);
        break;
    default:
        break;
    }
}

// Expects a stopped camera; both callers see to that. When open() fails, m_qcCalibrationFile keeps
// its former value and no grab thread is started.
bool LensbenchDlg::openQcCamera(const std::string& file)
{
    if (!m_camera->open(kQcMode, kplat::path(file), false))
        return false;
    m_qcCalibrationFile = file;
    m_frameWidth = m_camera->width;
    m_frameHeight = m_camera->height;
    startCamera(kQcMode);
    return true;
}

// Brings the camera to the QC mode with the unstained calibration, which matches the NTB button
// that QcEntered checks. m_selectedCalibrationFile is left alone, because leaveQcPanel() reopens
// the camera with it.
void LensbenchDlg::enterQcPanel()
{
    // Taken before startCamera(kQcMode) below: this is the mode leaveQcPanel() goes back to.
    m_modeBeforeQc = m_currentMode;
    if (m_qcMeasurer == nullptr)
        m_qcMeasurer = new QCMeasurer();
    if (m_camera->isOpen) {
        // A live view that already runs in this mode with this file is kept, which saves a
        // restart; only the file name is noted for the later comparisons.
        if (m_currentMode == kQcMode && m_selectedCalibrationFile == lensbench::kCalibrationBfn) {
            m_qcCalibrationFile = m_selectedCalibrationFile;
            setWidgetEnabledForQCMenu(QcEntered);
            return;
        }
        // The grab thread is checked apart from the camera, since a thread object can still be
        // there when the camera is no longer open.
        stopCamera();
    } else if (m_grabThread) {
        stopCamera();
    }
    if (m_camera->open(kQcMode, kplat::path(std::string(lensbench::kCalibrationBfn)), false)) {
        m_qcCalibrationFile = lensbench::kCalibrationBfn;
        m_viewOffsetX = m_viewOffsetY = 0;
        m_frameWidth = m_camera->width;
        m_frameHeight = m_camera->height;
        startCamera(kQcMode);
        getReg();
    }
    setWidgetEnabledForQCMenu(QcEntered);
}

// Undoes enterQcPanel(): drops the measurer with its picks and result, then restores the former
// mode and calibration.
void LensbenchDlg::leaveQcPanel()
{
    delete m_qcMeasurer;
    // The panel's handlers test this pointer, so a double click or a button that arrives later
    // does nothing instead of using a deleted object.
    m_qcMeasurer = nullptr;
    if (m_camera->isOpen) {
        // Both must match to keep the stream. Example: with mode 2 and the TB file selected
        // before, leaving the panel while it runs on the NTB file restarts the camera although the
        // mode is the same.
        if (m_currentMode == m_modeBeforeQc && m_qcCalibrationFile == m_selectedCalibrationFile)
            return;
        stopCamera();
    } else if (m_grabThread) {
        stopCamera();
    }
    if (m_camera->open(m_modeBeforeQc, kplat::path(m_selectedCalibrationFile), false)) {
        m_viewOffsetX = m_viewOffsetY = 0;
        m_frameWidth = m_camera->width;
        m_frameHeight = m_camera->height;
        startCamera(m_modeBeforeQc);
        getReg();
    }
}

void LensbenchDlg::switchQcCalibration(const char* file)
{
    // Compares the text of the path, not the pointer. A click on the button that is already
    // checked also arrives here and must not restart the stream.
    if (m_qcCalibrationFile == file)
        return;
    if (m_camera->isOpen || m_grabThread)
        stopCamera();
    openQcCamera(file);
}

void LensbenchDlg::on_RADIOBUTTON_TB_FOR_QC_clicked() { switchQcCalibration(lensbench::kCalibrationCus); }
void LensbenchDlg::on_RADIOBUTTON_NTB_FOR_QC_clicked() { switchQcCalibration(lensbench::kCalibrationBfn); }

// Takes one frame out of the live view, hands it to the measurer, shows it and ends the stream, so
// the picks are made on a still image.
void LensbenchDlg::on_BUTTON_CAPTURE_clicked()
{
    // Disabled before the pending events run: clicks already queued then meet a disabled window
    // and cannot start another camera action in the middle of the capture.
    setEnabled(false);
    QApplication::processEvents();
    const unsigned char* frame = nullptr;
    // The grab thread converts frames into the camera's one RGB buffer: hold it first.
    if (m_camera->isOpen && m_qcMeasurer && pauseLiveView())
        frame = m_camera->getFrame(false, 40, 20, 100);
    // Reached with no frame when the camera is closed, the measurer is absent or the live view
    // could not be held. The panel state is not changed, so Capture can be pressed again.
    if (frame == nullptr ||
        !m_qcMeasurer->setImageData(QCMeasurer::ImageCaptured, frame, m_camera->width, m_camera->height, 3)) {
        resumeLiveView();
        setEnabled(true);
        return;
    }
    // Runs on the whole image, before a point is picked; the two-point measurement follows in
    // on_BUTTON_MEASURE_clicked().
    m_qcMeasurer->measure(QCMeasurer::MeasureObjects);
    // The frame is the camera's memory, so it is measured and shown before stopCamera(). 24 bits
    // per pixel are the 3 channels given to setImageData().
    emit signalSetImageData(const_cast<unsigned char*>(frame), QCMeasurer::kCols, QCMeasurer::kRows, 24);
    stopCamera();
    setEnabled(true);
    setWidgetEnabledForQCMenu(QcCaptured);
}

void LensbenchDlg::on_BUTTON_LIVE_clicked()
{
    setEnabled(false);
    QApplication::processEvents();
    // Reopens with the calibration last used in this panel, or with the unstained one when none
    // was opened yet. A camera that is still open keeps running and only the widgets change.
    if (!m_camera->isOpen)
        openQcCamera(m_qcCalibrationFile.empty() ? std::string(lensbench::kCalibrationBfn) : m_qcCalibrationFile);
    setEnabled(true);
    setWidgetEnabledForQCMenu(QcLive);
}

// Sets the point whose radio button is checked, redraws the crosses and then decides which of
// Measure and Write may be pressed. The radio buttons are enabled only in QcCaptured.
void LensbenchDlg::slotMouseDoubleClicked(int x, int y)
{
    if (m_qcMeasurer == nullptr)
        return;
    // The array index is the measurer's point number: 0 for POINT1, 1 for POINT2.
    const struct {
        QRadioButton* radio;
        QLabel* info;
    } points[2] = {{ui->RADIOBUTTON_POINT1, ui->LABEL_POINT1_INFO}, {ui->RADIOBUTTON_POINT2, ui->LABEL_POINT2_INFO}};
    for (int i = 0; i < 2; ++i) {
        if (!points[i].radio->isChecked())
            continue;
        const bool ok = m_qcMeasurer->setPoint(i, cv::Point(x, y));
        // Read back from the measurer, so label and log show the point it holds and not the raw
        // click position.
        const cv::Point p = m_qcMeasurer->point(i);
        points[i].info->setText(ok ? QStringLiteral("(%1, %2)").arg(p.x).arg(p.y) : QStringLiteral("N/A"));
        ui->EDIT_QC_LOG->append(lbpanel::qcPointText(i, ok, p.x, p.y));
    }
    m_qcMeasurer->drawCross();
    int w = 0, h = 0, channels = 0;
    // The overlay's own channel count gives the depth: 3 channels are sent as 24 bits.
    unsigned char* overlay = m_qcMeasurer->imageData(QCMeasurer::ImageOverlay, w, h, channels);
    if (overlay)
        emit signalSetImageData(overlay, w, h, channels * 8);
    if (m_qcMeasurer->isValidPoint(0) && m_qcMeasurer->isValidPoint(1)) {
        setWidgetEnabledForQCMenu(QcPoints);
    } else {
        // A point that turned "N/A": the earlier result no longer belongs to the
        // points shown, so it can be neither measured nor written.
        ui->BUTTON_MEASURE->setEnabled(false);
        ui->BUTTON_WRITE_FOR_QC->setEnabled(false);
    }
    // A moved point makes the last result stale until Measure runs again.
    if (!m_qcMeasurer->isResultValid())
        ui->BUTTON_WRITE_FOR_QC->setEnabled(false);
}

void LensbenchDlg::on_BUTTON_MEASURE_clicked()
{
    if (m_qcMeasurer == nullptr)
        return;
    // Any return value other than 1 counts as a failure. Write is switched off then, so that
    // figures from an earlier run cannot be saved for the present picks.
    if (m_qcMeasurer->measure(QCMeasurer::MeasureTwoPoints) != 1) {
        // Both picks on one mark, or marks too close for a reference length.
        ui->EDIT_QC_LOG->append(QStringLiteral("Measure failed: pick two different marks."));
        ui->BUTTON_WRITE_FOR_QC->setEnabled(false);
        return;
    }
    const QCMeasurer::Result& r = m_qcMeasurer->result();
    ui->EDIT_QC_LOG->append(lbpanel::qcMagnificationText(r[QCMeasurer::ResultLensMagnification]));
    ui->EDIT_QC_LOG->append(lbpanel::qcVolumeText(r[QCMeasurer::ResultVolumeFactor]));
    setWidgetEnabledForQCMenu(QcMeasured);
}

void LensbenchDlg::on_BUTTON_WRITE_FOR_QC_clicked()
{
    if (m_qcMeasurer == nullptr || !m_qcMeasurer->isResultValid())
        return;
    const QCMeasurer::Result& r = m_qcMeasurer->result();
    const std::string file = kplat::path(std::string(lensbench::kMainIni));
    // Both constants as one replace: kesta counts with the two of one measurement or the old two.
    const bool written = lensbench::WritePrivateProfileStrings(
        {{lensbench::kVolumeFactorKey.section, lensbench::kVolumeFactorKey.key,
          lbpanel::qcVolumeValue(r[QCMeasurer::ResultVolumeFactor])},
         {lensbench::kLensMagnificationKey.section, lensbench::kLensMagnificationKey.key,
          lbpanel::qcMagnificationValue(r[QCMeasurer::ResultLensMagnification])}},
        file);
    ::sync();
    // A written result says nothing; one that is not in the file must not look written.
    // The result stays, so Write can be tried again.
    if (!written)
        ui->EDIT_QC_LOG->append(QStringLiteral("Write failed: Kesta.ini was not written."));
}
