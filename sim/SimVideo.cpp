#include "SimVideo.h"

#include "LensModel.h"
#include "SensorModel.h"
#include "SlideScene.h"
#include "Sleep.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <thread>

namespace sim {

namespace {

constexpr int kSensorWidth = 2592;
constexpr int kSensorHeight = 1944;
// Buffer offsets are whole multiples of this.
constexpr size_t kPageSize = 4096;
// Extra bytes a buffer carries (and bytesused reports) with oversizeBytesUsed.
constexpr size_t kOversize = 8192;
constexpr size_t kDequeueHistory = 64;

// Rounds up to whole pages. A 2592x1944 frame of 10077696 bytes becomes 2461 pages, 10080256
// bytes; a 640x480 frame of 614400 bytes is exactly 150 pages and stays as it is.
size_t alignedLength(size_t length)
{
    return (length + kPageSize - 1) / kPageSize * kPageSize;
}

// Sets errno and gives the -1 of a failed system call, so that a caller can do both in one return
// statement.
int fail(int err)
{
    errno = err;
    return -1;
}

// The default scene is costly to draw; it is made once per process.
const cv::Mat& defaultScene()
{
    static std::once_flag once;
    static cv::Mat scene;
    // Threads that come here during the drawing wait for it. The environment variable is read in
    // this one run, so changing it later has no effect in the same process.
    std::call_once(once, [] {
        const QString file = QString::fromLocal8Bit(qgetenv("KESTA_SIM_SCENE"));
        if (!file.isEmpty()) {
            QString problem;
            scene = sceneFromFile(file, &problem);
            // Whoever named a scene expects to count it: say why it is not used as it is.
            if (!problem.isEmpty())
                std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        }
        // Covers both cases: no file named, and a file that could not be read.
        if (scene.empty())
            scene = generateSlide(SlideParams{}).rgb;
    });
    return scene;
}

// Gaussian defocus; wide blurs are done on a reduced image, which looks the same
// and keeps a lens sweep in 5M fast.
cv::Mat defocusFast(const cv::Mat& src, double sigma)
{
    cv::Mat out;
    // Below the sharp limit the blur is skipped, and the caller still gets a picture of its own.
    if (sigma < SimVideo::kSharpSigma) {
        out = src.clone();
    } else if (sigma <= 4.0) {
        cv::GaussianBlur(src, out, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
    } else {
        // The picture shrinks by sigma / 2, so that a blur of 2 on the small one equals the wanted
        // blur at full size. With sigma 8 it shrinks to a quarter, and 2 pixels there are 8 here.
        // The lower limit of 1 keeps a small picture from shrinking to nothing.
        const double f = sigma / 2.0;
        cv::Mat small;
        const cv::Size smallSize(std::max(1, static_cast<int>(src.cols / f)), std::max(1, static_cast<int>(src.rows / f)));
        cv::resize(src, small, smallSize, 0, 0, cv::INTER_AREA);
        cv::GaussianBlur(small, small, cv::Size(), 2.0, 2.0, cv::BORDER_REFLECT);
        cv::resize(small, out, src.size(), 0, 0, cv::INTER_LINEAR);
    }
    return out;
}

// The factor is in units of 1/1024: 0x04 0x00 gives 1.0 and 0x06 0x00 gives 1.5. Zero, the value
// after power-up, counts as 1.0 too; taken literally it would make the channel black.
double whiteBalance(uint8_t hi, uint8_t lo)
{
    const int v = (hi << 8) | lo;
    return v == 0 ? 1.0 : v / 1024.0;
}

}  // namespace

cv::Mat sceneFromFile(const QString& file, QString* problem)
{
    // A message in problem does not by itself mean failure: an unreadable file gives a message and
    // an empty picture, a file of another size gives a message and a usable scaled picture.
    // Callers tell the two apart by testing the picture.
    const std::string name = QFile::encodeName(file).toStdString();
    cv::Mat bgr = cv::imread(name, cv::IMREAD_COLOR);
    if (bgr.empty()) {
        if (problem)
            *problem = QStringLiteral("KESTA_SIM_SCENE: cannot read \"%1\" as an image; the synthetic slide is used")
                           .arg(file);
        return {};
    }
    cv::Mat scene;
    // OpenCV loads colours as blue, green, red, while the scene and the white balance factors are
    // in the order red, green, blue.
    cv::cvtColor(bgr, scene, cv::COLOR_BGR2RGB);
    if (scene.cols != kSensorWidth || scene.rows != kSensorHeight) {
        if (problem)
            *problem = QStringLiteral("KESTA_SIM_SCENE: \"%1\" is %2x%3, not %4x%5; it is scaled to that size")
                           .arg(file)
                           .arg(scene.cols)
                           .arg(scene.rows)
                           .arg(kSensorWidth)
                           .arg(kSensorHeight);
        // Width and height are scaled separately, so a picture with other proportions comes out
        // stretched.
        cv::resize(scene, scene, cv::Size(kSensorWidth, kSensorHeight), 0, 0, cv::INTER_AREA);
    } else if (problem) {
        problem->clear();
    }
    return scene;
}

void rgbToYuyv(const cv::Mat& rgb, uint8_t* yuyv)
{
    // Two neighbouring pixels share one U and one V, hence the even width. The target must hold
    // cols * rows * 2 bytes.
    CV_Assert(rgb.type() == CV_8UC3 && rgb.cols % 2 == 0);
    const int w = rgb.cols;
    // Rows are converted in parallel; each writes its own stretch of the target, so no lock is
    // needed.
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uint8_t* s = rgb.ptr<uint8_t>(y);
            uint8_t* d = yuyv + static_cast<size_t>(y) * w * 2;
            for (int x = 0; x < w; x += 2) {
                const int r0 = s[0], g0 = s[1], b0 = s[2];
                const int r1 = s[3], g1 = s[4], b1 = s[5];
                s += 6;
                // White gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235, and black gives 16.
                // Brightness stays within 16 to 235 and needs no clamp.
                const int y0 = ((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16;
                const int y1 = ((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16;
                // The colour sums cover both pixels, so the shift is 9 instead of 8, which halves
                // them to the average; 256 is the matching rounding term. For grey the weights
                // cancel out and U and V are both 128.
                const int u = ((-38 * (r0 + r1) - 74 * (g0 + g1) + 112 * (b0 + b1) + 256) >> 9) + 128;
                const int v = ((112 * (r0 + r1) - 94 * (g0 + g1) - 18 * (b0 + b1) + 256) >> 9) + 128;
                d[0] = static_cast<uint8_t>(y0);
                d[1] = static_cast<uint8_t>(std::clamp(u, 0, 255));
                d[2] = static_cast<uint8_t>(y1);
                d[3] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                d += 4;
            }
        }
    });
}

SimVideo::SimVideo()
{
    // A new object and a reset one start from the same state.
    reset();
}

SimVideo::~SimVideo() = default;

void SimVideo::reset()
{
    std::lock_guard<std::mutex> lock(mu_);
    releaseBuffersLocked();
    faults_ = VideoFaults{};
    deliveredSinceFaults_ = 0;
    stats_ = VideoStats{};
    renderCount_ = 0;
    fds_.clear();
    ownerFd_ = -1;
    width_ = 640;
    height_ = 480;
    sequence_ = 0;
    freeRunning_ = qgetenv("KESTA_SIM_VIDEO") != "deterministic";
    std::lock_guard<std::mutex> rlock(renderMu_);
    scene_.release();
    ++sceneId_;
    opticsKey_ = OpticsKey{};
    frameKey_ = FrameKey{};
}

void SimVideo::setFreeRunning(bool on)
{
    std::lock_guard<std::mutex> lock(mu_);
    freeRunning_ = on;
    // The schedule starts from now, so time spent in the other mode does not count as missed
    // frames.
    nextFrame_ = std::chrono::steady_clock::now();
}

bool SimVideo::freeRunning() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return freeRunning_;
}

void SimVideo::setFaults(const VideoFaults& f)
{
    std::lock_guard<std::mutex> lock(mu_);
    faults_ = f;
    deliveredSinceFaults_ = 0;
}

VideoFaults SimVideo::faults() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return faults_;
}

VideoStats SimVideo::stats() const
{
    std::lock_guard<std::mutex> lock(mu_);
    // The running counters are copied, and the values that follow are filled in from the present
    // state.
    VideoStats s = stats_;
    s.openFds = static_cast<int>(fds_.size());
    s.allocatedBuffers = static_cast<int>(buffers_.size());
    s.mappedBuffers = 0;
    // Counts buffers, not mappings: one buffer mapped twice adds 1.
    for (const Buffer& b : buffers_)
        s.mappedBuffers += b.maps > 0 ? 1 : 0;
    s.streaming = streaming_;
    s.renders = renderCount_.load();
    s.width = width_;
    s.height = height_;
    return s;
}

void SimVideo::setScene(const cv::Mat& rgb)
{
    // The picture must be 8-bit with three channels, in the order red, green, blue. The scene
    // keeps its own copy, so the caller may change its picture afterwards.
    CV_Assert(rgb.type() == CV_8UC3);
    std::lock_guard<std::mutex> lock(renderMu_);
    // Into a picture of its own: scene_ may share the pixels of the default scene,
    // which resize would otherwise paint over (same size and type, no reallocation).
    cv::Mat scene;
    if (rgb.cols != kSensorWidth || rgb.rows != kSensorHeight)
        cv::resize(rgb, scene, cv::Size(kSensorWidth, kSensorHeight), 0, 0, cv::INTER_AREA);
    else
        scene = rgb.clone();
    scene_ = scene;
    ++sceneId_;
}

void SimVideo::useDefaultScene()
{
    std::lock_guard<std::mutex> lock(renderMu_);
    // An empty scene_ stands for the default one; sceneLocked() puts it in at the next use.
    scene_.release();
    ++sceneId_;
}

const cv::Mat& SimVideo::sceneLocked()
{
    // The caller holds renderMu_. This step can raise sceneId_, so code that compares or stores
    // the id must call this method first.
    if (scene_.empty()) {
        scene_ = defaultScene();  // shares the pixels; the scene is never written
        ++sceneId_;
    }
    return scene_;
}

// ---------------------------------------------------------------- device calls

int SimVideo::open(const char* devicePath, int)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (faults_.noDevice || devicePath == nullptr || std::strcmp(devicePath, "/dev/video0") != 0)
        return fail(ENOENT);
    const int fd = nextFd_++;
    // Several descriptors may be open at once. Opening claims nothing; a descriptor becomes the
    // owner when it gets buffers.
    fds_.push_back(fd);
    return fd;
}

