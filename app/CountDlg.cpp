#include "CountDlg.h"

#include "CellCounter.h"
#include "CellCountingThread.h"
#include "Commands.h"
#include "CountView.h"
#include "GrabThread.h"
#include "HomeDlg.h"
#include "LensMove.h"
#include "Log.h"
#include "MessageDlg.h"
#include "OV5642Camera.h"
#include "Pictures.h"
#include "ScreenText.h"
#include "Sleep.h"
#include "VuziZera.h"
#include "ui_CountDlg.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>
#include <malloc.h>

namespace {

// Both prefixes end in a slash because sheet() joins folder and file name directly.
const char* const kB = ":/before_count/UI/before_count/";
const char* const kA = ":/after_count/UI/after_count/";

// Builds the style of a button's normal, pressed and disabled pictures. The four texts go into one
// arg() call, so %1 fills in the folder in all three rules and a percent sign inside a file name
// would not be replaced again.
QString sheet(const char* folder, const char* normal, const char* pressed, const char* disabled)
{
    return QStringLiteral("QPushButton {border-image: url(%1%2);}QPushButton:pressed {border-image: url(%1%3);}"
                          "QPushButton:disabled {border-image: url(%1%4);}")
        .arg(QLatin1String(folder), QLatin1String(normal), QLatin1String(pressed), QLatin1String(disabled));
}

constexpr int kMsgCameraError = 29;

}  // namespace

// Both buffers get their full size here, before anything points into them. m_liveImage and the
// grab thread keep the raw address of m_liveBuffer, so it must not be resized or reassigned while
// the screen lives.
CountDlg::CountDlg(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint)
    , m_liveBuffer(size_t(GrabThread::kLiveFrameBytes), 0)
    , m_histBuffer(size_t(khist::kChartBytes), 0)
{
    kpics::initKestaPictures();
    ui = new Ui::CountDlg;
    ui->setupUi(this);
    m_viewNumber = 0;
    CountButtonShow(0);
    CountButtonState(false);
    // Raised in member order, the focus buttons last.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->raise();
    ui->BUTTON_AUTO_FOCUS_MINUS->raise();
    ui->BUTTON_AUTO_FOCUS_PLUS->raise();

    LoadImages();

    // The engine belongs to theApp: the destructor leaves it alone, and a later CountDlg finds it
    // and skips both creation and calibration. Its 3 channels, 1944 rows and 2592 columns match
    // the copy size in rebuildZoomPixmap.
    if (!theApp.cellCounter) {
        theApp.cellCounter =
            new Corvane::CellCounter(3, 1944, 2592, theApp.volumeFactor, theApp.lensMagnification, 1.4f);
        theApp.cellCounter->setSizeCalibration(0.923f, -3.0183f);
        theApp.cellCounter->setCircleThickness(2);
    }

    connect(&m_gateTimer, &QTimer::timeout, this, &CountDlg::AfterSizeGating);
    // The plus and minus timers call the click slots themselves, so every timeout acts like one
    // more press of the button.
    connect(&m_plusTimer, &QTimer::timeout, this, &CountDlg::on_BUTTON_PLUS_clicked);
    connect(&m_minusTimer, &QTimer::timeout, this, &CountDlg::on_BUTTON_MINUS_clicked);
    connect(&m_progressTimer, &QTimer::timeout, this, &CountDlg::InvalidateProgressbar);

    // The live frame stays in memory this screen owns; the image only looks at it.
    m_liveImage = QImage(m_liveBuffer.data(), 1280, 960, 1280 * 3, QImage::Format_RGB888);
    m_image640 = QImage(640, 480, QImage::Format_RGB888);
    m_image640.fill(Qt::white);
    // Size and format matter beyond the white start picture: rebuildZoomPixmap copies a whole
    // engine picture into this image without checking either.
    m_image2592 = QImage(2592, 1944, QImage::Format_RGB888);
    m_image2592.fill(Qt::white);
    m_pix640 = QPixmap(640, 480);
    m_pix640.fill(Qt::white);
    m_pix1280 = QPixmap(1280, 960);
    m_pix1280.fill(Qt::white);
    m_pix2592 = QPixmap(2592, 1944);
    m_pix2592.fill(Qt::white);
    CountButtonState(true);
}

