#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

// Settings access of kesta, in the argument order of the classic profile calls.
// `file` is a file-system path: instrument paths are mapped through kplat::path()
// by the caller (the global path constants already are).
//
// Files are INI text as QSettings writes it, with "%20" turned back into blanks
// (so sections like [Dilution Factor] stay readable by lensbench's INI code).
// One process-wide lock serialises every call; a write also holds the file's
// cross-process lock (io/FileLock.h) from reading the old text to replacing the
// file atomically, so a power cut leaves the old or the new file and a write of
// the other program is never lost. Reads need no cross-process lock: the file
// is only ever replaced whole.

// Sets key=value in the section, creating the file, section or key as needed.
// Nothing is reported: a file that cannot be written is left as it was. Lines
// QSettings cannot parse are dropped by the rewrite.
void WritePrivateProfileString(std::string section, std::string key, std::string value, std::string file);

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

} // namespace kio
