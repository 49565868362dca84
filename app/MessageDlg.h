#pragma once
// The picture popups: a 480x299 frameless card that shows one picture of the
// resource bundle, chosen by a message type, with up to two picture buttons.
// Used on the stack: construct, setMsgType, exec (1 accepted, 0 rejected).
#include <QDialog>
#include <QPixmap>

class Ui_MessageDlg;
class Ui_MessageExDlg;

class MessageDlg : public QDialog {
    Q_OBJECT
public:
    explicit MessageDlg(QWidget* parent = nullptr);
    ~MessageDlg() override;

    // Loads the type's picture and arranges its buttons; a type without its
    // own picture or buttons keeps the current ones. Schedules a repaint.
    void setMsgType(int type);
    // The last type given to setMsgType (-1 before the first).
    int msgType() const { return type_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void on_BUTTON_OK_clicked();
    void on_BUTTON_CANCEL_clicked();

private:
    QPixmap picture;
    Ui_MessageDlg* ui;
    int type_ = -1;
};

// The staining-option confirmation: OK ends with 1, CANCEL with 0.
class MessageExDlg : public QDialog {
    Q_OBJECT
public:
    explicit MessageExDlg(QWidget* parent = nullptr);
    ~MessageExDlg() override;

    // Types 21, 22 and 23 choose the picture; any other type keeps it.
    void setMsgType(int type);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void on_BUTTON_OK_clicked();
    void on_BUTTON_CANCEL_clicked();

private:
    QPixmap picture;
    Ui_MessageExDlg* ui;
};