int SimVideo::close(int fd)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = std::find(fds_.begin(), fds_.end(), fd);
    if (it == fds_.end())
        return fail(EBADF);
    fds_.erase(it);
    // Closing the owner stops its stream and frees its buffers, as the driver does.
    if (fd == ownerFd_)
        releaseBuffersLocked();
    return 0;
}

int SimVideo::ioctl(int fd, unsigned long request, void* arg)
{
    // Held for the whole request, so the methods called from the switch use the device state
    // without locking it themselves.
    std::lock_guard<std::mutex> lock(mu_);
    if (std::find(fds_.begin(), fds_.end(), fd) == fds_.end())
        return fail(EBADF);
    if (arg == nullptr)
        return fail(EFAULT);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = v4l2_capability{};
        // The struct was zeroed just before and the last byte is left out of the copy, so the
        // names end in a zero.
        std::strncpy(reinterpret_cast<char*>(cap->driver), "sim-ov5642", sizeof cap->driver - 1);
        std::strncpy(reinterpret_cast<char*>(cap->card), "Simulated OV5642", sizeof cap->card - 1);
        cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        f->fmt.pix.width = static_cast<unsigned>(width_);
        f->fmt.pix.height = static_cast<unsigned>(height_);
        f->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        f->fmt.pix.field = V4L2_FIELD_NONE;
        f->fmt.pix.bytesperline = static_cast<unsigned>(width_) * 2;
        f->fmt.pix.sizeimage = static_cast<unsigned>(width_ * height_) * 2;
        return 0;
    }
    case VIDIOC_S_FMT: return setFormat(arg);
    case VIDIOC_REQBUFS: return requestBuffers(fd, arg);
    case VIDIOC_QUERYBUF: return queryBuffer(arg);
    case VIDIOC_QBUF: return queueBuffer(arg);
    case VIDIOC_DQBUF: return dequeueBuffer(arg);
    case VIDIOC_STREAMON: return streamOn(fd);
    case VIDIOC_STREAMOFF: return streamOff(fd);
    // The errno the kernel uses for a request that a device does not know.
    default: return fail(ENOTTY);
    }
}

