#pragma once
// PREVIOUS COUNTS: the sample folders on the USB stick that hold a tagged image
// with its thumbnail and stored results (image view), and the counting-results
// log as a table with export to the stick and erase (previous-counts view).
// The screen follows the stick through the USB monitor.
#include "ReviewText.h"

#include <QDialog>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTimer>
#include <array>

class MessageDlg;
namespace Ui {
class ReviewDlg;
}

class ReviewDlg : public QDialog {
    Q_OBJECT
public:
    explicit ReviewDlg(QWidget* parent = nullptr);
    ~ReviewDlg() override;

    // Fills the table from the log, newest record first, two rows a record.
    void LoadCSV();
    // Fills the folder list from the stick.
    void DisplayImageList();
    void ReviewMenuState(bool enable);

    // What the image view shows for the selected folder (for tests and painting).
    bool thumbnailLoaded() const { return thumbnailFlag; }
    bool withTrypanBlue() const { return trypanBlue; }
    const std::array<QString, review::kResultLines>& resultTexts() const { return lines; }
    QString imageStem() const { return stem; }
    bool stickFound() const { return stickFoundFlag; }

    static QRect thumbnailRect() { return QRect(QPoint(580, 393), QPoint(675, 464)); }

public slots:
    void slotDetectSignal(int state);
    void showSearchUSBDlg();
    void SearchUSB();
    void on_BUTTON_HOME_clicked();
    void on_BUTTON_REVIEW_IMAGE_clicked();
    void on_BUTTON_PREVIOUS_COUNTS_clicked();
    void on_BUTTON_EXPORT_CSV_clicked();
    void on_BUTTON_ERASE_ALL_clicked();
    void on_LISTWIDGET_FILELIST_currentTextChanged(const QString& folder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setModeButtons(bool imageView);
    void enableLogButtons();
    void clearResults();
    // Writes the log newest first to the stick under a free name; false on any failure.
    bool exportLog();

    QPixmap background;
    QPixmap titlePicture;
    QPixmap headerIcon;
    QPixmap layer2;
    QPixmap layer3;
    QPixmap layer4;
    QPixmap tableHeader;
    bool imageViewFlag = true;
    bool thumbnailFlag = false;
    bool trypanBlue = false;
    std::array<QString, review::kResultLines> lines;
    std::array<QRect, review::kResultLines> lineRects;
    QPixmap thumbnail;
    QString stem;
    unsigned char thumbnailBuffer[96 * 72 * 4] = {};
    QTimer searchTimer;
    QTimer popupTimer;
    MessageDlg* searchingPopup = nullptr;
    MessageDlg* insertStickPopup = nullptr;
    bool stickFoundFlag = false;
    Ui::ReviewDlg* ui = nullptr;
};
