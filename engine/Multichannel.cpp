// Multichannel modes: registration of channels 2 and 3 to channel 1, the overlay mask and the
// composite image, and the statistics over fluorescence results.
#include "CellCounter.h"
#include "ObjectGeometry.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <limits>

namespace Corvane {

using namespace geometry;

namespace {

bool multichannel(int mode) { return mode == 1 || mode == 2; }

// The centre of a 2592 x 1944 frame: the point whose image under the homography gives the shift.
constexpr double kFrameCentreX = 1296.0;
constexpr double kFrameCentreY = 972.0;
// Centres further apart than this (L1, pixels) are never the same object in the two channels.
constexpr int kPairDistance = 10;
constexpr size_t kMinPairs = 10;

std::vector<cv::Point> circleCentres(const cv::Mat& mask)
{
    std::vector<cv::Point> centres;
    for (const Contour& contour : outerContours(mask)) {
        const Circle c = enclosing(contour);
        centres.emplace_back(static_cast<int>(std::lrint(c.centre.x)),
                             static_cast<int>(std::lrint(c.centre.y)));
    }
    return centres;
}

}  // namespace

void CellCounter::shiftImage(const cv::Mat& src, cv::Mat& dst)
{
    if (src.empty())
        return;
    cv::warpAffine(src, dst, m_shift, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(0));
}

void CellCounter::setShiftMatrix(int dx, int dy)
{
    m_shift = (cv::Mat_<float>(2, 3) << 1.f, 0.f, static_cast<float>(dx), 0.f, 1.f,
               static_cast<float>(dy));
}

void CellCounter::setPixelShiftOffset(int channel, int dx, int dy)
{
    if (channel == 2) {
        m_ch2OffsetX = dx;
        m_ch2OffsetY = dy;
        setShiftMatrix(dx, dy);
        shiftImage(m_ch2, m_shiftedCh2);
    } else if (channel == 3) {
        m_ch3OffsetX = dx;
        m_ch3OffsetY = dy;
        setShiftMatrix(dx, dy);
        shiftImage(m_ch3, m_shiftedCh3);
    }
}

void CellCounter::getPixelShiftOffset(int imageTypeA, int thresholdA, int imageTypeB,
                                      int thresholdB, int& dx, int& dy)
{
    _autoThreshold(imageTypeA, m_shiftWorkA, thresholdA);
    _autoThreshold(imageTypeB, m_shiftWorkB, thresholdB);
    if (m_shiftWorkA.empty() || m_shiftWorkB.empty())
        return;
    const std::vector<cv::Point> a = circleCentres(m_shiftWorkA);
    const std::vector<cv::Point> b = circleCentres(m_shiftWorkB);

    // Each centre of A takes the nearest free centre of B (the first of equal distances).
    std::vector<bool> used(b.size(), false);
    std::vector<cv::Point2f> from;
    std::vector<cv::Point2f> to;
    for (const cv::Point& p : a) {
        int best = -1;
        int bestDistance = INT_MAX;
        for (size_t k = 0; k < b.size(); ++k) {
            if (used[k])
                continue;
            const int d = std::abs(p.x - b[k].x) + std::abs(p.y - b[k].y);
            if (d < kPairDistance && d < bestDistance) {
                best = static_cast<int>(k);
                bestDistance = d;
            }
        }
        if (best >= 0) {
            used[best] = true;
            from.emplace_back(p);
            to.emplace_back(b[best]);
        }
    }
    if (from.size() < kMinPairs)
        return;

    const cv::Mat H = cv::findHomography(from, to, cv::LMEDS, 3.0);
    // A degenerate set of centres (all on one line, say) has no homography: keep the offsets.
    if (H.empty() || H.rows != 3 || H.cols != 3)
        return;
    const cv::Mat h = H.type() == CV_64F ? H : [&] { cv::Mat d; H.convertTo(d, CV_64F); return d; }();
    const double w = h.at<double>(2, 0) * kFrameCentreX + h.at<double>(2, 1) * kFrameCentreY +
                     h.at<double>(2, 2);
    const double x = (h.at<double>(0, 0) * kFrameCentreX + h.at<double>(0, 1) * kFrameCentreY +
                      h.at<double>(0, 2)) / w;
    const double y = (h.at<double>(1, 0) * kFrameCentreX + h.at<double>(1, 1) * kFrameCentreY +
                      h.at<double>(1, 2)) / w;
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6)
        return;
    // The fit of exact pairs lands a hair off the whole pixel (1295.9999999 for no shift at all);
    // truncating that would report one pixel less than the centres show.
    auto whole = [](double v) {
        const double nearest = std::nearbyint(v);
        return std::fabs(v - nearest) < 1e-6 ? nearest : std::trunc(v);
    };
    dx = static_cast<int>(whole(x)) - static_cast<int>(kFrameCentreX);
    dy = static_cast<int>(whole(y)) - static_cast<int>(kFrameCentreY);
}

void CellCounter::makeOverlayMaskImageData(int threshold2, int threshold3, int /*unused3*/,
                                           int /*unused4*/, int dx, int dy)
{
    if (!multichannel(m_mode))
        return;
    autoThreshold(2, threshold2);
    autoThreshold(3, threshold3);
    setShiftMatrix(dx, dy);
    shiftImage(m_ch3Mask, m_shiftedCh3Mask);
    shiftImage(m_ch3, m_shiftedCh3);
    cv::add(m_ch2Mask, m_shiftedCh3Mask, m_overlayMask);
}

