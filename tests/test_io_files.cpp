// Data files shared by both programs: INI profile functions, counting-results
// log, TIFF reader/writer, small utilities. Files are checked from outside with
// tiffinfo/tiffdump and Python's csv module where they exist.
#include "param_names.h"
#include "tiff_earlier_layout.h"
#include "CSVReaderWriter.h"
#include "Commands.h"
#include "AtomicFile.h"
#include "FileLock.h"
#include "ImReaderWriter.h"
#include "IniReaderWriter.h"
#include "Sleep.h"
#include "Utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef IO_FILES_WRITER
#error "IO_FILES_WRITER must name the kill-safety child program"
#endif

namespace
{

// Every test runs on a fresh instrument root.
class FilesTest : public ::testing::Test
{
  protected:
    // KESTA_ROOT is an environment variable and so shared by the whole process: tests of this
    // fixture cannot run side by side in threads of one process. Child programs started with
    // QProcess inherit it, which lets the writer children work under the same temporary root. If
    // an ASSERT fails here, gtest skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("KESTA_ROOT", root.path().toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(root.path() + "/root/Kesta"));
        ASSERT_TRUE(QDir().mkpath(root.path() + "/mnt"));
        // Broken files make libtiff talk; the results are what is checked.
        TIFFSetErrorHandler(nullptr);
        // Both libtiff handlers are global to the process and nothing here puts them back, so they
        // stay silent for later tests too. When a TIFF test fails, remove these two lines for a
        // while to see what libtiff has to say.
        TIFFSetWarningHandler(nullptr);
    }
    // The directory itself goes later, when gtest destroys the fixture and with it the
    // QTemporaryDir member.
    void TearDown() override { qunsetenv("KESTA_ROOT"); }

    // Builds the path and nothing more. The folder exists from SetUp, but the file does not until
    // a test or the code under test writes it.
    std::string file(const QString &name) const { return (root.path() + "/root/Kesta/" + name).toStdString(); }

    QTemporaryDir root;
};

// A file that cannot be opened gives the text "<missing>" rather than an empty array. Several
// tests expect an empty file, and without this marker a file that is not there would pass for one.
QByteArray readAll(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// The function returns void because gtest's ASSERT macros need that. A failure leaves this helper
// but not the calling test, which carries on with whatever is on disk. The QFile closes on return,
// so the bytes are out before the code under test opens the path.
void writeBytes(const std::string &path, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct ToolResult {
    // Stays -1 when the program could not be started or did not end in time, so a comparison with
    // 0 fails in those cases as well.
    int exitCode = -1;
    QString out;
    QString err;
};

ToolResult runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ToolResult r;
    // Allows 10 seconds for the start and 60 for the run. On a timeout the default result goes
    // back and the QProcess destructor kills the tool, so no process is left running behind the
    // test.
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// ---------------------------------------------------------------- INI files

TEST_F(FilesTest, IniNewFileWithOneKeyHasExactBytes)
{
    const std::string ini = file("Kesta.ini");
    WritePrivateProfileString("Dilution Factor", "Factor", "2", ini);
    // The whole file is compared, which pins down the details: no blanks around the equals sign,
    // plain line feeds, one line feed at the end and no blank line before the first section.
    EXPECT_EQ(readAll(ini), QByteArray("[Dilution Factor]\nFactor=2\n"));
    std::string v;
    EXPECT_TRUE(ReadPrivateProfileString("Dilution Factor", "Factor", "9", v, ini));
    EXPECT_EQ(v, "2");
}

TEST_F(FilesTest, IniEditsKeepTheFormat)
{
    const std::string ini = file("Kesta.ini");
    WritePrivateProfileString("Dilution Factor", "Factor", "2", ini);
    WritePrivateProfileString("Liquid Lens Center Position2", "Position", "512", ini);
    EXPECT_EQ(readAll(ini),
              QByteArray("[Dilution Factor]\nFactor=2\n\n[Liquid Lens Center Position2]\nPosition=512\n"));
    // Rewriting a key changes its value line only.
    WritePrivateProfileString("Dilution Factor", "Factor", "10", ini);
    EXPECT_EQ(readAll(ini),
              QByteArray("[Dilution Factor]\nFactor=10\n\n[Liquid Lens Center Position2]\nPosition=512\n"));
    // A new key joins its section.
    WritePrivateProfileString("Liquid Lens Center Position2", "On", "yes", ini);
    // On comes before Position although it was written later, so the expected text does not follow
    // the order of the calls. Compare the whole file here: a check for the new line alone would
    // miss a section that was reordered or doubled.
    EXPECT_EQ(readAll(ini),
              QByteArray("[Dilution Factor]\nFactor=10\n\n[Liquid Lens Center Position2]\nOn=yes\nPosition=512\n"));
    // QSettings writes a blank in a section or key name as %20. The settings file must show the
    // plain blank instead, as in "Dilution Factor".
    EXPECT_FALSE(readAll(ini).contains("%20"));
    // No work files are left next to the settings file.
    EXPECT_EQ(QDir(root.path() + "/root/Kesta").entryList(QDir::Files), QStringList{"Kesta.ini"});
}

// The table fixes what counts as found. A key with an empty value is treated like a missing one
// and yields the default. An unquoted 1,2 is a list to QSettings and comes back joined as "1, 2"
// with a blank, while the quoted "a,b" stays one text without it.
TEST_F(FilesTest, IniMissingEmptyAndUnreadableGiveTheDefault)
{
    const std::string ini = file("p.ini");
    writeBytes(ini, "[Protocol]\nName=DEFAULT\nEmpty=\nList=1,2\nQuoted=\"a,b\"\n\n[Dilution Factor]\nFactor=4\n");
    struct Case {
        const char *section;
        const char *key;
        bool found;
        const char *result;
    } cases[] = {
        {"Protocol", "Name", true, "DEFAULT"},    {"Protocol", "Empty", false, "dflt"},
        {"Protocol", "Missing", false, "dflt"},   {"Nowhere", "Name", false, "dflt"},
        {"Protocol", "List", true, "1, 2"},       {"Protocol", "Quoted", true, "a,b"},
        {"Dilution Factor", "Factor", true, "4"},
    };
    for (const Case &c : cases) {
        // Starts with a text that is neither a value nor the default, so a call that returns false
        // without filling in the default shows up.
        std::string v = "junk";
        EXPECT_EQ(ReadPrivateProfileString(c.section, c.key, "dflt", v, ini), c.found) << c.section << "/" << c.key;
        EXPECT_EQ(v, c.result) << c.section << "/" << c.key;
    }
    std::string v;
    EXPECT_FALSE(ReadPrivateProfileString("Protocol", "Name", "dflt", v, file("none.ini")));
    EXPECT_EQ(v, "dflt");
    // A read must not leave an empty settings file behind, since later code could take its
    // presence for a saved configuration.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file("none.ini"))));
    // The path here is a folder, which counts as unreadable and gives false, just like a file that
    // does not exist.
    EXPECT_FALSE(ReadPrivateProfileString("Protocol", "Name", "dflt", v, root.path().toStdString()));
}

TEST_F(FilesTest, IniWriteCreatesAMissingFolderLikeQSettings)
{
    // SetUp creates root/Kesta but not root/Tovi, so the write itself has to make the folder.
    const std::string ini = (root.path() + "/root/Tovi/RiviRorod.ini").toStdString();
    WritePrivateProfileString("ShellMode", "On", "1", ini);
    EXPECT_EQ(readAll(ini), QByteArray("[ShellMode]\nOn=1\n"));
}

// Values the settings class must escape come back unchanged.
class IniValueTest : public FilesTest, public ::testing::WithParamInterface<std::pair<const char *, const char *>>
{
};

TEST_P(IniValueTest, StoredAsEscapedLineAndReadBack)
{
    const std::string ini = file("v.ini");
    const std::string value = GetParam().first;
    WritePrivateProfileString("5M", "Key", value, ini);
    EXPECT_EQ(readAll(ini), QByteArray("[5M]\nKey=") + GetParam().second + "\n");
    std::string back;
    EXPECT_TRUE(ReadPrivateProfileString("5M", "Key", "", back, ini));
    // The replacement matters for one row: a literal %20 in a value is stored and returned as a
    // blank, so "50%20off" reads back as "50 off". For the other rows it changes nothing and the
    // value must return exactly.
    EXPECT_EQ(back, QString::fromStdString(value).replace("%20", " ").toStdString());
}

std::string iniValueCaseName(const ::testing::TestParamInfo<std::pair<const char *, const char *>> &i)
{
    // gtest accepts letters, digits and underscores in the name of a case, so raw values such as
    // "a,b" or " lead" cannot be used directly.
    return testnames::sanitized(i.param.first);
}

INSTANTIATE_TEST_SUITE_P(Values, IniValueTest,
                         ::testing::Values(std::make_pair("0x1A", "0x1A"), std::make_pair("a,b", "\"a,b\""),
                                           std::make_pair("x=y", "\"x=y\""), std::make_pair("s;t", "\"s;t\""),
                                           std::make_pair(" lead", "\" lead\""),
                                           std::make_pair("back\\slash", "back\\\\slash"),
                                           std::make_pair("say \"hi\"", "say \\\"hi\\\""),
                                           std::make_pair("50%20off", "50 off")),
    iniValueCaseName);

TEST_F(FilesTest, IniReadsFilesOfTheOtherProgram)
{
    const std::string ini = file("Calibration_CUS.ini");
    // The key 0x3501 stands in two sections with different values, so an edit has to find its key
    // by section as well as by name.
    writeBytes(ini, "[VGA]\n0x3501=0x01\n\n[1280]\n0x3501=0x06\n0x3502=0x9C\n\n[Liquid Lens Center Position2]\n"
                    "Position=498\n");
    std::string v;
    EXPECT_TRUE(ReadPrivateProfileString("1280", "0x3502", "", v, ini));
    EXPECT_EQ(v, "0x9C");
    EXPECT_TRUE(ReadPrivateProfileString("Liquid Lens Center Position2", "Position", "", v, ini));
    EXPECT_EQ(v, "498");
    // Editing it keeps every section readable and written with blanks.
    WritePrivateProfileString("1280", "0x3501", "0x07", ini);
    const QByteArray text = readAll(ini);
    EXPECT_TRUE(text.contains("[Liquid Lens Center Position2]\nPosition=498\n"));
    EXPECT_TRUE(text.contains("[1280]\n0x3501=0x07\n0x3502=0x9C\n"));
}

TEST_F(FilesTest, IniThatIsNotIniFailsClearly)
{
    const std::string ini = file("broken.ini");
    QByteArray junk;
    // 7919 leaves 239 when divided by 256, and as that is odd, each run of 256 steps passes
    // through every byte value once: 0, 239, 222 and so on. The 4096 bytes thus hold NUL, line
    // feeds and brackets, and are the same in each run.
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>((i * 7919) & 0xff));
    writeBytes(ini, junk);
    std::string v;
    EXPECT_FALSE(ReadPrivateProfileString("Dilution Factor", "Factor", "1", v, ini));
    EXPECT_EQ(v, "1");
    // Writing adds the key where QSettings reads it; what it could not parse stays.
    WritePrivateProfileString("Dilution Factor", "Factor", "2", ini);
    EXPECT_TRUE(ReadPrivateProfileString("Dilution Factor", "Factor", "1", v, ini));
    EXPECT_EQ(v, "2");
    // A file that is damaged in part: the good key must survive both the read and the rewrite,
    // although a line without an equals sign and a section without its closing bracket follow it.
    writeBytes(ini, "[Protocol]\nName=P1\nstray line\n[Unclosed\n");
    EXPECT_TRUE(ReadPrivateProfileString("Protocol", "Name", "", v, ini));
    EXPECT_EQ(v, "P1");
    WritePrivateProfileString("Protocol", "Roundness", "5", ini);
    EXPECT_TRUE(ReadPrivateProfileString("Protocol", "Name", "", v, ini));
    EXPECT_EQ(v, "P1");
    EXPECT_TRUE(ReadPrivateProfileString("Protocol", "Roundness", "", v, ini));
    EXPECT_EQ(v, "5");
    // A folder in place of the file.
    const std::string dir = file("folder.ini");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    // The write has no result to check here, so the test looks at the effects: the read gives
    // false and the folder still stands, neither removed nor replaced by a file.
    WritePrivateProfileString("A", "B", "C", dir);
    EXPECT_FALSE(ReadPrivateProfileString("A", "B", "d", v, dir));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir)).isDir());
}

