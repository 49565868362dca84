#include "HomeDlg.h"

#include "CSVReaderWriter.h"
#include "CellCounter.h"
#include "CountDlg.h"
#include "ExitStatus.h"
#include "I2cSession.h"
#include "ImReaderWriter.h"
#include "InitDlg.h"
#include "IniReaderWriter.h"
#include "MediaMonitor.h"
#include "MessageDlg.h"
#include "OV5642Camera.h"
#include "Pictures.h"
#include "Screens.h"
#include "Settings.h"
#include "VuziZera.h"
#include "ui_HomeDlg.h"

#include "Commands.h"
#include "Log.h"
#include "Paths.h"
#include "Sleep.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>

std::atomic<qint64> g_running_capture{0};

namespace {

// The power-management chip on bus 0 and the register the start-up writes.
constexpr unsigned char kPmicValue = 0xA3;

// Recreate-and-open attempts after a failed camera open.
constexpr int kCameraRetries = 2;

// Message types used here.
constexpr int kMsgPowerOff = 26;
constexpr int kMsgCameraError = 29;
constexpr int kMsgCameraNotDetected = 30;
constexpr int kMsgConstantsMissing = 31;

// The exposure register (high byte): a sensor that is there answers a read of it.
constexpr unsigned short kSensorProbeRegister = 0x3501;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

}  // namespace

HomeDlg::HomeDlg(QWidget* parent)
    : QDialog(parent),
      logRotate(nullptr),
      ui(new Ui::HomeDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    clockTimer.setInterval(1000);
    releaseTimer.setInterval(100);
    // Deferred so that the constructor returns first; the long camera and lens work then runs from
    // the event loop.
    QTimer::singleShot(500, this, &HomeDlg::slotInitialize);
}

HomeDlg::~HomeDlg()
{
    delete ui;
}

QString HomeDlg::headerDateText(const QDateTime& when)
{
    const QString format = when.date().month() == 5 ? QStringLiteral("dd MMM, yyyy hh:mm")
                                                    : QStringLiteral("dd MMM., yyyy hh:mm");
    return QLocale::c().toString(when, format);
}

QString HomeDlg::calibrationExposureText(const std::string& calIni)
{
    std::string high, low;
    ReadPrivateProfileString("1280", "0x3501", "", high, calIni);
    ReadPrivateProfileString("1280", "0x3502", "", low, calIni);
    QString text = qs(high) + qs(low);
    // The search starts at 1 to skip the prefix at position 0. "0x01" and "0x80" join to
    // "0x010x80"; the match at 4 is cut out, leaving "0x0180". If one of the two values is empty,
    // no second prefix is found and the text stays as it is.
    const int second = text.indexOf(QLatin1String("0x"), 1);
    if (second >= 0)
        text.remove(second, 2);
    return text;
}

std::string HomeDlg::calibrationFileFor(int countingOption, const std::string& current)
{
    if (countingOption == ksettings::kWithTrypanBlue)
        return CUS_CAL_INI;
    if (countingOption == ksettings::kWithoutTrypanBlue)
        return BFN_CAL_INI;
    // An unknown option keeps the file already in use, so the camera still opens with the previous
    // calibration.
    return current;
}

