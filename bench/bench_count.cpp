// COUNT to results on the free-running simulated instrument (31 frames/s in 1280x960, 15 in
// 2592x1944), split into the counting thread's stages, with the time the frames alone cost at the
// stream's rate: the program's share is what lies above it.
#include "CellCounter.h"
#include "CellCountingThread.h"
#include "CountResults.h"
#include "Install.h"
#include "LensModel.h"
#include "OV5642Camera.h"
#include "Paths.h"
#include "SimVideo.h"
#include "Sleep.h"
#include "VuziZera.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// Sets up the simulated instrument in a scratch directory for one benchmark run. The calibration
// path is empty until assignGlobalPaths has run, so that call must come before the calibration
// file is written. Members are destroyed in reverse order: engine, then camera, and the directory
// with its files last.
struct Rig {
    QTemporaryDir root;
    std::unique_ptr<OV5642Camera> camera;
    std::unique_ptr<Corvane::CellCounter> engine;
    Rig()
    {
        qputenv("KESTA_ROOT", root.path().toLocal8Bit());
        QDir().mkpath(root.path() + "/root/Kesta");
        assignGlobalPaths();
        sim::install();
        sim::reset();
        // The hardware waits (register settling, lens moves) at their real length.
        kplat::setSleepDivisor(1);
        sim::video().setFreeRunning(true);
        sim::writeCalibrationIni(QString::fromStdString(CUS_CAL_INI));
        // assignGlobalPaths leaves this path unset, and the benchmark passes it both to the
        // camera's open and to the counting thread.
        CUR_CAL_INI = CUS_CAL_INI;
        OV5642Camera::enableLiquidLens(unsigned(sim::lens().focalPosition()));
        camera = std::make_unique<OV5642Camera>(true);
        engine = std::make_unique<Corvane::CellCounter>(3, 1944, 2592, 0.5f, 1.0f, 1.4f);
        engine->setSizeCalibration(0.923f, -3.0183f);
        engine->setCircleThickness(2);
    }
    ~Rig()
    {
        // Closing comes first, so the camera's grabber thread is no longer streaming when the
        // simulator is reset.
        camera->close();
        camera.reset();
        sim::reset();
        qunsetenv("KESTA_ROOT");
    }
};

// Resident memory of this process in kB, or -1 when the status file cannot be opened or has no
// such line. From "VmRSS:   12345 kB" the six-character label is cut, the padding trimmed and the
// first word, 12345, converted.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Each iteration makes one whole count on a fresh thread, while camera and engine are kept across
// iterations. Stage times are summed over the runs and reported as means per run.
void BM_CountToResults(benchmark::State& state)
{
    const bool autoExposure = state.range(0) != 0;
    const bool autofocus = state.range(1) != 0;
    Rig rig;
    double exposure = 0, focus = 0, modeSwitch = 0, count = 0, results = 0, frameCost = 0, total = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A count ends in full resolution, so the camera is reopened in mode 1, with the timer
        // paused, to give each run the same start.
        rig.camera->close();
        if (!rig.camera->open(1, CUR_CAL_INI, false)) {
            state.SkipWithError("camera did not open");
            return;
        }
        QFile::remove(kplat::path(QStringLiteral("/root/Kesta/AutoExposure.ini")));
        state.ResumeTiming();
        CellCountingThread thread;
        thread.registerCellCounter(rig.engine.get(), rig.camera.get());
        // The 2, 3 and 60 here appear again in the computeResults call below; change them
        // together.
        const kcount::CountSettings s = kcount::countSettings(protocol_t{"DEFAULT", "", 2, 5, 1, 60, 3, 60, 0});
        thread.setCountingParameters(autofocus, autoExposure, unsigned(sim::lens().focalPosition()),
                                     unsigned(sim::lens().focalPosition()), s.minSize, s.maxSize, s.roundness,
                                     s.brightnessLimit, s.centreCircleFactor, s.brightnessRatio,
                                     s.declusteringLevel, s.declusteringOn, true, CUR_CAL_INI);
        QEventLoop loop;
        bool ok = false;
        // Both connections are made before the thread starts, and being queued they run in this
        // thread once the loop executes. A count that ends early is therefore not missed, and ok
        // needs no lock.
        QObject::connect(&thread, &CellCountingThread::completed, &loop, [&] { ok = true; loop.quit(); },
                         Qt::QueuedConnection);
        QObject::connect(&thread, &CellCountingThread::signalCameraModeChangeFailed, &loop, [&] { loop.quit(); },
                         Qt::QueuedConnection);
        thread.start();
        loop.exec();
        // The thread must have ended before its results are read and before the local object is
        // destroyed, also on the failure return.
        thread.quit();
        thread.wait();
        if (!ok) {
            state.SkipWithError("mode switch failed");
            return;
        }
        QElapsedTimer t;
        t.start();
        int live = 0, dead = 0;
        float size = 0, intensity = 0;
        unsigned position = 0;
        thread.getCountingResults(live, dead, size, intensity, position);
        const kcount::ResultBlock b = kcount::computeResults(*rig.engine, live, dead, 2, 3, 60, true);
        benchmark::DoNotOptimize(kcount::resultTexts(b));
        benchmark::DoNotOptimize(rig.engine->getImageData(19, false, 2));
        results += t.nsecsElapsed() / 1e6;
        const auto st = thread.stageTimes();
        // The frames alone at the stream's rate: 31 frames/s in 1280x960, 15 in full resolution.
        frameCost += (st.exposureFrames + st.focusFrames) * 1000.0 / 31.0 + st.modeSwitchFrames * 1000.0 / 15.0;
        total += st.exposure + st.focus + st.modeSwitch + st.count + t.nsecsElapsed() / 1e6;
        exposure += st.exposure;
        focus += st.focus;
        modeSwitch += st.modeSwitch;
        count += st.count;
        ++runs;
        // Reached only by the 60-iteration registration; compared with the final figure, it shows
        // memory growth over the 50 later counts.
        if (runs == 10)
            state.counters["rss_after_10_kB"] = double(residentKb());
    }
    state.counters["rss_after_last_kB"] = double(residentKb());
    if (runs > 0) {
        state.counters["exposure_ms"] = exposure / runs;
        state.counters["focus_ms"] = focus / runs;
        state.counters["mode_switch_ms"] = modeSwitch / runs;
        state.counters["count_ms"] = count / runs;
        state.counters["results_ms"] = results / runs;
        state.counters["frames_ms"] = frameCost / runs;
        // A ratio of sums, so it needs no division by runs: 2500 ms spent against 2000 ms of
        // frames gives 1.25.
        state.counters["ratio"] = frameCost > 0 ? total / frameCost : 0;
    }
}
// The argument pairs are auto exposure, then autofocus.
BENCHMARK(BM_CountToResults)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
// Memory over many counts of the thread, engine and simulated camera (no screen).
BENCHMARK(BM_CountToResults)->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

}  // namespace

int main(int argc, char** argv)
{
    // The event loop that waits for each count needs an application object, hence a main of its
    // own here.
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
