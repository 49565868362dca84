#pragma once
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
