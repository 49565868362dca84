#pragma once
// The texts a screen paints itself (header lines, result lines, chart labels) in boxes given
// in pixels. drawScreenText() draws like QPainter::drawText; a test may watch every such
// text to check that it shows whole at the painter's font.
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

namespace kapp {

// QPainter::drawText(box, flags, text), reported to the watcher when one is set.
void drawScreenText(QPainter& painter, const QRect& box, int flags, const QString& text);

// The common screen header: theApp's protocol name and date text in their rectangles, white,
// at theApp.font12, laid out with `flags`.
void drawHeaderTexts(QPainter& painter, int flags);

// Tests: called with every text drawn through drawScreenText (the painter has its font set).
using ScreenTextWatcher = std::function<void(QPainter& painter, const QRect& box, int flags, const QString& text)>;
void setScreenTextWatcher(ScreenTextWatcher watcher);

}  // namespace kapp
