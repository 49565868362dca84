// The count screen and its live view on the simulated instrument, in-process: the live view's
// handshake and start-up check with the simulator's sensor faults, a count from COUNT to the
// logged record, APPLY without a new record, two abnormal counting frames, a refused mode switch,
// a dead sensor from home, a stream that stalls during a count, a live-view signal that arrives
// under a count. Popups are seen as they are shown (an event filter on QEvent::Show) and answered.
#include "CSVReaderWriter.h"
#include "CellCounter.h"
#include "CellCountingThread.h"
#include "CountDlg.h"
#include "GrabThread.h"
#include "HomeDlg.h"
#include "ImReaderWriter.h"
#include "IniReaderWriter.h"
#include "InitDlg.h"
#include "MediaMonitor.h"
#include "MessageDlg.h"
#include "OV5642Camera.h"
#include "Screens.h"
#include "VuziZera.h"

#include "ExitStatus.h"
#include "I2c.h"
#include "Install.h"
#include "LensModel.h"
#include "Paths.h"
#include "SensorModel.h"
#include "SimI2c.h"
#include "SimSysfs.h"
#include "SimVideo.h"
#include "Sleep.h"
#include "popup_watch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QPushButton* button(QWidget* w, const char* name)
{
    return w ? w->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// The pictures a style sheet names, in order.
QStringList sheetPictures(const QString& sheet)
{
    QStringList pictures;
    const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    for (auto it = url.globalMatch(sheet); it.hasNext();)
        pictures << it.next().captured(1);
    return pictures;
}

// Answers every modal popup that has a visible OK button, after running `before`; sees each
// as it is shown (popup_watch.h).
class PopupAnswerer {
public:
    explicit PopupAnswerer(std::function<void()> before = {})
        : before_(std::move(before))
        , watch_([this](QWidget* w) {
            QPushButton* ok = button(w, "BUTTON_OK");
            if (!ok || ok->isHidden())
                return;
            ++answered;
            twatch::answerLater(w, [this, ok](QWidget*) {
                if (before_)
                    before_();
                ok->click();
            });
        })
    {
    }
    int answered = 0;

private:
    std::function<void()> before_;
    twatch::ModalShowWatch watch_;
};

// Answers each popup as it is shown (popup_watch.h): its message type is recorded, `before`
// runs, then a visible OK is clicked.
class PopupWatch {
public:
    // Popups of the message types in `declined` are answered otherwise (rejected, as by a
    // button other than OK).
    explicit PopupWatch(std::function<void(MessageDlg*)> before = {}, QVector<int> declined = {})
        : before_(std::move(before))
        , declined_(std::move(declined))
        , watch_([this](QWidget* w) { shown(w); })
    {
    }
    QVector<int> types;

private:
    void shown(QWidget* w)
    {
        auto* popup = qobject_cast<MessageDlg*>(w);
        if (!popup)
            return;
        types << popup->msgType();
        if (before_)
            before_(popup);
        QPushButton* ok = button(popup, "BUTTON_OK");
        if (declined_.contains(popup->msgType()))
            twatch::answerLater(popup, [](QWidget* p) { static_cast<QDialog*>(p)->reject(); });
        else if (ok && !ok->isHidden())
            twatch::answerLater(popup, [ok](QWidget*) { ok->click(); });
    }

    std::function<void(MessageDlg*)> before_;
    QVector<int> declined_;
    twatch::ModalShowWatch watch_;
};

// How the camera fails in the dead-sensor test.
enum class DeadSensor { Pink, NoFrames, PinkThenNoCamera, PinkThenNoSensor };

// Runs `action` once, at the first paint of `widget` for which `when` holds (on the GUI thread,
// inside the paint's caller).
class OnPaint : public QObject {
public:
    OnPaint(QWidget* widget, std::function<bool()> when, std::function<void()> action)
        : when_(std::move(when)), action_(std::move(action))
    {
        widget->installEventFilter(this);
    }
    bool fired = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !fired && when_()) {
            fired = true;
            action_();
        }
        return false;
    }

private:
    std::function<bool()> when_;
    std::function<void()> action_;
};

// A live-view thread on theApp.camera with its own frame buffer; `pink`: the sensor sends only
// all-pink frames, whatever its exposure.
struct LiveView {
    LiveView(bool pink, bool check)
        : buffer(GrabThread::kLiveFrameBytes, 0)
    {
        sim::VideoFaults f;
        f.ffFrames = pink;
        sim::video().setFaults(f);
        thread.registerCamera(theApp.camera, buffer.data());
        thread.setAbnormalFrameCheck(check);
    }
    std::vector<unsigned char> buffer;
    GrabThread thread;
};

// The simulated buses with a look at every write: `onWrite` sees the chip address and the bytes,
// on the writing thread, before the chip does. Set it before the threads start.
class BusWatch : public kplat::I2cBackend {
public:
    std::function<void(int address, const uint8_t* data, size_t len)> onWrite;

    int open(int bus) override { return sim::i2c().open(bus); }
    int forceSlave(int fd, int address) override
    {
        {
            std::lock_guard<std::mutex> lock(mu_);
            address_[fd] = address;
        }
        return sim::i2c().forceSlave(fd, address);
    }
    int write(int fd, const uint8_t* data, size_t len) override
    {
        int address = -1;
        {
            std::lock_guard<std::mutex> lock(mu_);
            address = address_[fd];
        }
        if (onWrite)
            onWrite(address, data, len);
        return sim::i2c().write(fd, data, len);
    }
    int read(int fd, uint8_t* data, size_t len) override { return sim::i2c().read(fd, data, len); }
    void close(int fd) override { sim::i2c().close(fd); }

private:
    std::mutex mu_;
    std::map<int, int> address_;
};

}  // namespace

class CountScreenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void liveViewHandshake_data();
    void liveViewHandshake();
    void liveViewStopBeforeCameraOpens();
    void sensorNeverBlack_data();
    void sensorNeverBlack();
    void stopDuringTheBlackTestRestoresTheExposure_data();
    void stopDuringTheBlackTestRestoresTheExposure();
    void colourTestWaitsForFramesAfterTheBlackTest();
    void countLogsOneRecordAndApplyAddsNone();
    void focusSweepHoldsTheLensAgainstTheScreenSaver();
    void twoAbnormalFramesShowThePopupAndLogNothing();
    void refusedModeSwitchIsBounded();
    void modeSwitchWithoutACameraEndsAtHome_data();
    void modeSwitchWithoutACameraEndsAtHome();
    void slowLensStillCounts();
    void deadSensorFromHomeEndsAtHome_data();
    void deadSensorFromHomeEndsAtHome();
    void sensorThatComesBackGivesTheLiveView();
    void stalledStreamEndsTheCountInItsFailurePath_data();
    void stalledStreamEndsTheCountInItsFailurePath();
    void lateLiveViewSignalLeavesTheCountAlone_data();
    void lateLiveViewSignalLeavesTheCountAlone();
    void liveViewOnACameraThatNeverOpensReportsIt();
    void cameraLostAfterACount_data();
    void cameraLostAfterACount();
    void abnormalFramesWithoutACameraEndAtHome_data();
    void abnormalFramesWithoutACameraEndAtHome();
    void silentStreamShowsTheScreenWithHome_data();
    void silentStreamShowsTheScreenWithHome();

private:
    QString rootPath(const QString& p) const { return root_->path() + p; }
    QStringList errLog() const
    {
        return QString::fromLocal8Bit(readAll(rootPath("/root/errlog"))).split('\n', Qt::SkipEmptyParts);
    }
    int records() const
    {
        const QList<QByteArray> lines = readAll(QString::fromStdString(VUZIZERA_COUNTING_RESULT_CSV)).split('\n');
        return lines.size() - 1;
    }
    void openCamera();
    HomeDlg* startHome();
    // The home screen on top, its five buttons working.
    bool homeUsable() const;
    CountDlg* startCountScreen();
    static int sensorPowerUps()
    {
        int n = 0;
        for (const QString& l : sim::sysfs().trace())
            n += l.endsWith("gpio21_ph13/value 1") ? 1 : 0;
        return n;
    }

    std::unique_ptr<QTemporaryDir> root_;
    QPointer<HomeDlg> home_;
};

void CountScreenTest::initTestCase()
{
    sim::install();
    kplat::setSleepDivisor(100);
}

void CountScreenTest::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    qputenv("KESTA_ROOT", root_->path().toLocal8Bit());
    assignGlobalPaths();
    sim::reset();
    QDir().mkpath(rootPath("/root/Kesta"));
    QDir().mkpath(rootPath("/root/Tovi"));
    QDir().mkpath(rootPath("/etc/logrotate.d"));
    QVERIFY(sim::writeCalibrationIni(QString::fromStdString(CUS_CAL_INI)));
    QVERIFY(sim::writeCalibrationIni(QString::fromStdString(BFN_CAL_INI)));
    WritePrivateProfileString("Counting Option", "Option", "0", VUZIZERA_INI);
    WritePrivateProfileString("Liquid Lens Center Position2", "Value", "1500", VUZIZERA_INI);
    WritePrivateProfileString("Protocol Name", "Name", "DEFAULT", VUZIZERA_INI);
    WritePrivateProfileString("Volume Factor", "Factor", "0.5", VUZIZERA_INI);
    WritePrivateProfileString("Lens Magnification", "Magnification", "1.00", VUZIZERA_INI);
    WritePrivateProfileString("Auto exposure", "On", "no", VUZIZERA_INI);
}

void CountScreenTest::cleanup()
{
    kplat::setI2cBackend(sim::i2cBackend());
    sim::video().setFaults(sim::VideoFaults());
    kapp::registerScreen(kapp::Screen::Dilution, {});
    kapp::registerScreen(kapp::Screen::SavePrint, {});
    delete theApp.countDlg;
    theApp.countDlg = nullptr;
    delete home_;
    delete theApp.camera;
    delete theApp.csvReaderWriter;
    delete theApp.imReaderWriter;
    delete theApp.mediaMonitor;
    delete theApp.initDlg;
    theApp.camera = nullptr;
    theApp.csvReaderWriter = nullptr;
    theApp.imReaderWriter = nullptr;
    theApp.mediaMonitor = nullptr;
    theApp.initDlg = nullptr;
    theApp.homeDlg = nullptr;
    theApp.currentScreen = 0;
    CUR_CAL_INI.clear();
    qunsetenv("KESTA_ROOT");
}

void CountScreenTest::openCamera()
{
    CUR_CAL_INI = CUS_CAL_INI;
    OV5642Camera::enableLiquidLens(1500);
    theApp.camera = new OV5642Camera(true);
    QVERIFY(theApp.camera->open(1, CUR_CAL_INI, false));
}

HomeDlg* CountScreenTest::startHome()
{
    home_ = new HomeDlg(nullptr);
    theApp.homeDlg = home_;
    return QTest::qWaitFor([&] { return home_->isInitialized() && home_->isVisible(); }, 30000) ? home_.data()
                                                                                                : nullptr;
}

CountDlg* CountScreenTest::startCountScreen()
{
    if (!startHome())
        return nullptr;
    QTest::mouseClick(button(home_, "BUTTON_COUNT"), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return theApp.countDlg && theApp.countDlg->isVisible(); }, 30000))
        return nullptr;
    return theApp.countDlg;
}

bool CountScreenTest::homeUsable() const
{
    for (const char* name : {"BUTTON_COUNT", "BUTTON_POWER", "BUTTON_PREVIOUS_COUNTS", "BUTTON_PROTOCOL", "BUTTON_SETUP"})
        if (!button(home_, name) || !button(home_, name)->isEnabled())
            return false;
    return !theApp.countDlg->isVisible() && theApp.currentScreen == 0;
}

void CountScreenTest::liveViewHandshake_data()
{
    // The sensor tests take frames delivered after the last one, whatever the frame rate: a
    // frame already converted is returned at once, so the tests' polls must wait for the
    // grabber (at 31 frames/s with the test's shortened hardware waits, the colour test used
    // to judge the last black frame again and report a bad sensor).
    QTest::addColumn<bool>("freeRunning");
    QTest::newRow("a frame at every dequeue") << false;
    QTest::newRow("frames at the sensor's rate") << true;
}

