#pragma once
// The system information popup for installation and operational qualification:
// processor, memory, screen, USB interface, operating system, software version.
#include <QDialog>

namespace Ui {
class IQOQDlg;
}

class IQOQDlg : public QDialog {
    Q_OBJECT
public:
    explicit IQOQDlg(QWidget* parent = nullptr);
    ~IQOQDlg() override;

private slots:
    void on_BUTTON_OK_clicked();

private:
    Ui::IQOQDlg* ui;
};
