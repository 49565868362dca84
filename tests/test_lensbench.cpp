// lensbench's base on the simulated instrument: its INI scanner (byte-exact files),
// its TIFF files, the camera without error-log lines, the slide motor's traffic
// and the autofocus sweep with its saved and counted frames.
#include "AFThread.h"
#include "AtomicFile.h"
#include "CellCounter.h"
#include "Commands.h"
#include "ImReaderWriter.h"
#include "IniReaderWriter.h"
#include "Install.h"
#include "LensModel.h"
#include "LensbenchFiles.h"
#include "LensbenchIni.h"
#include "OV5642Camera.h"
#include "Peripherals.h"
#include "SimI2c.h"
#include "SimVideo.h"
#include "SlideController.h"
#include "Sleep.h"
#include "StickFiles.h"
#include "UsbStick.h"
#include "fifo_feed.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <opencv2/imgproc.hpp>

namespace
{

// Gives a marker text when the file can't be opened, so a comparison tells a missing file from an
// empty one and prints the marker in the failure message.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, so tests can write deep paths under a fresh temporary folder,
// and truncates so nothing of an earlier, longer text stays. A failed ASSERT in here returns from
// this helper only; the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// ------------------------------------------------------------------ INI

struct IniWriteCase {
    const char *name;
    const char *before; // nullptr: no file
    const char *section;
    const char *key;
    const char *value;
    // The whole file expected after the write, so a change to any other line, blank line or line
    // ending fails the case too.
    const char *after;
};

// The rows fix where text may change. An existing key has only its value replaced; a new key goes
// directly before the next header, after any blank line there, or at the end of the file; a new
// section is appended. ValueInPlace, for example, turns "old value" into "7" and keeps the
// comment, the blank line and y=2 byte for byte.
const IniWriteCase kWriteCases[] = {
    {"NewFile", nullptr, "Volume Factor", "Factor", "0.000495", "[Volume Factor]\nFactor=0.000495\n"},
    {"ValueInPlace", "; kept\n[A]\nx=1\n\n[B]\nkey=old value\ny=2\n", "B", "key", "7",
     "; kept\n[A]\nx=1\n\n[B]\nkey=7\ny=2\n"},
    {"KeyBeforeNextHeaderAfterBlank", "[A]\nx=1\n\n[B]\ny=2\n", "A", "z", "3", "[A]\nx=1\n\nz=3\n[B]\ny=2\n"},
    {"KeyAtEndOfLastSection", "[A]\nx=1\n", "A", "z", "3", "[A]\nx=1\nz=3\n"},
    {"LineFeedAddedBeforeAppend", "[A]\nx=1", "B", "z", "3", "[A]\nx=1\n[B]\nz=3\n"},
    // A key on a last line without a line feed is found (not appended a second time).
    {"LastLineWithoutLineFeed", "[A]\nx=1", "A", "x", "22", "[A]\nx=22"},
    // A '[' inside a value is no header.
    {"BracketInValueIsText", "[A]\nv=a[B]c\n[B]\nk=1\n", "B", "k", "2", "[A]\nv=a[B]c\n[B]\nk=2\n"},
    {"SameKeyInOtherSectionUntouched", "[Volume Offset]\nOffset=1\n\n[Pixel Size Offset]\nOffset=1\n",
     "Pixel Size Offset", "Offset", "5", "[Volume Offset]\nOffset=1\n\n[Pixel Size Offset]\nOffset=5\n"},
    {"CommentLineInSectionSkipped", "[A]\n;x=9\nx=1\n", "A", "x", "2", "[A]\n;x=9\nx=2\n"},
    {"LineWithoutEqualsSkipped", "[A]\nnoise\nx=1\n", "A", "x", "2", "[A]\nnoise\nx=2\n"},
};

class LensbenchIniWrite : public ::testing::TestWithParam<IniWriteCase>
{
};

// Writes one key, compares the complete file, then reads the key back through the lensbench
// reader, so writer and reader must agree on where the key lives. The default "d" is no row's
// value, so it can't pass for a successful read.
TEST_P(LensbenchIniWrite, FileBytes)
{
    const IniWriteCase &c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.path() + "/t.ini";
    // With a null text the file stays absent and the writer has to create it.
    if (c.before)
        writeAll(file, c.before);
    EXPECT_TRUE(lensbench::WritePrivateProfileString(c.section, c.key, c.value, file.toStdString()));
    EXPECT_EQ(readAll(file).toStdString(), std::string(c.after));
    std::string back;
    EXPECT_TRUE(lensbench::ReadPrivateProfileString(c.section, c.key, "d", back, file.toStdString()));
    EXPECT_EQ(back, c.value);
    // No work copy or lock file is left beside the data file but the shared lock's companion.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name == "t.ini" || name.endsWith(".lock")) << name.toStdString();
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, LensbenchIniWrite, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<IniWriteCase> &i) { return std::string(i.param.name); });

