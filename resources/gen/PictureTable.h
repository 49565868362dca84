#pragma once
// The pictures of a program, described as data: one row per picture (or per
// set of button-state pictures). The generator paints them from these rows and
// the resource test loads every name back, so a row is all it takes to add one.
#include <string>
#include <vector>

namespace kpics {

// What a picture is; each kind has one drawing routine in the generator.
enum class Kind {
    Background,  // a screen background: light body, deep-blue header band with the text
    Splash,      // the full-screen start-up page
    Shutdown,    // the full-screen shutting-down page
    Title,       // a deep-blue title band with a glyph and the text
    Tile,        // a big screen button: glyph above, label below
    Button,      // a small button with its label (popup buttons, 133x43)
    Popup,       // a 480x299 message card: kind strip, message, button row
    Icon,        // a glyph on a transparent ground
    Bar,         // a progress bar fill, drawn stretched by the screens
    ReportPage,  // an A4 page of the PDF report at 300 dpi (text "1" or "2": which page)
    Layout,      // a light ground with panels, bands and texts at given boxes (text: one item a line)
    Panel,       // a white panel with a border; its text lines are captions, one per equal row
    Sheet,       // a white sheet: one caption line centred (written along a sheet at least twice as
                 // tall as wide, bottom to top), or a column of row labels (35-px pitch), or axis
                 // labels at given places ("@first,pitch:label label ...", label k centred at
                 // x = first + k * pitch)
    AxisButton,  // a narrow button beside a chart's y axis: its caption written along it, bottom to top
};

// Colour role of a button or the kind of a popup (one palette in the generator).
enum class Tone {
    Primary,      // COUNT, OK, SAVE, APPLY, START
    Secondary,    // the other navigation tiles
    Destructive,  // POWER, DELETE, ERASE
    Neutral,      // BACK, HOME, CANCEL, CLOSE
    Info,         // popup: something has been done
    Question,     // popup: asks before acting
    Warning,      // popup: the input cannot be used
    Error,        // popup: a device or file failed
    Working,      // popup: please wait, no button
};

// The state pictures one row stands for. The row's name holds "%1" where the
// state's suffix goes ("power %1.png" -> "power 1.png", "popup_ok_%1.png" -> "popup_ok_on.png").
enum class States {
    Single,      // one picture, no "%1"; drawn in the row's `state`
    Numbered,    // 1 normal, 2 pressed, 3 disabled
    Toggle,      // 1, 2, 3 as above and 4 on, 5 on pressed
    QuietToggle, // a toggle that never shows its state: 1 normal, 2 pressed, 3 disabled (on),
                 // 4 disabled (off), the last two alike (the count screen's focus buttons)
    Choice,      // one of a set of options: 1 chosen (the "on" look in the row's tone), 2 not
                 // chosen (a secondary tile, also the chosen one's pressed picture), 3 disabled
    OnOff,       // "on" normal, "off" pressed (the popup buttons)
    Pressable,   // 1 normal, 2 pressed (lensbench's keyboard keys)
    Latching,    // 1 normal, 2 pressed, 3 on, 4 on pressed (lensbench's shift keys)
    Pressed,     // one picture, no "%1", in the pressed state (names that do not follow a pattern)
    Disabled,    // one picture, no "%1", in the disabled state
};

enum class Glyph { None, Power, Cells, List, Document, Gear, House, Folder, Printer, ArrowLeft, ArrowRight, Plus, Minus, Check,
                   Backspace, Shift, Cross, Underscore, Clock };

// The items of a Layout picture, one a line of its text, boxes in picture pixels
// ("x,y,w,h"); '|' breaks a text into lines:
//   #x,y,w,h          a white panel with a 1-px border
//   =x,y,w,h[:text]   a deep-blue band, its text white, bold and centred
//   +x,y,w,h:text     dark bold text, centred
//   _x,y,w,h          an empty progress track round the bar a screen draws at that box
//   x,y,w,h:text      dark bold text, left-aligned and vertically centred
// Items are painted in order, later ones on top.

// Which buttons a popup leaves room for at y 214 (the button widgets draw themselves).
enum class ButtonRow { None, Single, Pair, Track };  // Track: no button, an empty progress track

struct PictureRow {
    const char* name;  // resource path after ":/", with "%1" for the state suffix
    int width;
    int height;
    Kind kind;
    Tone tone;
    States states;
    Glyph glyph;
    const char* text;     // label, or the message of a popup ('\n' breaks lines)
    const char* caption;  // popup strip title, splash subtitle, background header text;
                          // on a title, kTitleAboveLine keeps its label above a text line drawn below it
    ButtonRow buttons;    // popups only
    int state = 0;        // Single rows: the state to draw (as Picture::state)
    // Tiles whose labels are drawn at one size, the largest at which all of them fit (the
    // buttons of one menu); null: each label at its own size.
    const char* sizeGroup = nullptr;
    // Track rows: the top of the empty progress track, where the screen draws its bar.
    int trackTop = 242;
};

// One picture to paint: a row with its state resolved.
// Caption of a title whose screen draws a line of text in its lower half (the count
// screen's staining text at y 42): the icon and label then keep to the upper 42 pixels.
inline constexpr const char* kTitleAboveLine = "above-line";

struct Picture {
    std::string name;  // resource path after ":/"
    int width = 0;
    int height = 0;
    Kind kind = Kind::Background;
    Tone tone = Tone::Primary;
    int state = 0;  // 0 single, 1 normal, 2 pressed, 3 disabled, 4 on, 5 on pressed
    Glyph glyph = Glyph::None;
    std::string text;
    std::string caption;
    ButtonRow buttons = ButtonRow::None;
    std::string sizeGroup;
    double labelPt = 0;  // > 0: the tile's label at this size (its size group's)
    int trackTop = 242;  // Track popups: the top of the track (87, trackTop) 305x8
};

// The rows of kesta's bundle.
const std::vector<PictureRow>& kestaRows();
// The rows of lensbench's bundle (its on-screen keyboard).
const std::vector<PictureRow>& lensbenchRows();

// The rows of the bundle named `bundle` ("kesta", "lensbench"); empty for an unknown name.
const std::vector<PictureRow>& bundleRows(const std::string& bundle);

// Every picture of the rows, states expanded, in table order.
std::vector<Picture> expand(const std::vector<PictureRow>& rows);

}  // namespace kpics
