#pragma once
// The on-screen keyboards and keypads of both programs (kesta's protocol-name
// keyboard, dilution keypad, sample-name keyboard and date keypad; lensbench's
// keyboard) act like a real keyboard on their text field: one key press and one
// key release, delivered at once, so the field edits at its cursor.
#include <QChar>

class QTextEdit;
class QWidget;

namespace keys {

// The code the delete keys send; it arrives as Qt::Key_Backspace without text.
constexpr char16_t kDeleteCode = 3;

// Sends `c` to `target` as a key-press and a key-release event: the delete code
// as Backspace without text, any other character with its code as key and itself
// as text; no modifiers, no auto-repeat.
void sendKey(QWidget* target, QChar c);

// The keyboards' one-line name fields are 55 pixels high and take the 35-point font, whose
// line is as high: no document margin (the default 4 pixels above the line push the
// descenders of g, j and _ out of the field).
void fitNameLine(QTextEdit* field);

// Cuts the text of `edit` back to `limit` characters as deleting the character before the
// cursor one at a time would (from the end once the cursor reaches the start), but in one
// edit: a long paste costs one cut, not one full text copy per removed character.
void cutBackToLimit(QTextEdit* edit, int limit);

}  // namespace keys
