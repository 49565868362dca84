// The slide panel (slide in and out, step moves, an image series at six slide
// positions) and the soak-test panel (a lens step and a stored frame every ten
// minutes). The window keeps both menu buttons disabled; the handlers behave as
// the bench work expects when they are reached. Also the members that no widget
// on the screen reaches.
#include "Commands.h"
#include "GrabThread.h"
#include "ImReaderWriter.h"
#include "LensbenchDlg.h"
#include "LensbenchFiles.h"
#include "OV5642Camera.h"
#include "PanelLogic.h"
#include "Paths.h"
#include "SlideController.h"
#include "Sleep.h"
#include "ui_LensbenchDlg.h"

#include <QComboBox>
#include <QDateTime>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The soak test stores a frame every ten minutes.
constexpr int kSoakIntervalMs = 600000;
// Frames asked for before a wait for a handed-out frame gives up, and the pause between asks.
constexpr int kFrameAttempts = 200;
constexpr unsigned long kFramePauseMs = 10;
// Longest wait for the grabber's next frame (real time; a frame comes every 66 ms in mode 2).
constexpr unsigned kNextFrameWaitMs = 1000;
// After a series the slide is taken back seven steps, 500 ms apart.
constexpr int kSlideReturnMoves = 7;
// Seven moves with this pause take at least 3.5 s per series.
constexpr unsigned long kSlideReturnPauseMs = 500;
constexpr int kSyncTimeoutMs = 10000;

}  // namespace

// ---------------------------------------------------------------- slide panel

void LensbenchDlg::do_slide_in()
{
    // start() and position 0 belong together: the step buttons count from here, so resetting only
    // one of them would make the displayed position wrong.
    m_slideController->start();
    m_slidePosition = 0;
    ui->LABEL_LENS_MSG->setText(lbpanel::slideText(0, m_slideStepSize));
}

void LensbenchDlg::do_slide_out()
{
    m_slideController->stop();
}

void LensbenchDlg::on_BUTTON_SLIDE_IN_clicked() { do_slide_in(); }
void LensbenchDlg::on_BUTTON_SLIDE_OUT_clicked() { do_slide_out(); }

void LensbenchDlg::on_BUTTON_SLIDE_MOVE_IN_clicked()
{
    // When the step is refused, neither the label nor the slide moves, which keeps the counted
    // position and the commands sent in step.
    if (!lbpanel::stepSlidePosition(m_slidePosition, +1))
        return;
    ui->LABEL_LENS_MSG->setText(lbpanel::slideText(m_slidePosition, m_slideStepSize));
    // The first argument is the direction: 0 moves in, 1 moves out, as in the handler below.
    m_slideController->move(0, m_slideStepSize);
}

void LensbenchDlg::on_BUTTON_SLIDE_MOVE_OUT_clicked()
{
    if (!lbpanel::stepSlidePosition(m_slidePosition, -1))
        return;
    ui->LABEL_LENS_MSG->setText(lbpanel::slideText(m_slidePosition, m_slideStepSize));
    m_slideController->move(1, m_slideStepSize);
}

int LensbenchDlg::takeFrames(int count)
{
    // A frame counts once the grabber has delivered it after the one before: a request of a
    // frame already converted hands it out again at once, and nothing would be discarded.
    int taken = 0;
    while (taken < count && m_camera->waitForGrab(m_camera->framesGrabbed.load(), kNextFrameWaitMs) &&
           m_camera->getFrame(false, 40, 20, 100) != nullptr)
        ++taken;
    return taken;
}

void LensbenchDlg::on_BUTTON_SLIDE_AUTO_SAVE_clicked() { do_slide_auto_save(); }

