/*
 * Checks with googletest how file paths, log lines and started programs follow the root folder
 * named in the environment variable KESTA_ROOT. A test sets that root first, then calls the kplat
 * functions with instrument paths and looks at what landed in a temporary folder on disk. The
 * environment and the installed command runner are shared by the whole process, so a test that
 * changes them puts them back before the next one starts. Real device programs are kept out by
 * fake scripts placed first on PATH, whose marks show which of them ran.
 */
#include "Commands.h"
#include "I2c.h"
#include "Log.h"
#include "Paths.h"
#include "Platform.h"
#include "Sysfs.h"
#include "Video.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Sets the root for one scope. The destructor removes the variable instead of restoring an earlier
// value, so guards must not be nested, and after the scope the process behaves as if no root had
// been given.
struct RootGuard {
    explicit RootGuard(const QString& r) { qputenv("KESTA_ROOT", r.toLocal8Bit()); }
    ~RootGuard() { qunsetenv("KESTA_ROOT"); }
};

TEST(Paths, PrefixesAbsolutePathsOnly)
{
    {
        // The trailing slash is deliberate: joined with "/root/Kesta/Kesta.ini" it must still give
        // a single slash at the seam. A relative path has no place below a root and comes back as
        // it was.
        RootGuard g("/tmp/instrument/");
        EXPECT_EQ(kplat::path(QString("/root/Kesta/Kesta.ini")), "/tmp/instrument/root/Kesta/Kesta.ini");
        EXPECT_EQ(kplat::path(std::string("/mnt")), "/tmp/instrument/mnt");
        EXPECT_EQ(kplat::path(QString("relative/file")), "relative/file");
        EXPECT_EQ(kplat::appDir(), "/tmp/instrument/root/Kesta");
    }
    qunsetenv("KESTA_ROOT");
    // The same process has just used another root, so this also shows that the variable is looked
    // at on each call and not remembered from the first one.
    EXPECT_EQ(kplat::path(QString("/root/errlog")), "/root/errlog");
}

TEST(ErrorLog, AppendsStampedLinesWithShellSpecialCharacters)
{
    QTemporaryDir dir;
    RootGuard g(dir.path());
    // The log is expected at root/errlog below the temporary folder, which starts out empty.
    QDir().mkpath(dir.path() + "/root");
    kplat::appendErrorLog(" Camera open fail(HomeDlg::openCamera())");
    kplat::appendErrorLog(" !!! $HOME `x` \"q\"");
    QFile f(dir.path() + "/root/errlog");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Two lines that each end in a newline split into three pieces, the last one empty. A missing
    // final newline would give two pieces.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    // The stamp takes 15 characters: 8, then "_" at index 8, then 6 more. The message adds 40,
    // counting its leading blank, so nothing is inserted between the two.
    EXPECT_EQ(lines[0].size(), 15 + 40);
    EXPECT_EQ(lines[0].mid(8, 1), "_");
    EXPECT_TRUE(lines[0].endsWith(" Camera open fail(HomeDlg::openCamera())"));
    // The variable, the backquotes and the double quotes must arrive literally, which they would
    // not if the text passed through a shell.
    EXPECT_TRUE(lines[1].endsWith(" !!! $HOME `x` \"q\""));
}

TEST(Commands, RecordingRunnerRecordsAndAnswers)
{
    auto rec = std::make_shared<kplat::RecordingRunner>();
    // The handler supplies the result of each recorded call, so a test can make a chosen program
    // fail without starting anything.
    rec->setHandler([](const QString& p, const QStringList&) {
        kplat::CommandResult r;
        r.started = true;
        r.exitCode = p == "false" ? 1 : 0;
        r.out = "answer";
        return r;
    });
    kplat::setCommandRunner(rec);
    EXPECT_EQ(kplat::commands().run("mount", {"/dev/sda1", "/mnt"}).out, "answer");
    EXPECT_EQ(kplat::commands().run("false", {}).exitCode, 1);
    // A recorded line is the program and its arguments joined by single blanks. A call without
    // arguments leaves no trailing blank.
    EXPECT_EQ(rec->callLines(), (QStringList{"mount /dev/sda1 /mnt", "false"}));
    // The runner is global, so without this later tests in the process would talk to the recorder.
    kplat::setCommandRunner(kplat::makeProcessRunner());
}