int SimVideo::setFormat(void* arg)
{
    // The request's width alone picks the mode: up to 640 gives 640x480, up to 1280 gives
    // 1280x960, anything wider the full sensor. A request for 800x600 thus ends as 1280x960. The
    // chosen values are written back into the caller's struct, which the caller has to read to
    // know what it got.
    auto* f = static_cast<v4l2_format*>(arg);
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return fail(EINVAL);
    if (faults_.failSetFormat)
        return fail(EIO);
    if (streaming_ || (faults_.busyWhileAllocated && !buffers_.empty()))
        return fail(EBUSY);
    ++stats_.setFormatCalls;
    // The three sensor modes; anything else is adjusted to the nearest, as drivers do.
    int w = 2592, h = 1944;
    if (faults_.wrongFormat || f->fmt.pix.width <= 640) {
        w = 640;
        h = 480;
    } else if (f->fmt.pix.width <= 1280) {
        w = 1280;
        h = 960;
    }
    width_ = w;
    height_ = h;
    f->fmt.pix.width = static_cast<unsigned>(w);
    f->fmt.pix.height = static_cast<unsigned>(h);
    f->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    f->fmt.pix.field = V4L2_FIELD_NONE;
    f->fmt.pix.bytesperline = static_cast<unsigned>(w) * 2;
    f->fmt.pix.sizeimage = static_cast<unsigned>(w * h) * 2;
    f->fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
    // The driver programs the mode's window at each format change: the whole
    // sensor (the crop of setCrop is gone until it is written again).
    SensorModel& s = sensor();
    // High byte first, as renderInto() puts them together again: 2592 is 0x0A20, stored as 0x0A
    // and 0x20, and 1944 is 0x0798, stored as 0x07 and 0x98.
    s.setReg(0x3804, kSensorWidth >> 8);
    s.setReg(0x3805, kSensorWidth & 0xFF);
    s.setReg(0x3806, kSensorHeight >> 8);
    s.setReg(0x3807, kSensorHeight & 0xFF);
    return 0;
}

