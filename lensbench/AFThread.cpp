#include "AFThread.h"

#include "CellCounter.h"
#include "FrameCheck.h"
#include "ImReaderWriter.h"
#include "LensMove.h"
#include "LensbenchFiles.h"
#include "OV5642Camera.h"
#include "Paths.h"
#include "Sleep.h"
#include "Utils.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int kSweepSteps = 19;
constexpr int kSweepStart = -300; // first position, relative to the centre
constexpr int kSweepStep = 50;
// Before this step the sweep never stops early; from it on, a value this far
// below the best so far ends it.
constexpr int kEarliestStop = 7;
constexpr double kStopDrop = 50.0;
// Longest wait for the next frame from the camera (a frame comes every few tens
// of milliseconds while it streams).
constexpr qint64 kFrameWaitMs = 3000;

QString formatted(const char *format, int a, int b, int c)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return QString::fromLatin1(text);
}

} // namespace

AFThread::AFThread(QObject *parent) : GrabThread(parent) {}

AFThread::~AFThread() = default;

void AFThread::registerCamera(OV5642Camera *camera, unsigned char *frameBuffer, bool stained)
{
    GrabThread::registerCamera(camera, frameBuffer);
    m_afFrameBuffer = frameBuffer;
    m_stained = stained;
}

void AFThread::registerCellcounter(Corvane::CellCounter *engine, bool countAfterFocus)
{
    m_engine = engine;
    m_countAfterFocus = countAfterFocus;
}

void AFThread::registerImReaderWriter(ImReaderWriter *writer, bool saveSweepFrames)
{
    m_writer = writer;
    m_saveSweepFrames = saveSweepFrames;
}

void AFThread::setPrefix(QString prefix) { m_prefix = prefix; }

unsigned AFThread::sweepPosition(int centre, int i)
{
    // A missing centre key gives centre 0: the positions below 0 would wrap to
    // values the lens refuses and the move would never be confirmed. 64 bits:
    // a centre near the ends of int must not overflow, and long is 32 bits on the
    // instrument's board.
    const std::int64_t p = std::int64_t{centre} + kSweepStart + std::int64_t{kSweepStep} * i;
    return static_cast<unsigned>(std::clamp<std::int64_t>(p, 0, OV5642Camera::kLensMaxPosition));
}

bool AFThread::moveLens(unsigned position, const char *mismatchText)
{
    // Written once, then again after every read that does not confirm (a mismatch,
    // with its text, or the first match); confirmed by the second matching read. A
    // read the bus refused is a mismatch: a lens that cannot be read confirms nothing.
    // A stop request ends the wait at the next read.
    const kio::LensMoveOptions move = kio::sweepMove(kLensConfirmTries);
    kio::LensMoveHooks hooks;
    hooks.stopRequested = [this] { return stopRequested(); };
    hooks.onMismatch = [this, mismatchText] { emit sendData(QString::fromLatin1(mismatchText)); };
    return kio::moveLensConfirmed(position, move, hooks).confirmed();
}

unsigned char *AFThread::takeFrame(int take)
{
    // A frame counts only when the camera has handed out a new buffer since the
    // last look: right after an open it holds no frame yet, and after a lens move
    // the newest frame may show the old position.
    unsigned last = 0;
    bool haveLast = m_camera->getFrame(last, false, 40, 20, 100) != nullptr;
    unsigned char *frame = nullptr;
    for (int t = 0; t < take; ++t) {
        frame = nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!frame) {
            if (stopRequested() || waited.elapsed() > kFrameWaitMs)
                return nullptr;
            unsigned index = 0;
            unsigned char *f = m_camera->getFrame(index, false, 40, 20, 100);
            if (f && (!haveLast || index != last)) {
                frame = f;
                last = index;
                haveLast = true;
            } else {
                QThread::msleep(5);
            }
        }
    }
    return frame;
}

void AFThread::run()
{
    const bool ok = m_camera && m_engine && sweepAndCount();
    emit completed(ok);
}

bool AFThread::measurable(unsigned char *frame)
{
    const lbframe::Verdict v = lbframe::judge(*m_camera, frame, false);
    if (v == lbframe::Verdict::Picture)
        return true;
    if (!stopRequested())
        emit sendData(QString::fromLatin1(lbframe::text(v)));
    return false;
}

bool AFThread::saveToStick(const QString &name, const unsigned char *rgb, const char *serial, const float params[4],
                           int width, int height)
{
    const QString local = lensbench::localDraft(name);
    const bool written = m_writer->_writeQcTiff(local.toStdString(), const_cast<unsigned char *>(rgb), 1, "", serial,
                                                "", params[0], params[1], params[2], params[3], width, height) == 1;
    // The draft goes with the copy, or here when there is nothing to copy.
    const lensbench::StickCopy copy = written ? lensbench::moveToStick(local, name) : lensbench::StickCopy::Failed;
    if (!written)
        QFile::remove(local);
    if (copy == lensbench::StickCopy::Copied)
        return true;
    emit sendData(copy == lensbench::StickCopy::NoStick ? QStringLiteral("usb no connect..")
                                                        : QStringLiteral("save failed: %1").arg(name));
    return false;
}