void HomeDlg::readIniInfo()
{
    using namespace ksettings;
    theApp.softwareVersion = qs(read(kVersion));
    theApp.serialNumber = qs(read(kSerialNumber));

    // The two optical constants divide and multiply every concentration and size, and
    // the lens centre is where every focus sweep starts: a fallback for any of them (a
    // settings file lost or damaged) makes counts plainly wrong. Each is logged, and
    // start-up warns.
    constantsMissing_ = false;
    const auto fellBack = [this](const QString& what) {
        kplat::appendErrorLog(QLatin1Char(' ') + what + QLatin1String("(HomeDlg::readIniInfo())"));
        constantsMissing_ = true;
    };
    const auto factor = [&fellBack](const Key& key, const char* name) {
        Fallback how = Fallback::None;
        const float value = readFactor(key, VUZIZERA_INI, how);
        if (how != Fallback::None)
            fellBack(QLatin1String(name) + QLatin1String(how == Fallback::Missing ? " missing" : " invalid") +
                     QLatin1String(", 1.0 used"));
        return value;
    };
    theApp.volumeFactor = factor(kVolumeFactor, "Volume factor");
    theApp.volumeOffset = qs(read(kVolumeOffset)).toFloat();
    theApp.lensMagnification = factor(kLensMagnification, "Lens magnification");
    theApp.pixelSizeOffset = qs(read(kPixelSizeOffset)).toFloat();

    theApp.softwareUpdateTime = qs(read(kSoftwareUpdateTime));
    theApp.calibrationUpdateTime = qs(read(kCalibrationUpdateTime));
    theApp.autofocusUpdateTime = qs(read(kAutofocusUpdateTime));

    theApp.calibrationValueText =
        calibrationExposureText(BFN_CAL_INI) + QStringLiteral(", ") + calibrationExposureText(CUS_CAL_INI);

    theApp.countingOption = std::atoi(read(kCountingOption).c_str());
    theApp.autoExposure = read(kAutoExposure) == "yes";

    std::string center;
    bool stored = ksettings::read(kLensCenter2, center, VUZIZERA_INI);
    if (!stored) {
        stored = ksettings::read(kLensCenter, center, VUZIZERA_INI);
        // Only a centre that is stored is copied: a fallback written here would pass
        // for a calibrated centre at every later start.
        if (stored)
            write(kLensCenter2, center);
    }
    bool number = false;
    int position = QByteArray::fromStdString(center).trimmed().toInt(&number);
    if (!stored || !number) {
        fellBack(QLatin1String(stored ? "Lens center invalid, 0 used" : "Lens center missing, 0 used"));
        position = 0;
    } else if (position < 0 || position > static_cast<int>(OV5642Camera::kLensMaxPosition)) {
        // The lens takes 12-bit positions; anything else would wrap on the wire and
        // keep the read-back check from ever matching.
        fellBack(QStringLiteral("Lens center out of range"));
        position = position < 0 ? 0 : static_cast<int>(OV5642Camera::kLensMaxPosition);
    }
    theApp.lensCenter = position;
    theApp.lensPosition = position;
    theApp.lensCenterText = QString::number(position);

    theApp.protocolName = qs(read(kProtocolName));
    // No stored name (a new or damaged settings file): the built-in protocol is
    // current, not the file "Protocol__BF.ini".
    if (theApp.protocolName.isEmpty())
        theApp.protocolName = QStringLiteral("DEFAULT");
}

bool HomeDlg::sensorAnswers(OV5642Camera* camera)
{
    unsigned short value = 0;
    return camera && camera->get(kSensorProbeRegister, value);
}

HomeDlg::CameraFault HomeDlg::openCurrentCamera()
{
    CUR_CAL_INI = calibrationFileFor(theApp.countingOption, CUR_CAL_INI);
    if (!theApp.camera)
        theApp.camera = new OV5642Camera(true);
    if (!theApp.camera->open(1, CUR_CAL_INI, false))
        return CameraFault::NotOpened;
    // A loose ribbon cable or a dead bus 1 leaves a stream that opens: not a camera.
    return sensorAnswers(theApp.camera) ? CameraFault::None : CameraFault::NoSensor;
}

bool HomeDlg::recoverCamera(CameraFault fault, const char* where)
{
    const QLatin1String what(fault == CameraFault::NoSensor ? " image sensor not detected(" : " Camera open fail(");
    kplat::appendErrorLog(what + QLatin1String(where) + QLatin1Char(')'));
    for (int attempt = 0; attempt < kCameraRetries && fault != CameraFault::None; ++attempt) {
        delete theApp.camera;  // powers the sensor off
        theApp.camera = nullptr;
        kplat::sleepMs(1000);
        fault = openCurrentCamera();
    }
    // A camera that came back needs no answer: asking would turn a sensor that needs
    // one retry at every cold start into a reboot loop.
    if (fault == CameraFault::None)
        return true;
    MessageDlg popup(nullptr);
    popup.setMsgType(kMsgCameraNotDetected);
    if (popup.exec() == QDialog::Accepted) {
        InitDlg shutdown(INIT_REBOOT, nullptr);
        shutdown.exec();
    }
    // CLOSE: on without the camera; the home screen's COUNT says so and tries it again.
    return false;
}

bool HomeDlg::openCamera()
{
    const CameraFault fault = openCurrentCamera();
    return fault == CameraFault::None || recoverCamera(fault, "HomeDlg::openCamera()");
}

bool HomeDlg::cameraUsable()
{
    return theApp.camera && theApp.camera->isOpen && sensorAnswers(theApp.camera);
}

