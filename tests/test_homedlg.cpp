// The home screen on the simulated instrument, in-process: the start-up
// sequence, the camera recovery with its popup, power off and the exit path.
// Popups are seen as they are shown (popup_watch.h) and answered.
#include "CSVReaderWriter.h"
#include "CountDlg.h"
#include "ExitStatus.h"
#include "HomeDlg.h"
#include "ImReaderWriter.h"
#include "IniReaderWriter.h"
#include "InitDlg.h"
#include "MediaMonitor.h"
#include "MessageDlg.h"
#include "OV5642Camera.h"
#include "VuziZera.h"
#include "camera_back.h"
#include "popup_watch.h"

#include "Environment.h"
#include "Install.h"
#include "Paths.h"
#include "SimCommands.h"
#include "SimI2c.h"
#include "SimSysfs.h"
#include "SimVideo.h"
#include "Sleep.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <clocale>

#include <functional>
#include <memory>
#include <optional>

namespace {

// The eleven columns of the results log. There is no newline at the end, and the tests compare a
// fresh log with this text byte for byte, so a record has to bring its own line break in front.
const char kHeader[] = "Name,Date,Total Cell,Live Cell,Dead Cell,Viability,Average Cell Size,Protocol,Total Num,Live Num,Dead Num";

// A file that cannot be opened gives "<missing>", which keeps it apart from an empty one;
// errLogLines() relies on that.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent directories first. A failing QVERIFY leaves only this helper, and the calling
// test runs on with the failure recorded.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Searches all descendants by object name. A null widget or an unknown name gives null, so callers
// that use the result directly need the button to exist.
QPushButton* button(QWidget* w, const char* name)
{
    return w ? w->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// What a modal popup is, told by its pictures and buttons.
QString describe(QWidget* w)
{
    // The class decides first, then the buttons. isHidden() reports a button hidden on its own
    // account, whereas isVisible() would also depend on whether the window around it is shown.
    if (qobject_cast<InitDlg*>(w))
        return QStringLiteral("shutdown");
    if (!qobject_cast<MessageDlg*>(w))
        return QStringLiteral("other");
    QPushButton* ok = button(w, "BUTTON_OK");
    QPushButton* cancel = button(w, "BUTTON_CANCEL");
    if (ok && !ok->isHidden() && cancel && cancel->isHidden() && ok->styleSheet().contains("popup_restart_on.png"))
        return QStringLiteral("camera-not-detected");
    if (ok && !ok->isHidden() && cancel && !cancel->isHidden() && ok->styleSheet().contains("popup_ok_on.png"))
        return QStringLiteral("ok-cancel");
    return QStringLiteral("message");
}

// Sees each modal popup as it is shown (popup_watch.h) and answers it once through `answer`.
class PopupAnswerer {
public:
    using Answer = std::function<void(QWidget*, const QString&)>;
    explicit PopupAnswerer(Answer a)
        : answer_(std::move(a))
        , watch_([this](QWidget* w) {
            const QString what = describe(w);
            seen << what;
            geometries << w->geometry();
            answer_(w, what);
        })
    {
    }
    QStringList seen;
    QList<QRect> geometries;

private:
    Answer answer_;
    twatch::ModalShowWatch watch_;
};

// Sees every popup and shutdown page as it is shown (popup_watch.h, so one that comes and
// goes at once is seen too) and answers it through `answer`, inside the popup's own loop.
// `seen` names each: "popup <message type>" or "shutdown".
class ShownPopups {
public:
    using Answer = std::function<void(QWidget*, const QString&)>;
    explicit ShownPopups(Answer a)
        : answer_(std::move(a))
        , watch_([this](QWidget* w) { shown(w); })
    {
    }
    QStringList seen;
    // The popups' buttons as shown: "<OK's look> | <CANCEL's look or hidden>".
    QStringList buttons;

private:
    void shown(QWidget* w)
    {
        QString what;
        if (auto* m = qobject_cast<MessageDlg*>(w)) {
            what = QStringLiteral("popup %1").arg(m->msgType());
            const auto look = [](QPushButton* b) {
                if (!b || b->isHidden())
                    return QStringLiteral("hidden");
                const QRegularExpression picture("button/([a-z_]+)_on\\.png");
                return picture.match(b->styleSheet()).captured(1);
            };
            buttons << look(button(w, "BUTTON_OK")) + " | " + look(button(w, "BUTTON_CANCEL"));
        } else if (qobject_cast<InitDlg*>(w)) {
            what = QStringLiteral("shutdown");  // the splash is shown without a loop of its own, so not seen
        } else {
            return;
        }
        seen << what;
        twatch::answerLater(w, [this, what](QWidget* shown) { answer_(shown, what); });
    }

    Answer answer_;
    twatch::ModalShowWatch watch_;
};

// Clicks `name` of `w` (a popup's button), as a finger would.
void press(QWidget* w, const char* name)
{
    QPushButton* b = button(w, name);
    if (!b || !b->isVisible()) {
        // Not offered: close the popup all the same, so the test goes on to fail, not hang.
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
        QFAIL(qPrintable(QStringLiteral("no %1 on the popup").arg(QLatin1String(name))));
    }
    QTest::mouseClick(b, Qt::LeftButton);
}

// How often the sensor's power line went up (each camera made powers it).
int sensorPowerUps()
{
    int n = 0;
    for (const QString& l : sim::sysfs().trace())
        n += l.endsWith("gpio21_ph13/value 1") ? 1 : 0;
    return n;
}

// The five buttons of the home screen, each enabled.
bool homeButtonsEnabled(QWidget* home)
{
    for (const char* name : {"BUTTON_COUNT", "BUTTON_POWER", "BUTTON_PREVIOUS_COUNTS", "BUTTON_PROTOCOL", "BUTTON_SETUP"})
        if (!button(home, name)->isEnabled())
            return false;
    return true;
}

}  // namespace

class HomeDlgTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUp_data();
    void startUp();
    void resultsLog_data();
    void resultsLog();
    void settingsIntoTheApp();
    void startUpKeepsTheLinesItDoesNotWrite();
    void invalidConstantsFallBack();
    void missingSettingsFile();
    void constantFallbacks_data();
    void constantFallbacks();
    void noCamera_data();
    void noCamera();
    void missingSensor_data();
    void missingSensor();
    void countWithoutCamera_data();
    void countWithoutCamera();
    void powerOff_data();
    void powerOff();
    void exitPath_data();
    void exitPath();
    void headerDate_data();
    void headerDate();
    void deviceChangedKillsOnlyItsCapture();
    void countShowsTheCountScreen();
    void mouseBringsTheArrow_data();
    void mouseBringsTheArrow();

private:
    QString rootPath(const QString& devicePath) const { return kplat::path(devicePath); }
    void layOut(int countingOption);
    HomeDlg* startHome();
    QStringList errLogLines() const;
    void resetApp();

