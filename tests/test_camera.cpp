// The camera driver on the simulated sensor and its V4L2 stream: power sequence,
// the three modes, calibration registers, brightness, crop, focus, the device's
// failures and the grabber's lifecycle.
#include "param_names.h"
#include "CellCounter.h"
#include "Install.h"
#include "LensModel.h"
#include "OV5642Camera.h"
#include "SensorModel.h"
#include "SimI2c.h"
#include "SimSysfs.h"
#include "SimVideo.h"
#include "Sleep.h"
#include "Video.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <linux/videodev2.h>

#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// Rendering and converting frames under ThreadSanitizer is many times slower.
#ifdef __SANITIZE_THREAD__
constexpr int kFrameWaitSeconds = 300;
#else
// This is an upper bound, not a fixed delay: freshFrame leaves its loop as soon as the frames
// arrive, so a passing test does not pay for it.
constexpr int kFrameWaitSeconds = 10;
#endif

// Indexed by mode, and in ResizedFrameHasTheAskedSize by resize type, together with kHeights. Mode
// 1 is 1280 x 960, for example.
const int kWidths[3] = {640, 1280, 2592};
const int kHeights[3] = {480, 960, 1944};

// Channel means on the 0 to 255 scale, in the R, G, B order of the camera's frames.
struct Means {
    double r = 0, g = 0, b = 0;
};

// Averages a packed RGB frame. The matrix wraps the caller's buffer without copying it, so w and h
// must be the size of the frame behind the pointer: a larger size reads past its end. The
// const_cast is there because cv::Mat takes a non-const pointer; nothing is written through it.
Means means(const unsigned char* rgb, int w, int h)
{
    const cv::Mat m(h, w, CV_8UC3, const_cast<unsigned char*>(rgb));
    const cv::Scalar s = cv::mean(m);
    return {s[0], s[1], s[2]};
}

// A quick slide: the empty background at 160 and dark cells, drawn in a few
// milliseconds (the synthetic counting slide has a test of its own below).
const cv::Mat& testScene()
{
    static const cv::Mat scene = [] {
        cv::Mat m(1944, 2592, CV_8UC3, cv::Scalar(160, 160, 160));
        cv::RNG rng(7);
        for (int i = 0; i < 1500; ++i) {
            // One draw a statement: the arguments of one call are evaluated in an order C++ leaves
            // open, which differs between amd64 and armhf.
            const int x = rng.uniform(20, 2572);
            const int y = rng.uniform(20, 1924);
            const cv::Point c(x, y);
            const int r = rng.uniform(6, 12);
            cv::circle(m, c, r, cv::Scalar(20, 20, 20), cv::FILLED, cv::LINE_AA);
            if (i % 3 == 0)
                cv::circle(m, c, r / 2, cv::Scalar(200, 200, 200), cv::FILLED, cv::LINE_AA);
        }
        return m;
    }();
    return scene;
}

class CameraTest : public ::testing::Test {
protected:
    // Builds a fresh world for each test: a temporary root, a reset simulator, the deterministic
    // stream and a calibration file. The camera itself is not made here, so a test can still set
    // faults before the device is first opened. A failed assertion here keeps the test body from
    // running.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The files a test writes and reads, the error log among them, sit under this temporary
        // directory, so each test starts with an empty log.
        qputenv("KESTA_ROOT", root.path().toLocal8Bit());
        sim::install();
        sim::reset();
        sim::video().setFreeRunning(false);
        sim::video().setScene(testScene());
        kplat::setSleepDivisor(100);
        // The calibration writer below needs its directory to exist. The same call also creates
        // the parent directory, from which errorLogLines reads errlog.
        QDir().mkpath(root.path() + "/root/Kesta");
        calPath = (root.path() + "/root/Kesta/Calibration_CUS.ini").toStdString();
        ASSERT_TRUE(sim::writeCalibrationIni(QString::fromStdString(calPath)));
        // The lens where the slide is sharp, as the instrument's start-up leaves it.
        ASSERT_TRUE(OV5642Camera::enableLiquidLens(static_cast<unsigned>(sim::lens().focalPosition())));
    }
    // The order matters. The camera goes first, because its destructor closes the device; the
    // counters are read next, so that they show what the camera left behind; the reset comes last,
    // since it would hide a leak if it ran before the checks.
    void TearDown() override
    {
        camera.reset();
        EXPECT_EQ(sim::video().stats().openFds, 0) << "/dev/video0 left open";
        EXPECT_EQ(sim::video().stats().allocatedBuffers, 0) << "V4L2 buffers left allocated";
        sim::reset();
        qunsetenv("KESTA_ROOT");
    }

    // Creates the camera at first use. After camera.reset() the next call builds a new object,
    // which is how tests recreate it. There is no lock, so the first call must not be made by two
    // threads at once.
    OV5642Camera& cam()
    {
        if (!camera)
            camera = std::make_unique<OV5642Camera>(true);
        return *camera;
    }

    // A frame dequeued after this call: waits until the device handed out two more
    // frames (the grabber has then copied the first of them), bounded.
    unsigned char* freshFrame(unsigned* index = nullptr)
    {
        // The count is taken from the device, not from the camera. If it stands at 7, the loop
        // ends at 9. The stream has to be running: with noFrames set, this would wait for the
        // whole bound.
        const uint64_t start = sim::video().stats().framesDelivered;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFrameWaitSeconds);
        while (sim::video().stats().framesDelivered < start + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // A timeout is recorded as a failure but does not stop the test: the function still
        // returns what getFrame gives, so callers check for null themselves.
        EXPECT_GE(sim::video().stats().framesDelivered, start + 2) << "no frames";
        unsigned i = 0;
        unsigned char* f = cam().getFrame(i, false, 40, 20, 100);
        if (index)
            *index = i;
        return f;
    }

    // A log that does not exist gives an empty list, the same as a log without entries. Empty
    // parts are skipped, so the newline that ends the last entry does not count as a line.
    QStringList errorLogLines() const
    {
        QFile f(root.path() + "/root/errlog");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // A picture of the sensor's full size in one grey, so that a frame's mean can be compared
    // directly with the grey times the expected light factor.
    void setUniformScene(int grey)
    {
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(grey, grey, grey)));
    }

    // Splits the exposure over two byte registers, high byte first: 1000 is 0x03E8, so 0x3501 gets
    // 0x03 and 0x3502 gets 0xE8. A failed ASSERT leaves only this helper; the calling test is
    // marked as failed but runs on.
    void setExposure(int e)
    {
        ASSERT_TRUE(cam().set(0x3501, static_cast<unsigned short>(e >> 8)));
        ASSERT_TRUE(cam().set(0x3502, static_cast<unsigned short>(e & 0xFF)));
    }

    QTemporaryDir root;
    std::string calPath;
    // Null until cam() is called. It is declared after root, so even without TearDown it would be
    // destroyed before the directory is removed.
    std::unique_ptr<OV5642Camera> camera;
};

// ---------------------------------------------------------------- power