struct IniReadCase {
    const char *name;
    const char *text;
    const char *section;
    const char *key;
    bool found;
    // For a key that isn't found this is the default "dflt" handed to the reader, not text from
    // the file.
    const char *value;
};

// Verbatim shows that nothing after '=' is trimmed, unquoted or cut at a semicolon. Section names
// compare with case, and a section ends at the next header, so a key of the same name further down
// isn't used.
const IniReadCase kReadCases[] = {
    {"Verbatim", "[A]\nv= a \"q\" ;c\n", "A", "v", true, " a \"q\" ;c"},
    {"SectionWithoutKeyDoesNotLookFurther", "[Volume Offset]\nX=1\n\n[Pixel Size Offset]\nOffset=3\n",
     "Volume Offset", "Offset", false, "dflt"},
    {"CaseSensitive", "[A]\nkey=1\n", "a", "key", false, "dflt"},
    {"EmptyValue", "[A]\nk=\n", "A", "k", true, ""},
    {"LastLineWithoutLineFeed", "[A]\nk=9", "A", "k", true, "9"},
    {"BracketInValueIsNoHeader", "[A]\nv=[B]\n[B]\nk=1\n", "B", "k", true, "1"},
    {"KestaFormatWithBlanks",
     "[Serial Number]\nNumber=SN 1\n\n[Liquid Lens Center Position]\nValue=2000\n", "Liquid Lens Center Position",
     "Value", true, "2000"},
    {"MissingSection", "[A]\nk=1\n", "B", "k", false, "dflt"},
};

class LensbenchIniRead : public ::testing::TestWithParam<IniReadCase>
{
};

TEST_P(LensbenchIniRead, Value)
{
    const IniReadCase &c = GetParam();
    std::string value;
    // The scanner is checked on the text in memory for its result flag alone; the value is
    // compared below, after the same text has gone through a file.
    EXPECT_EQ(lensbench::findProfileValue(c.text, c.section, c.key, value), c.found);
    QTemporaryDir dir;
    const QString file = dir.path() + "/t.ini";
    writeAll(file, c.text);
    std::string result;
    EXPECT_EQ(lensbench::ReadPrivateProfileString(c.section, c.key, "dflt", result, file.toStdString()), c.found);
    EXPECT_EQ(result, c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, LensbenchIniRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<IniReadCase> &i) { return std::string(i.param.name); });

