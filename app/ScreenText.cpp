/*
 * Draws screen texts through one function, which then passes the same arguments to an optional
 * watcher shared by the whole program.
 */
#include "ScreenText.h"

#include "VuziZera.h"

#include <QPainter>

namespace kapp {

namespace {
ScreenTextWatcher& watcher()
{
    static ScreenTextWatcher w;
    return w;
}
}  // namespace

void drawScreenText(QPainter& painter, const QRect& box, int flags, const QString& text)
{
    painter.drawText(box, flags, text);
    if (watcher())
        watcher()(painter, box, flags, text);
}

// Leaves the painter with the white pen and font12 for whatever is drawn next.
void drawHeaderTexts(QPainter& painter, int flags)
{
    painter.setPen(Qt::white);
    painter.setFont(theApp.font12);
    drawScreenText(painter, theApp.protocolRect, flags, theApp.protocolName);
    drawScreenText(painter, theApp.dateRect, flags, theApp.dateText);
}

void setScreenTextWatcher(ScreenTextWatcher w)
{
    // Replaces the previous watcher; an empty function turns watching off.
    watcher() = std::move(w);
}

}  // namespace kapp