CountDlg::~CountDlg()
{
    // The thread has to end before the members are destroyed, because it holds the address of
    // m_liveBuffer. The camera stays open; it belongs to theApp.
    stopCamera(false);
    if (m_countingThread) {
        // After a finished count the thread sits in its event loop, so quit() has to come before
        // wait(), which would otherwise block forever. Deleting a QThread that still runs would
        // abort the program.
        m_countingThread->quit();
        m_countingThread->wait();
        delete m_countingThread;
        m_countingThread = nullptr;
    }
    delete m_dilutionDlg;
    delete m_calculatingDlg;
    delete ui;
}

void CountDlg::LoadImages()
{
    m_back.load(QStringLiteral(":/before_count/UI/before_count/back.png"));
    m_title.load(QStringLiteral(":/before_count/UI/before_count/title.png"));
    m_headerIcon.load(QStringLiteral(":/common/UI/common/protocol.date.png"));
    m_countingPicture.load(QStringLiteral(":/before_count/UI/before_count/progress_counting.png"));
    m_progressBar.load(QStringLiteral(":/before_count/UI/before_count/progress_bar.png"));
    m_listBack.load(QStringLiteral(":/after_count/UI/after_count/list.png"));
    m_restartPicture.load(QStringLiteral(":/before_count/UI/before_count/progress_camera.png"));
    m_startPicture.load(QStringLiteral(":/before_count/UI/before_count/progress_camera_start.png"));
    m_graphBack.load(QStringLiteral(":/graph/UI/graph/graph_background.png"));
    m_graphFrame.load(QStringLiteral(":/graph/UI/graph/graph.png"));
    m_gateCaption.load(QStringLiteral(":/graph/UI/graph/min.max.png"));
    m_sizeAxis.load(QStringLiteral(":/graph/UI/graph/cell size.png"));
    m_axisUnit.load(QStringLiteral(":/graph/UI/graph/cellsize_um.png"));
    m_gateTrack.load(QStringLiteral(":/graph/UI/graph/bar.png"));
    m_clusterAxis.load(QStringLiteral(":/graph/UI/graph/cell size - clustermap.png"));
    m_clusterCaption.load(QStringLiteral(":/graph/UI/graph/cell cluster1.png"));
    QMutexLocker lock(&m_histMutex);
    m_chartPictures = khist::loadChartPictures();
    ui->BUTTON_ZOOM->setStyleSheet(sheet(kB, "zoom 1x1 1.png", "zoom 1x1 2.png", "zoom 1x1 3.png"));
}

// Views are 0 live, 1 results, 2 graph and 3 image. View 3, for example, sets both image and
// after, so zoom, tag and the after-count buttons appear while count and focus are hidden. Only
// visibility changes here: m_viewNumber and the paint flags are the caller's job.
void CountDlg::CountButtonShow(int view)
{
    const bool live = view == 0, graph = view == 2, image = view == 3, after = view >= 1;
    ui->BUTTON_HOME->setVisible(true);
    ui->BUTTON_COUNT->setVisible(live);
    ui->BUTTON_ZOOM->setVisible(live || image);
    ui->BUTTON_AUTO_FOCUS->setVisible(live);
    ui->BUTTON_AUTO_FOCUS_MINUS->setVisible(live);
    ui->BUTTON_AUTO_FOCUS_PLUS->setVisible(live);
    ui->BUTTON_NEXT_COUNT->setVisible(after);
    ui->BUTTON_DILUTION->setVisible(after);
    ui->BUTTON_GRAPH->setVisible(after);
    ui->BUTTON_REVIEW_OR_IMAGE->setVisible(after);
    ui->BUTTON_SAVE_PRINT->setVisible(after);
    ui->BUTTON_APPLY->setVisible(graph);
    ui->BUTTON_CELL_TYPE->setVisible(graph);
    ui->BUTTON_CLUSTERMAP->setVisible(graph);
    // The size gate controls go with the histogram, not with the cluster map. After m_clusterMap
    // changes, this method has to run again for them to follow.
    const bool gate = graph && !m_clusterMap;
    ui->BUTTON_MIN_CELL_SIZE_CONTROL->setVisible(gate);
    ui->BUTTON_MAX_CELL_SIZE_CONTROL->setVisible(gate);
    ui->BUTTON_MINUS->setVisible(gate);
    ui->BUTTON_PLUS->setVisible(gate);
    ui->BUTTON_CELL_CONCENTRATION_OR_NUMBER->setVisible(gate);
    ui->BUTTON_TAG->setVisible(image);
}

