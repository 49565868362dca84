#pragma once
// The date and time screen: a numeric keypad sets the system clock and the
// hardware clock. Its APPLY doubles as the entry to the hidden service codes of
// the day field (leave to the launcher, touch-screen calibration, lens-centre
// sweep, demo install, capture tool; values in SetupLogic.h).
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QThread>

class QTextEdit;

namespace Ui {
class Setup_DateTimeDlg;
}

// Sweeps the liquid lens around the stored lens centre, moves it to the best
// focus and stores that position as [Liquid Lens Center Position2] when it is
// plausible. Emits signalCompletedAFThread() once in every case.
class AFThread : public QThread {
    Q_OBJECT
public:
    explicit AFThread(QObject* parent = nullptr);
    ~AFThread() override;

    // Lens reads per move before a position counts as unreachable.
    static constexpr int kMoveReads = 50;

signals:
    void signalCompletedAFThread();
    void signalUpdateMessage(QString message);

protected:
    void run() override;

private:
    bool sweep();
    // Writes `position` until it reads back twice; false after kMoveReads reads.
    bool moveLens(unsigned position, const char* message);
};

class Setup_DateTimeDlg : public QDialog {
    Q_OBJECT
public:
    explicit Setup_DateTimeDlg(QWidget* parent = nullptr);
    ~Setup_DateTimeDlg() override;

    // Sends one keypad key to the target field: a digit, or 3 for delete.
    void ProcessKey(QChar key);

public slots:
    void slotFinished(int exitcode);
    void slotCompletedAFThread();

private slots:
    void on_EDIT_DAY_selectionChanged();
    void on_EDIT_MONTH_selectionChanged();
    void on_EDIT_YEAR_selectionChanged();
    void on_EDIT_HOUR_selectionChanged();
    void on_EDIT_MINUTE_selectionChanged();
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
    void on_BUTTON_KEY_DEL_clicked();
    void on_BUTTON_APPLY_clicked();
    void on_BUTTON_BACK_clicked();
    void on_EDIT_DAY_textChanged();
    void on_EDIT_MONTH_textChanged();
    void on_EDIT_YEAR_textChanged();
    void on_EDIT_HOUR_textChanged();
    void on_EDIT_MINUTE_textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void selectField(QTextEdit* field);
    void capLength(QTextEdit* field, int cap);
    void showCentred(QTextEdit* field, const QString& text);
    // Service codes; true when the code was handled and APPLY ends here.
    bool installDemo();
    bool startCapture();
    void startLensSweep();
    void runTouchCalibration();
    void setClock();

    QTextEdit* keypadTarget = nullptr;
    QPixmap background;
    QPixmap title;
    QString dayText;
    QPixmap dayCaption;
    QString monthText;
    QPixmap monthCaption;
    QString yearText;
    QPixmap yearCaption;
    QString hourText;
    QPixmap hourCaption;
    QString minuteText;
    QPixmap minuteCaption;
    // Deletes itself when it has finished (finished -> deleteLater).
    QPointer<AFThread> afThread;
    QProcess touchCalibration;
    Ui::Setup_DateTimeDlg* ui;
};
