#pragma once
// The generated picture bundles. A program calls its init function once before
// it loads a picture (the screens that draw pictures call it too, it is cheap).

namespace kpics {

// Registers kesta's pictures (":/home/UI/Home/back.png" ...).
void initKestaPictures();
// Registers lensbench's pictures (":/UI/back.png", the keyboard keys).
void initLensbenchPictures();

}  // namespace kpics