    std::unique_ptr<QTemporaryDir> root_;
    // Both pointers clear themselves when their dialog is deleted: startUp() uses this to see that
    // the splash is gone, and cleanup() may delete home_ even if no test set it.
    QPointer<HomeDlg> home_;
    QPointer<InitDlg> splash_;
    // Statuses passed to the exit handler, in order; init() empties the list for each row.
    QList<int> exits_;
};

void HomeDlgTest::initTestCase()
{
    sim::install();
    kplat::setSleepDivisor(100);
    // A shutdown page ends the process: record the status and close the page.
    kapp::setExitHandler([this](int status) {
        // The process must live on, so the status is only recorded. The reject is queued and
        // closes the page once this handler has returned to the event loop.
        exits_ << status;
        if (QWidget* w = QApplication::activeModalWidget())
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    });
}

void HomeDlgTest::init()
{
    // The root has to be in the environment before the global paths are assigned, and the
    // simulator is reset before layOut() puts the default files in place. Counting option 0 is the
    // starting point for every test.
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    qputenv("KESTA_ROOT", root_->path().toLocal8Bit());
    assignGlobalPaths();
    sim::reset();
    exits_.clear();
    layOut(0);
}

void HomeDlgTest::cleanup()
{
    // The window goes before the objects in theApp that it works with, and the root stays set
    // until all of them are deleted.
    delete home_;
    resetApp();
    qunsetenv("KESTA_ROOT");
}

void HomeDlgTest::resetApp()
{
    // The count screen first: its live view's grab thread uses the camera until it is stopped.
    delete theApp.countDlg;
    // Deleting null does nothing, so this also serves tests that never started the application or
    // that ran the exit path.
    delete theApp.camera;
    delete theApp.csvReaderWriter;
    delete theApp.imReaderWriter;
    delete theApp.mediaMonitor;
    delete theApp.initDlg;
    // The pointers are cleared so that the next row starts from nothing and no object is deleted
    // twice. homeDlg is only cleared, because cleanup() has already deleted the window.
    theApp.camera = nullptr;
    theApp.csvReaderWriter = nullptr;
    theApp.imReaderWriter = nullptr;
    theApp.mediaMonitor = nullptr;
    theApp.countDlg = nullptr;
    theApp.initDlg = nullptr;
    theApp.homeDlg = nullptr;
    theApp.leaveToShell = false;
    theApp.currentScreen = 0;
    // startUp() expects this path to be empty at first, and its row with option 7 expects it to
    // stay so.
    CUR_CAL_INI.clear();
}

void HomeDlgTest::layOut(int countingOption)
{
    QDir().mkpath(rootPath("/root/Kesta"));
    QDir().mkpath(rootPath("/root/Tovi"));
    QDir().mkpath(rootPath("/etc/logrotate.d"));
    QVERIFY(sim::writeCalibrationIni(QString::fromStdString(CUS_CAL_INI)));
    QVERIFY(sim::writeCalibrationIni(QString::fromStdString(BFN_CAL_INI)));
    WritePrivateProfileString("Counting Option", "Option", std::to_string(countingOption), VUZIZERA_INI);
    WritePrivateProfileString("Liquid Lens Center Position2", "Value", "1500", VUZIZERA_INI);
    WritePrivateProfileString("Protocol Name", "Name", "DEFAULT", VUZIZERA_INI);
    // The instrument constants lensbench's QC writes: without them start-up warns.
    WritePrivateProfileString("Volume Factor", "Factor", "0.000495", VUZIZERA_INI);
    WritePrivateProfileString("Lens Magnification", "Magnification", "1.41", VUZIZERA_INI);
}