bool AFThread::sweepAndCount()
{
    m_engine->init_focus_value_vec();
    const char *calibration = lensbench::calibrationFile(m_stained);
    m_camera->open(1, kplat::path(calibration), false);
    m_camera->setCrop(true);

    const int centre = lensbench::readMainIniInt(lensbench::kLensCenterKey);
    std::vector<std::vector<unsigned char>> sweepFrames;
    double best = 0.0;
    int bestIndex = 0;
    bool lensFailed = !moveLens(sweepPosition(centre, 0), "#0-lens position diff");
    // The sweep ends at the first frame that is no picture: nothing is measured from it.
    bool frameFailed = !lensFailed && !measurable(takeFrame(3));
    for (int i = 0; i < kSweepSteps && !lensFailed && !frameFailed; ++i) {
        const unsigned p = sweepPosition(centre, i);
        unsigned char *frame = takeFrame(2);
        if (!measurable(frame)) {
            frameFailed = true;
            break;
        }
        if (m_saveSweepFrames)
            sweepFrames.emplace_back(frame, frame + static_cast<size_t>(m_camera->width) * m_camera->height * 3);
        double v = 0.0;
        m_engine->find_focus_value(frame, m_camera->width, m_camera->height, v, Corvane::FOCUS_VALUE_DARK_EDGE, 3,
                                   Corvane::FOCUS_WINDOW_640x480);
        emit sendData(formatted("[%d]%d, %d", i, static_cast<int>(p), static_cast<int>(v)));
        if (v >= best) {
            best = v;
            bestIndex = i;
        } else if (i >= kEarliestStop && v < best - kStopDrop) {
            break;
        }
        lensFailed = !moveLens(sweepPosition(centre, i + 1), "#1-lens position diff");
    }

    if (!lensFailed && !frameFailed) {
        // One 50-step beyond the position of the best value, as the instrument's
        // lens centre calibration expects.
        unsigned finalPosition = sweepPosition(centre, bestIndex + 1);
        if (best == 0.0) {
            bestIndex = 6;
            finalPosition = static_cast<unsigned>(std::clamp<int>(centre, 0, OV5642Camera::kLensMaxPosition));
        }
        lensFailed = !moveLens(finalPosition, "#2-lens position diff.");
        if (!lensFailed)
            emit sendData(formatted("best focused[%d]=%d, %d", bestIndex, static_cast<int>(finalPosition),
                                    static_cast<int>(best)));
    }
    if (lensFailed && !stopRequested())
        emit sendData(QStringLiteral("lens does not confirm its position: sweep ended"));

    m_camera->close();
    kplat::sleepMs(100);

    bool ok = !lensFailed && !frameFailed && !stopRequested();
    if (ok && m_saveSweepFrames && m_writer) {
        const float none[4] = {0.f, 0.f, 0.f, 0.f};
        for (size_t k = 0; k < sweepFrames.size() && ok; ++k)
            ok = saveToStick(QStringLiteral("%1.tif").arg(k + 1), sweepFrames[k].data(), "", none, 1280, 960);
    }
    sweepFrames.clear();

    if (ok && m_countAfterFocus)
        ok = countAndSave(calibration);
    return ok;
}

bool AFThread::countAndSave(const char *calibrationFile)
{
    m_camera->open(2, kplat::path(calibrationFile), false);
    takeFrame(4);
    unsigned char *frame = takeFrame(1);
    const bool counted = measurable(frame);
    if (counted) {
        m_engine->setImageData(frame, 19, false);
        m_engine->setImageData(frame, 0, false);
    }
    m_camera->close();
    kplat::sleepMs(100);
    if (!counted)
        return false;

    int live = 0, dead = 0;
    float avgSize = 0.f, avgIntensity = 0.f;
    if (m_engine->findObjects2(5, 60, 60, 1.5f, 80, 200, 50.0f, 60.0f, 6, live, dead, avgSize, avgIntensity, true,
                               !m_stained, false, 0) < 0) {
        live = dead = 0;
        avgSize = avgIntensity = 0.f;
    }
    const float dilution = m_stained ? 2.0f : 1.0f;
    float liveM = 0.f, deadM = 0.f, totalM = 0.f, viability = 0.f;
    int liveE = 0, deadE = 0, totalE = 0;
    m_engine->getConcentration(live, dilution, liveM, liveE);
    m_engine->getConcentration(dead, dilution, deadM, deadE);
    getTotalConcentration(liveM, liveE, deadM, deadE, totalM, totalE);
    char text[96];
    std::snprintf(text, sizeof text, "total = %.2fx10e%d cells/mL", totalM, totalE);
    emit sendData(QString::fromLatin1(text));
    m_engine->getViability(live, dead, viability);
    std::snprintf(text, sizeof text, "viability = %.1f %%", viability);
    emit sendData(QString::fromLatin1(text));

    // The typed prefix becomes a file name on the stick.
    const QString stick = kplat::path(QString::fromLatin1(lensbench::kStick));
    const QString name = lensbench::uniqueRawName(stick, lensbench::safeName(m_prefix));
    const std::string serial = lensbench::readMainIni(lensbench::kSerialNumberKey);
    const float params[4] = {lensbench::readMainIniFloat(lensbench::kVolumeFactorKey),
                             lensbench::readMainIniFloat(lensbench::kVolumeOffsetKey),
                             lensbench::readMainIniFloat(lensbench::kLensMagnificationKey),
                             lensbench::readMainIniFloat(lensbench::kPixelSizeOffsetKey)};
    return !m_writer || saveToStick(name, m_engine->getImageData(19, false, 2), serial.c_str(), params, 2592, 1944);
}
