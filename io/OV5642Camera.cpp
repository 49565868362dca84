// Power line, V4L2 stream, grabber thread and frame conversion of OV5642Camera.
#include "OV5642Camera.h"

#include "Log.h"
#include "Sleep.h"
#include "Sysfs.h"
#include "Video.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <system_error>
#include <vector>

// Preset initialisation of a 640 x 480 cropped window: written only when open() is
// asked for it, which no caller does. The rows between the power-up/reset head and
// the crop window are the vendor's tuning and are left out here.
const OV5642RegValue ov5642_vga_scope_crop_init_reg[] = {
    {0x3103, 0x93}, {0x3008, 0x82}, {0x3017, 0x7F}, {0x3018, 0xFC}, {0x3615, 0xF0}, {0x3000, 0x00},
    {0x3804, 0x02}, {0x3805, 0x80}, {0x3806, 0x01}, {0x3807, 0xE0},
    {0x3824, 0x13}, {0x3825, 0x08}, {0x3826, 0x01}, {0x3827, 0x00},
    {0xFFFF, 0xFFFF},
};

// Buffer descriptor of the last dequeue; its index names the slot getFrame converts.
// Written by the grabber and read by getFrame, both under the camera's frame mutex.
v4l2_buffer g_buf{};

namespace {

const char* const kGpioExport = "/sys/class/gpio/export";
const char* const kGpioUnexport = "/sys/class/gpio/unexport";
const char* const kGpioDirection = "/sys/class/gpio/gpio21_ph13/direction";
const char* const kGpioValue = "/sys/class/gpio/gpio21_ph13/value";
const char* const kVideoDevice = "/dev/video0";

// Pause between the sysfs steps of the power sequence, and the time the sensor's
// power line is held low before it is raised (the sensor resets on the edge).
constexpr unsigned long kGpioStepMs = 5;
constexpr unsigned long kPowerResetMs = 500;

// The driver is asked for this many buffers; a grant of none or more than this
// is refused (the slots and the index that names them count four).
constexpr unsigned kRequestedBuffers = 4;

// The grabber waits this long for a frame before it looks at isOpen again, so
// close() never waits much longer than this for the thread to end.
constexpr int kFrameWaitMs = 1000;

// Longest wait for another thread's conversion (one 2592 x 1944 conversion takes
// well under a second).
constexpr int kConversionWaitS = 5;

int frameBytesForWidth(int width)
{
    switch (width) {
    case 640: return 921600;
    case 1280: return 3686400;
    default: return 15116544;
    }
}

int modeForWidth(int width)
{
    return width == 640 ? 0 : (width == 1280 ? 1 : 2);
}

void writeGpio(const char* file, const char* value)
{
    // Failures are ignored: the power sequence is the same with or without them.
    kplat::sysfs().writeFile(QString::fromLatin1(file), QByteArray(value));
}

}  // namespace

// ---------------------------------------------------------------- power and device

OV5642Camera::OV5642Camera(bool)
{
    writeGpio(kGpioExport, "21");
    kplat::sleepMs(kGpioStepMs);
    writeGpio(kGpioDirection, "out");
    kplat::sleepMs(kGpioStepMs);
    writeGpio(kGpioValue, "0");
    kplat::sleepMs(kPowerResetMs);
    writeGpio(kGpioValue, "1");
    kplat::sleepMs(kGpioStepMs);
    fd = kplat::video().open(kVideoDevice, O_RDWR | O_NONBLOCK);

    for (auto& s : slot)
        s = nullptr;
    buffers.clear();
    rgb = nullptr;
    writeList.clear();
    isOpen = false;
    mode = 0;
    bufferCount = 0;
    for (auto& m : shadow)
        for (auto& e : m)
            e = {0, 0};
    static const unsigned short addr[kCalRegs] = {0x3501, 0x3502, 0x350A, 0x350B, 0x3400,
                                                  0x3401, 0x3402, 0x3403, 0x3404, 0x3405};
    std::copy(std::begin(addr), std::end(addr), regAddr);
}

OV5642Camera::OV5642Camera() : OV5642Camera(true) {}

OV5642Camera::~OV5642Camera()
{
    // A caller that forgot to close would leave the grabber running on freed memory.
    if (isOpen || grabber.joinable())
        close();
    writeGpio(kGpioValue, "0");
    kplat::sleepMs(kGpioStepMs);
    writeGpio(kGpioUnexport, "21");
    kplat::sleepMs(kGpioStepMs);
    if (fd >= 0)
        kplat::video().close(fd);
    fd = -1;
}

