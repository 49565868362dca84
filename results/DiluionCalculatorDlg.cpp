/*
 * Works out a dilution from a current concentration, a desired one and a final volume, all entered
 * on a touch screen with its own keypad. The current concentration comes from the stored total,
 * live or dead values through LoadConcentration, or is typed in Custom mode. A tap on a field
 * makes it the target, and ProcessKey sends the keypad's characters there. Calculate checks the
 * fields in turn and either hands the first bad one to refuse or stores an outcome, which
 * paintEvent turns into the message on the dialog.
 */
#include "DiluionCalculatorDlg.h"
#include "ScreenText.h"

#include "KeyEvents.h"
#include "MessageDlg.h"
#include "Pictures.h"
#include "Settings.h"
#include "VuziZera.h"
#include "ui_DiluionCalculatorDlg.h"

#include <QPainter>
#include <QTextEdit>
#include <cstdio>

namespace {

// Message types: mantissa, exponent and final volume out of range.
constexpr int kMsgMantissa = 4;
constexpr int kMsgExponent = 5;
constexpr int kMsgVolume = 6;

// Each arg() call fills the lowest-numbered marker left: the stem replaces all three %1, then 1, 2
// and 3 go to %2, %3 and %4. For "total" this gives total1.png for normal, total2.png for pressed
// and total3.png for disabled.
QString sourceSheet(const char* stem)
{
    return QStringLiteral("QPushButton {\n\tborder-image: url(:/dilution/UI/dilution/%1%2.png);\n}\n"
                          "QPushButton:pressed {\n\tborder-image: url(:/dilution/UI/dilution/%1%3.png);\n}\n"
                          "QPushButton:disabled {\n\tborder-image: url(:/dilution/UI/dilution/%1%4.png);\n}")
        .arg(QLatin1String(stem))
        .arg(1)
        .arg(2)
        .arg(3);
}

}  // namespace

DiluionCalculatorDlg::DiluionCalculatorDlg(QWidget* parent)
    : QDialog(parent),
      messageRect(30, 410, 400, 50),
      ui(new Ui::DiluionCalculatorDlg)
{
    kpics::initKestaPictures();
    // setupUi connects the on_<widget>_<signal> slots by name, so renaming a widget or a slot on
    // one side only breaks the link without a compile error.
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);
    // The keypad has a valid target before the first tap, although no field shows a cursor yet.
    target = ui->EDIT_DESIRED;
    background.load(QStringLiteral(":/dilution/UI/dilution/back.png"));
    title.load(QStringLiteral(":/dilution/UI/dilution/title.png"));
    for (int i = 0; i < 5; ++i) {
        QTextEdit* field = fields(i);
        field->setFont(theApp.font25);
        QPalette pal = field->palette();
        // A transparent base lets the dialog's background picture show through the field; it is
        // set for each colour group so that losing focus or being disabled does not bring an
        // opaque colour back.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(g, QPalette::Base, QColor(0, 0, 0, 0));
        field->setPalette(pal);
        field->setCursorWidth(0);
    }
    ui->EDIT_CURRENT->setReadOnly(true);
    ui->EDIT_CURRENT_EXP->setReadOnly(true);
}

DiluionCalculatorDlg::~DiluionCalculatorDlg()
{
    // This frees only the struct of pointers; the widgets are children of the dialog, and Qt
    // deletes them with it.
    delete ui;
}

// Gives the loops an index over the input fields. There is no range check, so i must be 0 to 4.
QTextEdit* DiluionCalculatorDlg::fields(int i) const
{
    QTextEdit* all[5] = {ui->EDIT_CURRENT, ui->EDIT_CURRENT_EXP, ui->EDIT_DESIRED, ui->EDIT_DESIRED_EXP,
                         ui->EDIT_FINAL_VOLUME};
    return all[i];
}

// Keeps all three concentrations, so that switching the source later needs no new call, and shows
// the one for the present mode at once.
void DiluionCalculatorDlg::setConcentration(float totalM, int totalE, float liveM, int liveE, float deadM,
                                            int deadE)
{
    totalMantissa = totalM;
    totalExponent = totalE;
    liveMantissa = liveM;
    liveExponent = liveE;
    deadMantissa = deadM;
    deadExponent = deadE;
    LoadConcentration();
}