void CountDlg::CountButtonState(bool on)
{
    setButtonsEnabled(on);
    QCoreApplication::processEvents();
}

void CountDlg::setButtonsEnabled(bool on)
{
    for (QPushButton* b : {ui->BUTTON_HOME, ui->BUTTON_COUNT, ui->BUTTON_ZOOM, ui->BUTTON_AUTO_FOCUS,
                           ui->BUTTON_AUTO_FOCUS_MINUS, ui->BUTTON_AUTO_FOCUS_PLUS, ui->BUTTON_NEXT_COUNT,
                           ui->BUTTON_DILUTION, ui->BUTTON_GRAPH, ui->BUTTON_REVIEW_OR_IMAGE, ui->BUTTON_SAVE_PRINT,
                           ui->BUTTON_CELL_TYPE, ui->BUTTON_MIN_CELL_SIZE_CONTROL, ui->BUTTON_MAX_CELL_SIZE_CONTROL,
                           ui->BUTTON_MINUS, ui->BUTTON_PLUS, ui->BUTTON_TAG})
        b->setEnabled(on);
    ui->BUTTON_APPLY->setEnabled(on && !m_clusterMap);
}

void CountDlg::Init()
{
    CountButtonState(false);
    m_viewNumber = 0;
    CountButtonShow(0);
    m_graphView = counting = counted = m_clusterMap = m_imageView = m_tagOverlay = m_firstFrameShown = false;
    m_cameraPage = CameraPage::None;
    m_zoom = 1;
    m_topLeft = kview::kStartTopLeft;
    m_recountCount = 0;
    m_cameraReinitCount = 0;
    m_modeFailures = 0;
    startCamera(1, true);
    m_withTrypanBlue = theApp.countingOption == 0;
    m_stainingText = m_withTrypanBlue ? QStringLiteral("With TB") : QStringLiteral("Without TB");
    restoreBeforeCountLook();
    m_autofocus = true;
    ui->BUTTON_AUTO_FOCUS->setStyleSheet(sheet(kB, "AF on 1.png", "AF on 2.png", "AF on 3.png"));
    update();
    CountButtonState(true);
    applyFocusLimits();
    awaitFirstFrame();
}

// Undoes what the after-count views changed: title, background, the place of the zoom button and
// the button pictures. m_axisMode is reset before axisButtonSheet reads it.
void CountDlg::restoreBeforeCountLook()
{
    ui->BUTTON_TAG->setStyleSheet(sheet(kA, "tag1.png", "tag2.png", "tag3.png"));
    m_title.load(QStringLiteral(":/before_count/UI/before_count/title.png"));
    m_back.load(QStringLiteral(":/before_count/UI/before_count/back.png"));
    ui->BUTTON_ZOOM->setGeometry(2, 160, 199, 80);
    ui->BUTTON_ZOOM->setStyleSheet(sheet(kB, "zoom 1x1 1.png", "zoom 1x1 2.png", "zoom 1x1 3.png"));
    ui->BUTTON_GRAPH->setStyleSheet(sheet(kA, "histogram 1.png", "histogram 2-2.png", "histogram 3.png"));
    ui->BUTTON_REVIEW_OR_IMAGE->setStyleSheet(sheet(kA, "image 1.png", "image 2-2.png", "image 3.png"));
    m_axisMode = 0;
    m_histType = 0;
    ui->BUTTON_CELL_CONCENTRATION_OR_NUMBER->setStyleSheet(khist::axisButtonSheet(m_axisMode));
    setCellTypeStyle();
}

void CountDlg::applyFocusLimits()
{
    const unsigned position = unsigned(theApp.lensPosition), centre = unsigned(theApp.lensCenter);
    const bool minus = kview::focusMinusAllowed(position, centre);
    const bool plus = kview::focusPlusAllowed(position, centre);
    if (!minus)
        ui->BUTTON_AUTO_FOCUS_MINUS->setChecked(true);
    ui->BUTTON_AUTO_FOCUS_MINUS->setEnabled(minus);
    if (!plus)
        ui->BUTTON_AUTO_FOCUS_PLUS->setChecked(true);
    ui->BUTTON_AUTO_FOCUS_PLUS->setEnabled(plus);
}

// ---- live view ----

