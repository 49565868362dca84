#pragma once
// The staining option (with or without trypan blue) and the counting option
// (automatic exposure on or off) screens of the setup menu.
#include <QDialog>
#include <QPixmap>

namespace Ui {
class StainingOptionDlg;
class CountingOptionDlg;
}

class StainingOptionDlg : public QDialog {
    Q_OBJECT
public:
    explicit StainingOptionDlg(QWidget* parent = nullptr);
    ~StainingOptionDlg() override;

    // Shows the option of theApp.countingOption as selected.
    void LoadOption();

private slots:
    void on_BUTTON_BACK_clicked();
    void on_BUTTON_WITH_TB_clicked();
    void on_BUTTON_WITHOUT_TB_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap background;
    QPixmap title;
    Ui::StainingOptionDlg* ui;
};

class CountingOptionDlg : public QDialog {
    Q_OBJECT
public:
    explicit CountingOptionDlg(QWidget* parent = nullptr);
    ~CountingOptionDlg() override;

private slots:
    void on_BUTTON_BACK_clicked();
    void on_BUTTON_AUTO_EXPOSURE_ON_toggled(bool checked);
    void on_BUTTON_AUTO_EXPOSURE_OFF_toggled(bool checked);

private:
    Ui::CountingOptionDlg* ui;
};