TEST_F(CameraTest, ConstructionPowersAndDestructionUnpowersTheSensor)
{
    EXPECT_FALSE(sim::sensor().powered());
    cam();
    EXPECT_TRUE(sim::sensor().powered());
    EXPECT_EQ(sim::video().stats().openFds, 1);
    // The whole trace is compared, so both the order and the number of writes count: the pin is
    // exported before it is configured, and it is driven low before it goes high.
    const QStringList up = {"/sys/class/gpio/export 21", "/sys/class/gpio/gpio21_ph13/direction out",
                            "/sys/class/gpio/gpio21_ph13/value 0", "/sys/class/gpio/gpio21_ph13/value 1"};
    EXPECT_EQ(sim::sysfs().trace(), up);

    // Drops the power-up writes, so that the next comparison sees only what the destructor does.
    sim::sysfs().clearTrace();
    camera.reset();
    // The value must be written before the unexport, because the pin's directory in sysfs is gone
    // once it is unexported.
    const QStringList down = {"/sys/class/gpio/gpio21_ph13/value 0", "/sys/class/gpio/unexport 21"};
    EXPECT_EQ(sim::sysfs().trace(), down);
    EXPECT_FALSE(sim::sensor().powered());
    EXPECT_EQ(sim::video().stats().openFds, 0);
}

// ---------------------------------------------------------------- modes

class CameraModeTest : public CameraTest, public ::testing::WithParamInterface<int> {};

TEST_P(CameraModeTest, OpensStreamsAndCarriesTheCalibrationRegisters)
{
    const int mode = GetParam();
    // Width times height times three bytes for RGB: 640 x 480 x 3 = 921600 for mode 0.
    const int expectedBytes[3] = {921600, 3686400, 15116544};
    ASSERT_TRUE(cam().open(mode, calPath, false));
    EXPECT_TRUE(cam().isOpen);
    EXPECT_EQ(cam().width, kWidths[mode]);
    EXPECT_EQ(cam().height, kHeights[mode]);
    EXPECT_EQ(cam().frameBytes, expectedBytes[mode]);

    // The file's ten registers of this mode, in the sensor and in the shadow.
    const int exposure = mode == 2 ? 0x01F4 : 0x07D0;
    // Mode 2 gets 0x01F4 = 500 and the other modes 0x07D0 = 2000. Mode 2 is four times as
    // sensitive in the brightness cases below, so both settings give the same picture brightness.
    // For mode 2 the first two bytes are therefore 0x01 and 0xF4.
    const uint8_t expected[10] = {static_cast<uint8_t>(exposure >> 8), static_cast<uint8_t>(exposure & 0xFF), 0, 0,
                                  0x04, 0x00, 0x04, 0x00, 0x04, 0x00};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sim::sensor().reg(cam().regAddr[i]), expected[i]) << std::hex << cam().regAddr[i];
        EXPECT_EQ(cam().shadow[mode][i].reg, cam().regAddr[i]);
        EXPECT_EQ(cam().shadow[mode][i].value, expected[i]);
    }

    {
        const sim::VideoStats s = sim::video().stats();
        EXPECT_EQ(s.width, kWidths[mode]);
        EXPECT_EQ(s.allocatedBuffers, 4);
        EXPECT_EQ(s.mappedBuffers, 4);
        EXPECT_TRUE(s.streaming);
    }

    unsigned char* frame = freshFrame();
    ASSERT_NE(frame, nullptr);
    // The calibrated exposure puts the slide's empty background near 160 in green.
    cv::Mat green;
    cv::extractChannel(cv::Mat(cam().height, cam().width, CV_8UC3, frame), green, 1);
    // Reshaped to a single row so that one sort orders all pixels; the clone keeps the sort off
    // the original plane. The middle element is then the median, which dark cells cannot shift
    // while the background fills more than half of the picture.
    cv::Mat sorted = green.reshape(1, 1).clone();
    cv::sort(sorted, sorted, cv::SORT_ASCENDING);
    const int median = sorted.at<uint8_t>(0, sorted.cols / 2);
    EXPECT_NEAR(median, 160, 5);

    EXPECT_TRUE(cam().close());
    EXPECT_FALSE(cam().isOpen);
    // Read again after close, because the earlier snapshot in the inner block describes the
    // running stream.
    const sim::VideoStats s = sim::video().stats();
    EXPECT_EQ(s.allocatedBuffers, 0) << "close must hand the buffers back (REQBUFS 0)";
    EXPECT_EQ(s.mappedBuffers, 0);
    EXPECT_GE(s.releaseCalls, 1);
    EXPECT_FALSE(s.streaming);
    // A closed camera answers with null and not with the last picture, so callers must test the
    // pointer.
    EXPECT_EQ(cam().getFrame(false, 40, 20, 100), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, CameraModeTest, ::testing::Values(0, 1, 2),
    testnames::ByValue());

TEST_F(CameraTest, DefaultSceneIsTheSyntheticSlideWithItsBackgroundNear160)
{
    sim::video().useDefaultScene();
    ASSERT_TRUE(cam().open(1, calPath, false));
    unsigned char* frame = freshFrame();
    ASSERT_NE(frame, nullptr);
    cv::Mat green;
    cv::extractChannel(cv::Mat(960, 1280, CV_8UC3, frame), green, 1);
    // Finds the most frequent green level. This needs no knowledge of how many cells the slide
    // holds, as long as the background is the commonest single level. On a tie max_element takes
    // the lower one.
    int hist[256] = {};
    for (int i = 0; i < green.rows * green.cols; ++i)
        ++hist[green.data[i]];
    const int background = static_cast<int>(std::max_element(hist, hist + 256) - hist);
    EXPECT_NEAR(background, 160, 5);
    EXPECT_TRUE(cam().close());
}

// A scene of another size is scaled into a picture of its own: the default slide,
// shared by every device in the process, stays as it was drawn.
TEST_F(CameraTest, SceneOfAnotherSizeLeavesTheDefaultSceneAlone)
{
    // No camera is opened here, so no calibration is written. At the power-up exposure of 0 both
    // scenes would render black and the comparison would prove nothing; 0x07D0 = 2000 shows them
    // at their own brightness.
    sim::sensor().setReg(0x3501, 0x07);
    sim::sensor().setReg(0x3502, 0xD0);
    sim::video().useDefaultScene();
    const std::vector<uint8_t> before = sim::video().renderNow(640, 480);
    sim::video().setScene(cv::Mat(480, 640, CV_8UC3, cv::Scalar(7, 7, 7)));
    // Studio-range luma of grey 7 is about 16 + 7 x 219 / 255 = 22, below the limit of 30, while
    // the slide's background lies far above it.
    EXPECT_LT(sim::video().renderNow(640, 480)[0], 30) << "the small scene is shown";  // luma of grey 7
    sim::video().useDefaultScene();
    EXPECT_TRUE(sim::video().renderNow(640, 480) == before) << "the default scene was painted over";
}

TEST_F(CameraTest, Mode1ThenCloseThenMode2OnTheSameObject)
{
    ASSERT_TRUE(cam().open(1, calPath, false));
    ASSERT_NE(freshFrame(), nullptr);
    EXPECT_EQ(sim::sensor().reg(0x3502), 0xD0);
    ASSERT_TRUE(cam().close());

    // Real drivers refuse the format change while buffers are allocated; the simulated
    // device does the same by default, so this also shows close released them.
    ASSERT_TRUE(sim::video().faults().busyWhileAllocated);
    ASSERT_TRUE(cam().open(2, calPath, false));
    EXPECT_EQ(cam().width, 2592);
    EXPECT_EQ(cam().frameBytes, 15116544);
    EXPECT_EQ(sim::sensor().reg(0x3501), 0x01);
    EXPECT_EQ(sim::sensor().reg(0x3502), 0xF4);
    unsigned char* frame = freshFrame();
    ASSERT_NE(frame, nullptr);
    // The mean lies somewhat below the background of 160 because the dark cells pull it down,
    // hence the wide tolerance. It also shows that mode 2 got its own shorter exposure: with the
    // exposure of mode 1 the picture would be far too bright.
    EXPECT_NEAR(means(frame, 2592, 1944).g, 150, 25);
    EXPECT_TRUE(cam().close());
}

