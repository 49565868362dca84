// lensbench as a child process on the simulated instrument under Xvfb: it starts
// with the live view in mode 1 and leaves through EXIT with status 4. The
// screenshot goes to <build>/screenshots/lensbench-start.png.
#include <QDir>
#include <functional>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include "xvfb_server.h"

#include <gtest/gtest.h>

namespace
{

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

class LensbenchProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "xdotool", "import"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is needed (scripts/install-deps.sh)";
        ASSERT_TRUE(root.isValid());
        display = xvfb.start();
        ASSERT_FALSE(display.isEmpty()) << "Xvfb did not come up";
        QDir().mkpath(root.path() + "/root/Kesta");
        QDir().mkpath(root.path() + "/mnt");
        QFile ini(root.path() + "/root/Kesta/Kesta.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Liquid Lens Center Position]\nValue=1500\n");
        ini.close();
        QFile cal(root.path() + "/root/Kesta/Calibration_CUS.ini");
        ASSERT_TRUE(cal.open(QIODevice::WriteOnly));
        cal.write("[1280]\n0x3501=0x07\n0x3502=0xD0\n0x350A=0x00\n0x350B=0x00\n");
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill(); // the process this test started, by its handle
            program.waitForFinished(5000);
        }
        xvfb.stop();
    }
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", display);
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("KESTA_PLATFORM", "sim");
        e.insert("KESTA_ROOT", root.path());
        e.insert("KESTA_SIM_SPEED", "20");
        e.insert("KESTA_SIM_TRACE", root.path() + "/trace.txt");
        return e;
    }
    QByteArray x(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    QTemporaryDir root;
    XvfbServer xvfb;
    QProcess program;
    QString display;
};

TEST_F(LensbenchProgram, StartsWithTheLiveViewAndExitsWithFour)
{
    program.setProcessEnvironment(env());
    program.setWorkingDirectory(root.path() + "/root/Kesta");
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KESTA_BINARY_DIR "/lensbench/lensbench"), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return !x({"search", "--onlyvisible", "--name", "^LensbenchDlg$"}).trimmed().isEmpty(); },
                        30000));

    // A few live frames, then the picture of the screen.
    const QString shots = QStringLiteral(KESTA_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    const QString shot = shots + "/lensbench-start.png";
    // Polled: under load the first paint may come late.
    QImage screen;
    ASSERT_TRUE(waitFor(
        [&] {
            QFile::remove(shot);
            QProcess grab;
            grab.setProcessEnvironment(env());
            grab.start("import", {"-window", "root", shot});
            grab.waitForFinished(20000);
            screen = QImage(shot);
            return !screen.isNull() && screen.pixel(50, 20) == qRgb(255, 0, 0);
        },
        60000));
    // The red navigator box in the view's corner and the 25 x 17 rectangle of mode 1 in it.
    EXPECT_EQ(screen.pixel(50, 20), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(25, 8), qRgb(255, 0, 0));
    EXPECT_NE(screen.pixel(40, 25), qRgb(255, 0, 0));

    x({"mousemove", "760", "465", "click", "1"}); // EXIT
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 4);
    EXPECT_FALSE(QFile::exists(root.path() + "/root/errlog"));
}

} // namespace