// The splash is registered in theApp before the home screen is built, since the start-up closes it
// from there. The window returned is not visible yet; callers wait for it, which also lets the
// event loop run the start-up.
HomeDlg* HomeDlgTest::startHome()
{
    splash_ = new InitDlg(INIT_SPLASH, nullptr);
    theApp.initDlg = splash_;
    splash_->show();
    home_ = new HomeDlg(nullptr);
    theApp.homeDlg = home_;
    return home_;
}

// No log file counts as no lines. Empty parts are skipped, so the newline that ends the last entry
// adds none.
QStringList HomeDlgTest::errLogLines() const
{
    const QString text = QString::fromLocal8Bit(readAll(rootPath("/root/errlog")));
    return text == QLatin1String("<missing>") ? QStringList() : text.split('\n', Qt::SkipEmptyParts);
}

void HomeDlgTest::startUp_data()
{
    // An empty calibration name stands for an option that selects no file, so CUR_CAL_INI must
    // stay empty.
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("calibration");
    QTest::newRow("with trypan blue") << 0 << "Calibration_CUS.ini";
    QTest::newRow("without trypan blue") << 1 << "Calibration_BFN.ini";
    QTest::newRow("other value leaves it") << 7 << "";
}

void HomeDlgTest::startUp()
{
    QFETCH(int, option);
    QFETCH(QString, calibration);
    layOut(option);
    PopupAnswerer answerer([](QWidget* w, const QString&) { QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection); });

    QVERIFY(CUR_CAL_INI.empty());
    const QDateTime startedAt = QDateTime::currentDateTime();
    HomeDlg* home = startHome();
    QVERIFY(!home->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), 20000);
    QVERIFY(splash_.isNull());
    QCOMPARE(theApp.initDlg, nullptr);

    QCOMPARE(QString::fromStdString(CUR_CAL_INI), calibration.isEmpty() ? QString() : rootPath("/root/Kesta/" + calibration));
    // Without a calibration file in use the camera opens all the same, with none of its registers.
    QVERIFY(answerer.seen.isEmpty());
    QVERIFY(theApp.camera && theApp.camera->isOpen);
    QVERIFY(errLogLines().isEmpty());
    QCOMPARE(sim::i2c().traceLines().filter(QRegularExpression("^write 1 3C: 35 01 ")).isEmpty(), calibration.isEmpty());
    QVERIFY(theApp.imReaderWriter && theApp.csvReaderWriter && theApp.mediaMonitor && theApp.countDlg);
    QCOMPARE(theApp.lensCenter, 1500);
    QCOMPARE(theApp.protocolName, QStringLiteral("DEFAULT"));
    // The header shows a minute between the start and now (a minute may turn meanwhile).
    QStringList minutes;
    const QDateTime checkedAt = QDateTime::currentDateTime();
    for (QDateTime t = startedAt; t <= checkedAt.addSecs(60); t = t.addSecs(60))
        minutes << HomeDlg::headerDateText(std::min(t, checkedAt));
    QVERIFY2(minutes.contains(theApp.dateText), qPrintable(theApp.dateText + " not in " + minutes.join(" | ")));

    // Results log with its header, shell-mode file, log rotation.
    QCOMPARE(readAll(QString::fromStdString(VUZIZERA_COUNTING_RESULT_CSV)), QByteArray(kHeader));
    QCOMPARE(readAll(rootPath("/root/Tovi/RiviRorod.ini")), QByteArray("[ShellMode]\nOn=0\n"));
    QVERIFY(readAll(rootPath("/etc/logrotate.conf")).startsWith("# see man logrotate for details\n"));
    QVERIFY(readAll(rootPath("/etc/logrotate.d/rsyslog")).startsWith("/var/log/syslog\n{\n"));
    QTRY_VERIFY_WITH_TIMEOUT(sim::commandLines().contains("logrotate -f /etc/logrotate.d/"), 5000);

    // Lens enabled at the centre and read back; the power chip written 35 A3 and read.
    const QStringList bus = sim::i2c().traceLines();
    QVERIFY2(bus.contains("write 0 34: 35 A3"), qPrintable(bus.join('\n')));
    const int write = bus.indexOf("write 0 34: 35 A3");
    QVERIFY(bus.mid(write).contains("read 0 34: A3"));
}

void HomeDlgTest::resultsLog_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("none") << "none";
    QTest::newRow("with records") << "records";
    QTest::newRow("unreadable") << "unreadable";
}

