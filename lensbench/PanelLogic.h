#pragma once
// The pure parts of lensbench's camera, QC, slide and soak-test panels: the register
// editor's pairs and steps, texts, the names of saved files, the slide position and
// the soak test's lens steps. The window's slots call these.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace lbpanel {

// The register editor's pairs: 0 exposure, 1 gain, 2 red, 3 green, 4 blue.
struct RegisterPair {
    uint16_t high;
    uint16_t low;
    const char* format;  // filled with the high byte, then the low byte
};
constexpr int kRegisterPairs = 5;
const RegisterPair& registerPair(int selected);
QString registerText(int selected, unsigned high, unsigned low);
// After a write of the exposure: what was written and what the sensor read back.
QString exposureSetText(unsigned high, unsigned low, unsigned readHigh, unsigned readLow);

// The four step buttons of the register editor.
enum class RegisterStep { Minus16, Minus1, Plus1, Plus16 };
// Changes the selected byte (0 high, 1 low) of the pair as the buttons do.
void stepRegister(RegisterStep step, int selectedByte, unsigned& high, unsigned& low);

// The keys Save INI writes, in order, and the section of each camera mode.
extern const uint16_t kSaveIniRegisters[10];
const char* modeSection(int mode);
QString hexByteText(unsigned value);  // "0x%02X"

// The frame means as the camera's getIntensityMean hands them out (channel 2, 1, 0
// of the RGB frame), shown in R, G, B order.
QString intensityText(float m2, float m1, float m0);

// Save Image: the local file written before the copy, with its frame size, by camera mode.
struct LocalImage {
    const char* name;
    int width;
    int height;
};
LocalImage localImageFor(int mode, bool crop);

// AutoSave: the name of the exposure curve on the stick for the moment `now`.
QString exposureCurveName(const QDateTime& now);
// Copies `csv` to `target` on the stick (kio::replaceOnStick: our work name, renamed when
// whole; our work files that a cut left in that folder go first); removes `csv` only when
// the copy is complete, so a failed copy keeps the curve. True when copied.
bool moveExposureCurve(const QString& csv, const QString& target);

// The slide panel's position: 0..6 moves in since Slide-In.
constexpr int kSlidePositions = 6;
// Moves one position in (+1) or out (-1) when the bound allows; false otherwise.
bool stepSlidePosition(int& position, int direction);
QString slideText(int position, int stepSize);

// Soak test: the lens position after p for a lens centre c: p + 50 until it would
// pass c + 300, then back to c - 300. Both ends stay within the lens's range.
unsigned soakNextLensPosition(unsigned p, unsigned centre);
QString soakImageName(long long seconds, unsigned lensPosition);

// QC log lines.
QString qcPointText(int index, bool valid, int x, int y);
QString qcMagnificationText(float m);
QString qcVolumeText(float v);
std::string qcVolumeValue(float v);         // "%.6f"
std::string qcMagnificationValue(float m);  // "%.2f"

}  // namespace lbpanel