TEST(LensbenchIni, MissingFileGivesDefaultAndUnwritableFileReportsFalse)
{
    // Starts with a value other than the default, to show that a failed read overwrites the output
    // with "d" rather than leaving it alone.
    std::string result = "x";
    EXPECT_FALSE(lensbench::ReadPrivateProfileString("A", "k", "d", result, "/nonexistent/dir/t.ini"));
    EXPECT_EQ(result, "d");
    QTemporaryDir dir;
    writeAll(dir.path() + "/ro/t.ini", "[A]\nk=1\n");
    // Only the folder loses its write permission; t.ini keeps its own. A writer that must create a
    // file beside it fails here, and has to report that and leave the old bytes in place.
    QFile::setPermissions(dir.path() + "/ro", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (QFileInfo(dir.path() + "/ro").isWritable())
        GTEST_SKIP() << "running as a user that writes read-only folders";
    EXPECT_FALSE(lensbench::WritePrivateProfileString("A", "k", "2", (dir.path() + "/ro/t.ini").toStdString()));
    EXPECT_EQ(readAll(dir.path() + "/ro/t.ini"), QByteArray("[A]\nk=1\n"));
}

// Several keys as one replace: the bytes of the writes one by one, one rename.
TEST(LensbenchIni, BatchIsOneReplaceWithTheBytesOfSingleWrites)
{
    QTemporaryDir dir;
    const QByteArray start = "; kept\n[1280]\n0x3501=0x07\n\n[SLIDE STEP]\nVALUE=108\n";
    const QString one = dir.path() + "/one.ini";
    const QString all = dir.path() + "/all.ini";
    writeAll(one, start);
    writeAll(all, start);
    const std::vector<kio::ProfileEntry> entries = {{"1280", "0x3501", "0x08"}, {"1280", "0x3400", "0x04"},
                                                    {"5M", "0x3501", "0x02"}, {"SLIDE STEP", "VALUE", "110"}};
    for (const kio::ProfileEntry &e : entries)
        ASSERT_TRUE(lensbench::WritePrivateProfileString(e.section, e.key, e.value, one.toStdString()));
    int replaces = 0;
    kio::setReplaceGate([&](const QString &) { return ++replaces > 0; });
    EXPECT_TRUE(lensbench::WritePrivateProfileStrings(entries, all.toStdString()));
    kio::setReplaceGate(nullptr);
    EXPECT_EQ(replaces, 1);
    EXPECT_EQ(readAll(all).toStdString(), readAll(one).toStdString());
}

// The unqualified calls are the global functions, the qualified ones those of lensbench. Each side
// writes what the other reads, including a section added to an existing file (Volume Factor) and a
// value replaced in it (SIM-1 to SIM-2).
TEST(LensbenchIni, BothProgramsReadWhatTheOtherWrote)
{
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/Kesta.ini").toStdString();
    WritePrivateProfileString("Serial Number", "Number", "SIM-1", file);
    WritePrivateProfileString("Liquid Lens Center Position", "Value", "2000", file);
    std::string v;
    EXPECT_TRUE(lensbench::ReadPrivateProfileString("Liquid Lens Center Position", "Value", "", v, file));
    EXPECT_EQ(v, "2000");
    ASSERT_TRUE(lensbench::WritePrivateProfileString("Volume Factor", "Factor", "0.000495", file));
    ASSERT_TRUE(lensbench::WritePrivateProfileString("Serial Number", "Number", "SIM-2", file));
    EXPECT_TRUE(ReadPrivateProfileString("Volume Factor", "Factor", "", v, file));
    EXPECT_EQ(v, "0.000495");
    EXPECT_TRUE(ReadPrivateProfileString("Serial Number", "Number", "", v, file));
    EXPECT_EQ(v, "SIM-2");
}

TEST(LensbenchFiles, TypedNamesAndUniqueStickNames)
{
    // Dots, slashes and commas are dropped, while letters, digits, blanks, '_' and '-' stay. A
    // typed name therefore can't climb out of its folder with "../".
    EXPECT_EQ(lensbench::safeName("../a/b,c.d e_f-1"), QString("abcd e_f-1"));
    QTemporaryDir dir;
    EXPECT_EQ(lensbench::uniqueRawName(dir.path(), "abc"), QString("abc_RAW.tif"));
    writeAll(dir.path() + "/abc_RAW.tif", "x");
    // The counter goes before "_RAW" and starts at 1, and the first free number is taken.
    EXPECT_EQ(lensbench::uniqueRawName(dir.path(), "abc"), QString("abc(1)_RAW.tif"));
    writeAll(dir.path() + "/abc(1)_RAW.tif", "x");
    QDir().mkpath(dir.path() + "/abc(2)_RAW.tif"); // a folder is no file
    EXPECT_EQ(lensbench::uniqueRawName(dir.path(), "abc"), QString("abc(2)_RAW.tif"));
}

// long is 32 bits on the instrument's board: these two hold there too (run them
// under qemu-arm in the armhf build).
TEST(LensbenchFiles, CentreOutsideTheIntRangeReadsAsZero)
{
    // readMainIniInt finds Kesta.ini below this root, which is why the loop writes to
    // root/Kesta/Kesta.ini inside the temporary folder.
    QTemporaryDir root;
    qputenv("KESTA_ROOT", root.path().toLocal8Bit());
    // The limits themselves are valid, and one step beyond gives 0 instead of the nearest limit.
    // With a 32-bit long, strtol clamps 2147483648 to 2147483647, so a range comparison on its
    // result alone would take it for a good value.
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"2000", 2000}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"2147483648", 0},
        {"-2147483649", 0}, {"3000000000", 0}, {"99999999999999999999", 0}, {"x12", 0},
    };
    for (const auto &c : cases) {
        writeAll(root.path() + "/root/Kesta/Kesta.ini",
                 QByteArray("[Liquid Lens Center Position]\nValue=") + c.text + "\n");
        EXPECT_EQ(lensbench::readMainIniInt(lensbench::kLensCenterKey), c.value) << c.text;
    }
    // The folder goes away with this test, so the variable must not stay set for the next one.
    qunsetenv("KESTA_ROOT");
}