void HomeDlgTest::resultsLog()
{
    QFETCH(QString, before);
    const QString csv = QString::fromStdString(VUZIZERA_COUNTING_RESULT_CSV);
    // One record below the header, with an empty name and the same eleven columns.
    const QByteArray records = QByteArray(kHeader) + "\n,18/12/2026 10:00,1.23E06,1.00E06,2.30E05,81.3%,12.4,DEFAULT,245,199,46";
    if (before == "records")
        writeAll(csv, records);
    // The link's target is its own name in its own directory. Opening it fails for root too, which
    // permission bits would not achieve.
    if (before == "unreadable")
        QVERIFY(QFile::link(QFileInfo(csv).fileName(), csv));  // a link to itself: open fails
    HomeDlg* home = startHome();
    QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), 20000);

    // An existing log must come through unchanged, and the reader gives two rows for it, header
    // and record. The checks further down are for a log that was newly made.
    if (before == "records") {
        QCOMPARE(readAll(csv), records);
        QCOMPARE(int(theApp.csvReaderWriter->getCSV().size()), 2);
        return;
    }
    QCOMPARE(readAll(csv), QByteArray(kHeader));
    if (before == "unreadable") {
        // QDir lists a link whose target cannot be resolved only with the System filter; with
        // Files alone the list would be empty.
        const QStringList aside = QDir(QFileInfo(csv).path()).entryList({"Kesta_CountingResult.csv.unreadable_*"}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        // It is the link itself that was moved aside, under a new name, not a copy of something it
        // led to.
        QVERIFY(QFileInfo(QFileInfo(csv).path() + "/" + aside.first()).isSymLink());
        QVERIFY(errLogLines().last().endsWith(" Counting result file unreadable, kept aside(HomeDlg::slotInitialize())"));
    } else {
        QVERIFY(errLogLines().isEmpty());
    }
}

void HomeDlgTest::settingsIntoTheApp()
{
    QFile::remove(QString::fromStdString(VUZIZERA_INI));
    // Only the older lens key: it is copied to the newer one.
    WritePrivateProfileString("Liquid Lens Center Position", "Value", "1234", VUZIZERA_INI);
    WritePrivateProfileString("Auto exposure", "On", "Yes", VUZIZERA_INI);
    WritePrivateProfileString("Volume Factor", "Factor", "2.500000", VUZIZERA_INI);
    WritePrivateProfileString("Current Version", "Version", "1.2.3", VUZIZERA_INI);
    writeAll(QString::fromStdString(BFN_CAL_INI), "[1280]\n0x3501=0x01\n0x3502=0x80\n");
    writeAll(QString::fromStdString(CUS_CAL_INI), "[1280]\n0x3501=0x07\n0x3502=0xD0\n");

    HomeDlg home;
    home.readIniInfo();
    QCOMPARE(theApp.lensCenter, 1234);
    QCOMPARE(theApp.lensPosition, 1234);
    QCOMPARE(theApp.lensCenterText, QStringLiteral("1234"));
    std::string copied;
    QVERIFY(ReadPrivateProfileString("Liquid Lens Center Position2", "Value", "", copied, VUZIZERA_INI));
    QCOMPARE(copied, std::string("1234"));
    QCOMPARE(theApp.autoExposure, false);  // only "yes" turns it on
    QCOMPARE(theApp.volumeFactor, 2.5f);
    QCOMPARE(theApp.lensMagnification, 1.0f);
    QCOMPARE(theApp.volumeOffset, 1.0f);
    QCOMPARE(theApp.pixelSizeOffset, 1.0f);
    QCOMPARE(theApp.countingOption, 0);
    QCOMPARE(theApp.softwareVersion, QStringLiteral("1.2.3"));
    QVERIFY(theApp.serialNumber.isEmpty());
    QCOMPARE(theApp.calibrationValueText, QStringLiteral("0x0180, 0x07D0"));
    // The one constant missing from this file.
    const QStringList lines = errLogLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].endsWith(" Lens magnification missing, 1.0 used(HomeDlg::readIniInfo())"));
    QVERIFY(home.constantsMissing());
}

// Start-up adds the newer lens key; every other line keeps its bytes (the serial
// number has no writer in the system: its text would be gone for good).
void HomeDlgTest::startUpKeepsTheLinesItDoesNotWrite()
{
    const QByteArray before = "[Serial Number]\nNumber=KS-0042; lot 7\n\n[RAM size]\nSize=\"1 GB\"\n\n"
                              "[Liquid Lens Center Position]\nValue=1234\n";
    writeAll(QString::fromStdString(VUZIZERA_INI), before);
    HomeDlg home;
    home.readIniInfo();
    QCOMPARE(theApp.lensCenter, 1234);
    QCOMPARE(readAll(QString::fromStdString(VUZIZERA_INI)),
             "[Liquid Lens Center Position2]\nValue=1234\n\n" + before);
}

void HomeDlgTest::invalidConstantsFallBack()
{
    // Three bad values of different kinds: text that is no number, a factor of zero, and a
    // negative position. Both factors become 1.0 and the position becomes 0.
    WritePrivateProfileString("Volume Factor", "Factor", "abc", VUZIZERA_INI);
    WritePrivateProfileString("Lens Magnification", "Magnification", "0.00", VUZIZERA_INI);
    WritePrivateProfileString("Liquid Lens Center Position2", "Value", "-300", VUZIZERA_INI);
    HomeDlg home;
    home.readIniInfo();
    QCOMPARE(theApp.volumeFactor, 1.0f);
    QCOMPARE(theApp.lensMagnification, 1.0f);
    QCOMPARE(theApp.lensPosition, 0);
    const QStringList lines = errLogLines();
    // Exactly three lines, which also guards the indexing below, as QCOMPARE leaves the test on a
    // mismatch. Their order follows the order in which readIniInfo() checks the settings.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(" Volume factor invalid, 1.0 used(HomeDlg::readIniInfo())"));
    QVERIFY(lines[1].endsWith(" Lens magnification invalid, 1.0 used(HomeDlg::readIniInfo())"));
    QVERIFY(lines[2].endsWith(" Lens center out of range(HomeDlg::readIniInfo())"));
    QVERIFY(QRegularExpression("^\\d{8}_\\d{6} ").match(lines[0]).hasMatch());
}

