#pragma once
// lensbench's settings access: the same names, arguments and files as kesta's
// (io/IniReaderWriter.h), but a plain scanner that never reorders a file: a write
// changes one value in place, inserts a missing key at the end of its section, or
// appends what is missing. Both read the text format kesta writes.
#include "IniReaderWriter.h"

#include <string>
#include <vector>

namespace lensbench
{

// The value of key in section of the INI text: true and value set, or false.
// Only a line that begins with '[' is a section header; a line without '=' is
// skipped; a value runs to the line feed or to the end of the text.
bool findProfileValue(const std::string &text, const std::string &section, const std::string &key,
                      std::string &value);
// The INI text with key=value set in section: the old value's characters replaced,
// or the line inserted before the next section's header (after blank lines), or
// appended at the end (a line feed first when the text lacks one, then the
// "[section]" line when the section is missing).
std::string withProfileValue(const std::string &text, const std::string &section, const std::string &key,
                             const std::string &value);

// result := the stored value and true, or result := defaultValue and false.
bool ReadPrivateProfileString(std::string section, std::string key, std::string defaultValue, std::string &result,
                              std::string file);
// Sets key=value in the section of the file, creating file, section or key. The
// file is replaced whole (a power cut leaves the old or the new file). False when
// it could not be written; the file is then as it was.
bool WritePrivateProfileString(std::string section, std::string key, std::string value, std::string file);
// Writes every entry, in their order, as one replace of the file: it then holds
// exactly what the entries' WritePrivateProfileString calls one after the other
// would leave, and a power cut leaves it wholly old or wholly new. False when it
// could not be written; it is then as it was.
bool WritePrivateProfileStrings(const std::vector<kio::ProfileEntry> &entries, std::string file);

} // namespace lensbench
