/*
 * Works without state: typed text becomes a number or 0, the range checks judge it, calculate
 * turns the accepted values into an Outcome, and messageText words that Outcome. Numbers are
 * rounded before they are stored, so message and fields agree with what was computed.
 */
#include "DilutionMath.h"

#include "Utils.h"

#include <cmath>

namespace dilution {

Shown shownConcentration(float mantissa, int exponent)
{
    Shown shown;
    shown.mantissa = round2(mantissa, 10);
    shown.exponent = exponent;
    if (std::fabs(shown.mantissa) >= 10.0f) {
        shown.mantissa = round2(shown.mantissa / 10.0f, 10);
        shown.exponent = exponent + 1;
    }
    // Built from the rounded mantissa, so the calculation uses the number on the screen: 1.23 x
    // 10^6 counts as 1200000.
    shown.concentration = concentration(shown.mantissa, shown.exponent);
    return shown;
}

float concentration(float mantissa, int exponent)
{
    return static_cast<float>(static_cast<double>(mantissa) * std::pow(10.0, exponent));
}

float fieldFloat(const QString& text)
{
    bool ok = false;
    const float v = text.trimmed().toFloat(&ok);
    // Qt also parses "inf" and "nan"; as 0 they fail both range checks.
    return ok && std::isfinite(v) ? v : 0.0f;
}

int fieldInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

bool mantissaInRange(float mantissa)
{
    return mantissa >= 1.0f && mantissa <= 9.9f;
}

bool volumeInRange(float volume)
{
    return volume >= 0.01f && volume <= 1000.0f;
}

Outcome calculate(float current, float desiredMantissa, float desiredExponent, float volume)
{
    Outcome out;
    out.volume = volume;
    const float desired = desiredMantissa * std::pow(10.0f, desiredExponent);
    // Tested before dividing: a current concentration of 0 ends here for any positive desired one.
    if (desired > current) {
        out.kind = Outcome::Exceeds;
        return out;
    }
    // With V = 10, D = 1e6 and C = 4e6 the sample is 2.5 mL, leaving 7.5 mL of buffer.
    out.sample = round2(volume * (desired / current), 1000);
    out.kind = out.sample >= 0.001f ? Outcome::Result : Outcome::OutOfRange;
    return out;
}

QString messageText(const Outcome& outcome)
{
    switch (outcome.kind) {
    case Outcome::Result: {
        const float buffer = outcome.volume - outcome.sample;
        return QStringLiteral("Dilute %1 mL of cell sample in %2 mL of buffer.")
            .arg(QString::number(outcome.sample, 'g', 6), QString::number(buffer, 'g', 6));
    }
    case Outcome::OutOfRange: return QStringLiteral("Out of range: the calculated volume is < 0.001");
    case Outcome::Exceeds: return QStringLiteral("Desired concentration cannot exceed current concentration");
    case Outcome::None: break;
    }
    return QString();
}

}  // namespace dilution