void HomeDlgTest::missingSettingsFile()
{
    QVERIFY(QFile::remove(QString::fromStdString(VUZIZERA_INI)));
    theApp.autoExposure = false;
    theApp.countingOption = 5;
    HomeDlg home;
    home.readIniInfo();
    QVERIFY(theApp.softwareVersion.isEmpty() && theApp.serialNumber.isEmpty());
    QCOMPARE(theApp.protocolName, QStringLiteral("DEFAULT"));
    QVERIFY(theApp.softwareUpdateTime.isEmpty() && theApp.calibrationUpdateTime.isEmpty() &&
            theApp.autofocusUpdateTime.isEmpty());
    QCOMPARE(theApp.volumeFactor, 1.0f);
    QCOMPARE(theApp.volumeOffset, 1.0f);
    QCOMPARE(theApp.lensMagnification, 1.0f);
    QCOMPARE(theApp.pixelSizeOffset, 1.0f);
    QCOMPARE(theApp.countingOption, 0);
    QCOMPARE(HomeDlg::calibrationFileFor(theApp.countingOption, ""), CUS_CAL_INI);
    QVERIFY(theApp.autoExposure);
    QCOMPARE(theApp.lensCenter, 0);
    // Counts made with these would be plainly wrong: each fallback of a constant is logged.
    const QStringList lines = errLogLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(" Volume factor missing, 1.0 used(HomeDlg::readIniInfo())"));
    QVERIFY(lines[1].endsWith(" Lens magnification missing, 1.0 used(HomeDlg::readIniInfo())"));
    QVERIFY(lines[2].endsWith(" Lens center missing, 0 used(HomeDlg::readIniInfo())"));
    QVERIFY(home.constantsMissing());
    // The fallback is not stored as if it had been calibrated.
    std::string centre;
    QVERIFY(!ReadPrivateProfileString("Liquid Lens Center Position2", "Value", "", centre, VUZIZERA_INI));
}

void HomeDlgTest::constantFallbacks_data()
{
    QTest::addColumn<QByteArray>("ini");  // the main settings file; "<none>": no file
    QTest::addColumn<QStringList>("lines");  // the error log's lines, in order
    const QByteArray lens = "[Liquid Lens Center Position2]\nValue=1500\n";
    const QByteArray factor = "[Volume Factor]\nFactor=0.000495\n";
    const QByteArray magnification = "[Lens Magnification]\nMagnification=1.41\n";
    const QString vfMissing = " Volume factor missing, 1.0 used(HomeDlg::readIniInfo())";
    const QString lmMissing = " Lens magnification missing, 1.0 used(HomeDlg::readIniInfo())";
    const QString lcMissing = " Lens center missing, 0 used(HomeDlg::readIniInfo())";
    QTest::newRow("all stored") << factor + magnification + lens << QStringList();
    QTest::newRow("factor missing") << magnification + lens << QStringList{vfMissing};
    QTest::newRow("factor empty") << "[Volume Factor]\nFactor=\n" + magnification + lens << QStringList{vfMissing};
    QTest::newRow("magnification missing") << factor + lens << QStringList{lmMissing};
    QTest::newRow("factor not a number")
        << "[Volume Factor]\nFactor=0,000495\n" + magnification + lens
        << QStringList{" Volume factor invalid, 1.0 used(HomeDlg::readIniInfo())"};
    // Only the older lens key: copied, nothing fell back.
    QTest::newRow("older lens key") << factor + magnification + "[Liquid Lens Center Position]\nValue=1500\n"
                                    << QStringList();
    QTest::newRow("lens centre missing") << factor + magnification << QStringList{lcMissing};
    QTest::newRow("lens centre not a number")
        << factor + magnification + "[Liquid Lens Center Position2]\nValue=centre\n"
        << QStringList{" Lens center invalid, 0 used(HomeDlg::readIniInfo())"};
    QTest::newRow("lens centre above the lens") << factor + magnification + "[Liquid Lens Center Position2]\nValue=4096\n"
                                                << QStringList{" Lens center out of range(HomeDlg::readIniInfo())"};
    QTest::newRow("lens centre at the top") << factor + magnification + "[Liquid Lens Center Position2]\nValue=4095\n"
                                            << QStringList();
    QTest::newRow("no file") << QByteArray("<none>") << QStringList{vfMissing, lmMissing, lcMissing};
    // A file cut by a power loss in the middle of a key, the rest garbage.
    QTest::newRow("corrupt") << QByteArray("[Volume Fac") + QByteArray::fromHex("00fffe01") + "tor]\n" +
                                    QByteArray::fromHex("80813d000a")
                             << QStringList{vfMissing, lmMissing, lcMissing};
}

