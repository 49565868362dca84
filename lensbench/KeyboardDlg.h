/*
 * Declares a dialog that is filled with setText, run with exec() and read with text() once it was
 * accepted. The button slots share one shift state and pass their characters through ProcessKey,
 * and the mouse handlers share the drag state.
 */
#pragma once
// lensbench's on-screen keyboard for one line of text (a saved image's name, an
// autofocus count's file prefix). Keys send key events to the line edit, which
// does the editing; the dialog ends with Enter (accepted) or its exit key.
#include <QDialog>
#include <QPoint>
#include <QString>

namespace Ui
{
// Only named here, so users of this header need not include the form's generated header.
class KeyboardDlg;
}

class KeyboardDlg : public QDialog
{
    Q_OBJECT
  public:
    explicit KeyboardDlg(QWidget *parent = nullptr);
    ~KeyboardDlg() override;

    // Add Date/Time appends "yyyyMMdd_hhmmss" when on, else Qt's text date.
    void setDateTimeConvertFormatOn(bool on) { m_dateTimeFormatOn = on; }
    // Replaces the whole text and puts the cursor at its end, so typing goes on after a suggested
    // name.
    void setText(const QString &text);
    QString text() const;
    bool shiftOn() const { return m_shift; }

  public slots:
    // Centres the dialog and clears the shift and date format flags, so setDateTimeConvertFormatOn
    // has to come after it. The text is left alone.
    void init();
    void ProcessKey(QChar c);

  private slots:
    // The form's setupUi connects these slots by name, on_<object>_clicked; renaming a slot or its
    // button breaks the link without a compile error.
    void on_BUTTON_KEY_Q_clicked();
    void on_BUTTON_KEY_W_clicked();
    void on_BUTTON_KEY_E_clicked();
    void on_BUTTON_KEY_R_clicked();
    void on_BUTTON_KEY_T_clicked();
    void on_BUTTON_KEY_Y_clicked();
    void on_BUTTON_KEY_U_clicked();
    void on_BUTTON_KEY_I_clicked();
    void on_BUTTON_KEY_O_clicked();
    void on_BUTTON_KEY_P_clicked();
    void on_BUTTON_KEY_A_clicked();
    void on_BUTTON_KEY_S_clicked();
    void on_BUTTON_KEY_D_clicked();
    void on_BUTTON_KEY_F_clicked();
    void on_BUTTON_KEY_G_clicked();
    void on_BUTTON_KEY_H_clicked();
    void on_BUTTON_KEY_J_clicked();
    void on_BUTTON_KEY_K_clicked();
    void on_BUTTON_KEY_L_clicked();
    void on_BUTTON_KEY_Z_clicked();
    void on_BUTTON_KEY_X_clicked();
    void on_BUTTON_KEY_C_clicked();
    void on_BUTTON_KEY_V_clicked();
    void on_BUTTON_KEY_B_clicked();
    void on_BUTTON_KEY_N_clicked();
    void on_BUTTON_KEY_M_clicked();
    void on_BUTTON_KEY_0_clicked();
    void on_BUTTON_KEY_1_clicked();
    void on_BUTTON_KEY_2_clicked();
    void on_BUTTON_KEY_3_clicked();
    void on_BUTTON_KEY_4_clicked();
    void on_BUTTON_KEY_5_clicked();
    void on_BUTTON_KEY_6_clicked();
    void on_BUTTON_KEY_7_clicked();
    void on_BUTTON_KEY_8_clicked();
    void on_BUTTON_KEY_9_clicked();
    void on_BUTTON_KEY_BAR_clicked();
    void on_BUTTON_KEY_UNDERBAR_clicked();
    void on_BUTTON_KEY_COMMA_clicked();
    void on_BUTTON_KEY_DEL_clicked();
    void on_BUTTON_KEY_SPACE_clicked();
    void on_BUTTON_KEY_SHIFT_L_clicked();
    void on_BUTTON_KEY_SHIFT_R_clicked();
    void on_BUTTON_KEY_ENTER_clicked();
    void on_BUTTON_ADD_DATETIME_clicked();
    void on_BUTTON_EXIT_clicked();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void toggleShift();

    bool m_shift = false;
    bool m_dragging = false;
    // In the dialog's own coordinates, and meaningful only while m_dragging is set.
    QPoint m_pressPos;
    QPoint m_movePos;
    bool m_exitPressed = false;
    bool m_dateTimeFormatOn = false;
    // Owned: created in the constructor and deleted in the destructor.
    Ui::KeyboardDlg *ui;
};
