#pragma once
// The files and settings keys lensbench uses. Paths are instrument paths: map
// them with kplat::path() before opening (the root prefix of KESTA_ROOT).
#include <QString>
#include <string>

namespace lensbench
{

inline constexpr const char *kMainIni = "/root/Kesta/Kesta.ini";
inline constexpr const char *kCalibrationCus = "/root/Kesta/Calibration_CUS.ini"; // trypan blue (TB)
inline constexpr const char *kCalibrationBfn = "/root/Kesta/Calibration_BFN.ini"; // unstained (NTB)
inline constexpr const char *kStick = "/mnt";

// A key of the main settings file with the default lensbench reads it with.
struct IniKey {
    const char *section;
    const char *key;
    const char *fallback;
};

inline constexpr IniKey kLensCenterKey{"Liquid Lens Center Position", "Value", ""};
inline constexpr IniKey kSerialNumberKey{"Serial Number", "Number", ""};
inline constexpr IniKey kVolumeFactorKey{"Volume Factor", "Factor", "1"};
inline constexpr IniKey kVolumeOffsetKey{"Volume Offset", "Offset", "1"};
inline constexpr IniKey kLensMagnificationKey{"Lens Magnification", "Magnification", "1"};
inline constexpr IniKey kPixelSizeOffsetKey{"Pixel Size Offset", "Offset", "1"};

// The calibration file of the staining choice (an instrument path).
inline const char *calibrationFile(bool stained) { return stained ? kCalibrationCus : kCalibrationBfn; }

// A key of the main settings file (under the root prefix), or its default.
std::string readMainIni(const IniKey &key);
// The same, converted with strtod (0 when it is no number).
float readMainIniFloat(const IniKey &key);
// The same, converted as a base-10 integer (0 when missing or no number).
int readMainIniInt(const IniKey &key);

// A typed name made safe for a file name on the stick: only [A-Za-z0-9 _-] kept.
QString safeName(const QString &typed);
// "<prefix>_RAW.tif", or "<prefix>(n)_RAW.tif" with the first n = 1, 2, ... whose
// file does not exist yet in `folder` (a file-system path).
QString uniqueRawName(const QString &folder, const QString &prefix);

// Where a file for the stick is written before it is copied there (a file-system path).
QString localDraft(const QString &name);
// Copies the draft `local` to the file `name` on the stick (/mnt; an earlier file of the
// name is replaced by one rename when the new one is whole, kio::replaceOnStick) and
// removes the draft. Our work files that a cut left in /mnt go first. The stick is looked at before the copy and again after it: a stick pulled
// meanwhile leaves /mnt the instrument's own folder once it is unmounted, and nothing
// written there stays.
enum class StickCopy { Copied, NoStick, Failed };
StickCopy moveToStick(const QString &local, const QString &name);

} // namespace lensbench
