// The counting side of the count screen: COUNT, completion with the sensor-fault
// test, results and the log record, NEXT COUNT, the after-count dialogs, the size
// gate and the histogram view, getHist.
#include "CountDlg.h"
#include "ScreenText.h"

#include "CSVReaderWriter.h"
#include "CellCounter.h"
#include "CellCountingThread.h"
#include "CountView.h"
#include "GrabThread.h"
#include "HomeDlg.h"
#include "Log.h"
#include "MessageDlg.h"
#include "OV5642Camera.h"
#include "Protocol.h"
#include "Screens.h"
#include "Sleep.h"
#include "VuziZera.h"
#include "ui_CountDlg.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QPainter>

#include <cstring>

namespace {

constexpr int kMsgCalculating = 24;
constexpr int kMsgCameraError = 29;

// Holds the one hook in a function-local static, built on first use, so setting it early in a test
// doesn't depend on static initialisation order. The reference lets the setter assign to it.
CountDlg::CountedFrameHook& countedFrameHook()
{
    static CountDlg::CountedFrameHook hook;
    return hook;
}

// Builds the sheet for the normal, pressed and disabled look from pictures numbered 1, 2 and 3.
// One arg() call replaces every %1, so "live on" gives "live on 1.png", "live on 2.png" and "live
// on 3.png".
QString graphSheet(const QString& base)
{
    return QStringLiteral("QPushButton {border-image: url(:/graph/UI/graph/%1 1.png);}"
                          "QPushButton:pressed {border-image: url(:/graph/UI/graph/%1 2.png);}"
                          "QPushButton:disabled {border-image: url(:/graph/UI/graph/%1 3.png);}")
        .arg(base);
}

}  // namespace

// An empty hook switches the call off, because the hook is tested before each use.
void CountDlg::setCountedFrameHook(CountedFrameHook hook)
{
    countedFrameHook() = std::move(hook);
}

// ---- COUNT ----

void CountDlg::on_BUTTON_COUNT_clicked()
{
    ui->BUTTON_AUTO_FOCUS_MINUS->setChecked(false);
    ui->BUTTON_AUTO_FOCUS_PLUS->setChecked(false);
    CountButtonState(false);
    counted = false;
    counting = true;
    m_progressWidth = 0;
    // repaint() paints at once, so the counting picture is up before the camera and thread work
    // below holds up the event loop; update() would wait for it.
    repaint(m_area);
    m_progressTimer.start(100);

    const protocol_t protocol = kproto::readProtocol(theApp.protocolName, kproto::Reader::Count);
    m_settings = kcount::countSettings(protocol);
    {
        // The gate is shared state under m_histMutex. The limits have already been through
        // clampGate in countSettings.
        QMutexLocker lock(&m_histMutex);
        m_gate.min = m_settings.minSize;
        m_gate.max = m_settings.maxSize;
    }

    // The camera is handed to the counting thread below, so it must not be closed here; the
    // completion paths pass true instead.
    stopCamera(false);

    theApp.countProtocolName = theApp.protocolName;
    // The order of these seven values is the layout of theApp.countParameters. Noise reduction,
    // live detection and the size limits are the clamped values, not the raw protocol entries.
    const int params[7] = {m_settings.dilutionFactor, m_settings.noiseReduction, m_settings.liveCellDetection,
                           m_settings.roundness,      m_settings.minSize,        m_settings.maxSize,
                           m_settings.declusteringLevel};
    std::copy(std::begin(params), std::end(params), theApp.countParameters);

    // A thread left over from an earlier count is waited for and deleted before the pointer is
    // overwritten; otherwise two threads could use the same engine and camera.
    if (m_countingThread) {
        kplat::appendErrorLog(QStringLiteral("m_pCellCountingThread exist!!!"));
        finishCountingThread();
    }
    m_countingThread = new CellCountingThread(nullptr);
    // Both slots must be queued: they wait for the thread to end and delete it. Run directly in
    // the emitting thread, they would wait for themselves.
    connect(m_countingThread, &CellCountingThread::completed, this, &CountDlg::receiveCountingCompleted,
            Qt::QueuedConnection);
    connect(m_countingThread, &CellCountingThread::signalCameraModeChangeFailed, this,
            &CountDlg::slotCameraModeChangeFailed, Qt::QueuedConnection);
    // The screen waits for the thread and deletes it itself (finishCountingThread): no deleteLater,
    // which would delete it a second time.
    m_countingThread->registerCellCounter(theApp.cellCounter, theApp.camera);
    m_countingThread->setCountingParameters(
        m_autofocus, theApp.autoExposure, unsigned(theApp.lensCenter), unsigned(theApp.lensPosition),
        m_settings.minSize, m_settings.maxSize, m_settings.roundness, m_settings.brightnessLimit,
        m_settings.centreCircleFactor, m_settings.brightnessRatio, m_settings.declusteringLevel,
        m_settings.declusteringOn, m_withTrypanBlue, CUR_CAL_INI);
    m_countingThread->start(QThread::InheritPriority);
    // The priority is raised after start() because QThread::setPriority() does nothing on a thread
    // that isn't running.
    m_countingThread->setPriority(QThread::TimeCriticalPriority);
}

