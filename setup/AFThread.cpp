/*
 * Runs an autofocus sweep in a worker thread: the lens steps through positions around the stored
 * centre, a focus value is measured from a camera frame at each, and the best position is stored.
 * The centre and the counting engine are checked before the camera is opened, so those early
 * returns have nothing to close. Progress goes out as message signals and failures to the error
 * log. The completion signal carries no result.
 */
#include "Setup_DateTimeDlg.h"

#include "SetupLogic.h"
#include "WorkerCamera.h"

#include "CellCounter.h"
#include "LensMove.h"
#include "OV5642Camera.h"
#include "Settings.h"
#include "VuziZera.h"

#include "Log.h"
#include "Sleep.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Leading decimal integer of a settings text ("1500abc" -> 1500), as atoi does;
// `ok` false when the text does not start with one.
int leadingInteger(const std::string& text, bool& ok)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // An end pointer still at the start means no digits were read. The bounds are tested on the
    // long, before it is narrowed to int.
    ok = end != text.c_str() && value > -100000 && value < 100000;
    return ok ? static_cast<int>(value) : 0;
}

// "%g" keeps six significant digits and drops trailing zeros: 12.5 stays "12.5", 1234567 becomes
// "1.23457e+06".
QString shortest(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return QString::fromLatin1(text);
}

}  // namespace

AFThread::AFThread(QObject* parent)
    : QThread(parent)
{
}

AFThread::~AFThread() = default;

void AFThread::run()
{
    {
        // The inner block destroys lensBusy before the completion signal is sent, so the scope has
        // ended by the time a receiver reacts.
        const ksetup::LensBusyScope lensBusy;
        sweep();
    }
    emit signalCompletedAFThread();
}

bool AFThread::moveLens(unsigned position, const char* message)
{
    // Written once, then again after every read that does not confirm (a mismatch,
    // with its message, or the first match); confirmed by the second matching read.
    kio::LensMoveHooks hooks;
    hooks.onMismatch = [this, message] { emit signalUpdateMessage(QString::fromLatin1(message)); };
    return kio::moveLensConfirmed(position, kio::sweepMove(kMoveReads), hooks).confirmed();
}

bool AFThread::sweep()
{
    if (theApp.cellCounter)
        theApp.cellCounter->init_focus_value_vec();

    // The whole sweep must lie inside the 12-bit lens range: a position outside
    // it would wrap on the wire and never read back.
    bool numeric = false;
    const int centre = leadingInteger(ksettings::read(ksettings::kLensCenter, VUZIZERA_INI), numeric);
    if (!numeric || !ksetup::sweepCentreInRange(centre)) {
        kplat::appendErrorLog(QStringLiteral(" Lens center out of sweep range(AFThread)"));
        return false;
    }
    if (!theApp.cellCounter) {
        kplat::appendErrorLog(QStringLiteral(" No counting engine(AFThread)"));
        return false;
    }

    if (!theApp.camera)
        theApp.camera = new OV5642Camera(true);
    ksetup::openCameraForWorker(CUR_CAL_INI, " Camera open fail(AFThread)");
    OV5642Camera* camera = theApp.camera;
    camera->setCrop(true);
    emit signalUpdateMessage(QStringLiteral("current position = %1").arg(centre));

    bool completed = false;
    ksetup::SweepResult result;
    const int start = centre - ksetup::kSweepLow;
    if (!moveLens(unsigned(start), "#0-lens position diff")) {
        kplat::appendErrorLog(QStringLiteral(" Lens position fail(AFThread)"));
    } else {
        unsigned index = 0;
        bool fresh = false;
        // Three frames are fetched and dropped after the first move; index and fresh carry on into
        // the calls of the sweep.
        for (int i = 0; i < 3; ++i)
            ksetup::nextFrame(camera, index, fresh);
        result = ksetup::runSweep(centre, [&](int k, int position, double& focus) {
            // Step 0 does not move the lens, because it was already brought to the start position
            // above.
            if (k > 0 && !moveLens(unsigned(position), "#1-lens position diff")) {
                kplat::appendErrorLog(QStringLiteral(" Lens position fail(AFThread)"));
                return false;
            }
            // Two frames, the second measured: the first may predate the move.
            ksetup::nextFrame(camera, index, fresh);
            unsigned char* frame = ksetup::nextFrame(camera, index, fresh);
            if (!frame) {
                kplat::appendErrorLog(QStringLiteral(" No frame(AFThread)"));
                return false;
            }
            theApp.cellCounter->find_focus_value(frame, camera->width, camera->height, focus,
                                                 Corvane::FOCUS_VALUE_DARK_EDGE, Corvane::FOCUS_CONVERT_BGR2GRAY,
                                                 Corvane::FOCUS_WINDOW_640x480);
            emit signalUpdateMessage(QStringLiteral("[%1]%2, %3").arg(k).arg(position).arg(shortest(focus)));
            return true;
        });
        if (result.measured) {
            // Measuring leaves the lens at the last step, so it has to be moved to the chosen
            // position; completed stays false unless that move is confirmed.
            completed = moveLens(unsigned(result.finalPosition), "#2-lens position diff.");
            if (completed)
                emit signalUpdateMessage(
                    QStringLiteral("best focused=%1, %2").arg(result.finalPosition).arg(shortest(result.best)));
            else
                kplat::appendErrorLog(QStringLiteral(" Lens position fail(AFThread)"));
        }
    }

    // Success and failure after the camera was opened both pass through here. The camera is
    // deleted even if it existed before the sweep, and the pointer is cleared so that the next
    // sweep creates a new one.
    camera->close();
    kplat::sleepMs(100);
    delete theApp.camera;
    theApp.camera = nullptr;

    if (!completed || !ksetup::sweepResultStored(result))
        return false;
    // The result goes to kLensCenter2, while the sweep reads its centre from kLensCenter, so
    // storing a result does not shift the range of the next sweep.
    ksettings::writeNumber(ksettings::kLensCenter2, result.finalPosition);
    emit signalUpdateMessage(QStringLiteral("set focus value = %1").arg(result.finalPosition));
    return true;
}
