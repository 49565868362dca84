#include "ProtocolSaveDlg.h"

#include "KeyEvents.h"
#include "MessageDlg.h"
#include "Pictures.h"
#include "ProtocolRules.h"
#include "Utils.h"
#include "VuziZera.h"
#include "ui_ProtocolSaveDlg.h"

#include "Log.h"

#include <QPainter>

namespace {

// Message type of the popup for ENTER on an empty name field.
constexpr int kMsgNoName = 10;

// The three-argument arg() fills all places in one pass, so a percent sign inside a picture path
// is not taken for a place marker.
QString keySheet(const char* normal, const char* pressed, const char* disabled)
{
    return QStringLiteral("QPushButton {\n\tborder-image: url(%1);\n}\nQPushButton:pressed {\n\tborder-image: url(%2);\n}\n"
                          "QPushButton:disabled {\n\tborder-image: url(%3);\n}")
        .arg(QLatin1String(normal), QLatin1String(pressed), QLatin1String(disabled));
}

}  // namespace

ProtocolSaveDlg::ProtocolSaveDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::ProtocolSaveDlg)
{
    kpics::initKestaPictures();
    // Creates the widgets and connects the on_..._clicked slots by name. It must run before any
    // use of the widgets, and renaming a button or its slot alone breaks the connection without a
    // compile error.
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    background.load(QStringLiteral(":/protocol_save/UI/protocol_save/back.png"));
    title.load(QStringLiteral(":/protocol_save/UI/protocol_save/title.png"));
    ui->BUTTON_KEY_CLEAR->setEnabled(!ui->EDIT_PROTOCOL_NAME->toPlainText().isEmpty());
    ui->EDIT_PROTOCOL_NAME->setFocus();
    ui->EDIT_PROTOCOL_NAME->moveCursor(QTextCursor::End);
    QPalette pal = ui->EDIT_PROTOCOL_NAME->palette();
    // A fully transparent base in all three colour groups lets the painted background show through
    // the field with or without focus.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, QPalette::Base, QColor(0, 0, 0, 0));
    ui->EDIT_PROTOCOL_NAME->setPalette(pal);
    ui->EDIT_PROTOCOL_NAME->setFont(theApp.font35);
    keys::fitNameLine(ui->EDIT_PROTOCOL_NAME);
}

ProtocolSaveDlg::~ProtocolSaveDlg()
{
    delete ui;
}

void ProtocolSaveDlg::setFilename(QString name)
{
    // This runs the textChanged slot, so a proposed name is filtered and cut like a typed one. It
    // also puts the cursor at the start, hence the move to the end afterwards.
    ui->EDIT_PROTOCOL_NAME->setPlainText(name);
    ui->EDIT_PROTOCOL_NAME->moveCursor(QTextCursor::End);
}

void ProtocolSaveDlg::setData(protocol_t data)
{
    protocol = data;
}

bool ProtocolSaveDlg::save(std::string path)
{
    protocol_t p = protocol;
    p.iniPath = path;
    return kproto::writeProtocol(p);
}

void ProtocolSaveDlg::ProcessKey(QChar key)
{
    // toUpper leaves digits, the space and the delete code as they are, so shift changes letters
    // only. The hyphen has no upper case either, which is why its key picks '_' or '-' itself.
    keys::sendKey(ui->EDIT_PROTOCOL_NAME, shift ? key.toUpper() : key);
}

