/*
 * Runs a two-step wizard in which page selects the step and its picture, while a worker thread
 * does the measuring so that the window can keep painting. Start creates the thread; its
 * completion signal brings control back to the dialog, which waits for the thread, deletes it and
 * moves page on, or to 3 on failure. Skip moves page on without a thread. The running flag selects
 * the in-progress pictures and, together with finished, decides whether the bar is drawn.
 */
#include "CalibrateBackgroundDlg.h"

#include "ui_CalibrateBackgroundDlg.h"

#include "Pictures.h"
#include "Settings.h"
#include "VuziZera.h"

#include "Sleep.h"

#include <QApplication>
#include <QPainter>

namespace {

#define CALIBRATION ":/message/calibration/UI/message/calibration/"

const QRect kStartSpot(20, 214, 133, 43);
const QRect kSkipSpot(174, 214, 133, 43);
const QRect kExitSpot(326, 214, 133, 43);
// The same rectangle as the skip button, which showExitAlone() hides before using it.
const QRect kExitAloneSpot(174, 214, 133, 43);
constexpr int kProgressMs = 150;

}  // namespace

CalibrateBackgroundDlg::CalibrateBackgroundDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::CalibrateBackgroundDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    setGeometry(156, 90, 480, 299);
    showStartButtons();
    step1Picture.load(QStringLiteral(CALIBRATION "popup_calibrate_background_step1.png"));
    step1RunningPicture.load(QStringLiteral(CALIBRATION "popup_calibrate_background_step1_progress.png"));
    step2Picture.load(QStringLiteral(CALIBRATION "popup_calibrate_background_step2.png"));
    step2RunningPicture.load(QStringLiteral(CALIBRATION "popup_calibrate_background_step2_progress.png"));
    completedPicture.load(QStringLiteral(CALIBRATION "popup_calibrate_completed.png"));
    failedPicture.load(QStringLiteral(CALIBRATION "Calibration Failed.png"));
    barPicture.load(QStringLiteral(":/ob_ui/UI/bar_100.bmp"));
    // One pixel per 150 ms tick fills the 305-pixel bar in about 46 seconds; it shows activity,
    // not measured progress.
    progressTimer.setInterval(kProgressMs);
    connect(&progressTimer, &QTimer::timeout, this, &CalibrateBackgroundDlg::InvalidateProgressbar);
}

CalibrateBackgroundDlg::~CalibrateBackgroundDlg()
{
    if (thread) {
        // run() starts no event loop, so quit() does not cut a step short; wait() gives it up to
        // two minutes to finish.
        thread->quit();
        // A step is bounded (preset writes, frame settling); a thread that does
        // not end is left alone rather than deleted while it runs.
        if (thread->wait(120000))
            delete thread;
        thread = nullptr;
    }
    delete ui;
}

void CalibrateBackgroundDlg::showStartButtons()
{
    ui->BUTTON_START->setGeometry(kStartSpot);
    ui->BUTTON_SKIP->setGeometry(kSkipSpot);
    ui->BUTTON_EXIT->setGeometry(kExitSpot);
    ui->BUTTON_START->show();
    ui->BUTTON_SKIP->show();
    ui->BUTTON_EXIT->show();
}

void CalibrateBackgroundDlg::showExitAlone()
{
    ui->BUTTON_START->hide();
    ui->BUTTON_SKIP->hide();
    ui->BUTTON_EXIT->setGeometry(kExitAloneSpot);
    ui->BUTTON_EXIT->show();
}

void CalibrateBackgroundDlg::on_BUTTON_START_clicked()
{
    // Pages 2 and 3 have no step to run, and a non-null thread means a step is still in progress.
    if (page > 1 || thread)
        return;
    thread = new CalibratingThread(nullptr);
    // The wizard deletes the thread when it reports; no deleteLater as well.
    connect(thread, &CalibratingThread::Calibrate_completed, this, &CalibrateBackgroundDlg::Calibrate_Step_Completed);
    running = true;
    finished = false;
    progress = 0;
    ui->BUTTON_EXIT->hide();
    ui->BUTTON_SKIP->hide();
    ui->BUTTON_START->hide();
    if (page == 0)
        repaint();
    const int step = page + 1;
    kplat::sleepMs(100);
    QApplication::processEvents();
    progressTimer.start();
    // Must come before start(): run() returns without a signal for a step other than 1 or 2, and
    // the wizard would then stay without buttons. Page 0 gives step 1, page 1 gives step 2.
    thread->setCalibrateStep(step);
    thread->start(QThread::InheritPriority);
}

void CalibrateBackgroundDlg::on_BUTTON_SKIP_clicked()
{
    if (page == 0) {
        running = false;
        page = 1;
        progress = 0;
        showStartButtons();
    } else if (page == 1) {
        // Skipping the second step ends on the completed picture, whether the first step ran or
        // was skipped.
        page = 2;
        showExitAlone();
    }
    update();
}

void CalibrateBackgroundDlg::on_BUTTON_EXIT_clicked()
{
    close();
}

void CalibrateBackgroundDlg::InvalidateProgressbar()
{
    if (running)
        update();
}

// Runs on the GUI thread: the worker emits the signal, so the automatic connection queues the call
// to this dialog's event loop. That makes it possible to wait for the thread and touch widgets
// here.
void CalibrateBackgroundDlg::Calibrate_Step_Completed(bool ok)
{
    // finished is still false, so the repaint draws the bar, and the limit in paintEvent() holds
    // it at 305 pixels.
    progress = kProgressFull;
    repaint();
    kplat::sleepMs(500);

    if (thread) {
        thread->quit();
        thread->wait(120000);  // it has reported: only its return is left
        delete thread;
        thread = nullptr;
    }
    running = false;
    finished = true;
    progressTimer.stop();
    if (ok) {
        // Copied here on the GUI thread, where the clock rewrites dateText.
        theApp.calibrationUpdateTime = theApp.dateText;
        ksettings::write(ksettings::kCalibrationUpdateTime, theApp.calibrationUpdateTime.toStdString());
        if (page == 0) {
            page = 1;
            showStartButtons();
        } else {
            page = 2;
            showExitAlone();
        }
    } else {
        page = 3;
        showExitAlone();
    }
    repaint();
    kplat::sleepMs(500);
}

void CalibrateBackgroundDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Page 3 has no case of its own and keeps this picture.
    const QPixmap* picture = &failedPicture;
    switch (page) {
    case 0: picture = running ? &step1RunningPicture : &step1Picture; break;
    case 1: picture = running ? &step2RunningPicture : &step2Picture; break;
    case 2: picture = &completedPicture; break;
    default: break;
    }
    painter.drawPixmap(QRect(0, 0, 480, 299), *picture);
    if (running && !finished) {
        // The bar grows with each paint, not each timer tick, so a repaint for another reason also
        // moves it on by one pixel.
        progress = std::min(progress + 1, int(kProgressFull));
        painter.drawPixmap(QRect(87, 242, progress, 8), barPicture);
    }
}