TEST_F(CameraTest, BuffersAreDequeuedRoundRobinWithOneFrameUsed)
{
    ASSERT_TRUE(cam().open(1, calPath, false));
    // Each call waits for at least two deliveries, so three calls give the six dequeues asserted
    // below, enough to pass index 3 and wrap round to 0.
    for (int i = 0; i < 3; ++i)
        freshFrame();
    // A copy, since the grabber goes on dequeuing while the list is checked.
    const std::vector<unsigned> order = sim::video().stats().dequeueOrder;
    ASSERT_GE(order.size(), 6u);
    // The buffers come back as 0, 1, 2, 3, 0, 1 and so on. That holds only if each buffer is
    // queued again after use and in the order it was taken out.
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], i % 4);
    EXPECT_TRUE(cam().close());
}

// The counting thread's wait after the switch to mode 2: getFrame called with no
// pause until the index changed four times, giving up after ten unchanged calls.
// Conversions back to back never starve the grabber: new frames keep arriving
// between them. Bounded by time (generously), not by a number of calls, since
// how many conversions fit between two frames depends on the machine.
TEST_F(CameraTest, BackToBackFrameRequestsStillSeeNewFrames)
{
    // The same object is opened once per kind of stream, so the close at the end of the first pass
    // has to leave it ready for the second open.
    for (bool freeRunning : {false, true}) {
        sim::video().setFreeRunning(freeRunning);
        ASSERT_TRUE(cam().open(2, calPath, false));
        unsigned last = 0;
        ASSERT_NE(freshFrame(&last), nullptr);
        int changes = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (changes < 4 && std::chrono::steady_clock::now() < deadline) {
            unsigned index = 0;
            ASSERT_NE(cam().getFrame(index, false, 40, 20, 100), nullptr);
            // Counts polls whose slot differs from that of the poll before, beginning with the
            // slot freshFrame returned. Repeated polls of one slot are allowed and do not reset
            // the count.
            if (index != last)
                ++changes;
            last = index;
        }
        EXPECT_EQ(changes, 4) << (freeRunning ? "free-running" : "deterministic");
        EXPECT_TRUE(cam().close());
    }
}

// A deterministic stream has its first frame ready at stream-on: it is drawn
// there, and the first dequeue only copies it; a register written in between
// (the camera writes its calibration after stream-on) is in the frame dequeued.
TEST_F(CameraTest, DeterministicStreamDrawsItsFirstFrameAtStreamOn)
{
    // This test plays the camera's part itself, with the usual V4L2 sequence on the device: set
    // format, request buffers, queue them, stream on, dequeue. No OV5642Camera exists here, so the
    // sensor has to be powered by hand.
    sim::video().setFreeRunning(false);
    sim::sensor().setPowered(true);
    setUniformScene(30);  // a new scene: nothing drawn yet
    kplat::VideoBackend& dev = sim::video();
    const int fd = dev.open("/dev/video0", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = 2592;
    fmt.fmt.pix.height = 1944;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    ASSERT_EQ(dev.ioctl(fd, VIDIOC_S_FMT, &fmt), 0);
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(dev.ioctl(fd, VIDIOC_REQBUFS, &req), 0);
    // The loop uses the count the driver wrote back into req, which may differ from the four asked
    // for. A buffer has to be queued before the device can fill it and hand it out.
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        ASSERT_EQ(dev.ioctl(fd, VIDIOC_QBUF, &b), 0);
    }
    sim::sensor().setReg(0x3501, 0x03);  // exposure 1000: half the scene's brightness
    sim::sensor().setReg(0x3502, 0xE8);
    // Taken just before stream-on, so the differences below count only the drawing done by
    // stream-on and the dequeues.
    const uint64_t before = sim::video().stats().renders;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    ASSERT_EQ(dev.ioctl(fd, VIDIOC_STREAMON, &type), 0);
    EXPECT_EQ(sim::video().stats().renders, before + 1);
    // A timeout of 0 does not wait, so a result of 1 means the frame was there already.
    EXPECT_EQ(dev.waitReadable(fd, 0), 1);
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(dev.ioctl(fd, VIDIOC_DQBUF, &b), 0);
    EXPECT_EQ(sim::video().stats().renders, before + 1);
    // The dequeue filled in b.length and b.m.offset, which tell where this buffer is mapped.
    void* first = dev.mmap(nullptr, b.length, 0, 0, fd, b.m.offset);
    ASSERT_NE(first, MAP_FAILED);
    // The first byte of a YUYV picture is the luma of its first pixel. It is copied into a
    // variable because the buffer is unmapped and handed back before the second frame is compared
    // with it.
    const int firstLuma = static_cast<const uint8_t*>(first)[0];
    dev.munmap(first, b.length);
    ASSERT_EQ(dev.ioctl(fd, VIDIOC_QBUF, &b), 0);
    // Twice the exposure: the next dequeue draws anew, twice as bright.
    sim::sensor().setReg(0x3501, 0x07);
    sim::sensor().setReg(0x3502, 0xD0);
    // The structure is reused: type and memory are still set, and the driver overwrites index,
    // length and offset. The second mapping must therefore use the new offset and not the first
    // one.
    ASSERT_EQ(dev.ioctl(fd, VIDIOC_DQBUF, &b), 0);
    EXPECT_EQ(sim::video().stats().renders, before + 2);
    void* second = dev.mmap(nullptr, b.length, 0, 0, fd, b.m.offset);
    ASSERT_NE(second, MAP_FAILED);
    EXPECT_GT(static_cast<const uint8_t*>(second)[0], firstLuma + 20) << firstLuma;
    dev.munmap(second, b.length);
    // Only the descriptor is closed, with no request for zero buffers. TearDown then expects both
    // no open descriptor and no allocated buffer, so closing must free them.
    ASSERT_EQ(dev.ioctl(fd, VIDIOC_STREAMOFF, &type), 0);
    dev.close(fd);
}

// Right after open the grabber has delivered nothing: the first request waits for the first
// frame of this open instead of converting the empty slot (all green), also after a reopen in
// another mode (whose slots are new).
TEST_F(CameraTest, FrameRightAfterOpenIsOneTheSensorDelivered)
{
    setUniformScene(120);
    for (int mode : {1, 2, 1}) {
        ASSERT_TRUE(cam().open(mode, calPath, false));
        unsigned char* frame = cam().getFrame(false, 40, 20, 100);
        ASSERT_NE(frame, nullptr) << mode;
        int green = -1, pink = -1, black = -1;
        cam().checkGreenPinkBlackImage1(frame, green, pink, black);
        EXPECT_EQ(green, 0) << mode;
        EXPECT_GT(sim::video().stats().framesDelivered, 0u);
        EXPECT_GT(means(frame, cam().width, cam().height).g, 60) << mode;
        EXPECT_TRUE(cam().close());
    }
}

