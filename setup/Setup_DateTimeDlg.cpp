#include "Setup_DateTimeDlg.h"

#include "SetupLogic.h"
#include "WorkerCamera.h"
#include "ui_Setup_DateTimeDlg.h"

#include "ExitStatus.h"
#include "HomeDlg.h"
#include "InitDlg.h"
#include "KeyEvents.h"
#include "MediaMonitor.h"
#include "MessageDlg.h"
#include "OV5642Camera.h"
#include "Pictures.h"
#include "VuziZera.h"

#include "Commands.h"
#include "Log.h"
#include "Paths.h"
#include "Sleep.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QTextBlockFormat>
#include <QTextCursor>

namespace {

// A macro and not a constant, because QStringLiteral needs a literal: this one stands beside the
// file name and the two join into one string.
#define DATETIME ":/setup_datetime/UI/setup_datetime/"

constexpr int kMsgDate = 12;
constexpr int kMsgTime = 13;
constexpr int kMsgTouchCalibrate = 27;
constexpr int kMsgTouchCalibrated = 28;
// Exit code of the touch-screen calibration program after a finished calibration.
constexpr int kPadtuneCalibrated = 4;

// Both folders end in a slash because devicePath() joins folder and name without adding one.
const char kAppDir[] = "/root/Kesta/";
const char kStick[] = "/mnt/";
const char kDemoName[] = "kesta-demo";
const char kCaptureName[] = "capture";

QString devicePath(const char* dir, const char* name)
{
    return kplat::path(QString::fromLatin1(dir) + QLatin1String(name));
}

// A run counts as good only when it started, ended in time and returned 0.
bool commandFailed(const kplat::CommandResult& r)
{
    return !r.started || r.timedOut || r.exitCode != 0;
}

// Blocks until the popup is answered, so the caller can act on the answer in its next line.
int runPopup(int type)
{
    MessageDlg popup(nullptr);
    popup.setMsgType(type);
    return popup.exec();
}

}  // namespace

Setup_DateTimeDlg::Setup_DateTimeDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::Setup_DateTimeDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);

    const QDateTime now = QDateTime::currentDateTime();
    // The C locale gives plain two-digit numbers such as "07" whatever language the system is set
    // to; fieldValue() later reads these texts back as decimal digits.
    const QLocale c = QLocale::c();
    dayText = c.toString(now, QStringLiteral("dd"));
    monthText = c.toString(now, QStringLiteral("MM"));
    yearText = c.toString(now, QStringLiteral("yyyy"));
    hourText = c.toString(now, QStringLiteral("hh"));
    minuteText = c.toString(now, QStringLiteral("mm"));
    const std::pair<QTextEdit*, QString> fields[] = {{ui->EDIT_DAY, dayText},
                                                     {ui->EDIT_MONTH, monthText},
                                                     {ui->EDIT_YEAR, yearText},
                                                     {ui->EDIT_HOUR, hourText},
                                                     {ui->EDIT_MINUTE, minuteText}};
    for (const auto& [field, text] : fields) {
        field->setFont(theApp.font25);
        // Width 0 hides the text cursor; selectField() shows it again in the field that was
        // touched.
        field->setCursorWidth(0);
        showCentred(field, text);
    }

    background.load(QStringLiteral(DATETIME "back.png"));
    title.load(QStringLiteral(DATETIME "title.png"));
    dayCaption.load(QStringLiteral(DATETIME "dd.png"));
    monthCaption.load(QStringLiteral(DATETIME "mm.png"));
    yearCaption.load(QStringLiteral(DATETIME "yy.png"));
    hourCaption.load(QStringLiteral(DATETIME "hour.png"));
    minuteCaption.load(QStringLiteral(DATETIME "min.png"));
    // A key pressed before any field was touched goes to the day, so the target is never null.
    keypadTarget = ui->EDIT_DAY;
    // A crashed program has no exit code of its own.
    connect(&touchCalibration, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) { slotFinished(status == QProcess::NormalExit ? code : -1); });
}

Setup_DateTimeDlg::~Setup_DateTimeDlg()
{
    // The screen stays disabled while a sweep runs, so this is only a guard.
    if (afThread)
        afThread->wait(60000);
    // A killed program ends as a crash, which the handler above turns into -1, so slotFinished()
    // opens no popup while the screen is being destroyed.
    if (touchCalibration.state() != QProcess::NotRunning) {
        touchCalibration.kill();
        touchCalibration.waitForFinished(3000);
    }
    delete ui;
}

