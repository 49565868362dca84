#pragma once
// lensbench's one window: a 640x480 live view (or, in the QC workflow, the
// zoomable still image) on the left, one of six side panels on the right (menu,
// camera, liquid lens, slide, soak test, QC), the Menu button, the version label
// and EXIT below. It owns the camera, the engine, the TIFF writer, the slide
// controller and the USB monitor for the program's life.
#include "MediaMonitor.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <memory>
#include <string>

class AFThread;
class GrabThread;
class ImReaderWriter;
class OV5642Camera;
class SlideController;
namespace Corvane
{
class CellCounter;
}
namespace Ui
{
class LensbenchDlg;
}

class LensbenchDlg : public QDialog
{
    Q_OBJECT
  public:
    enum Panel { PanelMenu = 0, PanelCamera = 1, PanelLiquidLens = 2, PanelQc = 3 };
    // How long stopCamera waits for the live view's thread (it ends within one
    // frame conversion; the bound keeps a stuck camera from freezing the window).
    static constexpr unsigned long kGrabThreadWaitMs = 10000;

    explicit LensbenchDlg(QWidget *parent = nullptr);
    ~LensbenchDlg() override;

    void startCamera(int mode);
    void stopCamera();
    // Enables or disables the panels, the Menu button and EXIT (a worker owns the
    // camera while they are off); the QC panel is left as it is.
    void SetUIControlState(bool on);
    void SetNavigatorRect(QRect &rect);

    // State for the panels and for tests.
    Ui::LensbenchDlg *form() const { return ui; }
    OV5642Camera *camera() const { return m_camera; }
    Corvane::CellCounter *engine() const { return m_engine; }
    GrabThread *grabThread() const { return m_grabThread; }
    int currentMode() const { return m_currentMode; }
    int currentPanel() const { return m_currentPanel; }
    int previousPanel() const { return m_previousPanel; }
    QPoint viewOffset() const { return QPoint(m_viewOffsetX, m_viewOffsetY); }
    unsigned char *frameBuffer(int mode) const;

  signals:
    void updateFrameDone();
    void signalSetImageData(unsigned char *data, int width, int height, int bits);

  public slots:
    void updateFrame();

  private slots:
    void on_BUTTON_MENU_clicked();
    void on_BUTTON_CAMERA_MENU_clicked();
    void on_BUTTON_LIQUID_LENS_MENU_clicked();
    void on_BUTTON_QC_MENU_clicked();
    void on_BUTTON_SLIDE_MENU_clicked();
    void on_BUTTON_TEST_MENU_clicked();
    void on_BUTTON_EXIT_clicked();
    void on_BUTTON_1280_clicked();
    // Panels (LensbenchPanels.cpp).
    void on_RADIOBUTTON_EXPOSURE_clicked();
    void slotMouseDoubleClicked(int x, int y);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    // The camera panel's way of (re)opening the camera in `mode`: stop the live
    // view, open with the selected calibration file, reset the view offsets
    // (unless keepOffsets), restart the live view.
    void openCameraForPanel(int mode, bool keepOffsets);
    // Entering and leaving the QC panel (LensbenchPanels.cpp).
    void enterQcPanel();
    void leaveQcPanel();
    void setCurrentPanel(int panel);

    Ui::LensbenchDlg *ui = nullptr;
    OV5642Camera *m_camera = nullptr;
    Corvane::CellCounter *m_engine = nullptr;
    ImReaderWriter *m_tiffWriter = nullptr;
    SlideController *m_slideController = nullptr;
    MediaMonitor m_usbMonitor;
    std::unique_ptr<unsigned char[]> m_frameBuffers[3];
    QPixmap m_pixmaps[3];
    int m_currentMode = -1;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    bool m_crop = false;
    bool m_tb = true;
    std::string m_selectedCalibrationFile;
    std::string m_qcCalibrationFile;
    int m_modeBeforeQc = 1;
    int m_currentPanel = PanelMenu;
    int m_previousPanel = PanelMenu;
    QRect m_viewRect{0, 0, 640, 480};
    int m_viewOffsetX = 0;
    int m_viewOffsetY = 0;
    bool m_dragging = false;
    QPoint m_lastPoint;
    GrabThread *m_grabThread = nullptr;
    AFThread *m_afThread = nullptr;
    QTimer m_soakTestTimer;
    unsigned short m_slideStepSize = 0;
    int m_slidePosition = 0;
};
