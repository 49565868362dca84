// Protocol files: keys, file name rule, per-reader defaults for missing keys, the leading-integer
// conversion and the declustering texts.
#include "IniReaderWriter.h"
#include "Paths.h"
#include "Protocol.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

namespace {

using kproto::Reader;

// Gives each test its own empty root, so that a protocol file written by one cannot be read by the
// next.
class ProtocolRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("KESTA_ROOT", dir.path().toLocal8Bit());
        // The protocol files lie in this folder, and writeFile opens files without creating their
        // folders.
        QDir().mkpath(dir.path() + "/root/Kesta");
    }
    void TearDown() override { qunsetenv("KESTA_ROOT"); }
    // Takes the full path as protocolIniPath returns it, with the temporary root already in front.
    // The file is closed when f goes out of scope, so the bytes are on disk before the reader
    // opens it.
    void writeFile(const std::string& path, const QByteArray& bytes)
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray readFile(const std::string& path)
    {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

// Puts the fields in the order of the expected columns: dilution, noise, live cells, roundness,
// smallest size, largest size, declustering. The tables below depend on this order.
std::array<int, 7> values(const protocol_t& p)
{
    return {p.dilutionFactor, p.noiseReduction,  p.liveCellDetection, p.roundness,
            p.minCellSize,    p.maxCellSize,     p.declusteringLevel};
}

TEST_F(ProtocolRoot, FileNameRule)
{
    EXPECT_EQ(kproto::protocolIniPath("DEFAULT"), dir.path().toStdString() + "/root/Kesta/Protocol_DEFAULT_BF.ini");
    // A blank in a user name stays in the file name, and the name comes back from it.
    const std::string withBlank = kproto::protocolIniPath("My cells");
    EXPECT_EQ(withBlank, dir.path().toStdString() + "/root/Kesta/Protocol_My cells_BF.ini");
    EXPECT_EQ(kproto::protocolNameFromFileName("Protocol_My cells_BF.ini"), QStringLiteral("My cells"));
    EXPECT_EQ(kproto::protocolNameFromFileName("Protocol_PBMC_BF.ini"), QStringLiteral("PBMC"));
    // The name lies between "Protocol_" and "_BF.ini". If either part is missing the result is
    // empty, so other files in the folder are not listed as protocols.
    EXPECT_TRUE(kproto::protocolNameFromFileName("Protocol_X.ini").isEmpty());
    EXPECT_TRUE(kproto::protocolNameFromFileName("Other_X_BF.ini").isEmpty());
}

// ---- readers and their defaults, one table ----

struct ReadCase {
    const char* name;
    const char* protocol;  // protocol name (file Protocol_<name>_BF.ini)
    const char* content;   // nullptr: no file
    // Selects which keys are read and which defaults stand in for missing ones.
    Reader reader;
    // Same order as values() returns.
    std::array<int, 7> expected;
};

// googletest finds this overload by the argument's type and prints the case by its name; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class ProtocolRead : public ProtocolRoot, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProtocolRead, ValuesAndDefaults)
{
    const ReadCase& c = GetParam();
    const std::string path = kproto::protocolIniPath(c.protocol);
    if (c.content)
        writeFile(path, c.content);
    const protocol_t p = kproto::readProtocol(c.protocol, c.reader);
    // Name and path are filled in even when there is no file.
    EXPECT_EQ(p.name, QString(c.protocol));
    EXPECT_EQ(p.iniPath, path);
    EXPECT_EQ(values(p), c.expected);
}

// Each value differs from the defaults in the table, so a key that was not read would show up as a
// wrong number.
const char* kFull =
    "[Dilution Factor]\nFactor=4\n[Noise Reduction]\nReduction=7\n[Live Cell Detection]\nValue=3\n"
    "[Roundness]\nNumber=75\n[Min Cell Size]\nSize=6\n[Max Cell Size]\nSize=25\n"
    "[Declustering Level]\nLevel=100\n";
// One key is present and six are missing. The two readers then agree except on declustering, where
// the screen takes 30 and the count takes 0.
const char* kOnlyNoise = "[Noise Reduction]\nReduction=8\n";
// Leaves out live cell detection and the largest cell size. For the protocol name PBMC the screen
// fills them with 7 and 30, while the count uses the general 1 and 60.
const char* kPbmcPartial =
    "[Dilution Factor]\nFactor=2\n[Noise Reduction]\nReduction=5\n[Roundness]\nNumber=60\n"
    "[Min Cell Size]\nSize=3\n[Declustering Level]\nLevel=30\n";
// An empty value takes the default, so live cell detection becomes 1, but a text without digits
// counts as 0 and not as the default 5. "12abc" gives 12, "3.9" gives 3, and a number too large
// for an int stops at 2147483647.
const char* kOddTexts =
    "[Dilution Factor]\nFactor=12abc\n[Noise Reduction]\nReduction=abc\n[Live Cell Detection]\nValue=\n"
    "[Roundness]\nNumber=-5\n[Min Cell Size]\nSize= 7\n[Max Cell Size]\nSize=99999999999\n"
    "[Declustering Level]\nLevel=3.9\n";

// The same file can give different numbers, since defaults belong to the reader and, on the
// screen, also to the protocol name. Without a file, dilution is 2 for the screen and the count
// but 0 for the PDF, and the printed report has 0 everywhere except live cell detection.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolRead,
    ::testing::Values(
        ReadCase{"FullFileScreen", "DEFAULT", kFull, Reader::ProtocolScreen, {4, 7, 3, 75, 6, 25, 100}},
        ReadCase{"FullFileCount", "DEFAULT", kFull, Reader::Count, {4, 7, 3, 75, 6, 25, 100}},
        ReadCase{"FullFilePdf", "DEFAULT", kFull, Reader::PdfReport, {4, 7, 3, 75, 6, 25, 100}},
        ReadCase{"OnlyNoiseScreen", "user", kOnlyNoise, Reader::ProtocolScreen, {2, 8, 1, 60, 3, 60, 30}},
        ReadCase{"OnlyNoiseCount", "user", kOnlyNoise, Reader::Count, {2, 8, 1, 60, 3, 60, 0}},
        ReadCase{"PbmcPartialScreen", "PBMC", kPbmcPartial, Reader::ProtocolScreen, {2, 5, 7, 60, 3, 30, 30}},
        ReadCase{"PbmcPartialCount", "PBMC", kPbmcPartial, Reader::Count, {2, 5, 1, 60, 3, 60, 30}},
        ReadCase{"MissingScreen", "DEFAULT", nullptr, Reader::ProtocolScreen, {2, 5, 1, 60, 3, 60, 30}},
        ReadCase{"MissingPbmcScreen", "PBMC", nullptr, Reader::ProtocolScreen, {2, 5, 7, 60, 3, 30, 30}},
        ReadCase{"MissingCount", "DEFAULT", nullptr, Reader::Count, {2, 5, 1, 60, 3, 60, 0}},
        ReadCase{"MissingPdf", "DEFAULT", nullptr, Reader::PdfReport, {0, 5, 1, 60, 3, 60, 0}},
        ReadCase{"MissingPrinted", "DEFAULT", nullptr, Reader::PrintedReport, {0, 0, 1, 0, 0, 0, 0}},
        // Leading integer: digits then text, no number, empty (default), sign, leading blank, saturation.
        ReadCase{"OddTextsCount", "odd", kOddTexts, Reader::Count, {12, 0, 1, -5, 7, 2147483647, 3}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(ProtocolRoot, PrintedReportSkipsDilutionAndDeclustering)
{
    const std::string path = kproto::protocolIniPath("DEFAULT");
    writeFile(path, kFull);
    const auto texts = kproto::readProtocolTexts(path, Reader::PrintedReport);
    // The file does hold 4 and 100 for these two, so the empty texts show that the reader skips
    // the keys and does not merely miss them.
    EXPECT_EQ(texts[kproto::DilutionFactor], "");
    EXPECT_EQ(texts[kproto::DeclusteringLevel], "");
    EXPECT_EQ(texts[kproto::NoiseReduction], "7");
    EXPECT_FALSE(kproto::readsField(Reader::PrintedReport, kproto::DilutionFactor));
    EXPECT_TRUE(kproto::readsField(Reader::PdfReport, kproto::DilutionFactor));
}

TEST_F(ProtocolRoot, WriterKeepsOrderAndOtherKeys)
{
    protocol_t p;
    p.name = "user";
    p.iniPath = kproto::protocolIniPath(p.name);
    // The file already exists with a foreign section and an old roundness, so writing has to
    // replace the 1 by 80 and leave [Extra] alone.
    writeFile(p.iniPath, "[Extra]\nKeep=yes\n[Roundness]\nNumber=1\n");
    p.dilutionFactor = 10;
    p.noiseReduction = 6;
    p.liveCellDetection = 2;
    p.roundness = 80;
    p.minCellSize = 4;
    p.maxCellSize = 40;
    p.declusteringLevel = 10;
    kproto::writeProtocol(p);
    const protocol_t back = kproto::readProtocol("user", Reader::Count);
    // Read back through the count reader, whose defaults differ from all seven numbers, so none of
    // them can be a default by chance.
    EXPECT_EQ(values(back), (std::array<int, 7>{10, 6, 2, 80, 4, 40, 10}));
    std::string keep;
    EXPECT_TRUE(ReadPrivateProfileString("Extra", "Keep", "", keep, p.iniPath));
    EXPECT_EQ(keep, "yes");
    const QByteArray bytes = readFile(p.iniPath);
    // Looks at the raw bytes, because the reader alone would not show blanks around the equals
    // sign or another line ending.
    EXPECT_TRUE(bytes.contains("[Dilution Factor]\nFactor=10\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("[Declustering Level]\nLevel=10\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("[Live Cell Detection]\nValue=2\n")) << bytes.constData();
}

TEST(DeclusteringTexts, BothWays)
{
    struct Row {
        int code;
        const char* text;
    };
    // The four levels must convert both ways without loss.
    for (const Row r : {Row{0, "None"}, Row{10, "Low"}, Row{30, "Medium"}, Row{100, "High"}}) {
        EXPECT_EQ(convertDeclusteringLevelToString(r.code), QString(r.text));
        EXPECT_EQ(convertDeclusteringLevelToInt(r.text), r.code);
    }
    // A code without a text becomes "None", so 50 does not survive a round trip: it comes back as
    // 0.
    EXPECT_EQ(convertDeclusteringLevelToString(50), QStringLiteral("None"));
    EXPECT_EQ(convertDeclusteringLevelToString(-1), QStringLiteral("None"));
    // The text has to match exactly, in case and without a trailing blank. Anything else gives 0,
    // the same number as "None", so a caller cannot tell the two apart.
    EXPECT_EQ(convertDeclusteringLevelToInt("low"), 0);
    EXPECT_EQ(convertDeclusteringLevelToInt("None"), 0);
    EXPECT_EQ(convertDeclusteringLevelToInt("High "), 0);
}

}  // namespace
