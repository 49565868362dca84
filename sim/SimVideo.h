#pragma once
// The simulated /dev/video0: a V4L2 capture device that streams YUYV frames
// rendered from the simulated sensor's registers (exposure, gain, white balance,
// window) and the liquid lens (defocus), from the synthetic counting slide or the
// image file named by KESTA_SIM_SCENE.
//
// Brightness model: the scene is what the sensor sees at the reference exposure
// (kReferenceExposure in modes 0 and 1, a quarter of it in mode 2); the exposure
// 0x3501 x 256 + 0x3502 scales it linearly, the gain 0x350A/0x350B (low ten bits,
// G) by 1 + G / 16, each white-balance pair 0x3400.. by value / 0x400 (0 reads as 1).
#include "Video.h"

#include <opencv2/core.hpp>

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

struct VideoFaults {
    bool noDevice = false;           // open("/dev/video0") fails with ENOENT
    bool failSetFormat = false;      // VIDIOC_S_FMT fails (EIO)
    bool wrongFormat = false;        // VIDIOC_S_FMT answers 640x480 whatever was asked
    bool failRequestBuffers = false; // VIDIOC_REQBUFS fails (ENOMEM)
    int grantBuffers = -1;           // buffers granted by VIDIOC_REQBUFS (-1: as asked, at most 4)
    bool failQueryBuffer = false;    // VIDIOC_QUERYBUF fails
    bool failMmap = false;           // mmap gives MAP_FAILED
    bool failQueueBuffer = false;    // VIDIOC_QBUF fails
    bool failStreamOn = false;       // VIDIOC_STREAMON fails
    bool failStreamOff = false;      // VIDIOC_STREAMOFF fails
    bool noFrames = false;           // streaming runs but no frame ever arrives
    // The stream stalls for good once this many frames have been delivered since the faults
    // were set (-1: never); a new set of faults starts the count again.
    int stallAfterFrames = -1;
    bool zeroFrames = false;         // every frame is all 0x00 (converts to green)
    bool ffFrames = false;           // every frame is all 0xFF (converts to pink)
    bool oversizeBytesUsed = false;  // bytesused reports more than one frame of the format
    // Like real drivers: VIDIOC_S_FMT answers EBUSY while buffers are allocated.
    bool busyWhileAllocated = true;
};

// What the device saw, for tests.
struct VideoStats {
    int openFds = 0;
    int setFormatCalls = 0;
    int releaseCalls = 0;         // VIDIOC_REQBUFS with count 0
    int allocatedBuffers = 0;
    int mappedBuffers = 0;
    bool streaming = false;
    int width = 0;                // format in use
    int height = 0;
    uint64_t framesDelivered = 0; // successful VIDIOC_DQBUF
    uint64_t renders = 0;         // frames rendered anew (not taken from the cache)
    std::vector<unsigned> dequeueOrder;  // buffer index of each dequeue (last 64)
};

class SimVideo : public kplat::VideoBackend {
public:
    // Exposure (modes 0 and 1) at which the scene shows as it is, e.g. a background of 160.
    static constexpr int kReferenceExposure = 2000;
    // Optics of the liquid lens, in lens steps d = position - focalPosition():
    // - Defocus: a Gaussian blur of sigma |d| x kDefocusPerStep sensor pixels. Below
    //   kSharpSigma the blur is finer than what 8-bit pixels show and the frame is the
    //   scene itself, so the depth of field is +-kSharpSigma / kDefocusPerStep (75 steps).
    //   Past it the sharpness falls steadily: the dark-edge focus measure has one peak
    //   over a sweep of 1050 steps.
    // - Contrast through focus: the cells are thin, nearly transparent objects whose
    //   outlines darken on one side of the focus and fade on the other (the transport
    //   of intensity), linear in d: deviation from the empty slide's level x
    //   (1 - d x kContrastPerStep). Inside the depth of field the dark-edge focus measure
    //   then follows the contrast and rises towards lower positions until the blur
    //   takes over at the edge of the depth of field: an upward sweep measures its
    //   best value where it enters the depth of field, and the counting thread, which
    //   ends its sweep 50 steps above its best sample, leaves the lens within 25 steps of
    //   the focal position, where the frame is the scene. (A lens that lags behind its
    //   commands would move the measured best above the focus instead, and the final
    //   position further out of it.)
    static constexpr double kDefocusPerStep = 1.0 / 250.0;
    static constexpr double kSharpSigma = 0.3;
    static constexpr double kContrastPerStep = 1.0e-4;
    // Blur sigma in sensor pixels and contrast factor at a lens position.
    static double defocusSigma(int lensPosition, int focalPosition);
    static double contrast(int lensPosition, int focalPosition);
    // Free-running frame periods.
    static constexpr int kPeriodMsSmall = 32;  // modes 0 and 1: 31 frames/s
    static constexpr int kPeriodMsFull = 66;   // mode 2: 15 frames/s

    SimVideo();
    ~SimVideo() override;

