/*
 * Shows one saved frame in a frameless dialog with zoom buttons and drag panning. LoadImage copies
 * the decoded pixels into a member buffer, and makeDisplayPicture scales them into a pixmap once
 * per load or zoom change, so that painting only cuts a window out of it. Zoom and offset travel
 * together in one view value, which the viewer functions replace as a whole. A zoom change
 * therefore needs a new pixmap and new button pictures, while a drag needs only a repaint.
 */
#include "ReviewImageDlg.h"

#include "ImReaderWriter.h"
#include "Pictures.h"
#include "VuziZera.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cstring>

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::NoFocus);
    b->setText(QString());
    return b;
}

QString zoomSheet(int zoom)
{
    // One arg() call fills every %1, so zoom 2 gives "zoom 2x1.png", "zoom 2x2.png" and "zoom
    // 2x3.png" for the normal, pressed and disabled states.
    return QStringLiteral("QPushButton {\n\tborder-image: url(:/after_count/UI/after_count/zoom %1x1.png);\n}\n"
                          "QPushButton:pressed {\n\tborder-image: url(:/after_count/UI/after_count/zoom %1x2.png);\n}\n"
                          "QPushButton:disabled {\n\tborder-image: url(:/after_count/UI/after_count/zoom %1x3.png);\n}")
        .arg(zoom);
}

}  // namespace

ReviewImageDlg::ReviewImageDlg(QWidget* parent)
    : QDialog(parent),
      pixels(new unsigned char[kImageBytes]),
      viewRect(0, 80, viewer::kWindowWidth, viewer::kWindowHeight)
{
    kpics::initKestaPictures();
    setObjectName(QStringLiteral("ReviewImageDlg"));
    setWindowTitle(QStringLiteral("Dialog"));
    resize(600, 476);
    closeButton = makeButton(this, "BUTTON_CLOSE", QRect(512, 2, 85, 78));
    closeButton->setStyleSheet(
        QStringLiteral("QPushButton {\n\tborder-image: url(:/review/UI/review/close.png);\n}\n"
                       "QPushButton:pressed {\n\tborder-image: url(:/review/UI/review/close_p.png);\n}"));
    zoomButton = makeButton(this, "BUTTON_ZOOM", QRect(495, 92, 86, 91));
    showZoomPictures();
    // Connects the on_BUTTON_..._clicked slots by object name, so both buttons must exist and
    // carry their names before this call.
    QMetaObject::connectSlotsByName(this);

    setGeometry(200, 2, 600, 478);
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    title.load(QStringLiteral(":/after_count/UI/after_count/image_title.png"));
}

ReviewImageDlg::~ReviewImageDlg() = default;

void ReviewImageDlg::LoadImage(std::string path)
{
    // The old picture goes first: a load that fails then leaves nothing on show, and no image
    // refers to the buffer while it is overwritten.
    image = QImage();
    display = QPixmap();
    ImReaderWriter* tiff = theApp.imReaderWriter;
    const unsigned char* rgb = tiff ? tiff->imread(path) : nullptr;
    // The copy below takes a full frame: a smaller file would be read past its end.
    if (rgb && tiff->imageWidth() == kImageWidth && tiff->imageHeight() == kImageHeight) {
        std::memcpy(pixels.get(), rgb, kImageBytes);
        // This QImage only refers to the buffer and does not copy it, so pixels must stay
        // allocated as long as image is in use. Rows are packed at 2592 * 3 = 7776 bytes.
        image = QImage(pixels.get(), kImageWidth, kImageHeight, kImageWidth * 3, QImage::Format_RGB888);
        makeDisplayPicture();
    }
    update();
}

void ReviewImageDlg::makeDisplayPicture()
{
    if (image.isNull()) {
        display = QPixmap();
        return;
    }
    const QSize size = viewer::pictureSize(current.zoom);
    if (size == image.size())
        display = QPixmap::fromImage(image);
    else
        display = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void ReviewImageDlg::showZoomPictures()
{
    zoomButton->setStyleSheet(zoomSheet(current.zoom));
}

void ReviewImageDlg::SetNavigatorRect(QRect& rect)
{
    rect = viewer::navigatorRect(current);
}

void ReviewImageDlg::on_BUTTON_ZOOM_clicked()
{
    // The new view comes first, because the pixmap and the button sheet are both made from
    // current.zoom.
    current = viewer::nextZoom(current);
    makeDisplayPicture();
    showZoomPictures();
    update();
}

void ReviewImageDlg::on_BUTTON_CLOSE_clicked()
{
    close();
}

void ReviewImageDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, 600, 80), title);
    if (!display.isNull())
        painter.drawPixmap(QPoint(0, 80), display,
                           QRect(current.offsetX, current.offsetY, viewer::kWindowWidth, viewer::kDrawnHeight));
    painter.setPen(QColor(255, 0, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(viewer::kNavigatorFrame);
    QRect box;
    SetNavigatorRect(box);
    painter.drawRect(box);
}

void ReviewImageDlg::mousePressEvent(QMouseEvent* event)
{
    dragging = viewRect.contains(event->pos(), true);
    // Points are kept relative to the picture area below the 80-pixel title: a press at y = 200 is
    // stored as 120.
    if (dragging)
        last = QPoint(event->x(), event->y() - 80);
}

void ReviewImageDlg::mouseReleaseEvent(QMouseEvent*)
{
    dragging = false;
}

void ReviewImageDlg::mouseMoveEvent(QMouseEvent* event)
{
    // Outside the window a move is ignored and the drag goes on.
    if (!dragging || !viewRect.contains(event->pos(), true))
        return;
    pointer = QPoint(event->x(), event->y() - 80);
    current = viewer::dragged(current, last, pointer);
    // Each accepted move starts the next step, so dragged() gets only the stretch since the
    // previous one.
    last = pointer;
    update();
}
