#pragma once
// The count screen. Created once at start-up and kept for the whole run; shown
// on top of the home screen when it has painted its first live frame. Views,
// live view, zoom and navigator live in CountDlg.cpp; counting, results, size
// gating and the charts in CountDlgResults.cpp. The arithmetic is plain code in
// CountView, CountResults, CountSearch and Histogram.
#include "CountResults.h"
#include "Histogram.h"

#include <QDialog>
#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QTimer>

#include <functional>
#include <vector>

namespace Ui {
class CountDlg;
}
class GrabThread;
class CellCountingThread;
class OV5642Camera;
class MessageDlg;

class CountDlg : public QDialog {
    Q_OBJECT
public:
    explicit CountDlg(QWidget* parent = nullptr);
    ~CountDlg() override;

    // Prepares the screen for a count; signalFirstFrameUpdated() follows when
    // the screen is ready to be shown: at the first live frame, or when the live
    // view's camera has to be re-created (the screen then says so).
    void Init();

    // Renders chart `type` of the last count (0..2 total/live/dead on cell numbers, 3..5 on
    // concentration, 6 cluster chart) into a 597x398 RGB buffer (1791 bytes per row) owned by the
    // screen and overwritten by the next call. Safe to call from the saving thread.
    const unsigned char* getHist(int type);

    void startCamera(int mode, bool check);
    void stopCamera(bool closeCamera);
    void CountButtonShow(int view);
    void CountButtonState(bool on);
    void SetNavigatorRect(QRect& rect);
    void LoadImages();

    // Tests: called with the counting frame (2592x1944 RGB) before it is judged.
    using CountedFrameHook = std::function<void(const unsigned char* rgb, int width, int height)>;
    static void setCountedFrameHook(CountedFrameHook hook);
    // Tests and the benchmark: the live and dead numbers shown and the view state.
    bool isCounted() const { return counted; }
    bool isCounting() const { return counting; }
    int viewNumber() const { return m_viewNumber; }
    // The live view's camera is being re-created; the screen says so and offers HOME alone.
    bool isCameraRestarting() const { return m_cameraPage == CameraPage::Restarting; }
    // The live view's first frame is late; the screen says that it waits for the camera and
    // offers HOME alone until the frame comes.
    bool isCameraStarting() const { return m_cameraPage == CameraPage::Starting; }
    // How long a live view may take to its first frame before the screen says that it waits.
    // A sensor that answers gives it after some ten frames (its check); one that does not keeps
    // the check waiting for frames for seconds before it gives up.
    static constexpr int kFirstFrameWaitMs = 1000;

    // Attempts of the camera-mode recovery before the camera-error popup.
    static constexpr int kModeRecoveryAttempts = 3;
    // Recounts of one COUNT after a failed mode switch before the screen gives up.
    static constexpr int kModeFailureRecounts = 2;

signals:
    void updateFrameDone();
    void signalFirstFrameUpdated();

public slots:
    void updateFrame();
    void slotCameraInitialize();
    void slotCameraError();
    void on_BUTTON_HOME_clicked();
    void on_BUTTON_ZOOM_clicked();
    void on_BUTTON_AUTO_FOCUS_clicked();
    void on_BUTTON_AUTO_FOCUS_PLUS_clicked();
    void on_BUTTON_AUTO_FOCUS_MINUS_clicked();
    void on_BUTTON_REVIEW_OR_IMAGE_clicked();
    void on_BUTTON_GRAPH_clicked();
    void on_BUTTON_TAG_clicked();
    QString getFreeMem();

    void on_BUTTON_COUNT_clicked();
    void receiveCountingCompleted(OV5642Camera* camera);
    void slotCameraModeChangeFailed();
    void AfterCounting();
    void on_BUTTON_NEXT_COUNT_clicked();
    void InvalidateProgressbar();
    void on_BUTTON_DILUTION_clicked();
    void on_BUTTON_SAVE_PRINT_clicked();

