#include "GrabThread.h"

#include "CountResults.h"

#include "Log.h"
#include "OV5642Camera.h"
#include "Sleep.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Polls for a frame the grabber has not delivered before (the slot of a stream that has not
// started holds zeros, which look like a faulty sensor's green frame).
constexpr int kFreshFramePolls = 100;
constexpr unsigned long kFreshFramePollMs = 10;
constexpr unsigned long kOpenPollMs = 33;
// Real time the camera is waited for to report open. The screen opens it before it starts a live
// view; one that is still closed then does not open by itself, and the check that follows finds
// no frame and reports the sensor as not answering (the screen re-creates the camera).
constexpr qint64 kOpenWaitMs = 3000;
constexpr unsigned long kTickMs = 10;
// Ticks without an acknowledgement before the request is re-armed (about one second).
constexpr unsigned kIdleRearm = 100;

}  // namespace

GrabThread::GrabThread(QObject* parent)
    : QThread(parent)
{
}

GrabThread::~GrabThread() = default;

void GrabThread::registerCamera(OV5642Camera* cam, unsigned char* buffer)
{
    camera = cam;
    frameBuffer = buffer;
    frameLength = cam ? unsigned(cam->frameBytes) : 0;
    stopRequested = false;
    grabRequested = true;
}

void GrabThread::setAbnormalFrameCheck(bool check)
{
    abnormalFrameCheck = check;
}

void GrabThread::stop()
{
    stopRequested = true;
}

void GrabThread::grab()
{
    // The error count belongs to the check in progress: an acknowledgement does not reset it.
    idleCount = 0;
    grabRequested = true;
}

void GrabThread::answerCameraError(bool accepted)
{
    popupAnswer = accepted ? 1 : 2;
}

unsigned char* GrabThread::freshFrame()
{
    unsigned char* frame = nullptr;
    for (int i = 0; i < kFreshFramePolls && !stopRequested; ++i) {
        unsigned index = 0;
        const uint64_t seen = camera->framesGrabbed.load();
        frame = camera->getFrame(index, false, 0, 0, 0);
        if (frame && index != lastIndex) {
            lastIndex = index;
            return frame;
        }
        // The frame is the one taken last (a poll of it costs no conversion): the next comes
        // at the sensor's pace, so the poll waits for the grabber in real time.
        camera->waitForGrab(seen, kFreshFramePollMs);
    }
    // The stream did not move: judge the newest frame there is.
    return frame;
}

bool GrabThread::restoreExposure()
{
    const bool high = camera->set(0x3501, keptHigh);
    const bool low = camera->set(0x3502, keptLow);
    return high && low;
}

bool GrabThread::askUser()
{
    popupAnswer = 0;
    emit signalCameraError();
    while (popupAnswer == 0 && !stopRequested)
        kplat::sleepMs(kTickMs);
    return popupAnswer == 1 || stopRequested;
}

GrabThread::Check GrabThread::blackTest(unsigned char* copy)
{
    unsigned short high = 0, low = 0;
    camera->get(0x3501, high);
    camera->get(0x3502, low);
    keptHigh = high;
    keptLow = low;
    camera->set(0x3501, 0);
    camera->set(0x3502, 5);
    for (;;) {
        unsigned char* frame = freshFrame();
        // A stop cuts the wait for the frame short (or leaves it out): what came then says
        // nothing of the sensor.
        if (stopRequested)
            return Check::Ended;
        int green = 0, pink = 0, black = 0;
        if (frame) {
            std::memcpy(copy, frame, frameLength);
            camera->checkGreenPinkBlackImage1(copy, green, pink, black);
        }
        if (frame && kcount::blackTestPasses(black))
            return Check::Passed;
        if (++errorCount < kBlackTries)
            continue;
        if (abnormalFrameCheck) {
            kplat::appendErrorLog(QStringLiteral(" image sensor does not response"));
            return Check::Failed;
        }
        kplat::appendErrorLog(QStringLiteral(" reboot(image sensor does not response)"));
        // The sensor keeps the exposure it had before the test (the popup path used to leave it dark).
        restoreExposure();
        if (askUser())
            return Check::Ended;
        camera->set(0x3501, 0);
        camera->set(0x3502, 5);
    }
}

GrabThread::Check GrabThread::colourTest(unsigned char* copy)
{
    for (;;) {
        unsigned char* frame = freshFrame();
        if (stopRequested)
            return Check::Ended;
        int green = 0, pink = 0, black = 0;
        bool good = false;
        if (frame) {
            std::memcpy(copy, frame, frameLength);
            camera->checkGreenPinkBlackImage1(copy, green, pink, black);
            good = kcount::colourTestPasses(green, pink, black);
        }
        if (good)
            return Check::Passed;
        if (++errorCount < kColourTries)
            continue;
        if (abnormalFrameCheck) {
            if (const char* line = kcount::colourFailureLine(green, pink, black))
                kplat::appendErrorLog(QString::fromLatin1(line));
            return Check::Failed;
        }
        kplat::appendErrorLog(QStringLiteral(" reboot(CameraInitialize fail)"));
        if (askUser())
            return Check::Ended;
    }
}

void GrabThread::run()
{
    if (!camera || !frameBuffer)
        return;
    // Waiting for the camera ends with a stop: the screen may leave before the camera opens.
    QElapsedTimer waited;
    waited.start();
    while (!camera->isOpen && waited.elapsed() < kOpenWaitMs) {
        if (stopRequested)
            return;
        kplat::sleepMs(kOpenPollMs);
    }
    frameLength = unsigned(std::max(camera->frameBytes, 0));
    errorCount = 0;
    lastIndex = ~0u;
    {
        std::vector<unsigned char> copy(frameLength);
        Check c = blackTest(copy.data());
        // A test that ends by a stop (COUNT or HOME while it runs, as right after the camera-error
        // popup's OK has started a new live view) gives the sensor its exposure back: the next
        // live view would take 0/5 as its normal exposure and a count would search and focus on
        // black frames. Only a sensor that did not answer keeps 0/5 until the screen recreates
        // the camera, which powers the sensor afresh.
        if (c != Check::Failed)
            restoreExposure();
        if (c == Check::Passed) {
            errorCount = 0;
            // Five frames of the sensor pass (the ones in flight were exposed at 0/5).
            for (int i = 0; i < 5 && !stopRequested; ++i)
                freshFrame();
            c = colourTest(copy.data());
        }
        if (c == Check::Failed) {
            emit signalCameraInitialize();
            return;
        }
        if (c == Check::Ended)
            return;
    }
    const size_t bytes = std::min<size_t>(size_t(kLiveFrameBytes), frameLength);
    while (!stopRequested) {
        if (grabRequested) {
            unsigned char* frame = camera->getFrame(false, 0, 0, 0);
            if (frame) {
                std::memcpy(frameBuffer, frame, bytes);
                // Cleared before the signal: the acknowledgement may arrive before this thread runs on.
                grabRequested = false;
                emit grabDone();
            }
        } else if (idleCount.fetch_add(1) > kIdleRearm) {
            idleCount = 0;
            errorCount = 0;
            grabRequested = true;
        }
        kplat::sleepMs(kTickMs);
    }
}
