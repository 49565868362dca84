#pragma once
// The setup menu: software version, the dates of the last update and
// calibrations, the calibration values, and the setup screens it opens.
#include <QDialog>
#include <QPixmap>

class CalibrateBackgroundDlg;
class CalibrateAutofocusDlg;
class Setup_DateTimeDlg;

namespace Ui {
class SetupDlg;
}

class SetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit SetupDlg(QWidget* parent = nullptr);
    ~SetupDlg() override;

public slots:
    // Rebuilds the background calibration value text and the four calibration labels.
    void slotUpdateCalibrationValue();

private slots:
    void on_BUTTON_HOME_clicked();
    void on_BUTTON_COUNTING_OPTIONS_clicked();
    void on_BUTTON_CALIBRATE_BACKGROUND_clicked();
    void on_BUTTON_CALIBRATE_AUTOFOCUS_clicked();
    void on_BUTTON_FIRMWARE_UPDATE_clicked();
    void on_BUTTON_DATE_TIME_clicked();
    void on_BUTTON_IQOQ_clicked();
    void on_BUTTON_STAINING_OPTIONS_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void closeCamera();
    void reopenCamera();

    CalibrateBackgroundDlg* calibrateBackgroundDlg = nullptr;
    CalibrateAutofocusDlg* calibrateAutofocusDlg = nullptr;
    Setup_DateTimeDlg* dateTimeDlg = nullptr;
    QPixmap title;
    QPixmap headerIcon;
    Ui::SetupDlg* ui;
};
