// The screen-saver frame against Xvfb's own MIT-SCREEN-SAVER extension (a second X
// connection forces the saver on and off) and the simulated controller board and lens.
#include "Install.h"
#include "LensModel.h"
#include "OV5642Camera.h"
#include "Peripherals.h"
#include "SimI2c.h"
#include "Sleep.h"
#include "VuziZera.h"
#include "X11ScreenSaverFrame.h"
#include "xvfb_server.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

// Lens switch-off commands ('3') seen on the bus.
int lensDisables()
{
    // A filter counts matching trace lines, so the result covers whatever the trace holds since it
    // was last cleared. Tests clear it after their own lens setup.
    return sim::i2c().traceLines().filter(QStringLiteral("write 1 60: 33 00 00")).size();
}

}  // namespace

class ScreenSaverTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    XvfbServer xvfb;
    QByteArray display;
    Display* remote = nullptr;  // the second connection that forces the saver

    // Starts an Xvfb server of the test's own and the second connection; what failed, or empty.
    QString startXvfb(const QStringList& extra = {})
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return QStringLiteral("Xvfb is needed (scripts/install-deps.sh)");
        display = xvfb.start(extra).toLocal8Bit();
        if (display.isEmpty())
            return xvfb.error();
        qputenv("DISPLAY", display);
        remote = XOpenDisplay(display.constData());
        return remote ? QString() : QStringLiteral("no second connection to Xvfb ") + QString::fromLocal8Bit(display);
    }
    void stopXvfb()
    {
        if (remote)
            XCloseDisplay(remote);
        remote = nullptr;
        xvfb.stop();
        qunsetenv("DISPLAY");
    }
    void force(int mode)
    {
        XForceScreenSaver(remote, mode);
        XSync(remote, False);
    }

