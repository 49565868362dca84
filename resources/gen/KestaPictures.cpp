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


        // Save and print, saving popup


        // Review of earlier counts and the image viewer


        // Protocol screens


        // Dilution calculator


        // Setup


        // Software update


    };
    return rows;
}

}  // namespace kpics