// Ends and frees the counting thread, blocking the caller until its run has returned. The order
// matters: deleting a QThread that still runs is fatal. Anything wanted from the thread, such as
// getCountingResults, must be read before this call. A second call finds a null pointer and
// returns.
void CountDlg::finishCountingThread()
{
    if (!m_countingThread)
        return;
    CellCountingThread* t = m_countingThread;
    m_countingThread = nullptr;
    disconnect(t, nullptr, this, nullptr);
    t->quit();
    t->wait();
    delete t;
}

void CountDlg::receiveCountingCompleted(OV5642Camera* camera)
{
    Corvane::CellCounter* engine = theApp.cellCounter;
    const unsigned char* data = engine ? engine->getImageData(19, false, 2) : nullptr;
    if (data)
        std::memcpy(m_image2592.bits(), data, size_t(2592) * 1944 * 3);
    if (countedFrameHook())
        countedFrameHook()(m_image2592.constBits(), 2592, 1944);
    const kcount::FrameCheck check = kcount::checkCountingFrame(m_image2592.constBits());
    if (check.abnormal && check.logLine)
        kplat::appendErrorLog(QString::fromLatin1(check.logLine));
    if (check.abnormal && m_recountCount == 0) {
        const bool usable = recreateAfterCount(camera);
        counting = counted = false;
        if (!usable) {
            // No camera to recount with: the question has been asked (CLOSE), the count is
            // abandoned unlogged.
            m_recountCount = 0;
            leaveToHome();
            return;
        }
        ++m_recountCount;
        on_BUTTON_COUNT_clicked();
        return;
    }
    if (check.abnormal) {
        MessageDlg popup(nullptr);
        popup.setMsgType(kMsgCameraError);
        if (popup.exec() == QDialog::Accepted) {
            const bool usable = recreateAfterCount(camera);
            m_recountCount = 0;
            endFailedCount(usable);
            return;
        }
    }
    m_recountCount = 0;
    m_modeFailures = 0;
    int live = 0, dead = 0;
    unsigned position = unsigned(theApp.lensPosition);
    if (m_countingThread)
        m_countingThread->getCountingResults(live, dead, m_averageSize, m_averageIntensity, position);
    theApp.liveNumber = live;
    theApp.deadNumber = dead;
    theApp.lensPosition = int(position);
    m_pix2592 = QPixmap::fromImage(m_image2592);
    m_progressTimer.stop();
    counting = false;
    counted = true;
    finishCountingThread();
    AfterCounting();
    theApp.camera = camera;
    stopCamera(true);
    // A camera that stays away (CLOSE) leaves the results, which can still be saved and printed;
    // NEXT COUNT tries it again.
    if (theApp.homeDlg)
        theApp.homeDlg->openCamera();
    CountButtonState(true);
}

bool CountDlg::recreateAfterCount(OV5642Camera* camera)
{
    m_progressTimer.stop();
    finishCountingThread();
    theApp.camera = camera;
    stopCamera(true);
    return recreateCamera();
}

void CountDlg::endFailedCount(bool usable)
{
    counting = false;
    // No usable camera (CLOSE, or a stream without its sensor): on from the home screen; a live
    // view would wait for it with every button off, or fail its check and ask again.
    if (!usable) {
        counted = false;
        leaveToHome();
        return;
    }
    counted = true;
    m_viewNumber = 1;
    backToLiveView();
}

