#pragma once
// SAVE/PRINT of the count screen: choose the outputs, name the sample on the
// on-screen keyboard, save to a new folder on the USB stick, or print the
// report on the serial printer. Stays open after saving and printing.
#include "MessageDlg.h"

#include <QChar>
#include <QDialog>
#include <QPixmap>
#include <QString>

class Ui_SavePrintDlg;

class SavePrintDlg : public QDialog {
    Q_OBJECT
public:
    explicit SavePrintDlg(QWidget* parent = nullptr);
    ~SavePrintDlg() override;

    // Turns one key into key events for EDIT_FILENAME (code 3: Backspace).
    void ProcessKey(QChar c);
    // Loads the background and sets the three output pictures from the flags.
    void LoadImages();
    // The folder the last save made on the stick.
    QString folderName() const { return folderName_; }

public slots:
    void searchUSB();

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void on_BUTTON_BACK_clicked();
    void on_BUTTON_ANALYZED_IMAGE_ON_clicked();
    void on_BUTTON_RAW_IMAGE_ON_clicked();
    void on_BUTTON_REPORT_ON_clicked();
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
    void on_BUTTON_KEY_SPACE_clicked();
    void on_BUTTON_KEY_DEL_clicked();
    void on_BUTTON_KEY_BAR_clicked();
    void on_BUTTON_KEY_SHIFT_clicked();
    void on_BUTTON_KEY_CLEAR_clicked();
    void on_BUTTON_ADD_DATETIME_clicked();
    void on_BUTTON_KEY_ENTER_clicked();
    void on_BUTTON_PRINT_clicked();
    void on_EDIT_FILENAME_textChanged();
    void on_EDIT_FILENAME_selectionChanged();

private:
    void setOutputSheets();
    void showPopup(int type);

    bool shift_ = false;
    bool analyzedImage_ = false;
    bool rawImage_ = false;
    bool report_ = false;
    QPixmap background_;
    QString folderName_;
    bool stickFound_ = false;
    MessageDlg searching_;
    Ui_SavePrintDlg* ui;
};
