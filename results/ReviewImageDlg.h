#pragma once
// The full-resolution viewer of a saved tagged image: a 600-pixel-wide window
// over the right part of the screen, three zoom levels, panning by dragging and
// a navigator box. The review screen runs it modally for one image.
#include "ViewerGeometry.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <memory>
#include <string>

class QPushButton;

class ReviewImageDlg : public QDialog {
    Q_OBJECT
public:
    // The sensor's full frame, the only image size the viewer shows.
    static constexpr int kImageWidth = 2592;
    static constexpr int kImageHeight = 1944;
    static constexpr int kImageBytes = kImageWidth * kImageHeight * 3;

    explicit ReviewImageDlg(QWidget* parent = nullptr);
    ~ReviewImageDlg() override;

    // Reads the TIFF file and shows it at the current zoom and offset. A file
    // that cannot be read, or is not a 2592x1944 RGB image, shows no picture.
    void LoadImage(std::string path);
    // The place of the visible window in the navigator frame.
    void SetNavigatorRect(QRect& rect);

    bool hasImage() const { return !image.isNull(); }
    viewer::View view() const { return current; }

public slots:
    void on_BUTTON_ZOOM_clicked();
    void on_BUTTON_CLOSE_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void makeDisplayPicture();
    void showZoomPictures();

    QImage image;
    QPixmap display;
    QPixmap title;
    std::unique_ptr<unsigned char[]> pixels;
    viewer::View current;
    QRect viewRect;
    bool dragging = false;
    QPoint last;
    QPoint pointer;
    QPushButton* closeButton = nullptr;
    QPushButton* zoomButton = nullptr;
};