TEST(Commands, ProcessRunnerPassesArgumentsVerbatim)
{
    // Each element must reach the program as one argument. A shell would try to run $(x) and would
    // end the command at the semicolon.
    auto r = kplat::makeProcessRunner()->run("/bin/echo", {"a b", "$(x)", ";"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "a b $(x) ;\n");
    // A program that cannot be started is told apart by the started flag, not by an exit code.
    EXPECT_FALSE(kplat::makeProcessRunner()->run("/nonexistent/program", {}).started);
}

// Instrument paths of a command go under the root for this machine's programs; the
// recording runner (like the simulated instrument) sees them as instrument paths.
TEST(Commands, PathArgumentsArePlacedByTheRunner)
{
    // Mixes both kinds of argument. "/text" looks like a path but is added with arg, so it must
    // stay unchanged, while the two added with path get the root in front.
    const kplat::Command echo = kplat::Command("/bin/echo").arg("/text").path("/root/Kesta").path("/").arg("root/Kesta");
    {
        QTemporaryDir dir;
        // With the trailing slash in the root, path("/") must become the folder plus one slash,
        // and "/root/Kesta" must not get two.
        RootGuard g(dir.path() + "/");
        const kplat::CommandResult r = kplat::makeProcessRunner()->run(echo);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.toStdString(),
                  ("/text " + dir.path() + "/root/Kesta " + dir.path() + "/ root/Kesta\n").toStdString());
        // The same root is still set here, yet the recorded line shows the bare instrument paths:
        // the prefix is added when the real runner starts the program, not when the command is
        // built.
        auto rec = std::make_shared<kplat::RecordingRunner>();
        rec->run(echo);
        EXPECT_EQ(rec->callLines().join('|').toStdString(), "/bin/echo /text /root/Kesta / root/Kesta");
    }
    RootGuard g("/");
    EXPECT_EQ(kplat::makeProcessRunner()->run(echo).out.toStdString(), "/text /root/Kesta / root/Kesta\n");
}

// Which backend a run gets: KESTA_PLATFORM when given, otherwise the root
// decides (the instrument's devices only when the root is "/").
struct BackendCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    const char* root;      // "tmp": a fresh temporary folder
    const char* platform;  // nullptr: left out
    const char* backend;
};

class BackendChoice : public ::testing::TestWithParam<BackendCase> {};

TEST_P(BackendChoice, FollowsTheRootUnlessNamed)
{
    const BackendCase c = GetParam();
    QTemporaryDir dir;
    RootGuard g(QString(c.root) == "tmp" ? dir.path() : QString(c.root));
    // The variable is set or removed explicitly in both cases, so a value inherited from the
    // calling environment cannot decide the result.
    if (c.platform)
        qputenv("KESTA_PLATFORM", c.platform);
    else
        qunsetenv("KESTA_PLATFORM");
    EXPECT_EQ(kplat::selectedBackend(), QString(c.backend));
    EXPECT_EQ(kplat::simulatedSelected(), QString(c.backend) == "sim");
    // Depends on the root alone: the "tmp" case named linux selects the linux backend and still
    // must not reach the machine.
    EXPECT_EQ(kplat::deviceCommandsReachMachine(), QString(c.root) != "tmp");
    qunsetenv("KESTA_PLATFORM");
}

// "//" must count as the instrument's root just like "/", and " SIM " must be accepted despite its
// blanks and capitals.
INSTANTIATE_TEST_SUITE_P(Cases, BackendChoice,
                         ::testing::Values(BackendCase{"InstrumentRoot", "/", nullptr, "linux"},
                                           BackendCase{"InstrumentRootSpelledLong", "//", nullptr, "linux"},
                                           BackendCase{"TestRoot", "tmp", nullptr, "sim"},
                                           BackendCase{"TestRootNamedLinux", "tmp", "linux", "linux"},
                                           BackendCase{"TestRootNamedSim", "tmp", " SIM ", "sim"},
                                           BackendCase{"InstrumentRootNamedSim", "/", "sim", "sim"}),
                         [](const ::testing::TestParamInfo<BackendCase>& i) { return std::string(i.param.name); });