void CountDlg::startCamera(int, bool check)
{
    // One live-view thread at a time: a running one is stopped before its pointer is replaced.
    stopCamera(false);
    m_grabThread = new GrabThread(nullptr);
    // Qt delivers a report the thread posted before it was stopped and disconnected: a check that
    // failed just before COUNT would recreate the camera under the count. Each report is taken
    // only from the live view it belongs to, and none while a count runs.
    const quint64 id = ++m_liveViewId;
    const auto ofThisLiveView = [this, id](void (CountDlg::*slot)()) {
        return [this, id, slot] {
            if (isCurrentLiveView(id))
                (this->*slot)();
        };
    };
    connect(m_grabThread, &GrabThread::grabDone, this, ofThisLiveView(&CountDlg::updateFrame), Qt::QueuedConnection);
    connect(m_grabThread, &GrabThread::signalCameraInitialize, this, ofThisLiveView(&CountDlg::slotCameraInitialize),
            Qt::QueuedConnection);
    connect(m_grabThread, &GrabThread::signalCameraError, this, ofThisLiveView(&CountDlg::slotCameraError),
            Qt::QueuedConnection);
    connect(this, &CountDlg::updateFrameDone, m_grabThread, &GrabThread::grab, Qt::DirectConnection);
    m_grabThread->registerCamera(theApp.camera, m_liveBuffer.data());
    m_grabThread->setAbnormalFrameCheck(check);
    m_grabThread->start(QThread::InheritPriority);
    m_trimAtFirstFrame = true;
}

// Ends the live view and, on request, closes the camera. It does nothing for a thread that is
// already gone, so startCamera, Init and the destructor can call it at any time.
void CountDlg::stopCamera(bool closeCamera)
{
    if (m_grabThread) {
        GrabThread* t = m_grabThread;
        // The pointer is cleared first, as the sign that no live view runs. A signal queued before
        // the disconnect can still be delivered afterwards, which is why slotCameraError tests it.
        m_grabThread = nullptr;
        disconnect(t, nullptr, this, nullptr);
        disconnect(this, &CountDlg::updateFrameDone, t, nullptr);
        t->stop();
        // Once wait() returns the thread no longer writes to m_liveBuffer, and only then may the
        // object be deleted.
        t->wait();
        delete t;
    }
    // The thread is already gone here, so nothing grabs from the camera while it closes. The poll
    // below gives up after 50 pauses of 100 ms, about 5 seconds.
    if (closeCamera && theApp.camera) {
        theApp.camera->close();
        // close() joins the grabber; the flag is down when it returns (bounded poll all the same).
        for (int i = 0; i < 50 && theApp.camera->isOpen; ++i)
            kplat::sleepMs(100);
    }
}

bool CountDlg::isCurrentLiveView(quint64 id) const
{
    return m_grabThread && id == m_liveViewId && !counting && !m_countingThread;
}

void CountDlg::updateFrame()
{
    m_awaitingFrame = false;
    // The first live frame after results, after a late first frame or after the camera was
    // re-created: the live view's buttons come back.
    if (m_viewNumber == 1 || m_cameraPage != CameraPage::None) {
        m_cameraPage = CameraPage::None;
        m_viewNumber = 0;
        CountButtonShow(0);
        CountButtonState(true);
        update();
        applyFocusLimits();
        if (!ui->BUTTON_AUTO_FOCUS_PLUS->isEnabled())
            qDebug("focus plus false");
    } else {
        update(m_area);
    }
    if (m_trimAtFirstFrame) {
        // A live view has begun: the count before it, its saves, reviews and screens are over,
        // and what they freed goes back to the system rather than staying with the C library (a
        // board of 1 GB counts all day; a save's pictures and a count's working images take some
        // tens of megabytes). A few milliseconds, once per live view.
        m_trimAtFirstFrame = false;
        malloc_trim(0);
    }
    if (!m_firstFrameShown) {
        m_firstFrameShown = true;
        emit signalFirstFrameUpdated();
    }
}

bool CountDlg::recreateCamera()
{
    delete theApp.camera;
    theApp.camera = nullptr;
    kplat::sleepMs(1000);
    theApp.camera = new OV5642Camera(true);
    return theApp.homeDlg && theApp.homeDlg->openCamera();
}

void CountDlg::awaitFirstFrame()
{
    m_awaitingFrame = true;
    const quint64 id = m_liveViewId;
    QTimer::singleShot(kFirstFrameWaitMs, this, [this, id] {
        if (m_awaitingFrame && m_cameraPage == CameraPage::None && isCurrentLiveView(id))
            showCameraPage(CameraPage::Starting);
    });
}