void ProtocolSaveDlg::on_BUTTON_KEY_1_clicked() { ProcessKey(QLatin1Char('1')); }
void ProtocolSaveDlg::on_BUTTON_KEY_2_clicked() { ProcessKey(QLatin1Char('2')); }
void ProtocolSaveDlg::on_BUTTON_KEY_3_clicked() { ProcessKey(QLatin1Char('3')); }
void ProtocolSaveDlg::on_BUTTON_KEY_4_clicked() { ProcessKey(QLatin1Char('4')); }
void ProtocolSaveDlg::on_BUTTON_KEY_5_clicked() { ProcessKey(QLatin1Char('5')); }
void ProtocolSaveDlg::on_BUTTON_KEY_6_clicked() { ProcessKey(QLatin1Char('6')); }
void ProtocolSaveDlg::on_BUTTON_KEY_7_clicked() { ProcessKey(QLatin1Char('7')); }
void ProtocolSaveDlg::on_BUTTON_KEY_8_clicked() { ProcessKey(QLatin1Char('8')); }
void ProtocolSaveDlg::on_BUTTON_KEY_9_clicked() { ProcessKey(QLatin1Char('9')); }
void ProtocolSaveDlg::on_BUTTON_KEY_0_clicked() { ProcessKey(QLatin1Char('0')); }
void ProtocolSaveDlg::on_BUTTON_KEY_Q_clicked() { ProcessKey(QLatin1Char('q')); }
void ProtocolSaveDlg::on_BUTTON_KEY_W_clicked() { ProcessKey(QLatin1Char('w')); }
void ProtocolSaveDlg::on_BUTTON_KEY_E_clicked() { ProcessKey(QLatin1Char('e')); }
void ProtocolSaveDlg::on_BUTTON_KEY_R_clicked() { ProcessKey(QLatin1Char('r')); }
void ProtocolSaveDlg::on_BUTTON_KEY_T_clicked() { ProcessKey(QLatin1Char('t')); }
void ProtocolSaveDlg::on_BUTTON_KEY_Y_clicked() { ProcessKey(QLatin1Char('y')); }
void ProtocolSaveDlg::on_BUTTON_KEY_U_clicked() { ProcessKey(QLatin1Char('u')); }
void ProtocolSaveDlg::on_BUTTON_KEY_I_clicked() { ProcessKey(QLatin1Char('i')); }
void ProtocolSaveDlg::on_BUTTON_KEY_O_clicked() { ProcessKey(QLatin1Char('o')); }
void ProtocolSaveDlg::on_BUTTON_KEY_P_clicked() { ProcessKey(QLatin1Char('p')); }
void ProtocolSaveDlg::on_BUTTON_KEY_A_clicked() { ProcessKey(QLatin1Char('a')); }
void ProtocolSaveDlg::on_BUTTON_KEY_S_clicked() { ProcessKey(QLatin1Char('s')); }
void ProtocolSaveDlg::on_BUTTON_KEY_D_clicked() { ProcessKey(QLatin1Char('d')); }
void ProtocolSaveDlg::on_BUTTON_KEY_F_clicked() { ProcessKey(QLatin1Char('f')); }
void ProtocolSaveDlg::on_BUTTON_KEY_G_clicked() { ProcessKey(QLatin1Char('g')); }
void ProtocolSaveDlg::on_BUTTON_KEY_H_clicked() { ProcessKey(QLatin1Char('h')); }
void ProtocolSaveDlg::on_BUTTON_KEY_J_clicked() { ProcessKey(QLatin1Char('j')); }
void ProtocolSaveDlg::on_BUTTON_KEY_K_clicked() { ProcessKey(QLatin1Char('k')); }
void ProtocolSaveDlg::on_BUTTON_KEY_L_clicked() { ProcessKey(QLatin1Char('l')); }
void ProtocolSaveDlg::on_BUTTON_KEY_Z_clicked() { ProcessKey(QLatin1Char('z')); }
void ProtocolSaveDlg::on_BUTTON_KEY_X_clicked() { ProcessKey(QLatin1Char('x')); }
void ProtocolSaveDlg::on_BUTTON_KEY_C_clicked() { ProcessKey(QLatin1Char('c')); }
void ProtocolSaveDlg::on_BUTTON_KEY_V_clicked() { ProcessKey(QLatin1Char('v')); }
void ProtocolSaveDlg::on_BUTTON_KEY_B_clicked() { ProcessKey(QLatin1Char('b')); }
void ProtocolSaveDlg::on_BUTTON_KEY_N_clicked() { ProcessKey(QLatin1Char('n')); }
void ProtocolSaveDlg::on_BUTTON_KEY_M_clicked() { ProcessKey(QLatin1Char('m')); }
void ProtocolSaveDlg::on_BUTTON_KEY_BAR_clicked() { ProcessKey(QLatin1Char(shift ? '_' : '-')); }
void ProtocolSaveDlg::on_BUTTON_KEY_SPACE_BAR_clicked() { ProcessKey(QLatin1Char(' ')); }
void ProtocolSaveDlg::on_BUTTON_KEY_DEL_clicked() { ProcessKey(QChar(keys::kDeleteCode)); }

