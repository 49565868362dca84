// Frames per second of the simulated camera stream through the driver (grabber
// thread, slots), and the cost of one full-resolution YUYV to RGB conversion.
#include "Install.h"
#include "LensModel.h"
#include "OV5642Camera.h"
#include "SimVideo.h"
#include "Sleep.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Camera on the simulated instrument in a scratch root, streaming in `mode`.
struct SimCamera {
    QTemporaryDir root;
    std::unique_ptr<OV5642Camera> camera;

    SimCamera(int mode, bool freeRunning)
    {
        qputenv("KESTA_ROOT", root.path().toLocal8Bit());
        sim::install();
        sim::reset();
        kplat::setSleepDivisor(100);
        sim::video().setFreeRunning(freeRunning);
        QDir().mkpath(root.path() + "/root/Kesta");
        const QString cal = root.path() + "/root/Kesta/Calibration_CUS.ini";
        sim::writeCalibrationIni(cal);
        OV5642Camera::enableLiquidLens(static_cast<unsigned>(sim::lens().focalPosition()));
        camera = std::make_unique<OV5642Camera>(true);
        camera->open(mode, cal.toStdString(), false);
    }
    ~SimCamera()
    {
        camera->close();
        camera.reset();
        sim::reset();
        qunsetenv("KESTA_ROOT");
    }
};

// One iteration = one new frame copied by the grabber; the rate is frames per second.
void BM_SimulatedStream(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    SimCamera sc(mode, state.range(1) != 0);
    if (!sc.camera->isOpen) {
        state.SkipWithError("camera did not open");
        return;
    }
    // Let the first frames through (scene drawn, caches filled).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint64_t frames = 0;
    for (auto _ : state) {
        const uint64_t start = sim::video().stats().framesDelivered;
        // A stalled stream ends the run instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sim::video().stats().framesDelivered == start) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("no frame within 5 s");
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
// Arguments: camera mode, free-running (1, the desktop run) or deterministic (0, the tests).
BENCHMARK(BM_SimulatedStream)
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

std::vector<unsigned char> fullFrameYuyv()
{
    cv::Mat rgb(1944, 2592, CV_8UC3);
    cv::randu(rgb, cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255));
    std::vector<unsigned char> yuyv(2592 * 1944 * 2);
    sim::rgbToYuyv(rgb, yuyv.data());
    return yuyv;
}

void BM_Yuyv2Rgb24_5M_swscale(benchmark::State& state)
{
    std::vector<unsigned char> yuyv = fullFrameYuyv();
    std::vector<unsigned char> rgb(2592 * 1944 * 3);
    for (auto _ : state) {
        sws_yuv2rgb24(2592, 1944, yuyv.data(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_Yuyv2Rgb24_5M_swscale)->Unit(benchmark::kMillisecond)->UseRealTime();

// The one-call conversion with a context made per call (what every getFrame paid before).
void BM_Yuyv2Rgb24_5M_swscale_single(benchmark::State& state)
{
    std::vector<unsigned char> yuyv = fullFrameYuyv();
    std::vector<unsigned char> rgb(2592 * 1944 * 3);
    for (auto _ : state) {
        sws_yuv2rgb24_single(2592, 1944, yuyv.data(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_Yuyv2Rgb24_5M_swscale_single)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Yuyv2Rgb24_5M_ccvt(benchmark::State& state)
{
    std::vector<unsigned char> yuyv = fullFrameYuyv();
    std::vector<unsigned char> rgb(2592 * 1944 * 3);
    for (auto _ : state) {
        ccvt_yuyv_rgb24(2592, 1944, yuyv.data(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_Yuyv2Rgb24_5M_ccvt)->Unit(benchmark::kMillisecond);

// A getFrame in mode 2 that finds a new frame and converts it (the lock, the banded conversion),
// as a consumer that waits for each new frame pays it. Each iteration first waits, untimed, for
// the grabber's next frame of the free-running stream (15 frames/s), so the conversion runs
// while the stream is between frames; `converted` is the share of calls that converted (1).
void BM_GetFrame_5M(benchmark::State& state)
{
    SimCamera sc(2, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint64_t before = sc.camera->framesConverted.load();
    for (auto _ : state) {
        const uint64_t seen = sc.camera->framesGrabbed.load();
        if (!sc.camera->waitForGrab(seen, 1000)) {
            state.SkipWithError("no frame within 1 s");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sc.camera->getFrame(false, 40, 20, 100));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["converted"] = benchmark::Counter(
        static_cast<double>(sc.camera->framesConverted.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GetFrame_5M)->Unit(benchmark::kMillisecond)->UseManualTime();

// A poll of a mode-2 frame already converted (no new frame in between), as the counting thread's
// wait after the mode switch makes them: each used to cost a full conversion.
void BM_GetFrame_5M_RepeatedPoll(benchmark::State& state)
{
    SimCamera sc(2, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim::VideoFaults f;
    f.noFrames = true;
    sim::video().setFaults(f);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    unsigned index = 0;
    sc.camera->getFrame(index, false, 40, 20, 100);
    const uint64_t before = sc.camera->framesConverted.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(sc.camera->getFrame(index, false, 40, 20, 100));
    state.counters["converted"] = benchmark::Counter(
        static_cast<double>(sc.camera->framesConverted.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GetFrame_5M_RepeatedPoll)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