// For each series, stores one image per slide position, steps the slide in after each image and
// takes it back at the end. With m_slideSeriesCount at 0 nothing is stored.
void LensbenchDlg::do_slide_auto_save()
{
    static const char* const modeNames[3] = {"VGA", "1280", "5M"};
    // Also the index into the three tables below; a mode outside 0 to 2 falls back to 1, so they
    // are never read out of bounds.
    const int mode = m_currentMode >= 0 && m_currentMode <= 2 ? m_currentMode : 1;
    static const int widths[3] = {640, 1280, 2592};
    static const int heights[3] = {480, 960, 1944};
    // The series' frames are taken by this thread: the live view's hand-off is held.
    const bool paused = pauseLiveView();
    // Two frames are drawn first, as a trial that the live view can be held. If it cannot, the
    // series is given up before the slide moves.
    takeFrames(2);
    resumeLiveView();
    if (!paused)
        return;
    const QString folder = kplat::path(QStringLiteral("/media/disk"));
    for (int tr = 0; tr < m_slideSeriesCount; ++tr) {
        for (int sn = 0; sn < kSlidePositionsPerSeries; ++sn) {
            // In the 5M mode three frames are drawn here before the image is stored; the smaller
            // modes leave the live view running for a second instead.
            if (mode == 2) {
                pauseLiveView();
                takeFrames(3);
                resumeLiveView();
            } else {
                kplat::sleepMs(1000);
            }
            char name[96];
            // The masks keep each register at two hex digits. Example: series 0, 5M, registers
            // 0x01 and 0xA0, lens 500, position 2, step size 100 give
            // "TR0000_5M_E0x01a0_FV500_SN2_SS100.tif".
            std::snprintf(name, sizeof name, "TR%04d_%s_E0x%02x%02x_FV%d_SN%d_SS%d.tif", tr, modeNames[mode],
                          m_regHigh & 0xFFu, m_regLow & 0xFFu, static_cast<int>(m_lensPosition), sn,
                          static_cast<int>(m_slideStepSize));
            // The live view stays held while the buffer is written out. If it cannot be held, this
            // image is skipped but the slide still advances, so SN keeps naming the position.
            if (pauseLiveView())
                m_tiffWriter->_writeQcTiff((folder + QLatin1Char('/') + QString::fromLatin1(name)).toStdString(),
                                           frameBuffer(mode), 1, "", "", "", 0.0f, 0.0f, 0.0f, 0.0f, widths[mode],
                                           heights[mode]);
            resumeLiveView();
            kplat::commands().run(QStringLiteral("sync"), {}, kSyncTimeoutMs);
            // Moves after storing, so SN0 is the position at which the series began.
            m_slideController->move(0, m_slideStepSize);
            char text[96];
            std::snprintf(text, sizeof text, "Step=%d\nStep size=%d TR%d\n", sn, static_cast<int>(m_slideStepSize),
                          tr);
            ui->LABEL_LENS_MSG->setText(QString::fromLatin1(text));
        }
        for (int i = 0; i < kSlideReturnMoves; ++i) {
            m_slideController->move(1, m_slideStepSize);
            kplat::sleepMs(kSlideReturnPauseMs);
        }
        // Starts the slide anew, so the next series does not depend on where the return moves
        // ended.
        m_slideController->start();
    }
}

// ---------------------------------------------------------------- soak test

void LensbenchDlg::on_BUTTON_START_clicked()
{
    // Everything is disabled first, then the test panel with its Stop button is enabled again. The
    // other order would lock Stop as well and leave no way to end the test.
    SetUIControlState(false);
    ui->FRAME_TEST_PANEL->setEnabled(true);
    ui->BUTTON_START->setEnabled(false);
    ui->BUTTON_STOP->setEnabled(true);
    if (m_camera->isOpen || m_grabThread) {
        stopCamera();
        kplat::sleepMs(500);
    }
    m_selectedCalibrationFile = lensbench::calibrationFile(m_tb);
    // Mode 1 delivers the 1280 x 960 frames that TemperatureHumidityTest() insists on.
    m_camera->open(1, kplat::path(m_selectedCalibrationFile), false);
    m_frameWidth = m_camera->width;
    m_frameHeight = m_camera->height;
    startCamera(1);
    // Negative values are cut to 0 before the cast: -5 would otherwise become 4294967291 as a lens
    // position.
    m_testLensCenter = static_cast<unsigned>(std::max(0, lensbench::readMainIniInt(lensbench::kLensCenterKey)));
    // Without a stick the timer is not started and the controls are given back; the camera keeps
    // running in mode 1.
    if (!m_usbMonitor.searchUSB()) {
        ui->LABEL_MSG->setText(QStringLiteral("no search usb"));
        SetUIControlState(true);
        ui->BUTTON_START->setEnabled(true);
        ui->BUTTON_STOP->setEnabled(false);
        return;
    }
    ui->LABEL_MSG->setText(QStringLiteral("mounted usb"));
    // The connection outlives Stop. Without UniqueConnection a second Start would add another one,
    // and each timeout would then move the lens and store a frame twice.
    connect(&m_soakTestTimer, &QTimer::timeout, this, &LensbenchDlg::TemperatureHumidityTest, Qt::UniqueConnection);
    // The first frame comes after a full interval, not at once.
    m_soakTestTimer.start(kSoakIntervalMs);
}

void LensbenchDlg::on_BUTTON_STOP_clicked()
{
    m_soakTestTimer.stop();
    SetUIControlState(true);
    ui->BUTTON_START->setEnabled(true);
    ui->BUTTON_STOP->setEnabled(false);
}