// Without frames, requests keep returning the same slot: the path a reader
// takes when no new frame comes, reached without any timing.
TEST_F(CameraTest, WithoutFramesRequestsKeepTheSameSlot)
{
    sim::VideoFaults f;
    // Set before open, so that not even a first frame reaches the slots.
    f.noFrames = true;
    sim::video().setFaults(f);
    ASSERT_TRUE(cam().open(2, calPath, false));
    // 99 is no valid slot, so a getFrame that left the index alone would be seen in the
    // comparisons; the slots are numbered 0 to 3.
    unsigned first = 99;
    cam().getFrame(first, false, 40, 20, 100);
    for (int i = 0; i < 20; ++i) {
        unsigned index = 99;
        cam().getFrame(index, false, 40, 20, 100);
        EXPECT_EQ(index, first);
    }
    EXPECT_EQ(sim::video().stats().framesDelivered, 0u);
    EXPECT_TRUE(cam().close());
}

TEST_F(CameraTest, PresetOpenWritesThePresetThenTheCalibration)
{
    ASSERT_TRUE(cam().open(0, calPath, true));
    EXPECT_EQ(sim::sensor().reg(0x3615), 0xF0);
    EXPECT_EQ(sim::sensor().reg(0x3018), 0xFC);
    EXPECT_EQ(sim::sensor().reg(0x3501), 0x07);
    ASSERT_GE(cam().writeList.size(), 10u);
    // The first entry is the preset's and the last is the calibration's. The order matters because
    // a later write to the same register wins: the calibrated values must not be overwritten by
    // the preset.
    EXPECT_EQ(cam().writeList.front().reg, 0x3103);
    EXPECT_EQ(cam().writeList.back().reg, 0x3405);
    EXPECT_TRUE(cam().close());
}

TEST_F(CameraTest, OpenWithoutCalibrationFileStillStreams)
{
    // An empty path and a path to a missing file have to behave alike: open succeeds and the list
    // of writes stays empty.
    for (const std::string& path : {std::string(), root.path().toStdString() + "/missing.ini"}) {
        ASSERT_TRUE(cam().open(1, path, false)) << path;
        EXPECT_TRUE(cam().writeList.empty());
        // Nothing written: the sensor keeps its power-up exposure of 0, a black frame.
        EXPECT_EQ(sim::sensor().reg(0x3501), 0);
        unsigned char* frame = freshFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_LT(means(frame, 1280, 960).g, 1.0);
        EXPECT_TRUE(cam().close());
    }
}

TEST_F(CameraTest, RegisterWriteFailureAtOpenIsReportedAndTheStreamRuns)
{
    sim::DeviceFaults f;
    // The sensor refuses register writes, while the video device works normally. The two are
    // independent, so the stream can run without its calibration.
    f.nackWrite = true;
    sim::sensor().setFaults(f);
    testing::internal::CaptureStderr();
    // The result is kept in a variable and asserted only after the capture has ended. An ASSERT
    // that returned in between would leave stderr captured for the tests that follow.
    const bool opened = cam().open(1, calPath, false);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    EXPECT_NE(err.find("i2c failed : 1280\n"), std::string::npos) << err;
    EXPECT_NE(freshFrame(), nullptr);
    // The refused writes are reported on stderr only; the error log stays empty.
    EXPECT_TRUE(errorLogLines().isEmpty());
    sim::sensor().setFaults({});
    EXPECT_TRUE(cam().close());
}

// ---------------------------------------------------------------- brightness model

struct LightCase {
    const char* name;
    int mode;
    // Register and value pairs, written in this order after the calibrated open. Registers that
    // are not listed keep their calibrated values, so each case changes one factor only.
    std::vector<std::pair<unsigned short, unsigned short>> writes;
    double r, g, b;  // expected channel means on a uniform grey-100 scene
};

class CameraLightTest : public CameraTest, public ::testing::WithParamInterface<LightCase> {};

TEST_P(CameraLightTest, RegistersScaleTheNextFrame)
{
    const LightCase& c = GetParam();
    setUniformScene(100);
    ASSERT_TRUE(cam().open(c.mode, calPath, false));
    // The baseline: with the calibration loaded the grey of 100 must come out as 100. Expected
    // values can then be read as percentages of the calibrated brightness.
    unsigned char* frame = freshFrame();
    ASSERT_NE(frame, nullptr);
    const Means before = means(frame, cam().width, cam().height);
    EXPECT_NEAR(before.g, 100, 2);

    for (const auto& w : c.writes)
        ASSERT_TRUE(cam().set(w.first, w.second));
    frame = freshFrame();
    ASSERT_NE(frame, nullptr);
    const Means after = means(frame, cam().width, cam().height);
    // The studio-range round trip through YUYV costs up to 3 grey levels.
    EXPECT_NEAR(after.r, c.r, 3.5);
    EXPECT_NEAR(after.g, c.g, 3.5);
    EXPECT_NEAR(after.b, c.b, 3.5);
    EXPECT_TRUE(cam().close());
}

// Brightness follows exposure / 2000, times four in mode 2. 0x03E8 = 1000 gives 50 in modes 0 and
// 1, and 100 x 4 x 1000 / 2000 = 200 in mode 2; 0x0FA0 = 4000 gives 200. Gain 16 doubles the
// light. Red balance falls from 0x0400 to 0x0200, a half, and a balance of 0 counts as 1. Exposure
// 5 gives 0.25, which rounds to black. No case reaches 255, so clipping does not blur the results.
INSTANTIATE_TEST_SUITE_P(
    Registers, CameraLightTest,
    ::testing::Values(
        LightCase{"HalfExposure", 1, {{0x3501, 0x03}, {0x3502, 0xE8}}, 50, 50, 50},
        LightCase{"DoubleExposure", 1, {{0x3501, 0x0F}, {0x3502, 0xA0}}, 200, 200, 200},
        LightCase{"Mode2FourTimesAsSensitive", 2, {{0x3501, 0x03}, {0x3502, 0xE8}}, 200, 200, 200},
        LightCase{"VgaLikeMode1", 0, {{0x3501, 0x03}, {0x3502, 0xE8}}, 50, 50, 50},
        LightCase{"GainSixteenIsTwice", 1, {{0x350B, 0x10}}, 200, 200, 200},
        LightCase{"RedBalanceHalf", 1, {{0x3400, 0x02}}, 50, 100, 100},
        LightCase{"BlueBalanceZeroReadsAsOne", 1, {{0x3404, 0x00}, {0x3405, 0x00}}, 100, 100, 100},
        LightCase{"ExposureZeroFiveIsBlack", 1, {{0x3501, 0x00}, {0x3502, 0x05}}, 0, 0, 0}),
    [](const ::testing::TestParamInfo<LightCase>& i) { return std::string(i.param.name); });

TEST_F(CameraTest, BrighterExposureGivesABrighterFrame)
{
    ASSERT_TRUE(cam().open(1, calPath, false));
    double previous = -1;
    // The highest value is 2200 / 2000 = 1.1 times the calibrated light, which lifts the brightest
    // part of the slide from 200 to 220. Nothing saturates, so each step of 600 raises the mean
    // far more than the 10 levels asked for.
    for (int e : {400, 1000, 1600, 2200}) {
        setExposure(e);
        unsigned char* frame = freshFrame();
        ASSERT_NE(frame, nullptr);
        const double g = means(frame, 1280, 960).g;
        EXPECT_GT(g, previous + 10) << e;
        previous = g;
    }
    EXPECT_TRUE(cam().close());
}

