#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <vector>

// Settings access of kesta, in the argument order of the classic profile calls.
// `file` is a file-system path: instrument paths are mapped through kplat::path()
// by the caller (the global path constants already are).
//
// Files are INI text in the format QSettings writes, with section and key names
// written with blanks (so sections like [Dilution Factor] stay readable by
// lensbench's INI code). Reading goes through QSettings. Writing edits the text
// itself: the lines of the keys written get the bytes QSettings' own write of
// them gives, a new key or section takes the place QSettings would give it
// (names in sorted order), and every other line of the file (other keys,
// comments, blank lines) keeps its bytes, also those QSettings would read
// differently than they stand (a value with ";" or quotes, "1,2").
// One process-wide lock serialises every call; a write also holds the file's
// cross-process lock (io/FileLock.h) from reading the old text to replacing the
// file atomically, so a power cut leaves the old or the new file and a write of
// the other program is never lost. Reads need no cross-process lock: the file
// is only ever replaced whole.

namespace kio
{
// One key to write: its section, its key and the value text.
struct ProfileEntry {
    std::string section;
    std::string key;
    std::string value;
};
} // namespace kio

// Sets key=value in the section, creating the file, section or key as needed.
// Nothing is reported: a file that cannot be written is left as it was.
void WritePrivateProfileString(std::string section, std::string key, std::string value, std::string file);

// Writes every entry, in their order, as one replace of the file: the file then
// holds exactly the bytes the entries' WritePrivateProfileString calls one after
// the other would leave, and a power cut leaves it wholly old or wholly new.
// False when the file could not be written; it is then as it was.
bool WritePrivateProfileStrings(const std::vector<kio::ProfileEntry> &entries, std::string file);

// result := the stored text (UTF-8) and true; or result := defaultValue and false
// when the file, section or key is missing, the value is empty or unreadable.
bool ReadPrivateProfileString(std::string section, std::string key, std::string defaultValue, std::string &result,
                              std::string file);

namespace kio
{

// The settings-file policy of both programs' INI code (kesta's above, lensbench's
// own scanner): one process-wide lock around every call, the file's cross-process
// lock (FileLock.h) from reading the old text to the atomic replace. `edit` gets
// the old bytes (empty for a missing file) and changes them; false from it leaves
// the file as it was. True when the new text replaced the file.
bool rewriteProfileFile(const QString &file, const std::function<bool(QByteArray &text)> &edit);
// The whole file under the process-wide lock; false when it cannot be read.
bool readProfileFile(const QString &file, QByteArray &text);

// The settings text `text` with the entries written in their order, as kesta's
// writer writes them (see above). A line that the end of the text leaves open
// (inside quotes, or continued by a backslash) would take in what is added after
// it: it is dropped when something has to go after it.
QByteArray withIniValues(const QByteArray &text, const std::vector<ProfileEntry> &entries);

} // namespace kio