TEST(LensbenchAutofocusSweep, PositionsStayInTheLensRangeForAnyCentre)
{
    // The position is centre - 300 + 50 * step, held within 0 to 4095. For centre 2000, step 0
    // gives 1700 and step 19 gives 2650; 3445 at step 19 lands exactly on 4095 and 3446 is
    // clamped. The INT_MAX and INT_MIN rows need arithmetic that doesn't overflow int before the
    // clamp.
    const struct {
        int centre;
        int step;
        unsigned position;
    } cases[] = {
        {2000, 0, 1700}, {2000, 19, 2650}, {0, 0, 0}, {299, 0, 0}, {300, 0, 0}, {301, 0, 1},
        {3445, 19, 4095}, {3446, 19, 4095}, {INT_MAX, 0, 4095}, {INT_MAX, 19, 4095}, {INT_MIN, 0, 0},
        {INT_MIN, 19, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AFThread::sweepPosition(c.centre, c.step), c.position) << c.centre << " step " << c.step;
}

// ------------------------------------------------------------------ simulated devices

// A quick slide: background 160, dark cells of grey 20.
const cv::Mat &darkCellScene()
{
    static const cv::Mat scene = [] {
        cv::Mat m(1944, 2592, CV_8UC3, cv::Scalar(160, 160, 160));
        cv::RNG rng(11);
        for (int i = 0; i < 1500; ++i) {
            // One draw a statement: the arguments of one call are evaluated in an order C++
            // leaves open, which differs between amd64 and armhf.
            const int x = rng.uniform(20, 2572);
            const int y = rng.uniform(20, 1924);
            const int r = rng.uniform(6, 12);
            cv::circle(m, cv::Point(x, y), r, cv::Scalar(20, 20, 20), cv::FILLED, cv::LINE_AA);
        }
        return m;
    }();
    return scene;
}

// Gives each test a fresh folder as KESTA_ROOT, reset simulated devices and both calibration
// files. A failed ASSERT in SetUp skips the test body, but TearDown still runs.
class LensbenchDevices : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("KESTA_ROOT", root.path().toLocal8Bit());
        sim::install();
        sim::reset();
        sim::video().setFreeRunning(false);
        sim::video().setScene(darkCellScene());
        kplat::setSleepDivisor(100);
        QDir().mkpath(root.path() + "/root/Kesta");
        QDir().mkpath(root.path() + "/mnt");
        ASSERT_TRUE(sim::writeCalibrationIni(root.path() + "/root/Kesta/Calibration_CUS.ini"));
        ASSERT_TRUE(sim::writeCalibrationIni(root.path() + "/root/Kesta/Calibration_BFN.ini"));
        ASSERT_TRUE(OV5642Camera::enableLiquidLens(0));
    }
    void TearDown() override
    {
        // These run ahead of the reset, so they see what the test left behind. Locals of the test
        // body are already destroyed here, so a descriptor that is still open is a leak.
        EXPECT_EQ(sim::i2c().openDescriptors(), 0);
        EXPECT_EQ(sim::video().stats().openFds, 0);
        sim::reset();
        qunsetenv("KESTA_ROOT");
    }
    QString path(const char *p) const { return root.path() + p; }
    // Destroyed with the fixture, after TearDown has unset the variable that points to it.
    QTemporaryDir root;
};

