/*
 * Draws a small box that shows which part of an image is on display. Callers store the image and
 * display sizes first, then set the position, which recomputes the inner rectangle and requests a
 * repaint; the two size setters do neither.
 */
#include "NavigationWidget.h"

#include <QPainter>

NavigationWidget::NavigationWidget(QWidget *parent) : QWidget(parent) {}

NavigationWidget::NavigationWidget(int width, int height, QWidget *parent) : QWidget(parent)
{
    setWidgetSize(width, height);
}

void NavigationWidget::setImageSize(int width, int height)
{
    m_imageWidth = width;
    // QRect counts both corners and a one-pixel pen adds one more column: at width 200 the corner
    // is 198 and the line ends on column 199.
    m_imageHeight = height;
    // The one-pixel outline lies on the widget's border.
    m_frameRect = QRect(QPoint(0, 0), QPoint(this->width() - 2, this->height() - 2));
}

void NavigationWidget::setDisplaySize(int width, int height)
{
    m_displayWidth = width;
    m_displayHeight = height;
}

void NavigationWidget::setCurrentPosition(int x, int y)
{
    m_x = x;
    m_y = y;
    setNavigateRect();
    update();
}

void NavigationWidget::setColor(int r, int g, int b)
{
    m_color.setRgb(r, g, b);
    update();
}

void NavigationWidget::setWidgetSize(int width, int height)
{
    setFixedSize(width, height);
    m_frameRect = QRect(QPoint(0, 0), QPoint(width - 2, height - 2));
    setNavigateRect();
    update();
}

void NavigationWidget::setNavigateRect()
{
    if (m_imageWidth == 0 || m_imageHeight == 0)
        return;
    const int W = width();
    const int H = height();
    const int left = m_x * W / m_imageWidth;
    const int top = m_y * H / m_imageHeight;
    // Scales the display width to the widget: W 200, display 1296 and image 2592 give -100 + 200 =
    // 100. The negative quotient truncates towards zero, so fractions round the width up.
    const int w = W * (m_displayWidth - m_imageWidth) / m_imageWidth + W;
    const int h = H * (m_displayHeight - m_imageHeight) / m_imageHeight + H;
    m_navigationRect = QRect(left, top, w, h);
}

void NavigationWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(m_color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_frameRect);
    painter.drawRect(m_navigationRect);
}
