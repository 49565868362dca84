#pragma once
#include "PictureTable.h"

#include <QImage>
#include <QStringList>

namespace kpics {

// Paints one picture of the table at its size. Texts that do not fit their
// place even at the smallest allowed size are added to `overflow`.
QImage render(const Picture& picture, QStringList* overflow = nullptr);

}  // namespace kpics
