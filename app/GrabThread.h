#pragma once
// The count screen's live view: checks at start that the sensor answers (a
// black frame at almost no exposure, then no green, pink or black frame at the
// normal exposure), then hands 1280x960 frames to the screen one at a time
// through a request-and-acknowledge handshake.
#include <QThread>

#include <atomic>

class OV5642Camera;

class GrabThread : public QThread {
    Q_OBJECT
public:
    explicit GrabThread(QObject* parent = nullptr);
    ~GrabThread() override;

    // frameBuffer: the screen's 1280x960 RGB buffer, written only while a grab is requested.
    void registerCamera(OV5642Camera* camera, unsigned char* frameBuffer);
    // true: a failed check is reported by signalCameraInitialize(); false: by the camera-error popup.
    void setAbnormalFrameCheck(bool check);
    void stop();

    // The popup's answer (GUI thread): accepted true ends the thread.
    void answerCameraError(bool accepted);

    static constexpr int kLiveFrameBytes = 1280 * 960 * 3;
    static constexpr int kBlackTries = 10;
    static constexpr int kColourTries = 3;

public slots:
    void grab();

signals:
    void grabDone();
    void signalCameraInitialize();
    // The check failed with the popup mode: the screen shows message 29 and answers.
    void signalCameraError();

protected:
    void run() override;

private:
    enum class Check { Passed, Failed, Ended };
    unsigned char* freshFrame();
    bool restoreExposure();
    // Shows the popup through the screen and waits; true when the thread is to end.
    bool askUser();
    Check blackTest(unsigned char* copy);
    Check colourTest(unsigned char* copy);

    std::atomic<unsigned> idleCount{0};
    OV5642Camera* camera = nullptr;
    unsigned char* frameBuffer = nullptr;
    unsigned frameLength = 0;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> grabRequested{false};
    std::atomic<int> errorCount{0};
    std::atomic<bool> abnormalFrameCheck{true};
    std::atomic<int> popupAnswer{0};  // 0 pending, 1 OK, 2 closed otherwise
    unsigned short keptHigh = 0;
    unsigned short keptLow = 0;
    unsigned lastIndex = ~0u;
};
