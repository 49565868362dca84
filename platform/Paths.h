#pragma once
#include <QString>
#include <string>

namespace kplat {

// Root directory that every absolute instrument path lives under: the value of
// KESTA_ROOT, or "/" (the instrument itself) when it is unset or empty.
QString root();

// Maps an absolute instrument path ("/root/Kesta/Kesta.ini", "/mnt", "/sys/...")
// to the file system path under the root prefix. Relative paths are returned as they are.
QString path(const QString& devicePath);
std::string path(const std::string& devicePath);
std::string path(const char* devicePath);

// True when instrument paths live under a test or simulated root (KESTA_ROOT other than "/").
bool rootIsPrefixed();

// The application directory (/root/Kesta under the prefix); both programs run in it.
QString appDir();

}  // namespace kplat
