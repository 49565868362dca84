/*
 * Shows a still image that can be zoomed, dragged and clicked. Image bytes are copied into m_data,
 * turned into m_pixmap and painted from the current offset; wheel and mouse events change the
 * scale or the offset and ask for a repaint. At scale 1.0 and above the pixmap has full size and
 * the painter magnifies it, below 1.0 the pixmap itself is a shrunk copy. The offset's unit
 * changes with that: image pixels in the first case, pixels of the shrunk picture in the second.
 * The navigator is told the same sizes and position, so it has to be updated with each change.
 */
#include "ImageFrame.h"

#include "NavigationWidget.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// Mouse positions are whole pixels, halves rounded away from zero.
QPoint rounded(const QPointF &p)
{
    return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
}

// The QImage uses the caller's bytes without copying them, so data must outlive it. The row length
// is given because the rows are packed: 5 RGB pixels take 15 bytes, where QImage would otherwise
// expect rows padded to 16.
QImage wrap(const unsigned char *data, int width, int height, int bits)
{
    if (bits == 24)
        return QImage(data, width, height, width * 3, QImage::Format_RGB888);
    QImage grey(data, width, height, width, QImage::Format_Indexed8);
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    grey.setColorTable(table);
    return grey;
}

} // namespace

ImageFrame::ImageFrame(QWidget *parent) : QFrame(parent)
{
    // A child of this frame, so Qt deletes it together with the frame.
    m_navigator = new NavigationWidget(100, 68, this);
    m_navigator->setColor(1, 122, 255);
    m_navigator->move(0, 0);
    m_navigator->hide();
}

ImageFrame::~ImageFrame() = default;

bool ImageFrame::buildPixmap()
{
    if (!m_data || (m_bits != 8 && m_bits != 24))
        return false;
    m_pixmap = QPixmap::fromImage(wrap(m_data.get(), m_imageWidth, m_imageHeight, m_bits));
    return true;
}

void ImageFrame::slotSetImageData(unsigned char *data, int width, int height, int bits)
{
    if (!data || width <= 0 || height <= 0 || bits <= 0)
        return;
    // Widened before multiplying, and divided by 8 last: 640 x 480 x 24 / 8 = 921600 bytes.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bits) / 8;
    // An image of the same size and depth reuses the buffer and keeps zoom and offset, so a
    // refreshed picture stays where the user left it.
    const bool sameSize = m_data && width == m_imageWidth && height == m_imageHeight && bits == m_bits;
    if (!sameSize) {
        m_data.reset(new (std::nothrow) unsigned char[bytes]);
        if (!m_data) {
            // With the depth at 0 the next valid image cannot count as the same size, so the
            // allocation is tried again.
            m_imageWidth = m_imageHeight = m_bits = 0;
            return;
        }
        // buildPixmap reads the buffer with these: the last image's size would
        // read past a smaller one.
        m_imageWidth = width;
        m_imageHeight = height;
        m_bits = bits;
        m_scale = 1.0f;
    }
    std::memcpy(m_data.get(), data, bytes);
    if (bits != 8 && bits != 24)
        return;
    buildPixmap();
    if (sameSize) {
        // buildPixmap has just made a full-size pixmap; below 1.0 setScale has to shrink it again.
        if (m_scale != 1.0f)
            setScale(m_scale);
    } else {
        setImageSize(width, height);
        m_navigator->setDisplaySize(this->width(), this->height());
        m_navigator->setCurrentPosition(0, 0);
        m_offsetX = m_offsetY = 0;
    }
    if (m_autoNavigation) {
        m_navigationVisible = this->width() < width || this->height() < height;
        m_navigator->setVisible(m_navigationVisible);
    }
    update();
}

