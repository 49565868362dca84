// The pictures of kesta. Add a picture by adding a row; the name is the
// resource path the screen loads, after ":/" (blanks included), and its
// extension chooses the file format.
#include "PictureTable.h"

namespace kpics {

namespace {

// Short names for the last column of the table. The rows write Glyph::None and States::Single in
// full, so a bare None or Single always means the button row, not a missing glyph or a one-picture
// row. Rows that are not popups pass None as well. Among the popups it stands on two Working ones,
// the USB search and "Calculating", which have neither a button nor a track.
constexpr ButtonRow None = ButtonRow::None;
// One button, used mostly for messages the user can just acknowledge. The tone does not decide
// this: the two background calibration steps are Tone::Question and still take Single, since START
// is the one answer their text names. Do not confuse it with States::Single (one picture per row)
// or with the helper single() below.
constexpr ButtonRow Single = ButtonRow::Single;
// Two buttons, for popups that ask before something happens, such as deleting, erasing, powering
// off or installing. In this table Pair goes with Tone::Question each time, though a Question
// popup may also have one button. ButtonRow::Track has no short name here and is written in full
// where it is needed.
constexpr ButtonRow Pair = ButtonRow::Pair;

// A full-screen page or background (800x480).
PictureRow screen(const char* name, Kind kind, const char* text, const char* caption)
{
    // The values are matched to the fields of PictureRow by position, here and in every helper and
    // written-out row below. Width and height share a type, and so do text and caption, so a swap
    // of either pair compiles without an error. Fields after the button row are left out and keep
    // the value PictureRow gives them. Pages whose text is a list of rectangles (Kind::Layout) are
    // also 800x480, but are written out as full rows in the table.
    return {name, 800, 480, kind, Tone::Primary, States::Single, Glyph::None, text, caption, None};
}

// A screen button with its pictures for the normal, pressed and disabled states.
PictureRow tile(const char* name, int w, int h, Tone tone, Glyph glyph, const char* label)
{
    return {name, w, h, Kind::Tile, tone, States::Numbered, glyph, label, nullptr, None};
}

// A button of the setup menu: its labels share one size.
PictureRow menuTile(const char* name, int w, int h, const char* label)
{
    // Starts from a plain tile, so the numbered names and the three states work as they do there;
    // tone and glyph are fixed to keep the menu uniform. The buttons differ in size (264x80,
    // 199x80 and 199x81) and in the number of label lines, and sized one by one their labels could
    // come out unequal.
    PictureRow row = tile(name, w, h, Tone::Secondary, Glyph::None, label);
    // shareLabelSizes() gives all tiles with the same group name one label size at which every
    // label of the group fits. The label that fits worst therefore sets the size for the whole
    // menu, and a longer text on one button can shrink the labels of all the others. The HOME
    // button of the setup screen is built with tile() and stays outside the group.
    row.sizeGroup = "setup menu";
    // The row is returned by value, so the group name set above belongs to this row alone; other
    // rows made by tile() are not affected.
    return row;
}

// A 133x43 popup button with its normal ("on") and pressed ("off") pictures.
PictureRow popupButton(const char* name, Tone tone, const char* label)
{
    // States::OnOff puts words instead of numbers in place of "%1": "popup_ok_%1.png" stands for
    // "popup_ok_on.png" and "popup_ok_off.png". There is no disabled picture, so a popup button
    // that can be disabled needs another kind of row. The size is fixed here because all buttons
    // built this way share it. The ON and OFF buttons of the exposure screen are Kind::Button too,
    // but they are 87x53 with one file per look and are written out in full.
    return {name, 133, 43, Kind::Button, tone, States::OnOff, Glyph::None, label, nullptr, None};
}

// A 480x299 popup that carries its message; the buttons sit at y 214.
PictureRow popup(const char* name, Tone tone, const char* caption, const char* message, ButtonRow buttons)
{
    // The parameters come in reading order, caption before message, while the row stores the
    // message as its text first and the caption after it. The two are crossed over here on
    // purpose; both are strings, so the compiler would not notice if they were put back in
    // parameter order and the heading and the message changed places. With the buttons at y 214
    // and 43 high they end at y 257, which leaves 42 of the 299 pixels below them. Message lines
    // are split with "\n".
    return {name, 480, 299, Kind::Popup, tone, States::Single, Glyph::None, message, caption, buttons};
}

// A working popup whose screen draws its progress bar at (87, top) 305x8: an empty track there.
PictureRow workingPopup(const char* name, const char* caption, const char* message, int top)
{
    // Goes through popup(), so that size and the order of the texts are the same as for other
    // popups. Working and ButtonRow::Track are fixed here rather than passed in, because the
    // height given to this helper is that of the track and a row of buttons has no use for it.
    PictureRow row = popup(name, Tone::Working, caption, message, ButtonRow::Track);
    // This must equal the y at which the screen draws its bar, or the bar runs beside the empty
    // track. For the software update top is 232: the bar then covers x 87 to 392 and y 232 to 240,
    // with 87 pixels free on its left and 88 on its right in the 480-pixel popup. The saving and
    // background calibration popups also have a track, but are built with popup(); they do not set
    // this field and keep the default of PictureRow.
    row.trackTop = top;
    // Returned by value, like the other helpers, so a caller may still change a field before the
    // row goes into the table without touching any other row.
    return row;
}

// The filled part of a progress bar, without any text. Width and height are those of the full bar,
// the largest size at which the screen draws it: 305x8 for the wizard popups and 335x5 for the
// count screen. The empty track behind it is part of another picture, so the size here and the
// size of that track have to be changed together.
PictureRow bar(const char* name, int w, int h)
{
    // Text and caption are both nullptr, as a bar has nothing to write. The count screen shows how
    // bar and track meet: "progress_counting.png" has its track at 131,203 with size 335x5, and
    // the screen draws the bar at (332, 283). The two coincide when that picture stands at (201,
    // 80), as 201 + 131 = 332 and 80 + 203 = 283. Moving the track inside the picture without
    // moving the bar would break this.
    return {name, w, h, Kind::Bar, Tone::Primary, States::Single, Glyph::None, nullptr, nullptr, None};
}

// One button picture drawn in one given state (names that do not follow the
// numbered pattern).
PictureRow face(const char* name, int w, int h, Tone tone, Glyph glyph, const char* label, int state)
{
    // The state goes in as one more value after the button row, and States::Single keeps the row
    // to one file whose name is used as it stands. The PRINT button needs this: its files are
    // "print1.png", "print2-2.png" and "print3.png", while a tile named "print%1.png" would give
    // "print2.png" for the pressed state. The numbers 1, 2 and 3 are the normal, pressed and
    // disabled states. Keep size, tone and label equal in the three rows, since nothing ties them
    // together. Other rows reach the same looks with States::Pressed and States::Disabled.
    return {name, w, h, Kind::Tile, tone, States::Single, glyph, label, nullptr, None, state};
}

// The background of one page of the PDF report. `page` is the page number as text, "1" or "2" in
// this table, and goes into the row's text field. Rows with the same page differ in nothing but
// their names, so a change to the look of a page reaches its copies as well.
PictureRow reportPage(const char* name, const char* page)
{
    // 2480x3508 pixels is A4 at 300 dpi: 210 mm / 25.4 x 300 is about 2480, and 297 mm / 25.4 x
    // 300 is about 3508. Code that places values on the page depends on this size, so another
    // resolution would shift them all. A page has about 8.7 million pixels against 384,000 for a
    // screen, which makes these by far the largest pictures of the table. The names end in ".jpg",
    // which also selects the file format.
    return {name, 2480, 3508, Kind::ReportPage, Tone::Primary, States::Single, Glyph::None, page, nullptr, None};
}

// A single picture of a button (a state named apart, such as "image 2-2.png").
PictureRow single(const char* name, int w, int h, Tone tone, Glyph glyph, const char* label)
{
    // Differs from tile() only in States::Single: the name is the complete file name, without
    // "%1", and the row gives one picture. Unlike face() it passes no state, so the state keeps
    // its default. Use face(), or a written-out row with States::Pressed or States::Disabled, when
    // the picture has to show one of those looks. The helper also serves small pictures that are
    // no buttons in the table's sense, such as "red.png" and "gray.png" of the histogram, with "|"
    // as their label.
    return {name, w, h, Kind::Tile, tone, States::Single, glyph, label, nullptr, None};
}

// A toggle button whose screen never shows its state: 1 to 3 as a tile, 4 (disabled while
// off) like 3.
PictureRow quietToggle(const char* name, int w, int h, Glyph glyph, const char* label)
{
    // The row stands for four files, "focus up 1.png" to "focus up 4.png" for the first of the two
    // focus buttons. States::Numbered would not do here, because it has no fourth picture for a
    // button that is disabled while off. The tone is fixed, so the look does not tell the user
    // whether the toggle is on. The SHIFT key is a toggle as well, but uses States::Toggle in a
    // row of its own.
    return {name, w, h, Kind::Tile, Tone::Secondary, States::QuietToggle, glyph, label, nullptr, None};
}

// One option of a set ("%1" -> 1 chosen, 2 not chosen, 3 disabled); the options of one set
// (`set`) show their labels at one size.
PictureRow choice(const char* name, int w, int h, const char* label, const char* set)
{
    // The numbers mean something else here than for tile(): picture 2 is the option that is not
    // chosen, not the pressed button. A row moved from choice() to tile() keeps its file names but
    // changes what they show. The tone is Primary for all options, so which one is chosen has to
    // come from the state and not from the tone. The row is a named variable because the group has
    // to be set after it is built.
    PictureRow row{name, w, h, Kind::Tile, Tone::Primary, States::Choice, Glyph::None, label, nullptr, None};
    // The same mechanism as for the setup menu, with the group name chosen by the caller. The
    // table uses "outputs" for the three things that can be saved and "staining" for the two
    // staining options. Options belong together only if their set names are equal, so a typing
    // error in one row would quietly give that label a size of its own. A name already used
    // elsewhere would tie two unrelated screens to one size.
    row.sizeGroup = set;
    // By value again: each option carries its own copy of the set name's assignment, and the rows
    // of a set are linked by nothing but that equal name.
    return row;
}

// A count-screen title: the staining text is drawn under its label.
PictureRow title(const char* name, Glyph glyph, const char* text)
{
    // The caption field holds the marker kTitleAboveLine here instead of a text to be read. It
    // sets these titles apart from the other Kind::Title rows, which pass nullptr: the count,
    // result, image and histogram screens write the staining text into the title picture, and the
    // label has to leave room for it. Use this helper only for such screens and write other titles
    // out as full rows. The height of 78 equals that of the HOME and BACK buttons beside most
    // titles.
    return {name, 597, 78, Kind::Title, Tone::Primary, States::Single, glyph, text, kTitleAboveLine, None};
}

PictureRow sheet(const char* name, int w, int h, const char* text)
{
    return {name, w, h, Kind::Sheet, Tone::Primary, States::Single, Glyph::None, text, nullptr, None};
}

// The histogram's axis-mode button (26x150) in one state, its caption along it; the captions of
// both axes share one size.
PictureRow axisButton(const char* name, const char* caption, int state)
{
    PictureRow row{name, 26, 150, Kind::AxisButton, Tone::Secondary, States::Single, Glyph::None, caption, nullptr, None,
                   state};
    row.sizeGroup = "histogram axis";
    return row;
}

#define CB "before_count/UI/before_count/"
#define CA "after_count/UI/after_count/"
#define CG "graph/UI/graph/"

#define BTN "message/buttons/UI/message/button/"
#define MSG "message/"

}  // namespace

const std::vector<PictureRow>& kestaRows()
{
    static const std::vector<PictureRow> rows = {
        // Splash and shutting-down page
        screen("common/UI/common/intro.png", Kind::Splash, "KESTA", "Automated Cell Counter"),
        screen("common/UI/common/Shutting down.png", Kind::Shutdown, "Shutting down", "Please wait."),

        // Home screen
        screen("home/UI/Home/back.png", Kind::Background, "KESTA", "Automated Cell Counter"),
        tile("home/UI/Home/power %1.png", 93, 95, Tone::Destructive, Glyph::Power, ""),
        tile("home/UI/Home/count %1.png", 197, 374, Tone::Primary, Glyph::Cells, "COUNT"),
        tile("home/UI/Home/review %1.png", 199, 374, Tone::Secondary, Glyph::List, "PREVIOUS\nCOUNTS"),
        tile("home/UI/Home/protocol %1.png", 199, 374, Tone::Secondary, Glyph::Document, "PROTOCOL"),
        tile("home/UI/Home/settings %1.png", 198, 374, Tone::Secondary, Glyph::Gear, "SETUP"),

        // Popup buttons
        popupButton(BTN "popup_ok_%1.png", Tone::Primary, "OK"),
        popupButton(BTN "popup_cancel_%1.png", Tone::Neutral, "CANCEL"),
        popupButton(BTN "close_%1.png", Tone::Neutral, "CLOSE"),
        popupButton(BTN "popup_erase_%1.png", Tone::Destructive, "ERASE"),
        popupButton(BTN "popup_restart_%1.png", Tone::Primary, "RESTART"),
        popupButton(BTN "pop_button_ok_%1.png", Tone::Primary, "OK"),

        // Popups of MessageDlg, by message type
        /*  0 */ popup(MSG "save_print/UI/message/save_print/popup_saveprint_err1.png", Tone::Error, "Save",
                       "The results could not be saved.\nPlease check the USB stick.", Single),
        /*  1 */ popup(MSG "save_print/UI/message/save_print/popup_saveprint_err2.png", Tone::Warning, "Save",
                       "Please enter a sample name.", Single),
        /*  2 */ popup(MSG "save_print/UI/message/save_print/popup_saveprint_err3.png", Tone::Warning, "Save",
                       "Not enough space on the USB stick.\nAt least 20 MB must be free.", Single),
        /*  3 */ popup(MSG "save_print/UI/message/save_print/popup_saveprint_err4.png", Tone::Warning, "Save",
                       "Please select at least one output.", Single),
        /*  4 */ popup(MSG "dilution/UI/message/dilution/popup_dil_1.png", Tone::Warning, "Dilution",
                       "Please enter a number.\n( 1.0 ~ 9.9 )", Single),
        /*  5 */ popup(MSG "dilution/UI/message/dilution/popup_dil_2.png", Tone::Warning, "Dilution",
                       "Please enter a number.\n( 0 ~ 9 )", Single),
        /*  6 */ popup(MSG "dilution/UI/message/dilution/popup_dil_3.png", Tone::Warning, "Dilution",
                       "Please enter a number.\n( 0.01 ~ 1000 )", Single),
        /*  7 */ popup(MSG "protocol/UI/message/protocol/popup_protocol_loaded.png", Tone::Info, "Protocol",
                       "The selected protocol\nhas been loaded.", Single),
        // Its OK is the pair's own: the warning look and the message say that it cannot be undone.
        /*  8 */ popup(MSG "protocol/UI/message/protocol/popup_protocol_del.png", Tone::Warning, "Delete protocol",
                       "Delete the selected protocol?\nThis cannot be undone.", Pair),
        /*  9 */ popup(MSG "protocol/UI/message/protocol/popup_protocol_err.png", Tone::Warning, "Protocol",
                       "The DEFAULT protocol cannot be edited or deleted.\nPlease select another protocol.", Single),
        /* 10 */ popup(MSG "protocol_save/UI/message/protocol_save/popup_protocol_name.png", Tone::Warning,
                       "Protocol", "Please enter a protocol name.", Single),
        /* 11 */ popup(MSG "protocol/UI/message/protocol/popup_protocol_new_err.png", Tone::Warning, "Protocol",
                       "Your protocol list is full.\nDelete some protocols before creating a new one.", Single),
        /* 12 */ popup(MSG "setup_datetime/UI/message/setup/popup-date.png", Tone::Warning, "Date",
                       "Please enter a valid date.", Single),
        /* 13 */ popup(MSG "setup_datetime/UI/message/setup/popup-time.png", Tone::Warning, "Time",
                       "Please enter a valid time.", Single),
        /* 14 */ popup(MSG "previous_counts/UI/message/previous counts/popup_previous_export.png", Tone::Info,
                       "Previous counts", "The counting results have been\nexported to the USB stick.", Single),
        /* 15 */ popup(MSG "previous_counts/UI/message/previous counts/popup_previous_erase.png", Tone::Question,
                       "Previous counts", "Erase all counting results?\nThis cannot be undone.", Pair),
        /* 16 */ popup(MSG "usb/UI/message/usb/popup_usb.png", Tone::Working, "USB stick",
                       "Searching for the USB stick.\nPlease wait.", None),
        /* 17 */ popup(MSG "usb/UI/message/usb/popup_insert_usb.png", Tone::Warning, "USB stick",
                       "No USB stick found.\nPlease insert a USB stick.", Single),
        /* 18 */ popup(MSG "save_print/UI/message/save_print/popup_saveprint_print_message.png", Tone::Error,
                       "Print", "The printer does not respond.\nPlease check the printer cable.", Single),
        /* 20 */ popup(MSG "save_print/UI/message/save_print/popup_saveprint_print_err_message.png", Tone::Error,
                       "Print", "The printer is out of paper.\nPlease load paper.", Single),
        /* 24 */ popup(MSG "count/UI/message/count/popup_calculating.png", Tone::Working, "Count",
                       "Calculating.\nPlease wait.", None),
        /* 25 */ popup(MSG "count/UI/message/count/popup_counting_timeover.png", Tone::Error, "Count",
                       "Counting took too long.\nPlease count again.", Single),
        /* 26 */ popup(MSG "power_off/UI/message/power off.png", Tone::Question, "Power off",
                       "Turn off the instrument?", Pair),
        /* 27 */ popup(MSG "touch_calibrate/UI/message/touch_calibration/recalibrate.png", Tone::Question,
                       "Touch screen", "Calibrate the touch screen?\nTouch each target in turn.", Pair),
        /* 28 */ popup(MSG "touch_calibrate/UI/message/touch_calibration/ts_calibration_complete.png", Tone::Info,
                       "Touch screen", "The touch screen is calibrated.\nPress RESTART to restart.", Single),
        /* 29 */ popup(MSG "count/UI/message/count/popup_camera_error.png", Tone::Error, "Camera",
                       "A camera error occurred.\nThe camera will be restarted.", Single),
        /* 30 */ popup(MSG "camera/UI/popup_not detected.png", Tone::Error, "Camera",
                       "The camera was not detected.\nRESTART: restart the instrument.\n"
                       "CLOSE: go on without the camera.", Pair),
        /* 31 */ popup(MSG "home/UI/message/home/popup_constants_missing.png", Tone::Warning, "Instrument constants",
                       "Instrument constants are missing.\nCounts are not reliable\nuntil they are set again.",
                       Single),

        // Popups of MessageExDlg (staining option)
        /* 21 */ popup(MSG "setup_countingoptions/UI/message/setup_countingoptions/popup_with tb.png", Tone::Question,
                       "Staining", "Count with trypan blue?\nLive and dead cells are counted.", Pair),
        /* 22 */ popup(MSG "setup_countingoptions/UI/message/setup_countingoptions/popup_without tb.png",
                       Tone::Question, "Staining", "Count without trypan blue?\nAll cells are counted as total.", Pair),
        /* 23 */ popup(MSG "setup_countingoptions/UI/message/setup_countingoptions/popup_tb auto detection.png",
                       Tone::Question, "Staining", "Detect trypan blue automatically?", Pair),

        // Progress bar of the wizard popups (drawn stretched, up to 305x8)
        bar("ob_ui/UI/bar_100.bmp", 305, 8),


        // Count screen
        tile(CB "home%1.png", 199, 78, Tone::Neutral, Glyph::None, "HOME"),
        tile(CB "count%1.png", 199, 79, Tone::Primary, Glyph::None, "COUNT"),
        tile(CB "zoom 1x1 %1.png", 199, 80, Tone::Secondary, Glyph::None, "ZOOM 1x"),
        tile(CB "zoom 2x1 %1.png", 199, 80, Tone::Secondary, Glyph::None, "ZOOM 2x"),
        tile(CB "zoom 4x1 %1.png", 199, 80, Tone::Secondary, Glyph::None, "ZOOM 4x"),
        tile(CB "AF on %1.png", 199, 80, Tone::Secondary, Glyph::None, "AF ON"),
        tile(CB "AF off %1.png", 199, 80, Tone::Neutral, Glyph::None, "AF OFF"),
        quietToggle(CB "focus up %1.png", 199, 78, Glyph::None, "FOCUS +"),
        quietToggle(CB "focus down %1.png", 199, 78, Glyph::None, "FOCUS -"),
        screen(CB "back.png", Kind::Background, "", ""),
        title(CB "title.png", Glyph::Cells, "Live view"),
        // The screen draws its bar at (332, 283), up to 335x5: the message stays above it.
        {CB "progress_counting.png", 597, 398, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,597,398\n"
         "+0,140,597,50:Counting, please wait.\n"
         "_131,203,335,5", nullptr, None},
        bar(CB "progress_bar.png", 335, 5),
        // The live view while its camera is re-created after a failed sensor check.
        {CB "progress_camera.png", 597, 398, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,597,398\n"
         "+0,140,597,80:The camera is being restarted.|Please wait.", nullptr, None},
        // The live view while its first frame is late (HOME leaves).
        {CB "progress_camera_start.png", 597, 398, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,597,398\n"
         "+0,140,597,80:Waiting for the camera.|Please wait.", nullptr, None},
        tile(CA "next count %1.png", 199, 79, Tone::Primary, Glyph::None, "NEXT COUNT"),
        tile(CA "image %1.png", 199, 80, Tone::Secondary, Glyph::None, "IMAGE"),
        single(CA "image 2-1.png", 199, 80, Tone::Secondary, Glyph::None, "IMAGE"),
        single(CA "image 2-2.png", 199, 80, Tone::Secondary, Glyph::None, "IMAGE"),
        tile(CA "results%1.png", 199, 80, Tone::Secondary, Glyph::None, "RESULTS"),
        single(CA "results2-1.png", 199, 80, Tone::Secondary, Glyph::None, "RESULTS"),
        single(CA "results2-2.png", 199, 80, Tone::Secondary, Glyph::None, "RESULTS"),
        tile(CA "histogram %1.png", 199, 80, Tone::Secondary, Glyph::None, "HISTOGRAM"),
        single(CA "histogram 2-1.png", 199, 80, Tone::Secondary, Glyph::None, "HISTOGRAM"),
        single(CA "histogram 2-2.png", 199, 80, Tone::Secondary, Glyph::None, "HISTOGRAM"),
        tile(CA "dilution %1.png", 199, 77, Tone::Secondary, Glyph::None, "DILUTION"),
        single(CA "dilution 2-1.png", 199, 77, Tone::Secondary, Glyph::None, "DILUTION"),
        tile(CA "save print %1.png", 199, 78, Tone::Secondary, Glyph::None, "SAVE/PRINT"),
        single(CA "save print 2-1.png", 199, 78, Tone::Secondary, Glyph::None, "SAVE/PRINT"),
        tile(CA "tag%1.png", 86, 91, Tone::Secondary, Glyph::None, "TAG"),
        tile(CA "tag_on%1.png", 86, 91, Tone::Primary, Glyph::None, "TAG ON"),
        tile(CA "zoom 1x%1.png", 86, 91, Tone::Secondary, Glyph::None, "1x"),
        tile(CA "zoom 2x%1.png", 86, 91, Tone::Secondary, Glyph::None, "2x"),
        tile(CA "zoom 4x%1.png", 86, 91, Tone::Secondary, Glyph::None, "4x"),
        title(CA "title.png", Glyph::List, "Results"),
        title(CA "image_title.png", Glyph::Folder, "Image"),
        sheet(CA "list.png", 597, 398,
              "Total concentration\nLive concentration\nDead concentration\nViability\nAverage size\n"
              "Total cells\nLive cells\nDead cells\nDilution"),
        tile(CG "total on %1.png", 90, 98, Tone::Primary, Glyph::None, "TOTAL"),
        tile(CG "live on %1.png", 90, 98, Tone::Primary, Glyph::None, "LIVE"),
        tile(CG "dead on %1.png", 90, 98, Tone::Primary, Glyph::None, "DEAD"),
        tile(CG "total off %1.png", 90, 98, Tone::Neutral, Glyph::None, "TOTAL"),
        tile(CG "live off %1.png", 90, 98, Tone::Neutral, Glyph::None, "LIVE"),
        tile(CG "dead off %1.png", 90, 98, Tone::Neutral, Glyph::None, "DEAD"),
        tile(CG "apply %1.png", 90, 98, Tone::Primary, Glyph::None, "APPLY"),
        tile(CG "arrow L %1.png", 88, 93, Tone::Secondary, Glyph::ArrowLeft, ""),
        tile(CG "arrow R %1.png", 88, 93, Tone::Secondary, Glyph::ArrowRight, ""),
        single(CG "red.png", 60, 57, Tone::Destructive, Glyph::None, "|"),
        single(CG "gray.png", 60, 57, Tone::Neutral, Glyph::None, "|"),
        tile(CG "clustermap off %1.png", 90, 97, Tone::Neutral, Glyph::None, "MAP"),
        tile(CG "clustermap on %1.png", 90, 97, Tone::Primary, Glyph::None, "MAP"),
        // The axis-mode button beside the y axis shows the axis it has set (1 normal, 2 disabled).
        axisButton(CG "cell number1.png", "Cell number", 1),
        axisButton(CG "cell number2.png", "Cell number", 3),
        axisButton(CG "cell cncentration1.png", "Concentration", 1),
        axisButton(CG "cell cncentration2.png", "Concentration", 3),
        screen(CG "back.png", Kind::Background, "", ""),
        title(CG "title.png", Glyph::List, "Histogram"),
        sheet(CG "graph_background.png", 597, 398, " "),
        sheet(CG "graph.png", 361, 195, " "),
        sheet(CG "graph_W.png", 361, 195, " "),
        sheet(CG "min.max.png", 270, 30, "Min||||Max||"),
        // Both charts draw the axis pictures with bin 0 at x 17 of the picture (screen: picture at
        // x 295, bin i at 312 + 4 i; report: at x 100, bin i at 117 + 4 i). The 3-px size bars of
        // 0, 10, ... 90 um are centred at 18.5 + 40 k.
        sheet(CG "cell size.png", 398, 15, "@18.5,40:0 10 20 30 40 50 60 70 80 90"),
        sheet(CG "cellsize_um.png", 103, 20, "Cell size (um)"),
        sheet(CG "bar.png", 398, 44, " "),
        // The 21-px cluster bars of 1..8 cells per object stand at 8 + 40 i: centred at 18.5 + 40 i.
        sheet(CG "cell size - clustermap.png", 398, 15, "@58.5,40:1 2 3 4 5 6 7 8"),
        // The cluster chart's y caption, where the axis-mode button is when the chart is off.
        sheet(CG "cell cluster1.png", 26, 150, "Objects (%)"),

        // Save and print, saving popup
        screen("save_print/UI/save_print/back.png", Kind::Background, "", ""),  // the buttons cover the header
        // Output toggles: "-1" is the chosen look, "-2" the look of an output not chosen.
        choice("save_print/UI/save_print/analyzedimage-%1.png", 198, 78, "TAGGED\nIMAGE", "outputs"),
        choice("save_print/UI/save_print/rawimage-%1.png", 198, 78, "RAW\nIMAGE", "outputs"),
        choice("save_print/UI/save_print/report-%1.png", 199, 78, "PDF\nREPORT", "outputs"),
        face("save_print/UI/save_print/print1.png", 199, 63, Tone::Primary, Glyph::None, "PRINT", 1),
        face("save_print/UI/save_print/print2-2.png", 199, 63, Tone::Primary, Glyph::None, "PRINT", 2),
        face("save_print/UI/save_print/print3.png", 199, 63, Tone::Primary, Glyph::None, "PRINT", 3),
        tile("save_print/UI/save_print/add date-%1.png", 289, 66, Tone::Secondary, Glyph::None, "ADD DATE / TIME"),
        popup(MSG "save_print/UI/message/save_print/popup_saveprint_image_save.png", Tone::Working, "Save",
              "Saving the image to the USB stick.\nPlease wait.", ButtonRow::Track),
        popup(MSG "save_print/UI/message/save_print/popup_saveprint_pdf_save.png", Tone::Working, "Save",
              "Saving the PDF report to the USB stick.\nPlease wait.", ButtonRow::Track),
        // PDF report pages (A4 at 300 dpi); the report_bg copies are byte for byte the same,
        // the V5 pair belongs to another edition and is not drawn by the report.
        reportPage("report/UI/report/KESTA_report_bg1.jpg", "1"),
        reportPage("report/UI/report/KESTA_report_bg2.jpg", "2"),
        reportPage("report/UI/report/report_bg1.jpg", "1"),
        reportPage("report/UI/report/report_bg2.jpg", "2"),
        reportPage("report/UI/report/V5_report_bg1.jpg", "1"),
        reportPage("report/UI/report/V5_report_bg2.jpg", "2"),
        // The save dialog's space key (the other keys are the save-protocol keyboard's)
        tile("key/UI/key/space-%1.png", 506, 66, Tone::Secondary, Glyph::None, "SPACE"),


        // Review of earlier counts and the image viewer
        {"review/UI/review/back.png", 800, 480, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "=201,80,256,38:SAMPLES ON THE USB STICK\n"
         "=458,80,340,38:STORED RESULTS\n"
         "#201,119,256,359", nullptr, None},
        {"previous_counts/UI/previous_counts/back.png", 800, 480, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#201,119,597,359", nullptr, None},
        // Title texts stay left of the header icon (x 339 in the title).
        {"review/UI/review/title.png", 597, 78, Kind::Title, Tone::Primary, States::Single, Glyph::List,
         "REVIEW", nullptr, None},
        tile("review/UI/review/home%1.png", 199, 78, Tone::Neutral, Glyph::House, "HOME"),
        tile("review/UI/review/reviewimage%1.png", 199, 79, Tone::Secondary, Glyph::Folder, "SAVED IMAGES"),
        tile("review/UI/review/previous counts%1.png", 199, 80, Tone::Secondary, Glyph::List, "COUNTING LOG"),
        {"previous_counts/UI/previous_counts/export to1.png", 199, 80, Kind::Tile, Tone::Primary, States::Single, Glyph::ArrowRight,
         "EXPORT TO USB", nullptr, None},
        {"previous_counts/UI/previous_counts/export to2-1.png", 199, 80, Kind::Tile, Tone::Primary, States::Pressed, Glyph::ArrowRight,
         "EXPORT TO USB", nullptr, None},
        {"previous_counts/UI/previous_counts/export to3.png", 199, 80, Kind::Tile, Tone::Primary, States::Disabled, Glyph::ArrowRight,
         "EXPORT TO USB", nullptr, None},
        {"previous_counts/UI/previous_counts/eraseall1.png", 199, 80, Kind::Tile, Tone::Destructive, States::Single, Glyph::Minus,
         "ERASE ALL", nullptr, None},
        {"previous_counts/UI/previous_counts/eraseall2-1.png", 199, 80, Kind::Tile, Tone::Destructive, States::Pressed, Glyph::Minus,
         "ERASE ALL", nullptr, None},
        {"previous_counts/UI/previous_counts/eraseall3.png", 199, 80, Kind::Tile, Tone::Destructive, States::Disabled, Glyph::Minus,
         "ERASE ALL", nullptr, None},
        {"previous_counts/UI/previous_counts/layer.png", 597, 39, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "=0,0,129,39:NAME|DATE\n"
         "=130,0,69,39:TOTAL|/mL, cells\n"
         "=200,0,69,39:LIVE|/mL, cells\n"
         "=270,0,69,39:DEAD|/mL, cells\n"
         "=340,0,44,39:VIAB.|%\n"
         "=385,0,39,39:SIZE|um\n"
         "=425,0,124,39:PROTOCOL\n"
         "=550,0,46,39", nullptr, None},
        {"review/UI/review/layer2.png", 167, 261, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,167,261\n"
         "10,14,150,26:Total conc.\n"
         "10,40,150,26:Live conc.\n"
         "10,66,150,26:Dead conc.\n"
         "10,92,150,26:Viability\n"
         "10,118,150,26:Average size\n"
         "10,144,150,26:Total cells\n"
         "10,170,150,26:Live cells\n"
         "10,196,150,26:Dead cells\n"
         "10,222,150,26:Dilution factor", nullptr, None},
        {"review/UI/review/layer3.png", 173, 261, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,173,261", nullptr, None},
        {"review/UI/review/layer4.png", 340, 98, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,340,98\n"
         "+6,8,112,82:Touch the|picture to|enlarge it", nullptr, None},
        {"review/UI/review/close.png", 85, 78, Kind::Tile, Tone::Neutral, States::Single, Glyph::ArrowLeft,
         "", nullptr, None},
        {"review/UI/review/close_p.png", 85, 78, Kind::Tile, Tone::Neutral, States::Pressed, Glyph::ArrowLeft,
         "", nullptr, None},
        // The viewer's title and zoom pictures are the count screen's, the header icon the setup's.


        // Protocol screens
        {"protocol/UI/protocol/back.png", 800, 480, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "", nullptr, None},
        {"protocol/UI/protocol/title.png", 597, 78, Kind::Title, Tone::Primary, States::Single, Glyph::Document,
         "PROTOCOL", nullptr, None},
        {"protocol/UI/protocol/subtitle.png", 597, 79, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "=0,0,85,79:DILUTION|FACTOR\n"
         "=86,0,84,79:NOISE|REDUCTION\n"
         "=171,0,84,79:LIVE CELL|DETECTION\n"
         "=256,0,84,79:ROUND-|NESS %\n"
         "=341,0,84,79:MIN. SIZE|um\n"
         "=426,0,84,79:MAX. SIZE|um\n"
         "=511,0,86,79:DECLUS-|TERING", nullptr, None},
        {"protocol/UI/protocol/protocol.png", 199, 320, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "=0,0,199,36:PROTOCOLS\n"
         "#0,36,199,284", nullptr, None},
        {"protocol/UI/protocol/layer1.png", 199, 283, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,199,283", nullptr, None},
        {"protocol/UI/protocol/layer2.png", 86, 79, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,86,79", nullptr, None},
        {"protocol/UI/protocol/layer3.png", 86, 79, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,86,79", nullptr, None},
        {"protocol/UI/protocol/layer4.png", 86, 79, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,86,79", nullptr, None},
        {"protocol/UI/protocol/layer5.png", 86, 79, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#0,0,86,79", nullptr, None},
        tile("protocol/UI/protocol/home%1.png", 199, 78, Tone::Neutral, Glyph::House, "HOME"),
        tile("protocol/UI/protocol/load%1.png", 199, 78, Tone::Primary, Glyph::Check, "LOAD"),
        tile("protocol/UI/protocol/edit%1.png", 197, 78, Tone::Secondary, Glyph::Document, "EDIT"),
        tile("protocol/UI/protocol/delete%1.png", 199, 78, Tone::Destructive, Glyph::Minus, "DELETE"),
        tile("protocol/UI/protocol/save as%1.png", 198, 78, Tone::Primary, Glyph::Plus, "SAVE AS"),
        tile("protocol/UI/protocol/up1-%1.png", 85, 80, Tone::Secondary, Glyph::None, "\u25B2"),
        tile("protocol/UI/protocol/down1-%1.png", 85, 80, Tone::Secondary, Glyph::None, "\u25BC"),
        tile("protocol/UI/protocol/up2-%1.png", 86, 80, Tone::Primary, Glyph::None, "\u25B2"),
        tile("protocol/UI/protocol/down2-%1.png", 86, 80, Tone::Primary, Glyph::None, "\u25BC"),
        {"protocol_save/UI/protocol_save/back.png", 800, 480, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "#201,84,540,55", nullptr, None},
        {"protocol_save/UI/protocol_save/title.png", 597, 78, Kind::Title, Tone::Primary, States::Single, Glyph::Document,
         "SAVE PROTOCOL", nullptr, None},
        tile("protocol_save/UI/protocol_save/back%1.png", 199, 78, Tone::Neutral, Glyph::ArrowLeft, "BACK"),
        // On-screen keyboard keys (the save dialog's keyboard uses the same pictures)
        tile("key/UI/key/1-%1.png", 72, 66, Tone::Secondary, Glyph::None, "1"),
        tile("key/UI/key/2-%1.png", 72, 66, Tone::Secondary, Glyph::None, "2"),
        tile("key/UI/key/3-%1.png", 72, 66, Tone::Secondary, Glyph::None, "3"),
        tile("key/UI/key/4-%1.png", 72, 66, Tone::Secondary, Glyph::None, "4"),
        tile("key/UI/key/5-%1.png", 72, 66, Tone::Secondary, Glyph::None, "5"),
        tile("key/UI/key/6-%1.png", 72, 66, Tone::Secondary, Glyph::None, "6"),
        tile("key/UI/key/7-%1.png", 72, 66, Tone::Secondary, Glyph::None, "7"),
        tile("key/UI/key/8-%1.png", 72, 66, Tone::Secondary, Glyph::None, "8"),
        tile("key/UI/key/9-%1.png", 72, 66, Tone::Secondary, Glyph::None, "9"),
        tile("key/UI/key/0-%1.png", 72, 66, Tone::Secondary, Glyph::None, "0"),
        tile("key/UI/key/q-%1.png", 72, 66, Tone::Secondary, Glyph::None, "Q"),
        tile("key/UI/key/w-%1.png", 72, 66, Tone::Secondary, Glyph::None, "W"),
        tile("key/UI/key/e-%1.png", 72, 66, Tone::Secondary, Glyph::None, "E"),
        tile("key/UI/key/r-%1.png", 72, 66, Tone::Secondary, Glyph::None, "R"),
        tile("key/UI/key/t-%1.png", 72, 66, Tone::Secondary, Glyph::None, "T"),
        tile("key/UI/key/y-%1.png", 72, 66, Tone::Secondary, Glyph::None, "Y"),
        tile("key/UI/key/u-%1.png", 72, 66, Tone::Secondary, Glyph::None, "U"),
        tile("key/UI/key/i-%1.png", 72, 66, Tone::Secondary, Glyph::None, "I"),
        tile("key/UI/key/O-%1.png", 72, 66, Tone::Secondary, Glyph::None, "O"),
        tile("key/UI/key/p-%1.png", 72, 66, Tone::Secondary, Glyph::None, "P"),
        tile("key/UI/key/a-%1.png", 72, 66, Tone::Secondary, Glyph::None, "A"),
        tile("key/UI/key/s-%1.png", 72, 66, Tone::Secondary, Glyph::None, "S"),
        tile("key/UI/key/d-%1.png", 72, 66, Tone::Secondary, Glyph::None, "D"),
        tile("key/UI/key/f-%1.png", 72, 66, Tone::Secondary, Glyph::None, "F"),
        tile("key/UI/key/g-%1.png", 72, 66, Tone::Secondary, Glyph::None, "G"),
        tile("key/UI/key/h-%1.png", 72, 66, Tone::Secondary, Glyph::None, "H"),
        tile("key/UI/key/j-%1.png", 72, 66, Tone::Secondary, Glyph::None, "J"),
        tile("key/UI/key/k-%1.png", 72, 66, Tone::Secondary, Glyph::None, "K"),
        tile("key/UI/key/l-%1.png", 72, 66, Tone::Secondary, Glyph::None, "L"),
        tile("key/UI/key/z-%1.png", 72, 66, Tone::Secondary, Glyph::None, "Z"),
        tile("key/UI/key/x-%1.png", 72, 66, Tone::Secondary, Glyph::None, "X"),
        tile("key/UI/key/c-%1.png", 72, 66, Tone::Secondary, Glyph::None, "C"),
        tile("key/UI/key/v-%1.png", 72, 66, Tone::Secondary, Glyph::None, "V"),
        tile("key/UI/key/b-%1.png", 72, 66, Tone::Secondary, Glyph::None, "B"),
        tile("key/UI/key/n-%1.png", 72, 66, Tone::Secondary, Glyph::None, "N"),
        tile("key/UI/key/m-%1.png", 72, 66, Tone::Secondary, Glyph::None, "M"),
        tile("key/UI/key/hyp-%1.png", 72, 66, Tone::Secondary, Glyph::None, "-"),
        tile("key/UI/key/under%1.png", 72, 66, Tone::Secondary, Glyph::None, "_"),
        tile("key/UI/key/back-%1.png", 72, 66, Tone::Neutral, Glyph::ArrowLeft, ""),
        {"key/UI/key/arrow-%1.png", 144, 66, Kind::Tile, Tone::Neutral, States::Toggle, Glyph::None,
         "SHIFT", nullptr, None},
        tile("key/UI/key/save%1.png", 144, 133, Tone::Primary, Glyph::Check, "SAVE"),
        tile("key/UI/key/space%1(protocol_save).png", 796, 66, Tone::Secondary, Glyph::None, "SPACE"),
        {"key/UI/key/text_clear.png", 56, 55, Kind::Tile, Tone::Neutral, States::Single, Glyph::None,
         "X", nullptr, None},
        {"key/UI/key/text_clear_p.png", 56, 55, Kind::Tile, Tone::Neutral, States::Pressed, Glyph::None,
         "X", nullptr, None},
        {"key/UI/key/text_clear_i.png", 56, 55, Kind::Tile, Tone::Neutral, States::Disabled, Glyph::None,
         "X", nullptr, None},


        // Dilution calculator
        {"dilution/UI/dilution/back.png", 800, 480, Kind::Layout, Tone::Primary, States::Single, Glyph::None,
         "10,97,150,48:Current\n"
         "#164,97,71,48\n"
         "+235,97,78,48:x 10^\n"
         "#313,97,71,48\n"
         "388,97,62,48:/mL\n"
         "10,160,135,80:Source\n"
         "10,259,150,48:Desired\n"
         "#164,259,71,48\n"
         "+235,259,78,48:x 10^\n"
         "#313,259,71,48\n"
         "388,259,62,48:/mL\n"
         "10,338,220,48:Final volume\n"
         "#235,338,148,48\n"
         "388,338,60,48:mL\n"
         "=20,400,430,72", nullptr, None},
        {"dilution/UI/dilution/title.png", 597, 78, Kind::Title, Tone::Primary, States::Single, Glyph::Cells,
         "DILUTION CALCULATOR", nullptr, None},
        tile("common/UI/common/back%1.png", 199, 78, Tone::Neutral, Glyph::ArrowLeft, "BACK"),
        tile("dilution/UI/dilution/total%1.png", 251, 80, Tone::Secondary, Glyph::None, "TOTAL"),
        tile("dilution/UI/dilution/live%1.png", 251, 80, Tone::Secondary, Glyph::None, "LIVE"),
        tile("dilution/UI/dilution/dead%1.png", 251, 80, Tone::Secondary, Glyph::None, "DEAD"),
        tile("dilution/UI/dilution/custom%1.png", 251, 80, Tone::Secondary, Glyph::None, "CUSTOM"),
        tile("dilution/UI/dilution/calculate%1.png", 346, 78, Tone::Primary, Glyph::None, "CALCULATE"),
        // The digit and DEL keys of the keypad are the date screen's (setup).
        tile("key_num/UI/key_num/dot-%1.png", 115, 79, Tone::Secondary, Glyph::None, "."),


        // Setup
        screen("setup/UI/setup/back.png", Kind::Background, "", ""),
        {"setup/UI/setup/title.png", 597, 78, Kind::Title, Tone::Primary, States::Single, Glyph::Gear, "SETUP", nullptr, None},
        {"common/UI/common/protocol.date.png", 81, 80, Kind::Icon, Tone::Secondary, States::Single, Glyph::Document, "", nullptr, None},
        {"setup/UI/setup/layer.png", 597, 244, Kind::Panel, Tone::Neutral, States::Single, Glyph::None,
         "Last update\nSoftware version\nBackground calibrated\nBackground exposure\nAutofocus calibrated\nLens centre",
         nullptr, None},
        tile("setup/UI/setup/home%1.png", 199, 78, Tone::Neutral, Glyph::None, "HOME"),
        menuTile("setup/UI/setup/staining option%1.png", 264, 80, "STAINING OPTION"),
        menuTile("setup/UI/setup/counting option%1.png", 264, 80, "COUNTING OPTION"),
        menuTile("setup/UI/setup/date%1.png", 264, 80, "DATE / TIME"),
        // The pressed pictures of these three are named "...2-2.png" (state 2 of the row).
        menuTile("setup/UI/setup/update%1.png", 199, 80, "SOFTWARE\nUPDATE"),
        menuTile("setup/UI/setup/update2-%1.png", 199, 80, "SOFTWARE\nUPDATE"),
        menuTile("setup/UI/setup/calibrate_background%1.png", 199, 81, "CALIBRATE\nBACKGROUND"),
        menuTile("setup/UI/setup/calibrate_background2-%1.png", 199, 81, "CALIBRATE\nBACKGROUND"),
        menuTile("setup/UI/setup/calibrate_autofocus%1.png", 199, 80, "CALIBRATE\nAUTOFOCUS"),
        menuTile("setup/UI/setup/calibrate_autofocus2-%1.png", 199, 80, "CALIBRATE\nAUTOFOCUS"),
        {"IQOQ/UI/iqoq/iqoq.png", 47, 46, Kind::Icon, Tone::Secondary, States::Single, Glyph::List, "", nullptr, None},
        {"IQOQ/UI/iqoq/iqoq_p.png", 47, 46, Kind::Icon, Tone::Primary, States::Single, Glyph::List, "", nullptr, None},

        // Staining and counting options
        screen("setup_countingoptions/UI/setup_countingoptions/countiog option back.png", Kind::Background, "", ""),
        {"setup_countingoptions/UI/setup_countingoptions/title.png", 597, 78, Kind::Title, Tone::Primary, States::Single,
         Glyph::Cells, "STAINING OPTION", nullptr, None},
        tile("setup_countingoptions/UI/setup_countingoptions/back%1.png", 199, 78, Tone::Neutral, Glyph::None, "BACK"),
        // The chosen staining is picture 1 ("2" is the other one, and the chosen one pressed).
        choice("setup_countingoptions/UI/setup_countingoptions/with trypan %1.png", 397, 80, "WITH TRYPAN BLUE",
               "staining"),
        choice("setup_countingoptions/UI/setup_countingoptions/without trypan %1.png", 397, 80,
               "WITHOUT TRYPAN BLUE", "staining"),
        // Titled as the setup menu's button; the ON/OFF switch (297..502, 174..227) is named on its left.
        {"setup/counting_options/UI/counting_options/bg.png", 800, 480, Kind::Layout, Tone::Primary, States::Single,
         Glyph::None,
         "=0,0,800,96\n"
         "#16,150,768,100\n"
         "36,174,250,53:Automatic exposure", nullptr, None},
        {"setup/counting_options/UI/counting_options/countiog option title.png", 597, 78, Kind::Title, Tone::Primary,
         States::Single, Glyph::Check, "COUNTING OPTION", nullptr, None},
        // Checked: the primary colour; not checked: grey.
        {"setup/counting_options/UI/counting_options/on_focus.png", 87, 53, Kind::Button, Tone::Primary, States::Single, Glyph::None, "ON", nullptr, None},
        {"setup/counting_options/UI/counting_options/on_defocus.png", 87, 53, Kind::Button, Tone::Neutral, States::Single, Glyph::None, "ON", nullptr, None},
        {"setup/counting_options/UI/counting_options/on_disabled.png", 87, 53, Kind::Button, Tone::Neutral, States::Single, Glyph::None, "ON", nullptr, None},
        {"setup/counting_options/UI/counting_options/off_focus.png", 87, 53, Kind::Button, Tone::Primary, States::Single, Glyph::None, "OFF", nullptr, None},
        {"setup/counting_options/UI/counting_options/off_defocus.png", 87, 53, Kind::Button, Tone::Neutral, States::Single, Glyph::None, "OFF", nullptr, None},
        {"setup/counting_options/UI/counting_options/off_disabled.png", 87, 53, Kind::Button, Tone::Neutral, States::Single, Glyph::None, "OFF", nullptr, None},

        // Date and time with its keypad
        screen("setup_datetime/UI/setup_datetime/back.png", Kind::Background, "", ""),
        {"setup_datetime/UI/setup_datetime/title.png", 597, 78, Kind::Title, Tone::Primary, States::Single,
         Glyph::Clock, "DATE / TIME", nullptr, None},
        {"setup_datetime/UI/setup_datetime/dd.png", 84, 82, Kind::Panel, Tone::Neutral, States::Single, Glyph::None, "Day", nullptr, None},
        {"setup_datetime/UI/setup_datetime/mm.png", 84, 82, Kind::Panel, Tone::Neutral, States::Single, Glyph::None, "Month", nullptr, None},
        {"setup_datetime/UI/setup_datetime/yy.png", 142, 82, Kind::Panel, Tone::Neutral, States::Single, Glyph::None, "Year", nullptr, None},
        {"setup_datetime/UI/setup_datetime/hour.png", 84, 82, Kind::Panel, Tone::Neutral, States::Single, Glyph::None, "Hour", nullptr, None},
        {"setup_datetime/UI/setup_datetime/min.png", 84, 82, Kind::Panel, Tone::Neutral, States::Single, Glyph::None, "Min", nullptr, None},
        // The keypad's free slot (where the other keypads have their point key): left
        // clear, as a white panel there reads as a sixth field that cannot be touched.
        {"setup_datetime/UI/setup_datetime/point.png", 114, 78, Kind::Icon, Tone::Neutral, States::Single, Glyph::None, "", nullptr, None},
        tile("setup_datetime/UI/setup_datetime/apply%1.png", 346, 78, Tone::Primary, Glyph::None, "APPLY"),
        tile("key_num/UI/key_num/1-%1.png", 115, 79, Tone::Secondary, Glyph::None, "1"),
        tile("key_num/UI/key_num/2-%1.png", 115, 79, Tone::Secondary, Glyph::None, "2"),
        tile("key_num/UI/key_num/3-%1.png", 115, 79, Tone::Secondary, Glyph::None, "3"),
        tile("key_num/UI/key_num/4-%1.png", 115, 79, Tone::Secondary, Glyph::None, "4"),
        tile("key_num/UI/key_num/5-%1.png", 115, 79, Tone::Secondary, Glyph::None, "5"),
        tile("key_num/UI/key_num/6-%1.png", 115, 79, Tone::Secondary, Glyph::None, "6"),
        tile("key_num/UI/key_num/7-%1.png", 115, 79, Tone::Secondary, Glyph::None, "7"),
        tile("key_num/UI/key_num/8-%1.png", 115, 79, Tone::Secondary, Glyph::None, "8"),
        tile("key_num/UI/key_num/9-%1.png", 115, 79, Tone::Secondary, Glyph::None, "9"),
        tile("key_num/UI/key_num/0-%1.png", 115, 79, Tone::Secondary, Glyph::None, "0"),
        tile("key_num/UI/key_num/del-%1.png", 115, 79, Tone::Neutral, Glyph::ArrowLeft, ""),

        // Calibration wizards
        popupButton(BTN "popup_start_%1.png", Tone::Primary, "START"),
        popupButton(BTN "skip_%1.png", Tone::Neutral, "SKIP"),
        popupButton(BTN "popup_exit_%1.png", Tone::Neutral, "EXIT"),
        popupButton(BTN "pop_button_exit_%1.png", Tone::Neutral, "EXIT"),
        popupButton(BTN "pop_button_counting slide_%1.png", Tone::Primary, "COUNTING"),
        popupButton(BTN "pop_button_validation slide_%1.png", Tone::Primary, "VALIDATION"),
        popup(MSG "calibration/UI/message/calibration/popup_calibrate_background_step1.png", Tone::Question,
              "Background calibration 1/2", "Insert an empty slide, without trypan blue.\nPress START.", Single),
        popup(MSG "calibration/UI/message/calibration/popup_calibrate_background_step1_progress.png", Tone::Working,
              "Background calibration 1/2", "Calibrating without trypan blue.\nPlease wait.", ButtonRow::Track),
        popup(MSG "calibration/UI/message/calibration/popup_calibrate_background_step2.png", Tone::Question,
              "Background calibration 2/2", "Insert an empty slide with trypan blue.\nPress START.", Single),
        popup(MSG "calibration/UI/message/calibration/popup_calibrate_background_step2_progress.png", Tone::Working,
              "Background calibration 2/2", "Calibrating with trypan blue.\nPlease wait.", ButtonRow::Track),
        popup(MSG "calibration/UI/message/calibration/popup_calibrate_completed.png", Tone::Info, "Calibration",
              "The calibration is completed.", Single),
        popup(MSG "calibration/UI/message/calibration/Calibration Failed.png", Tone::Error, "Calibration",
              "The calibration failed.\nNothing was changed.", Single),
        popup(MSG "calibration/UI/message/calibration/popup_calibrate_autofocus_step1.png", Tone::Question,
              "Autofocus calibration", "Focus on the slide first.\nWhich slide is in the instrument?", Single),

        // Software update
        popup(MSG "update/UI/message/update_software/popup_software_01.png", Tone::Question, "Software update",
              "Insert the USB stick with the update package.\nPress START to look for it.", Pair),
        popup(MSG "update/UI/message/update_software/popup_software_02.png", Tone::Info, "Software update",
              "No new software on the USB stick.", Single),
        popup(MSG "update/UI/message/update_software/popup_software_03.png", Tone::Question, "Software update",
              "New software found.\nPress OK to install it.", Pair),
        // The update screen draws its bar at (87, 232).
        workingPopup(MSG "update/UI/message/update_software/popup_software_04.png", "Software update",
                     "Updating the software.\nDo not switch the instrument off.", 232),
        popup(MSG "update/UI/message/update_software/popup_software_05.png", Tone::Info, "Software update",
              "The software is updated.\nPress RESTART to start it.", Single),
        popup(MSG "update/UI/message/update_software/Update failure.png", Tone::Error, "Software update",
              "The update failed.\nThe previous software is restored.", Single),


    };
    return rows;
}

}  // namespace kpics
