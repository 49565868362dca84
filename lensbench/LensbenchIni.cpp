#include "LensbenchIni.h"

#include <QByteArray>
#include <QString>

namespace lensbench
{

namespace
{

// Where the scan of one INI text found things (npos: not found).
struct ProfileScan {
    bool sectionMet = false;
    size_t valueBegin = std::string::npos; // first character after the key's '='
    size_t valueEnd = std::string::npos;   // its line feed, or the end of the text
    size_t nextHeader = std::string::npos; // start of the header line that ends the section
};

// The name of a header line "[name]...", or false when the line is none.
bool headerName(const std::string &text, size_t begin, size_t end, std::string &name)
{
    if (begin >= end || text[begin] != '[')
        return false;
    const size_t close = text.find(']', begin + 1);
    if (close == std::string::npos || close >= end)
        return false;
    name.assign(text, begin + 1, close - begin - 1);
    return true;
}

// Line by line: only a line that begins with '[' is a header (a '[' inside a value
// is text), ';' lines are comments, a line without '=' holds no key.
ProfileScan scan(const std::string &text, const std::string &section, const std::string &key)
{
    ProfileScan found;
    bool inSection = false;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string name;
        if (headerName(text, begin, end, name)) {
            if (inSection) {
                found.nextHeader = begin;
                return found;
            }
            if (name == section)
                inSection = found.sectionMet = true;
        } else if (inSection && text[begin] != ';') {
            const size_t eq = text.find('=', begin);
            if (eq < end && text.compare(begin, eq - begin, key) == 0) {
                found.valueBegin = eq + 1;
                found.valueEnd = end;
                return found;
            }
        }
        begin = end + 1;
    }
    return found;
}

} // namespace

bool findProfileValue(const std::string &text, const std::string &section, const std::string &key,
                      std::string &value)
{
    const ProfileScan found = scan(text, section, key);
    if (found.valueBegin == std::string::npos)
        return false;
    value.assign(text, found.valueBegin, found.valueEnd - found.valueBegin);
    return true;
}

std::string withProfileValue(const std::string &text, const std::string &section, const std::string &key,
                             const std::string &value)
{
    const ProfileScan found = scan(text, section, key);
    std::string out = text;
    if (found.valueBegin != std::string::npos)
        return out.replace(found.valueBegin, found.valueEnd - found.valueBegin, value);
    const std::string line = key + "=" + value + "\n";
    if (found.nextHeader != std::string::npos)
        return out.insert(found.nextHeader, line);
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    if (!found.sectionMet)
        out += "[" + section + "]\n";
    return out + line;
}

// Calls come from the GUI thread and the workers (autofocus, calibration) and
// kesta may rewrite the same files: locking and the whole-file replace are the
// shared settings-file policy of io/.
bool ReadPrivateProfileString(std::string section, std::string key, std::string defaultValue, std::string &result,
                              std::string file)
{
    QByteArray text;
    if (kio::readProfileFile(QString::fromLocal8Bit(file.c_str()), text) &&
        findProfileValue(text.toStdString(), section, key, result))
        return true;
    result = defaultValue;
    return false;
}

bool WritePrivateProfileString(std::string section, std::string key, std::string value, std::string file)
{
    return WritePrivateProfileStrings({{std::move(section), std::move(key), std::move(value)}}, std::move(file));
}

bool WritePrivateProfileStrings(const std::vector<kio::ProfileEntry> &entries, std::string file)
{
    return kio::rewriteProfileFile(QString::fromLocal8Bit(file.c_str()), [&](QByteArray &text) {
        std::string out = text.toStdString();
        for (const kio::ProfileEntry &e : entries)
            out = withProfileValue(out, e.section, e.key, e.value);
        text = QByteArray(out.data(), static_cast<int>(out.size()));
        return true;
    });
}

} // namespace lensbench
