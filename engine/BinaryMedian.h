#pragma once
// 3 x 3 median of a binary mask (every pixel 0 or 255), as cv::medianBlur(src, dst, 3) gives it:
// a pixel becomes 255 when at least five of its nine neighbours are set, the frame edge repeated.
// On the small per-object masks of a count it costs a fraction of the general filter's set-up.

#include <opencv2/core.hpp>

namespace Corvane {

void binaryMedian3x3(const cv::Mat& src, cv::Mat& dst);

}  // namespace Corvane