void CountScreenTest::liveViewHandshake()
{
    QFETCH(bool, freeRunning);
    sim::video().setFreeRunning(freeRunning);
    openCamera();
    std::vector<unsigned char> buffer(GrabThread::kLiveFrameBytes, 0);
    GrabThread t;
    t.registerCamera(theApp.camera, buffer.data());
    t.setAbnormalFrameCheck(true);
    std::atomic<int> frames{0};
    bool acknowledge = true;
    // The thread object is the context: frames still queued when it is destroyed are dropped with it.
    connect(&t, &GrabThread::grabDone, &t, [&] {
        ++frames;
        if (acknowledge)
            t.grab();
    });
    QSignalSpy failed(&t, &GrabThread::signalCameraInitialize);
    t.start();
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 3, 20000);
    QCOMPARE(failed.count(), 0);
    // The live frame is a picture, not the zero-filled slot.
    QVERIFY(std::count(buffer.begin(), buffer.end(), 0) < int(buffer.size() / 2));
    // A lost acknowledgement: the thread re-arms itself and delivers again.
    acknowledge = false;
    QTest::qWait(50);
    const int before = frames;
    QTRY_VERIFY_WITH_TIMEOUT(frames > before, 20000);
    t.stop();
    QVERIFY(t.wait(10000));
    QVERIFY(errLog().isEmpty());
}

void CountScreenTest::liveViewStopBeforeCameraOpens()
{
    theApp.camera = new OV5642Camera(true);  // never opened
    std::vector<unsigned char> buffer(GrabThread::kLiveFrameBytes, 0);
    GrabThread t;
    t.registerCamera(theApp.camera, buffer.data());
    t.start();
    QTest::qWait(100);
    t.stop();
    QVERIFY(t.wait(10000));
}

void CountScreenTest::sensorNeverBlack_data()
{
    QTest::addColumn<bool>("check");
    QTest::newRow("reported by signal") << true;
    QTest::newRow("shown by the popup") << false;
}

void CountScreenTest::sensorNeverBlack()
{
    QFETCH(bool, check);
    openCamera();
    LiveView view(true, check);  // all pink at every exposure: the black test never passes
    GrabThread& t = view.thread;
    QSignalSpy failed(&t, &GrabThread::signalCameraInitialize);
    QSignalSpy popup(&t, &GrabThread::signalCameraError);
    t.start();
    if (check) {
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
        QVERIFY(t.wait(10000));
        QCOMPARE(errLog().size(), 1);
        QVERIFY(errLog().first().endsWith(" image sensor does not response"));
        // The exposure stays at almost nothing until the camera is recreated.
        QCOMPARE(int(sim::sensor().reg(0x3501)), 0);
        QCOMPARE(int(sim::sensor().reg(0x3502)), 5);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(popup.count(), 1, 30000);
        QCOMPARE(failed.count(), 0);
        QVERIFY(errLog().first().endsWith(" reboot(image sensor does not response)"));
        // The popup path gives the sensor its exposure back (the calibration's 0x07D0).
        QCOMPARE(int(sim::sensor().reg(0x3501)), 0x07);
        QCOMPARE(int(sim::sensor().reg(0x3502)), 0xD0);
        t.answerCameraError(true);
        QVERIFY(t.wait(10000));
    }
}

void CountScreenTest::stopDuringTheBlackTestRestoresTheExposure_data()
{
    QTest::addColumn<bool>("pink");
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("stopAt");
    // COUNT pressed while a healthy sensor's first black frame is still on its way.
    QTest::newRow("healthy sensor, reported by signal") << false << true << 1;
    // A sensor that never goes black, its popup closed without OK: the test darkens the sensor
    // again and goes on, and the stop comes then.
    QTest::newRow("sensor never black, popup closed") << true << false << 2;
}

void CountScreenTest::stopDuringTheBlackTestRestoresTheExposure()
{
    QFETCH(bool, pink);
    QFETCH(bool, check);
    QFETCH(int, stopAt);
    openCamera();
    LiveView view(pink, check);
    GrabThread& t = view.thread;
    // The stop is asked for the moment the test writes the exposure 5 for the stopAt-th time.
    auto watch = std::make_shared<BusWatch>();
    std::atomic<int> darkenings{0};
    watch->onWrite = [&](int address, const uint8_t* data, size_t len) {
        if (address == 0x3C && len == 3 && data[0] == 0x35 && data[1] == 0x02 && data[2] == 5 &&
            ++darkenings == stopAt)
            t.stop();
    };
    kplat::setI2cBackend(watch);
    connect(&t, &GrabThread::signalCameraError, &t, [&t] { t.answerCameraError(false); }, Qt::DirectConnection);
    QSignalSpy failed(&t, &GrabThread::signalCameraInitialize);
    t.start();
    QVERIFY(t.wait(30000));
    kplat::setI2cBackend(sim::i2cBackend());
    QCOMPARE(darkenings.load(), stopAt);
    QCOMPARE(failed.count(), 0);
    // The next user of the sensor (a count, the next live view) finds the calibration's 0x07D0.
    QCOMPARE(int(sim::sensor().reg(0x3501)), 0x07);
    QCOMPARE(int(sim::sensor().reg(0x3502)), 0xD0);
}

// After the black test the sensor gets its exposure back; the colour test must judge frames taken
// after that, however long the next ones take to come, not the black frame again.
void CountScreenTest::colourTestWaitsForFramesAfterTheBlackTest()
{
    openCamera();
    LiveView view(false, true);
    GrabThread& t = view.thread;
    // The stream pauses for 300 ms right when the exposure is given back.
    auto watch = std::make_shared<BusWatch>();
    std::atomic<bool> darkened{false}, paused{false};
    watch->onWrite = [&](int address, const uint8_t* data, size_t len) {
        if (address != 0x3C || len != 3 || data[0] != 0x35 || data[1] != 0x02)
            return;
        if (data[2] == 5) {
            darkened = true;
        } else if (darkened && !paused.exchange(true)) {
            sim::VideoFaults f;
            f.noFrames = true;
            sim::video().setFaults(f);
        }
    };
    kplat::setI2cBackend(watch);
    std::atomic<int> frames{0};
    connect(&t, &GrabThread::grabDone, &t, [&] { ++frames; }, Qt::DirectConnection);
    QSignalSpy failed(&t, &GrabThread::signalCameraInitialize);
    t.start();
    QTRY_VERIFY_WITH_TIMEOUT(paused.load(), 20000);
    QTest::qWait(300);
    sim::video().setFaults(sim::VideoFaults());
    QTRY_VERIFY_WITH_TIMEOUT(frames > 0 || failed.count() > 0, 20000);
    t.stop();
    QVERIFY(t.wait(10000));
    kplat::setI2cBackend(sim::i2cBackend());
    QCOMPARE(failed.count(), 0);
    QVERIFY(frames > 0);
    QVERIFY(errLog().isEmpty());
}