// Each write reads the file, changes one key and stores the whole text again. If two threads did
// this at once without taking turns, the later one would drop the other's key. All 100 keys are
// read back with values that differ, for example 324 for thread 3, key 24, so a lost or mixed-up
// write is seen.
TEST_F(FilesTest, IniWritesFromManyThreadsAllLand)
{
    const std::string ini = file("threads.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                WritePrivateProfileString("Thread " + std::to_string(t), "Key" + std::to_string(i),
                                          std::to_string(t * 100 + i), ini);
        });
    // The threads hold ini by reference, so they must be joined before the test returns and before
    // the reads below begin.
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) {
            std::string v;
            ASSERT_TRUE(ReadPrivateProfileString("Thread " + std::to_string(t), "Key" + std::to_string(i), "", v, ini));
            EXPECT_EQ(v, std::to_string(t * 100 + i));
        }
}

TEST_F(FilesTest, IniQuickRewritesOfTheSameSizeReadBackFresh)
{
    // Same size, same millisecond: QSettings' cache must not serve the old text.
    const std::string ini = file("fast.ini");
    // The remainder keeps the value at one digit, so the file size stays equal over all 200
    // rounds, while neighbouring rounds differ (9 is followed by 0). A stale read therefore cannot
    // pass by chance.
    for (int i = 0; i < 200; ++i) {
        const std::string value = std::to_string(i % 10);
        WritePrivateProfileString("Auto exposure", "On", value, ini);
        std::string v;
        ASSERT_TRUE(ReadPrivateProfileString("Auto exposure", "On", "", v, ini));
        ASSERT_EQ(v, value) << "round " << i;
    }
}

// The write of the profile functions' own description: QSettings sets the key in
// a copy of the file, then every "%20" of the text becomes a blank. Files the
// system writes must come out of the text writer byte for byte the same.
QByteArray writtenThroughQSettings(const QByteArray &before, const std::string &section, const std::string &key,
                                   const std::string &value)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/ref.ini";
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(before);
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(QString::fromLatin1(section.c_str()));
        settings.setValue(QString::fromLatin1(key.c_str()), QString::fromLatin1(value.c_str()));
        settings.endGroup();
        settings.sync();
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll().replace("%20", " ");
}

TEST_F(FilesTest, IniWritesGiveTheBytesOfQSettingsWrites)
{
    // Names and values of the system's files, and the ones QSettings escapes.
    const char *sections[] = {"Dilution Factor", "Auto exposure", "5M", "1280", "VGA", "Liquid Lens Center Position",
                              "Liquid Lens Center Position2", "CPU type", "Calibration Update Time", "a"};
    const char *keys[] = {"Factor", "On", "0x3501", "0x350A", "0x3400", "Value", "Key A", "Time", "b", "B"};
    const char *values[] = {"2", "yes", "0x1A", "10 Jan., 2027 09:41", "a,b", "x=y", "s;t", " lead", "trail ",
                            "back\\slash", "say \"hi\"", "50%20off", "@at", "", "\xe9t\xe9", "tab\there", "0x00"};
    std::mt19937 rng(31);
    const std::string ini = file("Kesta.ini");
    QByteArray expected;
    for (int i = 0; i < 400; ++i) {
        const std::string section = sections[rng() % (sizeof sections / sizeof *sections)];
        const std::string key = keys[rng() % (sizeof keys / sizeof *keys)];
        const std::string value = values[rng() % (sizeof values / sizeof *values)];
        expected = writtenThroughQSettings(expected, section, key, value);
        WritePrivateProfileString(section, key, value, ini);
        ASSERT_EQ(readAll(ini).toStdString(), expected.toStdString()) << "write " << i << ": [" << section << "] " << key << "=" << value;
    }
}

// Lines the writer does not write keep their bytes, also those QSettings reads
// differently than they stand: the serial number has no writer, its text would
// be lost for good.
TEST_F(FilesTest, IniWriteKeepsEveryOtherLineAsItStands)
{
    const QByteArray before = "; provisioned 2026-11-02\n"
                              "[Serial Number]\nNumber=KS-0042; lot 7\n\n"
                              "[RAM size]\nSize=\"1 GB\"\n\n"
                              "[Screen resolution]\nSize=800,480\n\n"
                              "[USB interface]\n  Number = 2.0  \nstray line\n\n"
                              "[Volume Factor]\r\nFactor=1.051234\r\n\r\n"
                              "[VGA]\n0x3501=0x1A\n0x3400=0x04\n";
    struct Case {
        const char *name;
        const char *section;
        const char *key;
        const char *value;
        QByteArray after;
    } cases[] = {
        {"a new section before the first that sorts after it", "Liquid Lens Center Position2", "Value", "1500",
         QByteArray(before).replace("[Serial Number]", "[Liquid Lens Center Position2]\nValue=1500\n\n[Serial Number]")},
        {"a new section at the end", "Volume Offset", "Offset", "1", before + "\n[Volume Offset]\nOffset=1\n"},
        {"a new key among unsorted ones", "VGA", "0x3502", "0x90", before + "0x3502=0x90\n"},
        {"a value changed in place", "VGA", "0x3501", "0x07", QByteArray(before).replace("0x3501=0x1A", "0x3501=0x07")},
        {"a line of odd blanks rewritten", "USB interface", "Number", "3", QByteArray(before).replace("  Number = 2.0  ", "Number=3")},
        {"a CRLF line rewritten", "Volume Factor", "Factor", "1.000000",
         QByteArray(before).replace("Factor=1.051234\r\n", "Factor=1.000000\n")},
    };
    const std::string ini = file("Kesta.ini");
    for (const Case &c : cases) {
        writeBytes(ini, before);
        WritePrivateProfileString(c.section, c.key, c.value, ini);
        EXPECT_EQ(readAll(ini).toStdString(), c.after.toStdString()) << c.name;
        std::string v;
        EXPECT_TRUE(ReadPrivateProfileString(c.section, c.key, "", v, ini)) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    // A new key in the section that ends the text without a line feed.
    writeBytes(ini, "[VGA]\n0x3501=0x1A");
    WritePrivateProfileString("VGA", "0x3502", "0x90", ini);
    EXPECT_EQ(readAll(ini), QByteArray("[VGA]\n0x3501=0x1A\n0x3502=0x90\n"));
    // A quote left open at the end would take in what follows it: that line goes.
    writeBytes(ini, "[VGA]\n0x3501=0x1A\n0x3502=\"0x90\n");
    WritePrivateProfileString("Volume Offset", "Offset", "1", ini);
    EXPECT_EQ(readAll(ini), QByteArray("[VGA]\n0x3501=0x1A\n\n[Volume Offset]\nOffset=1\n"));
}

// Several keys as one replace: the bytes of the writes one by one, one rename.
TEST_F(FilesTest, IniBatchIsOneReplaceWithTheBytesOfSingleWrites)
{
    const std::string one = file("one.ini");
    const std::string all = file("all.ini");
    const QByteArray start = "[5M]\n0x3501=0x01\n\n[VGA]\n0x3501=0x07\n0x3502=0xD0\n";
    writeBytes(one, start);
    writeBytes(all, start);
    std::vector<kio::ProfileEntry> entries;
    for (const char *section : {"VGA", "1280", "5M"})
        for (const char *key : {"0x350A", "0x350B", "0x3501", "0x3502"})
            entries.push_back({section, key, std::string("0x") + section[0] + key[5]});
    for (const kio::ProfileEntry &e : entries)
        WritePrivateProfileString(e.section, e.key, e.value, one);
    int replaces = 0;
    kio::setReplaceGate([&](const QString &) { return ++replaces > 0; });
    EXPECT_TRUE(WritePrivateProfileStrings(entries, all));
    kio::setReplaceGate(nullptr);
    EXPECT_EQ(replaces, 1);
    EXPECT_EQ(readAll(all), readAll(one));
}

// ---------------------------------------------------------------- work copies

TEST(WorkCopies, OneNameOfOurOwn)
{
    EXPECT_EQ(kio::workPathFor("/root/Kesta/Kesta.ini"), QString("/root/Kesta/Kesta.ini.kesta-part"));
    struct Case {
        const char *name;
        bool work;
    } cases[] = {{"Kesta.ini.kesta-part", true},  {"tovi.kesta-part", true},   {".kesta-part", false},
                 {"Kesta.ini", false},            {"Kesta.ini.tmp.aB3xYz", false}, {"Kesta.ini.kesta-part.1", false},
                 {"qt_temp.Xb1234", false},       {"a/b.kesta-part", false},  {"Kesta.ini.KESTA-PART", false}};
    for (const Case &c : cases)
        EXPECT_EQ(kio::isWorkName(c.name), c.work) << c.name;
}

TEST_F(FilesTest, ACutReplaceLeavesTheOldFileAndAWorkCopyTheCleanUpRemoves)
{
    const QString folder = root.path() + "/root/Kesta";
    const QString path = folder + "/Kesta_CountingResult.csv";
    ASSERT_TRUE(kio::replaceFile(path, "old"));
    kio::setReplaceGate([](const QString &) { return false; });
    EXPECT_FALSE(kio::replaceFile(path, "new"));
    kio::setReplaceGate(nullptr);
    EXPECT_EQ(readAll(path.toStdString()), QByteArray("old"));
    EXPECT_TRUE(QFile::exists(kio::workPathFor(path)));

    // The clean-up takes work copies only, a held one not: a writer of another
    // process still has it.
    writeBytes((folder + "/notes.txt").toStdString(), "kept");
    writeBytes((folder + "/Kesta.ini.tmp.aB3xYz").toStdString(), "kept");
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    writeBytes((folder + "/sub/x.kesta-part").toStdString(), "kept");
    ASSERT_TRUE(QFile::link("Kesta.ini", folder + "/tovi.kesta-part"));
    const QString held = folder + "/held.ini.kesta-part";
    writeBytes(held.toStdString(), "held");
    {
        // flock(2) locks belong to one opening of the file: this one stands for
        // the writer of another process.
        const int fd = ::open(QFile::encodeName(held).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_EQ(kio::removeWorkFiles(folder), 2);
        ::close(fd);
    }
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, QStringList({"Kesta.ini.tmp.aB3xYz", "Kesta_CountingResult.csv", "held.ini.kesta-part",
                                 "notes.txt", "sub"}));
    EXPECT_EQ(kio::removeWorkFiles(folder), 1);
    EXPECT_TRUE(kio::replaceFile(path, "new"));
    EXPECT_EQ(readAll(path.toStdString()), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(kio::workPathFor(path)));
}

// ---------------------------------------------------------------- results log

const char kHeader[] =
    "Name,Date,Total Cell,Live Cell,Dead Cell,Viability,Average Cell Size,Protocol,Total Num,Live Num,Dead Num";

// Makes one valid record that can be told from its neighbours. The minutes run from 10 to 59 to
// stay at two digits, and the total count is 245 + i. A non-zero totalOnly asks for a record whose
// live and dead columns are dashes.
void addRecord(CSVReaderWriter &log, int i, int totalOnly = 0, const std::string &name = "")
{
    log.fillDataField(name, "18/12/2026 10:" + std::to_string(10 + i % 50), 1.23f, 6, 245 + i, 1.0f, 6, 199, 2.3f, 5,
                      46, 81.25f, 12.44f, "DEFAULT", totalOnly);
}

// Every row of every file must have 11 columns for an outside CSV reader.
void expectElevenColumns(const std::vector<std::string> &files)
{
    // Python reads the files as a user's spreadsheet program might, independent of the class under
    // test. The latin-1 encoding accepts any byte, and newline='' leaves line ends to the csv
    // module. A file without rows fails, and so does a blank line, since it makes a row of 0
    // columns. The script stops at the first bad file.
    QStringList args{"-c", "import csv,sys\n"
                           "for p in sys.argv[1:]:\n"
                           "    rows=list(csv.reader(open(p,newline='',encoding='latin-1')))\n"
                           "    bad=[i for i,r in enumerate(rows) if len(r)!=11]\n"
                           "    if not rows or bad:\n"
                           "        print(p,'rows',len(rows),'bad',bad[:5]); sys.exit(1)\n"
                           "print('ok')\n"};
    for (const std::string &f : files)
        args << QString::fromStdString(f);
    const ToolResult r = runTool("python3", args);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
}

TEST_F(FilesTest, LogRecordTexts)
{
    // The limit of 1001 counts lines, so it covers the header and 1000 records. The constructor
    // already puts the header in, which is why three calls below give four lines.
    CSVReaderWriter log(1001);
    // Shows the rounding of the text columns. 81.25 is an exact tie in binary and becomes 81.2,
    // whereas the 8.05f two calls further down lies slightly above 8.05 as a float and becomes
    // 8.1.
    log.fillDataField("", "18/12/2026 10:15", 1.234f, 6, 245, 1.0f, 6, 199, 2.3f, 5, 46, 81.25f, 12.44f, "DEFAULT", 0);
    log.fillDataField("", "18/12/2026 10:16", 1.234f, 6, 245, 1.0f, 6, 199, 2.3f, 5, 46, 81.25f, 12.44f, "DEFAULT", 1);
    // Comma, CR and LF each turn into one blank, so "S,1\r\n" becomes "S 1" and two blanks and the
    // record stays on one line with 11 columns. The exponents are padded to two characters: 0
    // gives E00, 12 gives E12 and -3 gives E-3.
    log.fillDataField("S,1\r\n", "18/12/2026 10:17", 9.5f, -3, 7, 5.0f, 12, 3, 4.5f, 0, 4, 42.0f, 8.05f, "My,Proto\n",
                      0);
    const std::vector<std::string> lines = log.getCSV();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1], ",18/12/2026 10:15,1.23E06,1.00E06,2.30E05,81.2%,12.4,DEFAULT,245,199,46");
    EXPECT_EQ(lines[2], ",18/12/2026 10:16,1.23E06,-,-,-,12.4,DEFAULT,245,-,-");
    EXPECT_EQ(lines[3], "S 1  ,18/12/2026 10:17,9.50E-3,5.00E12,4.50E00,42.0%,8.1,My Proto ,7,3,4");

    const std::string csv = file("Kesta_CountingResult.csv");
    log.write(csv.c_str());
    // Line feeds stand between the lines and not after the last one. A line feed at the end would
    // come back as an extra empty record on the next read.
    EXPECT_EQ(readAll(csv),
              QByteArray(kHeader) + "\n" + lines[1].c_str() + "\n" + lines[2].c_str() + "\n" + lines[3].c_str());
    expectElevenColumns({csv});
}

