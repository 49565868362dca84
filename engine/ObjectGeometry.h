#pragma once
// Measures of one outline shared by the multichannel routines: enclosing circle, roundness,
// bounding box clipped to the frame, filled object mask, holes, size, and the seeds of a split.

#include "CellCounter.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace Corvane {
namespace geometry {

using Contour = std::vector<cv::Point>;
using Contours = std::vector<Contour>;

struct Circle {
    cv::Point2f centre;
    float radius = 0;
};

inline Circle enclosing(const Contour& contour)
{
    Circle c;
    cv::minEnclosingCircle(contour, c.centre, c.radius);
    return c;
}

// 100 x short side / long side of the minimum-area rectangle; 0 for a one-point outline.
inline int roundness(const cv::RotatedRect& rect)
{
    const float shortSide = std::min(rect.size.width, rect.size.height);
    const float longSide = std::max(rect.size.width, rect.size.height);
    return longSide > 0.f ? static_cast<int>(static_cast<double>(shortSide / longSide) * 100.0) : 0;
}

// The bounding box of the minimum-area rectangle, clipped to cols x rows (may come out empty).
inline cv::Rect clippedBox(const cv::RotatedRect& rect, int cols, int rows)
{
    cv::Rect B = rect.boundingRect();
    if (B.x < 0) B.x = 0;
    if (B.x > cols) B.x = cols;
    if (B.x + B.width > cols) B.width = cols - B.x;
    if (B.y < 0) B.y = 0;
    if (B.y > rows) B.y = rows;
    if (B.y + B.height > rows) B.height = rows - B.y;
    return B;
}

// A zero image of the box with the outline drawn filled in 255.
inline cv::Mat objectMask(const Contour& contour, const cv::Rect& box)
{
    cv::Mat O = cv::Mat::zeros(box.size(), CV_8UC1);
    const std::vector<cv::Mat> one{cv::Mat(contour)};
    cv::drawContours(O, one, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), 0,
                     cv::Point(-box.x, -box.y));
    return O;
}

// A zero image of the box with a filled circle at `at` (frame coordinates).
inline cv::Mat discMask(const cv::Rect& box, cv::Point at, int radius)
{
    cv::Mat disc = cv::Mat::zeros(box.size(), CV_8UC1);
    cv::circle(disc, at - box.tl(), radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    return disc;
}

// Outer contours only (RETR_EXTERNAL).
inline Contours outerContours(const cv::Mat& mask)
{
    Contours contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    return contours;
}

// Two-level retrieval: every contour with its hierarchy, and the indices of the outer ones.
struct TwoLevel {
    Contours contours;
    std::vector<cv::Vec4i> hierarchy;
    std::vector<int> outer;

    explicit TwoLevel(const cv::Mat& mask)
    {
        cv::findContours(mask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        if (!contours.empty())
            for (int k = 0; k >= 0; k = hierarchy[k][0])
                outer.push_back(k);
    }
    // Enclosing circles of the holes (children) of outer contour k.
    std::vector<Circle> holes(int k) const
    {
        std::vector<Circle> out;
        for (int h = hierarchy[k][2]; h >= 0; h = hierarchy[h][0])
            out.push_back(enclosing(contours[h]));
        return out;
    }
};

// Size in micrometres of a diameter in pixels under the engine's size calibration.
struct Sizer {
    float slope;
    float intercept;
    float umPerPixel;
    float ofDiameter(float d) const { return intercept + slope * d * umPerPixel; }
    float ofRadius(float r) const { return ofDiameter(2.0f * r); }
};

// Seeds of a large object: distance transform of its mask normalised to 0..255, then the
// engine's seed finder; positions in frame coordinates.
inline std::vector<cv::Point> splitSeeds(CellCounter& engine, const cv::Mat& objectMaskInBox,
                                         const cv::Rect& box, float level, int radius)
{
    cv::Mat dist;
    cv::distanceTransform(objectMaskInBox, dist, cv::DIST_L2, 3);
    cv::normalize(dist, dist, 0, 255, cv::NORM_MINMAX);
    std::vector<cv::Point> seeds;
    for (const auto& seed : engine.getDistanceMap(dist, level, radius))
        seeds.push_back(seed.second + box.tl());
    return seeds;
}

}  // namespace geometry
}  // namespace Corvane
