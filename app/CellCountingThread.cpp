#include "CellCountingThread.h"

#include "CellCounter.h"
#include "CountSearch.h"
#include "LensMove.h"
#include "OV5642Camera.h"
#include "Paths.h"
#include "Sleep.h"
#include "VuziZera.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

// The exposure file of the full-resolution mode, made by the exposure search.
const char* const kAutoExposureIni = "/root/Kesta/AutoExposure.ini";

}  // namespace

CellCountingThread::CellCountingThread(QObject* parent)
    : QThread(parent)
{
}

CellCountingThread::~CellCountingThread() = default;

void CellCountingThread::registerCellCounter(Corvane::CellCounter* counter, OV5642Camera* cam)
{
    cellCounter = counter;
    camera = cam;
}

void CellCountingThread::setCountingParameters(bool autofocus, bool autoExposure, unsigned center, unsigned position,
                                               int minS, int maxS, int round, int limit, float ccf, float ratio,
                                               int declustering, bool declusterOn, bool withTrypanBlue,
                                               std::string calIni)
{
    theApp.autofocusOn = autofocus;
    theApp.autoExposure = autoExposure;
    theApp.withTrypanBlue = withTrypanBlue;
    m_autofocus = autofocus;
    m_autoExposure = autoExposure;
    m_withTrypanBlue = withTrypanBlue;
    lensCenter = center;
    lensPosition = position;
    minSize = minS;
    maxSize = maxS;
    roundness = round;
    brightnessLimit = limit;
    centreCircleFactor = ccf;
    brightnessRatio = ratio;
    declusteringLevel = float(declustering);
    declusteringOn = declusterOn;
    iniPath = std::move(calIni);
    clusterFactor = 1.5f;
    brightSpotThreshold = 200;
    concavity = 50.0f;
    unusedArgument = 6;
    shadingCorrection = false;
}

void CellCountingThread::getCountingResults(int& live, int& dead, float& avgSize, float& avgIntensity,
                                            unsigned& position)
{
    live = liveCount;
    dead = deadCount;
    avgSize = averageSize;
    avgIntensity = averageIntensity;
    position = lensPosition;
}

bool CellCountingThread::moveLens(unsigned target, int times)
{
    // Each move must read back as written, every read after its own write and a 10 ms
    // settling pause; a lens that never does ends the count.
    kio::LensMoveOptions move;
    move.rewrite = kio::LensMoveOptions::Rewrite::BeforeEachRead;
    move.pauseMs = 10;
    move.confirmations = times;
    move.maxReads = kWriteAttempts * times;
    return kio::moveLensConfirmed(target, move).confirmed();
}

bool CellCountingThread::readExposure(unsigned& exposure)
{
    unsigned short high = 0, low = 0;
    if (!camera->get(0x3501, high) || !camera->get(0x3502, low))
        return false;
    exposure = (unsigned(high & 0xFF) << 8) | unsigned(low & 0xFF);
    return true;
}

bool CellCountingThread::setExposure(unsigned exposure)
{
    const unsigned short high = (exposure >> 8) & 0xFF, low = exposure & 0xFF;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        camera->set(0x3501, high);
        camera->set(0x3502, low);
        unsigned back = 0;
        if (readExposure(back) && back == exposure)
            return true;
    }
    return false;
}

unsigned char* CellCountingThread::takeFrame()
{
    // A frame the sensor delivered after the previous one was taken (after a register write or a
    // lens move, the newest slot may still hold the frame from before it). None within the bound
    // is a missing frame: measuring the last one again would search and focus on a picture taken
    // before the exposure or the lens changed.
    ++m_framesTaken;
    if (!camera->waitForGrab(camera->framesGrabbed.load(), kFrameWaitMs))
        return nullptr;
    return camera->getFrame(false, 0, 0, 0);
}

unsigned char* CellCountingThread::frameAfterSkipping(int skipped)
{
    for (int i = 0; i < skipped; ++i)
        if (!takeFrame())
            return nullptr;
    return takeFrame();
}

bool CellCountingThread::runAutoExposure()
{
    unsigned e0 = 0;
    if (!readExposure(e0))
        return false;
    auto measure = [this](int& mean) {
        unsigned char* frame = frameAfterSkipping(4);
        if (!frame)
            return false;
        float m2 = 0, m1 = 0, m0 = 0;
        camera->getIntensityMean(frame, m2, m1, m0);
        mean = int(std::lround(m1));
        return true;
    };
    const kcount::ExposureResult r =
        kcount::searchExposure(e0, [this](unsigned e) { return setExposure(e); }, measure);
    if (!r.ok)
        return false;
    const std::string file = kplat::path(std::string(kAutoExposureIni));
    // Without a usable exposure file the mode-2 camera keeps the calibration file.
    if (kcount::writeAutoExposureIni(file, CUS_CAL_INI, r.exposure5M))
        iniPath = file;
    return true;
}