void ProtocolSaveDlg::on_BUTTON_KEY_SHIFT_clicked()
{
    // Shift is a lock: it stays on until the key is pressed again, not just for one letter. The
    // hyphen key's picture changes with it, to match the character that key will send.
    shift = !shift;
    if (shift) {
        ui->BUTTON_KEY_SHIFT->setStyleSheet(
            keySheet(":/key/UI/key/arrow-4.png", ":/key/UI/key/arrow-5.png", ":/key/UI/key/arrow-3.png"));
        ui->BUTTON_KEY_BAR->setStyleSheet(
            keySheet(":/key/UI/key/under1.png", ":/key/UI/key/under2.png", ":/key/UI/key/under3.png"));
    } else {
        ui->BUTTON_KEY_SHIFT->setStyleSheet(
            keySheet(":/key/UI/key/arrow-1.png", ":/key/UI/key/arrow-2.png", ":/key/UI/key/arrow-3.png"));
        ui->BUTTON_KEY_BAR->setStyleSheet(
            keySheet(":/key/UI/key/hyp-1.png", ":/key/UI/key/hyp-2.png", ":/key/UI/key/hyp-3.png"));
    }
}

void ProtocolSaveDlg::on_EDIT_PROTOCOL_NAME_textChanged()
{
    // The corrections below change the text and so raise textChanged again from inside this slot.
    // The flag makes those nested calls return at once.
    if (editing)
        return;
    editing = true;
    QTextEdit* edit = ui->EDIT_PROTOCOL_NAME;
    // A USB keyboard or a paste can bring any character; the name becomes a file
    // name, so only the characters of the on-screen keyboard stay.
    const QString text = edit->toPlainText();
    const QString allowed = nameCharactersOnly(text);
    if (allowed != text) {
        const int position = edit->textCursor().position();
        // setPlainText resets the cursor, so its new place is the number of kept characters to its
        // left. For "ab/c" with the cursor at 3, "ab/" keeps 2 characters, and the cursor ends up
        // between b and c in "abc".
        const int kept = nameCharactersOnly(text.left(position)).size();
        edit->setPlainText(allowed);
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(kept);
        edit->setTextCursor(cursor);
    }
    // A 16th character goes as soon as it arrives: the one before the cursor.
    keys::cutBackToLimit(edit, protocols::kNameLength);
    if (!edit->toPlainText().isEmpty())
        ui->BUTTON_KEY_CLEAR->setEnabled(true);
    editing = false;
}

void ProtocolSaveDlg::on_BUTTON_KEY_CLEAR_clicked()
{
    ui->EDIT_PROTOCOL_NAME->clear();
    // clear() has already run the textChanged slot, which leaves this button alone when the field
    // is empty, so it is disabled here.
    ui->BUTTON_KEY_CLEAR->setEnabled(false);
}

void ProtocolSaveDlg::on_BUTTON_KEY_ENTER_clicked()
{
    const QString name = ui->EDIT_PROTOCOL_NAME->toPlainText();
    if (name.isEmpty()) {
        MessageDlg popup(nullptr);
        popup.setMsgType(kMsgNoName);
        popup.exec();
        return;
    }
    if (!save(kproto::protocolIniPath(name))) {
        // No popup of the screen says a save failed: the keyboard stays up with the name,
        // for ENTER again or BACK, as after an empty name.
        kplat::appendErrorLog(QStringLiteral(" Protocol write fail(ProtocolSaveDlg)"));
        return;
    }
    accept();
}

void ProtocolSaveDlg::on_BUTTON_BACK_clicked()
{
    // Closing a visible dialog counts as rejecting it, so the result tells BACK from ENTER.
    close();
}

void ProtocolSaveDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background also covers the title's area, so it has to be drawn first.
    painter.drawPixmap(QRect(0, 0, 800, 480), background);
    painter.drawPixmap(QRect(201, 2, 597, 78), title);
}