bool HomeDlg::cameraForCount()
{
    if (cameraUsable())
        return true;
    // Said with the count screen's camera-error popup, whose picture promises a restart of the
    // camera; openCamera() asks (RESTART or CLOSE) when it stays away.
    MessageDlg popup(nullptr);
    popup.setMsgType(kMsgCameraError);
    popup.exec();
    return openCamera();
}

bool HomeDlg::setPMIC(unsigned char value)
{
    kio::I2cSession bus(kio::kPmicBus, kio::kPmicAddress);
    // Register number and value travel in one write, the register first.
    const uint8_t bytes[2] = {kio::kPmicRegister, value};
    return bus.write(bytes, sizeof bytes);
}

// Meaningful only after setPMIC has selected the register. On a failed read `value` is left
// untouched, so callers must look at the return value.
bool HomeDlg::getPMIC(unsigned char& value)
{
    // The chip answers with the register last written; no register number is sent.
    kio::I2cSession bus(kio::kPmicBus, kio::kPmicAddress);
    uint8_t byte = 0;
    if (!bus.read(&byte, 1))
        return false;
    value = byte;
    return true;
}

// Writes lens and chip and compares what they report back. Each result is stored before the final
// test, so a lens failure does not keep the chip from being written. The read flags matter as
// well: with position 0 a failed lens read would leave readBack at 0 and look like a match.
bool HomeDlg::inspectHardware()
{
    const unsigned position = static_cast<unsigned>(theApp.lensPosition);
    const bool lensSet = OV5642Camera::setLiquidLensPosition(position);
    unsigned readBack = 0;
    const bool lensRead = OV5642Camera::getLiquidLensPosition(readBack);
    const bool chipSet = setPMIC(kPmicValue);
    unsigned char chipValue = 0;
    const bool chipRead = getPMIC(chipValue);
    return lensSet && lensRead && readBack == position && chipSet && chipRead && chipValue == kPmicValue;
}

void HomeDlg::createResultsLog()
{
    auto* log = new CSVReaderWriter(1001);
    // Published before the file is read, so the other screens find a log object whatever happens
    // to the file below.
    theApp.csvReaderWriter = log;
    const std::string& path = VUZIZERA_COUNTING_RESULT_CSV;
    if (log->read(path.c_str()))
        return;
    const QString file = qs(path);
    const QFileInfo info(file);
    // exists() follows symbolic links and is false for a dangling one; the second test makes such
    // a link count as present, so it is not taken for a missing log.
    if (!info.exists() && !info.isSymLink()) {
        log->write(path.c_str());  // a new log holding the header only
        return;
    }
    // The log is there but cannot be read: keep its records out of the way of
    // the next write instead of replacing them with an empty log.
    const QString aside = file + QStringLiteral(".unreadable_") +
                          QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddMMyyyy_hhmmss"));
    // QFile::rename does not overwrite, so if the target name is taken the else branch runs: the
    // old file stays in place and no empty log is written here.
    if (QFile::rename(file, aside)) {
        kplat::appendErrorLog(QStringLiteral(" Counting result file unreadable, kept aside(HomeDlg::slotInitialize())"));
        log->write(path.c_str());
    } else {
        kplat::appendErrorLog(QStringLiteral(" Counting result file unreadable(HomeDlg::slotInitialize())"));
    }
}

void HomeDlg::slotInitialize()
{
    theApp.currentScreen = 0;
    initialized = false;
    connect(&releaseTimer, &QTimer::timeout, this, &HomeDlg::releaseInitDlg, Qt::UniqueConnection);
    releaseTimer.start(100);

    readIniInfo();

    delete theApp.camera;
    theApp.camera = new OV5642Camera(true);
    OV5642Camera::enableLiquidLens(static_cast<unsigned>(theApp.lensPosition));
    kplat::sleepMs(10);

    const CameraFault fault = openCurrentCamera();
    if (fault != CameraFault::None)
        recoverCamera(fault, "HomeDlg::slotInitialize()");

    inspectHardware();

    if (constantsMissing_) {
        // Over the splash, before any count is made with the fallbacks.
        MessageDlg popup(nullptr);
        popup.setMsgType(kMsgConstantsMissing);
        popup.exec();
    }

    if (!theApp.imReaderWriter)
        theApp.imReaderWriter = new ImReaderWriter();
    if (!theApp.csvReaderWriter)
        createResultsLog();
    if (!theApp.mediaMonitor)
        theApp.mediaMonitor = new MediaMonitor(nullptr);

    if (!theApp.countDlg) {
        theApp.countDlg = new CountDlg(nullptr);
        connect(theApp.countDlg, &CountDlg::signalFirstFrameUpdated, this, &HomeDlg::slotFirstFrameUpdated);
    }

    const QDateTime now = QDateTime::currentDateTime();
    theApp.setDateText(headerDateText(now));
    lastMinute = now.time().minute();

    connect(&clockTimer, &QTimer::timeout, this, &HomeDlg::notifyDateTime, Qt::UniqueConnection);
    clockTimer.start(1000);

    initialized = true;

    logrotate::ensureConfiguration();
    if (!logRotate.isRunning())
        logRotate.start(QThread::LowPriority);

    ksettings::write(ksettings::kShellMode, "0", kplat::path(std::string(kpaths::kShellModeIni)));
    kapp::syncFileSystems();

    detectMouse();
}