void ImageFrame::setScale(double s)
{
    if (s >= 1.0) {
        // Coming back from below 1.0 the pixmap is only a shrunk copy, so the full-size one is
        // rebuilt from m_data before the painter magnifies it.
        if (m_scale < 1.0f && buildPixmap())
            m_navigator->setImageSize(m_imageWidth, m_imageHeight);
        m_scale = static_cast<float>(s);
        // The part of the image that is visible, in image pixels: a 640 wide frame at scale 2.0
        // shows 320.
        m_navigator->setDisplaySize(static_cast<int>(width() / m_scale), static_cast<int>(height() / m_scale));
    } else {
        if (!m_data || (m_bits != 8 && m_bits != 24))
            return;
        // Zooming out stops once the image would fit the frame.
        if (!(m_imageWidth * s > width() && m_imageHeight * s > height()))
            return;
        m_scale = static_cast<float>(s);
        const int w = static_cast<int>(m_imageWidth * m_scale);
        const int h = static_cast<int>(m_imageHeight * m_scale);
        // Shrunk from the stored image and not from the last pixmap, so repeated zoom steps do not
        // add up their losses.
        m_pixmap = QPixmap::fromImage(wrap(m_data.get(), m_imageWidth, m_imageHeight, m_bits)
                                          .scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        m_navigator->setImageSize(w, h);
        m_navigator->setDisplaySize(width(), height());
    }
    clampOffset();
    m_navigator->setCurrentPosition(m_offsetX, m_offsetY);
    update();
}

void ImageFrame::clampOffset()
{
    float maxX, maxY;
    if (m_scale >= 1.0f) {
        maxX = m_imageWidth - width() / m_scale;
        maxY = m_imageHeight - height() / m_scale;
    } else {
        maxX = m_scale * m_imageWidth - width();
        maxY = m_scale * m_imageHeight - height();
    }
    // The upper limit comes first and zero last, so zero wins when the image is smaller than the
    // frame: 600 pixels in a 640 frame give a limit of -40, then 0. At scale 2.0 a 1280 wide image
    // in that frame allows up to 1280 - 320 = 960.
    if (m_offsetX > maxX)
        m_offsetX = static_cast<int>(maxX);
    if (m_offsetX < 0)
        m_offsetX = 0;
    if (m_offsetY > maxY)
        m_offsetY = static_cast<int>(maxY);
    if (m_offsetY < 0)
        m_offsetY = 0;
}

void ImageFrame::setDisplaySize(int width, int height)
{
    setFixedSize(width, height);
    m_navigator->setDisplaySize(width, height);
}

void ImageFrame::setImageSize(int width, int height)
{
    m_imageWidth = width;
    m_imageHeight = height;
    m_navigator->setImageSize(width, height);
}

void ImageFrame::setVisibleNavigation(bool visible)
{
    // While m_autoNavigation is on, the next 8 or 24 bit image decides the visibility anew.
    m_navigationVisible = visible;
    m_navigator->setVisible(visible);
}

void ImageFrame::setNavigationColor(int r, int g, int b) { m_navigator->setColor(r, g, b); }

void ImageFrame::setNavigationPosition(int x, int y) { m_navigator->move(x, y); }

void ImageFrame::setNavigationSize(int width, int height) { m_navigator->setWidgetSize(width, height); }

void ImageFrame::mousePressEvent(QMouseEvent *event)
{
    if (!m_data)
        return;
    m_dragging = true;
    const QPoint p = rounded(event->localPos());
    m_pressX = m_moveX = p.x();
    m_pressY = m_moveY = p.y();
}

void ImageFrame::mouseReleaseEvent(QMouseEvent *) { m_dragging = false; }

void ImageFrame::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPoint p = rounded(event->localPos());
    // The image follows the mouse.
    m_offsetX -= p.x() - m_pressX;
    m_offsetY -= p.y() - m_pressY;
    clampOffset();
    // The reference point moves along, so the next event adds only the movement since this one.
    m_pressX = m_moveX = p.x();
    m_pressY = m_moveY = p.y();
    m_navigator->setCurrentPosition(m_offsetX, m_offsetY);
    update();
}

void ImageFrame::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_doubleClickSignal)
        return;
    const QPoint p = rounded(event->localPos());
    // The pixel of the stored image under the click: above scale 1.0 the offset is
    // in image pixels and the view is magnified, below it the offset is in pixels
    // of the shrunk picture. (Reporting offset + click would pick wrong points at
    // every zoom but 1.0.)
    const double s = m_scale;
    // With offset 100 and click 50, scale 2.0 gives 100 + 25 = 125 and scale 0.5 gives 150 / 0.5 =
    // 300.
    const double x = s >= 1.0 ? m_offsetX + p.x() / s : (m_offsetX + p.x()) / s;
    const double y = s >= 1.0 ? m_offsetY + p.y() / s : (m_offsetY + p.y()) / s;
    emit signalMouseDoubleClicked(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

void ImageFrame::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    double next;
    if (delta > 0)
        next = m_scale < 1.0f ? m_scale + 0.1 : m_scale + 1.0;
    else
        next = m_scale > 1.0f ? m_scale - 1.0 : m_scale - 0.1;
    setScale(next);
}

void ImageFrame::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    // Below 1.0 the pixmap is already shrunk and is drawn one to one.
    if (m_scale >= 1.0f)
        painter.scale(m_scale, m_scale);
    painter.drawPixmap(0, 0, m_pixmap, m_offsetX, m_offsetY, width(), height());
}