    void on_BUTTON_APPLY_clicked();
    void AfterSizeGating();
    void on_BUTTON_MINUS_clicked();
    void on_BUTTON_PLUS_clicked();
    void on_BUTTON_MINUS_pressed();
    void on_BUTTON_MINUS_released();
    void on_BUTTON_PLUS_pressed();
    void on_BUTTON_PLUS_released();
    void on_BUTTON_MIN_CELL_SIZE_CONTROL_clicked();
    void on_BUTTON_MAX_CELL_SIZE_CONTROL_clicked();
    void on_BUTTON_CELL_TYPE_clicked();
    void on_BUTTON_CLUSTERMAP_clicked();
    void on_BUTTON_CELL_CONCENTRATION_OR_NUMBER_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void paintHeader(QPainter& p);
    void paintLive(QPainter& p);
    void paintCounting(QPainter& p);
    void paintResultsList(QPainter& p);
    void paintImageView(QPainter& p);
    void paintGraph(QPainter& p);
    void paintNavigator(QPainter& p);
    void applyFocusLimits();
    // Buttons on or off as CountButtonState, without processing events.
    void setButtonsEnabled(bool on);
    // Whether a live-view report comes from the live view of this start (id of startCamera)
    // and no count runs: a report posted before the live view was stopped arrives later.
    bool isCurrentLiveView(quint64 id) const;
    enum class CameraPage { None, Starting, Restarting };
    // The page's picture with HOME alone, the screen shown if it was not yet.
    void showCameraPage(CameraPage page);
    // The starting page after kFirstFrameWaitMs unless this live view's first frame has come.
    void awaitFirstFrame();
    // Leaves for the home screen, whose buttons then work (the camera stays as it is).
    void leaveToHome();
    // FOCUS +/-: sends the lens to `position` and takes its read-back as theApp.lensPosition.
    void moveFocusLens(unsigned position);
    void rebuildZoomPixmap();
    void restoreBeforeCountLook();
    void setCellTypeStyle();
    void setAfterCountZoomStyle();
    // Deletes and re-creates theApp.camera and opens it through the home screen's routine
    // (which asks when it stays away); true when it is usable.
    bool recreateCamera();
    // NEXT COUNT on a camera known to be usable: back to the live view.
    void backToLiveView();
    // After a failed count: the counting thread ended, its `camera` re-created and opened
    // through recreateCamera(); true when it is usable.
    bool recreateAfterCount(OV5642Camera* camera);
    // A count given up: back to the live view when the camera is `usable`, else home.
    void endFailedCount(bool usable);
    void finishCountingThread();
    void copyHistograms();
    void moveGateMarkers();

    Ui::CountDlg* ui = nullptr;

    QPixmap m_back, m_title, m_headerIcon, m_countingPicture, m_progressBar, m_listBack, m_restartPicture,
        m_startPicture;
    QPixmap m_graphBack, m_graphFrame, m_gateCaption, m_sizeAxis, m_axisUnit, m_gateTrack, m_clusterAxis,
        m_clusterCaption;
    QString m_stainingText;
    QRect m_stainingRect{232, 42, 200, 30};
    QRect m_area{201, 80, 597, 398};

    std::vector<unsigned char> m_liveBuffer;  // written by the live-view thread between handshakes
    QImage m_liveImage;                        // wraps m_liveBuffer, never detached
    QImage m_image640, m_image2592;
    QPixmap m_pix640, m_pix1280, m_pix2592;

    int m_zoom = 1;
    QPoint m_topLeft{21, 41};
    bool m_dragging = false;
    QPoint m_lastPos;

    bool counting = false;
    bool counted = false;
    bool m_graphView = false;
    bool m_imageView = false;
    bool m_tagOverlay = false;
    bool m_clusterMap = false;
    bool m_autofocus = true;
    bool m_firstFrameShown = false;
    bool m_trimAtFirstFrame = false;  // give freed memory back at the live view's first frame
    CameraPage m_cameraPage = CameraPage::None;
    bool m_awaitingFrame = false;  // a live view started for the user has not given its first frame
    int m_viewNumber = 0;

    GrabThread* m_grabThread = nullptr;
    quint64 m_liveViewId = 0;  // one per startCamera
    int m_cameraReinitCount = 0;
    CellCountingThread* m_countingThread = nullptr;
    int m_recountCount = 0;
    int m_modeFailures = 0;

    QDialog* m_dilutionDlg = nullptr;
    MessageDlg* m_calculatingDlg = nullptr;
    QTimer m_gateTimer, m_plusTimer, m_minusTimer, m_progressTimer;

    kcount::CountSettings m_settings;
    bool m_withTrypanBlue = true;
    int m_progressWidth = 0;
    float m_averageSize = 0.f;
    float m_averageIntensity = 0.f;
    kcount::ResultTexts m_texts;

    QMutex m_histMutex;  // the histogram copies and the render buffer (GUI and saving thread)
    khist::HistogramData m_hist;
    khist::Gate m_gate;
    int m_histType = 0;  // 0 total, 1 live, 2 dead
    int m_axisMode = 0;  // 0 cell numbers, 1 concentration
    khist::ChartPictures m_chartPictures;
    std::vector<unsigned char> m_histBuffer;
};