TEST_F(FilesTest, LogKeepsAtMostAThousandRecords)
{
    CSVReaderWriter log(1001);
    for (int i = 0; i < 1000; ++i)
        addRecord(log, i);
    ASSERT_EQ(log.getCSV().size(), 1001u);
    // Taken before the log overflows, so that it can be compared with the line that moves up to
    // first place afterwards.
    const std::string second = log.getCSV()[2];
    addRecord(log, 1000, 0, "NEWEST");
    std::vector<std::string> lines = log.getCSV();
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1], second); // the record of line 2 went
    EXPECT_EQ(lines.back().rfind("NEWEST,", 0), 0u);

    const std::string csv = file("Kesta_CountingResult.csv");
    log.write(csv.c_str());
    // 1001 lines with a separator between each pair make 1000 line feeds.
    EXPECT_EQ(readAll(csv).count('\n'), 1000);

    // A file longer than the limit keeps its length; each append drops one record.
    QByteArray text = QByteArray(kHeader);
    for (int i = 0; i < 1100; ++i)
        text += "\n," + QByteArray::number(i) + ",1.00E06,-,-,-,1.0,P,1,-,-";
    writeBytes(file("long.csv"), text);
    CSVReaderWriter reread(1001);
    ASSERT_TRUE(reread.read(file("long.csv").c_str()));
    // Reading does not trim: the header and 1100 records give 1101 lines although the limit is
    // 1001. The append then removes record 0 and adds one, so the size is unchanged and record 1
    // follows the header.
    ASSERT_EQ(reread.getCSV().size(), 1101u);
    addRecord(reread, 0);
    lines = reread.getCSV();
    ASSERT_EQ(lines.size(), 1101u);
    EXPECT_EQ(lines[1], ",1,1.00E06,-,-,-,1.0,P,1,-,-");
    reread.write(file("long2.csv").c_str());
    expectElevenColumns({csv, file("long.csv"), file("long2.csv")});
}

TEST_F(FilesTest, LogReverseWriteIsNewestFirst)
{
    const std::string out = file("Temp.csv");
    CSVReaderWriter log(1001);
    log.reverseWrite(out.c_str());
    // With a header alone the file ends in a line feed, but as soon as there is a record the last
    // line has none. The checks below with three records and with one depend on this difference.
    EXPECT_EQ(readAll(out), QByteArray(kHeader) + "\n");
    expectElevenColumns({out});

    for (int i = 0; i < 3; ++i)
        addRecord(log, i, 0, "R" + std::to_string(i));
    log.reverseWrite(out.c_str());
    const std::vector<std::string> l = log.getCSV();
    EXPECT_EQ(readAll(out), QByteArray(kHeader) + "\n" + l[3].c_str() + "\n" + l[2].c_str() + "\n" + l[1].c_str());
    expectElevenColumns({out});

    CSVReaderWriter one(1001);
    addRecord(one, 0);
    one.reverseWrite(out.c_str());
    EXPECT_EQ(readAll(out), QByteArray(kHeader) + "\n" + one.getCSV()[1].c_str());

    CSVReaderWriter none(1001);
    // Erasing removes the header too, so nothing is left to write and the file becomes empty. This
    // differs from a new log, which still has its header.
    none.erase();
    none.reverseWrite(out.c_str());
    EXPECT_EQ(readAll(out), QByteArray());
}

TEST_F(FilesTest, LogReadWriteRoundTrip)
{
    const std::string csv = file("Kesta_CountingResult.csv");
    CSVReaderWriter fresh(1001);
    EXPECT_FALSE(fresh.read(csv.c_str())); // no file yet: the caller writes the header-only log
    fresh.write(csv.c_str());
    EXPECT_EQ(readAll(csv), QByteArray(kHeader));

    CSVReaderWriter log(1001);
    ASSERT_TRUE(log.read(csv.c_str()));
    // The object starts with a header and the file brings one as well. The read has to skip the
    // one in the file, or each start of a program would add another.
    EXPECT_EQ(log.getCSV().size(), 1u); // header not doubled
    addRecord(log, 1);
    addRecord(log, 2, 1);
    log.write(csv.c_str());
    CSVReaderWriter back(1001);
    ASSERT_TRUE(back.read(csv.c_str()));
    EXPECT_EQ(back.getCSV(), log.getCSV());

    // A trailing line feed and an empty file each add one empty record, which does not parse.
    writeBytes(csv, QByteArray(kHeader) + "\n,18/12/2026 10:00,1.00E06,-,-,-,1.0,P,1,-,-\n");
    CSVReaderWriter trailing(1001);
    ASSERT_TRUE(trailing.read(csv.c_str()));
    ASSERT_EQ(trailing.getCSV().size(), 3u);
    EXPECT_EQ(trailing.getCSV()[2], "");
    // parse takes eleven separate output references, one for each column, so an array saves naming
    // eleven variables.
    QString f[11];
    EXPECT_FALSE(trailing.parse("", f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]));
    writeBytes(csv, "");
    CSVReaderWriter empty(1001);
    ASSERT_TRUE(empty.read(csv.c_str()));
    // The constructor's header comes first, and the empty text is taken as one empty record rather
    // than as none.
    EXPECT_EQ(empty.getCSV(), (std::vector<std::string>{kHeader, ""}));

    // The header anywhere is skipped; a folder cannot be read.
    writeBytes(csv, QByteArray(",a,1,2,3,4,5,6,7,8,9\n") + kHeader + "\n,b,1,2,3,4,5,6,7,8,9");
    CSVReaderWriter skip(1001);
    ASSERT_TRUE(skip.read(csv.c_str()));
    // The header line between the two records is dropped, the records keep their order, and the
    // object's own header stays on top.
    EXPECT_EQ(skip.getCSV(), (std::vector<std::string>{kHeader, ",a,1,2,3,4,5,6,7,8,9", ",b,1,2,3,4,5,6,7,8,9"}));
    // A log edited on another system, with CR LF line ends: its header is still the header.
    writeBytes(csv, QByteArray(kHeader) + "\r\n,a,1,2,3,4,5,6,7,8,9\r\n");
    CSVReaderWriter crlf(1001);
    ASSERT_TRUE(crlf.read(csv.c_str()));
    // The three lines are the header, the record with its CR, and the empty record that follows
    // the last line feed.
    ASSERT_EQ(crlf.getCSV().size(), 3u);
    EXPECT_EQ(crlf.getCSV()[0], kHeader);
    EXPECT_EQ(crlf.getCSV()[1], ",a,1,2,3,4,5,6,7,8,9\r") << "records are kept as they are";
    crlf.write(csv.c_str());
    EXPECT_EQ(readAll(csv).count(kHeader), 1) << "one header in the rewritten log";
    CSVReaderWriter folder(1001);
    EXPECT_FALSE(folder.read(root.path().toStdString().c_str()));
    // A null path is refused with false in the same way as a path that cannot be read.
    EXPECT_FALSE(folder.read(nullptr));

    // After an erase the log writes an empty file; a new log a header alone.
    log.erase();
    EXPECT_TRUE(log.getCSV().empty());
    log.write(csv.c_str());
    EXPECT_EQ(readAll(csv), QByteArray());
}

