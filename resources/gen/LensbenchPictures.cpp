// The pictures of lensbench: its on-screen keyboard's background and the keys
// drawn from pictures (the rest of its window uses plain widgets).
#include "PictureTable.h"

namespace kpics {

namespace {

// A keyboard key with a glyph and its pictures: 1 normal, 2 pressed (and, for
// a latching key, 3 on, 4 on pressed).
PictureRow key(const char* name, int w, int h, Tone tone, States states, Glyph glyph)
{
    return {name, w, h, Kind::Tile, tone, states, glyph, "", nullptr, ButtonRow::None};
}

}  // namespace

const std::vector<PictureRow>& lensbenchRows()
{
    static const std::vector<PictureRow> rows = {
        // The keyboard dialog's background (650x380): its dark band is the drag strip.
        {"UI/back.png", 650, 380, Kind::Background, Tone::Primary, States::Single, Glyph::None, "", "",
         ButtonRow::None},
        key("UI/delete-%1.png", 50, 49, Tone::Neutral, States::Pressable, Glyph::Backspace),
        key("UI/bar-%1.png", 50, 49, Tone::Neutral, States::Pressable, Glyph::Minus),
        key("UI/underbar-%1.png", 50, 49, Tone::Neutral, States::Pressable, Glyph::Underscore),
        key("UI/exit-%1.png", 18, 17, Tone::Destructive, States::Pressable, Glyph::Cross),
        key("UI/shift-%1.png", 50, 49, Tone::Neutral, States::Latching, Glyph::Shift),
    };
    return rows;
}

}  // namespace kpics
