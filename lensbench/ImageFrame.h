#pragma once
// The QC panel's still-image view: its own copy of an 8-bit grey or 24-bit RGB
// image, zoomed with the wheel (steps of 1.0 above scale 1.0, 0.1 below), panned
// by dragging, with an overview navigator and double-clicks reported as image
// pixel positions.
#include <QFrame>
#include <QPixmap>
#include <memory>

class NavigationWidget;

class ImageFrame : public QFrame
{
    Q_OBJECT
  public:
    explicit ImageFrame(QWidget *parent = nullptr);
    ~ImageFrame() override;

    void setScale(double scale);
    double scale() const { return m_scale; }
    void setSignalMouseDoubleClickedEvent(bool on) { m_doubleClickSignal = on; }
    void setDisplaySize(int width, int height);
    void setImageSize(int width, int height);
    void setVisibleNavigation(bool visible);
    void setAutoVisibleNavigation(bool on) { m_autoNavigation = on; }
    void setNavigationColor(int r, int g, int b);
    void setNavigationPosition(int x, int y);
    void setNavigationSize(int width, int height);

    QPoint offset() const { return QPoint(m_offsetX, m_offsetY); }
    bool navigationVisible() const { return m_navigationVisible; }
    NavigationWidget *navigator() const { return m_navigator; }
    const QPixmap &pixmap() const { return m_pixmap; }

  public slots:
    // Copies the image (width x height x bits / 8 bytes): the sender may reuse its buffer.
    void slotSetImageData(unsigned char *data, int width, int height, int bits);

  signals:
    void signalMouseDoubleClicked(int x, int y);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

  private:
    bool buildPixmap();
    void clampOffset();

    NavigationWidget *m_navigator = nullptr;
    QPixmap m_pixmap;
    bool m_dragging = false;
    int m_offsetX = 0;
    int m_offsetY = 0;
    int m_pressX = 0;
    int m_pressY = 0;
    int m_moveX = 0;
    int m_moveY = 0;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    int m_bits = 0;
    std::unique_ptr<unsigned char[]> m_data;
    float m_scale = 1.0f;
    bool m_navigationVisible = false;
    bool m_autoNavigation = true;
    bool m_doubleClickSignal = false;
};