void CountDlg::slotCameraModeChangeFailed()
{
    kplat::appendErrorLog(QStringLiteral("slotCameraModeChangeFailed()"));
    m_progressTimer.stop();
    finishCountingThread();
    bool opened = false;
    for (int attempt = 0; attempt < kModeRecoveryAttempts && !opened; ++attempt) {
        delete theApp.camera;
        theApp.camera = nullptr;
        kplat::sleepMs(1000);
        theApp.camera = new OV5642Camera(true);
        opened = theApp.camera->open(1, CUR_CAL_INI, false);
    }
    // A camera that does not come back, or a mode switch that keeps failing, ends in the camera
    // popup and the live view instead of counting for ever.
    if (!opened || ++m_modeFailures > kModeFailureRecounts) {
        m_modeFailures = 0;
        bool usable = opened;
        if (opened) {
            MessageDlg popup(nullptr);
            popup.setMsgType(kMsgCameraError);
            popup.exec();
        } else if (theApp.homeDlg) {
            // The live view needs a camera: the home screen's routine retries once more and
            // asks (popup 30: RESTART reboots, CLOSE goes on without a camera).
            usable = theApp.homeDlg->openCamera();
        }
        endFailedCount(usable);
        return;
    }
    counting = counted = false;
    on_BUTTON_COUNT_clicked();
}

// Takes the screen's own copy of the engine's histograms, so painting and getHist don't read
// engine memory. The lock is held throughout, so the saving thread can't see a half-filled copy.
// Callers must not already hold m_histMutex.
void CountDlg::copyHistograms()
{
    Corvane::CellCounter* engine = theApp.cellCounter;
    QMutexLocker lock(&m_histMutex);
    // Starting from a new HistogramData keeps the last count's bins from surviving where the
    // engine returns null or the dead histogram is skipped.
    m_hist = khist::HistogramData();
    m_hist.withTrypanBlue = m_withTrypanBlue;
    if (const int* live = engine->getHistogram(0))
        std::copy(live, live + khist::kBins, m_hist.live.begin());
    if (m_withTrypanBlue)
        if (const int* dead = engine->getHistogram(1))
            std::copy(dead, dead + khist::kBins, m_hist.dead.begin());
    if (const int* cells = engine->getHistogram(2))
        std::copy(cells, cells + khist::kClusterBins, m_hist.cellsPerObject.begin());
    khist::sumTotals(m_hist);
    // The concentration for the axis is derived from m_hist.largest, so it has to follow
    // sumTotals.
    engine->getConcentration(m_hist.largest, float(m_settings.dilutionFactor), m_hist.axisMantissa,
                             m_hist.axisExponent);
}

// Places both marker buttons from the gate. Call it after each change of the limits; paintGraph
// derives its gate lines from the same functions, which keeps lines and buttons together.
void CountDlg::moveGateMarkers()
{
    ui->BUTTON_MIN_CELL_SIZE_CONTROL->move(khist::minMarkerX(m_gate.min), khist::kMarkerY);
    ui->BUTTON_MAX_CELL_SIZE_CONTROL->move(khist::maxMarkerX(m_gate.max), khist::kMarkerY);
}

// Turns the raw numbers in theApp.liveNumber and deadNumber into results, log record and
// after-count view. Without trypan blue storeResults overwrites both with -1, so fresh numbers
// must be stored before another call.
void CountDlg::AfterCounting()
{
    Corvane::CellCounter* engine = theApp.cellCounter;
    const kcount::ResultBlock block =
        kcount::computeResults(*engine, theApp.liveNumber, theApp.deadNumber, m_settings.dilutionFactor,
                               m_settings.minSize, m_settings.maxSize, m_withTrypanBlue);
    kcount::storeResults(block, theApp);
    m_texts = kcount::resultTexts(block);
    {
        // The gate goes back to the limits of this count, dropping what PLUS and MINUS changed.
        // The block ends the lock before copyHistograms takes the same non-recursive mutex;
        // holding on to it would deadlock.
        QMutexLocker lock(&m_histMutex);
        m_gate.min = m_settings.minSize;
        m_gate.max = m_settings.maxSize;
    }
    moveGateMarkers();
    m_zoom = 4;
    m_topLeft = kview::kCountedTopLeft;
    copyHistograms();
    // The log gets its record here and not in AfterSizeGating, so applying a new gate adds no
    // second record for the same count.
    if (theApp.csvReaderWriter)
        kcount::logCount(*theApp.csvReaderWriter, VUZIZERA_COUNTING_RESULT_CSV.c_str(), block,
                         QDateTime::currentDateTime(), theApp.protocolName, theApp.countingOption);
    m_title.load(QStringLiteral(":/after_count/UI/after_count/title.png"));
    m_listBack.load(QStringLiteral(":/after_count/UI/after_count/list.png"));
    m_back.load(QStringLiteral(":/graph/UI/graph/back.png"));
    update();
    m_viewNumber = 1;
    CountButtonShow(1);
    ui->BUTTON_ZOOM->setGeometry(695, 190, 86, 91);
    setAfterCountZoomStyle();
}