TEST_F(CameraTest, ExposureZeroFiveGivesTheLiveViewBlackFrame)
{
    ASSERT_TRUE(cam().open(1, calPath, false));
    setExposure(5);
    unsigned char* frame = freshFrame();
    ASSERT_NE(frame, nullptr);
    int green = -1, pink = -1, black = -1;
    cam().checkGreenPinkBlackImage1(frame, green, pink, black);
    EXPECT_EQ(black, 960);
    EXPECT_EQ(green, 0);
    EXPECT_EQ(pink, 0);
    // A dark frame is a picture for an exposure search, not for the colour test.
    EXPECT_FALSE(cam().passesColourTest(frame, false));
    EXPECT_TRUE(cam().passesColourTest(frame, true));

    setExposure(0x07D0);
    frame = freshFrame();
    cam().checkGreenPinkBlackImage1(frame, green, pink, black);
    EXPECT_LE(green + pink, 1);
    EXPECT_LE(black, 800);
    EXPECT_TRUE(cam().passesColourTest(frame, false));
    EXPECT_TRUE(cam().close());
}

// ---------------------------------------------------------------- window and lens

TEST_F(CameraTest, CropMagnifiesTheCentreUntilTheNextFormatChange)
{
    // White centre of the output size, black around it.
    cv::Mat scene(1944, 2592, CV_8UC3, cv::Scalar(0, 0, 0));
    // The rectangle starts at x = 656, y = 492 and has exactly the output size of mode 1, so a 1:1
    // window on the centre sees white only.
    scene(cv::Rect((2592 - 1280) / 2, (1944 - 960) / 2, 1280, 960)).setTo(cv::Scalar(100, 100, 100));
    sim::video().setScene(scene);
    ASSERT_TRUE(cam().open(1, calPath, false));
    // Over the full field the white part is 1280 x 960 of 2592 x 1944 pixels, about 24.4 %, so the
    // mean is near 24.
    const double full = means(freshFrame(), 1280, 960).g;

    cam().setCrop(true);
    // 1:1 window of the output size: all of the white centre (100, less the
    // converter's rounding of a level or two).
    const double level = means(freshFrame(), 1280, 960).g;
    EXPECT_NEAR(level, 100, 3);
    EXPECT_NEAR(full, level * (1280.0 * 960) / (2592.0 * 1944), 1.5);
    // Switching the crop off does not bring back the full width of 2592: the window is 2558 wide,
    // so the white share is about 24.7 % instead of 24.4 %.
    cam().setCrop(false);  // 2558 x 1944, scaled by two
    EXPECT_NEAR(means(freshFrame(), 1280, 960).g, level * (1280.0 * 960) / (2558.0 * 1944), 1.5);

    // The crop is left on before close, so that the brightness after the next open shows whether
    // open sets the window again.
    cam().setCrop(true);
    ASSERT_TRUE(cam().close());
    ASSERT_TRUE(cam().open(1, calPath, false));
    EXPECT_NEAR(means(freshFrame(), 1280, 960).g, full, 1.5) << "the window returns to the full field";
    EXPECT_TRUE(cam().close());
}

TEST_F(CameraTest, LensPositionChangesTheFocusMeasureWithOnePeakNearTheFocalPosition)
{
    const int focal = sim::lens().focalPosition();
    // The lens functions are static and need no camera object, so the lens can stand at the start
    // of the sweep before the stream opens.
    ASSERT_TRUE(OV5642Camera::enableLiquidLens(static_cast<unsigned>(focal - 600)));
    ASSERT_TRUE(cam().open(1, calPath, false));
    Corvane::CellCounter engine(3, 1944, 2592, 1.0f, 1.0f, 1.4f);
    std::vector<std::pair<int, double>> sweep;
    // Thirteen positions in steps of 100; the seventh is the focal position itself. Each move is
    // followed by freshFrame, so that the measured picture belongs to the new position.
    for (int p = focal - 600; p <= focal + 600; p += 100) {
        ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(static_cast<unsigned>(p)));
        unsigned char* frame = freshFrame();
        ASSERT_NE(frame, nullptr);
        double value = 0;
        engine.find_focus_value(frame, 1280, 960, value, Corvane::FOCUS_VALUE_DARK_EDGE, 3,
                                Corvane::FOCUS_WINDOW_640x480);
        sweep.emplace_back(p, value);
    }
    const auto best = std::max_element(sweep.begin(), sweep.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // The outlines are darkest a little below the focus (sim/SimVideo.h: contrast
    // through focus); the peak is at most one sample away from the focal position.
    EXPECT_LE(std::abs(best->first - focal), 100);
    EXPECT_GT(best->second, 0);
    // Falling off on both sides of the peak.
    for (size_t i = 1; i < sweep.size(); ++i) {
        // Each sample is compared with the one before it: up to and including the peak the values
        // may not fall, after it they may not rise. Equal neighbours pass, so flat stretches are
        // allowed and a second peak is not.
        if (sweep[i].first <= best->first)
            EXPECT_GE(sweep[i].second, sweep[i - 1].second) << sweep[i].first;
        else
            EXPECT_LE(sweep[i].second, sweep[i - 1].second) << sweep[i].first;
    }
    // A constant curve would pass the loop above, so both ends must also lie at least 30 % below
    // the peak.
    EXPECT_LT(sweep.front().second, best->second * 0.7);
    EXPECT_LT(sweep.back().second, best->second * 0.7);
    EXPECT_TRUE(cam().close());
}

// ---------------------------------------------------------------- device failures

struct OpenFaultCase {
    const char* name;
    sim::VideoFaults faults;
    const char* logLine;  // nullptr: no error-log line
};

// Makes a fault set inside an initialiser list: it starts from the defaults and lets the given
// function change what it needs. The parameter is a plain function pointer, so only lambdas
// without captures fit.
sim::VideoFaults faultsWith(void (*set)(sim::VideoFaults&))
{
    sim::VideoFaults f;
    set(f);
    return f;
}

class CameraOpenFaultTest : public CameraTest, public ::testing::WithParamInterface<OpenFaultCase> {};