// Three of the eleven fields are enough to see a shift: the first, the second and the last. Had
// the split gone wrong by one field, the last would hold the value of its neighbour. Rows that
// must be refused leave the texts empty, as they are not compared.
struct ParseCase {
    const char *line;
    bool ok;
    const char *name;
    const char *date;
    const char *deadNumber;
};

class LogParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(LogParseTest, SplitsIntoElevenFieldsOrRefuses)
{
    const ParseCase &c = GetParam();
    CSVReaderWriter log(1001);
    QString f[11];
    // The marker proves that a refused line leaves all eleven outputs alone, so a caller never
    // sees half a record.
    for (QString &s : f)
        s = "untouched";
    EXPECT_EQ(log.parse(c.line, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]), c.ok);
    if (c.ok) {
        EXPECT_EQ(f[0], c.name);
        EXPECT_EQ(f[1], c.date);
        EXPECT_EQ(f[10], c.deadNumber);
    } else {
        for (const QString &s : f)
            EXPECT_EQ(s, "untouched");
    }
}

// The rules the rows pin down: a leading comma means an empty name, and runs of commas after the
// name or at the end are skipped, so "S1,,d,1,...,9,," still gives S1, d and nine values. An empty
// field in the middle is refused, as are 10 and 12 fields. The header itself has eleven fields and
// therefore parses, so a caller cannot use parse to tell it from a record.
INSTANTIATE_TEST_SUITE_P(
    Lines, LogParseTest,
    ::testing::Values(ParseCase{",18/12/2026 10:15,1.23E06,1.00E06,2.30E05,81.3%,12.4,DEFAULT,245,199,46", true, "",
                                "18/12/2026 10:15", "46"},
                      ParseCase{"S1,18/12/2026 10:15,1.23E06,-,-,-,12.4,DEFAULT,245,-,-", true, "S1",
                                "18/12/2026 10:15", "-"},
                      ParseCase{"S1,,d,1,2,3,4,5,6,7,8,9,,", true, "S1", "d", "9"}, // comma runs skipped
                      ParseCase{"", false, "", "", ""}, ParseCase{"no comma at all", false, "", "", ""},
                      ParseCase{",d,1,2,3,4,5,6,7,8", false, "", "", ""},      // 10 fields
                      ParseCase{",d,1,2,,3,4,5,6,7,8", false, "", "", ""},     // empty field in the middle
                      ParseCase{",d,1,2,3,4,5,6,7,8,9,10", false, "", "", ""}, // 12 fields
                      ParseCase{",,,,,,,,,,,,,", false, "", "", ""}, ParseCase{"\xff\xfe,\x01", false, "", "", ""},
                      ParseCase{"Name,Date,Total Cell,Live Cell,Dead Cell,Viability,Average Cell Size,Protocol,"
                                "Total Num,Live Num,Dead Num",
                                true, "Name", "Date", "Dead Num"}),
    testnames::ByNameAndRow());

TEST_F(FilesTest, LogReplaceNameOfTheLastRecord)
{
    const std::string csv = file("Kesta_CountingResult.csv");
    CSVReaderWriter log(1001);
    // There is no last record yet, and the header must not be taken for one and get the name in
    // its first column.
    log.replaceName("S1"); // header only: nothing changes
    EXPECT_EQ(log.getCSV(), std::vector<std::string>{kHeader});

    addRecord(log, 0);
    addRecord(log, 1);
    const std::string first = log.getCSV()[1];
    // addRecord was called without a name, so this line starts with its comma and the expected
    // result is simply the new name put in front.
    const std::string rest = log.getCSV()[2];
    log.replaceName("S1");
    EXPECT_EQ(log.getCSV()[2], "S1" + rest);
    EXPECT_EQ(log.getCSV()[1], first);
    log.replaceName("Sample (2)");
    // The second call replaces S1 instead of adding to it, as the comparison still uses the text
    // without a name.
    EXPECT_EQ(log.getCSV()[2], "Sample (2)" + rest);
    log.replaceName("a,b\nc"); // would split the record
    EXPECT_EQ(log.getCSV()[2], "a b c" + rest);
    QString f[11];
    EXPECT_TRUE(log.parse(log.getCSV()[2], f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]));
    EXPECT_EQ(f[0], "a b c");
    log.write(csv.c_str());
    expectElevenColumns({csv});

    // A last record that does not split: the name goes in front.
    CSVReaderWriter broken(1001);
    writeBytes(csv, QByteArray(kHeader) + "\nbroken,line");
    ASSERT_TRUE(broken.read(csv.c_str()));
    // With two fields instead of eleven there is no telling where the old name ends, so the whole
    // line is kept behind the new name.
    broken.replaceName("S2");
    EXPECT_EQ(broken.getCSV()[1], "S2broken,line");
}

TEST_F(FilesTest, LogFromGarbageNeverCrashes)
{
    // A constant seed makes each run use the same texts, so a failure can be repeated.
    std::mt19937 rng(7);
    const std::string csv = file("garbage.csv");
    const int rounds =
        qEnvironmentVariableIsSet("KESTA_FUZZ_ROUNDS") ? qEnvironmentVariableIntValue("KESTA_FUZZ_ROUNDS") : 50;
    for (int round = 0; round < rounds; ++round) {
        QByteArray junk;
        const int n = static_cast<int>(rng() % 4000);
        for (int i = 0; i < n; ++i) {
            // Of ten draws, three give a comma, one a line feed and six any byte. Purely random
            // bytes would hold few separators and would hardly reach the splitting of fields and
            // records.
            const unsigned r = rng() % 10;
            junk.append(r < 3 ? ',' : r < 4 ? '\n' : static_cast<char>(rng() & 0xff));
        }
        writeBytes(csv, junk);
        CSVReaderWriter log(1001);
        ASSERT_TRUE(log.read(csv.c_str()));
        QString f[11];
        // The results are ignored on purpose: lines may parse or not. What counts is that parsing,
        // renaming, appending and both ways of writing get through such a log without a crash.
        for (const std::string &line : log.getCSV())
            log.parse(line, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]);
        log.replaceName("S");
        addRecord(log, round);
        log.write(csv.c_str());
        log.reverseWrite(file("garbage2.csv").c_str());
    }
}

// ---------------------------------------------------------------- TIFF files

constexpr int W = 2592;
// Both sides are 27 times those of the thumbnail: 96 x 27 = 2592 and 72 x 27 = 1944. The checks of
// the thumbnail pixels rely on this whole-number step.
constexpr int H = 1944;