int SimVideo::requestBuffers(int fd, void* arg)
{
    auto* req = static_cast<v4l2_requestbuffers*>(arg);
    if (req->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req->memory != V4L2_MEMORY_MMAP)
        return fail(EINVAL);
    if (faults_.failRequestBuffers)
        return fail(ENOMEM);
    // The first descriptor to get buffers owns them, and others are refused until the buffers are
    // released.
    if (ownerFd_ != -1 && ownerFd_ != fd)
        return fail(EBUSY);
    if (streaming_)
        return fail(EBUSY);
    // A mapping is a pointer straight into a buffer's memory, so the old set cannot be replaced
    // until the caller has unmapped it.
    for (const Buffer& b : buffers_)
        if (b.maps > 0)
            return fail(EBUSY);
    // Each accepted request drops the old set first; a count of 0 is the way to release without
    // allocating.
    releaseBuffersLocked();
    if (req->count == 0) {
        ++stats_.releaseCalls;
        return 0;
    }
    // Without the fault, at most four buffers are granted, whatever was asked. The fault's number
    // is taken as it is, and 0 leaves the device without an owner. The caller finds the result in
    // req->count.
    const unsigned granted =
        faults_.grantBuffers >= 0 ? static_cast<unsigned>(faults_.grantBuffers) : std::min(req->count, 4u);
    const size_t frameLength = static_cast<size_t>(width_) * height_ * 2;
    // The extra bytes are part of the allocation, so oversizeBytesUsed has to be set before the
    // buffers are requested to have its full effect.
    const size_t length = frameLength + (faults_.oversizeBytesUsed ? kOversize : 0);
    buffers_.resize(granted);
    for (Buffer& b : buffers_) {
        b.data.assign(length, 0);
        b.length = length;
    }
    req->count = granted;
    ownerFd_ = granted > 0 ? fd : -1;
    return 0;
}