// Fills both the visible fields and the current values that the calculation uses, so outside
// Custom mode the two come from the same shownConcentration result.
void DiluionCalculatorDlg::LoadConcentration()
{
    float m = 0;
    int e = 0;
    switch (mode) {
    case Total: m = totalMantissa; e = totalExponent; break;
    case Live: m = liveMantissa; e = liveExponent; break;
    case Dead: m = deadMantissa; e = deadExponent; break;
    // Custom mode ends up here with m and e at 0, so switching to it drops the measured value
    // before the user types.
    default: break;
    }
    const dilution::Shown shown = dilution::shownConcentration(m, e);
    currentMantissa = shown.mantissa;
    currentExponent = shown.exponent;
    current = shown.concentration;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(currentMantissa));
    ui->EDIT_CURRENT->setPlainText(QString::fromLatin1(text));
    ui->EDIT_CURRENT_EXP->setPlainText(QString::number(currentExponent));
    // Alignment belongs to the paragraph, not to the widget, so it is applied again after the text
    // has been replaced.
    for (int i = 0; i < 5; ++i)
        fields(i)->setAlignment(Qt::AlignCenter);
}

void DiluionCalculatorDlg::setSourcePictures()
{
    // Indexed by mode, so the order must follow the numeric values of the modes.
    static const char* const stems[] = {"total", "live", "dead", "custom"};
    ui->BUTTON_CURRENT_CONCENTRATION->setStyleSheet(sourceSheet(stems[mode]));
}

void DiluionCalculatorDlg::on_BUTTON_CURRENT_CONCENTRATION_clicked()
{
    // Without trypan blue there is only a total concentration.
    if (mode == Total && theApp.countingOption == ksettings::kWithoutTrypanBlue)
        return;
    // Steps to the next source and wraps from 3 back to 0. The check above stops only a step away
    // from Total.
    mode = (mode + 1) % 4;
    setSourcePictures();
    // The current concentration can be edited in Custom mode only; the measured ones are for
    // display.
    ui->EDIT_CURRENT->setReadOnly(mode != Custom);
    ui->EDIT_CURRENT_EXP->setReadOnly(mode != Custom);
    LoadConcentration();
}

// ---- keypad ------------------------------------------------------------------

void DiluionCalculatorDlg::ProcessKey(QChar key)
{
    // The key goes to whichever field was tapped or refused last.
    keys::sendKey(target, key);
}

