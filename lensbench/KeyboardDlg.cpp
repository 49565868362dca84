/*
 * Runs an on-screen keyboard around one line edit. Each character button calls ProcessKey, which
 * applies the shift state and sends the character to the edit; text() then gives the result. Enter
 * accepts the dialog and the exit button rejects it, which is how the caller of exec() tells
 * whether to use the text. The window has no frame, so the mouse handlers move it by a strip at
 * its top and keep it on the screen.
 */
#include "KeyboardDlg.h"

#include "ui_KeyboardDlg.h"

#include "KeyEvents.h"
#include "Pictures.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace
{

// Height of the strip at the top by which the dialog is dragged.
constexpr int kDragStripBottom = 34;

// The fallback size serves when Qt reports no primary screen, so that the centring and the drag
// limits still have numbers to work with.
QRect screenGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 800, 480);
}

QPoint rounded(const QPointF &p)
{
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

} // namespace

KeyboardDlg::KeyboardDlg(QWidget *parent) : QDialog(parent, Qt::FramelessWindowHint), ui(new Ui::KeyboardDlg)
{
    kpics::initLensbenchPictures();
    ui->setupUi(this);
    // The size is set before init(), which centres the dialog by its width and height.
    resize(650, 380);
    init();
}

// Frees only the struct of widget pointers; the widgets are children of the dialog and go with it.
KeyboardDlg::~KeyboardDlg() { delete ui; }

void KeyboardDlg::init()
{
    const QRect screen = screenGeometry();
    // On an 800 x 480 screen the 650 x 380 dialog lands at 400 - 325 = 75 and 240 - 190 = 50.
    move(screen.width() / 2 - width() / 2, screen.height() / 2 - height() / 2);
    m_shift = false;
    m_exitPressed = false;
    m_dateTimeFormatOn = false;
}

void KeyboardDlg::setText(const QString &text)
{
    ui->EDIT_TEXT->setText(text);
    // The length is read back from the edit, since its limit may have cut the text.
    ui->EDIT_TEXT->setCursorPosition(ui->EDIT_TEXT->text().size());
}

QString KeyboardDlg::text() const { return ui->EDIT_TEXT->text(); }

void KeyboardDlg::ProcessKey(QChar c)
{
    // Shift stays on until it is toggled again, so it covers a run of letters. Digits, '-' and '_'
    // have no upper case and pass unchanged.
    if (m_shift)
        c = c.toUpper();
    keys::sendKey(ui->EDIT_TEXT, c);
    // The click may have moved the focus to a button; it goes back to the edit.
    ui->EDIT_TEXT->setFocus();
}

// The letter handlers pass lower case and leave the shift to ProcessKey.
void KeyboardDlg::on_BUTTON_KEY_Q_clicked() { ProcessKey(QLatin1Char('q')); }
void KeyboardDlg::on_BUTTON_KEY_W_clicked() { ProcessKey(QLatin1Char('w')); }
void KeyboardDlg::on_BUTTON_KEY_E_clicked() { ProcessKey(QLatin1Char('e')); }
void KeyboardDlg::on_BUTTON_KEY_R_clicked() { ProcessKey(QLatin1Char('r')); }
void KeyboardDlg::on_BUTTON_KEY_T_clicked() { ProcessKey(QLatin1Char('t')); }
void KeyboardDlg::on_BUTTON_KEY_Y_clicked() { ProcessKey(QLatin1Char('y')); }
void KeyboardDlg::on_BUTTON_KEY_U_clicked() { ProcessKey(QLatin1Char('u')); }
void KeyboardDlg::on_BUTTON_KEY_I_clicked() { ProcessKey(QLatin1Char('i')); }
void KeyboardDlg::on_BUTTON_KEY_O_clicked() { ProcessKey(QLatin1Char('o')); }
void KeyboardDlg::on_BUTTON_KEY_P_clicked() { ProcessKey(QLatin1Char('p')); }
void KeyboardDlg::on_BUTTON_KEY_A_clicked() { ProcessKey(QLatin1Char('a')); }
void KeyboardDlg::on_BUTTON_KEY_S_clicked() { ProcessKey(QLatin1Char('s')); }
void KeyboardDlg::on_BUTTON_KEY_D_clicked() { ProcessKey(QLatin1Char('d')); }
void KeyboardDlg::on_BUTTON_KEY_F_clicked() { ProcessKey(QLatin1Char('f')); }
void KeyboardDlg::on_BUTTON_KEY_G_clicked() { ProcessKey(QLatin1Char('g')); }
void KeyboardDlg::on_BUTTON_KEY_H_clicked() { ProcessKey(QLatin1Char('h')); }
void KeyboardDlg::on_BUTTON_KEY_J_clicked() { ProcessKey(QLatin1Char('j')); }
void KeyboardDlg::on_BUTTON_KEY_K_clicked() { ProcessKey(QLatin1Char('k')); }
void KeyboardDlg::on_BUTTON_KEY_L_clicked() { ProcessKey(QLatin1Char('l')); }
void KeyboardDlg::on_BUTTON_KEY_Z_clicked() { ProcessKey(QLatin1Char('z')); }
void KeyboardDlg::on_BUTTON_KEY_X_clicked() { ProcessKey(QLatin1Char('x')); }
void KeyboardDlg::on_BUTTON_KEY_C_clicked() { ProcessKey(QLatin1Char('c')); }
void KeyboardDlg::on_BUTTON_KEY_V_clicked() { ProcessKey(QLatin1Char('v')); }
void KeyboardDlg::on_BUTTON_KEY_B_clicked() { ProcessKey(QLatin1Char('b')); }
void KeyboardDlg::on_BUTTON_KEY_N_clicked() { ProcessKey(QLatin1Char('n')); }
void KeyboardDlg::on_BUTTON_KEY_M_clicked() { ProcessKey(QLatin1Char('m')); }
void KeyboardDlg::on_BUTTON_KEY_0_clicked() { ProcessKey(QLatin1Char('0')); }
void KeyboardDlg::on_BUTTON_KEY_1_clicked() { ProcessKey(QLatin1Char('1')); }
void KeyboardDlg::on_BUTTON_KEY_2_clicked() { ProcessKey(QLatin1Char('2')); }
void KeyboardDlg::on_BUTTON_KEY_3_clicked() { ProcessKey(QLatin1Char('3')); }
void KeyboardDlg::on_BUTTON_KEY_4_clicked() { ProcessKey(QLatin1Char('4')); }
void KeyboardDlg::on_BUTTON_KEY_5_clicked() { ProcessKey(QLatin1Char('5')); }
void KeyboardDlg::on_BUTTON_KEY_6_clicked() { ProcessKey(QLatin1Char('6')); }
void KeyboardDlg::on_BUTTON_KEY_7_clicked() { ProcessKey(QLatin1Char('7')); }
void KeyboardDlg::on_BUTTON_KEY_8_clicked() { ProcessKey(QLatin1Char('8')); }
void KeyboardDlg::on_BUTTON_KEY_9_clicked() { ProcessKey(QLatin1Char('9')); }
void KeyboardDlg::on_BUTTON_KEY_BAR_clicked() { ProcessKey(QLatin1Char('-')); }
void KeyboardDlg::on_BUTTON_KEY_UNDERBAR_clicked() { ProcessKey(QLatin1Char('_')); }
// toUpper does not turn a comma into a full stop, so this key looks at the shift itself, in step
// with the label that toggleShift gives it.
void KeyboardDlg::on_BUTTON_KEY_COMMA_clicked() { ProcessKey(QLatin1Char(m_shift ? '.' : ',')); }
void KeyboardDlg::on_BUTTON_KEY_DEL_clicked() { ProcessKey(QChar(keys::kDeleteCode)); }
void KeyboardDlg::on_BUTTON_KEY_SPACE_clicked() { ProcessKey(QLatin1Char(' ')); }
void KeyboardDlg::on_BUTTON_KEY_SHIFT_L_clicked() { toggleShift(); }
void KeyboardDlg::on_BUTTON_KEY_SHIFT_R_clicked() { toggleShift(); }
void KeyboardDlg::on_BUTTON_KEY_ENTER_clicked() { accept(); }