// ---------------------------------------------------------------- streaming

namespace {

// Everything open() and close() hand back: mappings, driver buffers, slots, rgb.
void releaseStreamResources(OV5642Camera& cam)
{
    kplat::VideoBackend& dev = kplat::video();
    for (const OV5642MappedBuffer& b : cam.buffers) {
        if (b.start != nullptr && b.start != MAP_FAILED)
            dev.munmap(b.start, b.length);
    }
    const bool hadBuffers = !cam.buffers.empty() || cam.bufferCount > 0;
    cam.buffers.clear();
    cam.bufferCount = 0;
    if (hadBuffers && cam.fd >= 0) {
        // Give the buffers back to the driver; while they are allocated the next
        // format change is refused with EBUSY.
        v4l2_requestbuffers req{};
        req.count = 0;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        dev.ioctl(cam.fd, VIDIOC_REQBUFS, &req);
    }
    {
        std::unique_lock<std::mutex> lock(cam.frameMutex);
        // Never free a slot under a conversion still running on another thread.
        cam.frameCond.wait_for(lock, std::chrono::seconds(kConversionWaitS),
                               [&cam] { return cam.convertingSlot < 0; });
        for (auto& s : cam.slot) {
            delete[] s;
            s = nullptr;
        }
        delete[] cam.rgb;
        cam.rgb = nullptr;
        cam.convertedSlot = -1;
    }
    cam.writeList.clear();
    cam.writeList.shrink_to_fit();
}

bool failOpen(OV5642Camera& cam, const char* logLine)
{
    if (logLine != nullptr && cam.errorLogging)
        kplat::appendErrorLog(QString::fromLatin1(logLine));
    releaseStreamResources(cam);
    cam.isOpen = false;
    return false;
}

}  // namespace