// Makes an RGB image in which a shifted row, a wrong stride or swapped channels change the bytes.
// The channels use different rules with the prime periods 251, 241 and 239, so they do not repeat
// in step with the image width. The pixel at x 300, y 250 for example is 49, 9, 92.
std::vector<unsigned char> pattern(int w, int h)
{
    std::vector<unsigned char> img(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &img[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(x % 251);
            p[1] = static_cast<unsigned char>(y % 241);
            p[2] = static_cast<unsigned char>((x / 7 + y / 5) % 239);
        }
    return img;
}

void storeResults(ImReaderWriter &rw)
{
    // Mostly distinct values in the order of the setter, so that two swapped fields are noticed.
    // The ninth argument, 2, is the dilution, and the last is negative to check that the sign
    // survives the unsigned tag in the file.
    rw.setCountedResults(1.23f, 6, 1.0f, 6, 2.3f, 5, 81.3f, 12.4f, 2, 245, 199, 46, 0.5f, 7, 8, 0.25f, 9, -1);
}

// Collects the eighteen outputs by type, floats and integers each in the order of the getter. The
// dilution comes out as a float and sits in f[5].
struct Results {
    float f[8] = {};
    int i[10] = {};
};

Results fetchResults(ImReaderWriter &rw)
{
    Results r;
    rw.getCountingResults(r.f[0], r.i[0], r.f[1], r.i[1], r.f[2], r.i[2], r.f[3], r.f[4], r.f[5], r.i[3], r.i[4],
                          r.i[5], r.f[6], r.i[6], r.i[7], r.f[7], r.i[8], r.i[9]);
    return r;
}

void expectStoredResults(ImReaderWriter &rw)
{
    const Results r = fetchResults(rw);
    // Same values as in storeResults, regrouped by type; change both together. The comparison is
    // exact because the numbers are stored as floats and not converted to text on the way.
    const float f[8] = {1.23f, 1.0f, 2.3f, 81.3f, 12.4f, 2.0f, 0.5f, 0.25f};
    const int i[10] = {6, 6, 5, 245, 199, 46, 7, 8, 9, -1};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(r.f[k], f[k]) << "float " << k;
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(r.i[k], i[k]) << "int " << k;
}

void expectZeroResults(ImReaderWriter &rw)
{
    const Results r = fetchResults(rw);
    for (float v : r.f)
        EXPECT_EQ(v, 0.0f);
    for (int v : r.i)
        EXPECT_EQ(v, 0);
}

// Tag lines of tiffdump: tag number -> "TYPE count".
QMap<int, QString> dumpedTags(const QString &dump, int directory)
{
    QMap<int, QString> tags;
    // Starts before the first directory and goes up at each "Directory " heading, so the first one
    // counts as 0 and lines above it belong to none.
    int dir = -1;
    // tiffdump prints tags it has no name for as "33600 (0x8340) ASCII (2) 6<...", and known ones
    // as "Compression (259) SHORT (3) 1<...". The tag number thus stands in a different place,
    // which takes two patterns. Both capture number, type and count in that order, so the first
    // example becomes the entry 33600 with "ASCII 6".
    const QRegularExpression tagLine(QStringLiteral("^(\\d+) \\(0x[0-9a-fA-F]+\\) (\\w+) \\(\\d+\\) (\\d+)<"));
    const QRegularExpression named(QStringLiteral("^\\w+ \\((\\d+)\\) (\\w+) \\(\\d+\\) (\\d+)<"));
    for (const QString &line : dump.split('\n')) {
        if (line.startsWith("Directory "))
            ++dir;
        if (dir != directory)
            continue;
        QRegularExpressionMatch m = tagLine.match(line);
        if (!m.hasMatch())
            m = named.match(line);
        if (m.hasMatch())
            tags[m.captured(1).toInt()] = m.captured(2) + " " + m.captured(3);
    }
    return tags;
}

TEST_F(FilesTest, TiffFullFrameCheckedFromOutsideAndReadBack)
{
    const std::string tif = file("S1_TAG.tif");
    const std::vector<unsigned char> img = pattern(W, H);
    ImReaderWriter rw;
    storeResults(rw);
    const std::string calibration = "0x069C";
    ASSERT_TRUE(rw._writeTiff(tif, const_cast<unsigned char *>(img.data()), "Serial number=K1,Software version=1.2.3",
                              1, "1.2.3", "K-0042", calibration.c_str(), 1.5f, -0.25f, 4.0f, 0.125f, W, H));

    const ToolResult info = runTool("tiffinfo", {QString::fromStdString(tif)});
    ASSERT_EQ(info.exitCode, 0) << info.out.toStdString();
    // Two directories are expected: the full image first, then its thumbnail.
    EXPECT_EQ(info.out.count("TIFF Directory at offset"), 2);
    EXPECT_EQ(info.out.count("Compression Scheme: LZW"), 2);
    EXPECT_TRUE(info.out.contains("Image Width: 2592 Image Length: 1944"));
    EXPECT_TRUE(info.out.contains("Image Width: 96 Image Length: 72"));
    EXPECT_TRUE(info.out.contains("ImageDescription: Serial number=K1,Software version=1.2.3"));

    const ToolResult dump = runTool("tiffdump", {QString::fromStdString(tif)});
    ASSERT_EQ(dump.exitCode, 0) << dump.out.toStdString();
    const QMap<int, QString> dir0 = dumpedTags(dump.out, 0);
    EXPECT_EQ(dir0.value(256), "SHORT 1");
    EXPECT_EQ(dir0.value(258), "SHORT 3");
    // Counts of texts include the closing NUL: the description has 39 characters and gives 40.
    EXPECT_EQ(dir0.value(270), "ASCII 40");
    EXPECT_EQ(dir0.value(277), "SHORT 1");
    EXPECT_EQ(dir0.value(33600), "ASCII 6"); // "1.2.3" and its NUL
    EXPECT_EQ(dir0.value(33601), "ASCII 7");
    EXPECT_EQ(dir0.value(33602), "ASCII 7");
    EXPECT_EQ(dir0.value(33603), "FLOAT 4");
    EXPECT_EQ(dir0.value(33604), "FLOAT 8");
    EXPECT_EQ(dir0.value(33605), "LONG 10");
    EXPECT_TRUE(dump.out.contains("33600 (0x8340) ASCII (2) 6<1.2.3\\0>"));
    // The order in the file is not that of the getter: the ninth integer, 9, stands before the
    // eighth, 8. The -1 appears as 4294967295 because LONG is unsigned, and the reader has to turn
    // it back.
    EXPECT_TRUE(dump.out.contains("33605 (0x8345) LONG (4) 10<6 6 5 245 199 46 7 9 8 4294967295>"));
    EXPECT_TRUE(dump.out.contains("Compression (259) SHORT (3) 1<5>"));
    // The version text belongs to the first directory alone, so _readThumbnail cannot get it from
    // the directory that holds the thumbnail's pixels.
    const QMap<int, QString> dir1 = dumpedTags(dump.out, 1);
    EXPECT_FALSE(dir1.contains(33600));
    EXPECT_EQ(dump.out.count(QRegularExpression("PlanarConfig \\(284\\) SHORT \\(3\\) 1<1>")), 2);

    // The thumbnail as libtiff's own tool decodes it.
    const ToolResult thumb = runTool("tiffinfo", {"-d", "-1", QString::fromStdString(tif)});
    ASSERT_EQ(thumb.exitCode, 0);
    const int strip = thumb.out.indexOf("Strip 0:");
    ASSERT_GE(strip, 0);
    QByteArray decoded;
    // Skips the 8 characters of "Strip 0:" and reads the rest as hex bytes. The size check of 96 x
    // 72 x 3 = 20736 bytes also shows that the thumbnail is one strip, since the heading of a
    // second one would be parsed as additional bytes.
    for (const QString &hex : thumb.out.mid(strip + 8).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        decoded.append(static_cast<char>(hex.toInt(nullptr, 16)));
    ASSERT_EQ(decoded.size(), 96 * 72 * 3);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(static_cast<unsigned char>(decoded[(y * 96 + x) * 3 + c]),
                          img[(static_cast<size_t>(27 * y) * W + 27 * x) * 3 + c])
                    << x << "," << y;

    // Read back by the object (a fresh one, and after other values were loaded).
    ImReaderWriter reader;
    // Fills the object with other numbers first, so a field that the reader forgets to load is
    // seen as a 9.
    reader.setCountedResults(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    // Gives 1 for a file of two directories. Files with one directory and files that cannot be
    // read both give 0, as later tests show, so 0 means that there is no thumbnail to read.
    EXPECT_EQ(reader.getTiffDirectoryCounts(tif), 1);
    const unsigned char *t = reader._readThumbnail(tif);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(reader.thumbnailWidth(), 96);
    EXPECT_EQ(reader.thumbnailHeight(), 72);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x) {
            const unsigned char *src = &img[(static_cast<size_t>(27 * y) * W + 27 * x) * 3];
            // The returned thumbnail has four bytes per pixel with the colours reversed: blue,
            // green, red and then an opaque 255. The file itself and imread keep red first with
            // three bytes.
            const unsigned char *px = t + (y * 96 + x) * 4;
            ASSERT_EQ(px[0], src[2]);
            ASSERT_EQ(px[1], src[1]);
            ASSERT_EQ(px[2], src[0]);
            ASSERT_EQ(px[3], 255);
        }
    expectStoredResults(reader);
    EXPECT_EQ(reader.versionText(), "1.2.3");
    EXPECT_EQ(reader.serialText(), "K-0042");
    EXPECT_EQ(reader.calibrationText(), calibration);

    ImReaderWriter full;
    const unsigned char *pixels = full.imread(tif);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(full.readStatus(), 1);
    EXPECT_EQ(full.imageWidth(), W);
    EXPECT_EQ(full.imageHeight(), H);
    // The buffer is RGB without padding between rows, 2592 x 1944 x 3 bytes, and must equal the
    // source since LZW loses nothing.
    EXPECT_EQ(0, std::memcmp(pixels, img.data(), img.size()));
    expectStoredResults(full);
    EXPECT_EQ(full.versionText(), "1.2.3");
    EXPECT_EQ(full.params()[0], 1.5f);
    EXPECT_EQ(full.params()[1], -0.25f);
    EXPECT_EQ(full.params()[2], 4.0f);
    EXPECT_EQ(full.params()[3], 0.125f);
}

class TiffCompressionTest : public FilesTest, public ::testing::WithParamInterface<std::pair<int, int>>
{
};

TEST_P(TiffCompressionTest, ArgumentSelectsTheCode)
{
    const std::string tif = file("c.tif");
    const std::vector<unsigned char> img = pattern(192, 144);
    ImReaderWriter rw;
    ASSERT_TRUE(rw._writeTiff(tif, const_cast<unsigned char *>(img.data()), "d", GetParam().first, "v", "s", "c", 0, 0,
                              0, 0, 192, 144));
    const ToolResult dump = runTool("tiffdump", {QString::fromStdString(tif)});
    EXPECT_TRUE(dump.out.contains(QString("Compression (259) SHORT (3) 1<%1>").arg(GetParam().second)))
        << dump.out.toStdString();
    ImReaderWriter reader;
    ASSERT_NE(reader.imread(tif), nullptr);
    if (GetParam().second != COMPRESSION_JPEG) { // lossy
        EXPECT_EQ(0, std::memcmp(reader.getBuf(), img.data(), img.size()));
    }
}

std::string compressionCaseName(const ::testing::TestParamInfo<std::pair<int, int>> &i)
{
    return "Argument" + std::to_string(i.param.first);
}

// Each pair is the argument of _writeTiff and the code expected in tag 259: 0 gives 1 (none), 1
// gives 5 (LZW) and 7 gives 7 (JPEG). The argument is not the TIFF code itself, so passing 5 for
// LZW would not be covered by these rows.
INSTANTIATE_TEST_SUITE_P(Codes, TiffCompressionTest,
                         ::testing::Values(std::make_pair(0, 1), std::make_pair(1, 5), std::make_pair(7, 7)),
    compressionCaseName);

TEST_F(FilesTest, TiffWithoutDescriptionStillHasThumbnail)
{
    const std::string tif = file("nodesc.tif");
    const std::vector<unsigned char> img = pattern(960, 720);
    ImReaderWriter rw;
    storeResults(rw);
    // This overload takes no description: the compression follows the pixels directly. Tag 270
    // must then be absent rather than empty, while the thumbnail and the result tags are written
    // as usual.
    ASSERT_TRUE(rw._writeTiff(tif, const_cast<unsigned char *>(img.data()), 1, "", "", "", 1, 2, 3, 4, 960, 720));
    const ToolResult dump = runTool("tiffdump", {QString::fromStdString(tif)});
    const QMap<int, QString> dir0 = dumpedTags(dump.out, 0);
    EXPECT_FALSE(dir0.contains(270));
    EXPECT_EQ(dir0.value(33600), "ASCII 1"); // an empty text is its NUL alone
    EXPECT_EQ(dir0.value(33605), "LONG 10");
    ImReaderWriter reader;
    const unsigned char *t = reader._readThumbnail(tif);
    ASSERT_NE(t, nullptr);
    // 960/96 = 10, 720/72 = 10: rows step by 10 rows of this width (not of 2592).
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x) {
            const unsigned char *src = &img[(static_cast<size_t>(10 * y) * 960 + 10 * x) * 3];
            const unsigned char *px = t + (y * 96 + x) * 4;
            ASSERT_EQ(px[0], src[2]) << x << "," << y;
            ASSERT_EQ(px[1], src[1]) << x << "," << y;
            ASSERT_EQ(px[2], src[0]) << x << "," << y;
        }
    EXPECT_EQ(reader.versionText(), "");
    expectStoredResults(reader);
}

TEST_F(FilesTest, TiffOfTheQcToolHasOneDirectoryAndNoResults)
{
    const std::string tif = file("qc_RAW.tif");
    const std::vector<unsigned char> img = pattern(1280, 960);
    ImReaderWriter qc;
    storeResults(qc); // must not leak into the file
    // Returns 1 or 0 as a number, where _writeTiff gives a bool.
    EXPECT_EQ(qc._writeQcTiff(tif, const_cast<unsigned char *>(img.data()), 1, "", "K-0042", "", 2.5f, 0.5f, 4.0f,
                              0.75f, 1280, 960),
              1);
    EXPECT_EQ(qc.getBuf(), nullptr); // the caller's pixels were written directly

    const ToolResult dump = runTool("tiffdump", {QString::fromStdString(tif)});
    EXPECT_EQ(dump.out.count(QRegularExpression("^Directory ", QRegularExpression::MultilineOption)), 1);
    const QMap<int, QString> dir0 = dumpedTags(dump.out, 0);
    EXPECT_FALSE(dir0.contains(270));
    EXPECT_EQ(dir0.value(33600), "ASCII 1");
    EXPECT_EQ(dir0.value(33601), "ASCII 7");
    EXPECT_EQ(dir0.value(33603), "FLOAT 4");
    EXPECT_FALSE(dir0.contains(33604));
    EXPECT_FALSE(dir0.contains(33605));
    // The 1 here is the number of values in the tag, not the compression code.
    EXPECT_EQ(dir0.value(259), "SHORT 1");

    // Read with a reader that holds the results of an instrument file.
    ImReaderWriter reader;
    storeResults(reader);
    EXPECT_EQ(reader.getTiffDirectoryCounts(tif), 0);
    EXPECT_EQ(reader._readThumbnail(tif), nullptr);
    // The reader clears the results even when it returns null for want of a thumbnail. Otherwise a
    // list of files would show the counts of the previous instrument file next to this one. They
    // are stored again below so that imread is put to the same test.
    expectZeroResults(reader);
    storeResults(reader);
    ASSERT_NE(reader.imread(tif), nullptr);
    EXPECT_EQ(reader.imageWidth(), 1280);
    EXPECT_EQ(0, std::memcmp(reader.getBuf(), img.data(), img.size()));
    EXPECT_EQ(reader.versionText(), "");
    EXPECT_EQ(reader.serialText(), "K-0042");
    EXPECT_EQ(reader.calibrationText(), "");
    EXPECT_EQ(reader.params()[0], 2.5f);
    EXPECT_EQ(reader.params()[3], 0.75f);
    expectZeroResults(reader);

    EXPECT_EQ(qc._writeQcTiff(root.path().toStdString() + "/no/such/dir/x.tif", const_cast<unsigned char *>(img.data()),
                              1, "", "", "", 0, 0, 0, 0, 1280, 960),
              0);
    // Null pixels are refused with 0, and a width of 0 makes _writeTiff below return false.
    EXPECT_EQ(qc._writeQcTiff(tif, nullptr, 1, "", "", "", 0, 0, 0, 0, 1280, 960), 0);
    EXPECT_FALSE(qc._writeTiff(tif, const_cast<unsigned char *>(img.data()), "", 1, "", "", "", 0, 0, 0, 0, 0, 960));
}

// The instrument's earlier files count their texts without the terminating zero
// (a text of up to 4 bytes then sits in the entry itself): both readers get every
// character, as they do from a file in the standard form.
TEST_F(FilesTest, TiffTextsCountedWithoutTheirZeroReadWhole)
{
    const std::string tif = file("E1_TAG.tif");
    const std::vector<unsigned char> img = pattern(960, 720);
    ImReaderWriter rw;
    storeResults(rw);
    ASSERT_TRUE(rw._writeTiff(tif, const_cast<unsigned char *>(img.data()), "d", 1, "1.2.3", "K-42", "", 1.5f, 0, 4.0f,
                              0, 960, 720));
    ASSERT_EQ(tifflayout::dropTextTerminators(QString::fromStdString(tif)), 3);

    const ToolResult dump = runTool("tiffdump", {QString::fromStdString(tif)});
    ASSERT_EQ(dump.exitCode, 0) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains("33600 (0x8340) ASCII (2) 5<1.2.3>")) << dump.out.toStdString();
    EXPECT_TRUE(dump.out.contains("33601 (0x8341) ASCII (2) 4<K-42>")) << dump.out.toStdString();
    EXPECT_EQ(dumpedTags(dump.out, 0).value(33602), "ASCII 0");

    ImReaderWriter review; // the review screen: thumbnail and stored values
    review.setCountedResults(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    EXPECT_EQ(review.getTiffDirectoryCounts(tif), 1);
    ASSERT_NE(review._readThumbnail(tif), nullptr);
    EXPECT_EQ(review.versionText(), "1.2.3");
    EXPECT_EQ(review.serialText(), "K-42");
    EXPECT_EQ(review.calibrationText(), "");
    expectStoredResults(review);

    ImReaderWriter viewer; // the full-resolution viewer
    ASSERT_NE(viewer.imread(tif), nullptr);
    EXPECT_EQ(0, std::memcmp(viewer.getBuf(), img.data(), img.size()));
    EXPECT_EQ(viewer.versionText(), "1.2.3");
    EXPECT_EQ(viewer.serialText(), "K-42");
    EXPECT_EQ(viewer.params()[2], 4.0f);
}

// Writes a TIFF with libtiff directly: the layouts other programs may leave on a stick.
struct RawTiff {
    // The defaults are a layout that imread accepts: 192 x 144, three samples of 8 bits,
    // interleaved, in strips. Each test row changes what it needs, and a thumbWidth of 0 means
    // that no second directory is written.
    int width = 192, height = 144, samples = 3, bits = 8, planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    bool withResult1 = true, withResult2 = true;
    int thumbWidth = 0, thumbHeight = 0, thumbSamples = 3, thumbExtra = 0;

    bool write(const std::string &path) const
    {
        // Has to run before fields 33604 and 33605 are set, because libtiff refuses to set a tag
        // that it does not know.
        ImReaderWriter().getTiffDirectoryCounts(""); // installs the private tags
        TIFF *t = TIFFOpen(path.c_str(), "w");
        if (!t)
            return false;
        writeDir(t, width, height, samples, 0);
        if (thumbWidth) {
            // Finishes the first directory and begins an empty one, so all fields have to be set
            // again. The last directory is written by TIFFClose.
            TIFFWriteDirectory(t);
            writeDir(t, thumbWidth, thumbHeight, thumbSamples, thumbExtra);
        }
        TIFFClose(t);
        return true;
    }

    void writeDir(TIFF *t, int w, int h, int spp, int extra) const
    {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        if (extra) {
            const uint16_t types[2] = {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED};
            // Must follow SAMPLESPERPIXEL, as libtiff rejects more extra samples than the image
            // has samples. With extra = 1 just the first type, alpha, is used; with 2 the second
            // is declared as unspecified.
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, extra, types);
        }
        const float r1[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const uint32_t r2[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        if (withResult1)
            TIFFSetField(t, 33604, 8u, r1);
        if (withResult2)
            TIFFSetField(t, 33605, 10u, r2);
        // One byte value throughout makes decoded data easy to recognise whatever the layout. The
        // division gives 1 byte per sample for 8 bits and 2 for 16.
        std::vector<unsigned char> data(static_cast<size_t>(w) * h * spp * (bits / 8), 0x5a);
        if (tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            // The size can be asked for only after the tile width and length are set. TIFF
            // requires both to be multiples of 16.
            std::vector<unsigned char> tile(TIFFTileSize(t), 0x5a);
            for (uint32_t tl = 0; tl < TIFFNumberOfTiles(t); ++tl)
                TIFFWriteEncodedTile(t, tl, tile.data(), static_cast<tmsize_t>(tile.size()));
        } else if (planar == PLANARCONFIG_SEPARATE) {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
            // With separate planes each sample has its own strips. As a strip covers all h rows
            // there is one per sample, and its number equals that of the sample.
            for (int s = 0; s < spp; ++s)
                TIFFWriteEncodedStrip(t, s, data.data(), static_cast<tmsize_t>(w) * h * (bits / 8));
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
            TIFFWriteEncodedStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size()));
        }
    }
};

