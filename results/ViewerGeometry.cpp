/*
 * Converts between zoom levels, window offsets and the navigator box by plain integer arithmetic.
 * The functions keep no state: each takes a View and returns a new value.
 */
#include "ViewerGeometry.h"

#include <algorithm>

namespace viewer {

QSize pictureSize(int zoom)
{
    switch (zoom) {
    case 1: return {640, 480};
    case 2: return {1280, 960};
    default: return {2592, 1944};
    }
}

View nextZoom(const View& view)
{
    View next = view;
    switch (view.zoom) {
    case 4:
        // Not the drag limits (40, 80): at most 3 columns at the right stay undrawn.
        next.zoom = 1;
        // 976 is (2592 - 640) / 2 and 732 is (1944 - 480) / 2. The default offsets 997, 773 become
        // 21, 41, then 341, 281 at zoom 2 and 997, 773 again at zoom 4.
        next.offsetX = std::clamp(view.offsetX - 976, 0, 43);
        next.offsetY = std::clamp(view.offsetY - 732, 0, 82);
        break;
    case 1:
        next.zoom = 2;
        next.offsetX = view.offsetX + 320;
        next.offsetY = view.offsetY + 240;
        break;
    default:
        next.zoom = 4;
        next.offsetX = view.offsetX + 656;
        next.offsetY = view.offsetY + 492;
        break;
    }
    return next;
}

QRect navigatorRect(const View& view)
{
    const QSize picture = pictureSize(view.zoom);
    const QSize box = view.zoom == 1 ? QSize(94, 57) : view.zoom == 2 ? QSize(47, 29) : QSize(24, 14);
    // Multiplying before dividing keeps the integer result useful: 997 * 100 / 2592 is 38, whereas
    // 997 / 2592 would be 0.
    return QRect(view.offsetX * 100 / picture.width(), 80 + view.offsetY * 68 / picture.height(), box.width(),
                 box.height());
}

View dragged(const View& view, const QPoint& last, const QPoint& current)
{
    const QSize picture = pictureSize(view.zoom);
    View next = view;
    next.offsetX = std::clamp(last.x() + view.offsetX - current.x(), 0, picture.width() - kWindowWidth);
    next.offsetY = std::clamp(last.y() + view.offsetY - current.y(), 0, picture.height() - kWindowHeight);
    return next;
}

}  // namespace viewer