// One round of the soak test: moves the lens on, reads its position back, copies one frame and
// stores it. It runs in the window's thread, called by the timer.
void LensbenchDlg::TemperatureHumidityTest()
{
    unsigned p = 0;
    // A failed read counts as position 0, so the next position is still computed from a defined
    // value.
    if (!OV5642Camera::getLiquidLensPosition(p))
        p = 0;
    const unsigned next = lbpanel::soakNextLensPosition(p, m_testLensCenter);
    moveLensConfirmed(next);
    unsigned readBack = 0;
    OV5642Camera::getLiquidLensPosition(readBack);

    constexpr size_t kFrameBytes = 1280u * 960u * 3u;
    bool copied = false;
    // The size check protects the memcpy below, which copies a fixed 1280 x 960 x 3 = 3686400
    // bytes: a smaller frame would be read past its end.
    if (pauseLiveView() && m_camera->width == 1280 && m_camera->height == 960) {
        for (int i = 0; i < kFrameAttempts && !copied; ++i) {
            const unsigned char* f = m_camera->getFrame(false, 40, 20, 100);
            if (f) {
                std::memcpy(frameBuffer(1), f, kFrameBytes);
                copied = true;
            } else {
                kplat::sleepMs(kFramePauseMs);
            }
        }
    }
    if (copied) {
        // The file name carries the position read back from the lens, while the label at the end
        // shows the position that was asked for.
        const QString name = lbpanel::soakImageName(QDateTime::currentSecsSinceEpoch(), readBack);
        m_tiffWriter->_writeQcTiff(kplat::path(name).toStdString(), frameBuffer(1), 1, "", "", "", 0.0f, 0.0f, 0.0f,
                                   0.0f, 1280, 960);
    }
    // Called on every path, also when no frame came or the size did not fit, so that the live view
    // does not stay held until the next round.
    resumeLiveView();
    ::sync();
    ui->LABEL_MSG->setText(QString::number(next));
}

// ---------------------------------------------------------------- members no widget reaches

void LensbenchDlg::create_control_combobox()
{
    QComboBox* box = ui->control_comboBox;
    box->clear();
    box->addItems({"Exposure", "Gain", "Red", "Green", "Blue", "Noise(Y)", "Noise(U)", "Noise(V)", "Slide(in)",
                   "Slide(out)", "Slide step size", "Slide iteration"});
    // Connected after the box is filled, so on the first call the index change caused by
    // addItems() does not run changeItem(). A repeated call adds no second connection.
    connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, &LensbenchDlg::changeItem,
            Qt::UniqueConnection);
}

void LensbenchDlg::create_operation_combobox()
{
    // Its choices have no handler: the box is only filled.
    ui->operation_comboBox->clear();
    ui->operation_comboBox->addItems(
        {"Auto focusing", "Calibration", "Auto save", "Save image", "Save ini", "Slide auto save"});
}

// The numbers are positions in the list of create_control_combobox(): 8 is "Slide(in)", 9
// "Slide(out)", 11 "Slide iteration". Reordering that list means changing them here and in
// get_current_register_value().
void LensbenchDlg::changeItem()
{
    const int index = ui->control_comboBox->currentIndex();
    m_controlIndex = index;
    get_current_register_value();
    if (index == 8)
        do_slide_in();
    else if (index == 9)
        m_slideController->stop();
    else if (index == 11)
        m_slideSeriesCount = 0;
}

void LensbenchDlg::get_current_register_value()
{
    // Entries 0 to 4 are passed on to getReg() through m_selectedRegister; 5 to 7 are read
    // directly below. Any other index, such as the -1 of an empty box, leaves the text as it was.
    if (m_controlIndex >= 0 && m_controlIndex <= 4) {
        m_selectedRegister = m_controlIndex;
        getReg();
        return;
    }
    static const struct {
        int index;
        uint16_t reg;
        const char* format;
    } noise[3] = {{5, 0x5283, "Noise(Y)=0x%02X"}, {6, 0x5284, "Noise(U)=0x%02X"}, {7, 0x5286, "Noise(V)=0x%02X"}};
    for (const auto& n : noise) {
        if (n.index != m_controlIndex)
            continue;
        unsigned short v = 0;
        m_camera->get(n.reg, v);
        char text[32];
        // Only the low byte is shown: 0x0108 appears as 0x08. The longest text has 13 characters
        // and fits the buffer.
        std::snprintf(text, sizeof text, n.format, v & 0xFFu);
        m_regText = QString::fromLatin1(text);
    }
}

void LensbenchDlg::do_save_ini() { on_BUTTON_SAVE_INI_clicked(); }

void LensbenchDlg::do_crop_mode()
{
    stopCamera();
    // Built from the register bytes already held; the camera is not read again after the stop.
    m_regText = lbpanel::registerText(0, m_regHigh, m_regLow);
}

void LensbenchDlg::do_save_image() {}
void LensbenchDlg::on_BUTTON_MINUS10_clicked() {}
void LensbenchDlg::on_BUTTON_MINUS_clicked() {}
void LensbenchDlg::on_BUTTON_PLUS_clicked() {}
void LensbenchDlg::on_BUTTON_PLUS10_clicked() {}
// The two requests only set a flag and return; no frame is touched in the click itself.
void LensbenchDlg::on_BUTTON_GET_INSTANT_MEAN_clicked() { m_instantMeanRequested = true; }
void LensbenchDlg::on_BUTTON_GET_FOCUS_VALUE_clicked() { m_focusValueRequested = true; }
