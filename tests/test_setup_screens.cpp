// The setup screens on the simulated instrument, in-process: the menu and its
// values, the options, the date screen with its service codes, the lens-centre
// sweep, both calibrations and the system information. Popups are seen as they
// are shown (popup_watch.h) and answered.
#include "CalibrateAutofocusDlg.h"
#include "CalibrateBackgroundDlg.h"
#include "IQOQDlg.h"
#include "OptionDlgs.h"
#include "SetupDlg.h"
#include "Setup_DateTimeDlg.h"
#include "UpdateSoftwareDlg.h"
#include "WorkerCamera.h"

#include "CellCounter.h"
#include "ExitStatus.h"
#include "CSVReaderWriter.h"
#include "CountDlg.h"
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

#include "Install.h"
#include "LensModel.h"
#include "Paths.h"
#include "SensorModel.h"
#include "SimCommands.h"
#include "power_cut.h"
#include "SimI2c.h"
#include "SimVideo.h"
#include "Sleep.h"
#include "UsbStick.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <opencv2/core.hpp>

namespace {

// A file that cannot be opened reads as "<missing>", so the before and after comparisons in the
// calibration tests also tell an absent file from an empty one. errLogLines() tests for this exact
// text, so the two must change together.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the parent folders first, because each test begins with a fresh root. A failed QVERIFY
// returns from this helper alone: the calling test is marked as failed but runs on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

std::string ini(const std::string& file, const char* section, const char* key)
{
    std::string value;
    ReadPrivateProfileString(section, key, "<none>", value, file);
    return value;
}

// Yields null for a null widget and for a name no child carries. Callers click the result without
// a check, so the names here must match the object names in the dialogs.
QPushButton* button(QWidget* w, const char* name)
{
    return w ? w->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// Unlike button(), this needs a widget that is not null.
QTextEdit* field(QWidget* w, const char* name)
{
    return w->findChild<QTextEdit*>(QLatin1String(name));
}

// Which popup picture a modal popup shows: its face above the button row
// compared with the pictures of the bundle.
QString popupName(QWidget* w)
{
    if (qobject_cast<InitDlg*>(w))
        return QStringLiteral("reboot");
    struct P { const char* name; const char* picture; };
    static const P pictures[] = {
        {"date", ":/message/setup_datetime/UI/message/setup/popup-date.png"},
        {"time", ":/message/setup_datetime/UI/message/setup/popup-time.png"},
        {"touch-calibrate", ":/message/touch_calibrate/UI/message/touch_calibration/recalibrate.png"},
        {"touch-calibrated", ":/message/touch_calibrate/UI/message/touch_calibration/ts_calibration_complete.png"},
        {"camera-not-detected", ":/message/camera/UI/popup_not detected.png"},
        {"with-tb", ":/message/setup_countingoptions/UI/message/setup_countingoptions/popup_with tb.png"},
        {"without-tb", ":/message/setup_countingoptions/UI/message/setup_countingoptions/popup_without tb.png"},
    };
    // QImage equality takes in size and format as well as pixels, so both sides are converted to
    // RGB32 and cut to the same 480 x 200 area before they are compared. Any text or widget drawn
    // over that area would break the match.
    const QImage face = w->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, 480, 200);
    for (const P& p : pictures) {
        const QImage picture = QImage(QLatin1String(p.picture)).convertToFormat(QImage::Format_RGB32).copy(0, 0, 480, 200);
        if (picture == face)
            return QLatin1String(p.name);
    }
    // An unlisted picture still gets a name, so an unexpected popup shows up in `seen` and fails
    // the comparison there instead of passing unnoticed.
    return QStringLiteral("other");
}

// Sees each modal popup as it is shown (popup_watch.h) and answers it once: accept, or reject
// when the popup's name is in `rejected`.
class PopupAnswerer {
public:
    explicit PopupAnswerer(QStringList rejected = {})
        : rejected_(std::move(rejected))
        , watch_([this](QWidget* w) {
            if (!(qobject_cast<MessageDlg*>(w) || qobject_cast<MessageExDlg*>(w) || qobject_cast<InitDlg*>(w)))
                return;
            const QString name = popupName(w);
            seen << name;
            QMetaObject::invokeMethod(w, rejected_.contains(name) ? "reject" : "accept", Qt::QueuedConnection);
        })
    {
    }
    QStringList seen;

private:
    QStringList rejected_;
    twatch::ModalShowWatch watch_;
};

}  // namespace

class SetupScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuShowsTheValues();
    void menuLeavesAfterTheLeaveCode();
    void menuUpdateRefreshesTheVersion();
    void menuCameraAroundTheScreens_data();
    void menuCameraAroundTheScreens();
    void stainingOption_data();
    void stainingOption();
    void countingOption_data();
    void countingOption();

    void keypadCapsTheFields();
    void dateApply_data();
    void dateApply();
    void dateCommandFailureIsLogged();
    void demoInstall_data();
    void demoInstall();
    void captureTool();
    void touchCalibration_data();
    void touchCalibration();

    void lensSweep();
    void lensSweepRefused_data();
    void lensSweepRefused();
    void workerCameraAsksOnlyWhenItStaysAway_data();
    void workerCameraAsksOnlyWhenItStaysAway();
    void workerCameraFailureAsksOnce_data();
    void workerCameraFailureAsksOnce();

    void backgroundCalibration();
    void backgroundCalibrationFails_data();
    void backgroundCalibrationFails();
    void backgroundSkip();
    void backgroundCalibrationCut();
    void autofocusCalibration_data();
    void autofocusCalibration();
    void autofocusCalibrationLensSilent();
    void autofocusCalibrationCut();
    void autofocusCalibrationWriteFailed();
    void autofocusCalibrationUnconfirmed_data();
    void autofocusCalibrationUnconfirmed();

    void systemInformation_data();
    void systemInformation();

private:
    QString rootPath(const QString& devicePath) const { return kplat::path(devicePath); }
    QStringList errLogLines() const;
    // Types the five date fields and presses APPLY.
    void apply(Setup_DateTimeDlg& dlg, const QString& day, const QString& month = "12", const QString& year = "2024",
               const QString& hour = "10", const QString& minute = "30");

    // The real home screen, started on the simulated instrument with the camera there: it
    // reopens the camera after the screens. cleanup() deletes it and what it made.
    HomeDlg* startHome();

    std::unique_ptr<QTemporaryDir> root_;
    QList<int> exits_;
    std::unique_ptr<HomeDlg> home_;
};

// Runs once before all tests, for the settings that hold for the whole process. State that a test
// can change is set up in init().
void SetupScreensTest::initTestCase()
{
    sim::install();
    kplat::setSleepDivisor(100);
    kapp::setExitHandler([this](int status) { exits_ << status; });
}

// Runs before each test and each data row. The order matters: KESTA_ROOT must be set before the
// global paths are assigned, and the calibration files are then written to those paths.
void SetupScreensTest::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    qputenv("KESTA_ROOT", root_->path().toLocal8Bit());
    assignGlobalPaths();
    sim::reset();
    sim::video().setFreeRunning(false);
    exits_.clear();
    QDir().mkpath(rootPath("/root/Kesta"));
    QVERIFY(sim::writeCalibrationIni(QString::fromStdString(CUS_CAL_INI)));
    QVERIFY(sim::writeCalibrationIni(QString::fromStdString(BFN_CAL_INI)));
    CUR_CAL_INI = CUS_CAL_INI;
    // A fixed text in place of the real clock, so the calibration tests can compare the stored
    // update times exactly.
    theApp.dateText = QStringLiteral("19 Dec., 2026 03:30");
}

