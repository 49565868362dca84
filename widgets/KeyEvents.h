#pragma once
// The on-screen keyboards and keypads of both programs (kesta's protocol-name
// keyboard, dilution keypad, sample-name keyboard and date keypad; lensbench's
// keyboard) act like a real keyboard on their text field: one key press and one
// key release, delivered at once, so the field edits at its cursor.
#include <QChar>

class QWidget;

namespace keys {

// The code the delete keys send; it arrives as Qt::Key_Backspace without text.
constexpr char16_t kDeleteCode = 3;

// Sends `c` to `target` as a key-press and a key-release event: the delete code
// as Backspace without text, any other character with its code as key and itself
// as text; no modifiers, no auto-repeat.
void sendKey(QWidget* target, QChar c);

}  // namespace keys