private slots:
    void init()
    {
        QVERIFY(root.isValid());
        qputenv("KESTA_ROOT", root.path().toLocal8Bit());
        sim::install();
        sim::reset();
        kplat::setSleepDivisor(1000);
        // A marker that differs from the 1700 and 1800 set on the lens, so a test can tell a kept
        // position from one read back.
        theApp.lensPosition = 1234;
        theApp.leaveToShell = false;
    }
    void cleanup()
    {
        stopXvfb();
        sim::reset();
        qunsetenv("KESTA_ROOT");
    }

    void saverOnBlanksOnceAndOffRestoresTheLens()
    {
        if (const QString failed = startXvfb(); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        OV5642Camera::enableLiquidLens(1700);
        X11ScreenSaverFrame frame;
        QCOMPARE(frame.getXssState(), ScreenSaverOff);
        sim::i2c().clearTrace();

        force(ScreenSaverActive);
        QTRY_VERIFY_WITH_TIMEOUT(frame.isVisible(), 10000);
        force(ScreenSaverActive);
        frame.slotXssEvent(ScreenSaverOn);  // the same state again acts not at all
        QCOMPARE(sim::board().powerCommands(), std::vector<uint8_t>{saver_consts::kPowerSaverOn});
        QCOMPARE(lensDisables(), 1);
        QVERIFY(!sim::lens().enabled());
        QCOMPARE(theApp.lensPosition, 1700);

        force(ScreenSaverReset);
        QTRY_VERIFY_WITH_TIMEOUT(!frame.isVisible(), 10000);
        QVERIFY(sim::lens().enabled());
        QCOMPARE(sim::lens().position(), 1700);
        QCOMPARE(sim::board().powerCommands(),
                 (std::vector<uint8_t>{saver_consts::kPowerSaverOn, saver_consts::kPowerSaverOff}));
    }

    void anExposeAfterTheOffNotificationStillHidesTheFrame()
    {
        if (const QString failed = startXvfb(); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        X11ScreenSaverFrame frame;
        force(ScreenSaverActive);
        QTRY_VERIFY_WITH_TIMEOUT(frame.isVisible(), 10000);
        // A window over the root, unmapped right after the reset: the root gets an Expose
        // behind the saver-off notification.
        const Window root = DefaultRootWindow(remote);
        const Window w = XCreateSimpleWindow(remote, root, 0, 0, 800, 480, 0, 0, 0);
        XMapWindow(remote, w);
        XSync(remote, False);
        XForceScreenSaver(remote, ScreenSaverReset);
        XUnmapWindow(remote, w);
        XSync(remote, False);
        QTRY_VERIFY_WITH_TIMEOUT(!frame.isVisible(), 10000);
        XDestroyWindow(remote, w);
    }

    void boardOfFirmwareTwoGetsNoPowerCommands()
    {
        // Set before the frame is built, since powerCommandsOn() is expected to be false straight
        // after construction.
        sim::board().setVersion("2.0.0");
        OV5642Camera::enableLiquidLens(1700);
        X11ScreenSaverFrame frame;  // with or without a display
        QVERIFY(!frame.powerCommandsOn());
        sim::i2c().clearTrace();
        // Saver on still blanks the screen and switches the lens off, keeping its position.
        frame.slotXssEvent(ScreenSaverOn);
        QVERIFY(frame.isVisible());
        QCOMPARE(lensDisables(), 1);
        QVERIFY(!sim::lens().enabled());
        QCOMPARE(theApp.lensPosition, 1700);
        // Saver off puts the lens back where it was and uncovers the screen.
        frame.slotXssEvent(ScreenSaverOff);
        QVERIFY(!frame.isVisible());
        QVERIFY(sim::lens().enabled());
        QCOMPARE(sim::lens().position(), 1700);
        QVERIFY(sim::board().powerCommands().empty());
    }

    void boardThatNeverEchoesGetsThreeAttemptsThenNoMore()
    {
        sim::board().setWrongEcho(true);
        X11ScreenSaverFrame frame;
        frame.slotXssEvent(ScreenSaverOn);
        // A single saver-on uses up all three attempts. After that the frame gives up on power
        // commands, so the saver-off below leaves the count at three.
        QCOMPARE(sim::board().powerCommands().size(), size_t(3));
        QVERIFY(!frame.powerCommandsOn());
        frame.slotXssEvent(ScreenSaverOff);
        QCOMPARE(sim::board().powerCommands().size(), size_t(3));
    }

    void unreadableLensKeepsTheStoredPosition()
    {
        X11ScreenSaverFrame frame;
        sim::DeviceFaults f;
        // The lens refuses reads, so there is no position to take over and 1234 has to survive.
        f.nackRead = true;
        sim::lens().setFaults(f);
        frame.slotXssEvent(ScreenSaverOn);
        QCOMPARE(theApp.lensPosition, 1234);
    }

    void aLensInUseByASweepIsLeftAlone()
    {
        X11ScreenSaverFrame frame;
        OV5642Camera::enableLiquidLens(1800);
        theApp.lensBusy = true;
        sim::i2c().clearTrace();
        frame.slotXssEvent(ScreenSaverOn);
        frame.slotXssEvent(ScreenSaverOff);
        // init() does not reset this flag. It is cleared before the checks because a failing
        // QCOMPARE returns at once and would leave the lens busy for later tests.
        theApp.lensBusy = false;
        // Matches all traffic to address 60, not just the switch-off command, so even a read of
        // the lens would fail here.
        QCOMPARE(sim::i2c().traceLines().filter(QStringLiteral(" 60")).size(), 0);
        QCOMPARE(theApp.lensPosition, 1234);
        QCOMPARE(sim::lens().position(), 1800);
        QCOMPARE(sim::board().powerCommands().size(), size_t(2));  // the board still hears both
    }

    void firmwareVersionRule_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("refuses");
        QTest::newRow("1.0.3") << "1.0.3" << false;
        QTest::newRow("2.0.0") << "2.0.0" << true;
        // The major number counts as a whole: looking at the first character alone would take 10
        // for 1 and allow the commands.
        QTest::newRow("10.1.0") << "10.1.0" << true;
        QTest::newRow("empty") << "" << false;
        // Text without a leading number, like the empty version above, does not count as a
        // refusal.
        QTest::newRow("letter") << "v2.0" << false;
    }
    void firmwareVersionRule()
    {
        QFETCH(QString, version);
        QFETCH(bool, refuses);
        QCOMPARE(saver_consts::firmwareRefusesPowerCommands(version.toStdString()), refuses);
    }

    void withoutDisplayOrExtensionTheProgramGoesOn()
    {
        qputenv("DISPLAY", ":250");  // nothing listens there
        {
            X11ScreenSaverFrame frame;
            QCOMPARE(frame.getXssState(), -1);
            QCOMPARE(frame.registerXssEvent(), -1);
        }
        qunsetenv("DISPLAY");
        if (const QString failed = startXvfb({"-extension", "MIT-SCREEN-SAVER"}); !failed.isEmpty())
            QSKIP(qPrintable(failed));
        X11ScreenSaverFrame frame;
        QCOMPARE(frame.registerXssEvent(), -2);
        QCOMPARE(frame.getXssState(), -1);
        force(ScreenSaverActive);
        QTest::qWait(300);
        QVERIFY(!frame.isVisible());
    }
};

// The application object is created before any test starts its Xvfb, so it does not depend on the
// DISPLAY set in startXvfb().
QTEST_MAIN(ScreenSaverTest)
#include "test_screensaver.moc"