void SetupScreensTest::cleanup()
{
    if (home_) {
        home_.reset();
        theApp.homeDlg = nullptr;
        delete theApp.countDlg;
        theApp.countDlg = nullptr;
        delete theApp.csvReaderWriter;
        theApp.csvReaderWriter = nullptr;
        delete theApp.imReaderWriter;
        theApp.imReaderWriter = nullptr;
    }
    delete theApp.camera;
    theApp.camera = nullptr;
    delete theApp.mediaMonitor;
    theApp.mediaMonitor = nullptr;
    delete theApp.cellCounter;
    theApp.cellCounter = nullptr;
    theApp.leaveToShell = false;
    theApp.currentScreen = 0;
    g_running_capture = 0;
    CUR_CAL_INI.clear();
    sim::usbStick().reset();
    qunsetenv("KESTA_ROOT");
}

HomeDlg* SetupScreensTest::startHome()
{
    QDir().mkpath(rootPath("/root/Tovi"));
    QDir().mkpath(rootPath("/etc/logrotate.d"));
    // The instrument constants (without them start-up warns first).
    WritePrivateProfileString("Volume Factor", "Factor", "0.000495", VUZIZERA_INI);
    WritePrivateProfileString("Lens Magnification", "Magnification", "1.41", VUZIZERA_INI);
    WritePrivateProfileString("Liquid Lens Center Position2", "Value", "1500", VUZIZERA_INI);
    auto* splash = new InitDlg(INIT_SPLASH, nullptr);
    theApp.initDlg = splash;
    splash->show();
    home_ = std::make_unique<HomeDlg>(nullptr);
    theApp.homeDlg = home_.get();
    const bool up = QTest::qWaitFor([this] { return home_->isVisible(); }, 20000);
    return up && theApp.camera && theApp.camera->isOpen ? home_.get() : nullptr;
}

// A missing log and an empty one both give an empty list. Skipping empty parts drops the piece
// after the last newline, so size() is the number of entries.
QStringList SetupScreensTest::errLogLines() const
{
    const QString text = QString::fromLocal8Bit(readAll(rootPath("/root/errlog")));
    return text == QLatin1String("<missing>") ? QStringList() : text.split('\n', Qt::SkipEmptyParts);
}

void SetupScreensTest::apply(Setup_DateTimeDlg& dlg, const QString& day, const QString& month, const QString& year,
                             const QString& hour, const QString& minute)
{
    // The text is set directly and does not pass through the keypad. The default month, year, hour
    // and minute form a valid date and time, so a test that passes just a day lets the day alone
    // decide the outcome.
    field(&dlg, "EDIT_DAY")->setPlainText(day);
    field(&dlg, "EDIT_MONTH")->setPlainText(month);
    field(&dlg, "EDIT_YEAR")->setPlainText(year);
    field(&dlg, "EDIT_HOUR")->setPlainText(hour);
    field(&dlg, "EDIT_MINUTE")->setPlainText(minute);
    // click() runs the handler before it returns. Modal popups are thus already answered when
    // apply() comes back, while the lens sweep goes on after it and has to be waited for.
    button(&dlg, "BUTTON_APPLY")->click();
}

// ---- setup menu and options ------------------------------------------------

void SetupScreensTest::menuShowsTheValues()
{
    theApp.softwareUpdateTime = QStringLiteral("01 Dec., 2026 10:00");
    theApp.softwareVersion = QStringLiteral("2.1.0");
    theApp.calibrationUpdateTime = QStringLiteral("02 Dec., 2026 11:00");
    theApp.calibrationValueText = QStringLiteral("old");
    theApp.autofocusUpdateTime = QStringLiteral("03 Dec., 2026 12:00");
    theApp.lensCenterText = QStringLiteral("1500");
    SetupDlg menu(nullptr);
    QCOMPARE(theApp.currentScreen, 4);
    const auto label = [&](const char* name) { return menu.findChild<QLabel*>(QLatin1String(name))->text(); };
    QCOMPARE(label("LABEL_SOFTWARE_UPDATE_DATE"), theApp.softwareUpdateTime);
    QCOMPARE(label("LABEL_SOFTWARE_VERSION"), QStringLiteral("2.1.0"));
    QCOMPARE(label("LABEL_CALIBRATION_BACKGROUND_VALUE"), QStringLiteral("old"));
    QCOMPARE(label("LABEL_CALIBRATION_AUTOFOCUS_VALUE"), QStringLiteral("1500"));
    menu.show();
    // isVisible() is also false for a child of a hidden window, so the check says something about
    // the button only because the menu was shown first.
    QVERIFY(!button(&menu, "BUTTON_IQOQ")->isVisible());

    // The text joins the bytes at 0x3501 (high) and 0x3502 (low) of section 1280, first from
    // BFN_CAL_INI, then from CUS_CAL_INI: 0x01 and 0x80 give 0x0180, 0x02 and 0x1A give 0x021A.
    writeAll(QString::fromStdString(BFN_CAL_INI), "[1280]\n0x3501=0x01\n0x3502=0x80\n");
    writeAll(QString::fromStdString(CUS_CAL_INI), "[1280]\n0x3501=0x02\n0x3502=0x1A\n");
    menu.slotUpdateCalibrationValue();
    QCOMPARE(label("LABEL_CALIBRATION_BACKGROUND_VALUE"), QStringLiteral("0x0180, 0x021A"));
    QFile::remove(QString::fromStdString(BFN_CAL_INI));
    QFile::remove(QString::fromStdString(CUS_CAL_INI));
    // Without the files both halves are empty and just the separator is left.
    menu.slotUpdateCalibrationValue();
    QCOMPARE(theApp.calibrationValueText, QStringLiteral(", "));

    button(&menu, "BUTTON_HOME")->click();
    QCOMPARE(theApp.currentScreen, 0);
    QVERIFY(!menu.isVisible());
}

void SetupScreensTest::menuLeavesAfterTheLeaveCode()
{
    SetupDlg menu(nullptr);
    menu.show();
    // Emptied so that the check below can pass only if the menu has filled it in again.
    theApp.dateText.clear();
    // Has to be queued before the click: the click blocks in the date screen's modal loop, and
    // this function then runs inside that loop. The same pattern serves the other tests that open
    // a screen from the menu.
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(qobject_cast<Setup_DateTimeDlg*>(QApplication::activeModalWidget()));
        auto* dlg = qobject_cast<Setup_DateTimeDlg*>(QApplication::activeModalWidget());
        // 74 is no day of the month, so it can act as a code in the day field. It works with an
        // empty month, which shows that the code is handled before the date is checked.
        field(dlg, "EDIT_DAY")->setPlainText("74");
        field(dlg, "EDIT_MONTH")->setPlainText("");  // not checked
        button(dlg, "BUTTON_APPLY")->click();
    });
    // The header date is rebuilt from the clock: the text of the minute before or after the menu's
    // rebuild, whichever minute the rebuild fell in.
    const QString before = HomeDlg::headerDateText(QDateTime::currentDateTime());
    button(&menu, "BUTTON_DATE_TIME")->click();
    const QString after = HomeDlg::headerDateText(QDateTime::currentDateTime());
    QVERIFY(theApp.leaveToShell);
    QVERIFY(!menu.isVisible());
    QCOMPARE(theApp.currentScreen, 0);
    QVERIFY2(theApp.dateText == before || theApp.dateText == after,
             qPrintable(QStringLiteral("'%1' is neither '%2' nor '%3'").arg(theApp.dateText, before, after)));
    // The leave code must not touch the clock, so no command with "date" in it may have been run.
    QVERIFY(sim::commandLines().filter("date").isEmpty());
}

