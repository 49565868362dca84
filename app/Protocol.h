#pragma once
// The counting protocol: a named set of seven counting parameters kept in its
// own INI file in the application directory ("Protocol_<name>_BF.ini"). The
// count, the protocol screens and both reports read it, each with its own
// defaults for a missing key; the protocol screens write it.
#include <QString>

#include <array>
#include <string>

struct protocol_t {
    QString name;
    std::string iniPath;  // UTF-8
    int dilutionFactor = 0;
    int noiseReduction = 0;
    int liveCellDetection = 0;
    int roundness = 0;
    int minCellSize = 0;
    int maxCellSize = 0;
    int declusteringLevel = 0;
};

namespace kproto {

inline constexpr const char* kDefaultName = "DEFAULT";
inline constexpr const char* kPbmcName = "PBMC";
inline constexpr const char* kFilePrefix = "Protocol_";  // 9 characters
inline constexpr const char* kFileSuffix = "_BF.ini";    // 7 characters
inline constexpr const char* kPbmcFileName = "Protocol_PBMC_BF.ini";

// The seven values in file order (also the order of theApp.countParameters).
enum Field {
    DilutionFactor,
    NoiseReduction,
    LiveCellDetection,
    Roundness,
    MinCellSize,
    MaxCellSize,
    DeclusteringLevel,
    FieldCount
};

// Who reads the file: each keeps its own default per key.
enum class Reader {
    ProtocolScreen,  // the protocol screen's loader (PBMC file: its own column)
    Count,           // COUNT on the count screen
    PrintedReport,   // the printed text report
    PdfReport,       // the PDF report
};

struct Key {
    const char* section;
    const char* key;
};

// Section and key of every field, in file order.
inline constexpr Key kKeys[FieldCount] = {
    {"Dilution Factor", "Factor"},      {"Noise Reduction", "Reduction"}, {"Live Cell Detection", "Value"},
    {"Roundness", "Number"},            {"Min Cell Size", "Size"},        {"Max Cell Size", "Size"},
    {"Declustering Level", "Level"},
};

// The file of protocol `name` in the application directory (under the root prefix).
std::string protocolIniPath(const QString& name);
// The protocol name held in a protocol file name ("Protocol_X_BF.ini" -> "X"); empty when the
// file name does not follow the rule.
QString protocolNameFromFileName(const QString& fileName);

// True when the reader reads the field at all (the printed report skips two).
bool readsField(Reader reader, Field field);
// The reader's default for a field whose key is missing or empty. `iniPath` picks the PBMC column
// of the protocol screen. Empty for a field the reader does not read.
std::string defaultText(Reader reader, Field field, const std::string& iniPath = std::string());

// The texts of the seven keys as the reader gets them (a missing or empty key gives the reader's
// default; a field the reader does not read gives "").
std::array<std::string, FieldCount> readProtocolTexts(const std::string& iniPath, Reader reader);

// The leading decimal integer of a text: base 10, stops at the first non-digit, 0 without a
// number; saturates at the int range.
int leadingInteger(const std::string& text);

// The record of protocol `name` as the protocol screen or COUNT reads it (values converted with
// leadingInteger, not range-checked: hand-edited files keep their values).
protocol_t readProtocol(const QString& name, Reader reader);
// The same for an explicit file (name left as given).
protocol_t readProtocolFile(const QString& name, const std::string& iniPath, Reader reader);

// Writes the seven keys of `protocol` into protocol.iniPath as "%d", in file order, as one replace
// of the file (the bytes of one write per key); other keys of the file stay. False when the
// file could not be written: it is then as it was.
bool writeProtocol(const protocol_t& protocol);

}  // namespace kproto

// "Low" for 10, "Medium" for 30, "High" for 100, "None" otherwise.
QString convertDeclusteringLevelToString(int level);
// 10 for "Low", 30 for "Medium", 100 for "High" (exact, case-sensitive), 0 otherwise.
int convertDeclusteringLevelToInt(QString text);