struct BadTiffCase {
    const char *what;
    RawTiff layout;
    bool imageReads;
    bool thumbnailReads;
};

class TiffLayoutTest : public FilesTest, public ::testing::WithParamInterface<BadTiffCase>
{
};

TEST_P(TiffLayoutTest, ReadersCheckTheLayout)
{
    const BadTiffCase &c = GetParam();
    const std::string tif = file("layout.tif");
    ASSERT_TRUE(c.layout.write(tif));
    ImReaderWriter rw;
    unsigned char *img = rw.imread(tif);
    EXPECT_EQ(img != nullptr, c.imageReads);
    EXPECT_EQ(rw.readStatus(), c.imageReads ? 1 : 0);
    if (img) {
        EXPECT_EQ(rw.imageWidth(), c.layout.width);
        EXPECT_EQ(rw.imageHeight(), c.layout.height);
        // Looks at the last byte of width x height x 3, which shows that the image was decoded to
        // its end and not just in its first rows.
        EXPECT_EQ(img[static_cast<size_t>(rw.imageWidth()) * rw.imageHeight() * 3 - 1], 0x5a);
    }
    const unsigned char *t = rw._readThumbnail(tif);
    EXPECT_EQ(t != nullptr, c.thumbnailReads);
    if (t) {
        EXPECT_EQ(rw.thumbnailWidth(), c.layout.thumbWidth);
        EXPECT_EQ(rw.thumbnailHeight(), c.layout.thumbHeight);
        // Alpha only with exactly one extra sample.
        EXPECT_EQ(t[3], c.layout.thumbExtra == 1 ? 0x5a : 0xff);
    }
}

// Starts from the accepted default and applies the change, so each row of the table names just
// what sets it apart.
RawTiff layout(std::function<void(RawTiff &)> change)
{
    RawTiff r;
    change(r);
    return r;
}

// The limits in the table: 3000 x 2000 is refused as an image while smaller sizes pass, and a
// thumbnail may be smaller than 96 x 72 but not one pixel wider. Images need exactly three
// interleaved 8-bit samples in strips. Thumbnails may carry extra samples but not be grey. A
// refused thumbnail leaves the image readable.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffLayoutTest,
    ::testing::Values(
        BadTiffCase{"rgb", RawTiff{}, true, false},
        BadTiffCase{"other size", layout([](RawTiff &r) { r.width = 100, r.height = 75; }), true, false},
        BadTiffCase{"too large", layout([](RawTiff &r) { r.width = 3000, r.height = 2000; }), false, false},
        BadTiffCase{"one sample", layout([](RawTiff &r) { r.samples = 1; }), false, false},
        BadTiffCase{"four samples", layout([](RawTiff &r) { r.samples = 4; }), false, false},
        BadTiffCase{"16 bits", layout([](RawTiff &r) { r.bits = 16; }), false, false},
        BadTiffCase{"planes", layout([](RawTiff &r) { r.planar = PLANARCONFIG_SEPARATE; }), false, false},
        BadTiffCase{"tiled", layout([](RawTiff &r) { r.tiled = true; }), false, false},
        BadTiffCase{"thumbnail", layout([](RawTiff &r) { r.thumbWidth = 96, r.thumbHeight = 72; }), true, true},
        BadTiffCase{"small thumbnail", layout([](RawTiff &r) { r.thumbWidth = 40, r.thumbHeight = 30; }), true, true},
        BadTiffCase{"wide thumbnail", layout([](RawTiff &r) { r.thumbWidth = 97, r.thumbHeight = 72; }), true, false},
        BadTiffCase{"grey thumbnail",
                    layout([](RawTiff &r) { r.thumbWidth = 96, r.thumbHeight = 72, r.thumbSamples = 1; }), true, false},
        BadTiffCase{"alpha thumbnail", layout([](RawTiff &r) {
                        // Three colours and one extra sample, whose 0x5a must arrive as the alpha
                        // byte.
                        r.thumbWidth = 96, r.thumbHeight = 72, r.thumbSamples = 4, r.thumbExtra = 1;
                    }),
                    true, true},
        BadTiffCase{"two extra samples", layout([](RawTiff &r) {
                        // Five samples, two of them extra: the picture is accepted, but the extra
                        // samples are not used as alpha and the pixels come out opaque.
                        r.thumbWidth = 96, r.thumbHeight = 72, r.thumbSamples = 5, r.thumbExtra = 2;
                    }),
                    true, true}),
    testnames::ByWhat());

