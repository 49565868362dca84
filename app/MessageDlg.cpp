#include "MessageDlg.h"

#include "Pictures.h"
#include "ui_MessageDlg.h"
#include "ui_MessageExDlg.h"

#include <QPainter>

namespace {

// The popup's place on the 800x480 screen.
const QRect kPopupGeometry(156, 90, 480, 299);
// The spots are in dialog coordinates, not screen ones. The middle spot (x 174 to 306) overlaps
// the left one (53 to 185) and the right one (293 to 425), so it can only be used while the other
// button is hidden.
const QRect kLeftSpot(53, 214, 133, 43);
const QRect kMiddleSpot(174, 214, 133, 43);
const QRect kRightSpot(293, 214, 133, 43);

enum class Look { Ok, Cancel, Close, Erase, Restart };

// Border-image style sheet: the normal picture, and the pressed one.
QString lookSheet(Look look)
{
    const char* normal = "popup_ok_on.png";
    const char* pressed = "popup_ok_off.png";
    switch (look) {
    case Look::Ok: break;
    case Look::Cancel: normal = "popup_cancel_on.png"; pressed = "popup_cancel_off.png"; break;
    case Look::Close: normal = "close_on.png"; pressed = "close_off.png"; break;
    case Look::Erase: normal = "popup_erase_on.png"; pressed = "popup_erase_off.png"; break;
    case Look::Restart: normal = "popup_restart_on.png"; pressed = "popup_restart_off.png"; break;
    }
    return QStringLiteral("QPushButton {\nborder-image: url(:/message/buttons/UI/message/button/%1);\n}\n"
                          "QPushButton:pressed {\nborder-image: url(:/message/buttons/UI/message/button/%2);\n}")
        .arg(QLatin1String(normal), QLatin1String(pressed));
}

// Unchanged leaves the buttons as the previous type left them, while None hides both. EraseClose
// fixes both looks itself, so the row's look has no effect there.
enum class Layout { Unchanged, Single, Pair, None, EraseClose };

struct MessageType {
    int type;
    const char* picture;  // null: keep the current picture
    Layout layout;
    Look look;                      // the look of BUTTON_OK (single and pair)
    Look cancelLook = Look::Cancel;  // the look of BUTTON_CANCEL (pair)
};

#define SAVE_PRINT ":/message/save_print/UI/message/save_print/"
const MessageType kTypes[] = {
    {0, SAVE_PRINT "popup_saveprint_err1.png", Layout::Single, Look::Ok},
    {1, SAVE_PRINT "popup_saveprint_err2.png", Layout::Single, Look::Ok},
    {2, SAVE_PRINT "popup_saveprint_err3.png", Layout::Single, Look::Ok},
    {3, SAVE_PRINT "popup_saveprint_err4.png", Layout::Single, Look::Ok},
    {4, ":/message/dilution/UI/message/dilution/popup_dil_1.png", Layout::Single, Look::Ok},
    {5, ":/message/dilution/UI/message/dilution/popup_dil_2.png", Layout::Single, Look::Ok},
    {6, ":/message/dilution/UI/message/dilution/popup_dil_3.png", Layout::Single, Look::Ok},
    {7, ":/message/protocol/UI/message/protocol/popup_protocol_loaded.png", Layout::Single, Look::Ok},
    {8, ":/message/protocol/UI/message/protocol/popup_protocol_del.png", Layout::Pair, Look::Ok},
    {9, ":/message/protocol/UI/message/protocol/popup_protocol_err.png", Layout::Single, Look::Ok},
    {10, ":/message/protocol_save/UI/message/protocol_save/popup_protocol_name.png", Layout::Single, Look::Ok},
    {11, ":/message/protocol/UI/message/protocol/popup_protocol_new_err.png", Layout::Single, Look::Close},
    {12, ":/message/setup_datetime/UI/message/setup/popup-date.png", Layout::Single, Look::Ok},
    {13, ":/message/setup_datetime/UI/message/setup/popup-time.png", Layout::Single, Look::Ok},
    {14, ":/message/previous_counts/UI/message/previous counts/popup_previous_export.png", Layout::Single,
     Look::Close},
    {15, ":/message/previous_counts/UI/message/previous counts/popup_previous_erase.png", Layout::EraseClose,
     Look::Erase},
    {16, ":/message/usb/UI/message/usb/popup_usb.png", Layout::None, Look::Ok},
    {17, ":/message/usb/UI/message/usb/popup_insert_usb.png", Layout::Single, Look::Ok},
    {18, SAVE_PRINT "popup_saveprint_print_message.png", Layout::Single, Look::Close},
    {19, nullptr, Layout::Single, Look::Close},
    {20, SAVE_PRINT "popup_saveprint_print_err_message.png", Layout::Single, Look::Close},
    // 21 to 23 are MessageExDlg's numbers: nothing changes here.
    {24, ":/message/count/UI/message/count/popup_calculating.png", Layout::None, Look::Ok},
    {25, ":/message/count/UI/message/count/popup_counting_timeover.png", Layout::Unchanged, Look::Ok},
    {26, ":/message/power_off/UI/message/power off.png", Layout::Pair, Look::Ok},
    {27, ":/message/touch_calibrate/UI/message/touch_calibration/recalibrate.png", Layout::Pair, Look::Ok},
    {28, ":/message/touch_calibrate/UI/message/touch_calibration/ts_calibration_complete.png", Layout::Single,
     Look::Restart},
    {29, ":/message/count/UI/message/count/popup_camera_error.png", Layout::Single, Look::Ok},
    // RESTART reboots; CLOSE goes on without the camera (the home screen still reviews and
    // exports earlier counts), so a sensor that fails at every cold start is no reboot loop.
    {30, ":/message/camera/UI/popup_not detected.png", Layout::Pair, Look::Restart, Look::Close},
    // The instrument constants fell back at start-up: counts are not to be trusted.
    {31, ":/message/home/UI/message/home/popup_constants_missing.png", Layout::Single, Look::Ok},
};
#undef SAVE_PRINT

// Returns a pointer into the static table, or null for a type without a row. If a type were listed
// twice, the first row would win.
const MessageType* findType(int type)
{
    for (const MessageType& t : kTypes)
        if (t.type == type)
            return &t;
    return nullptr;
}

// Frameless, past the window manager, at the popup's place, with a fully
// transparent base colour.
void makePopupWindow(QDialog* dlg)
{
    // This replaces all window flags, and Qt hides a visible widget when they change, so it
    // belongs in the constructor, before the dialog is shown.
    dlg->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    // Both constructors call this after setupUi, so this geometry wins over one set by the form.
    dlg->setGeometry(kPopupGeometry);
    QPalette pal = dlg->palette();
    // A palette keeps separate colours per group. Setting one group alone would bring back the
    // opaque base colour when the window loses focus or is disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, QPalette::Base, QColor(0, 0, 0, 0));
    dlg->setPalette(pal);
}

// Shared by the layouts that show buttons. The final show() matters when a dialog is reused,
// because an earlier type may have hidden the button.
void placeButton(QPushButton* button, const QRect& spot, Look look)
{
    button->setGeometry(spot);
    button->setStyleSheet(lookSheet(look));
    button->show();
}

}  // namespace