int SimVideo::queryBuffer(void* arg)
{
    auto* b = static_cast<v4l2_buffer*>(arg);
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= buffers_.size())
        return fail(EINVAL);
    if (faults_.failQueryBuffer)
        return fail(EIO);
    const Buffer& buf = buffers_[b->index];
    b->memory = V4L2_MEMORY_MMAP;
    b->length = static_cast<unsigned>(buf.length);
    // The offset is the key by which mmap() finds the buffer again. At full size buffer 1 has the
    // offset 10080256, one page-aligned length.
    b->m.offset = static_cast<unsigned>(b->index * alignedLength(buf.length));
    b->flags = (buf.queued ? V4L2_BUF_FLAG_QUEUED : 0) | (buf.maps > 0 ? V4L2_BUF_FLAG_MAPPED : 0);
    b->bytesused = 0;
    return 0;
}

int SimVideo::queueBuffer(void* arg)
{
    auto* b = static_cast<v4l2_buffer*>(arg);
    if (faults_.failQueueBuffer)
        return fail(EIO);
    // A buffer that is already queued is refused; its index would otherwise stand in queue_ twice
    // and be delivered twice.
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || b->index >= buffers_.size() ||
        buffers_[b->index].queued)
        return fail(EINVAL);
    buffers_[b->index].queued = true;
    // First in, first out: dequeueBuffer() takes from the front. Queuing is allowed before the
    // stream is on.
    queue_.push_back(b->index);
    return 0;
}

std::chrono::milliseconds SimVideo::periodLocked() const
{
    return std::chrono::milliseconds(width_ >= kSensorWidth ? kPeriodMsFull : kPeriodMsSmall);
}

bool SimVideo::stalledLocked() const
{
    return faults_.noFrames ||
           (faults_.stallAfterFrames >= 0 && deliveredSinceFaults_ >= uint64_t(faults_.stallAfterFrames));
}

bool SimVideo::frameReadyLocked(std::chrono::steady_clock::time_point now) const
{
    if (!streaming_ || queue_.empty() || stalledLocked() || !sensor().powered())
        return false;
    return !freeRunning_ || now >= nextFrame_;
}

int SimVideo::dequeueBuffer(void* arg)
{
    auto* b = static_cast<v4l2_buffer*>(arg);
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP)
        return fail(EINVAL);
    if (!streaming_)
        return fail(EINVAL);
    const auto now = std::chrono::steady_clock::now();
    if (!frameReadyLocked(now))
        return fail(EAGAIN);  // the camera opens the device non-blocking
    const unsigned index = queue_.front();
    queue_.erase(queue_.begin());
    Buffer& buf = buffers_[index];
    buf.queued = false;

    const size_t frameLength = static_cast<size_t>(width_) * height_ * 2;
    if (faults_.zeroFrames) {
        std::fill(buf.data.begin(), buf.data.end(), 0x00);
    } else if (faults_.ffFrames) {
        std::fill(buf.data.begin(), buf.data.end(), 0xFF);
    } else {
        renderInto(buf.data.data(), width_, height_);
    }

    if (freeRunning_) {
        const auto period = periodLocked();
        nextFrame_ += period;
        if (nextFrame_ + period < now)
            nextFrame_ = now;  // a slow reader misses frames rather than getting a burst
    }

    *b = v4l2_buffer{};
    b->index = index;
    b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b->memory = V4L2_MEMORY_MMAP;
    b->bytesused = static_cast<unsigned>(faults_.oversizeBytesUsed ? buf.length : frameLength);
    b->length = static_cast<unsigned>(buf.length);
    b->flags = V4L2_BUF_FLAG_DONE | (buf.maps > 0 ? V4L2_BUF_FLAG_MAPPED : 0);
    b->field = V4L2_FIELD_NONE;
    b->sequence = sequence_++;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    b->timestamp.tv_sec = static_cast<time_t>(us / 1000000);
    b->timestamp.tv_usec = static_cast<suseconds_t>(us % 1000000);
    b->m.offset = static_cast<unsigned>(index * alignedLength(buf.length));

    ++stats_.framesDelivered;
    ++deliveredSinceFaults_;
    stats_.dequeueOrder.push_back(index);
    if (stats_.dequeueOrder.size() > kDequeueHistory)
        stats_.dequeueOrder.erase(stats_.dequeueOrder.begin());
    return 0;
}