void CountDlg::showCameraPage(CameraPage page)
{
    m_cameraPage = page;
    m_viewNumber = 0;
    CountButtonShow(0);
    setButtonsEnabled(false);
    ui->BUTTON_HOME->setEnabled(true);
    if (!m_firstFrameShown) {
        // From home the screen waits for its first live frame, which a failing camera never
        // gives: it is shown now, saying what it does.
        m_firstFrameShown = true;
        emit signalFirstFrameUpdated();
    }
    // Painted now: the re-creation holds the event loop for a second or more.
    repaint();
}

void CountDlg::leaveToHome()
{
    on_BUTTON_HOME_clicked();
    if (theApp.homeDlg)
        theApp.homeDlg->HomeButtonState(true);
}

void CountDlg::slotCameraInitialize()
{
    ++m_cameraReinitCount;
    showCameraPage(CameraPage::Restarting);
    stopCamera(true);
    // A camera that did not come back (the home screen's routine has asked, and CLOSE holds)
    // gives no live view to wait for: a stream without its sensor would only fail the check and
    // ask again.
    if (!recreateCamera()) {
        leaveToHome();
        return;
    }
    startCamera(1, m_cameraReinitCount < 3);
}

void CountDlg::slotCameraError()
{
    if (!m_grabThread)
        return;
    MessageDlg popup(nullptr);
    popup.setMsgType(kMsgCameraError);
    const bool ok = popup.exec() == QDialog::Accepted;
    if (!m_grabThread)
        return;
    m_grabThread->answerCameraError(ok);
    // The camera failed its check after being re-created again and again: starting the live
    // view anew would loop through the same re-creations and this popup for ever, with no way
    // out. The home screen lets the user review and export earlier counts, set up or power off,
    // and COUNT tries the camera again.
    if (ok)
        leaveToHome();
}

void CountDlg::on_BUTTON_HOME_clicked()
{
    CountButtonState(false);
    theApp.currentScreen = 0;
    stopCamera(false);
    m_cameraPage = CameraPage::None;
    m_awaitingFrame = false;
    hide();
}

// ---- painting ----

void CountDlg::paintHeader(QPainter& p)
{
    p.drawPixmap(QRect(0, 0, 800, 480), m_back);
    p.drawPixmap(QRect(201, 2, 597, 78), m_title);
    p.drawPixmap(QRect(540, 0, 81, 80), m_headerIcon);
    kapp::drawHeaderTexts(p, Qt::AlignVCenter | Qt::AlignBaseline);
}

