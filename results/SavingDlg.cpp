/*
 * Shows a popup with a progress bar while a SavingThread writes one output. SetFilename() and
 * SetJob() must come before SetInitialize(), which hands both to the thread and starts it. The
 * timer then repaints the bar until the thread's completion signal stores the result, ends the
 * thread and closes the popup. Each output gets a new thread.
 */
#include "SavingDlg.h"

#include "Pictures.h"
#include "SavingThread.h"
#include "Utils.h"
#include "ui_SavingDlg.h"

#include <QPainter>

namespace {

constexpr int kFullBar = 305;
// The thread has sent its last signal when this is asked; the bound only
// keeps a wedged file system from freezing the screen for good.
constexpr unsigned long kJoinBoundMs = 60000;

}  // namespace

SavingDlg::SavingDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_SavingDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    // The frame of the picture popups.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    setGeometry(156, 90, 480, 299);
    bar_.load(QStringLiteral(":/ob_ui/UI/bar_100.bmp"));
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &SavingDlg::InvalidateProgressbar);
}

SavingDlg::~SavingDlg()
{
    if (thread_) {
        // Deleting a QThread that still runs is fatal to the program, so after a timeout the
        // deletion is left to its finished signal.
        if (thread_->wait(kJoinBoundMs))
            delete thread_;
        else
            connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
    }
    delete ui;
}

void SavingDlg::SetFilename(QString name)
{
    fileName_ = name;
}

void SavingDlg::SetJob(std::shared_ptr<const saving::SaveJob> job)
{
    job_ = std::move(job);
}

void SavingDlg::SetInitialize(int kind)
{
    progress_ = 0;
    running_ = true;
    done_ = false;
    succeeded_ = false;
    timer_.start();
    if (kind == 0 || kind == 1)
        picture_.load(QStringLiteral(":/message/save_print/UI/message/save_print/popup_saveprint_image_save.png"));
    else if (kind == 2)
        picture_.load(QStringLiteral(":/message/save_print/UI/message/save_print/popup_saveprint_pdf_save.png"));
    if (!thread_) {
        thread_ = new SavingThread(nullptr);
        connect(thread_, &SavingThread::SendSavingCompleted, this, &SavingDlg::ReceiveSavingCompleted);
        connect(this, &SavingDlg::SendSavingInfo, thread_, &SavingThread::ReceiveSavingInfo);
    }
    thread_->setJob(job_);
    // The thread object belongs to the thread that created it here, so this signal is a direct
    // call and the name and kind are set before start().
    emit SendSavingInfo(fileName_, kind);
    thread_->start();
}

void SavingDlg::InvalidateProgressbar()
{
    if (running_ && !done_)
        update();
}

void SavingDlg::ReceiveSavingCompleted(bool ok)
{
    succeeded_ = ok;
    if (thread_) {
        // The signal is sent from inside run(), which may not have returned yet, hence the wait
        // before the delete.
        if (thread_->wait(kJoinBoundMs)) {
            thread_->quit();
            delete thread_;
        } else {
            connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        }
        thread_ = nullptr;
    }
    progress_ = kFullBar;
    // The full bar must be painted before the flags below change, since paintEvent() draws it only
    // while running_ is set and done_ is not.
    repaint();
    QSleep(50);
    timer_.stop();
    running_ = false;
    done_ = true;
    close();
}

void SavingDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(QRect(0, 0, 480, 299), picture_);
    if (running_ && !done_) {
        // The bar moves one pixel per paint and does not measure the writing: at one paint per 100
        // ms it fills in about 30 s and then stays full.
        progress_ = qMin(progress_ + 1, kFullBar);
        p.drawPixmap(QRect(87, 242, progress_, 8), bar_);
    }
}