void CountDlg::on_BUTTON_NEXT_COUNT_clicked()
{
    CountButtonState(false);
    // The user went on without the camera after the count, or it failed since: said so and tried
    // again; while it stays away the home screen, whose buttons work, is the way on.
    const bool usable = theApp.homeDlg ? theApp.homeDlg->cameraForCount() : HomeDlg::cameraUsable();
    if (!usable) {
        leaveToHome();
        return;
    }
    backToLiveView();
}

void CountDlg::backToLiveView()
{
    CountButtonState(false);
    m_graphView = counted = m_imageView = m_clusterMap = m_tagOverlay = false;
    counting = false;
    m_zoom = 1;
    m_topLeft = kview::kStartTopLeft;
    std::memset(m_liveBuffer.data(), 10, m_liveBuffer.size());
    qDebug("[CountDlg] from NextCount()");
    startCamera(1, true);
    restoreBeforeCountLook();
    update();
    awaitFirstFrame();
}

void CountDlg::InvalidateProgressbar()
{
    if (counting && !counted)
        update(m_area);
}

void CountDlg::on_BUTTON_DILUTION_clicked()
{
    // The previous dialog is kept until the next press and deleted here; on the first press the
    // pointer is null, which delete accepts.
    delete m_dilutionDlg;
    m_dilutionDlg = kapp::createScreen(kapp::Screen::Dilution);
    if (m_dilutionDlg)
        m_dilutionDlg->exec();
}

void CountDlg::on_BUTTON_SAVE_PRINT_clicked()
{
    QDialog* dlg = kapp::createScreen(kapp::Screen::SavePrint);
    if (!dlg)
        return;
    dlg->exec();
    delete dlg;
}

// ---- size gate ----

void CountDlg::on_BUTTON_APPLY_clicked()
{
    m_gateTimer.start(500);
    if (!m_calculatingDlg) {
        m_calculatingDlg = new MessageDlg(nullptr);
        m_calculatingDlg->setMsgType(kMsgCalculating);
    }
    m_calculatingDlg->exec();
    delete m_calculatingDlg;
    m_calculatingDlg = nullptr;
}

// Searches again with the gate set on the screen, keeping the other settings of the count, and
// replaces the results in theApp and the texts. The histogram copies stay those of the whole
// count.
void CountDlg::AfterSizeGating()
{
    // The timer repeats by default, so it is stopped to run the search once per APPLY.
    m_gateTimer.stop();
    Corvane::CellCounter* engine = theApp.cellCounter;
    int gateMin, gateMax;
    {
        // The limits are copied out so that the long search runs without the lock and doesn't hold
        // up getHist on the saving thread.
        QMutexLocker lock(&m_histMutex);
        gateMin = m_gate.min;
        gateMax = m_gate.max;
    }
    int live = 0, dead = 0;
    const double r = engine->findObjects3(gateMin, gateMax, m_settings.roundness, 1.5f, m_settings.brightnessLimit,
                                          200, 50.0f, float(m_settings.declusteringLevel), 6,
                                          m_settings.centreCircleFactor, m_settings.brightnessRatio, live, dead,
                                          m_averageSize, m_averageIntensity, m_settings.declusteringOn,
                                          !m_withTrypanBlue, 0);
    // A negative return means the search failed; the results then become zero instead of using
    // partly filled outputs.
    if (r < 0) {
        live = dead = 0;
        m_averageSize = m_averageIntensity = 0.f;
    }
    const kcount::ResultBlock block = kcount::computeResults(*engine, live, dead, m_settings.dilutionFactor, gateMin,
                                                             gateMax, m_withTrypanBlue);
    kcount::storeResults(block, theApp);
    m_texts = kcount::resultTexts(block);
    rebuildZoomPixmap();
    if (m_calculatingDlg)
        m_calculatingDlg->accept();
    update();
}