int SimVideo::streamOn(int fd)
{
    if (faults_.failStreamOn)
        return fail(EIO);
    // The stream needs the owner's descriptor and allocated buffers; none has to be queued yet.
    if (ownerFd_ != fd || buffers_.empty())
        return fail(EINVAL);
    streaming_ = true;
    sequence_ = 0;
    // A free-running stream delivers its first frame one period after the start.
    nextFrame_ = std::chrono::steady_clock::now() + periodLocked();
    // A deterministic stream always has a frame ready: the first one is drawn
    // now (a full-size frame takes a few hundred milliseconds), not inside the
    // first dequeue. The dequeue still takes the state of its own moment: with
    // nothing changed it only copies the frame drawn here, and after a register
    // change (the camera writes its calibration after stream-on) it redraws
    // from the scene already scaled and defocused here.
    if (!freeRunning_ && !queue_.empty() && !faults_.zeroFrames && !faults_.ffFrames)
        renderInto(buffers_[queue_.front()].data.data(), width_, height_);
    return 0;
}

int SimVideo::streamOff(int fd)
{
    if (faults_.failStreamOff)
        return fail(EIO);
    if (ownerFd_ != -1 && ownerFd_ != fd)
        return fail(EBUSY);
    streaming_ = false;
    // The buffers stay allocated and mapped but lose their place in the queue, so the caller must
    // queue them again before a next stream can deliver.
    for (Buffer& b : buffers_)
        b.queued = false;
    queue_.clear();
    return 0;
}

void SimVideo::releaseBuffersLocked()
{
    // The caller holds mu_. This frees the memory that mmap() handed out, so pointers obtained
    // from it end here.
    buffers_.clear();
    queue_.clear();
    streaming_ = false;
    ownerFd_ = -1;
}

void* SimVideo::mmap(void*, size_t length, int, int, int fd, off_t offset)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (std::find(fds_.begin(), fds_.end(), fd) == fds_.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (faults_.failMmap) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    for (size_t i = 0; i < buffers_.size(); ++i) {
        Buffer& b = buffers_[i];
        // The offset must be exactly one that queryBuffer() reported. A shorter length is
        // accepted, a longer one is not.
        if (static_cast<size_t>(offset) == i * alignedLength(b.length) && length <= b.length) {
            // The caller gets the buffer's own memory, so a dequeued frame is visible there
            // without a copy. The count is what makes requestBuffers() refuse to replace a mapped
            // buffer.
            ++b.maps;
            return b.data.data();
        }
    }
    errno = EINVAL;
    return MAP_FAILED;
}

int SimVideo::munmap(void* addr, size_t)
{
    std::lock_guard<std::mutex> lock(mu_);
    for (Buffer& b : buffers_) {
        // Matched by the start address alone; the length is ignored, so one call takes back one
        // whole mapping.
        if (b.data.data() == addr && b.maps > 0) {
            --b.maps;
            return 0;
        }
    }
    return fail(EINVAL);
}

int SimVideo::waitReadable(int fd, int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    // The simulated instrument may run its waits faster (KESTA_SIM_SPEED).
    const double divisor = kplat::sleepDivisor();
    const auto deadline =
        clock::now() + std::chrono::microseconds(static_cast<long long>(timeoutMs * 1000.0 / divisor));
    for (;;) {
        clock::time_point next;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (std::find(fds_.begin(), fds_.end(), fd) == fds_.end())
                return fail(EBADF);
            // poll() on a V4L2 device that is not streaming, or has no buffer
            // queued, reports an error at once.
            if (!streaming_ || queue_.empty())
                return -1;
            const auto now = clock::now();
            if (frameReadyLocked(now))
                return 1;
            if (now >= deadline)
                return 0;
            const bool waitsForTick = freeRunning_ && !stalledLocked() && sensor().powered();
            next = waitsForTick ? std::min(nextFrame_, deadline) : std::min(now + std::chrono::milliseconds(5), deadline);
        }
        std::this_thread::sleep_until(next);
    }
}

// ---------------------------------------------------------------- rendering

