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
#include <QString>
#include <QTimer>
#include <memory>
#include <string>

class AFThread;
class AutoSaveThread;
class CalibratingThread;
class GrabThread;
class ImReaderWriter;
class OV5642Camera;
class QCMeasurer;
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
    AFThread *afThread() const { return m_afThread; }
    CalibratingThread *calibratingThread() const { return m_calibratingThread; }
    AutoSaveThread *autoSaveThread() const { return m_autoSaveThread; }
    int currentMode() const { return m_currentMode; }
    int currentPanel() const { return m_currentPanel; }
    int previousPanel() const { return m_previousPanel; }
    QPoint viewOffset() const { return QPoint(m_viewOffsetX, m_viewOffsetY); }
    unsigned char *frameBuffer(int mode) const;

    // The QC workflow's widget states (LensbenchQcPanel.cpp).
    enum QcState { QcEntered = 0, QcLive = 1, QcCaptured = 2, QcPoints = 3, QcMeasured = 4 };
    void setWidgetEnabledForQCMenu(int state);
    QCMeasurer *qcMeasurer() const { return m_qcMeasurer; }
    // The register editor: reads the selected pair into the editor and LABEL_REG,
    // or writes the editor's bytes to it (LensbenchCameraPanel.cpp).
    void getReg();
    void setReg();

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
    // Camera panel (LensbenchCameraPanel.cpp).
    void on_RADIOBUTTON_TB_clicked();
    void on_RADIOBUTTON_NTB_clicked();
    void on_BUTTON_VGA_clicked();
    void on_BUTTON_5M_clicked();
    void on_RADIOBUTTON_CROP_clicked();
    void on_RADIOBUTTON_EXPOSURE_clicked();
    void on_RADIOBUTTON_GAIN_clicked();
    void on_RADIOBUTTON_RED_clicked();
    void on_RADIOBUTTON_GREEN_clicked();
    void on_RADIOBUTTON_BLUE_clicked();
    void on_RADIOBUTTON_HIGH_REG_clicked();
    void on_RADIOBUTTON_LOW_REG_clicked();
    void on_BUTTON_REG_MINUS10_clicked();
    void on_BUTTON_REG_MINUS1_clicked();
    void on_BUTTON_REG_PLUS1_clicked();
    void on_BUTTON_REG_PLUS10_clicked();
    void on_BUTTON_INTENSITY_clicked();
    void on_BUTTON_CALIBRATION_STEP1_clicked();
    void on_BUTTON_CALIBRATION_STEP2_clicked();
    void on_BUTTON_AUTO_SAVE_clicked();
    void on_BUTTON_SAVE_INI_clicked();
    void on_BUTTON_SAVE_IMAGE_clicked();
    void receiveData(QString text);
    void receiveFrameRate(QString text);
    void receiveIntensityData(QString text);
    void Calibrate_Completed(bool ok);
    void AutoSave_Completed(bool ok);
    // Liquid-lens panel (LensbenchLensPanel.cpp).
    void on_BUTTON_LENS_MINUS_clicked();
    void on_BUTTON_LENS_PLUS_clicked();
    void on_BUTTON_AUTO_FOCUS_clicked();
    void on_BUTTON_AUTO_FOCUS_WITH_SAVE_clicked();
    void on_BUTTON_AF_COUNT_clicked();
    void on_BUTTON_FOCUS_VALUE_clicked();
    void receiveLensData(QString text);
    void AF_Completed(bool ok);
    // QC panel (LensbenchQcPanel.cpp).
    void on_RADIOBUTTON_TB_FOR_QC_clicked();
    void on_RADIOBUTTON_NTB_FOR_QC_clicked();
    void on_BUTTON_CAPTURE_clicked();
    void on_BUTTON_LIVE_clicked();
    void on_BUTTON_MEASURE_clicked();
    void on_BUTTON_WRITE_FOR_QC_clicked();
    void slotMouseDoubleClicked(int x, int y);
    // Slide and soak-test panels, and the slots no widget on the screen reaches
    // (LensbenchSlideTestPanels.cpp).
    void on_BUTTON_SLIDE_IN_clicked();
    void on_BUTTON_SLIDE_OUT_clicked();
    void on_BUTTON_SLIDE_MOVE_IN_clicked();
    void on_BUTTON_SLIDE_MOVE_OUT_clicked();
    void on_BUTTON_SLIDE_AUTO_SAVE_clicked();
    void on_BUTTON_START_clicked();
    void on_BUTTON_STOP_clicked();
    void TemperatureHumidityTest();
    void changeItem();
    void on_BUTTON_MINUS10_clicked();
    void on_BUTTON_MINUS_clicked();
    void on_BUTTON_PLUS_clicked();
    void on_BUTTON_PLUS10_clicked();
    void on_BUTTON_GET_INSTANT_MEAN_clicked();
    void on_BUTTON_GET_FOCUS_VALUE_clicked();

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
    // Entering and leaving the QC panel (LensbenchQcPanel.cpp).
    void enterQcPanel();
    void leaveQcPanel();
    bool openQcCamera(const std::string &file);
    void switchQcCalibration(const char *file);
    // A modal "Warning!" box with one OK button.
    static void warningBox(const QString &text);
    // Save Image's answer to a stick that is not there (or went during the save).
    void saveImageWithoutStick();
    // Camera panel helpers.
    // Ends a running autofocus sweep, calibration or exposure sweep and deletes it:
    // the worker uses the camera, the engine and the writer that the destructor deletes.
    void finishCameraWorkers();
    void reopenCurrentMode();
    void selectRegister(int selected);
    void stepRegister(int step);
    void startCalibration(int step);
    // Holds the live view's hand-off so this thread may read the frame buffer or
    // take frames from the camera; false when it did not pause in time.
    bool pauseLiveView();
    void resumeLiveView();
    // Lens panel helpers.
    bool moveLensConfirmed(unsigned position);
    void stepLens(int direction);
    void startAutoFocus(bool needsStick, bool askName, bool countAfterFocus, bool saveSweepFrames);
    // Slide, soak test and the members no widget reaches.
    int takeFrames(int count);
    void do_slide_in();
    void do_slide_out();
    void do_slide_auto_save();
    void create_control_combobox();
    void create_operation_combobox();
    void get_current_register_value();
    void do_save_ini();
    void do_crop_mode();
    void do_save_image();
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

    // Camera panel: the register editor and the workers.
    int m_selectedRegister = 0;
    int m_selectedByte = 0;
    unsigned m_regHigh = 0;
    unsigned m_regLow = 0;
    QString m_regText;
    CalibratingThread *m_calibratingThread = nullptr;
    AutoSaveThread *m_autoSaveThread = nullptr;
    bool m_calibrationReported = false;
    // QC panel.
    QCMeasurer *m_qcMeasurer = nullptr;
    // Liquid-lens, slide and soak-test panels.
    unsigned m_lensPosition = 0;
    unsigned m_testLensCenter = 0;
    static constexpr int kSlidePositionsPerSeries = 6;
    // Nothing in the window sets it: with 0 a slide series writes nothing.
    int m_slideSeriesCount = 0;
    int m_controlIndex = 0;
    bool m_instantMeanRequested = false;
    bool m_focusValueRequested = false;
};