TEST_F(LensbenchDevices, SlideMotorTraffic)
{
    SlideController slide;
    EXPECT_EQ(slide.getCurrentStepSize(), 108);
    // A step of 0 means the current step size: the first command below carries 108, and the size
    // isn't changed to 0.
    EXPECT_EQ(slide.move(0, 0), 1);
    EXPECT_EQ(slide.move(1, 200), 1);
    EXPECT_EQ(slide.getCurrentStepSize(), 200);
    EXPECT_EQ(slide.move(0, 0x1234), 1); // only the low byte goes out
    // The object keeps the full number although the motor gets only its low byte.
    EXPECT_EQ(slide.getCurrentStepSize(), 0x1234);
    EXPECT_EQ(slide.start(), 1);
    EXPECT_EQ(slide.stop(), 1);
    EXPECT_EQ(slide.setCurrentStep(3), 1);
    EXPECT_EQ(slide.getCurrentStep(), 0u);
    // A move goes out as 2, the first argument, 0 and the low byte of the step, so 0x1234 is sent
    // as 0x34. The comparison covers order and count too: an extra or repeated command fails.
    const std::vector<std::vector<uint8_t>> expected{{2, 0, 0, 108}, {2, 1, 0, 200}, {2, 0, 0, 0x34}, {1}, {3}, {3}};
    std::vector<std::vector<uint8_t>> sent = sim::slide().commands();
    EXPECT_EQ(sent, expected);

    sim::slide().setStatus(5);
    EXPECT_EQ(slide.read_status(), 5);
    sim::slide().setStatus(0); // a zero status byte reads as no status
    EXPECT_EQ(slide.read_status(), -1);
}