bool OV5642Camera::open(int newMode, std::string iniPath, bool usePreset)
{
    // Opening an open camera would free the slots under the running grabber.
    if (isOpen || grabber.joinable())
        close();
    // The mode indexes the mode table and the shadow.
    if (newMode < 0 || newMode > 2) {
        std::fprintf(stderr, "OV5642Camera::open: no camera mode %d\n", newMode);
        return false;
    }

    mode = newMode;
    width = desc[mode].width;
    height = desc[mode].height;
    frameBytes = frameBytesForWidth(width);
    mode = modeForWidth(width);

    writeList.clear();
    if (usePreset) {
        // At most 1024 rows are looked at; without a terminator the preset part is empty.
        unsigned presetCount = 0;
        bool terminated = false;
        for (unsigned i = 0; i < 1024; ++i) {
            if (ov5642_vga_scope_crop_init_reg[i].reg == 0xFFFF &&
                ov5642_vga_scope_crop_init_reg[i].value == 0xFFFF) {
                terminated = true;
                break;
            }
            ++presetCount;
        }
        if (!terminated)
            presetCount = 0;
        const bool loaded = loadRegisters(iniPath);
        writeList.assign(ov5642_vga_scope_crop_init_reg, ov5642_vga_scope_crop_init_reg + presetCount);
        if (loaded)
            writeList.insert(writeList.end(), std::begin(shadow[mode]), std::end(shadow[mode]));
    } else if (loadRegisters(iniPath)) {
        writeList.assign(std::begin(shadow[mode]), std::end(shadow[mode]));
    }

    kplat::VideoBackend& dev = kplat::video();

    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<unsigned>(width);
    fmt.fmt.pix.height = static_cast<unsigned>(height);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (dev.ioctl(fd, VIDIOC_S_FMT, &fmt) < 0)
        return failOpen(*this, " VIDIOC_S_FMT");
    // Drivers adjust what they cannot do; the slots and the conversion need exactly this.
    if (fmt.fmt.pix.width != static_cast<unsigned>(width) || fmt.fmt.pix.height != static_cast<unsigned>(height) ||
        fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
        return failOpen(*this, " VIDIOC_S_FMT");

    rgb = new (std::nothrow) unsigned char[frameBytes];
    if (rgb == nullptr)
        return failOpen(*this, nullptr);

    v4l2_requestbuffers req{};
    req.count = kRequestedBuffers;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (dev.ioctl(fd, VIDIOC_REQBUFS, &req) < 0)
        return failOpen(*this, " VIDIOC_REQBUFS");
    if (req.count == 0 || req.count > kRequestedBuffers) {
        bufferCount = req.count;  // so the grant is handed back
        return failOpen(*this, " VIDIOC_REQBUFS");
    }

    buffers.reserve(req.count);
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (dev.ioctl(fd, VIDIOC_QUERYBUF, &b) < 0) {
            bufferCount = req.count;
            return failOpen(*this, " VIDIOC_QUERYBUF");
        }
        void* start = dev.mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
        if (start == MAP_FAILED || start == nullptr) {
            std::fprintf(stderr, "OV5642Camera::open: mmap of buffer %u failed\n", i);
            bufferCount = req.count;
            return failOpen(*this, nullptr);
        }
        buffers.push_back({start, b.length});
        if (dev.ioctl(fd, VIDIOC_QBUF, &b) < 0) {
            bufferCount = req.count;
            return failOpen(*this, " VIDIOC_QBUF");
        }
        ++bufferCount;
    }

    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (dev.ioctl(fd, VIDIOC_STREAMON, &type) < 0)
        return failOpen(*this, " VIDIOC_STREAMON");

    if (!writeList.empty()) {
        const int written = set_registers(static_cast<unsigned>(writeList.size()));
        if (written != static_cast<int>(writeList.size()))
            std::fprintf(stderr, "i2c failed : %s\n", desc[mode].name);
    }

    const size_t slotBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        for (auto& s : slot) {
            s = new (std::nothrow) unsigned char[slotBytes]();
        }
        // No frame yet: name the buffer before the first one the driver hands out
        // (they come round-robin from 0), so the first frame shows as a new index and
        // the grabber never waits on a slot that a consumer converts for nothing.
        g_buf = v4l2_buffer{};
        g_buf.index = bufferCount - 1;
        // rgb is new: it holds no conversion yet.
        convertedSlot = -1;
        framesAtOpen = framesGrabbed.load();
        firstFrameDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstFrameWaitMs);
    }
    bool slotsOk = std::all_of(std::begin(slot), std::end(slot), [](unsigned char* s) { return s != nullptr; });

    // isOpen is the grabber's run flag: it must be up before the thread looks at it.
    isOpen = true;
    if (slotsOk) {
        try {
            grabber = std::thread(video_grabber_thread, static_cast<void*>(this));
        } catch (const std::system_error&) {
            slotsOk = false;
        }
    }
    if (!slotsOk) {
        isOpen = false;
        dev.ioctl(fd, VIDIOC_STREAMOFF, &type);
        return failOpen(*this, nullptr);
    }
    return true;
}

bool OV5642Camera::close()
{
    const bool wasOpen = isOpen.exchange(false);
    bool joined = true;
    if (grabber.joinable()) {
        try {
            grabber.join();
        } catch (const std::system_error&) {
            joined = false;
        }
    } else if (wasOpen) {
        joined = false;
    }

    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    bool streamOff = true;
    if (kplat::video().ioctl(fd, VIDIOC_STREAMOFF, &type) < 0) {
        if (errorLogging)
            kplat::appendErrorLog(QStringLiteral(" VIDIOC_STREAMOFF"));
        streamOff = false;
    }

    releaseStreamResources(*this);
    return (wasOpen ? joined : true) && streamOff;
}

unsigned char* OV5642Camera::getFrame(bool flag, unsigned char a, unsigned char b, unsigned char c)
{
    unsigned index = 0;
    return getFrame(index, flag, a, b, c);
}

