#pragma once
// Frames drawn for the engine tests: 2592 x 1944 brightfield frames in R,G,B order with a grey
// slide background and crisp dark objects, so that every expectation can be exact.

#include "CellCounter.h"

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>
#include <vector>

namespace enginetest {

constexpr int kRows = 1944;
constexpr int kCols = 2592;
constexpr int kBackground = 160;
constexpr int kDark = 40;

struct Frame {
    cv::Mat rgb;

    explicit Frame(int background = kBackground)
        : rgb(kRows, kCols, CV_8UC3, cv::Scalar::all(background))
    {
    }
    // Dead cell: stained dark all through.
    void dead(cv::Point c, int r, int level = kDark)
    {
        cv::circle(rgb, c, r, cv::Scalar::all(level), cv::FILLED, cv::LINE_8);
    }
    // Live cell: a dark ring three pixels wide round a centre that excludes the stain.
    void live(cv::Point c, int r, int centre = 220)
    {
        cv::circle(rgb, c, r, cv::Scalar::all(kDark), cv::FILLED, cv::LINE_8);
        cv::circle(rgb, c, r - 3, cv::Scalar::all(centre), cv::FILLED, cv::LINE_8);
    }
    // Two dead cells overlapping into one outline.
    void clump(cv::Point c, int r, int dx)
    {
        dead(c, r);
        dead(c + cv::Point(dx, 0), r);
    }
    void rect(cv::Rect r, int level)
    {
        cv::rectangle(rgb, r, cv::Scalar::all(level), cv::FILLED, cv::LINE_8);
    }
};

inline std::unique_ptr<Corvane::CellCounter> makeEngine(int mode = 3, float volumeFactor = 0.000495f,
                                                        float magnification = 1.40f)
{
    // 1.4 um pixels at 1.40 magnification: one micrometre a pixel.
    auto e = std::make_unique<Corvane::CellCounter>(mode, kRows, kCols, volumeFactor,
                                                    magnification, 1.4f);
    e->setSizeCalibration(0.923f, -3.0183f);
    e->setCircleThickness(2);
    return e;
}

inline void load(Corvane::CellCounter& e, const Frame& f)
{
    e.setImageData(f.rgb.data, 19, false);
    e.setImageData(f.rgb.data, 0, false);
}

// The count screen's values for one count.
struct CountArgs {
    int minSize = 5;
    int maxSize = 50;
    int minRoundness = 0;
    float clusterFactor = 1.5f;
    int brightnessLimit = 130;
    int spotThreshold = 200;
    float concavityArea = 50.0f;
    float declusterLevel = 10.0f;
    float centreCircleFactor = 0.5f;
    float brightnessRatio = 1.1f;
    bool decluster = true;
    bool noStaining = false;
};

struct CountResult {
    double ret = 0;
    int live = -7;
    int dead = -7;
    float avgSize = -7.f;
    float avgIntensity = -7.f;
};

inline CountResult count(Corvane::CellCounter& e, const CountArgs& a = CountArgs())
{
    CountResult r;
    r.ret = e.findObjects3(a.minSize, a.maxSize, a.minRoundness, a.clusterFactor,
                           a.brightnessLimit, a.spotThreshold, a.concavityArea, a.declusterLevel,
                           6, a.centreCircleFactor, a.brightnessRatio, r.live, r.dead, r.avgSize,
                           r.avgIntensity, a.decluster, a.noStaining, 0);
    return r;
}

// Expected size bin of a cell of the given enclosing radius in pixels (one micrometre a pixel),
// in the engine's single precision.
inline int sizeBin(double radius)
{
    const float size = -3.0183f + 0.923f * (2.0f * static_cast<float>(radius) * 1.0f);
    return static_cast<int>(std::lrint(size));
}

// Enclosing radius of the dark outline through a point as the object mask shows it (grey level
// 95 and below, then a 3 x 3 median, which rounds off the tips of a drawn disc).
inline double outlineRadius(const Frame& f, cv::Point inside)
{
    cv::Mat green;
    cv::extractChannel(f.rgb, green, 1);
    cv::Mat mask;
    cv::threshold(green, mask, 95, 255, cv::THRESH_BINARY_INV);
    cv::medianBlur(mask, mask, 3);
    std::vector<std::vector<cv::Point> > contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (const auto& c : contours) {
        if (cv::pointPolygonTest(c, cv::Point2f(inside), false) >= 0) {
            cv::Point2f centre;
            float r = 0;
            cv::minEnclosingCircle(c, centre, r);
            return r;
        }
    }
    return -1;
}

inline std::vector<int> histogram(Corvane::CellCounter& e, int which)
{
    const int* h = e.getHistogram(which);
    return std::vector<int>(h, h + (which == 2 ? 9 : 91));
}

inline std::vector<unsigned char> overlayBytes(Corvane::CellCounter& e)
{
    const unsigned char* p = e.getImageData(11, false, 2);
    return std::vector<unsigned char>(p, p + static_cast<size_t>(kRows) * kCols * 3);
}

inline cv::Vec3b overlayAt(Corvane::CellCounter& e, cv::Point p)
{
    const unsigned char* d = e.getImageData(11, false, 2);
    const size_t off = (static_cast<size_t>(p.y) * kCols + p.x) * 3;
    return cv::Vec3b(d[off], d[off + 1], d[off + 2]);
}

}  // namespace enginetest
