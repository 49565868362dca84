#pragma once
// The full-screen picture page shown while kesta starts (splash) and while it
// shuts down for power off or reboot, which it ends with exit status 1 or 2.
#include <QDialog>

class Ui_InitDlg;

enum InitState {
    INIT_SPLASH = 0,
    INIT_POWER_OFF = 1,
    INIT_REBOOT = 2,
};

class InitDlg : public QDialog {
    Q_OBJECT
public:
    // Splash: tells the display driver the screen may change. Power off and
    // reboot: show the shutting-down page for one second, then end the process.
    InitDlg(InitState state, QWidget* parent = nullptr);
    explicit InitDlg(QWidget* parent = nullptr);
    ~InitDlg() override;

public slots:
    void PowerOff();
    void Reboot();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InitState state;
    Ui_InitDlg* ui;
};