void SetupScreensTest::menuUpdateRefreshesTheVersion()
{
    theApp.softwareVersion = QStringLiteral("2.1.0");
    SetupDlg menu(nullptr);
    menu.show();
    // If the update screen never opens, the click returns and the queued function may not have run
    // at all. The flag turns that into a failure.
    bool sawUpdate = false;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<UpdateSoftwareDlg*>(QApplication::activeModalWidget()));
        sawUpdate = true;
        // What a finished update leaves in theApp; the menu shows it afterwards.
        theApp.softwareVersion = QStringLiteral("2.2.0");
        theApp.softwareUpdateTime = QStringLiteral("19 Dec., 2026 03:40");
        // Closing the screen ends its modal loop; the click below then returns and the menu has
        // read the new values from theApp.
        QApplication::activeModalWidget()->close();
    });
    button(&menu, "BUTTON_FIRMWARE_UPDATE")->click();
    QVERIFY(sawUpdate);
    QCOMPARE(menu.findChild<QLabel*>("LABEL_SOFTWARE_VERSION")->text(), QStringLiteral("2.2.0"));
    QCOMPARE(menu.findChild<QLabel*>("LABEL_SOFTWARE_UPDATE_DATE")->text(), QStringLiteral("19 Dec., 2026 03:40"));
    QVERIFY(menu.isVisible());
}

void SetupScreensTest::menuCameraAroundTheScreens_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("reopened");  // closed while the screen ran, opened again by the home screen
    QTest::newRow("staining option") << "BUTTON_STAINING_OPTIONS" << true;
    QTest::newRow("background calibration") << "BUTTON_CALIBRATE_BACKGROUND" << true;
    QTest::newRow("counting option") << "BUTTON_COUNTING_OPTIONS" << false;
    QTest::newRow("autofocus calibration") << "BUTTON_CALIBRATE_AUTOFOCUS" << false;
}

void SetupScreensTest::menuCameraAroundTheScreens()
{
    QFETCH(QString, press);
    QFETCH(bool, reopened);
    QVERIFY(startHome());

    SetupDlg menu(nullptr);
    menu.show();
    OV5642Camera* const before = theApp.camera;
    const int formats = sim::video().stats().setFormatCalls;
    bool openWhileRunning = true;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activeModalWidget() && QApplication::activeModalWidget() != &menu);
        openWhileRunning = theApp.camera && theApp.camera->isOpen;
        QApplication::activeModalWidget()->close();
    });
    button(&menu, press.toLatin1())->click();
    QCOMPARE(openWhileRunning, !reopened);
    QVERIFY(theApp.camera && theApp.camera->isOpen);
    QCOMPARE(theApp.camera, before);
    QCOMPARE(sim::video().stats().setFormatCalls > formats, reopened);
    QVERIFY(menu.isVisible());
}

// The stored option is 0 for with TB and 1 for without TB. In each row the pressed button is the
// choice not in force, so a confirmed press has to change the value: 1 becomes 0, or 0 becomes 1.
void SetupScreensTest::stainingOption_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("after");
    QTest::newRow("with TB confirmed") << 1 << "BUTTON_WITH_TB" << true << 0;
    QTest::newRow("without TB confirmed") << 0 << "BUTTON_WITHOUT_TB" << true << 1;
    QTest::newRow("without TB cancelled") << 0 << "BUTTON_WITHOUT_TB" << false << 0;
}

void SetupScreensTest::stainingOption()
{
    QFETCH(int, before);
    QFETCH(QString, press);
    QFETCH(bool, confirm);
    QFETCH(int, after);
    theApp.countingOption = before;
    // Both names are listed for the cancelled row, so whichever popup comes up is declined.
    PopupAnswerer answerer(confirm ? QStringList() : QStringList{"with-tb", "without-tb"});
    StainingOptionDlg dlg(nullptr);
    dlg.show();
    QPushButton* chosen = button(&dlg, press.toLatin1());
    // Taken before the press, because a declined popup must leave the button looking exactly as it
    // did.
    const QString lookBefore = chosen->styleSheet();
    chosen->click();
    QCOMPARE(answerer.seen, QStringList{press == "BUTTON_WITH_TB" ? "with-tb" : "without-tb"});
    QCOMPARE(theApp.countingOption, after);
    // The selected look has picture 1 as its normal picture.
    QCOMPARE(chosen->styleSheet().contains(" 1.png\");}QPushButton:pressed"), confirm);
    QCOMPARE(chosen->styleSheet() == lookBefore, !confirm);
    QVERIFY(ini(VUZIZERA_INI, "Counting Option", "Option") == "<none>");  // only BACK writes
    // BACK saves the option in force, also after a declined popup: the cancelled row starts at 0,
    // stays at 0 and writes "0".
    button(&dlg, "BUTTON_BACK")->click();
    QCOMPARE(QString::fromStdString(ini(VUZIZERA_INI, "Counting Option", "Option")), QString::number(after));
    QVERIFY(!dlg.isVisible());
}

// The stored word is compared with its case, so "YES" counts as off. A missing key counts as on;
// the empty byte array in that row means that nothing is written to the file.
void SetupScreensTest::countingOption_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("yes") << QByteArray("yes") << true;
    QTest::newRow("no") << QByteArray("no") << false;
    QTest::newRow("YES is not yes") << QByteArray("YES") << false;
    QTest::newRow("missing") << QByteArray() << true;
}

void SetupScreensTest::countingOption()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, on);
    if (!stored.isEmpty())
        WritePrivateProfileString("Auto exposure", "On", stored.toStdString(), VUZIZERA_INI);
    CountingOptionDlg dlg(nullptr);
    dlg.show();
    QPushButton* onButton = button(&dlg, "BUTTON_AUTO_EXPOSURE_ON");
    QPushButton* offButton = button(&dlg, "BUTTON_AUTO_EXPOSURE_OFF");
    QCOMPARE(onButton->isChecked(), on);
    QCOMPARE(offButton->isChecked(), !on);
    // A press on the checked button switches to the other choice.
    (on ? onButton : offButton)->click();
    QCOMPARE(onButton->isChecked(), !on);
    QCOMPARE(offButton->isChecked(), on);
    // Set to the old choice on purpose, so that BACK has to bring it up to date. With "yes"
    // stored, the press turns exposure off, and BACK writes "no" and makes this false.
    theApp.autoExposure = on;
    button(&dlg, "BUTTON_BACK")->click();
    QCOMPARE(ini(VUZIZERA_INI, "Auto exposure", "On"), std::string(on ? "no" : "yes"));
    QCOMPARE(theApp.autoExposure, !on);
}

// ---- date and time -----------------------------------------------------------

void SetupScreensTest::keypadCapsTheFields()
{
    Setup_DateTimeDlg dlg(nullptr);
    dlg.show();
    QTextEdit* day = field(&dlg, "EDIT_DAY");
    QTextEdit* year = field(&dlg, "EDIT_YEAR");
    QVERIFY(!day->toPlainText().isEmpty());  // today's values at the start
    // Stands in for a tap on the field. The slot is called by name through the meta-object, so it
    // need not be public. It empties the field and makes it the one the keys type into.
    QVERIFY(QMetaObject::invokeMethod(&dlg, "on_EDIT_DAY_selectionChanged"));
    QCOMPARE(day->toPlainText(), QString());
    // The day holds two digits: 1, 2 and 3 leave "12", and DEL then takes the last digit away. The
    // year below holds four, so the final 9 is dropped.
    for (const char* key : {"BUTTON_KEY_1", "BUTTON_KEY_2", "BUTTON_KEY_3"})
        button(&dlg, key)->click();
    QCOMPARE(day->toPlainText(), QStringLiteral("12"));
    button(&dlg, "BUTTON_KEY_DEL")->click();
    QCOMPARE(day->toPlainText(), QStringLiteral("1"));

    QVERIFY(QMetaObject::invokeMethod(&dlg, "on_EDIT_YEAR_selectionChanged"));
    for (const char* key : {"BUTTON_KEY_2", "BUTTON_KEY_0", "BUTTON_KEY_2", "BUTTON_KEY_4", "BUTTON_KEY_9"})
        button(&dlg, key)->click();
    QCOMPARE(year->toPlainText(), QStringLiteral("2024"));
    QCOMPARE(day->toPlainText(), QStringLiteral("1"));
    // The cursor width marks the field being edited: 1 for the active field, 0 for the one that
    // was left.
    QCOMPARE(year->cursorWidth(), 1);
    QCOMPARE(day->cursorWidth(), 0);
}