void SimVideo::renderInto(uint8_t* dst, int width, int height)
{
    // Works in two cached stages. optics_ holds the cropped, scaled and blurred scene, and frame_
    // the lit YUYV picture made from it. A changed exposure redoes the second stage alone; a moved
    // lens or another window redoes both; with nothing changed the finished frame is just copied.
    std::lock_guard<std::mutex> lock(renderMu_);
    const SensorModel& s = sensor();
    const LensModel& l = lens();

    int winW = (s.reg(0x3804) << 8) | s.reg(0x3805);
    int winH = (s.reg(0x3806) << 8) | s.reg(0x3807);
    // A window of 0, as after power-up, or one larger than the sensor means the full sensor.
    if (winW <= 0 || winW > kSensorWidth)
        winW = kSensorWidth;
    if (winH <= 0 || winH > kSensorHeight)
        winH = kSensorHeight;
    winW = std::max(winW, 2);
    winH = std::max(winH, 2);

    const int lensPosition = l.position();
    const int focal = l.focalPosition();
    const double sigmaSensor = defocusSigma(lensPosition, focal);
    // Converts the blur from sensor pixels to output pixels. A blur of 4 is about 0.99 when the
    // full 2592 columns shrink to 640, but stays 4 when a window of 640 columns is shown at that
    // width.
    const double sigmaOut = sigmaSensor * width / winW;

    // Fetched before the key is filled in, because the call may raise sceneId_.
    const cv::Mat& scene = sceneLocked();
    OpticsKey ok;
    ok.w = width;
    ok.h = height;
    ok.winW = winW;
    ok.winH = winH;
    ok.blurMilli = static_cast<int>(std::lround(sigmaOut * 20.0));  // 0.05-pixel steps
    // The blur is the same on both sides of the focus but the contrast is not, so the signed
    // distance has to be in the key as well.
    ok.lensOffset = lensPosition - focal;
    ok.sceneId = sceneId_;
    if (!(ok == opticsKey_) || optics_.empty()) {
        // The window is centred on the sensor: 1296x972 starts at column 648 and row 486.
        const cv::Rect window((kSensorWidth - winW) / 2, (kSensorHeight - winH) / 2, winW, winH);
        cv::Mat scaled;
        const cv::Mat region = scene(window);
        // region is a view into the scene. Without the copy, the contrast step below would write
        // into the scene itself.
        if (winW == width && winH == height)
            scaled = region.clone();
        else
            cv::resize(region, scaled, cv::Size(width, height), 0, 0,
                       winW > width ? cv::INTER_AREA : cv::INTER_LINEAR);
        const double c = contrast(lensPosition, focal);
        if (c != 1.0) {
            // Around the empty slide's level: the background stays, the cells' deviation scales.
            const cv::Scalar level = sceneBackgroundLocked();
            cv::Mat f;
            scaled.convertTo(f, CV_32FC3, c);
            // With contrast 0.8 and a background of 200, a background pixel gives 160 + 40 = 200
            // and stays, while a cell of 100 gives 80 + 40 = 120. Floating point keeps the step
            // between from being clipped.
            f += level * (1.0 - c);
            f.convertTo(scaled, CV_8UC3);
        }
        // Drawn with the rounded blur of the key, not the exact one, so equal keys mean equal
        // pictures whichever lens position came first.
        optics_ = defocusFast(scaled, ok.blurMilli / 20.0);
        opticsKey_ = ok;
        frameKey_ = FrameKey{};
    }

    FrameKey fk;
    fk.optics = ok;
    fk.exposure = (s.reg(0x3501) << 8) | s.reg(0x3502);
    // Ten bits: the two low bits of 0x350A and all of 0x350B.
    fk.gain = ((s.reg(0x350A) & 0x03) << 8) | s.reg(0x350B);
    fk.wbR = (s.reg(0x3400) << 8) | s.reg(0x3401);
    fk.wbG = (s.reg(0x3402) << 8) | s.reg(0x3403);
    fk.wbB = (s.reg(0x3404) << 8) | s.reg(0x3405);
    fk.mode = width >= kSensorWidth ? 2 : (width >= 1280 ? 1 : 0);
    const size_t bytes = static_cast<size_t>(width) * height * 2;
    if (!(fk == frameKey_) || frame_.size() != bytes) {
        // Full size is four times as sensitive, so a quarter of the exposure gives the same
        // brightness; calibrationIniText() counts on this.
        const double sensitivity = fk.mode == 2 ? 4.0 : 1.0;
        // The reference exposure with gain 0 gives 1.0 in the smaller modes; a gain of 16 doubles
        // it.
        const double level = fk.exposure * sensitivity / kReferenceExposure * (1.0 + fk.gain / 16.0);
        const cv::Scalar factors(level * whiteBalance(s.reg(0x3400), s.reg(0x3401)),
                                 level * whiteBalance(s.reg(0x3402), s.reg(0x3403)),
                                 level * whiteBalance(s.reg(0x3404), s.reg(0x3405)));
        cv::Mat lit;
        // The result stays 8-bit and stops at 255, so an overexposed picture burns out to white
        // instead of wrapping round.
        cv::multiply(optics_, factors, lit);
        frame_.resize(bytes);
        rgbToYuyv(lit, frame_.data());
        frameKey_ = fk;
        // Counts real drawings; a frame served from the cache does not add to it.
        ++renderCount_;
    }
    std::memcpy(dst, frame_.data(), bytes);
}