void CountScreenTest::countLogsOneRecordAndApplyAddsNone()
{
    PopupAnswerer answerer;
    CountDlg* dlg = startCountScreen();
    QVERIFY(dlg);
    QCOMPARE(records(), 0);
    button(dlg, "BUTTON_COUNT")->click();
    QTRY_VERIFY_WITH_TIMEOUT(dlg->isCounted() && !dlg->isCounting(), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    QVERIFY(theApp.liveNumber + theApp.deadNumber > 0);
    QCOMPARE(theApp.totalNumber, theApp.liveNumber + theApp.deadNumber);
    QCOMPARE(dlg->viewNumber(), 1);
    QVERIFY(button(dlg, "BUTTON_NEXT_COUNT")->isVisibleTo(dlg));
    QVERIFY(theApp.camera && theApp.camera->isOpen);  // back in the live-view mode
    QCOMPARE(answerer.answered, 0);
    const QStringList errors = errLog();
    QVERIFY2(errors.filter("Occurred").isEmpty(), qPrintable(errors.join('\n')));

    // The report chart of the count has bars.
    const unsigned char* chart = dlg->getHist(0);
    QVERIFY(chart);
    int coloured = 0;
    for (int i = 0; i < khist::kChartBytes; i += 3)
        coloured += (chart[i] == 0 && chart[i + 1] == 255 && chart[i + 2] == 0) ? 1 : 0;
    QVERIFY(coloured > 100);

    // A tighter gate: APPLY recomputes the results; no new record.
    const int total = theApp.totalNumber;
    button(dlg, "BUTTON_GRAPH")->click();
    for (int i = 0; i < 12; ++i)
        button(dlg, "BUTTON_PLUS")->click();  // minimum 3 -> 15
    QCOMPARE(button(dlg, "BUTTON_MIN_CELL_SIZE_CONTROL")->x(), 4 * 15 + 282);
    button(dlg, "BUTTON_APPLY")->click();
    QCOMPARE(theApp.gateMinSize, 15);
    QCOMPARE(theApp.gateMaxSize, 60);
    QVERIFY(theApp.totalNumber < total);
    QCOMPARE(records(), 1);

    // The axis button shows the pictures of the axis it switches to, each name whole.
    QPushButton* axis = button(dlg, "BUTTON_CELL_CONCENTRATION_OR_NUMBER");
    for (const QString& base : {QStringLiteral("cell cncentration"), QStringLiteral("cell number")}) {
        axis->click();
        const QStringList pictures = sheetPictures(axis->styleSheet());
        QCOMPARE(pictures, (QStringList{":/graph/UI/graph/" + base + "1.png", ":/graph/UI/graph/" + base + "2.png"}));
        for (const QString& picture : pictures)
            QVERIFY2(QFile::exists(picture), qPrintable(picture));
    }

    // DILUTION and SAVE/PRINT open their screens modally over the results, the dilution
    // calculator with the count's concentrations; it stays until the next DILUTION, the save
    // screen is deleted when it closes. Neither adds a record.
    QList<QPointer<QDialog>> opened;
    QList<float> totals;
    const auto fakeScreen = [&] {
        auto* screen = new QDialog;
        opened << screen;
        totals << theApp.totalMantissa;
        QTimer::singleShot(0, screen, &QDialog::accept);
        return screen;
    };
    kapp::registerScreen(kapp::Screen::Dilution, fakeScreen);
    kapp::registerScreen(kapp::Screen::SavePrint, fakeScreen);
    const float mantissa = theApp.totalMantissa;
    button(dlg, "BUTTON_DILUTION")->click();
    button(dlg, "BUTTON_SAVE_PRINT")->click();
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened[0]);   // the calculator, kept
    QVERIFY(!opened[1]);  // the save screen, deleted
    button(dlg, "BUTTON_DILUTION")->click();
    QCOMPARE(opened.size(), 3);
    QVERIFY(!opened[0] && opened[2]);
    QCOMPARE(totals, (QList<float>{mantissa, mantissa, mantissa}));
    QCOMPARE(records(), 1);
    QCOMPARE(dlg->viewNumber(), 1);
    QVERIFY(button(dlg, "BUTTON_NEXT_COUNT")->isEnabled());

    button(dlg, "BUTTON_NEXT_COUNT")->click();
    QTRY_COMPARE_WITH_TIMEOUT(dlg->viewNumber(), 0, 30000);
    QVERIFY(button(dlg, "BUTTON_COUNT")->isVisibleTo(dlg));
    // Manual focus at the upper limit: one more step to centre + 775, then the button is off.
    theApp.lensPosition = 1500 + 750;
    button(dlg, "BUTTON_AUTO_FOCUS_PLUS")->click();
    QCOMPARE(theApp.lensPosition, 1500 + 775);
    QVERIFY(!button(dlg, "BUTTON_AUTO_FOCUS_PLUS")->isEnabled());
    button(dlg, "BUTTON_AUTO_FOCUS_MINUS")->click();
    QCOMPARE(theApp.lensPosition, 1500 + 750);
    QVERIFY(button(dlg, "BUTTON_AUTO_FOCUS_PLUS")->isEnabled());

    button(dlg, "BUTTON_HOME")->click();
    QVERIFY(!dlg->isVisible());
    QCOMPARE(theApp.currentScreen, 0);
    QCOMPARE(records(), 1);
}