// An empty popup name means the date is accepted. The clock command takes month/day/year with
// two-digit padding, so 29/2/2024 becomes 02/29/2024. A refused row expects one popup, the focus
// on the field at fault and no command at all.
void SetupScreensTest::dateApply_data()
{
    QTest::addColumn<QStringList>("fields");  // day, month, year, hour, minute
    QTest::addColumn<QString>("popup");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QStringList>("commands");
    const QStringList none;
    QTest::newRow("17/12/2024 09:05") << QStringList{"17", "12", "2024", "09", "05"} << "" << ""
                                      << QStringList{"date --set=12/17/2024 09:05:00", "hwclock --systohc"};
    QTest::newRow("29/2/2024") << QStringList{"29", "2", "2024", "10", "30"} << "" << ""
                               << QStringList{"date --set=02/29/2024 10:30:00", "hwclock --systohc"};
    QTest::newRow("29/2/2000") << QStringList{"29", "02", "2000", "10", "30"} << "" << ""
                               << QStringList{"date --set=02/29/2000 10:30:00", "hwclock --systohc"};
    // An empty minute counts as 0 and the hour 8 is padded, giving 08:00:00.
    QTest::newRow("empty minute") << QStringList{"1", "1", "2030", "8", ""} << "" << ""
                                  << QStringList{"date --set=01/01/2030 08:00:00", "hwclock --systohc"};
    // 2023 is no leap year, so the day is at fault. 2000 above is one, being divisible by 400.
    QTest::newRow("29/2/2023") << QStringList{"29", "02", "2023", "10", "30"} << "date" << "EDIT_DAY" << none;
    // The year is checked before the day.
    QTest::newRow("29/2/1900") << QStringList{"29", "02", "1900", "10", "30"} << "date" << "EDIT_YEAR" << none;
    QTest::newRow("31/4") << QStringList{"31", "04", "2024", "10", "30"} << "date" << "EDIT_DAY" << none;
    // 1999 is refused while 2000 is accepted above, so the lower limit for the year lies between
    // them.
    QTest::newRow("year 1999") << QStringList{"01", "01", "1999", "10", "30"} << "date" << "EDIT_YEAR" << none;
    QTest::newRow("month 13") << QStringList{"01", "13", "2024", "10", "30"} << "date" << "EDIT_MONTH" << none;
    QTest::newRow("hour 24") << QStringList{"01", "01", "2024", "24", "00"} << "time" << "EDIT_HOUR" << none;
    QTest::newRow("minute 60") << QStringList{"01", "01", "2024", "23", "60"} << "time" << "EDIT_MINUTE" << none;
    // With no stick to install from, the code falls through to the normal date check, where 53 is
    // no day.
    QTest::newRow("demo code without a stick") << QStringList{"53", "01", "2024", "10", "30"} << "date" << "EDIT_DAY"
                                               << none;
}

void SetupScreensTest::dateApply()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, popup);
    QFETCH(QString, focus);
    QFETCH(QStringList, commands);
    // The demo code looks for the stick through the media monitor, so that row needs one.
    theApp.mediaMonitor = new MediaMonitor;
    sim::commandRunner().clear();
    PopupAnswerer answerer;
    Setup_DateTimeDlg dlg(nullptr);
    dlg.show();
    apply(dlg, fields[0], fields[1], fields[2], fields[3], fields[4]);
    QCOMPARE(answerer.seen, popup.isEmpty() ? QStringList() : QStringList{popup});
    // The dialog's own focusWidget() gives the child that last took the focus, even when the
    // window is not the active one, so this does not hang on the window system.
    if (!focus.isEmpty())
        QCOMPARE(dlg.focusWidget(), field(&dlg, focus.toLatin1()));
    QStringList lines = sim::commandLines();
    // Other commands may be recorded too; the pattern keeps those that begin with date or hwclock,
    // in the order they ran.
    lines = lines.filter(QRegularExpression("^(date|hwclock)"));
    QCOMPARE(lines, commands);
    if (fields[4].isEmpty())
        QCOMPARE(field(&dlg, "EDIT_MINUTE")->toPlainText(), QStringLiteral("00"));
    QVERIFY(dlg.isVisible());  // the screen stays until BACK
    QVERIFY(exits_.isEmpty());
}

void SetupScreensTest::dateCommandFailureIsLogged()
{
    // The program starts but ends with status 1. hwclock is expected to run even so, and the
    // failure leaves a single log line.
    sim::setCommandHandler("date", [](const QString&, const QStringList&) {
        kplat::CommandResult r;
        r.started = true;
        r.exitCode = 1;
        return r;
    });
    Setup_DateTimeDlg dlg(nullptr);
    dlg.show();
    apply(dlg, "17", "12", "2024", "09", "05");
    // Removed before the checks, because a failed check returns from the test at once and would
    // skip it.
    sim::setCommandHandler("date", {});
    QVERIFY(sim::commandLines().contains("hwclock --systohc"));
    QCOMPARE(errLogLines().size(), 1);
    QVERIFY(errLogLines().first().endsWith(" Date set fail(Setup_DateTimeDlg)"));
}

void SetupScreensTest::demoInstall_data()
{
    QTest::addColumn<QString>("onStick");  // what "kesta-demo" on the stick is
    QTest::addColumn<bool>("installed");
    QTest::newRow("a plain file") << "file" << true;
    QTest::newRow("a link") << "link" << false;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("missing") << "missing" << false;
}

void SetupScreensTest::demoInstall()
{
    QFETCH(QString, onStick);
    QFETCH(bool, installed);
    const QString stick = root_->path() + "/stick";
    QDir().mkpath(stick);
    if (onStick == "file")
        writeAll(stick + "/kesta-demo", "#!/bin/sh\nexit 0\n");
    if (onStick == "link") {
        // The link points to a perfectly good script, so a refusal can only be due to its being a
        // link.
        writeAll(root_->path() + "/elsewhere", "#!/bin/sh\nexit 0\n");
        QVERIFY(QFile::link(root_->path() + "/elsewhere", stick + "/kesta-demo"));
    }
    if (onStick == "folder")
        QDir().mkpath(stick + "/kesta-demo");
    sim::usbStick().plug(stick);
    theApp.mediaMonitor = new MediaMonitor;
    QVERIFY(theApp.mediaMonitor->searchUSB());
    // An open camera lets the test tell the two outcomes apart: an install releases it before the
    // exit, a refusal leaves it open.
    theApp.camera = new OV5642Camera(true);
    QVERIFY(theApp.camera->open(1, CUS_CAL_INI, false));
    // Drops the commands recorded while the stick was searched, so the list below holds those of
    // the install.
    sim::commandRunner().clear();

    PopupAnswerer answerer;
    Setup_DateTimeDlg dlg(nullptr);
    dlg.show();
    apply(dlg, "53");
    const QString local = rootPath("/root/Kesta/kesta-demo");
    if (installed) {
        // The install ends the program with status 9. By then the copy has to be in place and
        // executable, and the stick unmounted after a check that it is mounted.
        QCOMPARE(exits_, QList<int>{9});
        QCOMPARE(readAll(local), QByteArray("#!/bin/sh\nexit 0\n"));
        QVERIFY(QFileInfo(local).permissions() & QFileDevice::ExeOther);
        QVERIFY(!QFileInfo(local).isSymLink());
        QCOMPARE(sim::commandLines().filter(QRegularExpression("^(mountpoint|umount)")),
                 (QStringList{"mountpoint /mnt", "umount /mnt"}));
        QCOMPARE(theApp.camera, nullptr);
        QVERIFY(answerer.seen.isEmpty());
    } else {
        // A refused file is treated as if there were no code: 53 goes on to the date check and
        // brings up the date popup.
        QVERIFY(exits_.isEmpty());
        QVERIFY(!QFileInfo::exists(local));
        QCOMPARE(answerer.seen, QStringList{"date"});  // 53 is no day
        QVERIFY(theApp.camera && theApp.camera->isOpen);
    }
}