// A constant that falls back is logged, and start-up warns (over the splash, one popup
// with OK) before it goes on to the home screen.
void HomeDlgTest::constantFallbacks()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, lines);
    const QString file = QString::fromStdString(VUZIZERA_INI);
    QFile::remove(file);
    if (ini != "<none>")
        writeAll(file, ini);
    bool splashUnder = false;
    ShownPopups popups([&](QWidget* w, const QString& what) {
        if (what == "popup 31") {
            splashUnder = !splash_.isNull() && splash_->isVisible();
            press(w, "BUTTON_OK");
        }
    });
    HomeDlg* home = startHome();
    QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), 20000);

    const QStringList logged = errLogLines();
    QCOMPARE(logged.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(logged[i].endsWith(lines[i]), qPrintable(logged[i]));
    QCOMPARE(home->constantsMissing(), !lines.isEmpty());
    QCOMPARE(popups.seen, lines.isEmpty() ? QStringList() : QStringList{"popup 31"});
    if (!lines.isEmpty()) {
        QCOMPARE(popups.buttons, QStringList{"popup_ok | hidden"});
        QVERIFY(splashUnder);
    }
    QVERIFY(theApp.camera && theApp.camera->isOpen);
}

void HomeDlgTest::noCamera_data()
{
    QTest::addColumn<QString>("answer");  // BUTTON_OK (RESTART) or BUTTON_CANCEL (CLOSE)
    QTest::addColumn<bool>("retrySucceeds");
    QTest::newRow("restart reboots") << "BUTTON_OK" << false;
    QTest::newRow("close goes on to the home screen") << "BUTTON_CANCEL" << false;
    QTest::newRow("first retry succeeds") << "" << true;
}

void HomeDlgTest::noCamera()
{
    QFETCH(QString, answer);
    QFETCH(bool, retrySucceeds);
    sim::VideoFaults f;
    f.noDevice = true;
    sim::video().setFaults(f);
    QRect popupAt;
    ShownPopups popups([&](QWidget* w, const QString& what) {
        if (what == "popup 30") {
            popupAt = w->geometry();
            press(w, answer.toLatin1().constData());
        }
    });
    // The camera comes back once the first failure is logged.
    struct RestoreSleep {
        ~RestoreSleep() { kplat::setSleepDivisor(100); }
    } restoreSleep;
    std::optional<tsim::CameraBackOnceLogged> healer;
    if (retrySucceeds) {
        kplat::setSleepDivisor(10);
        healer.emplace(rootPath("/root/errlog"));
    }

    HomeDlg* home = startHome();
    QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), 20000);

    // One line of the home screen (the driver adds its own for each failed open).
    const QStringList lines = errLogLines().filter("HomeDlg::");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].endsWith(" Camera open fail(HomeDlg::slotInitialize())"));
    // The first camera and the two recreated ones (one when the first retry succeeds).
    QCOMPARE(sensorPowerUps(), retrySucceeds ? 2 : 3);
    QVERIFY(theApp.camera);
    QCOMPARE(bool(theApp.camera->isOpen), retrySucceeds);
    if (retrySucceeds) {
        // The camera is there: nothing to ask, the home screen comes.
        QCOMPARE(popups.seen, QStringList());
        QVERIFY(exits_.isEmpty());
        return;
    }
    // RESTART, or CLOSE for the home screen without a camera (review and export still work).
    QCOMPARE(popups.buttons, QStringList{"popup_restart | close"});
    QCOMPARE(popupAt, QRect(156, 90, 480, 299));
    if (answer == "BUTTON_OK") {
        QCOMPARE(popups.seen, (QStringList{"popup 30", "shutdown"}));
        QCOMPARE(exits_, QList<int>{kapp::ExitReboot});
    } else {
        QCOMPARE(popups.seen, QStringList{"popup 30"});
        QVERIFY(exits_.isEmpty());
        QVERIFY(homeButtonsEnabled(home));
    }
}

void HomeDlgTest::missingSensor_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("sensor absent") << "sensor-absent";
    QTest::newRow("bus 1 missing") << "i2c-bus1-missing";
}

// The stream opens without the sensor behind it: start-up finds that the sensor does not
// answer, logs it, recreates the camera twice and asks as for a camera that did not open.
void HomeDlgTest::missingSensor()
{
    QFETCH(QString, fault);
    QVERIFY(sim::applyFaults(fault));
    ShownPopups popups([](QWidget* w, const QString& what) {
        if (what == "popup 30")
            press(w, "BUTTON_CANCEL");
    });
    HomeDlg* home = startHome();
    QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), 20000);

    const QStringList lines = errLogLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].endsWith(" image sensor not detected(HomeDlg::slotInitialize())"), qPrintable(lines[0]));
    QCOMPARE(sensorPowerUps(), 3);
    QCOMPARE(popups.seen, QStringList{"popup 30"});
    QVERIFY(homeButtonsEnabled(home));
}

void HomeDlgTest::countWithoutCamera_data()
{
    QTest::addColumn<bool>("cameraBack");
    QTest::newRow("camera still away") << false;
    QTest::newRow("camera back at COUNT") << true;
}