// The fixed 100 by 68 frame stands for the whole picture, and the inner box for the part now
// visible, so it moves with panning and zoom.
void CountDlg::paintNavigator(QPainter& p)
{
    p.setPen(QColor(255, 0, 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(201, 80, 100, 68));
    QRect box;
    SetNavigatorRect(box);
    p.drawRect(box);
}

void CountDlg::SetNavigatorRect(QRect& rect)
{
    rect = kview::navigatorRect(m_topLeft, m_zoom, counted);
}

void CountDlg::paintLive(QPainter& p)
{
    p.setPen(Qt::white);
    kapp::drawScreenText(p, m_stainingRect, Qt::AlignVCenter, m_stainingText);
    if (m_cameraPage != CameraPage::None) {
        p.drawPixmap(m_area, m_cameraPage == CameraPage::Restarting ? m_restartPicture : m_startPicture);
    } else {
        // Read between grabDone and the acknowledgement below: the thread does not write meanwhile.
        p.drawImage(m_area, m_liveImage, kview::liveSource(m_topLeft, m_zoom));
        paintNavigator(p);
    }
    if (theApp.camera && theApp.camera->isOpen && m_grabThread && m_grabThread->isRunning())
        emit updateFrameDone();
}

void CountDlg::paintCounting(QPainter& p)
{
    p.setPen(Qt::white);
    kapp::drawScreenText(p, m_stainingRect, Qt::AlignVCenter, m_stainingText);
    p.drawPixmap(m_area, m_countingPicture);
    // The bar grows by one pixel per repaint and stops at 335; it shows that the count is alive,
    // not how far it has come. Starting from 0 it is full after 335 repaints, whatever caused
    // them.
    m_progressWidth = std::min(m_progressWidth + 1, 335);
    p.drawPixmap(QRect(332, 283, m_progressWidth, 5), m_progressBar);
}

void CountDlg::paintResultsList(QPainter& p)
{
    p.drawPixmap(m_area, m_listBack);
    p.setPen(Qt::black);
    p.setFont(theApp.font12);
    const int align = Qt::AlignLeft | Qt::AlignVCenter;
    kapp::drawScreenText(p, QRect(480, 131, 300, 30), align, m_texts.total);
    // Without trypan blue there is no live and dead split, so those rows are left out. The others
    // keep their fixed places, which leaves gaps in the list.
    if (m_withTrypanBlue) {
        kapp::drawScreenText(p, QRect(480, 166, 390, 30), align, m_texts.live);
        kapp::drawScreenText(p, QRect(480, 201, 390, 30), align, m_texts.dead);
        kapp::drawScreenText(p, QRect(480, 236, 390, 30), align, m_texts.viability);
    }
    kapp::drawScreenText(p, QRect(480, 271, 300, 30), align, m_texts.averageSize);
    kapp::drawScreenText(p, QRect(480, 307, 300, 30), align, m_texts.totalNumber);
    if (m_withTrypanBlue) {
        kapp::drawScreenText(p, QRect(480, 342, 300, 30), align, m_texts.liveNumber);
        kapp::drawScreenText(p, QRect(480, 377, 300, 30), align, m_texts.deadNumber);
    }
    kapp::drawScreenText(p, QRect(480, 412, 300, 30), align, m_texts.dilution);
}

void CountDlg::paintImageView(QPainter& p)
{
    // Each zoom has its own pixmap and the 597 by 398 cutout is drawn unscaled, so m_topLeft
    // counts in pixels of the current zoom's pixmap.
    const QPixmap& pix = m_zoom == 1 ? m_pix640 : (m_zoom == 2 ? m_pix1280 : m_pix2592);
    p.drawPixmap(QPoint(201, 80), pix, QRect(m_topLeft, QSize(597, 398)));
    paintNavigator(p);
}

void CountDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintHeader(p);
    // The order decides: counted wins over counting, and the graph over the image.
    // on_BUTTON_GRAPH_clicked relies on the latter, as it leaves m_imageView set underneath the
    // graph.
    if (!counted && !counting)
        paintLive(p);
    else if (counting && !counted)
        paintCounting(p);
    else if (m_graphView)
        paintGraph(p);
    else if (m_imageView)
        paintImageView(p);
    else
        paintResultsList(p);
}

// ---- pan ----

void CountDlg::mousePressEvent(QMouseEvent* event)
{
    // No drag can start while a count is running and has no result yet. The position is stored
    // relative to the picture area, as mouseMoveEvent expects.
    if ((!counting || counted) && kview::insideArea(event->pos())) {
        m_dragging = true;
        m_lastPos = event->pos() - QPoint(kview::kAreaX, kview::kAreaY);
    } else {
        m_dragging = false;
    }
}

void CountDlg::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void CountDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !kview::insideArea(event->pos()))
        return;
    const QPoint now = event->pos() - QPoint(kview::kAreaX, kview::kAreaY);
    m_topLeft = kview::panned(m_topLeft, m_lastPos, now, m_zoom, counted);
    // Each move pans by the step since the last one, not since the press. Moves outside the area
    // return earlier and leave this position as it was.
    m_lastPos = now;
    update(m_area);
}

// ---- zoom, focus, views ----

