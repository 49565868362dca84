#pragma once
// Every key of the main settings file /root/Kesta/Kesta.ini (and of the
// launcher's shell-mode file) with its section, value format and the default a
// reader gets when the key is missing or empty. Readers and writers of kesta go
// through these entries so that every one spells a key alike.
#include <initializer_list>
#include <string>

namespace ksettings {

// How a value is written.
enum class Format {
    Text,     // free text
    Decimal,  // decimal number, integer or floating point
    Fixed6,   // floating point written "%.6f"
    Fixed2,   // floating point written "%.2f"
    Integer,  // decimal integer
    YesNo,    // "yes" or "no"
};

struct Key {
    const char* section;
    const char* key;
    const char* defaultValue;
    Format format;
};

// --- main settings file (VUZIZERA_INI) ---
inline constexpr Key kVersion{"Current Version", "Version", "", Format::Text};
inline constexpr Key kCurrentApp{"Current App", "Name", "", Format::Text};
inline constexpr Key kSerialNumber{"Serial Number", "Number", "", Format::Text};
inline constexpr Key kVolumeFactor{"Volume Factor", "Factor", "1", Format::Fixed6};
inline constexpr Key kVolumeOffset{"Volume Offset", "Offset", "1", Format::Decimal};
inline constexpr Key kLensMagnification{"Lens Magnification", "Magnification", "1", Format::Fixed2};
inline constexpr Key kPixelSizeOffset{"Pixel Size Offset", "Offset", "1", Format::Decimal};
inline constexpr Key kSoftwareUpdateTime{"Software Update Time", "Time", "", Format::Text};
inline constexpr Key kCalibrationUpdateTime{"Calibration Update Time", "Time", "", Format::Text};
inline constexpr Key kAutofocusUpdateTime{"Autofocus Update Time", "Time", "", Format::Text};
inline constexpr Key kCountingOption{"Counting Option", "Option", "0", Format::Integer};
inline constexpr Key kAutoExposure{"Auto exposure", "On", "yes", Format::YesNo};
inline constexpr Key kLensCenter2{"Liquid Lens Center Position2", "Value", "0", Format::Integer};
inline constexpr Key kLensCenter{"Liquid Lens Center Position", "Value", "0", Format::Integer};
inline constexpr Key kProtocolName{"Protocol Name", "Name", "", Format::Text};
inline constexpr Key kScreenResolution{"Screen resolution", "Size", "", Format::Text};
inline constexpr Key kUsbInterface{"USB interface", "Number", "", Format::Text};
inline constexpr Key kCpuManufacturer{"CPU manufacturer", "Name", "", Format::Text};
inline constexpr Key kCpuType{"CPU type", "Name", "", Format::Text};
inline constexpr Key kRamSize{"RAM size", "Size", "", Format::Text};
inline constexpr Key kOperatingSystem{"Operating system", "Name", "", Format::Text};

inline constexpr const Key* kMainKeys[] = {
    &kVersion, &kCurrentApp, &kSerialNumber, &kVolumeFactor, &kVolumeOffset,
    &kLensMagnification, &kPixelSizeOffset, &kSoftwareUpdateTime, &kCalibrationUpdateTime,
    &kAutofocusUpdateTime, &kCountingOption, &kAutoExposure, &kLensCenter2, &kLensCenter,
    &kProtocolName, &kScreenResolution, &kUsbInterface, &kCpuManufacturer, &kCpuType,
    &kRamSize, &kOperatingSystem,
};

// Staining option values of kCountingOption.
inline constexpr int kWithTrypanBlue = 0;
inline constexpr int kWithoutTrypanBlue = 1;

// --- shell-mode file (/root/Tovi/RiviRorod.ini), read by the launcher only ---
inline constexpr Key kShellMode{"ShellMode", "On", "", Format::Text};

// Reads `key` from `file`: the stored text, or the key's default when the key
// is missing or empty (then the result is false).
bool read(const Key& key, std::string& out, const std::string& file);
std::string read(const Key& key, const std::string& file);
// The main settings file (VUZIZERA_INI).
std::string read(const Key& key);

// Writes `value` as the text of `key` in `file`.
void write(const Key& key, const std::string& value, const std::string& file);
void write(const Key& key, const std::string& value);
// One key's new text, for the keys an action writes together.
struct Entry {
    const Key& key;
    std::string value;
};
// Writes the entries in their order as one replace of `file`: a power cut
// leaves all of them old or all of them new (WritePrivateProfileStrings).
// False when the file could not be written: it is then as it was.
bool writeAll(std::initializer_list<Entry> entries, const std::string& file);
bool writeAll(std::initializer_list<Entry> entries);
// Writes a number in the key's format ("%.6f", "%.2f", "%d" or the shortest decimal).
void writeNumber(const Key& key, double value, const std::string& file);
void writeNumber(const Key& key, double value);
// The text a number gets in the key's format.
std::string formatNumber(const Key& key, double value);

// The floating-point value of a constant that later divides or multiplies
// concentrations and sizes (volume factor, lens magnification): a missing key
// gives its default; text that is not a number, or zero, gives 1.0 and
// `valid` false, so the caller can log it.
float parseFactor(const std::string& text, bool& valid);

// Why a constant was not taken as stored: its key is missing or empty, or its text cannot
// be used.
enum class Fallback { None, Missing, Invalid };

// Volume factor or lens magnification from `file`: the stored number, or 1.0 with
// `fallback` saying why (see parseFactor).
float readFactor(const Key& key, const std::string& file, Fallback& fallback);

}  // namespace ksettings