unsigned char* OV5642Camera::getFrame(unsigned& index, bool, unsigned char, unsigned char, unsigned char)
{
    std::unique_lock<std::mutex> lock(frameMutex);
    // Before the first frame of this open the slots hold zeros, which convert to the green
    // picture of a failed sensor link: the frame is waited for (real time: frames come at the
    // sensor's pace), and none is handed out when it does not come.
    const auto firstFrameCame = [this] { return framesGrabbed.load() != framesAtOpen || !isOpen; };
    frameCond.wait_until(lock, firstFrameDeadline, firstFrameCame);
    // One conversion at a time: every caller receives the same rgb buffer.
    if (!frameCond.wait_for(lock, std::chrono::seconds(kConversionWaitS), [this] { return convertingSlot < 0; }))
        return nullptr;
    index = g_buf.index;
    if (!isOpen || framesGrabbed.load() == framesAtOpen || g_buf.index >= 4 || slot[g_buf.index] == nullptr ||
        rgb == nullptr)
        return nullptr;
    const int newest = static_cast<int>(g_buf.index);
    // The frame in rgb is still the newest: callers that poll for a new index (the counting
    // thread's wait after the mode switch) must not pay a full-frame conversion per poll.
    if (convertedSlot == newest && convertedFrame == slotFrame[newest])
        return rgb;
    // The slot is marked while it is converted, so the grabber leaves it alone but
    // goes on filling the other three (the lock is not held over the conversion).
    convertingSlot = newest;
    const uint64_t frame = slotFrame[newest];
    unsigned char* const src = slot[newest];
    unsigned char* const out = rgb;
    const int w = width;
    const int h = height;
    lock.unlock();
    sws_yuv2rgb24(w, h, src, out);
    lock.lock();
    convertingSlot = -1;
    convertedSlot = newest;
    convertedFrame = frame;
    framesConverted.fetch_add(1);
    lock.unlock();
    frameCond.notify_all();
    return out;
}

unsigned char* OV5642Camera::getResizedFrame(unsigned char*, int type)
{
    static const int sizes[3][2] = {{640, 480}, {1280, 960}, {2592, 1944}};
    if (type < 0 || type > 2)
        return nullptr;
    unsigned char* frame = getFrame(false, 40, 20, 100);
    if (frame == nullptr)
        return nullptr;
    // The result belongs to the calling thread and stays valid until its next call.
    thread_local std::vector<unsigned char> resized;
    const int w = sizes[type][0];
    const int h = sizes[type][1];
    resized.resize(static_cast<size_t>(w) * h * 3);
    const cv::Mat src(height, width, CV_8UC3, frame);
    cv::Mat dst(h, w, CV_8UC3, resized.data());
    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
    return resized.data();
}

void* video_grabber_thread(void* camera)
{
    auto* cam = static_cast<OV5642Camera*>(camera);
    kplat::VideoBackend& dev = kplat::video();
    const size_t slotBytes = static_cast<size_t>(cam->width) * static_cast<size_t>(cam->height) * 2;
    while (cam->isOpen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int ready = dev.waitReadable(cam->fd, kFrameWaitMs);
        if (ready <= 0)
            continue;
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (dev.ioctl(cam->fd, VIDIOC_DQBUF, &b) < 0)
            continue;
        if (b.index < cam->bufferCount && b.index < 4) {
            std::unique_lock<std::mutex> lock(cam->frameMutex);
            // A consumer converting this very slot finishes first (one conversion,
            // tens of milliseconds at most); the bound keeps close() from waiting on it.
            cam->frameCond.wait_for(lock, std::chrono::milliseconds(kFrameWaitMs), [cam, &b] {
                return cam->convertingSlot != static_cast<int>(b.index) || !cam->isOpen;
            });
            const OV5642MappedBuffer& mapped = cam->buffers[b.index];
            // bytesused comes from the driver; the slot holds one frame of the format set.
            const size_t n = std::min({static_cast<size_t>(b.bytesused), slotBytes, mapped.length});
            if (cam->slot[b.index] != nullptr)
                std::memcpy(cam->slot[b.index], mapped.start, n);
            ++cam->slotFrame[b.index];
            g_buf = b;
            cam->framesGrabbed.fetch_add(1);
            lock.unlock();
            // A getFrame right after open waits for this first frame.
            cam->frameCond.notify_all();
        }
        if (dev.ioctl(cam->fd, VIDIOC_QBUF, &b) < 0)
            std::fprintf(stderr, "video_grabber_thread VIDIOC_QBUF!\n");
    }
    return nullptr;
}

bool OV5642Camera::waitForGrab(uint64_t seen, unsigned ms) const
{
    for (unsigned i = 0; i < ms && framesGrabbed.load() == seen && isOpen; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return framesGrabbed.load() != seen;
}

// ---------------------------------------------------------------- conversion

namespace {

// The YUYV-to-RGB24 conversion of getFrame, in row bands converted at once. Each band has its own
// swscale context, made once per frame size and kept: there is no vertical scaling and YUYV
// carries its chroma within a row, so a band gives the same bytes as the whole frame in one call.
class BandedYuyvConverter {
public:
    ~BandedYuyvConverter() { release(); }
    void convert(int width, int height, const unsigned char* yuyv, unsigned char* rgb)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (width != width_ || height != height_)
            prepare(width, height);
        const int bands = static_cast<int>(contexts_.size());
        if (bands == 0)
            return;
        cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
            for (int b = r.start; b < r.end; ++b) {
                const int y0 = firstRow_[b];
                const uint8_t* src[4] = {yuyv + static_cast<size_t>(y0) * width * 2, nullptr, nullptr, nullptr};
                const int srcStride[4] = {width * 2, 0, 0, 0};
                uint8_t* dst[4] = {rgb + static_cast<size_t>(y0) * width * 3, nullptr, nullptr, nullptr};
                const int dstStride[4] = {width * 3, 0, 0, 0};
                sws_scale(contexts_[b], src, srcStride, 0, firstRow_[b + 1] - y0, dst, dstStride);
            }
        }, bands);
    }