TEST_F(LensbenchDevices, QcTiffHasOneDirectoryAndFourPrivateTags)
{
    std::vector<unsigned char> rgb(64 * 48 * 3);
    // The bytes wrap at 256. Neighbouring channels differ by 7 and each row starts 64 higher than
    // the one above, so swapped channels or shifted rows show up in the comparison.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 7);
    ImReaderWriter writer;
    const QString file = path("/mnt/qc.tif");
    ASSERT_EQ(writer._writeQcTiff(file.toStdString(), rgb.data(), 1, "", "SIM-1", "", 1.5f, 2.f, 3.f, 4.f, 64, 48),
              1);
    // The result for a file with a single directory is 0, not 1; the tiffdump output below
    // confirms that there is exactly one.
    EXPECT_EQ(writer.getTiffDirectoryCounts(file.toStdString()), 0);
    ImReaderWriter reader;
    ASSERT_NE(reader.imread(file.toStdString()), nullptr);
    // Exact equality is possible because the compression checked below, value 5, is LZW, which
    // loses nothing.
    EXPECT_EQ(std::vector<unsigned char>(reader.getBuf(), reader.getBuf() + rgb.size()), rgb);
    EXPECT_EQ(reader.serialText(), "SIM-1");
    EXPECT_EQ(reader.versionText(), "");
    EXPECT_EQ(reader.params()[0], 1.5f);

    // An outside program reads the file here, so an error shared by the class's writer and reader
    // can't hide. tiffdump must be on the PATH: if it can't start, waitForFinished returns false
    // and the test fails.
    QProcess dump;
    dump.start("tiffdump", {file});
    ASSERT_TRUE(dump.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(dump.readAllStandardOutput());
    EXPECT_EQ(out.count("Directory "), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("Compression (259) SHORT (3) 1<5>")) << out.toStdString();
    for (const char *tag : {"33600", "33601", "33602", "33603"})
        EXPECT_TRUE(out.contains(QString("%1 (").arg(tag))) << tag << out.toStdString();
    // Tag 270 is looked up in parentheses because tiffdump prints a known tag by name with its
    // number behind, as in the Compression line. The private tags are printed with the number
    // first.
    for (const char *tag : {"(270)", "33604 (", "33605 ("})
        EXPECT_FALSE(out.contains(tag)) << tag;
    // A folder that doesn't exist gives 0, where success gave 1.
    EXPECT_EQ(writer._writeQcTiff(path("/nofolder/x.tif").toStdString(), rgb.data(), 0, "", "", "", 0, 0, 0, 0, 64,
                                  48),
              0);
}

// Runs the same failing open twice. The second camera, with logging left on, proves that this
// fault does produce log lines, so the missing file after the first one means something. The
// silent camera must come first, because the log file stays once it is written.
TEST_F(LensbenchDevices, CameraFailuresLeaveNoErrorLogLinesWhenSwitchedOff)
{
    sim::VideoFaults faults;
    faults.failSetFormat = true;
    faults.failStreamOff = true;
    sim::video().setFaults(faults);
    {
        // The block destroys the camera before the log is looked for, so lines from its destructor
        // would be noticed as well.
        OV5642Camera camera(true);
        camera.setErrorLogging(false);
        EXPECT_FALSE(camera.open(1, path("/root/Kesta/Calibration_CUS.ini").toStdString(), false));
        camera.close();
    }
    EXPECT_FALSE(QFile::exists(path("/root/errlog")));
    {
        OV5642Camera camera(true); // kesta's: logged
        EXPECT_FALSE(camera.open(1, path("/root/Kesta/Calibration_CUS.ini").toStdString(), false));
        camera.close();
    }
    EXPECT_TRUE(readAll(path("/root/errlog")).contains("VIDIOC_S_FMT"));
}

// ------------------------------------------------------------------ autofocus sweep

struct Sweep {
    QStringList messages;
    // The argument of the completed signal; it stays false if the signal never comes.
    bool completed = false;
    // Whether the thread finished within the waiting time of run().
    bool ended = false;
};

class LensbenchAutofocus : public LensbenchDevices
{
  protected:
    // A stick plugged in and mounted on /mnt, as the window's monitor mounts it.
    void plugStick()
    {
        sim::usbStick().plug();
        ASSERT_EQ(kplat::commands().run("mount", {"/dev/sda1", "/mnt"}, 30000).exitCode, 0);
    }
    // The stick pulled and unmounted by the monitor: /mnt is the instrument's own folder again.
    static void pullStick()
    {
        sim::usbStick().pull();
        kplat::commands().run("umount", {"/dev/sda1"}, 30000);
    }
    QStringList tiffsIn(const QString &folder) const { return QDir(folder).entryList({"*.tif"}, QDir::Files); }

    // Null writes a file without the centre section, for the missing-key path. Neither variant
    // holds a volume offset, on which the count test relies.
    void setCentre(const char *value)
    {
        if (value)
            writeAll(path("/root/Kesta/Kesta.ini"),
                     QByteArray("[Serial Number]\nNumber=SIM-7\n\n[Liquid Lens Center Position]\nValue=") + value +
                         "\n\n[Volume Factor]\nFactor=0.000495\n\n[Lens Magnification]\nMagnification=1.40\n");
        else
            writeAll(path("/root/Kesta/Kesta.ini"), "[Serial Number]\nNumber=SIM-7\n");
    }

    Sweep run(bool saveFrames, bool count, const QString &prefix = QString(), int stopAfterMessages = -1,
              const std::function<void(const QString &)> &onMessage = {})
    {
        Sweep s;
        OV5642Camera camera(true);
        camera.setErrorLogging(false);
        Corvane::CellCounter engine(3, 1944, 2592, 0.000495f, 1.40f, 1.40f);
        ImReaderWriter writer;
        std::vector<unsigned char> buffer(1280 * 960 * 3);
        AFThread thread;
        QMutex lock;
        QObject::connect(
            &thread, &AFThread::sendData, &thread,
            [&](QString text) {
                QMutexLocker l(&lock);
                s.messages << text;
                if (stopAfterMessages >= 0 && s.messages.size() >= stopAfterMessages)
                    thread.stop();
                if (onMessage)
                    onMessage(text);
            },
            Qt::DirectConnection);
        QObject::connect(
            &thread, &AFThread::completed, &thread, [&](bool ok) { s.completed = ok; }, Qt::DirectConnection);
        thread.registerCamera(&camera, buffer.data(), true);
        thread.registerCellcounter(&engine, count);
        thread.registerImReaderWriter(&writer, saveFrames);
        if (!prefix.isNull())
            thread.setPrefix(prefix);
        thread.start();
        s.ended = thread.wait(240000);
        if (!s.ended) {
            thread.stop();
            thread.wait(60000);
        }
        EXPECT_FALSE(camera.isOpen);
        return s;
    }
};

TEST_F(LensbenchAutofocus, SweepAroundTheCentreEndsOneStepBeyondTheBest)
{
    setCentre("2000");
    plugStick();
    // The simulated focus measure peaks where the sharp depth of field begins, a step below
    // the focal position: the best frame of this sweep is the one at 2000.
    sim::lens().setFocalPosition(2050);
    const Sweep s = run(true, false);
    ASSERT_TRUE(s.ended);
    EXPECT_TRUE(s.completed);
    ASSERT_GE(s.messages.size(), 9);
    EXPECT_TRUE(s.messages.first().startsWith("[0]1700, ")) << s.messages.first().toStdString();
    EXPECT_TRUE(s.messages[6].startsWith("[6]2000, ")) << s.messages[6].toStdString();
    EXPECT_TRUE(s.messages.last().startsWith("best focused[6]=2050, ")) << s.messages.join("|").toStdString();
    EXPECT_EQ(sim::lens().position(), 2050);
    // AF Save: every measured frame in sweep order, 1280x960, one directory each.
    const int measured = s.messages.size() - 1;
    for (int k = 1; k <= measured; ++k) {
        ImReaderWriter reader;
        const std::string file = path(qPrintable(QString("/mnt/%1.tif").arg(k))).toStdString();
        ASSERT_NE(reader.imread(file), nullptr) << file;
        EXPECT_EQ(reader.imageWidth(), 1280);
        EXPECT_EQ(reader.imageHeight(), 960);
        EXPECT_EQ(reader.getTiffDirectoryCounts(file), 0);
    }
    EXPECT_FALSE(QFile::exists(path(qPrintable(QString("/mnt/%1.tif").arg(measured + 1)))));
    EXPECT_TRUE(tiffsIn(path("/root/Kesta")).isEmpty()) << "the local drafts are removed";
}

// A stick pulled before the sweep frames are written: nothing lands in the instrument's own
// /mnt, and the sweep says so.
TEST_F(LensbenchAutofocus, StickPulledBeforeTheFramesAreWrittenLeavesNothingInMnt)
{
    setCentre("2000");
    plugStick();
    const Sweep s = run(true, false, QString(), -1, [](const QString &text) {
        if (text.startsWith("best focused"))
            pullStick();
    });
    ASSERT_TRUE(s.ended);
    EXPECT_FALSE(s.completed);
    EXPECT_EQ(s.messages.last().toStdString(), "usb no connect..") << s.messages.join("|").toStdString();
    EXPECT_TRUE(tiffsIn(path("/mnt")).isEmpty()) << tiffsIn(path("/mnt")).join(" ").toStdString();
    EXPECT_TRUE(tiffsIn(sim::usbStick().folder()).isEmpty());
    EXPECT_TRUE(tiffsIn(path("/root/Kesta")).isEmpty());
}

// AF Save writes 1.tif, 2.tif, ... over the files of the sweep before. While the new file is
// copied (a cut at that moment), the old one keeps its name; the copy's work file is locked,
// so kesta's clean-up at the same moment leaves it alone; and our work files that a cut left
// on the stick go before lensbench writes there.
TEST_F(LensbenchAutofocus, FileReplacedOnTheStickStaysOldUntilTheNewOneIsWhole)
{
    plugStick();
    const QString stick = path("/mnt");
    writeAll(stick + "/1.tif", "frame of the sweep before");
    writeAll(kio::workPathFor(stick + "/5.tif"), "cut");
    const QString draft = lensbench::localDraft("1.tif");
    ftest::FifoFeed feed(draft);
    ASSERT_TRUE(feed.made());
    lensbench::StickCopy copy = lensbench::StickCopy::NoStick;
    std::thread mover([&] { copy = lensbench::moveToStick(draft, "1.tif"); });
    const QByteArray frame(300000, 'n');
    const QString work = kio::workPathFor(stick + "/1.tif");
    EXPECT_TRUE(feed.open() && feed.write(frame.left(200000)));
    EXPECT_TRUE(ftest::waitForBytes(work));
    EXPECT_EQ(readAll(stick + "/1.tif").toStdString(), "frame of the sweep before");
    EXPECT_FALSE(QFile::exists(kio::workPathFor(stick + "/5.tif")));
    EXPECT_EQ(kio::removeStickWorkFiles(stick), 0);
    EXPECT_TRUE(QFile::exists(work));
    EXPECT_TRUE(feed.write(frame.mid(200000)));
    feed.close();
    mover.join();
    EXPECT_EQ(copy, lensbench::StickCopy::Copied);
    EXPECT_TRUE(readAll(stick + "/1.tif") == frame);
    EXPECT_FALSE(QFile::exists(work));
    EXPECT_FALSE(QFile::exists(draft));
}

// A lens that refuses every read confirms no move: the sweep ends at its first move and passes
// nothing (the refused read gives no position to compare).
TEST_F(LensbenchAutofocus, LensThatRefusesEveryReadConfirmsNoMove)
{
    setCentre("2000");
    sim::DeviceFaults f;
    f.nackRead = true;
    sim::lens().setFaults(f);
    const Sweep s = run(false, false);
    ASSERT_TRUE(s.ended);
    EXPECT_FALSE(s.completed);
    EXPECT_EQ(s.messages.count("#0-lens position diff"), AFThread::kLensConfirmTries);
    EXPECT_TRUE(s.messages.filter("best focused").isEmpty()) << s.messages.last().toStdString();
    EXPECT_TRUE(s.messages.last().contains("does not confirm")) << s.messages.last().toStdString();
}

// Frames that are no picture of the slide (none at all, a failed sensor link's green, a stuck
// sensor's pink) measure nothing: the sweep ends without a best focus, saves and counts nothing.
TEST_F(LensbenchAutofocus, FramesThatAreNoPictureEndTheSweepWithoutAResult)
{
    setCentre("2000");
    plugStick();
    const std::pair<const char *, sim::VideoFaults> cases[] = {
        {"no frames", [] { sim::VideoFaults f; f.noFrames = true; return f; }()},
        {"green", [] { sim::VideoFaults f; f.zeroFrames = true; return f; }()},
        {"pink", [] { sim::VideoFaults f; f.ffFrames = true; return f; }()},
    };
    for (const auto &[name, faults] : cases) {
        SCOPED_TRACE(name);
        sim::video().setFaults(faults);
        for (const bool count : {false, true}) {
            const Sweep s = run(!count, count, "x");
            ASSERT_TRUE(s.ended);
            EXPECT_FALSE(s.completed);
            ASSERT_FALSE(s.messages.isEmpty());
            EXPECT_TRUE(s.messages.filter("best focused").isEmpty()) << s.messages.join("|").toStdString();
            EXPECT_TRUE(s.messages.filter("total =").isEmpty());
            EXPECT_TRUE(s.messages.last().contains("camera")) << s.messages.last().toStdString();
            EXPECT_TRUE(tiffsIn(path("/mnt")).isEmpty());
        }
    }
}

// Without the key the centre reads as 0, and 0 - 300 is clamped to 0. Only the start and the form
// of the result are checked, not which step wins.
TEST_F(LensbenchAutofocus, MissingCentreSweepsFromZeroAndEnds)
{
    setCentre(nullptr);
    const Sweep s = run(false, false);
    ASSERT_TRUE(s.ended);
    EXPECT_TRUE(s.completed);
    ASSERT_FALSE(s.messages.isEmpty());
    EXPECT_TRUE(s.messages.first().startsWith("[0]0, ")) << s.messages.first().toStdString();
    EXPECT_TRUE(s.messages.last().startsWith("best focused[")) << s.messages.last().toStdString();
}

TEST_F(LensbenchAutofocus, LensThatNeverConfirmsEndsTheSweep)
{
    setCentre("2000");
    sim::lens().setSettleReads(1000000);
    const Sweep s = run(false, false);
    ASSERT_TRUE(s.ended);
    EXPECT_FALSE(s.completed);
    EXPECT_EQ(s.messages.count("#0-lens position diff"), AFThread::kLensConfirmTries);
    EXPECT_TRUE(s.messages.last().contains("does not confirm"));
}

TEST_F(LensbenchAutofocus, StopEndsTheSweepEarly)
{
    setCentre("2000");
    const Sweep s = run(false, false, QString(), 2);
    ASSERT_TRUE(s.ended);
    EXPECT_FALSE(s.completed);
    EXPECT_LE(s.messages.size(), 3);
}

TEST_F(LensbenchAutofocus, CountAfterFocusSavesUnderTheTypedNameOnly)
{
    setCentre("2000");
    plugStick();
    sim::lens().setFocalPosition(2000);
    const Sweep s = run(false, true, "../a,b");
    ASSERT_TRUE(s.ended);
    EXPECT_TRUE(s.messages.filter(QRegularExpression("^total = \\d\\.\\d\\dx10e\\d+ cells/mL$")).size() == 1)
        << s.messages.join("|").toStdString();
    EXPECT_EQ(s.messages.filter(QRegularExpression("^viability = \\d+\\.\\d %$")).size(), 1);
    ImReaderWriter reader;
    const std::string file = path("/mnt/ab_RAW.tif").toStdString();
    ASSERT_NE(reader.imread(file), nullptr);
    EXPECT_EQ(reader.imageWidth(), 2592);
    EXPECT_EQ(reader.serialText(), "SIM-7");
    EXPECT_FLOAT_EQ(reader.params()[0], 0.000495f);
    EXPECT_FLOAT_EQ(reader.params()[2], 1.40f);
    EXPECT_FLOAT_EQ(reader.params()[1], 1.0f); // volume offset missing: "1"
}

} // namespace
