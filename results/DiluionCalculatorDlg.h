#pragma once
// The dilution calculator behind the count screen's DILUTION: from the current
// concentration C (the last count's total, live or dead, or typed in), a desired
// concentration D and a final volume V it tells how much sample to dilute in how
// much buffer, S = V x D / C. Typed on an on-screen keypad.
#include "DilutionMath.h"

#include <QDialog>
#include <QPixmap>
#include <QRect>

class QTextEdit;
namespace Ui {
class DiluionCalculatorDlg;
}

class DiluionCalculatorDlg : public QDialog {
    Q_OBJECT
public:
    // Source of the current concentration.
    enum SourceMode { Total = 0, Live = 1, Dead = 2, Custom = 3 };

    explicit DiluionCalculatorDlg(QWidget* parent = nullptr);
    ~DiluionCalculatorDlg() override;

    // Total, live and dead concentration of the last count (mantissa, exponent each).
    void setConcentration(float totalMantissa, int totalExponent, float liveMantissa, int liveExponent,
                          float deadMantissa, int deadExponent);
    // Shows the current concentration of the source mode.
    void LoadConcentration();
    // Sends one key to the keypad target (the delete code 3 deletes).
    void ProcessKey(QChar key);

    int sourceMode() const { return mode; }
    float currentConcentration() const { return current; }
    // The message the screen shows, empty when none.
    QString message() const { return dilution::messageText(outcome); }
    QTextEdit* keypadTarget() const { return target; }

public slots:
    void on_BUTTON_BACK_clicked();
    void on_BUTTON_KEY_1_clicked();
    void on_BUTTON_KEY_2_clicked();
    void on_BUTTON_KEY_3_clicked();
    void on_BUTTON_KEY_4_clicked();
    void on_BUTTON_KEY_5_clicked();
    void on_BUTTON_KEY_6_clicked();
    void on_BUTTON_KEY_7_clicked();
    void on_BUTTON_KEY_8_clicked();
    void on_BUTTON_KEY_9_clicked();
    void on_BUTTON_KEY_0_clicked();
    void on_BUTTON_KEY_DOT_clicked();
    void on_BUTTON_KEY_DEL_clicked();
    void on_BUTTON_CALCULATE_clicked();
    void on_EDIT_CURRENT_selectionChanged();
    void on_EDIT_CURRENT_EXP_selectionChanged();
    void on_EDIT_DESIRED_selectionChanged();
    void on_EDIT_DESIRED_EXP_selectionChanged();
    void on_EDIT_FINAL_VOLUME_selectionChanged();
    void on_BUTTON_CURRENT_CONCENTRATION_clicked();
    void on_EDIT_CURRENT_textChanged();
    void on_EDIT_CURRENT_EXP_textChanged();
    void on_EDIT_DESIRED_textChanged();
    void on_EDIT_DESIRED_EXP_textChanged();
    void on_EDIT_FINAL_VOLUME_textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTextEdit* fields(int i) const;
    void tapped(QTextEdit* field);
    void limitLength(QTextEdit* field, int limit);
    // A failed check: the popup, then the field emptied, focused and typed into next.
    void refuse(int messageType, QTextEdit* field);
    void emptyField(QTextEdit* field);
    void setSourcePictures();

    QTextEdit* target = nullptr;
    float totalMantissa = 0;
    float liveMantissa = 0;
    float deadMantissa = 0;
    int totalExponent = 0;
    int liveExponent = 0;
    int deadExponent = 0;
    int mode = Total;
    QPixmap background;
    QPixmap title;
    float currentMantissa = 0;
    int currentExponent = 0;
    float current = 0;
    dilution::Outcome outcome;
    QRect messageRect;
    bool inTap = false;
    Ui::DiluionCalculatorDlg* ui = nullptr;
};
