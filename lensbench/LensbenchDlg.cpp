#include "LensbenchDlg.h"

#include "ui_LensbenchDlg.h"

#include "AFThread.h"
#include "CellCounter.h"
#include "ExitStatus.h"
#include "GrabThread.h"
#include "ImReaderWriter.h"
#include "LensbenchFiles.h"
#include "LensbenchIni.h"
#include "OV5642Camera.h"
#include "QCMeasurer.h"
#include "Paths.h"
#include "SlideController.h"
#include "Sleep.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace
{

// lensbench ends through EXIT only, always with this status.
constexpr int kExitStatus = 4;
// The navigator box in the view's top-left corner.
constexpr int kNavigatorWidth = 50;
constexpr int kNavigatorHeight = 34;
constexpr int kViewWidth = 640;
constexpr int kViewHeight = 480;
// Pause after closing the camera before it is opened again or deleted.
constexpr unsigned long kCameraClosePauseMs = 500;

const int kModeWidth[3] = {640, 1280, 2592};
const int kModeHeight[3] = {480, 960, 1944};

QPoint rounded(const QPointF &p)
{
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

} // namespace

LensbenchDlg::LensbenchDlg(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint), ui(new Ui::LensbenchDlg)
{
    ui->setupUi(this);
    // The slide and soak-test panels are built but not offered.
    ui->BUTTON_SLIDE_MENU->setEnabled(false);
    ui->BUTTON_TEST_MENU->setEnabled(false);

    std::string centre;
    lensbench::ReadPrivateProfileString(lensbench::kLensCenterKey.section, lensbench::kLensCenterKey.key, "", centre,
                                        kplat::path(lensbench::kMainIni));
    ui->LABEL_LENS_CENTER_POSITION->setText(QString::fromStdString(centre));

    for (int m = 0; m < 3; ++m) {
        m_frameBuffers[m].reset(new unsigned char[static_cast<size_t>(kModeWidth[m]) * kModeHeight[m] * 3]());
        m_pixmaps[m] = QPixmap(kModeWidth[m], kModeHeight[m]);
        // Shown until the first frame of the mode is handed over.
        m_pixmaps[m].fill(Qt::black);
    }
    m_viewRect = QRect(0, 0, kViewWidth, kViewHeight);

    m_camera = new OV5642Camera(true);
    // lensbench reports camera failures in its labels and message boxes only.
    m_camera->setErrorLogging(false);
    m_tb = true;
    ui->RADIOBUTTON_TB->setChecked(true);
    m_selectedCalibrationFile = lensbench::calibrationFile(m_tb);
    m_currentMode = -1;
    on_BUTTON_1280_clicked();

    unsigned position = 0;
    OV5642Camera::getLiquidLensPosition(position);
    ui->LABEL_LENS_MSG->setText(QString::number(position));
    ui->RADIOBUTTON_HIGH_REG->setChecked(true);

    m_slideController = new SlideController();
    m_slideStepSize = m_slideController->getCurrentStepSize();
    m_slidePosition = 0;

    // Concentrations come from the instrument's own constants (which the QC panel
    // measures), not from fixed numbers.
    m_engine = new Corvane::CellCounter(3, 1944, 2592, lensbench::readMainIniFloat(lensbench::kVolumeFactorKey),
                                        lensbench::readMainIniFloat(lensbench::kLensMagnificationKey), 1.40f);
    m_tiffWriter = new ImReaderWriter();

    on_BUTTON_MENU_clicked();
    on_RADIOBUTTON_EXPOSURE_clicked();
    ui->RADIOBUTTON_EXPOSURE->setChecked(true);

    connect(this, &LensbenchDlg::signalSetImageData, ui->m_ImageFrame, &ImageFrame::slotSetImageData);
    connect(ui->m_ImageFrame, &ImageFrame::signalMouseDoubleClicked, this, &LensbenchDlg::slotMouseDoubleClicked);
    ui->m_ImageFrame->hide();
    ui->m_ImageFrame->setSignalMouseDoubleClickedEvent(true);
}

LensbenchDlg::~LensbenchDlg()
{
    finishCameraWorkers();
    stopCamera();
    delete m_camera;
    delete m_engine;
    delete m_tiffWriter;
    delete m_slideController;
    delete m_qcMeasurer;
    delete ui;
}

unsigned char *LensbenchDlg::frameBuffer(int mode) const
{
    return mode >= 0 && mode < 3 ? m_frameBuffers[mode].get() : nullptr;
}

// ---------------------------------------------------------------- live view

void LensbenchDlg::startCamera(int mode)
{
    m_currentMode = mode;
    m_grabThread = new GrabThread(nullptr);
    connect(m_grabThread, &GrabThread::grabDone, this, &LensbenchDlg::updateFrame, Qt::QueuedConnection);
    connect(this, &LensbenchDlg::updateFrameDone, m_grabThread, qOverload<>(&GrabThread::grab), Qt::DirectConnection);
    m_grabThread->registerCamera(m_camera, frameBuffer(mode));
    m_grabThread->start(QThread::InheritPriority);
}

void LensbenchDlg::stopCamera()
{
    if (m_grabThread) {
        // Without a time limit: the thread may be copying out of the camera's frame,
        // which the close below frees. Every wait inside the camera is bounded, so
        // the thread ends within one frame.
        m_grabThread->stop();
        m_grabThread->wait();
        delete m_grabThread;
        m_grabThread = nullptr;
    }
    if (m_camera && m_camera->isOpen) {
        m_camera->close();
        kplat::sleepMs(kCameraClosePauseMs);
    }
}

void LensbenchDlg::updateFrame() { update(m_viewRect); }

void LensbenchDlg::SetNavigatorRect(QRect &rect)
{
    int x, y, w, h;
    switch (m_currentMode) {
    case 0:
        rect = QRect(0, 0, kNavigatorWidth, kNavigatorHeight);
        return;
    case 1:
        x = m_viewOffsetX * kNavigatorWidth / 1280;
        y = m_viewOffsetY * kNavigatorHeight / 960;
        w = 25;
        h = 17;
        break;
    case 2:
        x = m_viewOffsetX * kNavigatorWidth / 2592;
        y = m_viewOffsetY * kNavigatorHeight / 1944;
        w = 12;
        h = 8;
        break;
    default:
        rect = QRect();
        return;
    }
    rect = QRect(x < 0 ? 0 : x, y < 0 ? 0 : y, w, h);
}

void LensbenchDlg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    unsigned char *buffer = frameBuffer(m_currentMode);
    const bool live = m_grabThread && m_grabThread->isRunning();
    if (buffer && m_frameWidth > 0 && m_frameHeight > 0 && m_frameWidth <= kModeWidth[m_currentMode] &&
        m_frameHeight <= kModeHeight[m_currentMode]) {
        QPixmap &pixmap = m_pixmaps[m_currentMode];
        // From a grab request until its hand-over the grab thread writes this
        // buffer: only a frame handed over is converted. Paints in between (a drag,
        // a label, the image frame shown or hidden) draw the last frame again.
        if (!live || !m_grabThread->grabPending())
            pixmap.convertFromImage(
                QImage(buffer, m_frameWidth, m_frameHeight, m_frameWidth * 3, QImage::Format_RGB888));
        painter.drawPixmap(0, 0, pixmap, m_viewOffsetX, m_viewOffsetY, kViewWidth, kViewHeight);
    }
    painter.setPen(QColor(255, 0, 0, 255));
    painter.drawRect(QRect(0, 0, kNavigatorWidth, kNavigatorHeight));
    QRect navigator;
    SetNavigatorRect(navigator);
    if (!navigator.isNull())
        painter.drawRect(navigator);
    painter.end();
    if (live)
        emit updateFrameDone();
}

