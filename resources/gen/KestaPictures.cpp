// The pictures of kesta. Add a picture by adding a row; the name is the
// resource path the screen loads, after ":/" (blanks included), and its
// extension chooses the file format.
#include "PictureTable.h"

namespace kpics {

namespace {

constexpr ButtonRow None = ButtonRow::None;
constexpr ButtonRow Single = ButtonRow::Single;
constexpr ButtonRow Pair = ButtonRow::Pair;

// A full-screen page or background (800x480).
PictureRow screen(const char* name, Kind kind, const char* text, const char* caption)
{
    return {name, 800, 480, kind, Tone::Primary, States::Single, Glyph::None, text, caption, None};
}

// A screen button with its pictures for the normal, pressed and disabled states.
PictureRow tile(const char* name, int w, int h, Tone tone, Glyph glyph, const char* label)
{
    return {name, w, h, Kind::Tile, tone, States::Numbered, glyph, label, nullptr, None};
}

// A 133x43 popup button with its normal ("on") and pressed ("off") pictures.
PictureRow popupButton(const char* name, Tone tone, const char* label)
{
    return {name, 133, 43, Kind::Button, tone, States::OnOff, Glyph::None, label, nullptr, None};
}

// A 480x299 popup that carries its message; the buttons sit at y 214.
PictureRow popup(const char* name, Tone tone, const char* caption, const char* message, ButtonRow buttons)
{
    return {name, 480, 299, Kind::Popup, tone, States::Single, Glyph::None, message, caption, buttons};
}

PictureRow bar(const char* name, int w, int h)
{
    return {name, w, h, Kind::Bar, Tone::Primary, States::Single, Glyph::None, nullptr, nullptr, None};
}

// One button picture drawn in one given state (names that do not follow the
// numbered pattern, or toggles whose "-1" picture is the chosen look).
PictureRow face(const char* name, int w, int h, Tone tone, Glyph glyph, const char* label, int state)
{
    return {name, w, h, Kind::Tile, tone, States::Single, glyph, label, nullptr, None, state};
}

// A key of the on-screen keyboard.
PictureRow key(const char* name, const char* label)
{
    return {name, 72, 66, Kind::Tile, Tone::Secondary, States::Numbered, Glyph::None, label, nullptr, None};
}

PictureRow reportPage(const char* name, const char* page)
{
    return {name, 2480, 3508, Kind::ReportPage, Tone::Primary, States::Single, Glyph::None, page, nullptr, None};
}

// A single picture of a button (a state named apart, such as "image 2-2.png").
PictureRow single(const char* name, int w, int h, Tone tone, Glyph glyph, const char* label)
{
    return {name, w, h, Kind::Tile, tone, States::Single, glyph, label, nullptr, None};
}

// A toggle button: 1 to 3 as a tile, 4 and 5 its "on" states.
PictureRow toggle(const char* name, int w, int h, Glyph glyph, const char* label)
{
    return {name, w, h, Kind::Tile, Tone::Secondary, States::Toggle, glyph, label, nullptr, None};
}

PictureRow title(const char* name, Glyph glyph, const char* text)
{
    return {name, 597, 78, Kind::Title, Tone::Primary, States::Single, glyph, text, nullptr, None};
}

PictureRow icon(const char* name, int w, int h, Glyph glyph)
{
    return {name, w, h, Kind::Icon, Tone::Primary, States::Single, glyph, nullptr, nullptr, None};
}

PictureRow panel(const char* name, int w, int h, const char* text)
{
    return {name, w, h, Kind::Panel, Tone::Primary, States::Single, Glyph::None, text, nullptr, None};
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
        /*  8 */ popup(MSG "protocol/UI/message/protocol/popup_protocol_del.png", Tone::Question, "Protocol",
                       "Are you sure you want to delete the selected protocol?", Pair),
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
                       "The camera was not detected.\nPress RESTART to restart.", Single),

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
        toggle(CB "focus up %1.png", 199, 78, Glyph::None, "FOCUS +"),
        toggle(CB "focus down %1.png", 199, 78, Glyph::None, "FOCUS -"),
        screen(CB "back.png", Kind::Background, "KESTA", "Count"),
        title(CB "title.png", Glyph::Cells, "Live view"),
        icon("common/UI/common/protocol.date.png", 81, 80, Glyph::Document),
        panel(CB "progress_counting.png", 597, 398, "Counting, please wait."),
        bar(CB "progress_bar.png", 335, 5),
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
        panel(CA "list.png", 597, 398,
              "Total concentration\nLive concentration\nDead concentration\nViability\nAverage size\n"
              "Total cells\nLive cells\nDead cells\nDilution"),
        tile(CG "total on %1.png", 90, 98, Tone::Primary, Glyph::None, "TOTAL"),
        tile(CG "live on %1.png", 90, 98, Tone::Primary, Glyph::None, "LIVE"),
        tile(CG "dead on %1.png", 90, 98, Tone::Primary, Glyph::None, "DEAD"),
        tile(CG "total off %1.png", 90, 98, Tone::Neutral, Glyph::None, "TOTAL"),
        tile(CG "live off %1.png", 90, 98, Tone::Neutral, Glyph::None, "LIVE"),
        tile(CG "dead off %1.png", 90, 98, Tone::Neutral, Glyph::None, "DEAD"),
        tile(CG "apply %1.png", 90, 98, Tone::Primary, Glyph::None, "APPLY"),
        tile(CG "arrow L %1.png", 88, 93, Tone::Secondary, Glyph::None, ""),
        tile(CG "arrow R %1.png", 88, 93, Tone::Secondary, Glyph::None, ""),
        single(CG "red.png", 60, 57, Tone::Destructive, Glyph::None, "|"),
        single(CG "gray.png", 60, 57, Tone::Neutral, Glyph::None, "|"),
        tile(CG "clustermap off %1.png", 90, 97, Tone::Neutral, Glyph::None, "MAP"),
        tile(CG "clustermap on %1.png", 90, 97, Tone::Primary, Glyph::None, "MAP"),
        panel(CG "cell number1.png", 26, 150, "N"),
        panel(CG "cell number2.png", 26, 150, "N"),
        panel(CG "cell cncentration1.png", 26, 150, "C"),
        panel(CG "cell cncentration2.png", 26, 150, "C"),
        screen(CG "back.png", Kind::Background, "KESTA", "Count"),
        title(CG "title.png", Glyph::List, "Histogram"),
        panel(CG "graph_background.png", 597, 398, " "),
        panel(CG "graph.png", 361, 195, " "),
        panel(CG "graph_W.png", 361, 195, " "),
        panel(CG "min.max.png", 270, 30, "Min                        Max"),
        panel(CG "cell size.png", 398, 15, "0     10     20     30     40     50     60     70     80     90"),
        panel(CG "cellsize_um.png", 103, 20, "Cell size (um)"),
        panel(CG "bar.png", 398, 44, " "),
        panel(CG "cell size - clustermap.png", 398, 15, "1        2        3        4        5        6        7        8"),
        panel(CG "cell cluster1.png", 26, 150, "%"),