void KeyboardDlg::toggleShift()
{
    m_shift = !m_shift;
    ui->BUTTON_KEY_COMMA->setText(m_shift ? QStringLiteral(".") : QStringLiteral(","));
    // The two buttons take turns: '-' shows without shift and '_' with it.
    ui->BUTTON_KEY_UNDERBAR->setVisible(m_shift);
    ui->BUTTON_KEY_BAR->setVisible(!m_shift);
    // Both shift keys stand for the one m_shift, so both are set whichever was clicked.
    ui->BUTTON_KEY_SHIFT_L->setChecked(m_shift);
    ui->BUTTON_KEY_SHIFT_R->setChecked(m_shift);
}

void KeyboardDlg::on_BUTTON_ADD_DATETIME_clicked()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The C locale keeps the digits plain whatever the system's language. This form has 15
    // characters, and a nearly full edit keeps only the part that fits.
    const QString stamp =
        m_dateTimeFormatOn ? QLocale::c().toString(now, QStringLiteral("yyyyMMdd_hhmmss")) : now.toString(Qt::TextDate);
    // setText keeps the line edit's length limit.
    ui->EDIT_TEXT->setText(ui->EDIT_TEXT->text() + stamp);
    ui->EDIT_TEXT->setCursorPosition(ui->EDIT_TEXT->text().size());
}

void KeyboardDlg::on_BUTTON_EXIT_clicked()
{
    m_exitPressed = true;
    reject();
}

void KeyboardDlg::keyPressEvent(QKeyEvent *event)
{
    // Only the keypad's Enter means something here; Escape in particular does not
    // close the keyboard.
    if (event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    // QDialog's own handler is not called, since that is what would reject the dialog on Escape.
    event->ignore();
}

void KeyboardDlg::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = rounded(event->localPos());
    // Both ends count: x from 0 to 649 at a width of 650, y from 0 to 34. A press elsewhere also
    // clears an old drag.
    m_dragging = p.x() >= 0 && p.x() <= width() - 1 && p.y() >= 0 && p.y() <= kDragStripBottom;
    if (m_dragging)
        m_pressPos = p;
}

void KeyboardDlg::mouseReleaseEvent(QMouseEvent *) { m_dragging = false; }

void KeyboardDlg::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    // The position is relative to the dialog, which moves along, so m_pressPos stays as it was for
    // the whole drag. Pressed at x 100 and now at 130, a dialog at 75 goes to 105, which puts the
    // mouse over its x 100 again.
    m_movePos = rounded(event->localPos());
    const QRect screen = screenGeometry();
    // std::clamp needs an upper limit that is not below the lower one; max provides it when the
    // dialog is larger than the screen. On 800 x 480 the corner may go from 0 to 150 across and
    // from 0 to 100 down.
    const int left = std::clamp(x() + m_movePos.x() - m_pressPos.x(), 0, std::max(0, screen.width() - width()));
    const int top = std::clamp(y() + m_movePos.y() - m_pressPos.y(), 0, std::max(0, screen.height() - height()));
    move(left, top);
}
