// Saving one count: the tagged and raw TIFF files and the PDF report written
// locally and copied to the simulated USB stick, as the saving threads do.
//
// Goal: the whole save (three outputs) at most 1.5 s with 8 cores; the two
// LZW-compressed 2592x1944 TIFF files dominate.
//
//   bench_save                                  (all)
//   bench_save --benchmark_filter=WholeSave

#include "CellCounter.h"
#include "DefaultCount.h"
#include "ImReaderWriter.h"
#include "Install.h"
#include "PdfReport.h"
#include "SaveJob.h"
#include "SavingThread.h"
#include "SlideScene.h"
#include "UsbStick.h"
#include "VuziZera.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sim::defaults;

constexpr int kRepetitions = 5;

// A counted frame of the synthetic slide: its colour frame and its tag overlay.
const saving::SaveJob& countedJob()
{
    // Built once, on the first call; later benchmarks and repetitions reuse it, so the slide and
    // its count are prepared a single time.
    static const saving::SaveJob job = [] {
        sim::SlideParams p;
        p.seed = 2026;
        p.cellCount = 1550;
        p.debrisCount = 100;
        const sim::SlideScene scene = sim::generateSlide(p);
        Corvane::CellCounter engine(3, kRows, kCols, kVolumeFactor, kLensMagnification, kSensorPixelSize);
        engine.setSizeCalibration(0.923f, -3.0183f);
        engine.setCircleThickness(2);
        engine.init();
        // setImageData takes a non-const pointer, hence the cast; both imports below read this
        // same colour buffer.
        auto* rgb = const_cast<unsigned char*>(scene.rgb.ptr());
        engine.setImageData(rgb, 19, false);
        engine.setImageData(rgb, 0, false);
        int live = 0, dead = 0;
        float size = 0, intensity = 0;
        // The elapsed time it returns is dropped: counting is preparation here, and only its
        // results and the overlay it draws go into the job.
        engine.findObjects3(kMinSize, kMaxSize, kRoundness, kClusterFactor, kBrightnessLimit, kBrightSpotThreshold,
                            kConcavityArea, 10.0f, 6, kCentreCircleFactor, kBrightnessRatio, live, dead, size,
                            intensity, true, false, 0);
        saving::SaveJob j;
        j.values.serialNumber = "KC-0042";
        j.values.softwareVersion = "1.2.3";
        j.values.withTrypanBlue = true;
        j.values.results.liveNumber = live;
        j.values.results.deadNumber = dead;
        j.values.results.averageSize = size;
        const unsigned char* raw = engine.getImageData(19, false, 2);
        // assign copies the bytes, so the job keeps its images after the engine, local to this
        // lambda, is destroyed.
        j.raw.assign(raw, raw + saving::kFrameBytes);
        const unsigned char* tagged = engine.getImageData(11, false, 2);
        j.tagged.assign(tagged, tagged + saving::kFrameBytes);
        // Each chart is one flat value, kChartBytes bytes of 200, so no chart drawing is involved.
        for (auto& chart : j.charts)
            chart.assign(saving::kChartBytes, 200);
        return j;
    }();
    return job;
}

// A fresh root with the stick plugged and mounted on /mnt.
struct StickRoot {
    // Deletes the folder and whatever was saved in it when the StickRoot goes out of scope.
    QTemporaryDir dir;
    StickRoot()
    {
        qputenv("KESTA_ROOT", dir.path().toLocal8Bit());
        sim::install();
        sim::reset();
        QDir().mkpath(dir.path() + "/root/Kesta");
        sim::usbStick().plug();
        sim::usbStick().mountCommand({"/dev/sda1", "/mnt"});
    }
};

// Runs one output on its own thread and blocks until it ends. The result stays false if the thread
// finishes without emitting SendSavingCompleted.
bool runOutput(const std::shared_ptr<const saving::SaveJob>& job, const QString& name, int kind)
{
    SavingThread thread;
    thread.setJob(job);
    thread.ReceiveSavingInfo(name, kind);
    bool ok = false;
    // With no receiver object the lambda runs directly in the emitting thread, so no event loop is
    // needed. It writes to a local of this function, so wait() must come before ok is read or the
    // function returns.
    QObject::connect(&thread, &SavingThread::SendSavingCompleted, [&](bool r) { ok = r; });
    thread.start();
    thread.wait();
    return ok;
}

// Saves the given kinds one after another, so the time of an iteration is the sum of its outputs.
// The stick and the job are set up before the timed loop.
void saveOutputs(benchmark::State& state, std::initializer_list<int> kinds)
{
    StickRoot root;
    // One copy of the job is shared read-only by all threads of this call, so no iteration pays
    // for copying the frames.
    const auto job = std::make_shared<const saving::SaveJob>(countedJob());
    int n = 0;
    for (auto _ : state) {
        // A new folder per iteration, S0, S1 and so on, keeps outputs from meeting files of an
        // earlier one. Creating it is part of the measured time.
        const QString name = QStringLiteral("S%1").arg(n++);
        QDir().mkpath(root.dir.path() + "/mnt/" + name);
        for (int kind : kinds) {
            if (!runOutput(job, name, kind)) {
                // SkipWithError only marks the run as failed; the return is what leaves both
                // loops.
                state.SkipWithError("an output failed");
                return;
            }
        }
    }
}

void BM_WholeSave(benchmark::State& state)
{
    saveOutputs(state, {0, 1, 2});
}
// Real time is needed because the work happens in the saving threads, while the benchmark's own
// thread mostly waits and uses little CPU time.
BENCHMARK(BM_WholeSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

void BM_TaggedTiff(benchmark::State& state)
{
    saveOutputs(state, {0});
}
BENCHMARK(BM_TaggedTiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

void BM_RawTiff(benchmark::State& state)
{
    saveOutputs(state, {1});
}
BENCHMARK(BM_RawTiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

void BM_PdfReport(benchmark::State& state)
{
    saveOutputs(state, {2});
}
BENCHMARK(BM_PdfReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

// The TIFF writer alone, into the temporary folder (no copy).
void BM_WriteTiffOnly(benchmark::State& state)
{
    QTemporaryDir dir;
    const saving::SaveJob& job = countedJob();
    ImReaderWriter writer;
    // Every iteration writes to this one path, unlike saveOutputs with its folder per iteration.
    const std::string path = (dir.path() + "/x.tif").toStdString();
    for (auto _ : state) {
        if (!writer._writeTiff(path, const_cast<unsigned char*>(job.raw.data()), "description", 1, "v", "s", "c", 1,
                               0, 1, 0, saving::kFrameWidth, saving::kFrameHeight))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteTiffOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the QGuiApplication, which picks its platform on construction; offscreen lets
    // the benchmark run without a display, and a platform already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options out of argc and argv first, and the benchmark library then parses
    // what is left.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
