#pragma once
// The count screen's view geometry as plain code: the zoom cycle and how the
// visible window moves with it, panning by drag, the navigator box, and the
// limits of the manual focus buttons.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kview {

inline constexpr int kAreaX = 201;
inline constexpr int kAreaY = 80;
inline constexpr int kAreaW = 597;
inline constexpr int kAreaH = 398;
inline constexpr QPoint kStartTopLeft{21, 41};
inline constexpr QPoint kCountedTopLeft{997, 773};

// The next zoom of the cycle 1 -> 2 -> 4 -> 1.
int nextZoom(int zoom);
// The view top-left after a zoom step from `zoom` (live view or after a count).
QPoint zoomedTopLeft(QPoint topLeft, int zoom, bool counted);
// The image size the window moves over at a zoom.
QSize imageSize(int zoom, bool counted);
// The view top-left after a drag from `last` to `now` (pointer positions relative to the area).
QPoint panned(QPoint topLeft, QPoint last, QPoint now, int zoom, bool counted);
// The navigator box inside the 100x68 frame at (201, 80).
QRect navigatorRect(QPoint topLeft, int zoom, bool counted);
// The live view's source rectangle in the 1280x960 frame.
QRect liveSource(QPoint topLeft, int zoom);
// True when a press at `pos` lies strictly inside the image area.
bool insideArea(QPoint pos);

// Manual focus: whether the buttons stay enabled at `position` (unsigned comparisons: a centre
// below 750 keeps MINUS disabled).
bool focusPlusAllowed(unsigned position, unsigned centre);
bool focusMinusAllowed(unsigned position, unsigned centre);
inline constexpr unsigned kFocusStep = 25;
inline constexpr unsigned kFocusRange = 750;

}  // namespace kview
