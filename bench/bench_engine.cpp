// Speed and memory of the counting engine on frames of the synthetic counting slide.
//
// Goals on the development machine (all cores available): a full brightfield count of a frame of
// about 1500 objects in at most 60 ms median, and at most 120 MB of memory for the engine.
//
//   bench_engine --benchmark_filter=Count     (just the count)

#include "CellCounter.h"
#include "ParallelSwitch.h"
#include "DefaultCount.h"
#include "SlideScene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace sim::defaults;

constexpr int kRepetitions = 15;

// About 1500 dark objects: 1550 cells, a tenth of them in clumps, and 100 bits of debris.
const sim::SlideScene& countingFrame() {
    static const sim::SlideScene scene = [] {
        sim::SlideParams p;
        p.seed = 2026;
        p.cellCount = 1550;
        p.debrisCount = 100;
        return sim::generateSlide(p);
    }();
    return scene;
}

// A 1280 x 960 frame as the focus sweep sees it (the sensor's 1:1 centre crop).
const sim::SlideScene& focusFrame() {
    static const sim::SlideScene scene = [] {
        sim::SlideParams p;
        p.seed = 2027;
        p.width = 1280;
        p.height = 960;
        p.cellCount = 380;
        p.debrisCount = 25;
        return sim::generateSlide(p);
    }();
    return scene;
}

std::unique_ptr<Corvane::CellCounter> makeEngine() {
    auto engine = std::make_unique<Corvane::CellCounter>(3, kRows, kCols, kVolumeFactor,
                                                         kLensMagnification, kSensorPixelSize);
    engine->setSizeCalibration(0.923f, -3.0183f);
    engine->setCircleThickness(2);
    return engine;
}

unsigned char* bytes(const sim::SlideScene& s) {
    return const_cast<unsigned char*>(s.rgb.ptr());
}

void importFrame(Corvane::CellCounter& engine, const sim::SlideScene& s) {
    engine.setImageData(bytes(s), 19, false);
    engine.setImageData(bytes(s), 0, false);
}

struct Counts {
    double seconds;
    int live = 0, dead = 0;
    float averageSize = 0, averageIntensity = 0;
};

Counts countFrame(Corvane::CellCounter& engine, int declusteringLevel) {
    Counts c;
    c.seconds = engine.findObjects3(kMinSize, kMaxSize, kRoundness, kClusterFactor, kBrightnessLimit,
                                    kBrightSpotThreshold, kConcavityArea, float(declusteringLevel),
                                    6, kCentreCircleFactor, kBrightnessRatio, c.live, c.dead,
                                    c.averageSize, c.averageIntensity, declusteringLevel > 0,
                                    false, 0);
    return c;
}

// kB figures of /proc/self/status ("VmHWM", "VmRSS").
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    }
    return -1;
}

// Resets the process's peak resident size to its current size (Linux 4.0 and later).
bool resetPeakRss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

void setCountCounters(benchmark::State& state, const Counts& c) {
    state.counters["live"] = c.live;
    state.counters["dead"] = c.dead;
    state.counters["objects"] = countingFrame().darkObjects;
}

