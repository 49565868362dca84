// kesta as a child process on the simulated instrument under Xvfb: start-up
// to the home screen, the files it leaves, the devices' trace, the exit
// statuses. Screenshots of what it shows go to <build>/screenshots/.
#include "LogRotate.h"

#include "program_under_xvfb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>

#include <clocale>
#include <cstring>

namespace {

using ptest::readAll;
using ptest::waitFor;
using ptest::writeAll;

// Header line of the counting log, without a newline at its end. A start that finds no log must
// leave a file equal to exactly these bytes, and the records of the kept-log case put their own
// newline before the first row.
const QByteArray kHeader =
    "Name,Date,Total Cell,Live Cell,Dead Cell,Viability,Average Cell Size,Protocol,Total Num,Live Num,Dead Num";

// Exposure 0x07D0 with trypan blue, 0x0190 without: the sensor trace tells which file was used.
const QByteArray kCalCus = "[1280]\n0x3501=0x07\n0x3502=0xD0\n0x350A=0x00\n0x350B=0x00\n";
const QByteArray kCalBfn = "[1280]\n0x3501=0x01\n0x3502=0x90\n0x350A=0x00\n0x350B=0x00\n";
// The instrument constants lensbench's QC writes (start-up warns without them).
const QByteArray kConstants = "[Volume Factor]\nFactor=0.000495\n\n[Lens Magnification]\nMagnification=1.41\n";

class Kesta : public ptest::ProgramUnderXvfb {
protected:
    Kesta()
        : ProgramUnderXvfb(QStringList())
    {
    }
    void layOutRoot() override { ASSERT_NO_FATAL_FAILURE(layOut(0)); }

    // An installed instrument with the staining option and calibration files of the test.
    void layOut(int countingOption)
    {
        ASSERT_NO_FATAL_FAILURE(layOutInstalled());
        QDir().mkpath(at("/sim/stick"));
        writeAll(at("/root/Kesta/Kesta.ini"),
                 "[Counting Option]\nOption=" + QByteArray::number(countingOption) +
                     "\n\n[Liquid Lens Center Position2]\nValue=1500\n\n" + kConstants);
        writeAll(at("/root/Kesta/Calibration_CUS.ini"), kCalCus);
        writeAll(at("/root/Kesta/Calibration_BFN.ini"), kCalBfn);
    }

    void start(const QString& faults = QString(), const QString& lang = "C.UTF-8")
    {
        QProcessEnvironment env = environment();
        env.insert("KESTA_SIM_TRACE", at("/trace.txt"));
        env.insert("LANG", lang);
        env.insert("LC_ALL", lang);
        if (!faults.isEmpty())
            env.insert("KESTA_SIM_FAULTS", faults);
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it) {
            if (it.value().isNull())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        ProgramUnderXvfb::start(QStringLiteral(KESTA_PROGRAM), env);
    }

    bool homeShown() { return shown("HomeDlg"); }
    bool popupShown(int x0, int y0) { return shown("Dialog", 480, 299, x0, y0); }
    bool splashShown() { return shown("Dialog", 800, 480); }

    QStringList trace() { return QString::fromLocal8Bit(readAll(at("/trace.txt"))).split('\n', Qt::SkipEmptyParts); }
    int exitStatus(int timeoutMs)
    {
        if (!process.waitForFinished(timeoutMs))
            return -1;
        if (process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "kesta crashed: " << process.errorString().toStdString();
            return -1;
        }
        return process.exitCode();
    }