// Fake programs named like the device commands, first on PATH: each leaves a
// mark when it runs, so a test sees whether the real runner started one.
class FakeCommands {
public:
    FakeCommands()
    {
        // Kept so that the destructor can restore it, and appended below so that ordinary programs
        // are still found.
        oldPath_ = qgetenv("PATH");
        QDir().mkpath(bin());
        // "harmless" is the control: it is no device command, so it must run where the others are
        // refused.
        for (const char* name : {"mount", "umount", "logrotate", "date", "hwclock", "reboot", "poweroff",
                                 "shutdown", "halt", "harmless"}) {
            const QString file = bin() + "/" + name;
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                ADD_FAILURE() << "cannot write " << file.toStdString();
            // The script appends its own full path and its arguments to the marks file, for
            // example "<bin>/harmless x".
            f.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1'\n").arg(marks()).toLocal8Bit());
            // Closed before it is run: the text must be on disk, and Linux refuses to execute a
            // file that is still open for writing.
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", bin().toLocal8Bit() + ":" + oldPath_);
    }
    ~FakeCommands() { qputenv("PATH", oldPath_); }
    QString bin() const { return dir_.path() + "/bin"; }
    QString marks() const { return dir_.path() + "/ran.txt"; }
    // The scripts create the marks file, so an empty result means that no fake has run.
    QByteArray ran() const
    {
        QFile f(marks());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

TEST(TestRoot, RealRunnerNeverStartsADeviceCommand)
{
    QTemporaryDir dir;
    RootGuard g(dir.path());
    qputenv("KESTA_PLATFORM", "linux");
    kplat::installLinux();
    FakeCommands fake;
    // The last entry names its program by full path, so the refusal has to look at the file name
    // and not just at a bare "umount".
    const QList<QStringList> calls = {{"mount", "/dev/sda1", "/mnt"}, {"umount", "/mnt"},
                                      {"logrotate", "-f", "/etc/logrotate.d/"}, {"date", "-s", "2026-12-19"},
                                      {"hwclock", "-w"}, {"reboot"}, {"poweroff"}, {"shutdown", "-h", "now"},
                                      {"halt"}, {fake.bin() + "/umount", "/mnt"}};
    for (const QStringList& call : calls) {
        const kplat::CommandResult r = kplat::commands().run(call.first(), call.mid(1));
        EXPECT_FALSE(r.started) << call.join(' ').toStdString();
        // A refused detached start answers -1, where run answers with started left false.
        EXPECT_EQ(kplat::commands().startDetached(call.first(), call.mid(1)), -1) << call.join(' ').toStdString();
    }
    // Other programs still run, from the same PATH.
    const kplat::CommandResult harmless = kplat::commands().run("harmless", {"x"});
    EXPECT_TRUE(harmless.started);
    EXPECT_EQ(harmless.exitCode, 0);
    // Compares the whole marks file: a single extra line from one of the ten refused calls would
    // fail here.
    EXPECT_EQ(fake.ran(), (fake.bin() + "/harmless x\n").toLocal8Bit());
    qunsetenv("KESTA_PLATFORM");
}

TEST(TestRoot, DeviceCommandsRunOnTheInstrumentRoot)
{
    // The counterpart of the test above: with the root "/" the same kind of command has to start.
    RootGuard g("/");
    FakeCommands fake;
    // By its full path, so that nothing but the fake can ever run.
    const kplat::CommandResult r = kplat::makeProcessRunner()->run(fake.bin() + "/hwclock", {"-r"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(fake.ran(), (fake.bin() + "/hwclock -r\n").toLocal8Bit());
}

// With KESTA_PLATFORM=linux under a test root, the device files opened are the
// root's, never this machine's /dev/i2c-*, /dev/video* or /sys.
TEST(TestRoot, LinuxBackendsOpenDeviceFilesBelowTheRoot)
{
    QTemporaryDir dir;
    RootGuard g(dir.path());
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/dev"));
    auto i2c = kplat::makeLinuxI2c();
    EXPECT_LT(i2c->open(0), 0);  // no such file below the root
    EXPECT_LT(i2c->open(1), 0);
    auto video = kplat::makeLinuxVideo();
    EXPECT_LT(video->open("/dev/video0", O_RDWR | O_NONBLOCK), 0);

    // Plain files in their place receive what the program sends.
    QFile bus(dir.path() + "/dev/i2c-0");
    ASSERT_TRUE(bus.open(QIODevice::WriteOnly));
    bus.close();
    // The same call that failed above now succeeds, because the file exists below the root.
    const int fd = i2c->open(0);
    ASSERT_GE(fd, 0);
    EXPECT_LT(i2c->forceSlave(fd, 0x34), 0);  // a plain file is no bus
    const uint8_t bytes[] = {0x35, 0xA3};
    EXPECT_EQ(i2c->write(fd, bytes, 2), 2);
    i2c->close(fd);
    ASSERT_TRUE(bus.open(QIODevice::ReadOnly));
    EXPECT_EQ(bus.readAll(), QByteArray("\x35\xA3"));

    ASSERT_TRUE(QDir().mkpath(dir.path() + "/sys/class/gpio"));
    // The export file does not exist yet, only its folder, so writeFile has to create it at the
    // place below the root.
    EXPECT_TRUE(kplat::makeLinuxSysfs()->writeFile("/sys/class/gpio/export", "21"));
    QFile gpio(dir.path() + "/sys/class/gpio/export");
    ASSERT_TRUE(gpio.open(QIODevice::ReadOnly));
    EXPECT_EQ(gpio.readAll(), QByteArray("21"));
}

}  // namespace
