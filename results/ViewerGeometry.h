#pragma once
// The geometry of the full-resolution viewer, without a display: the picture
// sizes of the three zoom levels, the zoom cycle with its offset shifts, dragging
// and the navigator box.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace viewer {

// The visible 600x400 window over the picture of the current zoom.
constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 400;
// The drawn part of the picture is 4 pixels lower than the window that takes drags.
constexpr int kDrawnHeight = 396;
// The navigator frame, top left of the image area (screen y 80).
const QRect kNavigatorFrame(0, 80, 100, 68);

struct View {
    int zoom = 4;      // 1, 2 or 4
    int offsetX = 997;  // top-left corner of the window in the picture
    int offsetY = 773;
};

// 640x480, 1280x960 or 2592x1944.
QSize pictureSize(int zoom);

// The next step of the cycle 4 -> 1 -> 2 -> 4, offsets shifted by half the growth
// of the picture (the step to 1 clamped to 0..43 and 0..82).
View nextZoom(const View& view);

// Where the window lies in the navigator frame.
QRect navigatorRect(const View& view);

// One drag step from `last` to `current` (image-area coordinates): the picture
// follows the finger, the offsets stay inside the picture.
View dragged(const View& view, const QPoint& last, const QPoint& current);

}  // namespace viewer
