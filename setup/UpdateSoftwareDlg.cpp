#include "UpdateSoftwareDlg.h"

#include "ui_UpdateSoftwareDlg.h"

#include "InitDlg.h"
#include "Pictures.h"
#include "SoftwareUpdate.h"
#include "UpdateSoftwareThread.h"
#include "VuziZera.h"

#include "Sleep.h"

#include <QApplication>
#include <QPainter>

namespace {

// Macros rather than constants, because the paths are joined with neighbouring string literals at
// compile time.
#define UPDATE ":/message/update/UI/message/update_software/"
#define BUTTON ":/message/buttons/UI/message/button/"

// Both names go into one arg() call, which fills %1 and %2 in a single pass, so text inserted for
// %1 is not searched for markers again.
QString buttonSheet(const char* normal, const char* pressed)
{
    return QStringLiteral("QPushButton {\nborder-image: url(" BUTTON "%1);\n}\nQPushButton:pressed {\nborder-image: url(" BUTTON "%2);\n}")
        .arg(QLatin1String(normal), QLatin1String(pressed));
}

// One bar pixel per tick: the 305 pixels take about 152 seconds to fill.
constexpr int kProgressMs = 500;

}  // namespace

UpdateSoftwareDlg::UpdateSoftwareDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::UpdateSoftwareDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    setGeometry(156, 90, 480, 299);
    ui->BUTTON_START->setStyleSheet(buttonSheet("popup_start_on.png", "popup_start_off.png"));
    ui->BUTTON_CANCEL->setStyleSheet(buttonSheet("popup_cancel_on.png", "popup_cancel_off.png"));
    ui->BUTTON_EXIT->setStyleSheet(buttonSheet("popup_exit_on.png", "popup_exit_off.png"));
    ui->BUTTON_RESTART->setStyleSheet(buttonSheet("popup_restart_on.png", "popup_restart_off.png"));
    ui->BUTTON_START->show();
    ui->BUTTON_CANCEL->show();
    ui->BUTTON_EXIT->hide();
    ui->BUTTON_RESTART->hide();
    loadImages();
    progressTimer.setInterval(kProgressMs);
    connect(&progressTimer, &QTimer::timeout, this, &UpdateSoftwareDlg::InvalidateProgressbar);
}

UpdateSoftwareDlg::~UpdateSoftwareDlg()
{
    progressTimer.stop();
    if (thread) {
        // Blocks the caller for up to ten minutes (600000 ms) if an installation is still going
        // on.
        thread->quit();
        // Each step of the installer is bounded by its command timeout; a thread that
        // still does not end is left alone rather than deleted while it runs.
        if (thread->wait(600000))
            delete thread;
        thread = nullptr;
    }
    delete ui;
}

void UpdateSoftwareDlg::loadImages()
{
    startPicture.load(QStringLiteral(UPDATE "popup_software_01.png"));
    noPackagePicture.load(QStringLiteral(UPDATE "popup_software_02.png"));
    foundPicture.load(QStringLiteral(UPDATE "popup_software_03.png"));
    updatingPicture.load(QStringLiteral(UPDATE "popup_software_04.png"));
    donePicture.load(QStringLiteral(UPDATE "popup_software_05.png"));
    failedPicture.load(QStringLiteral(UPDATE "Update failure.png"));
    barPicture.load(QStringLiteral(":/ob_ui/UI/bar_100.bmp"));
}

bool UpdateSoftwareDlg::checkNewSoftware()
{
    return kupdate::findPackage(theApp.softwareVersion, packagePath, version);
}

void UpdateSoftwareDlg::on_BUTTON_START_clicked()
{
    if (page == 0) {
        if (checkNewSoftware()) {
            page = 2;
            // The same button now means OK, so its next click takes the page 2 branch and nothing
            // is installed before the user confirms.
            ui->BUTTON_START->setStyleSheet(buttonSheet("popup_ok_on.png", "popup_ok_off.png"));
            ui->BUTTON_EXIT->hide();
            ui->BUTTON_START->show();
            ui->BUTTON_CANCEL->show();
        } else {
            page = 1;
            ui->BUTTON_START->hide();
            ui->BUTTON_CANCEL->hide();
            ui->BUTTON_EXIT->show();
        }
    } else if (page == 2) {
        // With all four buttons hidden, a click can neither start a second run nor close the
        // dialog during the installation.
        page = 3;
        ui->BUTTON_START->hide();
        ui->BUTTON_CANCEL->hide();
        ui->BUTTON_EXIT->hide();
        ui->BUTTON_RESTART->hide();
        updateSoftware();
    }
    update();
}

void UpdateSoftwareDlg::updateSoftware()
{
    if (!thread) {
        // Has no parent, since a parent would delete the thread object with its other children
        // even while it still runs; the destructor waits first.
        thread = new UpdateSoftwareThread(nullptr);
        connect(thread, &UpdateSoftwareThread::updatingComplete, this, &UpdateSoftwareDlg::ReceiveUpdatingResult,
                Qt::QueuedConnection);
    }
    // Must come before start(): run() reads both values on the other thread without a lock.
    thread->setUpdateInfo(packagePath, version);
    finished = false;
    running = true;
    progressTimer.start();
    thread->start(QThread::InheritPriority);
}

void UpdateSoftwareDlg::InvalidateProgressbar()
{
    if (running && !finished)
        update();
}

void UpdateSoftwareDlg::ReceiveUpdatingResult(bool ok)
{
    if (thread)
        thread->wait(5000);  // it has emitted its last signal and is ending
    progress = kProgressFull;
    repaint();
    kplat::sleepMs(500);
    running = false;
    finished = true;
    progressTimer.stop();
    if (ok) {
        // What the installer wrote with the release's keys, for the setup menu.
        theApp.softwareUpdateTime = thread->updateTime();
        theApp.softwareVersion = version;
        page = 4;
        ui->BUTTON_RESTART->show();
    } else {
        page = 5;
        ui->BUTTON_EXIT->show();
    }
    repaint();
}

void UpdateSoftwareDlg::on_BUTTON_RESTART_clicked()
{
    ui->BUTTON_RESTART->setEnabled(false);
    QApplication::processEvents();
    InitDlg reboot(INIT_REBOOT);
    reboot.exec();
}

void UpdateSoftwareDlg::on_BUTTON_CANCEL_clicked()
{
    close();
}

void UpdateSoftwareDlg::on_BUTTON_EXIT_clicked()
{
    close();
}

void UpdateSoftwareDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap* pictures[6] = {&startPicture, &noPackagePicture, &foundPicture,
                                  &updatingPicture, &donePicture, &failedPicture};
    if (page >= 0 && page < 6)
        painter.drawPixmap(0, 0, 480, 299, *pictures[page]);
    if (page == 3) {
        // Each repaint in this state widens the bar by one pixel, whatever caused it; it stops at
        // kProgressFull until the result arrives.
        if (running && !finished && progress < kProgressFull)
            ++progress;
        painter.drawPixmap(87, 232, progress, 8, barPicture);
    }
}
