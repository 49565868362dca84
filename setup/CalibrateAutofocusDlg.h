#pragma once
// The autofocus (lens-centre) calibration popup: stores the liquid lens's
// current position as the lens centre, unchanged for a counting slide and plus
// 175 for a validation slide.
#include <QDialog>
#include <QPixmap>

namespace Ui {
class CalibrateAutofocusDlg;
}

class CalibrateAutofocusDlg : public QDialog {
    Q_OBJECT
public:
    explicit CalibrateAutofocusDlg(QWidget* parent = nullptr);
    ~CalibrateAutofocusDlg() override;

    // Offset of a validation slide's focus from a counting slide's.
    static constexpr int kValidationOffset = 175;
    // Lens reads, kLensReadPauseMs apart, before the position counts as unknown or unconfirmed
    // (a liquid lens settles within a few tens of milliseconds).
    static constexpr int kLensReads = 30;
    static constexpr unsigned long kLensReadPauseMs = 10;

private slots:
    void on_BUTTON_COUNTING_clicked();
    void on_BUTTON_VALIDATION_clicked();
    void on_BUTTON_EXIT_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class LensReading { Confirmed, NotConfirmed, NoAnswer };
    static LensReading readLensPosition(unsigned& position);
    void store(int offset);

    QPixmap stepPicture;
    QPixmap completedPicture;
    QPixmap failedPicture;
    int page = 0;  // 0 step, 1 completed, 2 failed (no confirmed position, or not written: nothing stored)
    Ui::CalibrateAutofocusDlg* ui;
};