    QMap<QString, QString> extraEnv;  // set for the program (a null value removes)
};

struct StartCase {
    const char* name;
    int option;
    bool logExists;
    const char* lang;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StartCase; otherwise the parameter is printed as raw bytes.
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class KestaStartUp : public Kesta, public ::testing::WithParamInterface<StartCase> {};

TEST_P(KestaStartUp, ReachesTheHomeScreen)
{
    const StartCase c = GetParam();
    // A language the machine lacks would leave the program in the C locale and
    // test nothing: that is a failure, not a pass.
    ASSERT_NE(std::setlocale(LC_ALL, c.lang), nullptr)
        << "locale " << c.lang << " is not installed (scripts/install-deps.sh installs locales-all)";
    std::setlocale(LC_ALL, "C");
    layOut(c.option);
    const QByteArray records = kHeader + "\nS1,18/12/2026 10:00,1.23E06,1.00E06,2.30E05,81.3%,12.4,DEFAULT,245,199,46";
    if (c.logExists)
        writeAll(at("/root/Kesta/Kesta_CountingResult.csv"), records);
    // Drafts of a save that a kill cut off; the start removes them and nothing else.
    writeAll(at("/root/Kesta/SaveDrafts/A1_RAW.tif"), "II*\0");
    writeAll(at("/root/Kesta/SaveDrafts/A1.pdf"), "%PDF-1.4");
    writeAll(at("/root/Kesta/SaveDrafts/notes.txt"), "kept");
    writeAll(at("/root/Kesta/B1_RAW.tif"), "kept");
    start(QString(), c.lang);

    ASSERT_TRUE(waitFor([&] { return homeShown(); }, 30000));
    EXPECT_TRUE(waitFor([&] { return !splashShown(); }, 5000));
    EXPECT_EQ(windows("HomeDlg").first().w, 800);
    // The rotation runs in its own thread; the trace follows within a tick.
    ASSERT_TRUE(waitFor([&] { return trace().contains("cmd logrotate -f /etc/logrotate.d/"); }, 5000));
    if (c.option == 0 && !c.logExists)
        screenshot("kesta-home.png");

    const QStringList t = trace();
    // The calibration file of the staining option went to the sensor.
    if (c.option == 0) {
        EXPECT_TRUE(t.contains("i2c write 1 3C: 35 01 07") && t.contains("i2c write 1 3C: 35 02 D0"));
        EXPECT_FALSE(t.contains("i2c write 1 3C: 35 02 90"));
    } else {
        EXPECT_TRUE(t.contains("i2c write 1 3C: 35 01 01") && t.contains("i2c write 1 3C: 35 02 90"));
        EXPECT_FALSE(t.contains("i2c write 1 3C: 35 02 D0"));
    }
    EXPECT_TRUE(t.contains("i2c write 0 34: 35 A3")) << t.join('\n').toStdString();
    EXPECT_TRUE(t.contains("i2c read 0 34: A3"));
    EXPECT_EQ(t.filter("cmd logrotate").size(), 1);

    EXPECT_EQ(readAll(at("/root/Kesta/Kesta_CountingResult.csv")), c.logExists ? records : kHeader);
    EXPECT_EQ(QDir(at("/root/Kesta/SaveDrafts")).entryList(QDir::Files), QStringList{"notes.txt"});
    EXPECT_TRUE(QFile::exists(at("/root/Kesta/B1_RAW.tif")));
    EXPECT_EQ(readAll(at("/root/Tovi/RiviRorod.ini")), QByteArray("[ShellMode]\nOn=0\n"));
    EXPECT_EQ(readAll(at("/etc/logrotate.conf")), logrotate::logrotateConfText());
    EXPECT_EQ(readAll(at("/etc/logrotate.d/rsyslog")), logrotate::rsyslogText());
    EXPECT_TRUE(errLog().isEmpty()) << errLog().join('\n').toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Cases, KestaStartUp,
                         ::testing::Values(StartCase{"TrypanBlueNewLog", 0, false, "C.UTF-8"},
                                           StartCase{"WithoutTrypanBlueKeptLog", 1, true, "de_DE.UTF-8"}),
                         [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST_F(Kesta, NoCameraRestartRebootsWithStatusTwo)
{
    start("no-camera");
    // Popup 30 over the splash, after the error-log line and the two retries.
    ASSERT_TRUE(waitFor([&] { return popupShown(156, 90); }, 30000));
    EXPECT_TRUE(splashShown());
    EXPECT_FALSE(homeShown());
    screenshot("kesta-popup-camera-not-detected.png");
    EXPECT_EQ(errLog().filter(" Camera open fail(HomeDlg::slotInitialize())").size(), 1);
    int powerUps = 0;
    for (const QString& l : trace())
        powerUps += l.endsWith("gpio21_ph13/value 1") ? 1 : 0;
    EXPECT_EQ(powerUps, 3);

    QElapsedTimer sinceClick;
    click(156 + 53 + 66, 90 + 214 + 21);  // RESTART
    sinceClick.start();
    EXPECT_TRUE(waitFor([&] { return !popupShown(156, 90); }, 5000));
    EXPECT_EQ(exitStatus(10000), 2);
    EXPECT_GE(sinceClick.elapsed(), 900);  // the shutting-down page stays up a second
    const QStringList t = trace();
    EXPECT_EQ(t.last(), "sysfs /sys/module/disp/parameters/disp_layer_protect 2");
    EXPECT_FALSE(homeShown());
}

struct CameraFaultCase {
    const char* name;
    const char* fault;
    const char* line;  // the home screen's error-log line
};

void PrintTo(const CameraFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class KestaWithoutCamera : public Kesta, public ::testing::WithParamInterface<CameraFaultCase> {};

// A camera that stays away at start-up (no stream, or no sensor behind it): popup 30 over
// the splash offers RESTART or CLOSE; CLOSE reaches the home screen, whose COUNT says the
// camera failed (popup 29), tries it again and asks again, the program running on.
TEST_P(KestaWithoutCamera, CloseReachesTheHomeScreenAndCountSaysTheCameraFailed)
{
    const CameraFaultCase c = GetParam();
    start(c.fault);
    ASSERT_TRUE(waitFor([&] { return popupShown(156, 90); }, 30000));
    EXPECT_TRUE(splashShown());
    const QStringList first = errLog().filter("HomeDlg::");
    ASSERT_EQ(first.size(), 1) << errLog().join('\n').toStdString();
    EXPECT_TRUE(first[0].endsWith(c.line)) << first[0].toStdString();
    if (std::strcmp(c.fault, "no-camera") == 0)
        screenshot("kesta-popup-camera-not-detected-close.png");

    click(156 + 293 + 66, 90 + 214 + 21);  // CLOSE
    ASSERT_TRUE(waitFor([&] { return homeShown() && !splashShown() && !popupShown(156, 90); }, 10000));

    click(2 + 98, 97 + 187);  // COUNT
    ASSERT_TRUE(waitFor([&] { return popupShown(156, 90); }, 10000));
    if (std::strcmp(c.fault, "no-camera") == 0)
        screenshot("kesta-popup-camera-error-at-count.png");
    click(156 + 174 + 66, 90 + 214 + 21);  // OK: the camera is tried again
    // The line is written before the retries, so the popup seen after it is the next one.
    ASSERT_TRUE(waitFor([&] { return errLog().filter("(HomeDlg::openCamera())").size() == 1; }, 10000));
    ASSERT_TRUE(waitFor([&] { return popupShown(156, 90); }, 10000));
    click(156 + 293 + 66, 90 + 214 + 21);  // CLOSE
    EXPECT_TRUE(waitFor([&] { return !popupShown(156, 90); }, 5000));
    EXPECT_TRUE(homeShown());
    EXPECT_FALSE(splashShown());  // no full-screen page (the count screen) over it
    EXPECT_EQ(errLog().filter("HomeDlg::").size(), 2);
    EXPECT_EQ(process.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KestaWithoutCamera,
    ::testing::Values(CameraFaultCase{"NoCamera", "no-camera", " Camera open fail(HomeDlg::slotInitialize())"},
                      CameraFaultCase{"SensorAbsent", "sensor-absent",
                                      " image sensor not detected(HomeDlg::slotInitialize())"},
                      CameraFaultCase{"Bus1Missing", "i2c-bus1-missing",
                                      " image sensor not detected(HomeDlg::slotInitialize())"}),
    [](const ::testing::TestParamInfo<CameraFaultCase>& i) { return std::string(i.param.name); });

// A settings file without the instrument constants: each fallback is logged and a warning
// comes over the splash; OK goes on to the home screen.
TEST_F(Kesta, MissingConstantsAreLoggedAndWarnedOf)
{
    writeAll(at("/root/Kesta/Kesta.ini"), "[Counting Option]\nOption=0\n");
    start();
    ASSERT_TRUE(waitFor([&] { return popupShown(156, 90); }, 30000));
    EXPECT_TRUE(splashShown());
    screenshot("kesta-popup-constants-missing.png");
    const QStringList lines = errLog();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(" Volume factor missing, 1.0 used(HomeDlg::readIniInfo())"));
    EXPECT_TRUE(lines[1].endsWith(" Lens magnification missing, 1.0 used(HomeDlg::readIniInfo())"));
    EXPECT_TRUE(lines[2].endsWith(" Lens center missing, 0 used(HomeDlg::readIniInfo())"));
    click(156 + 174 + 66, 90 + 214 + 21);  // OK
    ASSERT_TRUE(waitFor([&] { return homeShown() && !splashShown(); }, 10000));
    EXPECT_FALSE(popupShown(156, 90));
    EXPECT_EQ(process.state(), QProcess::Running);
}

TEST_F(Kesta, PowerOffExitsWithStatusOne)
{
    start();
    ASSERT_TRUE(waitFor([&] { return homeShown(); }, 30000));
    click(2 + 46, 0 + 47);  // POWER
    ASSERT_TRUE(waitFor([&] { return popupShown(153, 83); }, 10000));
    screenshot("kesta-popup-power-off.png");
    click(153 + 53 + 66, 83 + 214 + 21);  // OK
    EXPECT_EQ(exitStatus(10000), 1);
    EXPECT_EQ(trace().last(), "sysfs /sys/module/disp/parameters/disp_layer_protect 2");
}

TEST_F(Kesta, PowerOffCancelKeepsRunning)
{
    start();
    ASSERT_TRUE(waitFor([&] { return homeShown(); }, 30000));
    click(2 + 46, 0 + 47);
    ASSERT_TRUE(waitFor([&] { return popupShown(153, 83); }, 10000));
    click(153 + 293 + 66, 83 + 214 + 21);  // CANCEL
    EXPECT_TRUE(waitFor([&] { return !popupShown(153, 83); }, 5000));
    EXPECT_FALSE(process.waitForFinished(1500));
    EXPECT_TRUE(homeShown());
}

// The instrument's own backends under a test root: nothing reaches this
// machine's devices. The device files looked for are the root's (absent, so
// the camera is not detected), and no device command is started: fake ones
// first on PATH would leave a mark. RESTART then ends with status 2.
TEST_F(Kesta, LinuxBackendUnderATestRootTouchesNoDevice)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    for (const char* name : {"mount", "umount", "logrotate", "date", "hwclock", "reboot", "poweroff", "shutdown",
                             "halt", "mountpoint"}) {
        QFile f(bin.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1/ran'\n").arg(bin.path()).toLocal8Bit());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    extraEnv.insert("KESTA_PLATFORM", "linux");
    extraEnv.insert("KESTA_SIM_TRACE", QString());
    extraEnv.insert("PATH", bin.path() + ":" + QString::fromLocal8Bit(qgetenv("PATH")));
    start();
    ASSERT_TRUE(waitFor([&] { return popupShown(156, 90); }, 60000));
    EXPECT_EQ(errLog().filter(" Camera open fail(HomeDlg::slotInitialize())").size(), 1);
    click(156 + 53 + 66, 90 + 214 + 21);  // RESTART
    EXPECT_EQ(exitStatus(20000), 2);
    // Only "mountpoint" may run (it reads, it changes nothing).
    const QString marks = bin.path() + "/ran";
    const QStringList ran =
        QFile::exists(marks) ? QString::fromLocal8Bit(readAll(marks)).split('\n', Qt::SkipEmptyParts) : QStringList();
    for (const QString& line : ran)
        EXPECT_TRUE(line.startsWith(bin.path() + "/mountpoint")) << line.toStdString();
}

// A USB keyboard's Escape leaves the home screen as it is (no exit without the
// exit path); the program still powers off normally afterwards.
TEST_F(Kesta, EscapeOnTheHomeScreenDoesNothing)
{
    start();
    ASSERT_TRUE(waitFor([&] { return homeShown(); }, 30000));
    const QByteArray id = x({"search", "--onlyvisible", "--name", "^HomeDlg$"}).split('\n').first().trimmed();
    x({"windowfocus", "--sync", QString::fromLatin1(id), "key", "Escape"});
    EXPECT_FALSE(process.waitForFinished(1500));
    EXPECT_TRUE(homeShown());
    click(2 + 46, 0 + 47);  // POWER
    ASSERT_TRUE(waitFor([&] { return popupShown(153, 83); }, 10000));
    x({"key", "Escape"});  // the popup stays too
    EXPECT_FALSE(process.waitForFinished(1000));
    EXPECT_TRUE(popupShown(153, 83));
    click(153 + 53 + 66, 83 + 214 + 21);  // OK
    EXPECT_EQ(exitStatus(10000), 1);
}

}  // namespace

int main(int argc, char** argv)
{
    // QProcess is used here without a running event loop; its blocking waitFor calls do the work,
    // so exec() is not called.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