void CountScreenTest::focusSweepHoldsTheLensAgainstTheScreenSaver()
{
    openCamera();
    Corvane::CellCounter engine(3, 1944, 2592, 0.5f, 1.0f, 1.4f);
    // Position commands to the lens microcontroller from the counting thread, and how many of
    // them went out while the lens was not marked busy.
    std::atomic<int> moves{0}, unguarded{0};
    auto watch = std::make_shared<BusWatch>();
    watch->onWrite = [&](int address, const uint8_t* data, size_t len) {
        if (address == 0x60 && len == 3 && data[0] == 'x' && QThread::currentThread() != qApp->thread()) {
            ++moves;
            if (!theApp.lensBusy)
                ++unguarded;
        }
    };
    kplat::setI2cBackend(watch);
    CellCountingThread t;
    t.registerCellCounter(&engine, theApp.camera);
    t.setCountingParameters(true, false, 1500, 1500, 3, 60, 60, 150, 0.5f, 1.0f, 10, true, true, CUS_CAL_INI);
    QSignalSpy completed(&t, &CellCountingThread::completed);
    QSignalSpy failed(&t, &CellCountingThread::signalCameraModeChangeFailed);
    t.start();
    QTRY_VERIFY_WITH_TIMEOUT(completed.count() + failed.count() > 0, 120000);
    t.quit();
    QVERIFY(t.wait(30000));
    kplat::setI2cBackend(sim::i2cBackend());
    QCOMPARE(completed.count(), 1);
    // The sweep's moves (22 positions at most, the first and the last twice) all went out while
    // the screen saver was told to leave the lens alone, and the lens is free again afterwards.
    QVERIFY(moves >= 3);
    QCOMPARE(unguarded.load(), 0);
    QVERIFY(!theApp.lensBusy);
}

void CountScreenTest::twoAbnormalFramesShowThePopupAndLogNothing()
{
    PopupAnswerer answerer([] { sim::video().setFaults(sim::VideoFaults()); });
    CountDlg* dlg = startCountScreen();
    QVERIFY(dlg);
    button(dlg, "BUTTON_AUTO_FOCUS")->click();  // autofocus off: the frames matter here, not the lens
    sim::VideoFaults f;
    f.zeroFrames = true;  // all green: a faulty sensor link
    sim::video().setFaults(f);
    button(dlg, "BUTTON_COUNT")->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.answered, 1, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(dlg->viewNumber(), 0, 60000);
    QCOMPARE(records(), 0);
    QCOMPARE(errLog().filter("GreenFrameOccurred!!!").size(), 2);
}

void CountScreenTest::refusedModeSwitchIsBounded()
{
    // The camera is back by the time the question is answered (CLOSE).
    PopupWatch popups([](MessageDlg*) { sim::video().setFaults(sim::VideoFaults()); }, {30});
    CountDlg* dlg = startCountScreen();
    QVERIFY(dlg);
    button(dlg, "BUTTON_AUTO_FOCUS")->click();
    sim::VideoFaults f;
    f.wrongFormat = true;  // every format answered 640x480: no mode opens
    sim::video().setFaults(f);
    button(dlg, "BUTTON_COUNT")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible() && button(home_, "BUTTON_COUNT")->isEnabled(), 120000);
    QCOMPARE(popups.types, QVector<int>{30});
    QCOMPARE(records(), 0);
    QCOMPARE(errLog().filter("slotCameraModeChangeFailed()").size(), 1);
    // The home screen's COUNT says the camera failed (popup 29), opens it again and gives the
    // live view, ready to count.
    QTest::mouseClick(button(home_, "BUTTON_COUNT"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible() && dlg->viewNumber() == 0 && button(dlg, "BUTTON_COUNT")->isEnabled(),
                             60000);
    QCOMPARE(popups.types, (QVector<int>{30, 29}));
}

// The mode switch fails and the camera does not come back: the camera-not-detected popups,
// answered without their restart, lead to the home screen with its buttons working, not to a
// live view that waits for a camera that is not open with every button off.
void CountScreenTest::modeSwitchWithoutACameraEndsAtHome_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("CLOSE") << false;
    QTest::newRow("RESTART") << true;
}

void CountScreenTest::modeSwitchWithoutACameraEndsAtHome()
{
    QFETCH(bool, restart);
    // The shutdown page ends the process: record the status and close the page.
    QList<int> exits;
    kapp::setExitHandler([&exits](int status) {
        exits << status;
        if (QWidget* w = QApplication::activeModalWidget())
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    });
    struct Restore {
        ~Restore() { kapp::setExitHandler({}); }
    } restore;
    // CLOSE is popup 30's other answer; RESTART its OK.
    PopupWatch popups({}, restart ? QVector<int>{} : QVector<int>{30});
    CountDlg* dlg = startCountScreen();
    QVERIFY(dlg);
    button(dlg, "BUTTON_AUTO_FOCUS")->click();
    sim::VideoFaults f;
    f.wrongFormat = true;  // every format answered 640x480: no mode opens
    sim::video().setFaults(f);
    button(dlg, "BUTTON_COUNT")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible() && button(home_, "BUTTON_COUNT")->isEnabled() &&
                                 button(home_, "BUTTON_POWER")->isEnabled(),
                             120000);
    QCOMPARE(theApp.currentScreen, 0);
    // One question, the home screen routine's after its retries, and its answer holds.
    QCOMPARE(popups.types, QVector<int>{30});
    QCOMPARE(exits, restart ? QList<int>{kapp::ExitReboot} : QList<int>{});
    QCOMPARE(errLog().filter("slotCameraModeChangeFailed()").size(), 1);
    QCOMPARE(records(), 0);
}

