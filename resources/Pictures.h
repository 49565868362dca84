#pragma once
// The generated picture bundles. A program calls its init function once before
// it loads a picture (the screens that draw pictures call it too, it is cheap).
#include <QCoreApplication>
#include <QtGlobal>

namespace kpics {

// Registers kesta's pictures (":/home/UI/Home/back.png" ...).
void initKestaPictures();
// Registers lensbench's pictures (":/UI/back.png", the keyboard keys).
void initLensbenchPictures();

// The pictures are painted at 96 dpi and the screens put their texts in boxes given in
// pixels, with fonts given in points. So that a point is the same number of pixels on every
// display (the instrument's 7-inch 800x480 panel reports about 133 dpi when its X server
// knows its size, a desktop 96 to 100), both programs render at 96 dpi whatever the server
// reports. Call before the QApplication is created.
inline void renderAt96Dpi()
{
    // The screens' logical DPI, which every widget paints its fonts with. Qt::AA_Use96Dpi
    // alone leaves a widget's paint device at the server's DPI (Qt 5.15): a 12-point label
    // is laid out at 16 pixels and painted at 22 on a 133-dpi server.
    qputenv("QT_FONT_DPI", "96");
    // Font metrics taken without a device and the style's sizes (indicators, margins).
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
}

}  // namespace kpics