void Setup_DateTimeDlg::showCentred(QTextEdit* field, const QString& text)
{
    field->setPlainText(text);
    // Through a document cursor: the field's own selection stays untouched, so
    // no selectionChanged (a touch) is faked.
    QTextCursor all(field->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
}

// Makes a touched field ready for new input: it is emptied, shows the cursor and receives the
// keypad's keys. Without the signal blocker, clear() could emit selectionChanged and lead straight
// back into this method. A disabled field is left as it is.
void Setup_DateTimeDlg::selectField(QTextEdit* field)
{
    if (!field->isEnabled())
        return;
    field->setFocus();
    {
        const QSignalBlocker quiet(field);  // clearing changes the selection again
        field->clear();
        field->setAlignment(Qt::AlignHCenter);
    }
    for (QTextEdit* f : {ui->EDIT_DAY, ui->EDIT_MONTH, ui->EDIT_YEAR, ui->EDIT_HOUR, ui->EDIT_MINUTE})
        f->setCursorWidth(f == field ? 1 : 0);
    keypadTarget = field;
}

// The generated setupUi() connects the on_..._signal slots by their names, so renaming one here
// breaks the connection without a compile error.
void Setup_DateTimeDlg::on_EDIT_DAY_selectionChanged() { selectField(ui->EDIT_DAY); }
void Setup_DateTimeDlg::on_EDIT_MONTH_selectionChanged() { selectField(ui->EDIT_MONTH); }
void Setup_DateTimeDlg::on_EDIT_YEAR_selectionChanged() { selectField(ui->EDIT_YEAR); }
void Setup_DateTimeDlg::on_EDIT_HOUR_selectionChanged() { selectField(ui->EDIT_HOUR); }
void Setup_DateTimeDlg::on_EDIT_MINUTE_selectionChanged() { selectField(ui->EDIT_MINUTE); }

// Keys go to the field selectField() chose last, not to whichever widget holds the focus.
void Setup_DateTimeDlg::ProcessKey(QChar key)
{
    keys::sendKey(keypadTarget, key);
}

void Setup_DateTimeDlg::on_BUTTON_KEY_1_clicked() { ProcessKey(QLatin1Char('1')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_2_clicked() { ProcessKey(QLatin1Char('2')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_3_clicked() { ProcessKey(QLatin1Char('3')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_4_clicked() { ProcessKey(QLatin1Char('4')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_5_clicked() { ProcessKey(QLatin1Char('5')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_6_clicked() { ProcessKey(QLatin1Char('6')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_7_clicked() { ProcessKey(QLatin1Char('7')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_8_clicked() { ProcessKey(QLatin1Char('8')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_9_clicked() { ProcessKey(QLatin1Char('9')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_0_clicked() { ProcessKey(QLatin1Char('0')); }
void Setup_DateTimeDlg::on_BUTTON_KEY_DEL_clicked() { ProcessKey(QChar(keys::kDeleteCode)); }

// Takes back the character before the cursor when the text has grown past `cap`. With cap 4,
// typing 5 after "2024" gives "20245", which is cut to "2024" again. The deletion is itself a text
// change and calls this method once more; that call finds 4 characters and returns.
void Setup_DateTimeDlg::capLength(QTextEdit* field, int cap)
{
    if (field->toPlainText().size() <= cap)
        return;
    QTextCursor cursor = field->textCursor();
    cursor.deletePreviousChar();
    field->setTextCursor(cursor);
}

void Setup_DateTimeDlg::on_EDIT_DAY_textChanged() { capLength(ui->EDIT_DAY, 2); }
void Setup_DateTimeDlg::on_EDIT_MONTH_textChanged() { capLength(ui->EDIT_MONTH, 2); }
void Setup_DateTimeDlg::on_EDIT_YEAR_textChanged() { capLength(ui->EDIT_YEAR, 4); }
void Setup_DateTimeDlg::on_EDIT_HOUR_textChanged() { capLength(ui->EDIT_HOUR, 2); }
void Setup_DateTimeDlg::on_EDIT_MINUTE_textChanged() { capLength(ui->EDIT_MINUTE, 2); }

void Setup_DateTimeDlg::on_BUTTON_BACK_clicked()
{
    close();
}

// The day field decides what APPLY does. Codes 74, 62 and 85 end here in every case. Codes 53 and
// 96 go on to setClock() when their program cannot be started; no month has that many days, so the
// user gets the date popup and the clock stays unchanged.
void Setup_DateTimeDlg::on_BUTTON_APPLY_clicked()
{
    dayText = ui->EDIT_DAY->toPlainText();
    monthText = ui->EDIT_MONTH->toPlainText();
    yearText = ui->EDIT_YEAR->toPlainText();
    hourText = ui->EDIT_HOUR->toPlainText();
    minuteText = ui->EDIT_MINUTE->toPlainText();

    switch (ksetup::fieldValue(dayText)) {
    case ksetup::kCodeLeave:
        setEnabled(false);
        // Set before accept(), so the flag is already there when the dialog's exec() returns.
        theApp.leaveToShell = true;
        accept();
        return;
    case ksetup::kCodeTouchCalibration:
        runTouchCalibration();
        return;
    case ksetup::kCodeLensSweep:
        startLensSweep();
        return;
    case ksetup::kCodeDemoInstall:
        if (installDemo())
            return;
        break;
    case ksetup::kCodeCapture:
        if (startCapture())
            return;
        break;
    default:
        break;
    }
    setClock();
}

// Only starts the program; its exit code arrives later in slotFinished() through the connection
// made in the constructor.
void Setup_DateTimeDlg::runTouchCalibration()
{
    if (runPopup(kMsgTouchCalibrate) != QDialog::Accepted)
        return;
    touchCalibration.start(devicePath(kAppDir, "Padtune"), QStringList(), QIODevice::ReadWrite);
}

// Exit code 4 alone means a finished calibration. Any other code, or the -1 of a crash, leaves the
// screen as it was, without a message.
void Setup_DateTimeDlg::slotFinished(int exitcode)
{
    if (exitcode != kPadtuneCalibrated)
        return;
    if (runPopup(kMsgTouchCalibrated) == QDialog::Accepted) {
        InitDlg shutdown(INIT_REBOOT, nullptr);
        shutdown.exec();
    }
}

void Setup_DateTimeDlg::startLensSweep()
{
    setEnabled(false);
    // Lets the disabled state take effect on screen before the camera is closed, which holds up
    // this thread.
    QApplication::processEvents();
    if (theApp.camera) {
        if (theApp.camera->isOpen) {
            theApp.camera->close();
            kplat::sleepMs(100);
        }
        // The pointer is cleared along with the object, since slotCompletedAFThread() builds a new
        // camera only when it is null.
        delete theApp.camera;
        theApp.camera = nullptr;
    }
    afThread = new AFThread(nullptr);
    // The signal is emitted from the thread's run() and this dialog lives in the GUI thread, so Qt
    // queues the call and the slot may touch widgets.
    connect(afThread, &AFThread::signalCompletedAFThread, this, &Setup_DateTimeDlg::slotCompletedAFThread);
    connect(afThread, &QThread::finished, afThread, &QObject::deleteLater);
    afThread->start(QThread::InheritPriority);
}

void Setup_DateTimeDlg::slotCompletedAFThread()
{
    if (!theApp.camera)
        theApp.camera = new OV5642Camera(true);
    // A sweep that found no camera has asked already; CLOSE holds.
    if (!ksetup::takeCameraDeclined() && theApp.homeDlg)
        theApp.homeDlg->openCamera();
    setEnabled(true);
}

// Needs a USB stick even when the demo program is already in the application folder; the copy is
// skipped in that case. False means that nothing was started and APPLY carries on with setClock().
bool Setup_DateTimeDlg::installDemo()
{
    if (!theApp.mediaMonitor || !theApp.mediaMonitor->searchUSB())
        return false;
    const QString local = devicePath(kAppDir, kDemoName);
    if (!ksetup::isPlainFile(local)) {
        const QString onStick = devicePath(kStick, kDemoName);
        if (!ksetup::isPlainFile(onStick))
            return false;
        // The launcher runs this program as root: only a complete, plain copy
        // may lead to the exit that starts it.
        if (!ksetup::copyProgramChecked(onStick, local)) {
            kplat::appendErrorLog(QStringLiteral(" Demo program copy fail(Setup_DateTimeDlg)"));
            return false;
        }
        kapp::syncFileSystems();
    }
    HomeDlg::releaseStickAndCamera();
    kapp::exitProcess(kapp::ExitDemoInstalled);
    return true;
}

// The program in the application folder is preferred; the stick's copy is fetched only when there
// is none. The result depends on g_running_capture, not on this call alone: after one successful
// start a later APPLY with code 96 still counts as handled, even without a stick.
bool Setup_DateTimeDlg::startCapture()
{
    if (theApp.mediaMonitor && theApp.mediaMonitor->searchUSB()) {
        const QString local = devicePath(kAppDir, kCaptureName);
        bool present = ksetup::isPlainFile(local);
        if (!present) {
            const QString onStick = devicePath(kStick, kCaptureName);
            if (ksetup::isPlainFile(onStick)) {
                present = ksetup::copyProgramChecked(onStick, local);
                if (present)
                    kapp::syncFileSystems();
                else
                    kplat::appendErrorLog(QStringLiteral(" Capture program copy fail(Setup_DateTimeDlg)"));
            }
        }
        if (present) {
            const qint64 pid = kplat::commands().startDetached(local, QStringList());
            if (pid > 0)
                g_running_capture = pid;
        }
    }
    return g_running_capture != 0;
}

// Works on the texts APPLY stored. The checks come before both commands, so a refused value leaves
// both clocks alone; the popup names date or time and the focus moves to the first wrong field.
void Setup_DateTimeDlg::setClock()
{
    const int day = ksetup::fieldValue(dayText);
    const int month = ksetup::fieldValue(monthText);
    const int year = ksetup::fieldValue(yearText);
    const int hour = ksetup::fieldValue(hourText);
    const int minute = ksetup::fieldValue(minuteText);
    // An empty minute or hour field reads as 0 and is a valid time, so the field is made to show
    // the "00" that will be set.
    if (minute == 0)
        showCentred(ui->EDIT_MINUTE, QStringLiteral("00"));
    if (hour == 0)
        showCentred(ui->EDIT_HOUR, QStringLiteral("00"));

    switch (ksetup::firstInvalidField(day, month, year, hour, minute)) {
    case ksetup::DateField::Year: runPopup(kMsgDate); ui->EDIT_YEAR->setFocus(); return;
    case ksetup::DateField::Month: runPopup(kMsgDate); ui->EDIT_MONTH->setFocus(); return;
    case ksetup::DateField::Day: runPopup(kMsgDate); ui->EDIT_DAY->setFocus(); return;
    case ksetup::DateField::Hour: runPopup(kMsgTime); ui->EDIT_HOUR->setFocus(); return;
    case ksetup::DateField::Minute: runPopup(kMsgTime); ui->EDIT_MINUTE->setFocus(); return;
    case ksetup::DateField::None: break;
    }
    for (QTextEdit* f : {ui->EDIT_DAY, ui->EDIT_MONTH, ui->EDIT_YEAR, ui->EDIT_HOUR, ui->EDIT_MINUTE})
        f->setCursorWidth(0);

    // Under a test or simulated root only a recording runner may see these:
    // they would set this machine's clock.
    if (!kplat::deviceCommandsAllowed())
        return;
    if (commandFailed(kplat::commands().run(QStringLiteral("date"),
                                            ksetup::dateSetArguments(day, month, year, hour, minute), 30000)))
        kplat::appendErrorLog(QStringLiteral(" Date set fail(Setup_DateTimeDlg)"));
    // Has to follow the date command: --systohc copies the system time into the hardware clock,
    // which keeps it over a restart.
    if (commandFailed(kplat::commands().run(QStringLiteral("hwclock"), {QStringLiteral("--systohc")}, 30000)))
        kplat::appendErrorLog(QStringLiteral(" Hardware clock set fail(Setup_DateTimeDlg)"));
}

// Positions are fixed for an 800 x 480 screen. The background is drawn first because it would
// cover everything painted before it.
void Setup_DateTimeDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 800, 480), background);
    painter.drawPixmap(QRect(201, 2, 597, 78), title);
    painter.drawPixmap(QRect(93, 121, 84, 82), dayCaption);
    painter.drawPixmap(QRect(187, 121, 84, 82), monthCaption);
    painter.drawPixmap(QRect(281, 121, 142, 82), yearCaption);
    painter.drawPixmap(QRect(93, 281, 84, 82), hourCaption);
    painter.drawPixmap(QRect(187, 281, 84, 82), minuteCaption);
    painter.drawPixmap(QRect(568, 322, 114, 78), QPixmap(QStringLiteral(DATETIME "point.png")));
}
