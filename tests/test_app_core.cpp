// Application core without a display: settings keys, log-rotation housekeeping,
// header date text, exit statuses.
#include "ExitStatus.h"
#include "IniReaderWriter.h"
#include "LogRotate.h"
#include "Settings.h"
#include "VuziZera.h"

#include "Commands.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>

namespace {

// Gives each test an empty device root of its own: KESTA_ROOT points to a fresh temporary folder,
// the global file names are built again from it, and commands go to a recording runner instead of
// being carried out. Tests name files by their device path, such as /etc/logrotate.conf, and
// kplat::path() maps them into the folder.
class TempRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without its own
        // root.
        ASSERT_TRUE(dir.isValid());
        qputenv("KESTA_ROOT", dir.path().toLocal8Bit());
        // QFile does not create missing folders, so writeFile() depends on these two; a test that
        // writes elsewhere makes its folder first.
        QDir().mkpath(dir.path() + "/etc/logrotate.d");
        QDir().mkpath(dir.path() + "/root/Kesta");
        // Only after KESTA_ROOT is set, as the names are built from it.
        assignGlobalPaths();
        runner = std::make_shared<kplat::RecordingRunner>();
        kplat::setCommandRunner(runner);
    }
    void TearDown() override
    {
        kplat::setCommandRunner(nullptr);
        // Unset before the names are built again, otherwise they would still point into the folder
        // that is deleted together with the fixture.
        qunsetenv("KESTA_ROOT");
        assignGlobalPaths();
    }
    // A file that cannot be opened reads as "<missing>", which keeps it apart from an empty file
    // in a comparison.
    QByteArray readFile(const QString& devicePath)
    {
        QFile f(kplat::path(devicePath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Returns void because ASSERT_TRUE needs that. A failed open ends this helper and marks the
    // test failed, but the calling test goes on.
    void writeFile(const QString& devicePath, const QByteArray& bytes)
    {
        QFile f(kplat::path(devicePath));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QTemporaryDir dir;
    std::shared_ptr<kplat::RecordingRunner> runner;
};

// ---- log-rotation size parser ----

struct SizeCase {
    const char* text;
    // Expected size in bytes, -1 when the text sets none.
    qint64 bytes;
};

// WithParamInterface rather than TestWithParam, since TempRoot already brings the ::testing::Test
// base.
class LogrotateSize : public TempRoot, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LogrotateSize, FirstSizeSetting)
{
    writeFile("/etc/logrotate.conf", GetParam().text);
    EXPECT_EQ(logrotate::size_from_logrotate_conf(kplat::path(QStringLiteral("/etc/logrotate.conf"))),
              GetParam().bytes)
        << GetParam().text;
}

// The suffixes count in powers of 1024: 10240k is 10240 * 1024 = 10485760, the same as 10M. A "#
// size" comment and a bare "size" without a value are passed over, while minsize, maxsize and a
// leading tab are accepted. 99999999999999G would be about 1.07e23 bytes, beyond the 9.22e18 of a
// qint64, so it is clamped to the largest value, and its negative to the smallest.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogrotateSize,
    ::testing::Values(SizeCase{"size 10M\n", 10485760}, SizeCase{"minsize 10240k\n", 10485760},
                      SizeCase{"# size\nminsize 10M\n", 10485760}, SizeCase{"minsize 11M\n", 11534336},
                      SizeCase{"size 100k\n", 102400}, SizeCase{"size 100\n", 10},
                      SizeCase{"rotate 2\ncreate\n", -1}, SizeCase{"", -1},
                      // Sizes of 2 GiB and more overflow a 32-bit result.
                      SizeCase{"size 3G\n", 3221225472LL}, SizeCase{"\tmaxsize 1G\n", 1073741824LL},
                      SizeCase{"size 99999999999999G\n", std::numeric_limits<qint64>::max()},
                      SizeCase{"size -99999999999999G\n", std::numeric_limits<qint64>::min()},
                      SizeCase{"size\nsize 2M\n", 2097152}));

// A file that does not exist gives the same -1 as one without a size setting.
TEST_F(TempRoot, MissingConfigurationHasNoSize)
{
    EXPECT_EQ(logrotate::size_from_logrotate_conf(kplat::path(QStringLiteral("/etc/nothing.conf"))), -1);
}

// The range is half open: 10 MiB (10485760) belongs to it, 11 MiB (11534336) does not. The
// parser's -1 falls outside, so a missing size counts as a wrong limit.
TEST(LogrotateLimit, OnlyTenToElevenMiBIsKept)
{
    EXPECT_TRUE(logrotate::sizeIsInstrumentLimit(10485760));
    EXPECT_TRUE(logrotate::sizeIsInstrumentLimit(11534335));
    EXPECT_FALSE(logrotate::sizeIsInstrumentLimit(11534336));
    EXPECT_FALSE(logrotate::sizeIsInstrumentLimit(10485759));
    EXPECT_FALSE(logrotate::sizeIsInstrumentLimit(-1));
    EXPECT_FALSE(logrotate::sizeIsInstrumentLimit(3221225472LL + 10485760));
    // The parser's clamped extremes ("size -99999999999999G").
    EXPECT_FALSE(logrotate::sizeIsInstrumentLimit(std::numeric_limits<qint64>::min()));
    EXPECT_FALSE(logrotate::sizeIsInstrumentLimit(std::numeric_limits<qint64>::max()));
}

// The "minsize 10M" in this text has to stay within sizeIsInstrumentLimit(); with another size
// ensureConfiguration() would not recognize its own file and would rewrite it at every call.
const QByteArray kExpectedConf =
    "# see man logrotate for details\n\n# rotate log files weekly\n#weekly\n\n"
    "# keep 4 weeks worth of backlogs\nrotate 2\n\n# size\nminsize 10M\n\n"
    "# create new (empty) log files after rotating old ones\ncreate\n\n"
    "# uncomment this if you want your log files compressed\n#compress\n\n"
    "# packages drop log rotation information into this directory\ninclude /etc/logrotate.d\n\n"
    "# no packages own wtmp, or btmp -- we'll rotate them here\n"
    "/var/log/wtmp {\n\tmissingok\n\tmonthly\n\tcreate 0664 root utmp\n\trotate 1\n}\n\n"
    "/var/log/btmp {\n\tmissingok\n\tmonthly\n\tcreate 0660 root utmp\n\trotate 1\n}\n\n"
    "# system-specific logs may be configured here\n";

const QByteArray kExpectedRsyslog =
    "/var/log/syslog\n{\n\trotate 2\n\tminsize 10M\n\tcreate\n}\n"
    "/var/log/mail.info\n/var/log/mail.warn\n/var/log/mail.err\n/var/log/mail.log\n"
    "/var/log/daemon.log\n/var/log/kern.log\n{\n\trotate 2\n\tminsize 10M\n}\n"
    "/var/log/auth.log\n/var/log/user.log\n/var/log/lpr.log\n/var/log/cron.log\n"
    "/var/log/debug\n/var/log/messages\n{\n\trotate 2\n\tminsize 10M\n}\n";

TEST_F(TempRoot, ConfigurationFilesByteForByte)
{
    EXPECT_TRUE(logrotate::ensureConfiguration());
    EXPECT_EQ(readFile("/etc/logrotate.conf"), kExpectedConf);
    EXPECT_EQ(readFile("/etc/logrotate.d/rsyslog"), kExpectedRsyslog);
    // Its own configuration reads back as the instrument's limit.
    EXPECT_EQ(logrotate::size_from_logrotate_conf(kplat::path(QStringLiteral("/etc/logrotate.conf"))), 10485760);
    EXPECT_FALSE(logrotate::ensureConfiguration());
}

struct ConfCase {
    const char* conf;
    // Both the expected return value and whether the two files get replaced.
    bool rewritten;
};
class LogrotateRewrite : public TempRoot, public ::testing::WithParamInterface<ConfCase> {};

// The size in logrotate.conf alone decides for both files. With "size 10M" even an rsyslog file
// holding just "old" stays; with "size 100k" both are replaced by the expected texts.
TEST_P(LogrotateRewrite, RewritesUnlessTheLimitIsTenMiB)
{
    writeFile("/etc/logrotate.conf", GetParam().conf);
    writeFile("/etc/logrotate.d/rsyslog", "old\n");
    EXPECT_EQ(logrotate::ensureConfiguration(), GetParam().rewritten);
    EXPECT_EQ(readFile("/etc/logrotate.d/rsyslog"), GetParam().rewritten ? kExpectedRsyslog : QByteArray("old\n"));
    EXPECT_EQ(readFile("/etc/logrotate.conf"), GetParam().rewritten ? kExpectedConf : QByteArray(GetParam().conf));
}

// "minsize 11M" is the first size above the accepted range, and "weekly" stands for a file without
// any size.
INSTANTIATE_TEST_SUITE_P(Cases, LogrotateRewrite,
                         ::testing::Values(ConfCase{"size 10M\n", false}, ConfCase{"minsize 10240k\n", false},
                                           ConfCase{"minsize 11M\n", true}, ConfCase{"size 100k\n", true},
                                           ConfCase{"weekly\n", true}, ConfCase{"size 2G\n", true}));

TEST_F(TempRoot, RotationRunsThroughTheRunnerInItsThread)
{
    logrotate thread;
    thread.start(QThread::LowPriority);
    // The wait is bounded, so a stuck thread fails the test instead of hanging it. The recorded
    // calls are read only after the thread has ended.
    ASSERT_TRUE(thread.wait(10000));
    EXPECT_EQ(runner->callLines(), QStringList{"logrotate -f /etc/logrotate.d/"});
}

TEST_F(TempRoot, LargestLogFile)
{
    QDir().mkpath(dir.path() + "/var/log");
    writeFile("/var/log/a.log", "12345");
    writeFile("/var/log/b.log", "123");
    writeFile("/var/log/c.txt", "1234567890");
    // Gives 5, the length of a.log; c.txt is longer with 10 bytes but does not match the pattern.
    // When no file matches, the function throws instead of returning 0.
    EXPECT_EQ(logrotate::max_size_for_log_files({"*.log"}), 5);
    EXPECT_THROW(logrotate::max_size_for_log_files({"*.none"}), std::runtime_error);
}

// ---- settings keys ----

// The keys of the main settings file, typed from its documentation: section, key, the default
// a reader gets when the key is missing or empty, and how a value is written.
struct MainKey {
    const char* section;
    const char* key;
    const char* defaultValue;
    ksettings::Format format;
};
const MainKey kDocumentedKeys[] = {
    {"Current Version", "Version", "", ksettings::Format::Text},
    {"Current App", "Name", "", ksettings::Format::Text},
    {"Serial Number", "Number", "", ksettings::Format::Text},
    {"Volume Factor", "Factor", "1", ksettings::Format::Fixed6},
    {"Volume Offset", "Offset", "1", ksettings::Format::Decimal},
    {"Lens Magnification", "Magnification", "1", ksettings::Format::Fixed2},
    {"Pixel Size Offset", "Offset", "1", ksettings::Format::Decimal},
    {"Software Update Time", "Time", "", ksettings::Format::Text},
    {"Calibration Update Time", "Time", "", ksettings::Format::Text},
    {"Autofocus Update Time", "Time", "", ksettings::Format::Text},
    {"Counting Option", "Option", "0", ksettings::Format::Integer},
    {"Auto exposure", "On", "yes", ksettings::Format::YesNo},
    {"Liquid Lens Center Position2", "Value", "0", ksettings::Format::Integer},
    {"Liquid Lens Center Position", "Value", "0", ksettings::Format::Integer},
    {"Protocol Name", "Name", "", ksettings::Format::Text},
    {"Screen resolution", "Size", "", ksettings::Format::Text},
    {"USB interface", "Number", "", ksettings::Format::Text},
    {"CPU manufacturer", "Name", "", ksettings::Format::Text},
    {"CPU type", "Name", "", ksettings::Format::Text},
    {"RAM size", "Size", "", ksettings::Format::Text},
    {"Operating system", "Name", "", ksettings::Format::Text},
};

QString keyLine(const char* section, const char* key, const char* defaultValue, ksettings::Format format)
{
    return QStringLiteral("[%1] %2 default '%3' format %4").arg(section, key, defaultValue).arg(int(format));
}

// The one table of keys holds each documented key once, with its default and format, and no other.
TEST(SettingsKeys, TheTableHoldsTheDocumentedKeys)
{
    QStringList table, documented;
    for (const ksettings::Key* k : ksettings::kMainKeys)
        table << keyLine(k->section, k->key, k->defaultValue, k->format);
    for (const MainKey& k : kDocumentedKeys)
        documented << keyLine(k.section, k.key, k.defaultValue, k.format);
    EXPECT_EQ(table, documented);
}

// Without a file every read gives the documented default.
TEST_F(TempRoot, MissingFileGivesDefaults)
{
    ASSERT_EQ(std::size(ksettings::kMainKeys), std::size(kDocumentedKeys));
    for (size_t i = 0; i < std::size(kDocumentedKeys); ++i)
        EXPECT_EQ(ksettings::read(*ksettings::kMainKeys[i]), kDocumentedKeys[i].defaultValue)
            << kDocumentedKeys[i].section;
}

TEST_F(TempRoot, WrittenKeysReadBackWithBlanksInSections)
{
    // The number of decimals depends on the key: 2.5 is stored as "2.500000" for the volume
    // factor, 4.0 as "4.00" for the lens magnification.
    ksettings::writeNumber(ksettings::kVolumeFactor, 2.5);
    ksettings::writeNumber(ksettings::kLensMagnification, 4.0);
    ksettings::write(ksettings::kAutoExposure, "no");
    ksettings::write(ksettings::kLensCenter2, "1500");
    EXPECT_EQ(ksettings::read(ksettings::kVolumeFactor), "2.500000");
    EXPECT_EQ(ksettings::read(ksettings::kLensMagnification), "4.00");
    EXPECT_EQ(ksettings::read(ksettings::kAutoExposure), "no");
    // Looks at the raw bytes, because reading back through ksettings would not show how a section
    // name is spelled. QSettings' own INI format would write its blanks as %20, which must not
    // appear here.
    const QByteArray text = readFile("/root/Kesta/Kesta.ini");
    EXPECT_TRUE(text.contains("[Volume Factor]\nFactor=2.500000\n")) << text.constData();
    EXPECT_TRUE(text.contains("[Liquid Lens Center Position2]\nValue=1500\n")) << text.constData();
    EXPECT_FALSE(text.contains("%20"));
}

struct FactorCase {
    const char* text;
    float value;
    // False when the text was refused; `value` is then the fallback 1.
    bool valid;
};
class SettingsFactor : public ::testing::TestWithParam<FactorCase> {};

TEST_P(SettingsFactor, NonNumericOrZeroFallsBackToOne)
{
    bool valid = false;
    EXPECT_FLOAT_EQ(ksettings::parseFactor(GetParam().text, valid), GetParam().value) << GetParam().text;
    EXPECT_EQ(valid, GetParam().valid) << GetParam().text;
}

// Blanks around a number are accepted. Zero is refused like text that is no number; 1e99 exceeds
// the largest float, about 3.4e38, and "2,5" has a comma where a point is needed.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFactor,
                         ::testing::Values(FactorCase{"1", 1.0f, true}, FactorCase{"2.345678", 2.345678f, true},
                                           FactorCase{" 4.00 ", 4.0f, true}, FactorCase{"0", 1.0f, false},
                                           FactorCase{"0.000000", 1.0f, false}, FactorCase{"abc", 1.0f, false},
                                           FactorCase{"", 1.0f, false}, FactorCase{"1e99", 1.0f, false},
                                           FactorCase{"2,5", 1.0f, false}));