TEST_F(FilesTest, TiffAbsentResultTagsAreZeroed)
{
    const std::string tif = file("partial.tif");
    // 33605 without 33604: nothing of the previous file may stay, dilution included.
    ASSERT_TRUE(layout([](RawTiff &r) { r.withResult1 = false; }).write(tif));
    ImReaderWriter rw;
    storeResults(rw);
    ASSERT_NE(rw.imread(tif), nullptr);
    Results r = fetchResults(rw);
    for (float v : r.f)
        EXPECT_EQ(v, 0.0f);
    // The file holds the integers 1 to 10, so the first and last show that tag 33605 was loaded
    // although 33604 is absent.
    EXPECT_EQ(r.i[0], 1);
    EXPECT_EQ(r.i[9], 10);
    // 33604 without 33605: its values, but the dilution goes with the missing counts.
    ASSERT_TRUE(layout([](RawTiff &r) { r.withResult2 = false; }).write(tif));
    storeResults(rw);
    ASSERT_NE(rw.imread(tif), nullptr);
    r = fetchResults(rw);
    EXPECT_EQ(r.f[0], 1.0f);
    // f[5] is the dilution. None of the eight floats in the file is 0, so this zero comes from the
    // reader and not from the data.
    EXPECT_EQ(r.f[5], 0.0f);
    EXPECT_EQ(r.f[7], 8.0f);
    for (int v : r.i)
        EXPECT_EQ(v, 0);
}

TEST_F(FilesTest, TiffTruncatedOrNotTiffFailsCleanly)
{
    const std::string good = file("good.tif");
    const std::vector<unsigned char> img = pattern(W, H);
    ImReaderWriter rw;
    storeResults(rw);
    ASSERT_TRUE(rw._writeTiff(good, const_cast<unsigned char *>(img.data()), "d", 1, "v", "s", "c", 0, 0, 0, 0, W, H));
    const QByteArray bytes = readAll(good);
    const std::string cut = file("cut.tif");
    // Cut inside the image: neither reader gets anything.
    for (int keep : {0, 4, 8, 100, 5000, bytes.size() / 2, bytes.size() - 40000}) {
        // The lengths run from an empty file, through a cut header, to 40000 bytes short of the
        // end. That last cut is more than the 20736 bytes of the uncompressed thumbnail, and so
        // reaches the part before it.
        writeBytes(cut, bytes.left(keep));
        ImReaderWriter reader;
        EXPECT_EQ(reader.imread(cut), nullptr) << keep;
        EXPECT_EQ(reader.readStatus(), 0);
        EXPECT_EQ(reader._readThumbnail(cut), nullptr) << keep;
        EXPECT_EQ(reader.getTiffDirectoryCounts(cut), 0) << keep;
    }
    // Cut inside the thumbnail: the image is whole, the thumbnail is refused.
    for (int keep : {bytes.size() - 300, bytes.size() - 2000}) {
        // The second directory and the end of the thumbnail data lie at the end of the file.
        // Losing them must not cost the image, whose data and directory come earlier.
        writeBytes(cut, bytes.left(keep));
        ImReaderWriter reader;
        ASSERT_NE(reader.imread(cut), nullptr) << keep;
        EXPECT_EQ(0, std::memcmp(reader.getBuf(), img.data(), img.size()));
        EXPECT_EQ(reader._readThumbnail(cut), nullptr) << keep;
    }
    writeBytes(cut, "[Dilution Factor]\nFactor=2\n");
    EXPECT_EQ(rw.imread(cut), nullptr);
    EXPECT_EQ(rw._readThumbnail(cut), nullptr);
    EXPECT_EQ(rw.getTiffDirectoryCounts(cut), 0);
    EXPECT_EQ(rw.imread(file("missing.tif")), nullptr);
    EXPECT_EQ(rw.getTiffDirectoryCounts(file("missing.tif")), 0);
}

TEST_F(FilesTest, TiffReadersSurviveRandomDamage)
{
    // A small instrument file with every byte class damaged at random: the readers
    // may refuse it or read something, but never read or write out of bounds
    // (run under -DKESTA_SANITIZE=ON to have that checked).
    const std::string good = file("seed.tif");
    const std::vector<unsigned char> img = pattern(192, 144);
    ImReaderWriter rw;
    storeResults(rw);
    ASSERT_TRUE(rw._writeTiff(good, const_cast<unsigned char *>(img.data()), "desc", 1, "1.2.3", "K-1", "cal", 1, 2, 3,
                              4, 192, 144));
    const QByteArray bytes = readAll(good);
    std::mt19937 rng(2026);
    const std::string bad = file("damaged.tif");
    int imagesRead = 0;
    // KESTA_FUZZ_ROUNDS runs a longer campaign by hand.
    const int rounds =
        qEnvironmentVariableIsSet("KESTA_FUZZ_ROUNDS") ? qEnvironmentVariableIntValue("KESTA_FUZZ_ROUNDS") : 400;
    for (int round = 0; round < rounds; ++round) {
        QByteArray d = bytes;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k) {
            // Damage the header and directories more often than the pixel data.
            const int region = static_cast<int>(rng() % 3);
            // Region 0 hits the first 16 bytes with the file header, region 1 the last 400 bytes
            // where directory data lies, and region 2 any place. With even odds for all three, the
            // few bytes of structure are hit far more often than their share of the file.
            const int pos = region == 0   ? static_cast<int>(rng() % 16)
                            : region == 1 ? d.size() - 1 - static_cast<int>(rng() % 400)
                                          : static_cast<int>(rng() % d.size());
            d[pos] = static_cast<char>(rng() & 0xff);
        }
        // One round in four also cuts the file, possibly down to nothing.
        if (rng() % 4 == 0)
            d.truncate(static_cast<int>(rng() % d.size()));
        writeBytes(bad, d);
        ImReaderWriter reader;
        if (unsigned char *p = reader.imread(bad)) {
            ++imagesRead;
            // The volatile read makes the program really touch the last byte that the reported
            // size promises, so a buffer that is too small is noticed by the sanitizer.
            volatile unsigned char last = p[static_cast<size_t>(reader.imageWidth()) * reader.imageHeight() * 3 - 1];
            (void)last;
        }
        if (const unsigned char *t = reader._readThumbnail(bad)) {
            // The end of the buffer is a constant here: it must hold kThumbnailBytes even if the
            // damaged file claims a smaller thumbnail.
            volatile unsigned char last = t[ImReaderWriter::kThumbnailBytes - 1];
            (void)last;
        }
        reader.getTiffDirectoryCounts(bad);
        Results r = fetchResults(reader);
        (void)r;
    }
    // Makes sure that the damage lets some images through. If all were refused, the decoding
    // behind the first checks would go untested. A KESTA_FUZZ_ROUNDS that is not a number gives 0
    // rounds and fails here.
    EXPECT_GT(imagesRead, 0);
}

// ---------------------------------------------------------------- utilities

TEST(Utils, Round2HalvesAwayFromZero)
{
    // The second argument is a factor, not a number of decimals: 100 keeps two. A result halfway
    // between goes away from zero, as in 0.0005 x 1000 = 0.5, which becomes 1 and so 0.001.
    EXPECT_FLOAT_EQ(round2(2.345f, 100), 2.35f);
    EXPECT_FLOAT_EQ(round2(-2.345f, 100), -2.35f);
    EXPECT_FLOAT_EQ(round2(12.44f, 10), 12.4f);
    EXPECT_FLOAT_EQ(round2(0.0004f, 1000), 0.0f);
    EXPECT_FLOAT_EQ(round2(0.0005f, 1000), 0.001f);
    EXPECT_FLOAT_EQ(round2(7.0f, 1), 7.0f);
}

// Two addends and their sum as mantissa and power of ten, with the text a user would see for the
// sum.
struct SumCase {
    float m1;
    int e1;
    float m2;
    int e2;
    float m;
    int e;
    const char *printed;
};

class TotalConcentrationTest : public ::testing::TestWithParam<SumCase>
{
};

TEST_P(TotalConcentrationTest, SumsAndNormalises)
{
    const SumCase &c = GetParam();
    // Neither output can validly be -1 in these rows, so a value that is not set is noticed.
    float m = -1;
    int e = -1;
    getTotalConcentration(c.m1, c.e1, c.m2, c.e2, m, e);
    EXPECT_NEAR(m, c.m, 1e-5);
    EXPECT_EQ(e, c.e);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%1.2fE%02d", m, e);
    EXPECT_STREQ(buf, c.printed);
}

// 5E6 + 6E6 = 11E6 becomes 1.1E7, and the larger exponent is used whichever addend has it. 9 +
// 0.996 = 9.996 would print as 10.00E06, so it is already moved to 0.9996E7 and prints as 1.00E07,
// while 9.99 stays. 99E3 + 1E3 = 100E3 takes two steps to 1E5. Small mantissas are not scaled up:
// 0.5E5 stays.
INSTANTIATE_TEST_SUITE_P(
    Sums, TotalConcentrationTest,
    ::testing::Values(SumCase{5.0f, 6, 6.0f, 6, 1.1f, 7, "1.10E07"}, SumCase{1.5f, 6, 2.0f, 5, 1.7f, 6, "1.70E06"},
                      SumCase{2.0f, 5, 1.5f, 6, 1.7f, 6, "1.70E06"}, SumCase{0.0f, 0, 0.0f, 0, 0.0f, 0, "0.00E00"},
                      SumCase{9.0f, 6, 0.996f, 6, 0.9996f, 7, "1.00E07"},
                      SumCase{9.99f, 6, 0.0f, 6, 9.99f, 6, "9.99E06"}, SumCase{0.3f, 5, 0.2f, 5, 0.5f, 5, "0.50E05"},
                      SumCase{99.0f, 3, 1.0f, 3, 1.0f, 5, "1.00E05"}));

TEST(Utils, TotalConcentrationOfInfinityEnds)
{
    float m = 0;
    int e = 0;
    // Infinity divided by ten is still infinity, so a loop that divides until the mantissa is
    // small enough would not end. A mistake here shows as a test that hangs.
    getTotalConcentration(INFINITY, 6, 1.0f, 6, m, e);
    EXPECT_TRUE(std::isinf(m));
    getTotalConcentration(NAN, 6, 1.0f, 6, m, e);
    EXPECT_TRUE(std::isnan(m));
}

struct DfCase {
    const char *what;
    int exitCode;
    const char *out;
    int mib;
};

class DiskFreeTest : public ::testing::TestWithParam<DfCase>
{
};