void CountDlg::rebuildZoomPixmap()
{
    // Refreshes only the pixmap of the current zoom from the engine's picture; the other two keep
    // older content. It therefore has to run after each change of zoom or tag overlay. Without an
    // engine or a picture the old pixmap stays.
    Corvane::CellCounter* engine = theApp.cellCounter;
    if (!engine)
        return;
    // Picture 19 is the one CellCountingThread::count stores the captured frame in; 11 is taken
    // instead while the tag overlay is on.
    const unsigned char* data = engine->getImageData(m_tagOverlay ? 11 : 19, false, 2);
    if (!data)
        return;
    // One copy is enough because the image has no row padding: 2592 * 3 = 7776 bytes is a multiple
    // of 4, the row alignment of QImage.
    std::memcpy(m_image2592.bits(), data, size_t(2592) * 1944 * 3);
    if (m_zoom == 1)
        m_pix640 = QPixmap::fromImage(m_image2592.scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else if (m_zoom == 2)
        m_pix1280 =
            QPixmap::fromImage(m_image2592.scaled(1280, 960, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
        m_pix2592 = QPixmap::fromImage(m_image2592);
}

void CountDlg::setAfterCountZoomStyle()
{
    const char* names[3][3] = {{"zoom 1x1.png", "zoom 1x2.png", "zoom 1x3.png"},
                               {"zoom 2x1.png", "zoom 2x2.png", "zoom 2x3.png"},
                               {"zoom 4x1.png", "zoom 4x2.png", "zoom 4x3.png"}};
    const int i = m_zoom == 1 ? 0 : (m_zoom == 2 ? 1 : 2);
    ui->BUTTON_ZOOM->setStyleSheet(sheet(kA, names[i][0], names[i][1], names[i][2]));
}

void CountDlg::on_BUTTON_ZOOM_clicked()
{
    // Needs the old zoom, so it has to come before m_zoom changes; in the other order the corner
    // would be converted from the wrong scale.
    m_topLeft = kview::zoomedTopLeft(m_topLeft, m_zoom, counted);
    m_zoom = kview::nextZoom(m_zoom);
    if (!counted) {
        const char* names[3][3] = {{"zoom 1x1 1.png", "zoom 1x1 2.png", "zoom 1x1 3.png"},
                                   {"zoom 2x1 1.png", "zoom 2x1 2.png", "zoom 2x1 3.png"},
                                   {"zoom 4x1 1.png", "zoom 4x1 2.png", "zoom 4x1 3.png"}};
        const int i = m_zoom == 1 ? 0 : (m_zoom == 2 ? 1 : 2);
        ui->BUTTON_ZOOM->setStyleSheet(sheet(kB, names[i][0], names[i][1], names[i][2]));
        update(m_area);
        return;
    }
    setAfterCountZoomStyle();
    // The pixmap of the new zoom may still be white or hold an earlier picture, so it is made
    // again before the repaint.
    rebuildZoomPixmap();
    update(m_area);
}

// Only flips the choice and the button's picture; the lens does not move here.
void CountDlg::on_BUTTON_AUTO_FOCUS_clicked()
{
    m_autofocus = !m_autofocus;
    if (m_autofocus)
        ui->BUTTON_AUTO_FOCUS->setStyleSheet(sheet(kB, "AF on 1.png", "AF on 2.png", "AF on 3.png"));
    else
        ui->BUTTON_AUTO_FOCUS->setStyleSheet(sheet(kB, "AF off 1.png", "AF off 2.png", "AF off 3.png"));
}

void CountDlg::moveFocusLens(unsigned position)
{
    // One write and one read, no wait: the position the lens reports becomes the one the
    // next step starts from (a read the bus refuses leaves it as it was).
    kio::LensMoveOptions move;
    move.pauseMs = 0;
    move.confirmations = 1;
    move.maxReads = 1;
    const kio::LensMoveResult moved = kio::moveLensConfirmed(position, move);
    if (moved.lastReadOk)
        theApp.lensPosition = int(moved.lastRead);
}

void CountDlg::on_BUTTON_AUTO_FOCUS_PLUS_clicked()
{
    ui->BUTTON_AUTO_FOCUS_PLUS->setChecked(true);
    unsigned position = unsigned(theApp.lensPosition);
    if (!kview::focusPlusAllowed(position, unsigned(theApp.lensCenter)))
        ui->BUTTON_AUTO_FOCUS_PLUS->setEnabled(false);
    // A step up leaves the lower limit, so a disabled minus button becomes usable again.
    if (!ui->BUTTON_AUTO_FOCUS_MINUS->isEnabled())
        ui->BUTTON_AUTO_FOCUS_MINUS->setEnabled(true);
    // Capped at the highest lens position, so a step near the end goes to the limit instead of
    // past it.
    position = std::min(position + kview::kFocusStep, OV5642Camera::kLensMaxPosition);
    moveFocusLens(position);
}

// Mirror of the plus step. The position is unsigned, so it is compared with the step before
// subtracting; otherwise a small position would wrap to a huge one.
void CountDlg::on_BUTTON_AUTO_FOCUS_MINUS_clicked()
{
    ui->BUTTON_AUTO_FOCUS_MINUS->setChecked(true);
    unsigned position = unsigned(theApp.lensPosition);
    if (!kview::focusMinusAllowed(position, unsigned(theApp.lensCenter)))
        ui->BUTTON_AUTO_FOCUS_MINUS->setEnabled(false);
    if (!ui->BUTTON_AUTO_FOCUS_PLUS->isEnabled())
        ui->BUTTON_AUTO_FOCUS_PLUS->setEnabled(true);
    // Below 0 the 12-bit lens has no position: stay at 0.
    position = position >= kview::kFocusStep ? position - kview::kFocusStep : 0;
    moveFocusLens(position);
}

// From the graph it returns to the view that was open before, image or results, as kept in
// m_imageView; from those two it switches to the other one. The button's picture names the view
// the next press leads to.
void CountDlg::on_BUTTON_REVIEW_OR_IMAGE_clicked()
{
    CountButtonState(false);
    bool showImage;
    if (m_graphView) {
        m_graphView = false;
        ui->BUTTON_GRAPH->setStyleSheet(sheet(kA, "histogram 1.png", "histogram 2-2.png", "histogram 3.png"));
        showImage = m_imageView;
    } else {
        showImage = !m_imageView;
    }
    m_imageView = showImage;
    m_back.load(QStringLiteral(":/graph/UI/graph/back.png"));
    if (showImage) {
        m_title.load(QStringLiteral(":/after_count/UI/after_count/image_title.png"));
        ui->BUTTON_REVIEW_OR_IMAGE->setStyleSheet(sheet(kA, "results1.png", "results2-2.png", "results3.png"));
        CountButtonShow(3);
    } else {
        m_title.load(QStringLiteral(":/after_count/UI/after_count/title.png"));
        ui->BUTTON_REVIEW_OR_IMAGE->setStyleSheet(sheet(kA, "image 1.png", "image 2-2.png", "image 3.png"));
        CountButtonShow(1);
    }
    update();
    CountButtonState(true);
}

// Only enters the graph; a press while it is open just repaints, and the way back is the review
// button. m_imageView is left as it is, and the review button shows the view it will return to.
void CountDlg::on_BUTTON_GRAPH_clicked()
{
    CountButtonState(false);
    if (!m_graphView) {
        m_graphView = true;
        m_back.load(QStringLiteral(":/graph/UI/graph/back.png"));
        m_title.load(QStringLiteral(":/graph/UI/graph/title.png"));
        ui->BUTTON_GRAPH->setStyleSheet(sheet(kA, "histogram 2-2.png", "histogram 2-1.png", "histogram 3.png"));
        if (m_imageView)
            ui->BUTTON_REVIEW_OR_IMAGE->setStyleSheet(sheet(kA, "image 1.png", "image 2-1.png", "image 3.png"));
        else
            ui->BUTTON_REVIEW_OR_IMAGE->setStyleSheet(sheet(kA, "results1.png", "results2-1.png", "results3.png"));
        CountButtonShow(2);
    }
    update();
    CountButtonState(true);
}

void CountDlg::on_BUTTON_TAG_clicked()
{
    m_tagOverlay = !m_tagOverlay;
    if (m_tagOverlay)
        ui->BUTTON_TAG->setStyleSheet(sheet(kA, "tag_on1.png", "tag_on2.png", "tag_on3.png"));
    else
        ui->BUTTON_TAG->setStyleSheet(sheet(kA, "tag1.png", "tag2.png", "tag3.png"));
    // Reads m_tagOverlay to choose the engine picture, so the flag has to be flipped first.
    rebuildZoomPixmap();
    update(m_area);
}

// Adds up the free, buffer and cache figures of /proc/meminfo. With 1000, 200 and 3000 kB and no
// swap cache the text is "mem = 4200 KB".
QString CountDlg::getFreeMem()
{
    long long sum = 0;
    for (const char* program : {"/MemFree/ { print $2 }", "/Buffers/ { print $2 }", "/Cached/ { print $2 }"}) {
        const kplat::CommandResult r =
            kplat::commands().run(QStringLiteral("awk"), {QLatin1String(program), QStringLiteral("/proc/meminfo")}, 30000);
        // A pattern can match several lines, as /Cached/ also finds SwapCached, so every output
        // line is added. Empty or unreadable lines convert to 0, and a command without output adds
        // nothing.
        for (const QByteArray& line : r.out.split('\n'))
            sum += line.trimmed().toLongLong();
    }
    return QStringLiteral("mem = %1 KB").arg(sum);
}