void DiluionCalculatorDlg::on_BUTTON_KEY_1_clicked() { ProcessKey(QLatin1Char('1')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_2_clicked() { ProcessKey(QLatin1Char('2')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_3_clicked() { ProcessKey(QLatin1Char('3')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_4_clicked() { ProcessKey(QLatin1Char('4')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_5_clicked() { ProcessKey(QLatin1Char('5')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_6_clicked() { ProcessKey(QLatin1Char('6')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_7_clicked() { ProcessKey(QLatin1Char('7')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_8_clicked() { ProcessKey(QLatin1Char('8')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_9_clicked() { ProcessKey(QLatin1Char('9')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_0_clicked() { ProcessKey(QLatin1Char('0')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_DOT_clicked() { ProcessKey(QLatin1Char('.')); }
void DiluionCalculatorDlg::on_BUTTON_KEY_DEL_clicked() { ProcessKey(QChar(keys::kDeleteCode)); }

// ---- fields ------------------------------------------------------------------

void DiluionCalculatorDlg::emptyField(QTextEdit* field)
{
    // Clearing can lose the paragraph's centring, hence the alignment right after it. Callers set
    // inTap first, because clearing may also report a selection change.
    field->clear();
    field->setAlignment(Qt::AlignCenter);
}

// Treats a selection change as a tap: the field is emptied so that typing replaces its old value,
// and it becomes the keypad's target.
void DiluionCalculatorDlg::tapped(QTextEdit* field)
{
    // Emptying the field moves its cursor, which may report a selection change again.
    if (inTap)
        return;
    inTap = true;
    // Outside Custom mode the two current fields keep their measured text when tapped, but still
    // take the cursor and the focus.
    const bool currentField = field == ui->EDIT_CURRENT || field == ui->EDIT_CURRENT_EXP;
    if (!currentField || mode == Custom)
        emptyField(field);
    // A width of 0 hides the cursor, so only the tapped field shows one.
    for (int i = 0; i < 5; ++i)
        fields(i)->setCursorWidth(fields(i) == field ? 1 : 0);
    field->setFocus();
    // Still under inTap, since moving the cursor may report another selection change.
    field->moveCursor(QTextCursor::End);
    target = field;
    inTap = false;
}

void DiluionCalculatorDlg::on_EDIT_CURRENT_selectionChanged() { tapped(ui->EDIT_CURRENT); }
void DiluionCalculatorDlg::on_EDIT_CURRENT_EXP_selectionChanged() { tapped(ui->EDIT_CURRENT_EXP); }
void DiluionCalculatorDlg::on_EDIT_DESIRED_selectionChanged() { tapped(ui->EDIT_DESIRED); }
void DiluionCalculatorDlg::on_EDIT_DESIRED_EXP_selectionChanged() { tapped(ui->EDIT_DESIRED_EXP); }
void DiluionCalculatorDlg::on_EDIT_FINAL_VOLUME_selectionChanged() { tapped(ui->EDIT_FINAL_VOLUME); }

// Undoes the keystroke that made the text too long by removing the character before the cursor.
// The removal is itself a text change, so the calling slot runs again and checks the shortened
// text.
void DiluionCalculatorDlg::limitLength(QTextEdit* field, int limit)
{
    if (field->toPlainText().size() > limit)
        field->textCursor().deletePreviousChar();
}

void DiluionCalculatorDlg::on_EDIT_CURRENT_textChanged() { limitLength(ui->EDIT_CURRENT, dilution::kMantissaLength); }
void DiluionCalculatorDlg::on_EDIT_CURRENT_EXP_textChanged()
{
    limitLength(ui->EDIT_CURRENT_EXP, dilution::kExponentLength);
}
void DiluionCalculatorDlg::on_EDIT_DESIRED_textChanged() { limitLength(ui->EDIT_DESIRED, dilution::kMantissaLength); }
void DiluionCalculatorDlg::on_EDIT_DESIRED_EXP_textChanged()
{
    limitLength(ui->EDIT_DESIRED_EXP, dilution::kExponentLength);
}
void DiluionCalculatorDlg::on_EDIT_FINAL_VOLUME_textChanged()
{
    limitLength(ui->EDIT_FINAL_VOLUME, dilution::kVolumeLength);
}

// ---- calculation -------------------------------------------------------------

void DiluionCalculatorDlg::refuse(int messageType, QTextEdit* field)
{
    update();  // the last message goes with the failed calculation
    MessageDlg popup(nullptr);
    popup.setMsgType(messageType);
    popup.exec();
    // Without the guard, emptying the field could run tapped in the middle of this method.
    inTap = true;
    emptyField(field);
    inTap = false;
    for (int i = 0; i < 5; ++i)
        fields(i)->setCursorWidth(fields(i) == field ? 1 : 0);
    field->setFocus();
    // The keypad types into the emptied field, where the user has to correct the value.
    target = field;
}

// Checks run in a fixed order and stop at the first failure, so one press brings up at most one
// popup.
void DiluionCalculatorDlg::on_BUTTON_CALCULATE_clicked()
{
    // Reset before the checks, so a refused input cannot leave an earlier result on the screen.
    outcome = dilution::Outcome();
    // In the other modes LoadConcentration has already set the current values, and the fields are
    // not read back.
    if (mode == Custom) {
        const float mantissa = dilution::fieldFloat(ui->EDIT_CURRENT->toPlainText());
        if (!dilution::mantissaInRange(mantissa)) {
            refuse(kMsgMantissa, ui->EDIT_CURRENT);
            return;
        }
        // The exponent is only refused when empty: "0" is accepted as a valid entry.
        if (ui->EDIT_CURRENT_EXP->toPlainText().isEmpty()) {
            refuse(kMsgExponent, ui->EDIT_CURRENT_EXP);
            return;
        }
        // Stored only once both current fields have passed, so a refused one leaves the former
        // values in place.
        currentMantissa = mantissa;
        currentExponent = dilution::fieldInt(ui->EDIT_CURRENT_EXP->toPlainText());
        current = dilution::concentration(currentMantissa, currentExponent);
    }
    const float desiredMantissa = dilution::fieldFloat(ui->EDIT_DESIRED->toPlainText());
    if (!dilution::mantissaInRange(desiredMantissa)) {
        refuse(kMsgMantissa, ui->EDIT_DESIRED);
        return;
    }
    if (ui->EDIT_DESIRED_EXP->toPlainText().isEmpty()) {
        refuse(kMsgExponent, ui->EDIT_DESIRED_EXP);
        return;
    }
    const float desiredExponent = dilution::fieldFloat(ui->EDIT_DESIRED_EXP->toPlainText());
    const float volume = dilution::fieldFloat(ui->EDIT_FINAL_VOLUME->toPlainText());
    if (!dilution::volumeInRange(volume)) {
        refuse(kMsgVolume, ui->EDIT_FINAL_VOLUME);
        return;
    }
    outcome = dilution::calculate(current, desiredMantissa, desiredExponent, volume);
    // Schedules a repaint; paintEvent then builds the message from the new outcome.
    update();
}

void DiluionCalculatorDlg::on_BUTTON_BACK_clicked()
{
    close();
}

// Paints from back to front: background, title band, then the message, which would be hidden if it
// came first.
void DiluionCalculatorDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 800, 480), background);
    painter.drawPixmap(QRect(201, 2, 597, 78), title);
    const QString text = dilution::messageText(outcome);
    if (text.isEmpty())
        return;
    painter.setFont(theApp.font12);
    painter.setPen(Qt::white);
    // Wrapped at words inside its rectangle (the layout of a default QTextOption).
    kapp::drawScreenText(painter, messageRect, Qt::AlignLeft | Qt::TextWordWrap, text);
}