TEST_P(DiskFreeTest, ReadsTheMntLine)
{
    const DfCase &c = GetParam();
    // Replaces the real df by a runner that answers with the text of the row, so the result does
    // not depend on the disks of the test machine.
    auto runner = std::make_shared<kplat::RecordingRunner>();
    runner->setHandler([&](const QString &, const QStringList &) {
        kplat::CommandResult r;
        r.started = true;
        r.exitCode = c.exitCode;
        r.out = c.out;
        return r;
    });
    kplat::setCommandRunner(runner);
    EXPECT_EQ(getDiskFreeSpace(), c.mib) << c.what;
    // The runner is global and its handler refers to locals of this test, so it has to be taken
    // out before the test returns. EXPECT, unlike ASSERT, does not leave early, so this line is
    // reached.
    kplat::setCommandRunner(nullptr);
    // The options matter to the parser: -P keeps each file system on one line even with a long
    // device name, and -k gives blocks of 1024 bytes.
    EXPECT_EQ(runner->callLines(), QStringList{"df -P -k /mnt"});
}

const char kDfHeader[] = "Filesystem     1024-blocks    Used Available Capacity Mounted on\n";

// The result is the available column divided by 1024: 2097152 gives 2048, and 1023 gives 0. The
// mount point must be exactly /mnt, so neither / nor /mnt2 counts. A number beyond the range of
// int is capped at 2147483647, and a failed or unreadable answer gives 0.
INSTANTIATE_TEST_SUITE_P(
    Outputs, DiskFreeTest,
    ::testing::Values(DfCase{"2 GiB", 0,
                             "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                             "/dev/sda1 7812096 5714944 2097152 74% /mnt\n",
                             2048},
                      DfCase{"long device name", 0,
                             "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                             "/dev/disk/by-uuid/0123456789abcdef-0123456789abcdef 7812096 5714944 1048576 74% /mnt\n",
                             1024},
                      DfCase{"nothing mounted", 0,
                             "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                             "/dev/root 7812096 5714944 2097152 74% /\n",
                             0},
                      DfCase{"other mount", 0,
                             "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                             "/dev/sdb1 7812096 5714944 2097152 74% /mnt2\n",
                             0},
                      DfCase{"under 1 MiB", 0,
                             "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                             "/dev/sda1 7812096 5714944 1023 100% /mnt\n",
                             0},
                      DfCase{"failed", 1, "df: /mnt: No such file or directory\n", 0},
                      DfCase{"garbage", 0, "\x01\x02 nonsense /mnt\n", 0}, DfCase{"no output", 0, "", 0},
                      DfCase{"huge", 0,
                             "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                             "/dev/sda1 1 1 9999999999999999 1% /mnt\n",
                             2147483647}),
    testnames::ByWhat());

TEST(Utils, DiskFreeSpaceWithoutDfIsZero)
{
    auto runner = std::make_shared<kplat::RecordingRunner>();
    // Answers with a default result in which, unlike in the rows above, started is not set to
    // true.
    runner->setHandler([](const QString &, const QStringList &) { return kplat::CommandResult{}; });
    kplat::setCommandRunner(runner);
    EXPECT_EQ(getDiskFreeSpace(), 0);
    kplat::setCommandRunner(nullptr);
}

TEST(Utils, QSleepGoesThroughThePlatformSleep)
{
    kplat::setSleepDivisor(1000.0);
    QElapsedTimer t;
    t.start();
    QSleep(20000); // 20 ms at the divisor
    Utils().Sleep(20000);
    const qint64 ms = t.elapsed();
    // The divisor applies to the whole process and must go back to 1 for later tests. The two
    // sleeps take 20 ms each, hence at least 40, and a total below 20000 shows that the divisor
    // was applied.
    kplat::setSleepDivisor(1.0);
    EXPECT_GE(ms, 40);
    EXPECT_LT(ms, 20000);
}

TEST(Utils, ScreenSaverWithoutDisplayFails)
{
    // DISPLAY is kept and put back, because tests that run later in this process may need it. One
    // that was set but empty ends up unset.
    const QByteArray old = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":64999"); // no such server: never touches a real screen
    EXPECT_EQ(screenSaverActive(), -1);
    if (old.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", old);
}

// ---------------------------------------------------------------- kill safety

// Kills a child that rewrites `path` over and over, many times, at random
// moments; the file must always be one of the versions the child writes. Both
// versions must be seen after a kill: the kills then fell while the child was
// rewriting, not all before its first write or after one version settled
// (rounds go on past 40 until both are seen, bounded for a slow machine).
void killWhileRewriting(const char *mode, const std::string &path, const QList<QByteArray> &versions)
{
    std::mt19937 rng(99);
    int sawVersion[2] = {0, 0};
    for (int round = 0; round < 400 && (round < 40 || sawVersion[0] == 0 || sawVersion[1] == 0); ++round) {
        QProcess child;
        child.start(IO_FILES_WRITER, {mode, QString::fromStdString(path)});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForReadyRead(10000));
        QThread::usleep(2000 + rng() % 40000);
        child.kill(); // SIGKILL to this child only
        ASSERT_TRUE(child.waitForFinished(10000));
        const QByteArray now = readAll(path);
        const int which = versions.indexOf(now);
        ASSERT_GE(which, 0) << "round " << round << ": file of " << now.size() << " bytes is neither version";
        ++sawVersion[which];
    }
    EXPECT_GT(sawVersion[0], 0) << "no kill left the first version";
    EXPECT_GT(sawVersion[1], 0) << "no kill left the second version";
}

TEST_F(FilesTest, KilledIniWriterLeavesOldOrNewFile)
{
    const std::string ini = file("Kesta.ini");
    WritePrivateProfileString("Liquid Lens Center Position2", "Position", "498", ini);
    WritePrivateProfileString("Dilution Factor", "Factor", "2", ini);
    const QByteArray two = readAll(ini);
    WritePrivateProfileString("Dilution Factor", "Factor", "1234567", ini);
    const QByteArray other = readAll(ini);
    ASSERT_NE(two, other);
    killWhileRewriting("ini", ini, {two, other});
    // The next write takes over the work copy a killed writer left.
    WritePrivateProfileString("Dilution Factor", "Factor", "2", ini);
    EXPECT_EQ(readAll(ini), two);
    EXPECT_EQ(QDir(root.path() + "/root/Kesta").entryList({"*.kesta-part"}, QDir::Files | QDir::Hidden),
              QStringList());
}

// kesta and lensbench both rewrite Kesta.ini: writers in separate processes
// each keep their own key and every other section of the file.
TEST_F(FilesTest, IniWritersInSeveralProcessesKeepEachOthersKeys)
{
    const std::string ini = file("Kesta.ini");
    for (int i = 0; i < 20; ++i)
        WritePrivateProfileString("Section " + std::to_string(i), "Value", std::to_string(i), ini);
    const int kWriters = 3;
    const int kWrites = 40;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int w = 0; w < kWriters; ++w) {
        children.emplace_back(new QProcess);
        children.back()->start(IO_FILES_WRITER, {"key", QString::fromStdString(ini), QStringLiteral("Key%1").arg(w),
                                                 QString::number(kWrites)});
    }
    for (auto &child : children) {
        ASSERT_TRUE(child->waitForFinished(120000));
        ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
    }
    std::string v;
    for (int w = 0; w < kWriters; ++w) {
        ASSERT_TRUE(ReadPrivateProfileString("Writer", "Key" + std::to_string(w), "", v, ini)) << w;
        EXPECT_EQ(v, std::to_string(kWrites));
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(ReadPrivateProfileString("Section " + std::to_string(i), "Value", "", v, ini)) << i;
        EXPECT_EQ(v, std::to_string(i));
    }
    EXPECT_EQ(QDir(root.path() + "/root/Kesta").entryList({"*.kesta-part"}, QDir::Files | QDir::Hidden),
              QStringList());
}

// A writer waits while another process holds the file's lock, then writes.
TEST_F(FilesTest, IniWriterWaitsForTheLockOfAnotherWriter)
{
    const std::string ini = file("Kesta.ini");
    WritePrivateProfileString("Writer", "Held", "0", ini);
    const QByteArray before = readAll(ini);
    // Declared outside the block so that the child outlives the lock: the end of the block
    // releases it, and the wait after that is for the same process.
    QProcess child;
    {
        const kio::FileLock held(QString::fromStdString(ini));
        ASSERT_TRUE(held.isLocked());
        child.start(IO_FILES_WRITER, {"key", QString::fromStdString(ini), QStringLiteral("Held"), QStringLiteral("1")});
        ASSERT_TRUE(child.waitForStarted(10000));
        // However fast the child is, it cannot replace the file while the lock is held.
        EXPECT_FALSE(child.waitForFinished(300));
        EXPECT_EQ(readAll(ini), before);
    }
    // The generous limit covers a slow machine; with the lock gone the child should finish on its
    // own.
    ASSERT_TRUE(child.waitForFinished(60000));
    std::string v;
    ASSERT_TRUE(ReadPrivateProfileString("Writer", "Held", "", v, ini));
    EXPECT_EQ(v, "1");
}

TEST_F(FilesTest, KilledLogWriterLeavesOldOrNewFile)
{
    const std::string csv = file("Kesta_CountingResult.csv");
    QList<QByteArray> versions;
    // Two logs that differ by one record give the two versions. The child must fill in the same
    // values, and every third record has dashes so that both kinds of row occur.
    for (int records : {400, 401}) {
        CSVReaderWriter log(1001);
        for (int i = 0; i < records; ++i)
            log.fillDataField("", "18/12/2026 10:00", 1.23f, 6, 245, 1.0f, 6, 199, 0.23f, 5, 46, 81.3f, 12.4f,
                              "DEFAULT", i % 3 == 0);
        log.write(csv.c_str());
        versions << readAll(csv);
    }
    killWhileRewriting("log", csv, versions);
    expectElevenColumns({csv});
}

} // namespace

// Typed names: the edges of each accepted range and the characters that would
// reach paths, log fields or format chains.
TEST(TypedNames, OnlyLettersDigitsBlankUnderscoreAndDash)
{
    EXPECT_EQ(nameCharactersOnly(QStringLiteral("Az09 _-")), QStringLiteral("Az09 _-"));
    // Besides the characters of paths and formats, the text holds the direct neighbours of the
    // accepted ranges in ASCII: / and : around the digits, @ and [ around the capitals, ` and {
    // around the small letters. A range that is off by one lets one of them through.
    EXPECT_EQ(nameCharactersOnly(QStringLiteral("a/../b,c\nd%1e@[`{:")), QStringLiteral("abcd1e"));
    // The bytes are the UTF-8 form of an accented e on both sides of a t. Letters outside ASCII
    // are dropped, although Unicode counts them as letters.
    EXPECT_EQ(nameCharactersOnly(QString::fromUtf8("\xc3\xa9t\xc3\xa9")), QStringLiteral("t"));
    EXPECT_TRUE(isBlankName(QString()));
    EXPECT_TRUE(isBlankName(QStringLiteral("   ")));
    EXPECT_FALSE(isBlankName(QStringLiteral(" a ")));
    // The blank is accepted, but other white space such as a tab is not.
    EXPECT_FALSE(isNameCharacter(QLatin1Char('\t')));
}