double SimVideo::defocusSigma(int lensPosition, int focalPosition)
{
    return std::abs(lensPosition - focalPosition) * kDefocusPerStep;
}

double SimVideo::contrast(int lensPosition, int focalPosition)
{
    // The sign of the offset matters here: 1.0 at the focus, and opposite changes on its two
    // sides.
    return 1.0 - (lensPosition - focalPosition) * kContrastPerStep;
}

cv::Scalar SimVideo::sceneBackgroundLocked()
{
    const cv::Mat& scene = sceneLocked();
    // The median needs a pass over the whole scene, so it is kept until the scene's id changes.
    if (backgroundSceneId_ == sceneId_)
        return background_;
    // Per channel the median: most of a counting slide is empty.
    std::vector<cv::Mat> planes;
    cv::split(scene, planes);
    for (int ch = 0; ch < 3 && ch < static_cast<int>(planes.size()); ++ch) {
        int counts[256] = {};
        for (int y = 0; y < planes[ch].rows; ++y) {
            const uint8_t* row = planes[ch].ptr<uint8_t>(y);
            for (int x = 0; x < planes[ch].cols; ++x)
                ++counts[row[x]];
        }
        const long long half = static_cast<long long>(planes[ch].total()) / 2;
        long long sum = 0;
        int v = 0;
        // Stops at the first value where more than half of the pixels are counted. With 10 pixels,
        // three at 10 and seven at 200, the sum is 3 up to 199 and reaches 10 at 200, which is the
        // result.
        while (v < 255 && (sum += counts[v]) <= half)
            ++v;
        background_[ch] = v;
    }
    backgroundSceneId_ = sceneId_;
    return background_;
}

std::vector<uint8_t> SimVideo::renderNow(int width, int height)
{
    // Draws outside the stream: it needs no buffers and does not look at the sensor's power. It
    // shares the caches with the stream, and the width must be even for the YUYV packing.
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2);
    renderInto(out.data(), width, height);
    return out;
}

// ---------------------------------------------------------------- install and files

std::shared_ptr<SimVideo> videoBackend()
{
    static std::shared_ptr<SimVideo> device = std::make_shared<SimVideo>();
    return device;
}

SimVideo& video()
{
    return *videoBackend();
}

void installVideo()
{
    // The installed backend is the same object that video() returns, so faults and scenes set
    // there reach the program's camera calls.
    kplat::setVideoBackend(videoBackend());
}

void resetVideo()
{
    video().reset();
}

QString calibrationIniText()
{
    struct Section {
        const char* name;
        int exposure;
    };
    // All three sections aim at the same brightness: gain 0, white balance 0x0400 (a factor of
    // 1.0), and for 5M a quarter of the exposure against its fourfold sensitivity.
    const Section sections[3] = {{"VGA", SimVideo::kReferenceExposure},
                                 {"1280", SimVideo::kReferenceExposure},
                                 {"5M", SimVideo::kReferenceExposure / 4}};
    QString text;
    for (const Section& s : sections) {
        char buf[512];
        std::snprintf(buf, sizeof buf,
                      "[%s]\n0x3501=0x%02X\n0x3502=0x%02X\n0x350A=0x00\n0x350B=0x00\n"
                      "0x3400=0x04\n0x3401=0x00\n0x3402=0x04\n0x3403=0x00\n0x3404=0x04\n0x3405=0x00\n\n",
                      s.name, (s.exposure >> 8) & 0xFF, s.exposure & 0xFF);
        text += QString::fromLatin1(buf);
    }
    return text;
}

bool writeCalibrationIni(const QString& filePath)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure on
    // the way leaves an existing file as it was.
    QSaveFile f(filePath);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = calibrationIniText().toLatin1();
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

}  // namespace sim