MessageDlg::MessageDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_MessageDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    makePopupWindow(this);
}

MessageDlg::~MessageDlg()
{
    // The Ui_ object holds only pointers. The widgets are children of the dialog and are deleted
    // with it.
    delete ui;
}

void MessageDlg::setMsgType(int type)
{
    type_ = type;
    if (const MessageType* t = findType(type)) {
        if (t->picture)
            picture.load(QString::fromUtf8(t->picture));
        switch (t->layout) {
        case Layout::Unchanged: break;
        case Layout::Single:
            placeButton(ui->BUTTON_OK, kMiddleSpot, t->look);
            ui->BUTTON_CANCEL->hide();
            break;
        case Layout::Pair:
            placeButton(ui->BUTTON_OK, kLeftSpot, t->look);
            placeButton(ui->BUTTON_CANCEL, kRightSpot, t->cancelLook);
            break;
        case Layout::EraseClose:
            placeButton(ui->BUTTON_OK, kLeftSpot, Look::Erase);
            placeButton(ui->BUTTON_CANCEL, kRightSpot, Look::Close);
            break;
        case Layout::None:
            ui->BUTTON_OK->hide();
            ui->BUTTON_CANCEL->hide();
            break;
        }
    }
    update();
}

// The target covers the whole dialog, so a picture of another size is scaled to fit. The buttons
// are child widgets and paint on top of it.
void MessageDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(QRect(0, 0, 480, 299), picture);
}

// setupUi connects this slot by its name, so renaming the slot or the button would break the link
// without a compile error.
void MessageDlg::on_BUTTON_OK_clicked()
{
    accept();
}

// The Escape key also ends a QDialog through reject(), so the caller cannot tell it from CANCEL.
void MessageDlg::on_BUTTON_CANCEL_clicked()
{
    reject();
}

MessageExDlg::MessageExDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_MessageExDlg)
{
    kpics::initKestaPictures();
    ui->setupUi(this);
    makePopupWindow(this);
}

MessageExDlg::~MessageExDlg()
{
    delete ui;
}

// Unlike MessageDlg, this neither stores the type nor touches the buttons.
void MessageExDlg::setMsgType(int type)
{
    static const char* const kDir = ":/message/setup_countingoptions/UI/message/setup_countingoptions/";
    const char* name = nullptr;
    switch (type) {
    case 21: name = "popup_with tb.png"; break;
    case 22: name = "popup_without tb.png"; break;
    case 23: name = "popup_tb auto detection.png"; break;
    default: break;
    }
    // An unlisted type leaves name null, and the current picture is then only repainted.
    if (name)
        picture.load(QString::fromUtf8(kDir) + QString::fromUtf8(name));
    update();
}

void MessageExDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(QRect(0, 0, 480, 299), picture);
}

void MessageExDlg::on_BUTTON_OK_clicked()
{
    // 1 and 0 equal QDialog::Accepted and QDialog::Rejected, so callers can test both dialogs
    // alike.
    done(1);
}

void MessageExDlg::on_BUTTON_CANCEL_clicked()
{
    done(0);
}