void SetupScreensTest::captureTool()
{
    const QString stick = root_->path() + "/stick";
    writeAll(stick + "/capture", "#!/bin/sh\nexit 0\n");
    sim::usbStick().plug(stick);
    theApp.mediaMonitor = new MediaMonitor;
    sim::commandRunner().clear();
    PopupAnswerer answerer;
    Setup_DateTimeDlg dlg(nullptr);
    dlg.show();
    apply(dlg, "96");
    const QString local = rootPath("/root/Kesta/capture");
    QCOMPARE(readAll(local), QByteArray("#!/bin/sh\nexit 0\n"));
    // The tool is run from its local copy, not from the stick, and the clock is not touched.
    QCOMPARE(sim::commandLines(), QStringList{local});
    QVERIFY(g_running_capture > 0);
    QVERIFY(answerer.seen.isEmpty());

    // Without the stick the running tool keeps the code from reaching the clock.
    sim::usbStick().pull();
    sim::commandRunner().clear();
    apply(dlg, "96");
    QVERIFY(sim::commandLines().isEmpty());
    QVERIFY(answerer.seen.isEmpty());
    // With the running mark gone and no stick, the same input reaches the date check, and 96 is
    // refused as a day.
    g_running_capture = 0;
    apply(dlg, "96");
    QCOMPARE(answerer.seen, QStringList{"date"});
}

// Exit code 4 is the one that counts as a finished calibration and brings up the second popup. In
// the cancelled row the code has no effect, because the program is not started.
void SetupScreensTest::touchCalibration_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("popups");
    QTest::newRow("cancelled") << false << 4 << QStringList{"touch-calibrate"};
    QTest::newRow("calibrated") << true << 4 << QStringList{"touch-calibrate", "touch-calibrated"};
    QTest::newRow("other exit code") << true << 1 << QStringList{"touch-calibrate"};
}

void SetupScreensTest::touchCalibration()
{
    QFETCH(bool, confirm);
    QFETCH(int, exitCode);
    QFETCH(QStringList, popups);
    // A stand-in for the calibration program: leaves a mark and ends with the code.
    const QString program = rootPath("/root/Kesta/Padtune");
    writeAll(program, QStringLiteral("#!/bin/sh\ntouch \"%1\"\nexit %2\n").arg(rootPath("/ran"), QString::number(exitCode)).toLocal8Bit());
    // A newly written file has no execute permission, and the script could not be started without
    // it.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // With confirm, the first popup is accepted and the completion popup declined; otherwise the
    // first one is declined.
    PopupAnswerer answerer(confirm ? QStringList{"touch-calibrated"} : QStringList{"touch-calibrate"});
    Setup_DateTimeDlg dlg(nullptr);
    dlg.show();
    apply(dlg, "62");
    if (confirm) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(rootPath("/ran")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen, popups, 10000);
    } else {
        // Gives a program started by mistake time to leave its mark before its absence is checked.
        QTest::qWait(200);
        QCOMPARE(answerer.seen, popups);
        QVERIFY(!QFileInfo::exists(rootPath("/ran")));
    }
    QVERIFY(dlg.isEnabled());
    QVERIFY(exits_.isEmpty());  // no reboot: the completion popup was declined
}

// ---- lens-centre sweep -------------------------------------------------------

void SetupScreensTest::lensSweep()
{
    // The simulated lens is sharpest at 1400 while the stored centre is 1500, so the sweep has to
    // move away from its starting value to pass.
    sim::lens().setFocalPosition(1400);
    WritePrivateProfileString("Liquid Lens Center Position", "Value", "1500", VUZIZERA_INI);
    theApp.cellCounter = new Corvane::CellCounter(3, 1944, 2592, 1.0f, 1.0f, 1.4f);
    theApp.camera = new OV5642Camera(true);
    QVERIFY(theApp.camera->open(1, CUS_CAL_INI, false));
    OV5642Camera::enableLiquidLens(1500);

    Setup_DateTimeDlg dlg(nullptr);
    dlg.show();
    // The screen saver must see the lens in use while the sweep runs.
    bool sawLensBusy = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { sawLensBusy = sawLensBusy || theApp.lensBusy; });
    watch.start(1);
    apply(dlg, "85");
    // apply() returns while the sweep is still running. The dialog stays disabled until the sweep
    // ends, so its being enabled again is the signal to wait for; the waiting also lets the watch
    // timer fire.
    QVERIFY(!dlg.isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(dlg.isEnabled(), 60000);
    QVERIFY(sawLensBusy);
    QVERIFY(!theApp.lensBusy);
    const int stored = std::atoi(ini(VUZIZERA_INI, "Liquid Lens Center Position2", "Value").c_str());
    // Results from 1350 to 1450 pass. The old centre, 100 away from the focus, would not.
    QVERIFY2(std::abs(stored - 1400) <= 50, qPrintable(QString::number(stored) + " " + errLogLines().join('\n')));
    QCOMPARE(sim::lens().position(), stored);
    // The sweep stores its result under "Liquid Lens Center Position2" and leaves the first key as
    // it was.
    QCOMPARE(ini(VUZIZERA_INI, "Liquid Lens Center Position", "Value"), std::string("1500"));
    QVERIFY(theApp.camera);  // made again for the home screen to open
    QVERIFY(errLogLines().isEmpty());
}

// 499 and 3546 are both refused as too close to an end for the sweep, and a missing centre is
// refused in the same way. The last two rows have a valid centre and fail later, at the lens and
// at the camera.
void SetupScreensTest::lensSweepRefused_data()
{
    QTest::addColumn<QString>("centre");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logged");
    QTest::newRow("missing centre") << "" << "" << " Lens center out of sweep range(AFThread)";
    QTest::newRow("centre 499") << "499" << "" << " Lens center out of sweep range(AFThread)";
    QTest::newRow("centre 3546") << "3546" << "" << " Lens center out of sweep range(AFThread)";
    QTest::newRow("lens never reads back") << "1500" << "settle" << " Lens position fail(AFThread)";
    QTest::newRow("no camera") << "1500" << "camera" << " No frame(AFThread)";
}

void SetupScreensTest::lensSweepRefused()
{
    QFETCH(QString, centre);
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    if (!centre.isEmpty())
        WritePrivateProfileString("Liquid Lens Center Position", "Value", centre.toStdString(), VUZIZERA_INI);
    theApp.cellCounter = new Corvane::CellCounter(3, 1944, 2592, 1.0f, 1.0f, 1.4f);
    if (fault == "settle")
        sim::lens().setSettleReads(1000000);
    if (fault == "camera") {
        sim::VideoFaults f;
        f.noDevice = true;
        sim::video().setFaults(f);
    }
    PopupAnswerer answerer({"camera-not-detected"});
    Setup_DateTimeDlg dlg(nullptr);
    dlg.show();
    apply(dlg, "85");
    QTRY_VERIFY_WITH_TIMEOUT(dlg.isEnabled(), 60000);
    QCOMPARE(ini(VUZIZERA_INI, "Liquid Lens Center Position2", "Value"), std::string("<none>"));
    const QStringList lines = errLogLines();
    // Any line may match, since a failure can log more than its final reason. When none does, the
    // message lists the whole log and the popups seen.
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.endsWith(logged); }),
             qPrintable(errLogLines().join('\n') + " popups: " + answerer.seen.join(',')));
    // A refused sweep must end in the same state as a good one: the lens no longer marked busy and
    // a camera object in place. This test never made one itself, so the object comes from the
    // dialog.
    QVERIFY(!theApp.lensBusy);
    QVERIFY(theApp.camera);
}

// The camera a setup worker reopens: a retry that brings it back asks nothing; one that
// stays away asks (RESTART or CLOSE) and reports the camera as not usable.
void SetupScreensTest::workerCameraAsksOnlyWhenItStaysAway_data()
{
    QTest::addColumn<bool>("comesBack");
    QTest::newRow("back at the first retry") << true;
    QTest::newRow("stays away") << false;
}

