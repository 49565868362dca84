// The liquid-lens panel: manual lens steps, the three autofocus launches and the
// focus value of the live frame.
#include "AFThread.h"
#include "CellCounter.h"
#include "KeyboardDlg.h"
#include "LensbenchDlg.h"
#include "LensbenchFiles.h"
#include "LensMove.h"
#include "OV5642Camera.h"
#include "Paths.h"
#include "ui_LensbenchDlg.h"

namespace {

// The buttons never take the lens below 0 or above 4044, in steps of 25.
constexpr unsigned kLensStep = 25;
constexpr unsigned kLensButtonLimit = 4045;
// Set-and-read-back rounds before a lens move is given up, and the pause between
// them: a lens that does not answer must not hang the window.
constexpr int kLensConfirmRounds = 100;
constexpr unsigned long kLensConfirmPauseMs = 10;

}  // namespace

bool LensbenchDlg::moveLensConfirmed(unsigned position)
{
    // Sent and read back at once; after a read that differs (or fails) a pause, then again.
    kio::LensMoveOptions move;
    move.rewrite = kio::LensMoveOptions::Rewrite::BeforeEachRead;
    move.pause = kio::LensMoveOptions::Pause::AfterUnconfirmedRead;
    move.pauseMs = kLensConfirmPauseMs;
    move.confirmations = 1;
    move.maxReads = kLensConfirmRounds;
    return kio::moveLensConfirmed(position, move).confirmed();
}

void LensbenchDlg::stepLens(int direction)
{
    unsigned p = 0;
    if (!OV5642Camera::getLiquidLensPosition(p)) {
        // Position unknown: a step from the 0 that a failed read gives would send the lens
        // across its whole range.
        ui->LABEL_LENS_MSG->setText(QStringLiteral("?"));
        return;
    }
    if (direction < 0 && p >= kLensStep)
        p -= kLensStep;
    else if (direction > 0 && p + kLensStep < kLensButtonLimit)
        p += kLensStep;
    m_lensPosition = p;
    if (moveLensConfirmed(p))
        ui->LABEL_LENS_MSG->setText(QString::number(p));
    else
        ui->LABEL_LENS_MSG->setText(QStringLiteral("%1 ?").arg(p));
}

void LensbenchDlg::on_BUTTON_LENS_MINUS_clicked() { stepLens(-1); }
void LensbenchDlg::on_BUTTON_LENS_PLUS_clicked() { stepLens(+1); }

void LensbenchDlg::startAutoFocus(bool needsStick, bool askName, bool countAfterFocus, bool saveSweepFrames)
{
    if (needsStick && !m_usbMonitor.searchUSB()) {
        warningBox(QStringLiteral("Please insert USB"));
        return;
    }
    QString prefix;
    if (askName) {
        const std::string serial = lensbench::readMainIni(lensbench::kSerialNumberKey);
        KeyboardDlg keyboard(nullptr);
        keyboard.setDateTimeConvertFormatOn(true);
        keyboard.setText(QStringLiteral("%1_").arg(QString::fromStdString(serial)));
        if (keyboard.exec() != QDialog::Accepted)
            return;
        // The prefix names files and a folder on the stick.
        prefix = lensbench::safeName(keyboard.text());
        if (prefix.isEmpty()) {
            warningBox(QStringLiteral("folder name empty."));
            return;
        }
    }
    SetUIControlState(false);
    ui->LABEL_AUTO_FOCUS_MSG->hide();
    ui->EDIT_AUTO_FOCUS_MSG->clear();
    if (m_camera->isOpen || m_grabThread)
        stopCamera();
    m_afThread = new AFThread(nullptr);
    connect(m_afThread, &AFThread::completed, this, &LensbenchDlg::AF_Completed);
    connect(m_afThread, &AFThread::sendData, this, &LensbenchDlg::receiveLensData);
    connect(m_afThread, &QThread::finished, m_afThread, &QObject::deleteLater);
    m_afThread->registerCamera(m_camera, frameBuffer(1), m_tb);
    m_afThread->registerCellcounter(m_engine, countAfterFocus);
    m_afThread->registerImReaderWriter(m_tiffWriter, saveSweepFrames);
    if (askName)
        m_afThread->setPrefix(prefix);
    m_afThread->start(QThread::InheritPriority);
}

void LensbenchDlg::on_BUTTON_AUTO_FOCUS_clicked() { startAutoFocus(false, false, false, false); }
void LensbenchDlg::on_BUTTON_AUTO_FOCUS_WITH_SAVE_clicked() { startAutoFocus(true, false, false, true); }
void LensbenchDlg::on_BUTTON_AF_COUNT_clicked() { startAutoFocus(true, true, true, false); }

void LensbenchDlg::receiveLensData(QString text)
{
    ui->EDIT_AUTO_FOCUS_MSG->append(text);
    update();
}

void LensbenchDlg::AF_Completed(bool)
{
    if (m_afThread) {
        // The camera is opened again below: the sweep must have ended first, without a
        // time limit (its lens and frame waits are bounded and end on the stop request).
        // The thread deletes itself once finished (deleteLater); only the pointer is dropped here.
        if (m_afThread->isRunning()) {
            m_afThread->stop();
            m_afThread->wait();
        }
        m_afThread = nullptr;
    }
    m_selectedCalibrationFile = lensbench::calibrationFile(m_tb);
    m_camera->open(m_currentMode, kplat::path(m_selectedCalibrationFile), false);
    m_frameWidth = m_camera->width;
    m_frameHeight = m_camera->height;
    unsigned p = 0;
    OV5642Camera::getLiquidLensPosition(p);
    ui->LABEL_LENS_MSG->setText(QString::number(p));
    startCamera(m_currentMode);
    SetUIControlState(true);
}

void LensbenchDlg::on_BUTTON_FOCUS_VALUE_clicked()
{
    double value = 0;
    if (pauseLiveView())
        m_engine->find_focus_value(frameBuffer(m_currentMode), m_camera->width, m_camera->height, value,
                                   Corvane::FOCUS_VALUE_DARK_EDGE, Corvane::FOCUS_CONVERT_BGR2GRAY,
                                   Corvane::FOCUS_WINDOW_640x480);
    resumeLiveView();
    ui->EDIT_AUTO_FOCUS_MSG->append(QString::number(value, 'g', 6));
}
