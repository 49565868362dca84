#pragma once
// lensbench's live-view worker: on request copies the camera's current RGB
// frame into the window's buffer and says so (grabDone). The window paints the
// buffer and asks for the next frame (grab()), so the buffer is never written
// while it is painted.
#include <QThread>
#include <atomic>

class OV5642Camera;

class GrabThread : public QThread
{
    Q_OBJECT
  public:
    explicit GrabThread(QObject *parent = nullptr);
    ~GrabThread() override;

    // Camera and destination buffer; the frame size is the camera's current mode's
    // RGB frame. Clears the stop request and asks for the first frame. Call before start().
    void registerCamera(OV5642Camera *camera, unsigned char *frameBuffer);
    void stop();
    bool stopRequested() const { return m_stop.load(); }
    // True from a grab request until the frame is copied (the buffer may be being
    // written); false after a copy or while paused with grab(false).
    bool grabPending() const { return m_grab.load(); }
    // Frames copied into the buffer since the thread started: none, and the buffer
    // holds no frame of this live view.
    unsigned framesHandedOver() const { return m_handedOver.load(); }

    // Stops the hand-off and waits (at most boundMs) until no copy is under way, so
    // the GUI thread may take frames from the camera itself (the camera converts
    // every frame into one RGB buffer). grab(true) resumes. False on timeout.
    bool pause(unsigned long boundMs);

  public slots:
    void grab();
    // false pauses the hand-off (the camera's one RGB buffer is then free for the
    // GUI thread), true resumes it.
    void grab(bool on);

  signals:
    void grabDone();

  protected:
    void run() override;

    OV5642Camera *m_camera = nullptr;
    unsigned char *m_frameBuffer = nullptr;
    int m_frameSize = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_grab{false};
    std::atomic<bool> m_copying{false};
    std::atomic<unsigned> m_handedOver{0};
};