    int open(const char* devicePath, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) override;
    int munmap(void* addr, size_t length) override;
    int waitReadable(int fd, int timeoutMs) override;

    // Deterministic (each dequeue renders the state of that moment, a frame is always
    // ready) or free-running (frames at the sensor's rate, the newest state per frame).
    void setFreeRunning(bool on);
    bool freeRunning() const;

    void setFaults(const VideoFaults& f);
    VideoFaults faults() const;
    VideoStats stats() const;

    // The scene as the sensor sees it: RGB, 8 bits, 2592x1944 (other sizes are scaled).
    void setScene(const cv::Mat& rgb);
    // Back to the default scene (KESTA_SIM_SCENE, else the synthetic slide of seed 1).
    void useDefaultScene();

    // Renders one frame of the present state as YUYV (w*h*2 bytes), as a dequeue would.
    std::vector<uint8_t> renderNow(int width, int height);

    // Start state: no open descriptor, no buffers, no faults, default scene, the mode
    // chosen by KESTA_SIM_VIDEO ("deterministic"; anything else free-running).
    void reset();

private:
    struct Buffer {
        std::vector<uint8_t> data;
        size_t length = 0;
        bool queued = false;
        int maps = 0;
    };

    int setFormat(void* arg);
    int requestBuffers(int fd, void* arg);
    int queryBuffer(void* arg);
    int queueBuffer(void* arg);
    int dequeueBuffer(void* arg);
    int streamOn(int fd);
    int streamOff(int fd);
    void releaseBuffersLocked();
    bool frameReadyLocked(std::chrono::steady_clock::time_point now) const;
    bool stalledLocked() const;
    std::chrono::milliseconds periodLocked() const;
    void renderInto(uint8_t* dst, int width, int height);
    const cv::Mat& sceneLocked();
    cv::Scalar sceneBackgroundLocked();

    mutable std::mutex mu_;
    std::mutex renderMu_;  // serialises rendering and its caches
    VideoFaults faults_;
    uint64_t deliveredSinceFaults_ = 0;  // frames delivered since setFaults (stallAfterFrames)
    VideoStats stats_;
    bool freeRunning_ = false;
    int nextFd_ = 900;
    std::vector<int> fds_;
    int ownerFd_ = -1;  // descriptor that holds the buffers
    int width_ = 0;
    int height_ = 0;
    std::vector<Buffer> buffers_;
    std::vector<unsigned> queue_;
    bool streaming_ = false;
    uint32_t sequence_ = 0;
    std::chrono::steady_clock::time_point nextFrame_{};

    // Scene and render caches (renderMu_).
    cv::Mat scene_;
    uint64_t sceneId_ = 0;
    struct OpticsKey {
        int w = 0, h = 0, winW = 0, winH = 0, blurMilli = -1;
        int lensOffset = 0;  // position - focal position (contrast)
        uint64_t sceneId = 0;
        bool operator==(const OpticsKey& o) const
        {
            return w == o.w && h == o.h && winW == o.winW && winH == o.winH && blurMilli == o.blurMilli &&
                   lensOffset == o.lensOffset && sceneId == o.sceneId;
        }
    };
    OpticsKey opticsKey_;
    cv::Mat optics_;  // window, scaled, contrast and defocus applied, before exposure
    cv::Scalar background_;  // per-channel level of the empty slide in the scene
    uint64_t backgroundSceneId_ = 0;
    struct FrameKey {
        OpticsKey optics;
        int exposure = -1, gain = -1, wbR = -1, wbG = -1, wbB = -1, mode = -1;
        bool operator==(const FrameKey& o) const
        {
            return optics == o.optics && exposure == o.exposure && gain == o.gain && wbR == o.wbR &&
                   wbG == o.wbG && wbB == o.wbB && mode == o.mode;
        }
    };
    FrameKey frameKey_;
    std::vector<uint8_t> frame_;  // YUYV of frameKey_
    std::atomic<uint64_t> renderCount_{0};
};

SimVideo& video();
std::shared_ptr<SimVideo> videoBackend();

// Installs the simulated device as the video backend (sim::install()).
void installVideo();
// Start state of the simulated device (sim::reset()).
void resetVideo();

// A scene file (any format OpenCV reads) as RGB 2592x1944, scaled when it has another
// size. Empty when it cannot be read. `problem` gets the line to show for an unreadable
// file or one of another size (empty otherwise).
cv::Mat sceneFromFile(const QString& file, QString* problem);

// RGB (R,G,B bytes) to YUYV 4:2:2 with the BT.601 studio-range coefficients that the
// driver's converter (libswscale) inverts; width must be even.
void rgbToYuyv(const cv::Mat& rgb, uint8_t* yuyv);

// The calibration file that suits the simulated sensor: exposure 0x07D0 in [VGA]
// and [1280], 0x01F4 in [5M] (a background near 160 in green on the default
// scene), gain 0, white balance 0x0400 (x1).
QString calibrationIniText();
bool writeCalibrationIni(const QString& filePath);

}  // namespace sim