private:
    void release()
    {
        for (SwsContext* c : contexts_)
            sws_freeContext(c);
        contexts_.clear();
        firstRow_.clear();
        width_ = height_ = 0;
    }
    void prepare(int width, int height)
    {
        release();
        if (width <= 0 || height <= 0)
            return;
        const int bands = std::max(1, std::min(kMaxBands, height / 64));
        firstRow_.push_back(0);
        for (int b = 0; b < bands; ++b) {
            const int y1 = static_cast<int>(static_cast<long long>(height) * (b + 1) / bands);
            SwsContext* c = sws_getContext(width, y1 - firstRow_.back(), AV_PIX_FMT_YUYV422, width,
                                           y1 - firstRow_.back(), AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                           nullptr, nullptr);
            if (c == nullptr) {
                release();
                return;
            }
            contexts_.push_back(c);
            firstRow_.push_back(y1);
        }
        width_ = width;
        height_ = height;
    }

    static constexpr int kMaxBands = 16;
    std::mutex mutex_;
    int width_ = 0;
    int height_ = 0;
    std::vector<SwsContext*> contexts_;
    std::vector<int> firstRow_;
};

}  // namespace

void sws_yuv2rgb24(int width, int height, unsigned char* yuyv, unsigned char* rgb)
{
    static BandedYuyvConverter converter;
    converter.convert(width, height, yuyv, rgb);
}

void sws_yuv2rgb24_single(int width, int height, const unsigned char* yuyv, unsigned char* rgb)
{
    SwsContext* ctx = sws_getContext(width, height, AV_PIX_FMT_YUYV422, width, height, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (ctx == nullptr)
        return;
    const uint8_t* src[4] = {yuyv, nullptr, nullptr, nullptr};
    const int srcStride[4] = {width * 2, 0, 0, 0};
    uint8_t* dst[4] = {rgb, nullptr, nullptr, nullptr};
    const int dstStride[4] = {width * 3, 0, 0, 0};
    sws_scale(ctx, src, srcStride, 0, height, dst, dstStride);
    sws_freeContext(ctx);
}

namespace {

inline unsigned char clampFixed(int v)
{
    // v is in units of 1/256.
    if (v > 65535)
        return 255;
    if (v < 256)
        return 0;
    return static_cast<unsigned char>(v >> 8);
}

// type 1 R G B, 2 B G R, 3 R G B 0, 4 B G R 0.
void ccvt_yuyv(int width, int height, const unsigned char* src, unsigned char* dst, int type)
{
    const bool bgr = type == 2 || type == 4;
    const bool pad = type == 3 || type == 4;
    const long pairs = static_cast<long>(width) * height / 2;
    for (long i = 0; i < pairs; ++i) {
        const int y0 = src[0];
        const int u = src[1] - 128;
        const int y1 = src[2];
        const int v = src[3] - 128;
        src += 4;
        for (int y : {y0, y1}) {
            const unsigned char r = clampFixed(256 * y + 359 * v);
            const unsigned char g = clampFixed(256 * y - 88 * u - 183 * v);
            const unsigned char b = clampFixed(256 * y + 454 * u);
            *dst++ = bgr ? b : r;
            *dst++ = g;
            *dst++ = bgr ? r : b;
            if (pad)
                *dst++ = 0;
        }
    }
}

}  // namespace

void ccvt_yuyv_rgb24(int width, int height, const unsigned char* yuyv, unsigned char* out)
{
    ccvt_yuyv(width, height, yuyv, out, 1);
}

void ccvt_yuyv_bgr24(int width, int height, const unsigned char* yuyv, unsigned char* out)
{
    ccvt_yuyv(width, height, yuyv, out, 2);
}
