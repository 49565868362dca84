#pragma once
// Tag circles of a count, drawn on the tagged overlay.

#include <opencv2/core.hpp>

#include <vector>

namespace Corvane {

struct TagCircle {
    cv::Point centre;
    int radius;
    cv::Scalar colour;
};

// Draws the circles in list order (a later circle covers an earlier one), line type 8. With
// parallel set the work is spread over the cores; the bytes are the same as in list order.
void drawTagCircles(cv::Mat& image, const std::vector<TagCircle>& tags, int thickness,
                    bool parallel);

}  // namespace Corvane