// Hands the whole gate, with its selected marker, to gateMinus under the lock, then brings the
// buttons and the chart into line. The new limits reach the results only through APPLY.
void CountDlg::on_BUTTON_MINUS_clicked()
{
    {
        QMutexLocker lock(&m_histMutex);
        khist::gateMinus(m_gate);
    }
    moveGateMarkers();
    update();
}

void CountDlg::on_BUTTON_PLUS_clicked()
{
    {
        QMutexLocker lock(&m_histMutex);
        khist::gatePlus(m_gate);
    }
    moveGateMarkers();
    update();
}

void CountDlg::on_BUTTON_MINUS_pressed()
{
    // While the button is held the timer fires every 150 ms, between six and seven times a second,
    // until the release stops it.
    m_minusTimer.start(150);
}

void CountDlg::on_BUTTON_MINUS_released()
{
    m_minusTimer.stop();
}

void CountDlg::on_BUTTON_PLUS_pressed()
{
    m_plusTimer.start(150);
}

void CountDlg::on_BUTTON_PLUS_released()
{
    m_plusTimer.stop();
}

void CountDlg::on_BUTTON_MIN_CELL_SIZE_CONTROL_clicked()
{
    // PLUS and MINUS work on the marker chosen here: 0 is the minimum, 1 the maximum. Red shows
    // the chosen marker, grey the other.
    m_gate.selected = 0;
    ui->BUTTON_MIN_CELL_SIZE_CONTROL->setStyleSheet(QStringLiteral("border-image: url(:/graph/UI/graph/red.png);"));
    ui->BUTTON_MAX_CELL_SIZE_CONTROL->setStyleSheet(QStringLiteral("border-image: url(:/graph/UI/graph/gray.png);"));
}

void CountDlg::on_BUTTON_MAX_CELL_SIZE_CONTROL_clicked()
{
    m_gate.selected = 1;
    ui->BUTTON_MIN_CELL_SIZE_CONTROL->setStyleSheet(QStringLiteral("border-image: url(:/graph/UI/graph/gray.png);"));
    ui->BUTTON_MAX_CELL_SIZE_CONTROL->setStyleSheet(QStringLiteral("border-image: url(:/graph/UI/graph/red.png);"));
}

// Dresses the two chart buttons so that one of them is "on". With m_histType 1 and no cluster
// chart the pictures are "live on" and "clustermap off"; with it, "live off" and "clustermap on".
// m_histType must stay within 0..2, as it indexes the table.
void CountDlg::setCellTypeStyle()
{
    static const char* const types[3] = {"total", "live", "dead"};
    ui->BUTTON_CELL_TYPE->setStyleSheet(
        graphSheet(QStringLiteral("%1 %2").arg(QLatin1String(types[m_histType]),
                                               m_clusterMap ? QStringLiteral("off") : QStringLiteral("on"))));
    ui->BUTTON_CLUSTERMAP->setStyleSheet(
        graphSheet(m_clusterMap ? QStringLiteral("clustermap on") : QStringLiteral("clustermap off")));
}

void CountDlg::on_BUTTON_CELL_TYPE_clicked()
{
    m_clusterMap = false;
    // Each press steps total, live, dead and back to total (0, 1, 2, 0). Without trypan blue there
    // is no live and dead split, so the type stays total.
    if (m_withTrypanBlue)
        m_histType = m_histType == 1 ? 2 : (m_histType == 2 ? 0 : 1);
    else
        m_histType = 0;
    setCellTypeStyle();
    update();
    CountButtonShow(2);
    CountButtonState(true);
}

void CountDlg::on_BUTTON_CLUSTERMAP_clicked()
{
    CountButtonState(false);
    // m_histType is left alone, so switching the cluster chart off brings back the cell type shown
    // before.
    m_clusterMap = !m_clusterMap;
    setCellTypeStyle();
    update();
    CountButtonShow(2);
    CountButtonState(true);
}

