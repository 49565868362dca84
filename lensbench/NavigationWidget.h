#pragma once
// The overview box of ImageFrame: the outline of the whole image and a
// rectangle marking the part the frame shows.
#include <QColor>
#include <QRect>
#include <QWidget>

class NavigationWidget : public QWidget
{
    Q_OBJECT
  public:
    explicit NavigationWidget(QWidget *parent = nullptr);
    // Fixes the widget's size to width x height.
    NavigationWidget(int width, int height, QWidget *parent = nullptr);

    void setImageSize(int width, int height);
    void setDisplaySize(int width, int height);
    void setCurrentPosition(int x, int y);
    void setColor(int r, int g, int b);
    void setWidgetSize(int width, int height);
    // Recomputes the navigation rectangle from position, display and image size.
    void setNavigateRect();

    QRect frameRect() const { return m_frameRect; }
    QRect navigationRect() const { return m_navigationRect; }
    QColor color() const { return m_color; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QRect m_frameRect;
    QRect m_navigationRect;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    int m_x = 0;
    int m_y = 0;
    QColor m_color;
};