void HomeDlg::releaseInitDlg()
{
    if (!initialized)
        return;
    releaseTimer.stop();
    // Shown before the splash is hidden, so there is no moment without either window.
    show();
    if (theApp.initDlg) {
        InitDlg* splash = theApp.initDlg;
        // Cleared before the delete, so theApp does not hold a dangling pointer while the splash
        // is destroyed.
        theApp.initDlg = nullptr;
        splash->hide();
        delete splash;
    }
}

void HomeDlg::notifyDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int minute = now.time().minute();
    if (minute == lastMinute)
        return;
    lastMinute = minute;
    theApp.setDateText(headerDateText(now));
    if (theApp.currentScreen == 1) {
        if (theApp.countDlg)
            theApp.countDlg->update();
        return;
    }
    // The review, protocol and setup screens, each only while it is open.
    const char* name = nullptr;
    if (theApp.currentScreen == 2 && theApp.reviewDlg)
        name = "ReviewDlg";
    else if (theApp.currentScreen == 3 && theApp.protocolDlg)
        name = "ProtocolDlg";
    else if (theApp.currentScreen == 4 && theApp.setupDlg)
        name = "SetupDlg";
    if (!name)
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name))
            w->update();
    }
}

void HomeDlg::detectMouse()
{
    const QDir byId(kplat::path(QStringLiteral("/dev/input/by-id")));
    // The entries are links to device nodes, which QDir lists only with the System filter. A
    // missing directory gives an empty list and so no mouse.
    const QStringList entries = byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    bool mouse = false;
    for (const QString& e : entries)
        mouse = mouse || e.contains(QLatin1String("mouse"));
    if (mouse) {
        QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        QApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor));
    }
}

void HomeDlg::HomeButtonState(bool enable)
{
    ui->BUTTON_COUNT->setEnabled(enable);
    ui->BUTTON_POWER->setEnabled(enable);
    ui->BUTTON_PREVIOUS_COUNTS->setEnabled(enable);
    ui->BUTTON_PROTOCOL->setEnabled(enable);
    ui->BUTTON_SETUP->setEnabled(enable);
    // Clicks already queued are delivered now and meet the new button state; after disabling, they
    // are dropped instead of opening a second screen. Other slots can run inside this call.
    QCoreApplication::processEvents();
}

// Second half of the COUNT button: the count window appears only once it has a picture, and the
// buttons disabled by the click come back behind it.
void HomeDlg::slotFirstFrameUpdated()
{
    if (theApp.countDlg)
        theApp.countDlg->show();
    HomeButtonState(true);
}

void HomeDlg::slotDeviceChanged(int signal)
{
    if (signal != 1)
        return;
    // Reads and clears the id in one step, so a second signal cannot kill an id that the system
    // may have given to another process. Zero and negative values must not reach kill, which would
    // take them as process groups.
    const qint64 pid = g_running_capture.exchange(0);
    if (pid <= 0)
        return;
    // Only the capture program this process started, by its id.
    kplat::commands().startDetached(QStringLiteral("kill"), {QStringLiteral("-9"), QString::number(pid)});
}

void HomeDlg::on_BUTTON_POWER_clicked()
{
    MessageDlg popup(nullptr);
    popup.setMsgType(kMsgPowerOff);
    popup.setGeometry(x() + 153, y() + 83, 480, 299);
    if (popup.exec() != QDialog::Accepted)
        return;
    HomeButtonState(false);
    InitDlg shutdown(INIT_POWER_OFF, nullptr);
    shutdown.exec();
}