unsigned char* CellCounter::getOverlayImageData(bool addTags, int size, bool showCh1, bool showCh2,
                                                bool showCh3, bool flip, bool shiftedCh2,
                                                bool shiftedCh3, int add1, int add2, int add3)
{
    if (!multichannel(m_mode))
        return nullptr;
    const cv::Mat zero = cv::Mat::zeros(m_rows, m_cols, CV_8UC1);
    auto plus = [](const cv::Mat& channel, int value) {
        cv::Mat out;
        cv::add(channel, cv::Scalar(value), out);
        return out;
    };
    auto layer = [&](const cv::Mat& b, const cv::Mat& g, const cv::Mat& r) {
        const cv::Mat planes[3] = {b, g, r};
        cv::Mat out;
        cv::merge(planes, 3, out);
        return out;
    };

    m_io.setTo(cv::Scalar::all(0));
    if (showCh1) {
        const cv::Mat grey = plus(m_ch1, add1);
        cv::add(m_io, layer(grey, grey, grey), m_io);
    }
    if (showCh2)
        cv::add(m_io, layer(zero, plus(shiftedCh2 ? m_shiftedCh2 : m_ch2, add2), zero), m_io);
    if (showCh3)
        cv::add(m_io, layer(zero, zero, plus(shiftedCh3 ? m_shiftedCh3 : m_ch3, add3)), m_io);
    if (addTags && m_tagged.size() == m_io.size() && m_tagged.type() == m_io.type())
        cv::bitwise_or(m_io, m_tagged, m_io);
    if (flip)
        cv::flip(m_io, m_io, 0);
    if (size == 0) {
        cv::resize(m_io, m_preview, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
        return m_preview.data;
    }
    if (size == 1) {
        cv::resize(m_io, m_zoom, cv::Size(1280, 960), 0, 0, cv::INTER_LINEAR);
        return m_zoom.data;
    }
    return m_io.data;
}

double CellCounter::findGFPTransfectionEfficiency(int thresholdBin, int& total, int& positive,
                                                  float& efficiency, float& avgSize,
                                                  float& avgGreen)
{
    const int64 start = cv::getTickCount();
    m_tagged.create(m_rows, m_cols, CV_8UC3);
    m_tagged.setTo(cv::Scalar::all(0));
    total = 0;
    positive = 0;
    avgSize = 0.f;
    avgGreen = 0.f;

    float sizeSum = 0.f;
    float greenSum = 0.f;
    int drawn = 0;
    for (const TObj& obj : m_gfp) {
        if (obj.extra < thresholdBin)
            continue;
        greenSum += obj.live;
        sizeSum += obj.size;
        cv::circle(m_tagged, cv::Point(obj.x, obj.y), static_cast<int>(obj.radius) + 5,
                   cv::Scalar(0, 255, 0), m_circleThickness, cv::LINE_8);
        ++drawn;
    }
    for (int b = 0; b < 71; ++b) {
        total += m_intensityHist1[b];
        if (b >= thresholdBin)
            positive += m_intensityHist1[b];
    }
    if (drawn > 0) {
        avgSize = sizeSum / static_cast<float>(drawn);
        avgGreen = greenSum / static_cast<float>(drawn);
    }
    // In floating point: as a whole-number quotient the efficiency could only be 0 or 100.
    efficiency = total < 1 ? 0.f
                           : static_cast<float>(static_cast<double>(positive) /
                                                static_cast<double>(total) * 100.0);
    return static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency();
}

int CellCounter::findControlIntensity(int* histogram)
{
    if (!histogram)
        return 0;
    // The top of the control population is the highest run of three adjacent non-empty bins.
    for (int n = 70; n >= 0; --n) {
        if (histogram[n] <= 0)
            continue;
        if (n == 0)
            return 0;
        if (n >= 3 && histogram[n - 1] != 0 && histogram[n - 2] != 0)
            return n + 1;
    }
    return 0;
}

void CellCounter::getAvgRedIntensity(int dx, int dy, float& avgRed, int& count)
{
    avgRed = -1.f;
    count = 0;
    if (!multichannel(m_mode))
        return;
    setPixelShiftOffset(3, dx, dy);
    correctShading(1);
    autoThreshold(5, 95);

    // The average radius is over the outer contours alone; the second pass walks the top level
    // of a two-level retrieval, which also holds the objects lying in another object's hole.
    const Contours outer = outerContours(m_ch1Mask);
    if (outer.empty())
        return;
    const Sizer sizer{m_sizeSlope, m_sizeIntercept, m_umPerPixel};

    double sumR = 0;
    int admissible = 0;
    for (const Contour& contour : outer) {
        const float r = enclosing(contour).radius;
        const float s = sizer.ofRadius(r);
        if (s >= 1.f && s <= 90.f) {
            sumR += r;
            ++admissible;
        }
    }
    // Without a single cell-sized object there is no radius to compare with.
    if (admissible == 0)
        return;
    const float avgR = static_cast<float>(sumR / admissible);

    const TwoLevel objects(m_ch1Mask);
    double sum = 0;
    for (int k : objects.outer) {
        const Contour& contour = objects.contours[k];
        const cv::Rect B = clippedBox(cv::minAreaRect(contour), m_cols, m_rows);
        if (B.width <= 0 || B.height <= 0)
            continue;
        const cv::Mat O = objectMask(contour, B);
        const cv::Mat red = m_shiftedCh3(B);
        if (enclosing(contour).radius < avgR * 1.5f) {
            sum += cv::sum(red & O)[0];
            ++count;
            continue;
        }
        for (const cv::Point& seed :
             splitSeeds(*this, O, B, 50.f, static_cast<int>(std::lrint(avgR)))) {
            sum += cv::sum(red & discMask(B, seed, static_cast<int>(avgR)))[0];
            ++count;
        }
    }
    avgRed = count < 1 ? -1.f : static_cast<float>(sum / count);
}

}  // namespace Corvane
