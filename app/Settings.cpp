#include "Settings.h"

#include "IniReaderWriter.h"
#include "VuziZera.h"

#include <QByteArray>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ksettings {

bool read(const Key& key, std::string& out, const std::string& file)
{
    return ReadPrivateProfileString(key.section, key.key, key.defaultValue, out, file);
}

std::string read(const Key& key, const std::string& file)
{
    std::string out;
    // The result is dropped because out holds the default when the key is missing.
    read(key, out, file);
    return out;
}

std::string read(const Key& key)
{
    return read(key, VUZIZERA_INI);
}

void write(const Key& key, const std::string& value, const std::string& file)
{
    WritePrivateProfileString(key.section, key.key, value, file);
}

void write(const Key& key, const std::string& value)
{
    write(key, value, VUZIZERA_INI);
}

bool writeAll(std::initializer_list<Entry> entries, const std::string& file)
{
    std::vector<kio::ProfileEntry> batch;
    for (const Entry& e : entries)
        batch.push_back({e.key.section, e.key.key, e.value});
    return WritePrivateProfileStrings(batch, file);
}

bool writeAll(std::initializer_list<Entry> entries)
{
    return writeAll(entries, VUZIZERA_INI);
}

std::string formatNumber(const Key& key, double value)
{
    char buf[64];
    switch (key.format) {
    case Format::Fixed6:
        std::snprintf(buf, sizeof buf, "%.6f", value);
        break;
    case Format::Fixed2:
        std::snprintf(buf, sizeof buf, "%.2f", value);
        break;
    case Format::Integer:
        // The cast cuts off the fraction, so 2.9 is written as "2".
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
        break;
    default:
        // Serves the formats without a case of their own; %g keeps six significant digits.
        std::snprintf(buf, sizeof buf, "%g", value);
        break;
    }
    return buf;
}

void writeNumber(const Key& key, double value, const std::string& file)
{
    write(key, formatNumber(key, value), file);
}

void writeNumber(const Key& key, double value)
{
    writeNumber(key, value, VUZIZERA_INI);
}

float parseFactor(const std::string& text, bool& valid)
{
    // A decimal floating-point parse of the whole text (blanks around it allowed).
    bool ok = false;
    const double v = QByteArray::fromStdString(text).trimmed().toDouble(&ok);
    const float f = static_cast<float>(v);
    valid = ok && f != 0.0f && std::isfinite(f);
    return valid ? f : 1.0f;
}

float readFactor(const Key& key, const std::string& file, Fallback& fallback)
{
    std::string text;
    if (!read(key, text, file)) {
        fallback = Fallback::Missing;
        return 1.0f;
    }
    bool valid = false;
    const float value = parseFactor(text, valid);
    fallback = valid ? Fallback::None : Fallback::Invalid;
    return value;
}

}  // namespace ksettings