void SetupScreensTest::workerCameraAsksOnlyWhenItStaysAway()
{
    QFETCH(bool, comesBack);
    sim::VideoFaults f;
    f.noDevice = true;
    sim::video().setFaults(f);
    // The camera comes back once the first failure is logged.
    std::optional<tsim::CameraBackOnceLogged> healer;
    if (comesBack)
        healer.emplace(rootPath("/root/errlog"));
    PopupAnswerer answerer({"camera-not-detected"});  // CLOSE
    const bool usable = ksetup::openCameraForWorker(CUS_CAL_INI, " Camera open fail(test)");
    QCOMPARE(usable, comesBack);
    QCOMPARE(answerer.seen, comesBack ? QStringList{} : QStringList{"camera-not-detected"});
    QCOMPARE(errLogLines().filter("(test)").size(), 1);
}

void SetupScreensTest::workerCameraFailureAsksOnce_data()
{
    QTest::addColumn<QString>("screen");
    QTest::newRow("background calibration") << "background";
    QTest::newRow("lens-centre sweep") << "sweep";
}

// The camera stays away when a setup worker opens it: its question, answered CLOSE (on without
// the camera), holds; the screen after the worker does not open it again and ask once more. The
// home screen's COUNT tries it again later.
void SetupScreensTest::workerCameraFailureAsksOnce()
{
    QFETCH(QString, screen);
    WritePrivateProfileString("Liquid Lens Center Position", "Value", "1500", VUZIZERA_INI);  // the sweep's
    QVERIFY(startHome());

    sim::VideoFaults f;
    f.failSetFormat = true;  // no open succeeds from now on
    sim::video().setFaults(f);
    PopupAnswerer answerer({"camera-not-detected"});  // CLOSE
    if (screen == "background") {
        SetupDlg menu(nullptr);
        menu.show();
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(qobject_cast<CalibrateBackgroundDlg*>(QApplication::activeModalWidget()));
            QWidget* wizard = QApplication::activeModalWidget();
            button(wizard, "BUTTON_START")->click();
            QTRY_VERIFY_WITH_TIMEOUT(button(wizard, "BUTTON_EXIT")->isVisible(), 60000);
            button(wizard, "BUTTON_EXIT")->click();
        });
        button(&menu, "BUTTON_CALIBRATE_BACKGROUND")->click();
        QVERIFY(menu.isVisible());
    } else {
        Setup_DateTimeDlg dlg(nullptr);
        dlg.show();
        apply(dlg, "85");
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isEnabled(), 60000);
    }
    QCOMPARE(answerer.seen, QStringList{"camera-not-detected"});
    QVERIFY(exits_.isEmpty());
    QVERIFY(!theApp.camera || !theApp.camera->isOpen);
}

// ---- background calibration --------------------------------------------------

namespace {

// Runs START on the wizard and waits for the step to report.
void runStep(CalibrateBackgroundDlg& dlg)
{
    QPushButton* start = button(&dlg, "BUTTON_START");
    QVERIFY(start->isVisible());
    start->click();
    QVERIFY(!start->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(button(&dlg, "BUTTON_EXIT")->isVisible(), 60000);
}

QString exposureKeys(const std::string& file)
{
    QStringList out;
    for (const char* section : {"VGA", "1280", "5M"})
        for (const char* key : {"0x350A", "0x350B", "0x3501", "0x3502"})
            out << QString::fromStdString(std::string(section) + " " + key + "=" + ini(file, section, key));
    return out.join(' ');
}

// Builds the line exposureKeys() should give. VGA and 1280 share the small value and 5M has its
// own. Each is split into a high and a low byte: 2000 is 0x07D0, so 0x3501=0x07 and 0x3502=0xD0.
// Order and spacing must match the other function exactly.
QString expectedKeys(unsigned small, unsigned full)
{
    // toUpper() also turns the prefix into "0X", so it is put back: 0x1a becomes 0X1A and then
    // 0x1A.
    const auto hex = [](unsigned v) { return QStringLiteral("0x%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper().replace("0X", "0x"); };
    QStringList out;
    for (const auto& [section, v] : {std::pair<const char*, unsigned>{"VGA", small}, {"1280", small}, {"5M", full}})
        out << QStringLiteral("%1 0x350A=0x00 %1 0x350B=0x00 %1 0x3501=%2 %1 0x3502=%3").arg(section, hex(v >> 8), hex(v));
    return out.join(' ');
}

// Reads the exposure the sensor really holds, high byte first: 0x07 and 0xD0 give 2000.
unsigned sensorExposure()
{
    return (unsigned(sim::sensor().reg(0x3501)) << 8) | sim::sensor().reg(0x3502);
}

}  // namespace

void SetupScreensTest::backgroundCalibration()
{
    // An empty field of grey 160 at the reference exposure 2000: the green mean
    // rises linearly with the exposure.
    sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(160, 160, 160)));
    theApp.camera = new OV5642Camera(true);
    CalibrateBackgroundDlg dlg(nullptr);
    dlg.show();

    runStep(dlg);
    QVERIFY(button(&dlg, "BUTTON_START")->isVisible());  // step 2 offered
    QVERIFY(!theApp.camera->isOpen);
    const unsigned e1 = sensorExposure();
    // With the linear scene, 1875 gives a mean of 160 x 1875 / 2000 = 150. The second step is
    // expected near 2000, which gives 160.
    QVERIFY2(std::abs(int(e1) - 1875) <= 40, qPrintable(QString::number(e1)));
    // The saved values are worked out from the exposure found, and the fractions are cut off. For
    // 1875 that is 1875 / 0.8863 = 2115 (0x0843) for VGA and 1280, and 1875 / 3.4934 = 536
    // (0x0218) for 5M.
    QCOMPARE(exposureKeys(BFN_CAL_INI), expectedKeys(unsigned(float(e1) / 0.8863f), unsigned(float(e1) / 3.4934f)));
    QCOMPARE(theApp.calibrationUpdateTime, QStringLiteral("19 Dec., 2026 03:30"));
    QCOMPARE(ini(VUZIZERA_INI, "Calibration Update Time", "Time"), std::string("19 Dec., 2026 03:30"));
    const QByteArray withTbBefore = readAll(QString::fromStdString(CUS_CAL_INI));
    // The first step writes BFN_CAL_INI and must leave the other file alone: its 1280 section
    // still holds 0x07D0, which is 2000.
    QVERIFY(exposureKeys(CUS_CAL_INI).contains("1280 0x3501=0x07 1280 0x3502=0xD0"));

    // Moved on by a minute, so the time saved by the second step cannot be mistaken for that of
    // the first.
    theApp.dateText = QStringLiteral("19 Dec., 2026 03:31");
    runStep(dlg);
    QVERIFY(!button(&dlg, "BUTTON_START")->isVisible());
    QCOMPARE(button(&dlg, "BUTTON_EXIT")->geometry(), QRect(174, 214, 133, 43));
    const unsigned e2 = sensorExposure();
    QVERIFY2(std::abs(int(e2) - 2000) <= 40, qPrintable(QString::number(e2)));
    // Here the exposure found is saved unchanged for VGA and 1280, and a quarter of it for 5M:
    // 2000 gives 500, or 0x01F4.
    QCOMPARE(exposureKeys(CUS_CAL_INI), expectedKeys(e2, unsigned(float(e2) * 0.25f)));
    QVERIFY(readAll(QString::fromStdString(CUS_CAL_INI)) != withTbBefore);
    QCOMPARE(ini(VUZIZERA_INI, "Calibration Update Time", "Time"), std::string("19 Dec., 2026 03:31"));
    QVERIFY(errLogLines().isEmpty());
}

void SetupScreensTest::backgroundCalibrationFails_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<QString>("fault");
    // At grey 10 the mean of 150 from the success test would need an exposure of about 150 x 2000
    // / 10 = 30000.
    QTest::newRow("too dark to reach the target") << 10 << "";
    QTest::newRow("frames all zero: no rising slope") << 160 << "zero";
    QTest::newRow("exposure never reads back") << 160 << "nack";
    QTest::newRow("no camera") << 160 << "camera";
}

