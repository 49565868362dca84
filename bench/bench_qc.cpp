// The QC measurement on a full 2592x1944 frame: finding the marks of a reference
// slide, and the worst case of one dark region covering the whole frame (the fill's
// explicit stack then holds the most points).
//
//   cmake --build build --target bench_qc && build/bench/bench_qc

#include "QCMeasurer.h"

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

namespace {

cv::Mat referenceSlide()
{
    cv::Mat m(QCMeasurer::kRows, QCMeasurer::kCols, CV_8UC3, cv::Scalar(200, 200, 200));
    // A grid of 15x15 marks 100 pixels apart, as on the reference slide.
    for (int y = 50; y < QCMeasurer::kRows; y += 100)
        for (int x = 50; x < QCMeasurer::kCols; x += 100)
            cv::rectangle(m, cv::Point(x - 7, y - 7), cv::Point(x + 7, y + 7), cv::Scalar(30, 30, 30), cv::FILLED);
    return m;
}

void run(benchmark::State& state, const cv::Mat& frame)
{
    QCMeasurer q;
    for (auto _ : state) {
        q.setImageData(QCMeasurer::ImageCaptured, frame.data, frame.cols, frame.rows, 3);
        benchmark::DoNotOptimize(q.measure(QCMeasurer::MeasureObjects));
    }
    state.counters["objects"] = static_cast<double>(q.objects().size());
}

void BM_FindMarks(benchmark::State& state)
{
    static const cv::Mat frame = referenceSlide();
    run(state, frame);
}

void BM_OneDarkRegion(benchmark::State& state)
{
    static const cv::Mat frame(QCMeasurer::kRows, QCMeasurer::kCols, CV_8UC3, cv::Scalar(10, 10, 10));
    run(state, frame);
}

}  // namespace

BENCHMARK(BM_FindMarks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OneDarkRegion)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
