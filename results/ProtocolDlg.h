#pragma once
// PROTOCOL: lists the protocol files, shows the seven values of the selected
// protocol, lets the user change a user protocol's values within their limits,
// save them under a new name, delete a user protocol and make the selected
// protocol the current one (LOAD).
#include "Protocol.h"

#include <QDialog>
#include <QPixmap>
#include <string>

namespace Ui {
class ProtocolDlg;
}

class ProtocolDlg : public QDialog {
    Q_OBJECT
public:
    explicit ProtocolDlg(QWidget* parent = nullptr);
    ~ProtocolDlg() override;

    // Refills the list and selects the current protocol's row.
    void DisplayProtocolList();
    // Reads the seven values of the file into the record and the labels.
    void LoadProtocol(std::string path);
    // Enables or disables the fourteen value buttons.
    void ProtocolButtonState(bool enable);

    const protocol_t& record() const { return protocol; }

public slots:
    void on_BUTTON_DILUTION_FACTOR_UP_clicked();
    void on_BUTTON_DILUTION_FACTOR_DOWN_clicked();
    void on_BUTTON_NOISE_REDUCTION_UP_clicked();
    void on_BUTTON_NOISE_REDUCTION_DOWN_clicked();
    void on_BUTTON_ROUNDNESS_UP_clicked();
    void on_BUTTON_ROUNDNESS_DOWN_clicked();
    void on_BUTTON_MIN_CELL_SIZE_UP_clicked();
    void on_BUTTON_MIN_CELL_SIZE_DOWN_clicked();
    void on_BUTTON_MAX_CELL_SIZE_DOWN_clicked();
    void on_BUTTON_MAX_CELL_SIZE_UP_clicked();
    void on_BUTTON_LOAD_clicked();
    void on_BUTTON_HOME_clicked();
    void on_BUTTON_EDIT_clicked();
    void on_BUTTON_DELETE_clicked();
    void on_BUTTON_SAVE_AS_clicked();
    void on_BUTTON_DECLUSTERING_LEVEL_UP_clicked();
    void on_BUTTON_DECLUSTERING_LEVEL_DOWN_clicked();
    void on_LIST_PROTOCOL_currentTextChanged(const QString& currentText);
    void on_BUTTON_LIVE_CELL_DETECTION_UP_clicked();
    void on_BUTTON_LIVE_CELL_DETECTION_DOWN_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showValues();

    protocol_t protocol;
    QPixmap title;
    QPixmap headerIcon;
    Ui::ProtocolDlg* ui = nullptr;
};