void SetupScreensTest::backgroundCalibrationFails()
{
    QFETCH(int, grey);
    QFETCH(QString, fault);
    sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(grey, grey, grey)));
    if (fault == "camera" || fault == "zero") {
        sim::VideoFaults f;
        f.noDevice = fault == "camera";
        f.zeroFrames = fault == "zero";
        sim::video().setFaults(f);
    }
    theApp.camera = new OV5642Camera(true);
    if (fault == "nack") {
        // The sensor refuses every write after its start-up: the read-back keeps
        // showing the old exposure, and the bounded rewrite of a preset gives up.
        QVERIFY(theApp.camera->open(1, BFN_CAL_INI, false));
        theApp.camera->close();
        sim::DeviceFaults f;
        f.nackWrite = true;
        sim::sensor().setFaults(f);
    }
    // Read after the camera has been prepared, so any difference later on comes from the wizard. A
    // failed step must leave all three files as they were, byte for byte, including the update
    // time.
    const QByteArray bfn = readAll(QString::fromStdString(BFN_CAL_INI));
    const QByteArray cus = readAll(QString::fromStdString(CUS_CAL_INI));
    const QByteArray mainIni = readAll(QString::fromStdString(VUZIZERA_INI));
    PopupAnswerer answerer({"camera-not-detected"});
    CalibrateBackgroundDlg dlg(nullptr);
    dlg.show();
    runStep(dlg);
    QVERIFY(!button(&dlg, "BUTTON_START")->isVisible());  // failed page: EXIT alone
    QVERIFY(!button(&dlg, "BUTTON_SKIP")->isVisible());
    QCOMPARE(readAll(QString::fromStdString(BFN_CAL_INI)), bfn);
    QCOMPARE(readAll(QString::fromStdString(CUS_CAL_INI)), cus);
    QCOMPARE(readAll(QString::fromStdString(VUZIZERA_INI)), mainIni);
    if (fault == "camera")
        QCOMPARE(answerer.seen, QStringList{"camera-not-detected"});
}

// The first SKIP leads to step 2, which offers START again, and the second to the last page, where
// EXIT is left. Skipping both steps must not change the calibration file.
void SetupScreensTest::backgroundSkip()
{
    const QByteArray bfn = readAll(QString::fromStdString(BFN_CAL_INI));
    CalibrateBackgroundDlg dlg(nullptr);
    dlg.show();
    button(&dlg, "BUTTON_SKIP")->click();
    QVERIFY(button(&dlg, "BUTTON_START")->isVisible());
    button(&dlg, "BUTTON_SKIP")->click();
    QVERIFY(!button(&dlg, "BUTTON_START")->isVisible());
    QCOMPARE(button(&dlg, "BUTTON_EXIT")->geometry(), QRect(174, 214, 133, 43));
    QCOMPARE(readAll(QString::fromStdString(BFN_CAL_INI)), bfn);
    button(&dlg, "BUTTON_EXIT")->click();
    QVERIFY(!dlg.isVisible());
}

// A cut at any replace of a step leaves the calibration file and its time each
// wholly old or new, the file first: a file of one run under the old time at worst.
// Lines the step does not write keep their bytes.
void SetupScreensTest::backgroundCalibrationCut()
{
    sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(160, 160, 160)));
    const QStringList files{QString::fromStdString(BFN_CAL_INI), QString::fromStdString(VUZIZERA_INI)};
    const QByteArray calBefore = readAll(files[0]) + "\n[SLIDE STEP]\nVALUE=108 ; steps\n";
    const QByteArray mainBefore = "[Calibration Update Time]\nTime=\"01 Dec., 2026 08:00\"\n\n[RAM size]\nSize=\"1 GB\"\n";
    const auto reset = [&] {
        writeAll(files[0], calBefore);
        writeAll(files[1], mainBefore);
    };
    const auto step = [&] {
        delete theApp.camera;
        theApp.camera = new OV5642Camera(true);
        CalibrateBackgroundDlg dlg(nullptr);
        dlg.show();
        runStep(dlg);
    };
    int replaces = 0;
    const QString failure = ptest::cutAtEveryReplace(
        files, reset, step, [this] { kio::removeWorkFiles(rootPath("/root/Kesta")); }, root_->path(), &replaces);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(replaces, 2);
    reset();
    step();
    QVERIFY(readAll(files[0]) != calBefore);
    QVERIFY(readAll(files[0]).endsWith("\n[SLIDE STEP]\nVALUE=108 ; steps\n"));
    QCOMPARE(readAll(files[1]), QByteArray(mainBefore).replace("01 Dec., 2026 08:00", "19 Dec., 2026 03:30"));
}

// ---- autofocus calibration ---------------------------------------------------

void SetupScreensTest::autofocusCalibration_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("centre");
    QTest::addColumn<int>("settleReads");
    QTest::newRow("counting slide") << "BUTTON_COUNTING" << 1234 << 0;
    QTest::newRow("validation slide") << "BUTTON_VALIDATION" << 1409 << 0;
    // lens-slow: the lens reads its old position (0) for ten reads; the position it settles at is stored.
    QTest::newRow("slow lens") << "BUTTON_COUNTING" << 1234 << 10;
}

void SetupScreensTest::autofocusCalibration()
{
    QFETCH(QString, press);
    QFETCH(int, centre);
    QFETCH(int, settleReads);
    sim::lens().setSettleReads(settleReads);
    QVERIFY(OV5642Camera::enableLiquidLens(1234));
    CalibrateAutofocusDlg dlg(nullptr);
    dlg.show();
    button(&dlg, press.toLatin1())->click();
    QVERIFY(!button(&dlg, "BUTTON_COUNTING")->isVisible());
    QCOMPARE(button(&dlg, "BUTTON_EXIT")->geometry(), QRect(174, 214, 133, 43));
    QCOMPARE(ini(VUZIZERA_INI, "Liquid Lens Center Position", "Value"), std::to_string(centre));
    QCOMPARE(ini(VUZIZERA_INI, "Liquid Lens Center Position2", "Value"), std::to_string(centre));
    QCOMPARE(ini(VUZIZERA_INI, "Autofocus Update Time", "Time"), std::string("19 Dec., 2026 03:30"));
    QCOMPARE(theApp.lensPosition, 1234);
    QCOMPARE(theApp.lensCenter, centre);
    QCOMPARE(theApp.lensCenterText, QString::number(centre));
    QCOMPARE(theApp.autofocusUpdateTime, QStringLiteral("19 Dec., 2026 03:30"));
}

void SetupScreensTest::autofocusCalibrationLensSilent()
{
    sim::DeviceFaults f;
    // The lens does not answer at all. Without a position nothing may be saved: the keys stay
    // absent, the centre in memory stays 1500, and the page still offers EXIT.
    f.absent = true;
    sim::lens().setFaults(f);
    theApp.lensCenter = 1500;
    CalibrateAutofocusDlg dlg(nullptr);
    dlg.show();
    button(&dlg, "BUTTON_COUNTING")->click();
    QCOMPARE(ini(VUZIZERA_INI, "Liquid Lens Center Position", "Value"), std::string("<none>"));
    QCOMPARE(ini(VUZIZERA_INI, "Liquid Lens Center Position2", "Value"), std::string("<none>"));
    QCOMPARE(ini(VUZIZERA_INI, "Autofocus Update Time", "Time"), std::string("<none>"));
    QCOMPARE(theApp.lensCenter, 1500);
    QVERIFY(errLogLines().last().endsWith(" Lens position read fail(CalibrateAutofocusDlg)"));
    QVERIFY(button(&dlg, "BUTTON_EXIT")->isVisible());
}