        // Save and print, saving popup
        screen("save_print/UI/save_print/back.png", Kind::Background, "SAVE / PRINT", "Name the sample"),
        // Output toggles: "-1" is the chosen look, "-2" the look of an output not chosen.
        face("save_print/UI/save_print/analyzedimage-1.png", 198, 78, Tone::Primary, Glyph::None, "TAGGED\nIMAGE", 4),
        face("save_print/UI/save_print/analyzedimage-2.png", 198, 78, Tone::Secondary, Glyph::None, "TAGGED\nIMAGE", 1),
        face("save_print/UI/save_print/analyzedimage-3.png", 198, 78, Tone::Secondary, Glyph::None, "TAGGED\nIMAGE", 3),
        face("save_print/UI/save_print/rawimage-1.png", 198, 78, Tone::Primary, Glyph::None, "RAW\nIMAGE", 4),
        face("save_print/UI/save_print/rawimage-2.png", 198, 78, Tone::Secondary, Glyph::None, "RAW\nIMAGE", 1),
        face("save_print/UI/save_print/rawimage-3.png", 198, 78, Tone::Secondary, Glyph::None, "RAW\nIMAGE", 3),
        face("save_print/UI/save_print/report-1.png", 199, 78, Tone::Primary, Glyph::None, "PDF\nREPORT", 4),
        face("save_print/UI/save_print/report-2.png", 199, 78, Tone::Secondary, Glyph::None, "PDF\nREPORT", 1),
        face("save_print/UI/save_print/report-3.png", 199, 78, Tone::Secondary, Glyph::None, "PDF\nREPORT", 3),
        face("save_print/UI/save_print/print1.png", 199, 63, Tone::Primary, Glyph::None, "PRINT", 1),
        face("save_print/UI/save_print/print2-2.png", 199, 63, Tone::Primary, Glyph::None, "PRINT", 2),
        face("save_print/UI/save_print/print3.png", 199, 63, Tone::Primary, Glyph::None, "PRINT", 3),
        tile("save_print/UI/save_print/add date-%1.png", 289, 66, Tone::Secondary, Glyph::None, "ADD DATE / TIME"),
        tile("common/UI/common/back%1.png", 199, 78, Tone::Neutral, Glyph::None, "BACK"),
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
        // On-screen keyboard (the save and print dialog and the save-protocol dialog)
        key("key/UI/key/1-%1.png", "1"), key("key/UI/key/2-%1.png", "2"), key("key/UI/key/3-%1.png", "3"),
        key("key/UI/key/4-%1.png", "4"), key("key/UI/key/5-%1.png", "5"), key("key/UI/key/6-%1.png", "6"),
        key("key/UI/key/7-%1.png", "7"), key("key/UI/key/8-%1.png", "8"), key("key/UI/key/9-%1.png", "9"),
        key("key/UI/key/0-%1.png", "0"), key("key/UI/key/q-%1.png", "Q"), key("key/UI/key/w-%1.png", "W"),
        key("key/UI/key/e-%1.png", "E"), key("key/UI/key/r-%1.png", "R"), key("key/UI/key/t-%1.png", "T"),
        key("key/UI/key/y-%1.png", "Y"), key("key/UI/key/u-%1.png", "U"), key("key/UI/key/i-%1.png", "I"),
        key("key/UI/key/O-%1.png", "O"), key("key/UI/key/p-%1.png", "P"), key("key/UI/key/a-%1.png", "A"),
        key("key/UI/key/s-%1.png", "S"), key("key/UI/key/d-%1.png", "D"), key("key/UI/key/f-%1.png", "F"),
        key("key/UI/key/g-%1.png", "G"), key("key/UI/key/h-%1.png", "H"), key("key/UI/key/j-%1.png", "J"),
        key("key/UI/key/k-%1.png", "K"), key("key/UI/key/l-%1.png", "L"), key("key/UI/key/z-%1.png", "Z"),
        key("key/UI/key/x-%1.png", "X"), key("key/UI/key/c-%1.png", "C"), key("key/UI/key/v-%1.png", "V"),
        key("key/UI/key/b-%1.png", "B"), key("key/UI/key/n-%1.png", "N"), key("key/UI/key/m-%1.png", "M"),
        key("key/UI/key/hyp-%1.png", "-"), key("key/UI/key/under%1.png", "_"),
        tile("key/UI/key/back-%1.png", 71, 66, Tone::Neutral, Glyph::ArrowLeft, ""),
        {"key/UI/key/arrow-%1.png", 144, 66, Kind::Tile, Tone::Neutral, States::Toggle, Glyph::None, "SHIFT", nullptr,
         None},
        tile("key/UI/key/space-%1.png", 506, 66, Tone::Secondary, Glyph::None, "SPACE"),
        tile("key/UI/key/save%1.png", 144, 133, Tone::Primary, Glyph::Folder, "SAVE"),
        face("key/UI/key/text_clear.png", 56, 55, Tone::Neutral, Glyph::None, "X", 1),
        face("key/UI/key/text_clear_p.png", 56, 55, Tone::Neutral, Glyph::None, "X", 2),
        face("key/UI/key/text_clear_i.png", 56, 55, Tone::Neutral, Glyph::None, "X", 3),


        // Review of earlier counts and the image viewer


        // Protocol screens


        // Dilution calculator


        // Setup


        // Software update


    };
    return rows;
}

}  // namespace kpics