// After CLOSE at start-up the home screen works without a camera; COUNT says the camera
// failed (the count screen's camera-error popup), tries it again and either counts or asks
// again, never leaving the home screen without its buttons.
void HomeDlgTest::countWithoutCamera()
{
    QFETCH(bool, cameraBack);
    sim::VideoFaults f;
    f.noDevice = true;
    sim::video().setFaults(f);
    ShownPopups popups([&](QWidget* w, const QString& what) {
        if (what == "popup 30")
            press(w, "BUTTON_CANCEL");
        if (what == "popup 29") {
            QVERIFY(!button(theApp.homeDlg, "BUTTON_COUNT")->isEnabled());
            if (cameraBack)
                sim::video().setFaults(sim::VideoFaults());
            press(w, "BUTTON_OK");
        }
    });
    HomeDlg* home = startHome();
    QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), 20000);
    QCOMPARE(popups.seen, QStringList{"popup 30"});
    popups.seen.clear();

    QTest::mouseClick(button(home, "BUTTON_COUNT"), Qt::LeftButton);
    if (cameraBack) {
        QCOMPARE(popups.seen, QStringList{"popup 29"});
        QCOMPARE(theApp.currentScreen, 1);
        QTRY_VERIFY_WITH_TIMEOUT(theApp.countDlg->isVisible(), 20000);
        QVERIFY(theApp.camera && theApp.camera->isOpen);
    } else {
        QCOMPARE(popups.seen, (QStringList{"popup 29", "popup 30"}));
        QCOMPARE(theApp.currentScreen, 0);
        QVERIFY(!theApp.countDlg->isVisible());
        QVERIFY(exits_.isEmpty());
    }
    // One line for the start-up, one for the camera tried again at COUNT.
    const QStringList lines = errLogLines().filter("HomeDlg::");
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[1].endsWith(" Camera open fail(HomeDlg::openCamera())"));
    QVERIFY(homeButtonsEnabled(home));
}

void HomeDlgTest::powerOff_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("ok powers off") << true;
    QTest::newRow("cancel stays") << false;
}

void HomeDlgTest::powerOff()
{
    QFETCH(bool, accept);
    HomeDlg* home = startHome();
    QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), 20000);
    // Made only after the start-up, so the list holds just the popups that follow the click. The
    // answer is itself posted as a click and runs after the answerer's slot has returned.
    PopupAnswerer answerer([&](QWidget* w, const QString& what) {
        if (what == "ok-cancel")
            QTimer::singleShot(0, button(w, accept ? "BUTTON_OK" : "BUTTON_CANCEL"), &QPushButton::click);
    });
    // The popups run inside this call, so it returns once they are closed and the results can be
    // checked without waiting.
    QTest::mouseClick(button(home, "BUTTON_POWER"), Qt::LeftButton);
    if (accept) {
        QCOMPARE(answerer.seen, (QStringList{"ok-cancel", "shutdown"}));
        QCOMPARE(exits_, QList<int>{kapp::ExitPowerOff});
        // Once power off is accepted the screen stays locked; cancelling leaves it usable.
        QVERIFY(!button(home, "BUTTON_COUNT")->isEnabled());
    } else {
        QCOMPARE(answerer.seen, QStringList{"ok-cancel"});
        QVERIFY(exits_.isEmpty());
        QVERIFY(button(home, "BUTTON_COUNT")->isEnabled());
    }
    QCOMPARE(answerer.geometries.first(), QRect(home->x() + 153, home->y() + 83, 480, 299));
}

void HomeDlgTest::exitPath_data()
{
    QTest::addColumn<bool>("launcher");
    QTest::addColumn<bool>("mounted");
    QTest::newRow("launcher, stick mounted") << true << true;
    QTest::newRow("launcher, nothing mounted") << true << false;
    QTest::newRow("no launcher") << false << true;
}

void HomeDlgTest::exitPath()
{
    QFETCH(bool, launcher);
    QFETCH(bool, mounted);
    // The launcher's presence as a file is what separates the rows; its content plays no part in
    // the checks.
    if (launcher)
        writeAll(rootPath("/root/Tovi/rivirorod"), "#!/bin/sh\n");
    // Serves the start-up and answers for whichever directory is asked about, by exit code as well
    // as by text.
    sim::setCommandHandler("mountpoint", [mounted](const QString&, const QStringList& args) {
        kplat::CommandResult r;
        r.started = true;
        r.exitCode = mounted ? 0 : 1;
        r.out = (args.value(0) + (mounted ? " is a mountpoint\n" : " is not a mountpoint\n")).toLatin1();
        return r;
    });
    HomeDlg* home = startHome();
    QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), 20000);
    QVERIFY(theApp.camera && theApp.camera->isOpen);
    // Drops the commands of the start-up, so that the list compared below holds those of the exit
    // path alone.
    sim::resetCommands();
    // No exit code is set here, so the two cases differ only in the printed text, and the exit
    // path has to tell them apart by that.
    sim::setCommandHandler("mountpoint", [mounted](const QString&, const QStringList&) {
        kplat::CommandResult r;
        r.started = true;
        r.out = mounted ? QByteArray("/mnt is a mountpoint\n") : QByteArray("/mnt is not a mountpoint\n");
        return r;
    });

    home->slotProgramExit();

    QStringList expected{"mountpoint /mnt"};
    if (mounted)
        expected << "umount /mnt";
    QCOMPARE(sim::commandLines(), expected);
    // The exit path deletes these objects and clears the pointers, which also keeps resetApp()
    // from deleting them a second time.
    QCOMPARE(theApp.camera, nullptr);
    QCOMPARE(theApp.csvReaderWriter, nullptr);
    QCOMPARE(theApp.imReaderWriter, nullptr);
    QCOMPARE(theApp.mediaMonitor, nullptr);
    QCOMPARE(theApp.cellCounter, nullptr);
    QVERIFY(!home->isEnabled());
    // With a launcher the shell mode is switched on and the dialog closes as accepted. Without one
    // the file keeps the 0 from the start-up and the window stays up, though disabled.
    if (launcher) {
        QCOMPARE(readAll(rootPath("/root/Tovi/RiviRorod.ini")), QByteArray("[ShellMode]\nOn=1\n"));
        QVERIFY(!home->isVisible());
        QCOMPARE(home->result(), int(QDialog::Accepted));
    } else {
        QCOMPARE(readAll(rootPath("/root/Tovi/RiviRorod.ini")), QByteArray("[ShellMode]\nOn=0\n"));
        QVERIFY(home->isVisible());
        // The clock and a camera reopen after the exit path reach nothing deleted.
        home->notifyDateTime();
    }
}