// A lens that takes ten status reads to settle (KESTA_SIM_FAULTS=lens-slow): the counting thread
// re-sends the target before each read, and the lens keeps moving to it, so the sweep goes through.
void CountScreenTest::slowLensStillCounts()
{
    PopupAnswerer answerer;
    CountDlg* dlg = startCountScreen();
    QVERIFY(dlg);
    sim::lens().setSettleReads(10);
    button(dlg, "BUTTON_COUNT")->click();
    QTRY_VERIFY_WITH_TIMEOUT(dlg->isCounted() && !dlg->isCounting(), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    QCOMPARE(answerer.answered, 0);
    QCOMPARE(errLog().filter("slotCameraModeChangeFailed()").size(), 0);
    // The lens stands where the count says it ended, in the depth of field of the slide (the
    // sweep ends 50 steps above its best sample, within 25 steps of the focus).
    QCOMPARE(sim::lens().position(), theApp.lensPosition);
    QVERIFY2(std::abs(theApp.lensPosition - sim::lens().focalPosition()) <= 25,
             qPrintable(QStringLiteral("lens at %1, focus at %2").arg(theApp.lensPosition).arg(sim::lens().focalPosition())));
}

void CountScreenTest::deadSensorFromHomeEndsAtHome_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("leaveByHome");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QVector<int>>("popupsPerRound");
    QTest::addColumn<QStringList>("linesPerRound");
    const QString noResponse = QStringLiteral(" image sensor does not response");
    // All-pink frames at every exposure: each check fails at its tenth frame, the camera is
    // re-created after the first three, the fourth failure asks the user; twice from home.
    QTest::newRow("all-pink frames, popup answered")
        << int(DeadSensor::Pink) << false << 2 << QVector<int>{29}
        << QStringList{noResponse, noResponse, noResponse, " reboot(image sensor does not response)"};
    // A stream that sends nothing: the user leaves with HOME while the camera is restarted.
    QTest::newRow("no frames, HOME while restarting")
        << int(DeadSensor::NoFrames) << true << 1 << QVector<int>() << QStringList{noResponse};
    // The camera is gone when it is re-created (each of the three opens fails at its format):
    // the camera-not-detected popup, answered without its restart, leads home too (no live view
    // waits for a camera that is not open).
    const QString format = QStringLiteral(" VIDIOC_S_FMT");
    QTest::newRow("camera gone at its re-creation, popup declined")
        << int(DeadSensor::PinkThenNoCamera) << false << 1 << QVector<int>{30}
        << QStringList{noResponse, format, " Camera open fail(HomeDlg::openCamera())", format, format};
    // The stream opens again at the re-creation but no sensor answers behind it: one question,
    // whose CLOSE holds (the live view does not start on that stream to ask again).
    QTest::newRow("sensor gone at its re-creation, popup declined")
        << int(DeadSensor::PinkThenNoSensor) << false << 1 << QVector<int>{30}
        << QStringList{noResponse, " image sensor not detected(HomeDlg::openCamera())"};
}

