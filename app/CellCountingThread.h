#pragma once
// One count: optional automatic exposure and focus sweep in the 1280x960 mode,
// the switch to the 2592x1944 mode, one frame handed to the engine and the
// brightfield counting routine. Reports by queued signals, then waits in its
// event loop until the count screen has collected the results and quits it.
#include <QThread>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class OV5642Camera;
namespace Corvane {
class CellCounter;
}

class CellCountingThread : public QThread {
    Q_OBJECT
public:
    explicit CellCountingThread(QObject* parent = nullptr);
    ~CellCountingThread() override;

    void registerCellCounter(Corvane::CellCounter* counter, OV5642Camera* camera);
    void setCountingParameters(bool autofocus, bool autoExposure, unsigned lensCenter, unsigned lensPosition,
                               int minSize, int maxSize, int roundness, int brightnessLimit, float centreCircleFactor,
                               float brightnessRatio, int declusteringLevel, bool declusteringOn, bool withTrypanBlue,
                               std::string iniPath);
    void getCountingResults(int& live, int& dead, float& averageSize, float& averageIntensity,
                            unsigned& lensPosition);

    // Attempts of a register or lens write that must read back as written.
    static constexpr int kWriteAttempts = 20;
    // Index polls of the mode-2 wait without a new frame before the wait gives up. A poll of an
    // unchanged frame costs no conversion, so each waits up to kIndexPollWaitMs for the grabber's
    // next frame: ten of them span more than one frame of a 15 frames/s stream.
    static constexpr int kIndexPolls = 10;
    static constexpr unsigned kIndexPollWaitMs = 100;
    // Wait for a new frame before the stream counts as stopped and the count fails: two seconds,
    // 30 frame periods of the 15 frames/s full-resolution stream (room for a loaded board).
    static constexpr unsigned kFrameWaitMs = 2000;

    // Stage times of the last run in milliseconds (exposure, focus, mode switch, count), for the
    // benchmark.
    struct StageTimes {
        double exposure = 0, focus = 0, modeSwitch = 0, count = 0;
        // Frames taken in the 1280x960 mode (exposure, focus) and in the full-resolution mode (index
        // changes waited for and frames taken): what the stream's rate alone costs.
        int exposureFrames = 0, focusFrames = 0, modeSwitchFrames = 0;
    };
    StageTimes stageTimes() const { return m_times; }

signals:
    void completed(OV5642Camera* camera);
    void signalCameraModeChangeFailed();

protected:
    void run() override;

private:
    bool moveLens(unsigned target, int times);
    bool setExposure(unsigned exposure);
    bool readExposure(unsigned& exposure);
    unsigned char* takeFrame();
    // The frame after `skipped` more (the ones in the making while a change settles); null when
    // any of them is missing.
    unsigned char* frameAfterSkipping(int skipped);
    bool runAutoExposure();
    bool runAutofocus();
    bool switchToFullResolution(unsigned char*& frame);
    void count(unsigned char* frame);

    Corvane::CellCounter* cellCounter = nullptr;
    OV5642Camera* camera = nullptr;
    unsigned lensCenter = 0;
    unsigned lensPosition = 0;
    int minSize = 0;
    int maxSize = 0;
    int roundness = 0;
    float clusterFactor = 1.5f;
    int brightnessLimit = 0;
    float centreCircleFactor = 0.f;
    float brightnessRatio = 0.f;
    int brightSpotThreshold = 200;
    float concavity = 50.0f;
    float declusteringLevel = 0.f;
    int unusedArgument = 6;
    bool shadingCorrection = false;
    bool declusteringOn = false;
    std::string iniPath;
    int liveCount = 0;
    int deadCount = 0;
    float averageSize = 0.f;
    float averageIntensity = 0.f;

    bool m_autofocus = false;
    bool m_autoExposure = false;
    bool m_withTrypanBlue = true;
    StageTimes m_times;
    int m_framesTaken = 0;
};