void HomeDlgTest::headerDate_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    // Months are English in any locale, cut to three letters with a full stop, except May, which
    // is complete as it is. Day, hour and minute have two digits.
    QTest::newRow("december") << QDateTime(QDate(2026, 12, 18), QTime(19, 45)) << "en_US" << "18 Dec., 2026 19:45";
    QTest::newRow("may in full") << QDateTime(QDate(2026, 5, 3), QTime(8, 5)) << "en_US" << "03 May, 2026 08:05";
    QTest::newRow("german march") << QDateTime(QDate(2027, 3, 1), QTime(0, 0)) << "de_DE" << "01 Mar., 2027 00:00";
    QTest::newRow("german may") << QDateTime(QDate(2027, 5, 31), QTime(23, 59)) << "de_DE" << "31 May, 2027 23:59";
    QTest::newRow("french june") << QDateTime(QDate(2027, 6, 9), QTime(12, 0)) << "fr_FR" << "09 Jun., 2027 12:00";
}

void HomeDlgTest::headerDate()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    // The C library's locale too, as under LANG=<locale>.UTF-8: a machine
    // without that locale would test nothing, so it fails here.
    const QByteArray cName = locale.toLatin1() + ".UTF-8";
    QVERIFY2(std::setlocale(LC_ALL, cName.constData()) != nullptr,
             qPrintable("locale " + cName + " is not installed (scripts/install-deps.sh installs locales-all)"));
    // A default-constructed QLocale holds the current default. Both locales are put back before
    // the comparison, because a failing QCOMPARE returns at once and would leave them to the tests
    // that follow.
    const QLocale saved;
    QLocale::setDefault(QLocale(locale));
    const QString got = HomeDlg::headerDateText(when);
    QLocale::setDefault(saved);
    std::setlocale(LC_ALL, "C");
    QCOMPARE(got, text);
}

void HomeDlgTest::deviceChangedKillsOnlyItsCapture()
{
    HomeDlg home;
    sim::resetCommands();
    // No capture is running yet, so this event must not issue any command.
    home.slotDeviceChanged(1);
    QVERIFY(sim::commandLines().isEmpty());
    g_running_capture = 4321;
    // An event with 0 leaves the capture alone; only 1 ends it. The stored process number then
    // goes back to 0, so a further event cannot kill another process that has been given the same
    // number.
    home.slotDeviceChanged(0);
    QVERIFY(sim::commandLines().isEmpty());
    home.slotDeviceChanged(1);
    QCOMPARE(sim::commandLines(), QStringList{"kill -9 4321"});
    QCOMPARE(qint64(g_running_capture), qint64(0));
}

void HomeDlgTest::countShowsTheCountScreen()
{
    HomeDlg* home = startHome();
    QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), 20000);
    QTest::mouseClick(button(home, "BUTTON_COUNT"), Qt::LeftButton);
    // The screen number is set within the click itself, while the count screen may take a little
    // longer to appear and is waited for.
    QCOMPARE(theApp.currentScreen, 1);
    QTRY_VERIFY(theApp.countDlg->isVisible());
    QVERIFY(button(home, "BUTTON_COUNT")->isEnabled());
    QVERIFY(button(home, "BUTTON_SETUP")->isEnabled());
}

void HomeDlgTest::mouseBringsTheArrow_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("arrow");
    // The rows differ only in the name of the device entry, which is all that detectMouse() has to
    // go by, as the file is empty.
    QTest::newRow("usb mouse") << "usb-Logitech_USB_Optical_Mouse-event-mouse" << true;
    QTest::newRow("keyboard only") << "usb-Dell_Keyboard-event-kbd" << false;
}

void HomeDlgTest::mouseBringsTheArrow()
{
    QFETCH(QString, device);
    QFETCH(bool, arrow);
    writeAll(rootPath("/dev/input/by-id/" + device), "");
    // Override cursors form a stack. It is emptied first, including what a failed earlier row may
    // have left, so that the blank cursor is the only entry.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    HomeDlg home;
    home.detectMouse();
    // overrideCursor() is null on an empty stack, so detectMouse() has to leave a cursor set in
    // both rows.
    QCOMPARE(QApplication::overrideCursor()->shape(), arrow ? Qt::ArrowCursor : Qt::BlankCursor);
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(HomeDlgTest)
#include "test_homedlg.moc"