// Peak memory of the engine: resident size above the level before it was built, over its
// construction, both imports and two counts, the peak taken from the kernel's high-water mark.
// Registered first, so that no earlier benchmark has left freed memory resident for it to reuse.
void BM_EnginePeakMemory(benchmark::State& state) {
    const sim::SlideScene& s = countingFrame();
    bool reset = false;
    long before = 0, peak = 0;
    for (auto _ : state) {
        reset = resetPeakRss();
        before = statusKb("VmRSS");
        {
            auto engine = makeEngine();
            importFrame(*engine, s);
            countFrame(*engine, kDeclusteringLevel);
            countFrame(*engine, kMediumDeclusteringLevel);
            unsigned char* p = engine->getImageData(11, false, 1);
            benchmark::DoNotOptimize(p);
            peak = statusKb("VmHWM");
        }
    }
    // Resident pages: buffers the engine allocated but never touched do not count.
    state.counters["engine_peak_MB"] = double(peak - before) / 1024.0;
    state.counters["peak_reset"] = reset ? 1 : 0;
}
BENCHMARK(BM_EnginePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Count(benchmark::State& state, int declusteringLevel) {
    const sim::SlideScene& s = countingFrame();
    auto engine = makeEngine();
    importFrame(*engine, s);
    Counts c;
    for (auto _ : state) {
        c = countFrame(*engine, declusteringLevel);
        benchmark::DoNotOptimize(c.live);
    }
    setCountCounters(state, c);
}
BENCHMARK_CAPTURE(BM_Count, DefaultProtocol, kDeclusteringLevel)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Count, DeclusteringMedium, kMediumDeclusteringLevel)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The same count on the engine's serial reference road, for comparison.
void BM_CountSerialReference(benchmark::State& state) {
    const sim::SlideScene& s = countingFrame();
    auto engine = makeEngine();
    importFrame(*engine, s);
    Corvane::detail::setParallelCounting(false);
    Counts c;
    for (auto _ : state) {
        c = countFrame(*engine, kDeclusteringLevel);
        benchmark::DoNotOptimize(c.live);
    }
    Corvane::detail::setParallelCounting(true);
    setCountCounters(state, c);
}
BENCHMARK(BM_CountSerialReference)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ImportColourFrame(benchmark::State& state) {
    const sim::SlideScene& s = countingFrame();
    auto engine = makeEngine();
    for (auto _ : state)
        engine->setImageData(bytes(s), 19, false);
}
BENCHMARK(BM_ImportColourFrame)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_ImportGreenPlane(benchmark::State& state) {
    const sim::SlideScene& s = countingFrame();
    auto engine = makeEngine();
    for (auto _ : state)
        engine->setImageData(bytes(s), 0, false);
}
BENCHMARK(BM_ImportGreenPlane)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Tag drawing: the overlay rebuilt from the green plane with a circle round every counted cell.
void BM_TagDrawing(benchmark::State& state) {
    const sim::SlideScene& s = countingFrame();
    auto engine = makeEngine();
    importFrame(*engine, s);
    countFrame(*engine, kDeclusteringLevel);
    for (auto _ : state) {
        unsigned char* p =
            engine->getTaggedImageAfterSizeGating(true, kMinSize, kMaxSize, 2, false, false, false);
        benchmark::DoNotOptimize(p);
    }
    state.counters["tags"] = engine->getFoundCells();
}
BENCHMARK(BM_TagDrawing)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Export of the tagged image (type 11) at full size and at the zoom size of the count screen.
void BM_ExportTagged(benchmark::State& state) {
    const sim::SlideScene& s = countingFrame();
    auto engine = makeEngine();
    importFrame(*engine, s);
    countFrame(*engine, kDeclusteringLevel);
    const int size = int(state.range(0));
    for (auto _ : state) {
        unsigned char* p = engine->getImageData(11, false, size);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_ExportTagged)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_FocusValue(benchmark::State& state) {
    const sim::SlideScene& s = focusFrame();
    auto engine = makeEngine();
    double value = 0;
    for (auto _ : state) {
        engine->init_focus_value_vec();
        engine->find_focus_value(bytes(s), s.rgb.cols, s.rgb.rows, value,
                                 Corvane::FOCUS_VALUE_DARK_EDGE, 3, Corvane::FOCUS_WINDOW_640x480);
        benchmark::DoNotOptimize(value);
    }
    state.counters["focus_value"] = value;
}
BENCHMARK(BM_FocusValue)->Unit(benchmark::kMicrosecond)->UseRealTime()
    ->Repetitions(kRepetitions)->ReportAggregatesOnly(true);


}  // namespace

BENCHMARK_MAIN();