bool CellCountingThread::runAutofocus()
{
    // The screen saver must not switch the lens off or move it back in the middle of the sweep.
    const LensBusyScope lensBusy;
    cellCounter->init_focus_value_vec();
    camera->setCrop(true);
    kplat::sleepMs(100);
    bool first = true;
    auto move = [this, &first](int target) {
        // The first position of the sweep and the final one are set twice.
        const bool twice = first;
        first = false;
        return moveLens(unsigned(target), twice ? 2 : 1);
    };
    bool discarded = false;
    auto measure = [this, &discarded](double& value) {
        // Three more frames go before the first measurement.
        unsigned char* frame = frameAfterSkipping(discarded ? 1 : 4);
        discarded = true;
        if (!frame)
            return false;
        cellCounter->find_focus_value(frame, camera->width, camera->height, value, Corvane::FOCUS_VALUE_DARK_EDGE,
                                      Corvane::FOCUS_CONVERT_BGR2GRAY, Corvane::FOCUS_WINDOW_640x480);
        return true;
    };
    kcount::FocusResult r = kcount::sweepFocus(int(lensCenter), move, measure);
    if (!r.ok)
        return false;
    // The final position is set twice.
    lensPosition = unsigned(r.finalPosition);
    return moveLens(lensPosition, 1);
}

bool CellCountingThread::switchToFullResolution(unsigned char*& frame)
{
    frame = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        camera->close();
        kplat::sleepMs(100);
        if (!camera->open(2, iniPath, false))
            return false;
        // Fresh frames of the new mode: four changes of the buffer index, or ten polls without one.
        unsigned last = 0;
        camera->getFrame(last, false, 0, 0, 0);
        int changes = 0, still = 0;
        while (changes < 4 && still < kIndexPolls) {
            unsigned index = 0;
            const uint64_t seen = camera->framesGrabbed.load();
            camera->getFrame(index, false, 0, 0, 0);
            if (index != last) {
                ++changes;
                ++m_framesTaken;
                still = 0;
                last = index;
            } else {
                ++still;
                camera->waitForGrab(seen, kIndexPollWaitMs);
            }
        }
        frame = frameAfterSkipping(4);
        if (!frame)
            return false;
        float m2 = 0, m1 = 0, m0 = 0;
        camera->getIntensityMean(frame, m2, m1, m0);
        // An all-green frame of a faulty sensor link: reopen once, then count what comes.
        if (!(m1 > 100.f && m0 == 0.f && m2 == 0.f))
            return true;
        if (attempt == 0)
            continue;
    }
    return frame != nullptr;
}

void CellCountingThread::count(unsigned char* frame)
{
    cellCounter->setImageData(frame, 19, false);
    cellCounter->setImageData(frame, 0, false);
    if (shadingCorrection)
        cellCounter->correctShading(0);
    const double r = cellCounter->findObjects3(minSize, maxSize, roundness, clusterFactor, brightnessLimit,
                                               brightSpotThreshold, concavity, declusteringLevel, unusedArgument,
                                               centreCircleFactor, brightnessRatio, liveCount, deadCount, averageSize,
                                               averageIntensity, declusteringOn, !m_withTrypanBlue, 0);
    if (r < 0) {
        liveCount = deadCount = 0;
        averageSize = averageIntensity = 0.f;
    }
}

void CellCountingThread::run()
{
    m_times = StageTimes();
    m_framesTaken = 0;
    QElapsedTimer clock;
    clock.start();
    if (!cellCounter || !camera || !camera->isOpen) {
        emit signalCameraModeChangeFailed();
        return;
    }
    bool ok = true;
    if (m_autoExposure && m_withTrypanBlue)
        ok = runAutoExposure();
    m_times.exposure = clock.nsecsElapsed() / 1e6;
    m_times.exposureFrames = m_framesTaken;
    if (ok && m_autofocus)
        ok = runAutofocus();
    m_times.focus = clock.nsecsElapsed() / 1e6 - m_times.exposure;
    m_times.focusFrames = m_framesTaken - m_times.exposureFrames;
    unsigned char* frame = nullptr;
    // A dead bus or a camera that will not reopen ends the count as a failed mode switch: the
    // count screen recovers the camera.
    if (!ok || !switchToFullResolution(frame)) {
        emit signalCameraModeChangeFailed();
        return;
    }
    m_times.modeSwitch = clock.nsecsElapsed() / 1e6 - m_times.exposure - m_times.focus;
    m_times.modeSwitchFrames = m_framesTaken - m_times.exposureFrames - m_times.focusFrames;
    count(frame);
    m_times.count = clock.nsecsElapsed() / 1e6 - m_times.exposure - m_times.focus - m_times.modeSwitch;
    emit completed(camera);
    exec();
}
