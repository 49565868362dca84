#pragma once
// Full-frame work split into horizontal bands that run on all cores. Each band touches only its
// own rows of the output, so the bytes are those of one call over the whole frame.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace Corvane {

// Calls fn(y0, y1) for bands of rows covering [0, rows), a few bands per core, in parallel.
template <typename Fn>
void forRowBands(int rows, Fn fn)
{
    if (rows <= 0)
        return;
    const int bands = std::max(1, std::min(rows, 4 * cv::getNumThreads()));
    const int h = (rows + bands - 1) / bands;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int b = range.start; b < range.end; ++b) {
            const int y0 = b * h;
            const int y1 = std::min(rows, y0 + h);
            if (y0 < y1)
                fn(y0, y1);
        }
    });
}

// overlay = the colour frame, or the grey plane in all three bytes.
inline void overlayInBands(const cv::Mat& source, cv::Mat& overlay)
{
    overlay.create(source.size(), CV_8UC3);
    forRowBands(source.rows, [&](int y0, int y1) {
        cv::Mat dst = overlay.rowRange(y0, y1);
        if (source.channels() == 3)
            source.rowRange(y0, y1).copyTo(dst);
        else
            cv::cvtColor(source.rowRange(y0, y1), dst, cv::COLOR_GRAY2BGR);
    });
}

}  // namespace Corvane
