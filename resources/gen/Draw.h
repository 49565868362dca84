#pragma once
#include "PictureTable.h"

#include <QImage>
#include <QStringList>

#include <vector>

namespace kpics {

// Paints one picture of the table at its size. Texts that do not fit their
// place even at the smallest allowed size are added to `overflow`. The picture's text
// "Text sizes" lists the point size of each text drawn, in drawing order.
QImage render(const Picture& picture, QStringList* overflow = nullptr);

// Gives the tiles of each size group (PictureRow::sizeGroup) the one label size at which
// every label of the group fits.
void shareLabelSizes(std::vector<Picture>& pictures);

}  // namespace kpics