// The time and both centres land together: a cut leaves all three old.
void SetupScreensTest::autofocusCalibrationCut()
{
    QVERIFY(OV5642Camera::enableLiquidLens(1234));
    const QString mainIni = QString::fromStdString(VUZIZERA_INI);
    const QByteArray before = "[Autofocus Update Time]\nTime=\"01 Dec., 2026 08:00\"\n\n[Liquid Lens Center Position]\n"
                              "Value=1500\n\n[Liquid Lens Center Position2]\nValue=1500\n\n[Serial Number]\n"
                              "Number=KS-0042; lot 7\n";
    const auto calibrate = [&] {
        CalibrateAutofocusDlg dlg(nullptr);
        dlg.show();
        button(&dlg, "BUTTON_COUNTING")->click();
    };
    int replaces = 0;
    const QString failure = ptest::cutAtEveryReplace(
        {mainIni}, [&] { writeAll(mainIni, before); }, calibrate,
        [this] { kio::removeWorkFiles(rootPath("/root/Kesta")); }, root_->path(), &replaces);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(replaces, 1);
    writeAll(mainIni, before);
    calibrate();
    QCOMPARE(readAll(mainIni),
             QByteArray(before).replace("01 Dec., 2026 08:00", "19 Dec., 2026 03:30").replace("1500", "1234"));
}

// A write that does not happen (a full or read-only disk; the writer's seam refuses it): the
// failed page, and nothing of the calibration in the file or on the setup menu's labels.
void SetupScreensTest::autofocusCalibrationWriteFailed()
{
    QVERIFY(OV5642Camera::enableLiquidLens(1234));
    const QString mainIni = QString::fromStdString(VUZIZERA_INI);
    const QByteArray before = "[Liquid Lens Center Position]\nValue=1500\n";
    writeAll(mainIni, before);
    theApp.lensPosition = 1500;
    theApp.lensCenter = 1500;
    theApp.lensCenterText = QStringLiteral("1500");
    theApp.autofocusUpdateTime = QStringLiteral("01 Dec., 2026 08:00");
    CalibrateAutofocusDlg dlg(nullptr);
    dlg.show();
    {
        ptest::PowerCut cut(1);
        button(&dlg, "BUTTON_COUNTING")->click();
    }
    const QImage failed = QImage(QStringLiteral(":/message/calibration/UI/message/calibration/Calibration Failed.png"))
                              .convertToFormat(QImage::Format_RGB32)
                              .copy(0, 0, 480, 200);
    QCOMPARE(dlg.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, 480, 200), failed);
    QVERIFY(!button(&dlg, "BUTTON_COUNTING")->isVisible());
    QVERIFY(button(&dlg, "BUTTON_EXIT")->isVisible());
    QCOMPARE(readAll(mainIni), before);
    QCOMPARE(theApp.lensPosition, 1500);
    QCOMPARE(theApp.lensCenter, 1500);
    QCOMPARE(theApp.lensCenterText, QStringLiteral("1500"));
    QCOMPARE(theApp.autofocusUpdateTime, QStringLiteral("01 Dec., 2026 08:00"));
    QVERIFY(!errLogLines().isEmpty());
    QVERIFY(errLogLines().last().endsWith(" Settings write fail(CalibrateAutofocusDlg)"));
}

// A lens that answers but does not stand where it was sent, or a centre beyond the lens range:
// the failed page, nothing stored.
void SetupScreensTest::autofocusCalibrationUnconfirmed_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("position");
    QTest::newRow("never settles") << "lens-slow" << "BUTTON_COUNTING" << 1234;
    QTest::newRow("not moved") << "lens-nack-write" << "BUTTON_COUNTING" << 1234;
    QTest::newRow("validation beyond 4095") << "" << "BUTTON_VALIDATION" << 4000;
}

void SetupScreensTest::autofocusCalibrationUnconfirmed()
{
    QFETCH(QString, fault);
    QFETCH(QString, press);
    QFETCH(int, position);
    if (fault == "lens-slow")
        sim::lens().setSettleReads(1000000);
    QVERIFY(OV5642Camera::setLiquidLensPosition(static_cast<unsigned>(position)));
    if (fault == "lens-nack-write") {
        // The controller lost its position (it starts at 0) and takes no command since.
        sim::lens().reset();
        sim::DeviceFaults f;
        f.nackWrite = true;
        sim::lens().setFaults(f);
        QVERIFY(!OV5642Camera::setLiquidLensPosition(static_cast<unsigned>(position)));
    }
    theApp.lensCenter = 1500;
    theApp.lensCenterText = QStringLiteral("1500");
    CalibrateAutofocusDlg dlg(nullptr);
    dlg.show();
    button(&dlg, press.toLatin1())->click();
    QCOMPARE(ini(VUZIZERA_INI, "Liquid Lens Center Position", "Value"), std::string("<none>"));
    QCOMPARE(ini(VUZIZERA_INI, "Liquid Lens Center Position2", "Value"), std::string("<none>"));
    QCOMPARE(ini(VUZIZERA_INI, "Autofocus Update Time", "Time"), std::string("<none>"));
    QCOMPARE(theApp.lensCenter, 1500);
    QCOMPARE(theApp.lensCenterText, QStringLiteral("1500"));
    QVERIFY(!errLogLines().isEmpty());
    QVERIFY(errLogLines().last().endsWith(" Lens position not confirmed(CalibrateAutofocusDlg)"));
    QVERIFY(!button(&dlg, "BUTTON_COUNTING")->isVisible());
    QVERIFY(button(&dlg, "BUTTON_EXIT")->isVisible());
}

// ---- system information ------------------------------------------------------

void SetupScreensTest::systemInformation_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("ram");
    QTest::newRow("one core: the settings file") << 1 << "Maker from file" << "512 MB";
    QTest::newRow("two cores: built-in texts") << 2 << "Allwinner Technology Co., Ltd" << "1 GB";
    QTest::newRow("four cores: empty") << 4 << "" << "";
}

void SetupScreensTest::systemInformation()
{
    QFETCH(int, cores);
    QFETCH(QString, maker);
    QFETCH(QString, ram);
    // One folder per core, cpu0 up to cpu(cores - 1); the screen finds its number of cores from
    // these.
    for (int i = 0; i < cores; ++i)
        QDir().mkpath(rootPath(QStringLiteral("/sys/bus/cpu/devices/cpu%1").arg(i)));
    // Written for each row, so the rows with two and four cores also prove that the maker and RAM
    // size in the file are ignored there.
    WritePrivateProfileString("CPU manufacturer", "Name", "Maker from file", VUZIZERA_INI);
    WritePrivateProfileString("RAM size", "Size", "512 MB", VUZIZERA_INI);
    WritePrivateProfileString("Screen resolution", "Size", "800x480", VUZIZERA_INI);
    WritePrivateProfileString("Current Version", "Version", "2.1.0", VUZIZERA_INI);
    IQOQDlg dlg(nullptr);
    QCOMPARE(dlg.geometry(), QRect(125, 40, 550, 400));
    const auto label = [&](const char* name) { return dlg.findChild<QLabel*>(QLatin1String(name))->text(); };
    QCOMPARE(label("LABEL_CPU_MANUFACTURER_INFO"), maker);
    QCOMPARE(label("LABEL_RAM_SIZE_INFO"), ram);
    // The resolution and the version come from the settings file whatever the number of cores. No
    // USB entry was written, so that label stays empty.
    QCOMPARE(label("LABEL_SCREEN_RESOLUTION_INFO"), QStringLiteral("800x480"));
    QCOMPARE(label("LABEL_SOFTWARE_VERSION_INFO"), QStringLiteral("2.1.0"));
    QCOMPARE(label("LABEL_USB_INTERFACE_INFO"), QString());
}

// Supplies main() with a QApplication, which the widgets need. The moc file has to be included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(SetupScreensTest)
#include "test_setup_screens.moc"
