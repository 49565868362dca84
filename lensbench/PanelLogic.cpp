#include "PanelLogic.h"

#include "AtomicFile.h"
#include "StickFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cstdio>

namespace lbpanel {

namespace {

// The index is the editor's selection, so the order must not change. Each format takes exactly two
// bytes, the high one first.
constexpr RegisterPair kPairs[kRegisterPairs] = {
    {0x3501, 0x3502, "Exposure=0x%02X%02X"}, {0x350A, 0x350B, "Gain=0x%02X%02X"},
    {0x3400, 0x3401, "Red=0x%02X%02X"},      {0x3402, 0x3403, "Green=0x%02X%02X"},
    {0x3404, 0x3405, "Blue=0x%02X%02X"},
};

// The soak test sweeps the lens 300 positions either side of its centre in
// steps of 50; the lens takes 12-bit positions.
constexpr unsigned kSoakStep = 50;
constexpr unsigned kSoakSpan = 300;
constexpr unsigned kLensMax = 4095;

QString format(const char* f, unsigned a, unsigned b)
{
    char text[64];
    std::snprintf(text, sizeof text, f, a & 0xFFu, b & 0xFFu);
    return QString::fromLatin1(text);
}

}  // namespace

// Holds the same addresses as kPairs in the same order, high before low; a change to one table
// needs the same change in the other.
const uint16_t kSaveIniRegisters[10] = {0x3501, 0x3502, 0x350A, 0x350B, 0x3400,
                                        0x3401, 0x3402, 0x3403, 0x3404, 0x3405};

const RegisterPair& registerPair(int selected)
{
    // An index out of range picks the nearest end instead of reading past the table: -1 gives
    // exposure, 9 gives blue.
    return kPairs[std::clamp(selected, 0, kRegisterPairs - 1)];
}

QString registerText(int selected, unsigned high, unsigned low)
{
    return format(registerPair(selected).format, high, low);
}

QString exposureSetText(unsigned high, unsigned low, unsigned readHigh, unsigned readLow)
{
    return format("Set Exposure=0x%02X%02X\n", high, low) + format("Get Exposure=0x%02X%02X", readHigh, readLow);
}

// Both values are expected in 0..255. They are unsigned, so each subtraction is guarded against
// wrapping to a huge number.
void stepRegister(RegisterStep step, int selectedByte, unsigned& high, unsigned& low)
{
    const bool onHigh = selectedByte == 0;
    switch (step) {
    case RegisterStep::Minus16:
        if (onHigh) {
            high = high < 16 ? 0 : high - 16;
        } else if (low >= 16) {
            low -= 16;
        } else if (high > 0) {
            high -= 1;  // borrow
            // Adding 240 is the 256 borrowed from the high byte less the 16 taken off: 0x0305
            // becomes 0x02F5. With high at 0 and low under 16 nothing changes.
            low += 240;
        }
        break;
    case RegisterStep::Minus1:
        if (onHigh) {
            if (high > 0)
                high -= 1;
            else
                low = 255;
        } else if (low > 0) {
            low -= 1;
        } else if (high > 0) {
            high -= 1;
            low = 255;
        }
        break;
    case RegisterStep::Plus1:
        if (onHigh) {
            if (high < 255)
                high += 1;
        } else if (low < 255) {
            low += 1;
        } else {
            low = 0;
            if (high < 255)
                high += 1;
        }
        break;
    case RegisterStep::Plus16:
        if (onHigh) {
            high = (high + 16) % 256;
        } else if (low < 240) {
            low += 16;
        } else {
            // Carry into the high byte: 0x02F5 has low 245, 245 + 16 = 261 leaves 5, and high
            // rises to 3, giving 0x0305.
            low = (low + 16) % 256;
            if (high < 255)
                high += 1;
        }
        break;
    }
}

const char* modeSection(int mode)
{
    switch (mode) {
    case 0: return "VGA";
    case 1: return "1280";
    default: return "5M";
    }
}

QString hexByteText(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return QString::fromLatin1(text);
}

QString intensityText(float m2, float m1, float m0)
{
    // m0 is the first byte of each pixel (red), m2 the third (blue).
    char text[96];
    std::snprintf(text, sizeof text, "Intensity(R, G, B)\n%.1f, %.1f, %.1f", static_cast<double>(m0),
                  static_cast<double>(m1), static_cast<double>(m2));
    return QString::fromLatin1(text);
}

LocalImage localImageFor(int mode, bool crop)
{
    switch (mode) {
    case 0: return {"640x480.tif", 640, 480};
    // Cropping changes the file name in this mode only; the frame size stays the same.
    case 1: return {crop ? "1280x960_cropped_from_5M.tif" : "1280x960.tif", 1280, 960};
    default: return {"2592x1944.tif", 2592, 1944};
    }
}

QString exposureCurveName(const QDateTime& now)
{
    // The C locale keeps the month name in English whatever the system's language. A time of
    // 14:07:09 ends the name in "-14-0709.csv".
    return QLocale::c().toString(now, QStringLiteral("dd MMM, yyyy-hh-mmss")) + QStringLiteral(".csv");
}

bool moveExposureCurve(const QString& csv, const QString& target)
{
    // What a cut left of our copies in that folder goes first (a copy still written stays).
    kio::removeWorkFiles(QFileInfo(target).path());
    if (!kio::replaceOnStick(csv, target))
        return false;
    QFile::remove(csv);
    return true;
}

// Only the sign of direction matters. At a bound the position stays as it was and false tells the
// caller that no move is due.
bool stepSlidePosition(int& position, int direction)
{
    if (direction > 0 && position < kSlidePositions) {
        ++position;
        return true;
    }
    if (direction < 0 && position > 0) {
        --position;
        return true;
    }
    return false;
}

QString slideText(int position, int stepSize)
{
    char text[64];
    std::snprintf(text, sizeof text, "Step=%d\nStep size=%d\n", position, stepSize);
    return QString::fromLatin1(text);
}

unsigned soakNextLensPosition(unsigned p, unsigned centre)
{
    // A centre below 300 (a missing lens-centre key reads as 0) has no position
    // 300 below it: the sweep starts at 0 instead of wrapping to a huge value.
    const unsigned low = centre >= kSoakSpan ? centre - kSoakSpan : 0;
    // For a centre of 3900 the range is 3600 to 4095: from 4050 the next step would be 4100, so
    // the sweep returns to 3600. Only the upper end is tested, so a p below the range climbs into
    // it by 50 at a time.
    const unsigned high = std::min(centre + kSoakSpan, kLensMax);
    const unsigned next = p + kSoakStep;
    return next > high ? low : next;
}

QString soakImageName(long long seconds, unsigned lensPosition)
{
    char text[64];
    std::snprintf(text, sizeof text, "/mnt/%llu_%d.tif", static_cast<unsigned long long>(seconds),
                  static_cast<int>(lensPosition));
    return QString::fromLatin1(text);
}

QString qcPointText(int index, bool valid, int x, int y)
{
    const QString p = QStringLiteral("Point%1 = ").arg(index + 1);
    return valid ? p + QStringLiteral("(%1, %2)").arg(x).arg(y) : p + QStringLiteral("N/A");
}

QString qcMagnificationText(float m)
{
    return QStringLiteral("Lens magnification = %1").arg(QString::fromStdString(qcMagnificationValue(m)));
}

QString qcVolumeText(float v)
{
    return QStringLiteral("Volume factor = %1").arg(QString::fromStdString(qcVolumeValue(v)));
}

std::string qcVolumeValue(float v)
{
    // 48 bytes hold even the largest float: sign, 39 digits, point, six decimals and the
    // terminator.
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(v));
    return text;
}

std::string qcMagnificationValue(float m)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(m));
    return text;
}

}  // namespace lbpanel
