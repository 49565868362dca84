#pragma once
// SAVE AS on the protocol screen: a name field with an on-screen keyboard; ENTER
// writes the seven values it was given into the protocol file of the typed name.
#include "Protocol.h"

#include <QDialog>
#include <QPixmap>
#include <string>

namespace Ui {
class ProtocolSaveDlg;
}

class ProtocolSaveDlg : public QDialog {
    Q_OBJECT
public:
    explicit ProtocolSaveDlg(QWidget* parent = nullptr);
    ~ProtocolSaveDlg() override;

    // The proposed name, cursor at its end.
    void setFilename(QString name);
    // The values ENTER saves.
    void setData(protocol_t data);
    // Writes the seven values into the file at `path`; false when it could not be written.
    bool save(std::string path);
    // Sends one key to the name field (upper case while shift is on; 3 deletes).
    void ProcessKey(QChar key);

    bool shiftOn() const { return shift; }

public slots:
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
    void on_BUTTON_KEY_BAR_clicked();
    void on_BUTTON_KEY_DEL_clicked();
    void on_BUTTON_KEY_SHIFT_clicked();
    void on_BUTTON_KEY_SPACE_BAR_clicked();
    void on_BUTTON_KEY_ENTER_clicked();
    void on_BUTTON_BACK_clicked();
    void on_BUTTON_KEY_CLEAR_clicked();
    void on_EDIT_PROTOCOL_NAME_textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap background;
    QPixmap title;
    bool shift = false;
    protocol_t protocol;
    bool editing = false;  // the name field is being corrected
    Ui::ProtocolSaveDlg* ui = nullptr;
};