void LensbenchDlg::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = rounded(event->localPos());
    m_dragging = m_viewRect.contains(p, true);
    if (m_dragging)
        m_lastPoint = p;
}

void LensbenchDlg::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = rounded(event->localPos());
    if (!m_dragging || !m_viewRect.contains(p))
        return;
    const int mode = m_camera ? m_camera->mode : -1;
    const int w = mode >= 0 && mode < 3 ? kModeWidth[mode] : 0;
    const int h = mode >= 0 && mode < 3 ? kModeHeight[mode] : 0;
    m_viewOffsetX = qBound(0, m_lastPoint.x() - p.x() + m_viewOffsetX, qMax(0, w - kViewWidth));
    m_viewOffsetY = qBound(0, m_lastPoint.y() - p.y() + m_viewOffsetY, qMax(0, h - kViewHeight));
    m_lastPoint = p;
    update(m_viewRect);
}

void LensbenchDlg::mouseReleaseEvent(QMouseEvent *) { m_dragging = false; }

void LensbenchDlg::keyPressEvent(QKeyEvent *event)
{
    // A USB keyboard's Escape would reject the dialog and end the program without
    // closing the camera; no key has a meaning in this window.
    event->ignore();
}

void LensbenchDlg::SetUIControlState(bool on)
{
    ui->FRAME_CAMERA_PANEL->setEnabled(on);
    ui->FRAME_LIQUID_LENS_PANEL->setEnabled(on);
    ui->FRAME_MENU_PANEL->setEnabled(on);
    ui->FRAME_SLIDE_CONTROL_PANEL->setEnabled(on);
    ui->FRAME_TEST_PANEL->setEnabled(on);
    ui->BUTTON_MENU->setEnabled(on);
    // EXIT would delete the camera under the worker that owns it (in the middle of
    // rewriting a calibration file, for one).
    ui->BUTTON_EXIT->setEnabled(on);
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- camera

void LensbenchDlg::openCameraForPanel(int mode, bool keepOffsets)
{
    if (m_camera->isOpen || m_grabThread)
        stopCamera();
    m_camera->open(mode, kplat::path(m_selectedCalibrationFile), false);
    if (!keepOffsets)
        m_viewOffsetX = m_viewOffsetY = 0;
    m_frameWidth = m_camera->width;
    m_frameHeight = m_camera->height;
    startCamera(mode);
    getReg();
}

void LensbenchDlg::on_BUTTON_1280_clicked()
{
    m_crop = false;
    m_selectedCalibrationFile = lensbench::calibrationFile(m_tb);
    openCameraForPanel(1, false);
}

// ---------------------------------------------------------------- panels

void LensbenchDlg::setCurrentPanel(int panel)
{
    m_previousPanel = m_currentPanel;
    m_currentPanel = panel;
}

void LensbenchDlg::on_BUTTON_MENU_clicked()
{
    const bool leavingQc = m_currentPanel == PanelQc;
    setCurrentPanel(PanelMenu);
    ui->FRAME_MENU_PANEL->show();
    ui->FRAME_CAMERA_PANEL->hide();
    ui->FRAME_LIQUID_LENS_PANEL->hide();
    ui->FRAME_QC_PANEL->hide();
    ui->FRAME_SLIDE_CONTROL_PANEL->hide();
    ui->FRAME_TEST_PANEL->hide();
    ui->m_ImageFrame->hide();
    if (leavingQc)
        leaveQcPanel();
}

void LensbenchDlg::on_BUTTON_CAMERA_MENU_clicked()
{
    setCurrentPanel(PanelCamera);
    ui->FRAME_CAMERA_PANEL->show();
    ui->FRAME_MENU_PANEL->hide();
}

void LensbenchDlg::on_BUTTON_LIQUID_LENS_MENU_clicked()
{
    setCurrentPanel(PanelLiquidLens);
    ui->FRAME_LIQUID_LENS_PANEL->show();
    ui->FRAME_MENU_PANEL->hide();
}

void LensbenchDlg::on_BUTTON_QC_MENU_clicked()
{
    setCurrentPanel(PanelQc);
    ui->FRAME_QC_PANEL->show();
    ui->FRAME_MENU_PANEL->hide();
    ui->FRAME_CAMERA_PANEL->hide();
    ui->FRAME_LIQUID_LENS_PANEL->hide();
    ui->FRAME_SLIDE_CONTROL_PANEL->hide();
    ui->FRAME_TEST_PANEL->hide();
    enterQcPanel();
}

void LensbenchDlg::on_BUTTON_SLIDE_MENU_clicked()
{
    ui->FRAME_SLIDE_CONTROL_PANEL->show();
    ui->FRAME_MENU_PANEL->hide();
}

void LensbenchDlg::on_BUTTON_TEST_MENU_clicked()
{
    ui->FRAME_TEST_PANEL->show();
    ui->FRAME_MENU_PANEL->hide();
}

void LensbenchDlg::on_BUTTON_EXIT_clicked()
{
    if (m_camera && m_camera->isOpen) {
        stopCamera();
        kplat::sleepMs(kCameraClosePauseMs);
    }
    stopCamera(); // a live view without an open camera
    // Deleting the camera switches the sensor off.
    delete m_camera;
    m_camera = nullptr;
    kapp::exitProcess(kExitStatus);
}