void HomeDlg::on_BUTTON_COUNT_clicked()
{
    if (!theApp.countDlg)
        return;
    HomeButtonState(false);
    // While the camera stays away the home screen stays, its buttons working.
    if (!cameraForCount()) {
        HomeButtonState(true);
        return;
    }
    theApp.currentScreen = 1;
    theApp.countDlg->Init();
}

void HomeDlg::runSecondaryScreen(int screenNumber, kapp::Screen kind, bool alreadyOpen,
                                 const std::function<void()>& forget)
{
    HomeButtonState(false);
    if (!alreadyOpen) {
        theApp.currentScreen = screenNumber;
        // The factory stores the screen in its theApp pointer; the screen sets
        // currentScreen back to 0 itself when it closes.
        if (QDialog* dlg = kapp::createScreen(kind)) {
            // Blocks until the screen closes, but its event loop keeps the timers running, so
            // notifyDateTime still works meanwhile.
            dlg->exec();
            delete dlg;
            // The theApp pointer now refers to a deleted dialog. Left set, it would make
            // alreadyOpen true on the next click and let notifyDateTime take the screen for an
            // open one.
            forget();
        } else {
            theApp.currentScreen = 0;
        }
    }
    HomeButtonState(true);
}

void HomeDlg::on_BUTTON_PREVIOUS_COUNTS_clicked()
{
    runSecondaryScreen(2, kapp::Screen::Review, theApp.reviewDlg != nullptr, [] { theApp.reviewDlg = nullptr; });
}

void HomeDlg::on_BUTTON_PROTOCOL_clicked()
{
    runSecondaryScreen(3, kapp::Screen::Protocol, theApp.protocolDlg != nullptr,
                       [] { theApp.protocolDlg = nullptr; });
}

void HomeDlg::on_BUTTON_SETUP_clicked()
{
    runSecondaryScreen(4, kapp::Screen::Setup, theApp.setupDlg != nullptr, [] { theApp.setupDlg = nullptr; });
    // Tested only after the setup dialog is closed and deleted, so the exit does not run inside
    // that dialog's event loop.
    if (theApp.leaveToShell)
        slotProgramExit();
}

void HomeDlg::releaseStickAndCamera()
{
    // "mountpoint /mnt" says "... is not a mountpoint" when nothing is mounted;
    // a timeout counts as mounted, as no output would.
    const kplat::CommandResult probe =
        kplat::commands().run(QStringLiteral("mountpoint"), {QStringLiteral("/mnt")}, 30000);
    // "/mnt is not a mountpoint" contains "not" and skips the unmount; "/mnt is a mountpoint" does
    // not, as the word "mountpoint" itself lacks that sequence.
    const bool notMounted = !probe.timedOut && probe.out.contains("not");
    // Under a test root the platform keeps umount off this machine.
    if (!notMounted)
        kplat::commands().run(QStringLiteral("umount"), {QStringLiteral("/mnt")}, 30000);

    if (theApp.camera) {
        if (theApp.camera->isOpen) {
            theApp.camera->close();
            kplat::sleepMs(500);
        }
        delete theApp.camera;
        // A null pointer makes a later openCurrentCamera build a new camera instead of using the
        // deleted one.
        theApp.camera = nullptr;
        kplat::sleepMs(500);
    }
}

// Blocks input first, then frees the stick and camera before the shared objects. Only when the
// launcher is present does the dialog close; otherwise the window stays open and disabled.
void HomeDlg::slotProgramExit()
{
    setEnabled(false);

    releaseStickAndCamera();

    // The process may keep running after this (no launcher): nothing may reach
    // the deleted objects through theApp.
    delete theApp.cellCounter;
    theApp.cellCounter = nullptr;
    delete theApp.csvReaderWriter;
    theApp.csvReaderWriter = nullptr;
    delete theApp.imReaderWriter;
    theApp.imReaderWriter = nullptr;
    delete theApp.mediaMonitor;
    theApp.mediaMonitor = nullptr;

    const QDir launcherDir(kplat::path(QString::fromLatin1(kpaths::kLauncherDir)));
    const QStringList entries = launcherDir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    if (entries.contains(QString::fromLatin1(kpaths::kLauncherName))) {
        // Written and synced before accept(), because closing the dialog may end the process.
        ksettings::write(ksettings::kShellMode, "1", kplat::path(std::string(kpaths::kShellModeIni)));
        kapp::syncFileSystems();
        accept();
    }
}

void HomeDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 800, 480), QPixmap(QStringLiteral(":/home/UI/Home/back.png")));
}
