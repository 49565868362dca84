#pragma once
// The arithmetic and texts of the dilution calculator, without a display:
// the current concentration as shown, the range checks of the typed values and
// the sample volume S = V x D / C with its message.
#include <QString>

namespace dilution {

// Field lengths of the five number fields.
constexpr int kMantissaLength = 3;
constexpr int kExponentLength = 1;
constexpr int kVolumeLength = 4;

// A concentration as the current fields show it: the mantissa with one decimal.
struct Shown {
    float mantissa = 0;
    int exponent = 0;
    float concentration = 0;  // cells/mL
};

// m x 10^e as shown: m rounded to one decimal; a mantissa that rounds to 10.0
// (9.95 to 9.99) has no room in its field and becomes 1.0 x 10^(e+1).
Shown shownConcentration(float mantissa, int exponent);

// m x 10^e computed in double precision, stored as float.
float concentration(float mantissa, int exponent);

// A field's text as a number; a text that is no number counts as 0.
float fieldFloat(const QString& text);
int fieldInt(const QString& text);

// 1.0 to 9.9 and 0.01 to 1000 mL, both ends included.
bool mantissaInRange(float mantissa);
bool volumeInRange(float volume);

struct Outcome {
    enum Kind { None, Result, OutOfRange, Exceeds };
    Kind kind = None;
    float sample = 0;  // S, mL, rounded to 0.001
    float volume = 0;  // V, mL
};

// Desired D = mantissa x 10^exponent (single precision) against current C.
Outcome calculate(float current, float desiredMantissa, float desiredExponent, float volume);

// The message under the fields; empty for None.
QString messageText(const Outcome& outcome);

}  // namespace dilution