void CountDlg::on_BUTTON_CELL_CONCENTRATION_OR_NUMBER_clicked()
{
    m_axisMode = m_axisMode == 0 ? 1 : 0;
    ui->BUTTON_CELL_CONCENTRATION_OR_NUMBER->setStyleSheet(khist::axisButtonSheet(m_axisMode));
    // Only the unit, top and middle labels depend on the axis mode. These rectangles must match
    // the ones paintGraph draws those labels in, or old text stays on the screen.
    update(QRect(277, 140, 130, 29));
    update(QRect(277, 159, 31, 18));
    update(QRect(277, 256, 31, 18));
}

// Draws the cluster chart or the size histogram over a shared background with the gate limits on
// top. The lock is held for the whole painting, so getHist waits meanwhile.
void CountDlg::paintGraph(QPainter& p)
{
    QMutexLocker lock(&m_histMutex);
    p.drawPixmap(m_area, m_graphBack);
    p.drawPixmap(QRect(313, 165, 361, 195), m_graphFrame);
    p.drawPixmap(QRect(430, 113, 270, 30), m_gateCaption);
    p.setPen(Qt::black);
    p.setFont(theApp.font12);
    kapp::drawScreenText(p, QRect(481, 119, 43, 18), Qt::AlignCenter, khist::gateText(m_gate.min));
    kapp::drawScreenText(p, QRect(614, 119, 43, 18), Qt::AlignCenter, khist::gateText(m_gate.max));
    const int right = Qt::AlignRight | Qt::AlignVCenter;
    if (m_clusterMap) {
        p.drawPixmap(QRect(240, 187, 26, 150), m_clusterCaption);
        p.drawPixmap(QRect(295, 360, 398, 15), m_clusterAxis);
        p.setFont(theApp.font10);
        for (const khist::ClusterBar& bar : khist::clusterBars(m_hist.cellsPerObject, khist::Target::Screen)) {
            // bar.bottom is the lowest row filled, hence the + 1: bottom 359 and height 10 fill
            // rows 350 to 359.
            p.fillRect(QRect(bar.x, bar.bottom - bar.height + 1, 21, bar.height), QColor(0, 0, 255));
            p.setPen(Qt::black);
            kapp::drawScreenText(p, bar.labelRect, right, bar.label);
        }
        p.setFont(theApp.font12);
        kapp::drawScreenText(p, QRect(277, 159, 31, 18), right, QStringLiteral("100"));
        kapp::drawScreenText(p, QRect(277, 256, 31, 18), right, QStringLiteral("50"));
        return;
    }
    p.drawPixmap(QRect(295, 360, 398, 15), m_sizeAxis);
    p.drawPixmap(QRect(584, 375, 103, 20), m_axisUnit);
    p.drawPixmap(QRect(295, 408, 398, 44), m_gateTrack);
    for (const khist::Bar& bar : khist::sizeBars(m_hist, m_histType, m_gate.min, m_gate.max, khist::Target::Screen))
        p.fillRect(QRect(bar.x, bar.bottom - bar.height + 1, 3, bar.height), bar.colour);
    p.setPen(QColor(29, 32, 136));
    // Drawn after the bars so that the gate lines stay visible over them, from the marker track up
    // to the top of the frame.
    for (const int x : {khist::gateLineX(khist::minMarkerX(m_gate.min)), khist::gateLineX(khist::maxMarkerX(m_gate.max))})
        p.drawLine(x, 406, x, 165);
    p.setPen(Qt::black);
    const khist::AxisLabels labels = khist::axisLabels(m_hist, m_axisMode == 1, khist::Target::Screen);
    if (!labels.unit.isEmpty())
        kapp::drawScreenText(p, QRect(277, 140, 130, 29), right, labels.unit);
    kapp::drawScreenText(p, QRect(277, 159, 31, 18), right, labels.top);
    if (!labels.mid.isEmpty())
        kapp::drawScreenText(p, QRect(277, 256, 31, 18), right, labels.mid);
}

// The limits come from theApp, the gate of the stored results, and not from m_gate, so markers
// moved without APPLY don't alter the chart. The buffer must hold 597 * 398 * 3 = 712,818 bytes.
// The lock ends on return, so the caller must finish with the picture before the next call.
const unsigned char* CountDlg::getHist(int type)
{
    QMutexLocker lock(&m_histMutex);
    const QImage chart = khist::renderReportChart(m_hist, type, theApp.gateMinSize, theApp.gateMaxSize,
                                                  m_chartPictures, theApp.font12);
    khist::packRgb(chart, m_histBuffer.data());
    return m_histBuffer.data();
}