TEST_P(CameraOpenFaultTest, OpenFailsWithItsLogLineAndCanBeRepeated)
{
    const OpenFaultCase& c = GetParam();
    // The faults are set before the first cam(), because the constructor already opens the device
    // and the NoDevice case has to hit that open.
    sim::video().setFaults(c.faults);
    EXPECT_FALSE(cam().open(1, calPath, false));
    EXPECT_FALSE(cam().isOpen);
    EXPECT_EQ(cam().getFrame(false, 40, 20, 100), nullptr);
    const QStringList lines = errorLogLines();
    if (c.logLine) {
        ASSERT_EQ(lines.size(), 1);
        // The entry must match from end to end: eight digits, an underscore, six digits, then the
        // text of the case. That text begins with its own space and is escaped so that it is taken
        // literally.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}") + QRegularExpression::escape(c.logLine) + "$")
                        .match(lines[0])
                        .hasMatch())
            << lines[0].toStdString();
    } else {
        EXPECT_TRUE(lines.isEmpty());
    }
    // Whichever step failed, the steps before it must be undone. In the StreamOn case, for
    // example, the buffers were already granted, mapped and queued when open gave up.
    const sim::VideoStats s = sim::video().stats();
    EXPECT_EQ(s.allocatedBuffers, 0);
    EXPECT_EQ(s.mappedBuffers, 0);
    EXPECT_FALSE(s.streaming);

    // A failed open leaves the object constructed; with the fault gone it opens.
    sim::video().setFaults({});
    // The descriptor comes from the constructor, so an object built without a device cannot
    // recover by opening again. NoDeviceCameraOpensOnceRecreated covers that path with a new
    // object.
    if (!c.faults.noDevice) {
        ASSERT_TRUE(cam().open(1, calPath, false));
        EXPECT_NE(freshFrame(), nullptr);
        EXPECT_TRUE(cam().close());
    }
}

// The cases follow the steps of open, from format to stream-on, so later cases leave more to undo.
// A missing device shows up at the format call, as does a format the driver changed. A grant of 0
// or 6 buffers is refused like a failed request, and the mmap failure writes no log line.
INSTANTIATE_TEST_SUITE_P(
    Faults, CameraOpenFaultTest,
    ::testing::Values(
        OpenFaultCase{"NoDevice", faultsWith([](sim::VideoFaults& f) { f.noDevice = true; }), " VIDIOC_S_FMT"},
        OpenFaultCase{"SetFormat", faultsWith([](sim::VideoFaults& f) { f.failSetFormat = true; }), " VIDIOC_S_FMT"},
        OpenFaultCase{"FormatAdjusted", faultsWith([](sim::VideoFaults& f) { f.wrongFormat = true; }),
                      " VIDIOC_S_FMT"},
        OpenFaultCase{"RequestBuffers", faultsWith([](sim::VideoFaults& f) { f.failRequestBuffers = true; }),
                      " VIDIOC_REQBUFS"},
        OpenFaultCase{"NoBufferGranted", faultsWith([](sim::VideoFaults& f) { f.grantBuffers = 0; }),
                      " VIDIOC_REQBUFS"},
        OpenFaultCase{"SixBuffersGranted", faultsWith([](sim::VideoFaults& f) { f.grantBuffers = 6; }),
                      " VIDIOC_REQBUFS"},
        OpenFaultCase{"QueryBuffer", faultsWith([](sim::VideoFaults& f) { f.failQueryBuffer = true; }),
                      " VIDIOC_QUERYBUF"},
        OpenFaultCase{"Mmap", faultsWith([](sim::VideoFaults& f) { f.failMmap = true; }), nullptr},
        OpenFaultCase{"QueueBuffer", faultsWith([](sim::VideoFaults& f) { f.failQueueBuffer = true; }),
                      " VIDIOC_QBUF"},
        OpenFaultCase{"StreamOn", faultsWith([](sim::VideoFaults& f) { f.failStreamOn = true; }),
                      " VIDIOC_STREAMON"}),
    [](const ::testing::TestParamInfo<OpenFaultCase>& i) { return std::string(i.param.name); });

TEST_F(CameraTest, NoDeviceCameraOpensOnceRecreated)
{
    sim::VideoFaults f;
    f.noDevice = true;
    sim::video().setFaults(f);
    EXPECT_FALSE(cam().open(1, calPath, false));
    EXPECT_FALSE(cam().close());  // stream-off on no device fails and is logged
    // One line from the failed open and one from the failed close.
    EXPECT_EQ(errorLogLines().size(), 2);
    EXPECT_TRUE(errorLogLines().last().endsWith(" VIDIOC_STREAMOFF"));
    sim::video().setFaults({});
    // Without this, cam() would return the same object, which has no usable descriptor.
    camera.reset();
    kplat::sleepMs(1000);
    ASSERT_TRUE(cam().open(1, calPath, false));
    EXPECT_NE(freshFrame(), nullptr);
    EXPECT_TRUE(cam().close());
}

TEST_F(CameraTest, FormatChangeRefusedWhileAnotherHolderHasBuffers)
{
    // The camera opens its own descriptor first, so the failure below comes from the format change
    // and not from opening the device.
    cam();
    // Someone else holds buffers on the device: the driver answers EBUSY.
    kplat::VideoBackend& dev = kplat::video();
    const int other = dev.open("/dev/video0", O_RDWR | O_NONBLOCK);
    ASSERT_GE(other, 0);
    v4l2_requestbuffers req{};
    req.count = 2;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(dev.ioctl(other, VIDIOC_REQBUFS, &req), 0);
    EXPECT_FALSE(cam().open(1, calPath, false));
    ASSERT_EQ(errorLogLines().size(), 1);
    EXPECT_TRUE(errorLogLines()[0].endsWith(" VIDIOC_S_FMT"));
    // Closing the other descriptor frees its buffers, after which the same camera object can set
    // its format.
    dev.close(other);
    EXPECT_TRUE(cam().open(1, calPath, false));
    EXPECT_TRUE(cam().close());
}

struct FrameFaultCase {
    const char* name;
    sim::VideoFaults faults;
    int green, pink, black;  // checkGreenPinkBlackImage1 of the frame
};

class CameraFrameFaultTest : public CameraTest, public ::testing::WithParamInterface<FrameFaultCase> {};

TEST_P(CameraFrameFaultTest, FaultyFramesShowTheirPattern)
{
    const FrameFaultCase& c = GetParam();
    sim::video().setFaults(c.faults);
    ASSERT_TRUE(cam().open(1, calPath, false));
    unsigned char* frame = freshFrame();
    ASSERT_NE(frame, nullptr);
    int green = -1, pink = -1, black = -1;
    cam().checkGreenPinkBlackImage1(frame, green, pink, black);
    EXPECT_EQ(green, c.green);
    EXPECT_EQ(pink, c.pink);
    EXPECT_EQ(black, c.black);
    EXPECT_FALSE(cam().passesColourTest(frame, true));
    EXPECT_TRUE(cam().close());
}

// All 960 rows are counted in one colour and none in the others. The ConversionTest cases below
// show why: zero bytes convert to (0, 135, 0), a green, and 0xFF bytes to about (255, 125, 255), a
// pink.
INSTANTIATE_TEST_SUITE_P(
    Frames, CameraFrameFaultTest,
    ::testing::Values(
        FrameFaultCase{"AllZeroIsGreen", faultsWith([](sim::VideoFaults& f) { f.zeroFrames = true; }), 960, 0, 0},
        FrameFaultCase{"AllFFIsPink", faultsWith([](sim::VideoFaults& f) { f.ffFrames = true; }), 0, 960, 0}),
    [](const ::testing::TestParamInfo<FrameFaultCase>& i) { return std::string(i.param.name); });

