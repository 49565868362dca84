#include "Protocol.h"

#include "IniReaderWriter.h"
#include "Paths.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kproto {

namespace {

// Missing-key defaults, one column per reader; nullptr: the reader does not read the key.
struct DefaultRow {
    const char* screen;
    const char* screenPbmc;
    const char* count;
    const char* printed;
    const char* pdf;
};

// The rows must stay in Field order. One missing key can mean different values to different
// readers: the declustering level is 30 on the protocol screen but 0 in a count.
constexpr DefaultRow kDefaults[FieldCount] = {
    {"2", "2", "2", nullptr, "0"},      // dilution factor
    {"5", "5", "5", "0", "5"},          // noise reduction
    {"1", "7", "1", "1", "1"},          // live cell detection
    {"60", "60", "60", "0", "60"},      // roundness
    {"3", "3", "3", "0", "3"},          // min cell size
    {"60", "30", "60", "0", "60"},      // max cell size
    {"30", "30", "0", nullptr, "0"},    // declustering level
};

// The PBMC column belongs to the file "Protocol_PBMC_BF.ini" itself, not to every
// path that holds the text (a user protocol "xProtocol_PBMC" would).
bool isPbmcFile(const std::string& iniPath)
{
    const std::string name(kPbmcFileName);
    const size_t slash = iniPath.find_last_of('/');
    // Compares everything after the last slash, or the whole path when it has none, so only the
    // complete, case-exact file name matches.
    return iniPath.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) == 0;
}

// The path matters only to the protocol screen. Null means that the reader skips the field, which
// is not the same as a default of "0".
const char* defaultFor(Reader reader, Field field, const std::string& iniPath)
{
    const DefaultRow& row = kDefaults[field];
    switch (reader) {
    case Reader::ProtocolScreen:
        return isPbmcFile(iniPath) ? row.screenPbmc : row.screen;
    case Reader::Count:
        return row.count;
    case Reader::PrintedReport:
        return row.printed;
    case Reader::PdfReport:
        return row.pdf;
    }
    return nullptr;
}

}  // namespace

std::string protocolIniPath(const QString& name)
{
    // All four markers are filled in one pass, so a protocol name that itself contains "%1" is
    // kept as typed.
    return QStringLiteral("%1/%2%3%4")
        .arg(kplat::appDir(), QLatin1String(kFilePrefix), name, QLatin1String(kFileSuffix))
        .toUtf8()
        .toStdString();
}

QString protocolNameFromFileName(const QString& fileName)
{
    const QString prefix = QLatin1String(kFilePrefix);
    const QString suffix = QLatin1String(kFileSuffix);
    // The length test catches names where prefix and suffix share the underscore.
    // "Protocol_BF.ini" passes both other tests, but has 15 characters instead of at least 9 + 7 =
    // 16, and mid() with a length of -1 would return "BF.ini".
    if (!fileName.startsWith(prefix) || !fileName.endsWith(suffix) ||
        fileName.size() < prefix.size() + suffix.size())
        return QString();
    return fileName.mid(prefix.size(), fileName.size() - prefix.size() - suffix.size());
}

bool readsField(Reader reader, Field field)
{
    // An empty path is enough here, since the two protocol-screen columns have a default in every
    // row.
    return defaultFor(reader, field, std::string()) != nullptr;
}

std::string defaultText(Reader reader, Field field, const std::string& iniPath)
{
    const char* text = defaultFor(reader, field, iniPath);
    return text ? std::string(text) : std::string();
}

std::array<std::string, FieldCount> readProtocolTexts(const std::string& iniPath, Reader reader)
{
    std::array<std::string, FieldCount> texts;
    for (int f = 0; f < FieldCount; ++f) {
        const char* fallback = defaultFor(reader, Field(f), iniPath);
        // The text stays empty, which readProtocolFile later turns into 0.
        if (!fallback)
            continue;
        ReadPrivateProfileString(kKeys[f].section, kKeys[f].key, fallback, texts[f], iniPath);
    }
    return texts;
}

int leadingInteger(const std::string& text)
{
    // strtol skips leading blanks and accepts a sign: "12abc" gives 12, "2.9" gives 2 and "abc"
    // gives 0. Where long is wider than int, "3000000000" would not survive the cast, so it is
    // limited to INT_MAX first.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

// For the printed report, dilutionFactor and declusteringLevel come out as 0 whatever the file
// holds, because that reader skips them.
protocol_t readProtocolFile(const QString& name, const std::string& iniPath, Reader reader)
{
    const auto texts = readProtocolTexts(iniPath, reader);
    protocol_t p;
    p.name = name;
    p.iniPath = iniPath;
    p.dilutionFactor = leadingInteger(texts[DilutionFactor]);
    p.noiseReduction = leadingInteger(texts[NoiseReduction]);
    p.liveCellDetection = leadingInteger(texts[LiveCellDetection]);
    p.roundness = leadingInteger(texts[Roundness]);
    p.minCellSize = leadingInteger(texts[MinCellSize]);
    p.maxCellSize = leadingInteger(texts[MaxCellSize]);
    p.declusteringLevel = leadingInteger(texts[DeclusteringLevel]);
    return p;
}

protocol_t readProtocol(const QString& name, Reader reader)
{
    return readProtocolFile(name, protocolIniPath(name), reader);
}

bool writeProtocol(const protocol_t& p)
{
    const int values[FieldCount] = {p.dilutionFactor, p.noiseReduction, p.liveCellDetection, p.roundness,
                                    p.minCellSize,    p.maxCellSize,    p.declusteringLevel};
    // One replace for the seven: a cut leaves the file as it was or with all of them.
    std::vector<kio::ProfileEntry> entries;
    for (int f = 0; f < FieldCount; ++f) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", values[f]);
        entries.push_back({kKeys[f].section, kKeys[f].key, text});
    }
    return WritePrivateProfileStrings(entries, p.iniPath);
}

}  // namespace kproto

// Not reversible for other levels: 20 becomes "None", which convertDeclusteringLevelToInt turns
// into 0.
QString convertDeclusteringLevelToString(int level)
{
    switch (level) {
    case 10:
        return QStringLiteral("Low");
    case 30:
        return QStringLiteral("Medium");
    case 100:
        return QStringLiteral("High");
    default:
        return QStringLiteral("None");
    }
}

int convertDeclusteringLevelToInt(QString text)
{
    if (text == QLatin1String("Low"))
        return 10;
    if (text == QLatin1String("Medium"))
        return 30;
    if (text == QLatin1String("High"))
        return 100;
    return 0;
}