// ---- exit statuses ----

TEST(ExitStatusDeathTest, HooksRunBeforeTheProcessLeaves)
{
    // In the child: the hook writes a marker to stderr before exit(1).
    EXPECT_EXIT(
        {
            kapp::addExitHook([] { std::fputs("hook ran\n", stderr); });
            kestaExit(1);
        },
        ::testing::ExitedWithCode(1), "hook ran");
}

// The launcher acts on the number the process leaves with: each status by its name.
TEST(ExitStatusDeathTest, LeavesTheProcessWithTheLaunchersNumber)
{
    EXPECT_EXIT(kestaExit(kapp::ExitPowerOff), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(kestaExit(kapp::ExitReboot), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(kestaExit(kapp::ExitLoopEnded), ::testing::ExitedWithCode(4), "");
    EXPECT_EXIT(kestaExit(kapp::ExitDemoInstalled), ::testing::ExitedWithCode(9), "");
}

// ---- application object ----

TEST(AppObject, StartState)
{
    // Holds only as long as no test run earlier in this program changes theApp and leaves it
    // changed.
    EXPECT_EQ(theApp.camera, nullptr);
    EXPECT_EQ(theApp.initDlg, nullptr);
    EXPECT_EQ(theApp.currentScreen, 0);
    EXPECT_FALSE(theApp.leaveToShell);
    // Both rectangles end at x = 625 + 170 = 795, inside the 800 pixel wide screen. The protocol
    // line covers y 18 to 34 and the date starts at 42, so they do not overlap.
    EXPECT_EQ(theApp.dateRect, QRect(625, 42, 170, 17));
    EXPECT_EQ(theApp.protocolRect, QRect(625, 18, 170, 17));
    EXPECT_EQ(theApp.font35.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(theApp.font10.pointSize(), 10);
    EXPECT_EQ(theApp.font35.pointSize(), 35);
    EXPECT_TRUE(CUR_CAL_INI.empty());
}

// Compares whole names, so a changed folder or file name shows up here.
TEST_F(TempRoot, GlobalPathsUnderTheRoot)
{
    const std::string r = dir.path().toStdString();
    EXPECT_EQ(VUZIZERA_INI, r + "/root/Kesta/Kesta.ini");
    EXPECT_EQ(BFB_CAL_INI, r + "/root/Kesta/Calibration_BFB.ini");
    EXPECT_EQ(BFN_CAL_INI, r + "/root/Kesta/Calibration_BFN.ini");
    EXPECT_EQ(CUS_CAL_INI, r + "/root/Kesta/Calibration_CUS.ini");
    EXPECT_EQ(VUZIZERA_COUNTING_RESULT_CSV, r + "/root/Kesta/Kesta_CountingResult.csv");
}

}  // namespace