// The slots hold no frame of this open (converted, their zeros would be the sensor-link
// fault's green): after its wait for the first frame the camera hands out none, and the
// index stays.
TEST_F(CameraTest, NoFramesSinceTheOpenGiveNoFrameAndTheSameIndex)
{
    sim::VideoFaults f;
    f.noFrames = true;
    sim::video().setFaults(f);
    ASSERT_TRUE(cam().open(1, calPath, false));
    unsigned firstIndex = 99;
    EXPECT_EQ(cam().getFrame(firstIndex, false, 40, 20, 100), nullptr);
    EXPECT_LT(firstIndex, 4u);
    for (int i = 0; i < 10; ++i) {
        unsigned index = 99;
        EXPECT_EQ(cam().getFrame(index, false, 40, 20, 100), nullptr);
        EXPECT_EQ(index, firstIndex);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(sim::video().stats().framesDelivered, 0u);
    EXPECT_EQ(cam().framesConverted.load(), 0u);
    EXPECT_TRUE(cam().close());
}

// A stream that stalls at a chosen frame: that many frames come, then none, until the faults
// change again.
TEST_F(CameraTest, StreamStallsAfterTheChosenFrame)
{
    sim::VideoFaults f;
    f.stallAfterFrames = 3;
    sim::video().setFaults(f);
    ASSERT_TRUE(cam().open(1, calPath, false));
    for (uint64_t seen = cam().framesGrabbed.load(); seen < 3; seen = cam().framesGrabbed.load())
        ASSERT_TRUE(cam().waitForGrab(seen, 5000)) << seen << " frames";
    EXPECT_FALSE(cam().waitForGrab(3, 300));
    EXPECT_EQ(sim::video().stats().framesDelivered, 3u);
    sim::video().setFaults(sim::VideoFaults());
    EXPECT_TRUE(cam().waitForGrab(3, 5000));
    EXPECT_TRUE(cam().close());
}

// Each delivered mode-2 frame is converted once: a fresh poll (a new frame in the newest slot)
// converts it, a repeated poll (no new frame in between) returns the same bytes and index
// without converting again. Both give what the one-call conversion of that slot gives, byte for
// byte; each round's frame differs from the one before.
TEST_F(CameraTest, FreshAndRepeatedPollsGiveTheOneCallConversion)
{
    ASSERT_TRUE(cam().open(2, calPath, false));
    std::vector<unsigned char> expected(static_cast<size_t>(cam().frameBytes));
    // Empty in the first round, so the check that the picture changed only starts to count from
    // the second round.
    std::vector<unsigned char> previous;
    for (int round = 0; round < 3; ++round) {
        // A new exposure each round, so each round's frame differs from the one before.
        setExposure(0x01F4 + 0x80 * round);
        // Clears the noFrames left by the round before; with it still set, freshFrame would wait
        // in vain.
        sim::video().setFaults(sim::VideoFaults());
        ASSERT_NE(freshFrame(), nullptr);
        ASSERT_NE(freshFrame(), nullptr);  // a frame rendered after the register write
        sim::VideoFaults f;
        f.noFrames = true;
        sim::video().setFaults(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the grabber finishes the last copy
        // Read once the grabber has come to rest and checked again at the end of the round. An
        // unchanged count proves that no new frame slipped in between, which would have made a
        // second conversion legitimate.
        const uint64_t grabbed = cam().framesGrabbed.load();
        unsigned i1 = 9, i2 = 9;
        const unsigned char* fresh = cam().getFrame(i1, false, 40, 20, 100);
        // Read after the fresh poll, so that its conversion is included; the five repeated polls
        // must leave the number as it is.
        const uint64_t converted = cam().framesConverted.load();
        ASSERT_NE(fresh, nullptr);
        ASSERT_LT(i1, 4u);
        // Converts the raw slot once more into a separate buffer, as the reference. This can read
        // the slot directly because no frames are arriving, so the grabber does not write to it.
        sws_yuv2rgb24_single(cam().width, cam().height, cam().slot[i1], expected.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), fresh)) << "fresh poll, round " << round;
        EXPECT_NE(std::vector<unsigned char>(fresh, fresh + expected.size()), previous);
        for (int poll = 0; poll < 5; ++poll) {
            const unsigned char* again = cam().getFrame(i2, false, 40, 20, 100);
            EXPECT_EQ(again, fresh);
            EXPECT_EQ(i2, i1);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), again)) << "repeated poll " << poll;
        }
        EXPECT_EQ(cam().framesConverted.load(), converted) << "repeated polls convert nothing";
        EXPECT_EQ(cam().framesGrabbed.load(), grabbed);
        previous = expected;
    }
    EXPECT_TRUE(cam().close());
}

TEST_F(CameraTest, OversizedBytesUsedIsCutToTheSlot)
{
    sim::VideoFaults f;
    // The device reports more bytes than a slot holds. The copy has to be limited to the slot
    // size, and the unchanged mean of 100 shows that the picture itself is still complete.
    f.oversizeBytesUsed = true;
    sim::video().setFaults(f);
    setUniformScene(100);
    ASSERT_TRUE(cam().open(1, calPath, false));
    unsigned char* frame = freshFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(means(frame, 1280, 960).g, 100, 2);
    EXPECT_TRUE(cam().close());
}

TEST_F(CameraTest, StreamOffFailureIsLoggedAndTheBuffersAreReleased)
{
    ASSERT_TRUE(cam().open(1, calPath, false));
    ASSERT_NE(freshFrame(), nullptr);
    sim::VideoFaults f;
    f.failStreamOff = true;
    sim::video().setFaults(f);
    // A false result does not mean the camera stayed open: the flag is cleared and the mappings
    // are gone even though the driver refused to stop.
    EXPECT_FALSE(cam().close());
    EXPECT_FALSE(cam().isOpen);
    ASSERT_EQ(errorLogLines().size(), 1);
    EXPECT_TRUE(errorLogLines()[0].endsWith(" VIDIOC_STREAMOFF"));
    EXPECT_EQ(sim::video().stats().mappedBuffers, 0);
    // The driver keeps a stream it could not stop; a new camera object (the callers'
    // recovery) closes the descriptor, which frees it.
    sim::video().setFaults({});
    camera.reset();
    EXPECT_EQ(sim::video().stats().allocatedBuffers, 0);
    EXPECT_TRUE(cam().open(1, calPath, false));
    EXPECT_TRUE(cam().close());
}

// ---------------------------------------------------------------- lifecycle

TEST_F(CameraTest, CloseOnANeverOpenedCameraSucceeds)
{
    EXPECT_TRUE(cam().close());
    EXPECT_TRUE(errorLogLines().isEmpty());
}

TEST_F(CameraTest, ModeOutsideTheTableIsRefused)
{
    // The values next to the table on either side, and one far beyond it.
    for (int mode : {-1, 3, 100}) {
        EXPECT_FALSE(cam().open(mode, calPath, false)) << mode;
        EXPECT_FALSE(cam().isOpen);
    }
    // The mode is checked before the device is touched, so no format call is made and nothing is
    // logged.
    EXPECT_EQ(sim::video().stats().setFormatCalls, 0);
    EXPECT_TRUE(errorLogLines().isEmpty());
}

TEST_F(CameraTest, OpenOnAnOpenCameraReopensCleanly)
{
    sim::video().setFreeRunning(true);
    ASSERT_TRUE(cam().open(1, calPath, false));
    ASSERT_NE(freshFrame(), nullptr);
    // There is no close in between. The simulated driver refuses a format change while buffers are
    // allocated, so open has to release the old stream itself; the count of 4 below shows that the
    // first set is gone.
    ASSERT_TRUE(cam().open(2, calPath, false));
    EXPECT_EQ(cam().width, 2592);
    unsigned char* frame = freshFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(sim::video().stats().allocatedBuffers, 4);
    EXPECT_TRUE(cam().close());
}

