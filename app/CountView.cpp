/*
 * Works out which part of the image the count screen shows and where its navigator box lies. The
 * functions keep no state: position, zoom and the counted flag come in as arguments. imageSize
 * supplies both the panning bounds and the navigator's scale, so a change there moves both.
 */
#include "CountView.h"

#include <algorithm>

namespace kview {

int nextZoom(int zoom)
{
    return zoom == 1 ? 2 : (zoom == 2 ? 4 : 1);
}

// zoom is the level being left. In the live view (21, 41) goes to (341, 281), then (494, 380),
// then back to (21, 41).
QPoint zoomedTopLeft(QPoint p, int zoom, bool counted)
{
    switch (zoom) {
    case 1:
        return p + QPoint(320, 240);
    case 2:
        return p + (counted ? QPoint(656, 612) : QPoint(153, 99));
    default: {
        const QPoint q = p - (counted ? QPoint(976, 732) : QPoint(473, 339));
        // 43 and 82 are what a 640x480 image leaves beyond the 597x398 area.
        return QPoint(std::clamp(q.x(), 0, 43), std::clamp(q.y(), 0, 82));
    }
    }
}

QSize imageSize(int zoom, bool counted)
{
    if (zoom == 1)
        return QSize(640, 480);
    if (zoom == 2 || !counted)
        return QSize(1280, 960);
    return QSize(2592, 1944);
}

QPoint panned(QPoint p, QPoint last, QPoint now, int zoom, bool counted)
{
    const QSize s = imageSize(zoom, counted);
    if (zoom == 4 && !counted) {
        // Halving each position before subtracting keeps slow drags from losing movement: 101 to
        // 100 gives 0, then 100 to 99 gives 1.
        const int x = std::clamp(p.x() + (last.x() / 2 - now.x() / 2), 0, s.width() - 298);
        const int y = std::clamp(p.y() + (last.y() / 2 - now.y() / 2), 0, s.height() - 199);
        return QPoint(x, y);
    }
    const int x = std::clamp(p.x() + (last.x() - now.x()), 0, s.width() - kAreaW);
    const int y = std::clamp(p.y() + (last.y() - now.y()), 0, s.height() - kAreaH);
    return QPoint(x, y);
}

QRect navigatorRect(QPoint p, int zoom, bool counted)
{
    const QSize s = imageSize(zoom, counted);
    // After a count at zoom 4, (997, 773) gives 38 + 201 = 239 and 27 + 80 = 107.
    const int left = p.x() * 100 / s.width() + kAreaX;
    const int top = p.y() * 68 / s.height() + kAreaY;
    const QSize box = zoom == 1 ? QSize(94, 57) : (zoom == 2 ? QSize(47, 29) : QSize(24, 14));
    return QRect(QPoint(left, top), box);
}

QRect liveSource(QPoint p, int zoom)
{
    if (zoom == 1)
        return QRect(p, QSize(1194, 796));
    if (zoom == 2)
        return QRect(p, QSize(597, 398));
    return QRect(p, QSize(298, 199));
}

bool insideArea(QPoint pos)
{
    return pos.x() > kAreaX && pos.x() < kAreaX + kAreaW && pos.y() > kAreaY && pos.y() < kAreaY + kAreaH;
}

bool focusPlusAllowed(unsigned position, unsigned centre)
{
    return !(position + kFocusStep > centre + kFocusRange);
}

bool focusMinusAllowed(unsigned position, unsigned centre)
{
    // The subtraction wraps: at centre 700 the right side becomes huge, so position 700 gives
    // false.
    return !(position - kFocusStep < centre - kFocusRange);
}

}  // namespace kview
