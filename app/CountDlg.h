#pragma once
// The count screen. Created once at start-up and kept for the whole run; shown
// on top of the home screen when it has painted its first live frame.
#include <QDialog>

class CountDlg : public QDialog {
    Q_OBJECT
public:
    explicit CountDlg(QWidget* parent = nullptr);
    ~CountDlg() override;

    // Prepares the screen for a count; signalFirstFrameUpdated() follows when
    // the screen is ready to be shown.
    void Init();

signals:
    void signalFirstFrameUpdated();
};