TEST_F(CameraTest, CloseAndDestroyWhileTheGrabberRuns)
{
    for (bool freeRunning : {false, true}) {
        sim::video().setFreeRunning(freeRunning);
        for (int round = 0; round < 3; ++round) {
            // Rounds use modes 0, 1 and 0. The first two reuse one object and the third destroys
            // it, so the next kind of stream starts with a new one. This call also makes sure the
            // object exists before the consumer thread calls cam().
            ASSERT_TRUE(cam().open(round % 2, calPath, false));
            // A consumer thread converts frames while the grabber fills the slots.
            std::atomic<bool> stop{false};
            std::thread consumer([&] {
                while (!stop) {
                    unsigned idx = 0;
                    cam().getFrame(idx, false, 40, 20, 100);
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            stop = true;
            // The consumer must have ended before close or reset, because it uses the object and
            // the frames. The grabber is left running on purpose: stopping it is what close and
            // the destructor are tested for.
            consumer.join();
            if (round == 2) {
                camera.reset();  // destroyed while open: closes first
                EXPECT_EQ(sim::video().stats().allocatedBuffers, 0);
                EXPECT_EQ(sim::video().stats().openFds, 0);
            } else {
                EXPECT_TRUE(cam().close());
            }
        }
    }
}

TEST_F(CameraTest, ResizedFrameHasTheAskedSize)
{
    setUniformScene(100);
    ASSERT_TRUE(cam().open(1, calPath, false));
    ASSERT_NE(freshFrame(), nullptr);
    // The source is a mode 1 frame, so type 0 scales down, type 1 keeps the size and type 2 scales
    // up. A uniform grey must keep its level in each case.
    for (int type = 0; type < 3; ++type) {
        unsigned char* r = cam().getResizedFrame(nullptr, type);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(means(r, kWidths[type], kHeights[type]).g, 100, 2);
    }
    // Type 3 lies outside the table and gives null, as does a valid type once the camera is
    // closed.
    EXPECT_EQ(cam().getResizedFrame(nullptr, 3), nullptr);
    EXPECT_TRUE(cam().close());
    EXPECT_EQ(cam().getResizedFrame(nullptr, 1), nullptr);
}

// ---------------------------------------------------------------- conversion

struct YuyvCase {
    const char* name;
    uint8_t y, u, v;
    int r, g, b;       // libswscale result (tolerance 2)
    int cr, cg, cb;    // fixed-point converter result (exact)
};

class ConversionTest : public ::testing::TestWithParam<YuyvCase> {};

TEST_P(ConversionTest, BothConvertersGiveTheExpectedColour)
{
    const YuyvCase& c = GetParam();
    const int w = 16, h = 4;
    std::vector<unsigned char> yuyv(w * h * 2);
    // Four bytes hold two pixels, Y U Y V, which share one pair of chroma values. Both lumas are
    // equal here, so the whole picture has one colour.
    for (size_t i = 0; i < yuyv.size(); i += 4) {
        yuyv[i] = c.y;
        yuyv[i + 1] = c.u;
        yuyv[i + 2] = c.y;
        yuyv[i + 3] = c.v;
    }
    std::vector<unsigned char> rgb(w * h * 3);
    sws_yuv2rgb24(w, h, yuyv.data(), rgb.data());
    // Pixel 5 of the first row; with a uniform picture another pixel would serve as well.
    EXPECT_NEAR(rgb[3 * 5 + 0], c.r, 2);
    EXPECT_NEAR(rgb[3 * 5 + 1], c.g, 2);
    EXPECT_NEAR(rgb[3 * 5 + 2], c.b, 2);

    std::vector<unsigned char> out(w * h * 3);
    // This converter leaves the luma range as it is: 16 stays 16 and 235 stays 235, where
    // libswscale stretches the same values to 0 and 255. That is why the two have separate
    // expectations.
    ccvt_yuyv_rgb24(w, h, yuyv.data(), out.data());
    EXPECT_EQ(out[0], c.cr);
    EXPECT_EQ(out[1], c.cg);
    EXPECT_EQ(out[2], c.cb);
    // The same result with the first and third byte exchanged, hence cb is expected first.
    ccvt_yuyv_bgr24(w, h, yuyv.data(), out.data());
    EXPECT_EQ(out[0], c.cb);
    EXPECT_EQ(out[1], c.cg);
    EXPECT_EQ(out[2], c.cr);
}

// The studio-range formula gives the libswscale column. For all-zero bytes green is 1.164 x (0 -
// 16) + 0.391 x 128 + 0.813 x 128, about 135, while red and blue fall below 0 and are clipped. For
// all-0xFF bytes red and blue run over 255 and green is about 125.
INSTANTIATE_TEST_SUITE_P(
    Colours, ConversionTest,
    ::testing::Values(
        // Studio-range black and white.
        YuyvCase{"Black", 16, 128, 128, 0, 0, 0, 16, 16, 16},
        YuyvCase{"White", 235, 128, 128, 255, 255, 255, 235, 235, 235},
        // All-zero frames: the green of a faulty sensor link; all-0xFF: pink.
        YuyvCase{"AllZero", 0, 0, 0, 0, 135, 0, 0, 135, 0},
        YuyvCase{"AllFF", 255, 255, 255, 255, 125, 255, 255, 120, 255}),
    [](const ::testing::TestParamInfo<YuyvCase>& i) { return std::string(i.param.name); });

TEST(SimulatedStream, RgbRoundTripThroughTheDriverConversion)
{
    cv::Mat rgb(8, 8, CV_8UC3);
    // Levels run from 20 to 229, so rounding errors stay clear of 0 and 255, where clipping could
    // hide them.
    cv::randu(rgb, cv::Scalar(20, 20, 20), cv::Scalar(230, 230, 230));
    // Pairs of equal pixels, so the shared chroma loses nothing.
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; x += 2)
            rgb.at<cv::Vec3b>(y, x + 1) = rgb.at<cv::Vec3b>(y, x);
    std::vector<uint8_t> yuyv(8 * 8 * 2);
    sim::rgbToYuyv(rgb, yuyv.data());
    std::vector<unsigned char> back(8 * 8 * 3);
    sws_yuv2rgb24(8, 8, yuyv.data(), back.data());
    // The tolerance of 6 covers the rounding of both conversions, to studio-range YUYV and back.
    for (int i = 0; i < 8 * 8 * 3; ++i)
        EXPECT_NEAR(back[i], rgb.data[i], 6) << i;
}

}  // namespace

namespace {

// The simulated instrument is installed with the calibration that suits its sensor, for
// every staining option.
TEST(SimulatedStream, InstalledCalibrationFilesAreTheSimulatedSensorsFile)
{
    for (const char* name : {"Calibration_CUS.ini", "Calibration_BFN.ini", "Calibration_BFB.ini"}) {
        // The path is built from a compile-time source directory, so this reads the installed
        // files in the source tree and not the fixture's temporary root. Without the text flag
        // line endings are not translated, so the comparison covers them too.
        QFile f(QStringLiteral(KESTA_SOURCE_DIR "/sim/install/root/Kesta/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(QString::fromLatin1(f.readAll()), sim::calibrationIniText()) << name;
    }
}

}  // namespace