void CountScreenTest::deadSensorFromHomeEndsAtHome()
{
    QFETCH(int, failure);
    QFETCH(bool, leaveByHome);
    QFETCH(int, rounds);
    QFETCH(QVector<int>, popupsPerRound);
    QFETCH(QStringList, linesPerRound);
    PopupWatch popups({}, {30});
    QVERIFY(startHome());
    sim::VideoFaults f;
    f.ffFrames = failure != int(DeadSensor::NoFrames);
    f.noFrames = failure == int(DeadSensor::NoFrames);
    f.noDevice = failure == int(DeadSensor::PinkThenNoCamera);  // the open camera streams on
    sim::video().setFaults(f);
    const auto homeUsable = [&] {
        for (const char* name :
             {"BUTTON_COUNT", "BUTTON_POWER", "BUTTON_PREVIOUS_COUNTS", "BUTTON_PROTOCOL", "BUTTON_SETUP"})
            if (!button(home_, name)->isEnabled())
                return false;
        return !theApp.countDlg->isVisible() && theApp.currentScreen == 0;
    };
    QVector<int> popupsSeen;
    QStringList linesSeen;
    for (int round = 1; round <= rounds; ++round) {
        // The count screen says that the camera is being restarted; HOME is its way out meanwhile.
        CountDlg* dlg = theApp.countDlg;
        bool homeAlone = false;
        OnPaint restart(dlg, [dlg] { return dlg->isVisible() && dlg->isCameraRestarting(); }, [&] {
            homeAlone = button(dlg, "BUTTON_HOME")->isEnabled() && !button(dlg, "BUTTON_COUNT")->isEnabled();
            if (failure == int(DeadSensor::PinkThenNoSensor)) {
                sim::DeviceFaults absent;
                absent.absent = true;
                sim::sensor().setFaults(absent);
            }
        });
        QTest::mouseClick(button(home_, "BUTTON_COUNT"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(restart.fired, 60000);
        QVERIFY(homeAlone);
        if (leaveByHome) {
            QTRY_VERIFY_WITH_TIMEOUT(dlg->isCameraRestarting(), 10000);
            button(dlg, "BUTTON_HOME")->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(homeUsable(), 60000);
        // A bounded number of popups per COUNT, one error-log line per failure.
        popupsSeen += popupsPerRound;
        linesSeen += linesPerRound;
        QCOMPARE(popups.types, popupsSeen);
        const QStringList lines = errLog();
        QVERIFY2(lines.size() == linesSeen.size(), qPrintable(lines.join(QLatin1Char('\n'))));
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(linesSeen[i]), qPrintable(lines.join(QLatin1Char('\n'))));
    }
}

// A sensor that fails its first check and works again once re-created (a power cycle): the live
// view comes back with its buttons, without a popup.
void CountScreenTest::sensorThatComesBackGivesTheLiveView()
{
    PopupWatch popups;
    QVERIFY(startHome());
    CountDlg* dlg = theApp.countDlg;
    OnPaint restart(dlg, [dlg] { return dlg->isCameraRestarting(); },
                    [] { sim::video().setFaults(sim::VideoFaults()); });
    sim::VideoFaults f;
    f.ffFrames = true;
    sim::video().setFaults(f);
    QTest::mouseClick(button(home_, "BUTTON_COUNT"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(restart.fired, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->isCameraRestarting() && button(dlg, "BUTTON_COUNT")->isEnabled(), 60000);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->viewNumber(), 0);
    QVERIFY(button(dlg, "BUTTON_ZOOM")->isEnabled() && button(dlg, "BUTTON_HOME")->isEnabled());
    QVERIFY(popups.types.isEmpty());
    QCOMPARE(errLog().size(), 1);
}

void CountScreenTest::stalledStreamEndsTheCountInItsFailurePath_data()
{
    QTest::addColumn<bool>("exposureSearch");
    QTest::newRow("during the exposure search") << true;
    QTest::newRow("during the focus sweep") << false;
}

// A stream that stops in the middle of a count: a frame waited for in vain is a missing frame,
// not the last one measured again. The count ends in the mode-switch failure and its recovery
// (recounts that meet the stopped stream too), then the camera-error popup; nothing is logged.
void CountScreenTest::stalledStreamEndsTheCountInItsFailurePath()
{
    QFETCH(bool, exposureSearch);
    WritePrivateProfileString("Auto exposure", "On", exposureSearch ? "yes" : "no", VUZIZERA_INI);
    // The stream stalls a few frames after the counting thread's first exposure write or lens
    // move, for good, until the popup is answered.
    auto watch = std::make_shared<BusWatch>();
    std::atomic<bool> stalled{false};
    watch->onWrite = [&](int address, const uint8_t* data, size_t len) {
        if (!qobject_cast<CellCountingThread*>(QThread::currentThread()) || len != 3)
            return;
        const bool exposureWrite = address == 0x3C && data[0] == 0x35 && data[1] == 0x01;
        const bool lensMove = address == 0x60 && data[0] == 'x';
        if ((exposureSearch ? exposureWrite : lensMove) && !stalled.exchange(true)) {
            sim::VideoFaults f;
            f.stallAfterFrames = 6;
            sim::video().setFaults(f);
        }
    };
    kplat::setI2cBackend(watch);
    PopupWatch popups([](MessageDlg*) { sim::video().setFaults(sim::VideoFaults()); });
    CountDlg* dlg = startCountScreen();
    QVERIFY(dlg);
    button(dlg, "BUTTON_COUNT")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!popups.types.isEmpty(), 120000);
    // Back in the live view, ready for the next COUNT.
    QTRY_VERIFY_WITH_TIMEOUT(dlg->viewNumber() == 0 && !dlg->isCounting() && button(dlg, "BUTTON_COUNT")->isVisible() &&
                                 button(dlg, "BUTTON_COUNT")->isEnabled(),
                             60000);
    QVERIFY(stalled);
    QCOMPARE(popups.types, QVector<int>{29});
    QVERIFY(!errLog().filter("slotCameraModeChangeFailed()").isEmpty());
    QCOMPARE(records(), 0);
}

void CountScreenTest::lateLiveViewSignalLeavesTheCountAlone_data()
{
    QTest::addColumn<QByteArray>("signal");
    // Each report of the live view, posted when COUNT paints its counting picture (after COUNT
    // processed the pending events, before it stops the live view), so delivered during the count.
    QTest::newRow("check failed, camera to be re-created") << QByteArray("signalCameraInitialize");
    QTest::newRow("check failed, user to be asked") << QByteArray("signalCameraError");
    QTest::newRow("frame ready") << QByteArray("grabDone");
}

void CountScreenTest::lateLiveViewSignalLeavesTheCountAlone()
{
    QFETCH(QByteArray, signal);
    // The live view's thread, seen as the writer of the sensor's exposure in its black test, and
    // the counting thread's first write to the sensor (opening the camera in the full mode).
    auto watch = std::make_shared<BusWatch>();
    std::atomic<GrabThread*> liveView{nullptr};
    std::atomic<bool> countUsesCamera{false};
    watch->onWrite = [&](int address, const uint8_t*, size_t) {
        if (address != 0x3C)
            return;
        if (auto* t = qobject_cast<GrabThread*>(QThread::currentThread()))
            liveView = t;
        if (qobject_cast<CellCountingThread*>(QThread::currentThread()))
            countUsesCamera = true;
    };
    kplat::setI2cBackend(watch);
    PopupWatch popups;
    CountDlg* dlg = startCountScreen();
    QVERIFY(dlg);
    QVERIFY(liveView.load());
    button(dlg, "BUTTON_AUTO_FOCUS")->click();  // autofocus off: the camera matters here, not the lens
    OV5642Camera* const camera = theApp.camera;
    const int powerUps = sensorPowerUps();
    OnPaint late(dlg, [dlg] { return dlg->isCounting(); },
                 [&] { QVERIFY(QMetaObject::invokeMethod(liveView.load(), signal.constData(), Qt::DirectConnection)); });
    button(dlg, "BUTTON_COUNT")->click();
    QVERIFY(late.fired);
    // The report is delivered once the count is using the camera (the event loop waits till then).
    for (int ms = 0; ms < 30000 && !countUsesCamera; ++ms)
        QThread::msleep(1);
    QVERIFY(countUsesCamera);
    QTRY_VERIFY_WITH_TIMEOUT(dlg->isCounted() && !dlg->isCounting(), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(records(), 1, 10000);
    // The camera of the count was neither closed under it nor re-created, and no live view or
    // popup came beside it.
    QCOMPARE(theApp.camera, camera);
    QCOMPARE(sensorPowerUps(), powerUps);
    QVERIFY(theApp.camera->isOpen);
    QVERIFY(popups.types.isEmpty());
    QVERIFY2(errLog().isEmpty(), qPrintable(errLog().join('\n')));
    QCOMPARE(dlg->viewNumber(), 1);
}

// A live view started on a camera that never opens does not wait for it for ever: its check finds
// no frame and reports the sensor as not answering, so the screen re-creates the camera.
void CountScreenTest::liveViewOnACameraThatNeverOpensReportsIt()
{
    theApp.camera = new OV5642Camera(true);  // never opened
    std::vector<unsigned char> buffer(GrabThread::kLiveFrameBytes, 0);
    GrabThread t;
    struct Stop {
        GrabThread& t;
        ~Stop()
        {
            t.stop();
            t.wait();
        }
    } stop{t};
    QSignalSpy failed(&t, &GrabThread::signalCameraInitialize);
    t.registerCamera(theApp.camera, buffer.data());
    t.setAbnormalFrameCheck(true);
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QVERIFY(t.wait(10000));
    QCOMPARE(errLog().size(), 1);
    QVERIFY(errLog().first().endsWith(" image sensor does not response"));
}

void CountScreenTest::cameraLostAfterACount_data()
{
    QTest::addColumn<bool>("sensorOnly");  // the stream opens again, no sensor answers behind it
    QTest::addColumn<bool>("backAtNextCount");
    QTest::newRow("camera does not open, still at NEXT COUNT") << false << false;
    QTest::newRow("camera does not open, back at NEXT COUNT") << false << true;
    QTest::newRow("sensor gone, still away at NEXT COUNT") << true << false;
    QTest::newRow("sensor gone, back at NEXT COUNT") << true << true;
}

// The camera does not come back when the screen reopens it after a good count: the one question
// (popup 30) answered CLOSE leaves the results with their buttons (they can be saved); NEXT COUNT
// then says that the camera failed (popup 29) and tries it again: the live view when it is back,
// else the question once more and, CLOSE, the home screen with its buttons working.
void CountScreenTest::cameraLostAfterACount()
{
    QFETCH(bool, sensorOnly);
    QFETCH(bool, backAtNextCount);
    PopupWatch popups(
        [&](MessageDlg* popup) {
            if (popup->msgType() == 29 && backAtNextCount) {
                sim::video().setFaults(sim::VideoFaults());
                sim::sensor().setFaults(sim::DeviceFaults());
            }
        },
        {30});
    CountDlg* dlg = startCountScreen();
    QVERIFY(dlg);
    button(dlg, "BUTTON_AUTO_FOCUS")->click();
    // The camera goes while the count's frame is judged, before the screen reopens it.
    CountDlg::setCountedFrameHook([sensorOnly](const unsigned char*, int, int) {
        if (sensorOnly) {
            sim::DeviceFaults absent;
            absent.absent = true;
            sim::sensor().setFaults(absent);
        } else {
            sim::VideoFaults fails;
            fails.failSetFormat = true;  // the camera object is kept: its next open fails
            sim::video().setFaults(fails);
        }
    });
    struct ClearHook {
        ~ClearHook() { CountDlg::setCountedFrameHook({}); }
    } clearHook;
    button(dlg, "BUTTON_COUNT")->click();
    QTRY_VERIFY_WITH_TIMEOUT(dlg->isCounted() && !dlg->isCounting() && button(dlg, "BUTTON_NEXT_COUNT")->isEnabled(),
                             120000);
    QCOMPARE(popups.types, QVector<int>{30});
    QCOMPARE(records(), 1);
    QCOMPARE(dlg->viewNumber(), 1);
    for (const char* name : {"BUTTON_HOME", "BUTTON_SAVE_PRINT", "BUTTON_DILUTION", "BUTTON_GRAPH", "BUTTON_REVIEW_OR_IMAGE"})
        QVERIFY2(button(dlg, name)->isEnabled(), name);

    button(dlg, "BUTTON_NEXT_COUNT")->click();
    if (backAtNextCount) {
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible() && dlg->viewNumber() == 0 && button(dlg, "BUTTON_COUNT")->isEnabled(),
                                 30000);
        QCOMPARE(popups.types, (QVector<int>{30, 29}));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(homeUsable(), 30000);
        QCOMPARE(popups.types, (QVector<int>{30, 29, 30}));
    }
    QCOMPARE(records(), 1);
}

void CountScreenTest::abnormalFramesWithoutACameraEndAtHome_data()
{
    QTest::addColumn<bool>("atFirstFrame");
    QTest::addColumn<QVector<int>>("expected");
    // The first abnormal frame re-creates the camera for the recount, silently; it does not open.
    QTest::newRow("gone at the recount's re-creation") << true << QVector<int>{30};
    // The second abnormal frame gives the camera-error popup, whose OK re-creates the camera.
    QTest::newRow("gone at the camera-error popup") << false << QVector<int>{29, 30};
}

// Abnormal counting frames and a camera that does not come back when it is re-created: the
// camera-not-detected question, answered CLOSE, leads to the home screen with its buttons working
// (not to a recount or a live view without a camera); nothing is logged.
void CountScreenTest::abnormalFramesWithoutACameraEndAtHome()
{
    QFETCH(bool, atFirstFrame);
    QFETCH(QVector<int>, expected);
    const auto loseCamera = [] {
        sim::VideoFaults f = sim::video().faults();
        f.noDevice = true;  // the open camera streams on, a new one does not open
        sim::video().setFaults(f);
    };
    PopupWatch popups(
        [&](MessageDlg* popup) {
            if (popup->msgType() == 29)
                loseCamera();
        },
        {30});
    CountDlg* dlg = startCountScreen();
    QVERIFY(dlg);
    button(dlg, "BUTTON_AUTO_FOCUS")->click();
    sim::VideoFaults green;
    green.zeroFrames = true;  // all green: a faulty sensor link
    sim::video().setFaults(green);
    if (atFirstFrame)
        CountDlg::setCountedFrameHook([&](const unsigned char*, int, int) { loseCamera(); });
    struct ClearHook {
        ~ClearHook() { CountDlg::setCountedFrameHook({}); }
    } clearHook;
    button(dlg, "BUTTON_COUNT")->click();
    QTRY_VERIFY_WITH_TIMEOUT(homeUsable(), 60000);
    QCOMPARE(popups.types, expected);
    QCOMPARE(records(), 0);
}

void CountScreenTest::silentStreamShowsTheScreenWithHome_data()
{
    QTest::addColumn<bool>("afterCount");
    QTest::newRow("home COUNT") << false;
    QTest::newRow("NEXT COUNT after a count") << true;
}

// A stream that sends no frame: the live view's check waits for frames for seconds before it
// gives up. The count screen says what goes on and offers HOME before that, so the user is not
// left before a locked screen.
void CountScreenTest::silentStreamShowsTheScreenWithHome()
{
    QFETCH(bool, afterCount);
    PopupWatch popups;
    QVERIFY(startHome());
    CountDlg* dlg = theApp.countDlg;
    if (afterCount) {
        QTest::mouseClick(button(home_, "BUTTON_COUNT"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible() && button(dlg, "BUTTON_COUNT")->isEnabled(), 30000);
        button(dlg, "BUTTON_AUTO_FOCUS")->click();
        button(dlg, "BUTTON_COUNT")->click();
        QTRY_VERIFY_WITH_TIMEOUT(dlg->isCounted() && button(dlg, "BUTTON_NEXT_COUNT")->isEnabled(), 120000);
    }
    sim::VideoFaults f;
    f.noFrames = true;
    sim::video().setFaults(f);
    const auto gaveUp = [this] { return !errLog().filter("does not response").isEmpty(); };
    bool beforeTheCheckGaveUp = false;
    OnPaint waiting(
        dlg, [dlg] { return dlg->isVisible() && dlg->viewNumber() == 0 && button(dlg, "BUTTON_HOME")->isEnabled(); },
        [&] {
            beforeTheCheckGaveUp = !gaveUp() && dlg->isCameraStarting() && !button(dlg, "BUTTON_COUNT")->isEnabled();
        });
    if (afterCount)
        button(dlg, "BUTTON_NEXT_COUNT")->click();
    else
        QTest::mouseClick(button(home_, "BUTTON_COUNT"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(waiting.fired, 60000);
    QVERIFY(beforeTheCheckGaveUp);
    button(dlg, "BUTTON_HOME")->click();
    QTRY_VERIFY_WITH_TIMEOUT(homeUsable(), 10000);
    QVERIFY(popups.types.isEmpty());
}

QTEST_MAIN(CountScreenTest)
#include "test_count_screen.moc"
