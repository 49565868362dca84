#pragma once
// kesta's screenshot programs: every text a screen paints itself (kapp::drawScreenText) is
// measured with the painter's font metrics against its box; the cut ones go with the next shot.
#include "ScreenText.h"
#include "screenshot_shoot.h"

#include <QPainter>
#include <QWidget>

namespace shots {

inline void watchPaintedTexts()
{
    kapp::setScreenTextWatcher([](QPainter& p, const QRect& box, int flags, const QString& text) {
        const QFontMetrics fm = p.fontMetrics();
        if (fit::textFits(fm, box, flags, text))
            return;
        const QWidget* w = dynamic_cast<const QWidget*>(p.device());
        const QString where = QStringLiteral("%1 painted %2,%3 %4x%5")
                                  .arg(QLatin1String(w ? w->metaObject()->className() : "?"))
                                  .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
        paintedCuts().push_back({where, text, fit::sizes(fm, box, flags, text)});
    });
}

}  // namespace shots
