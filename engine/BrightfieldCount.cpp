// Brightfield counting routine: dark objects of the green plane, told live or dead, declustered,
// gated and tagged.
//
// The per-object pass and the tag circles carry almost all of the cost of a count. Both run on
// every core: each object's cells are computed into its own slot and merged in contour order, and
// the tags are drawn in horizontal bands with the order of overlapping circles kept, so that every
// result (objects, histograms, float sums, overlay bytes) equals that of the plain serial loop.
#include "Bands.h"
#include "BinaryMedian.h"
#include "CellCounter.h"
#include "ParallelSwitch.h"
#include "TagDrawing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Corvane {

namespace detail {

namespace {
std::atomic<bool> g_parallel{true};
}

void setParallelCounting(bool on) { g_parallel.store(on); }
bool parallelCounting() { return g_parallel.load(); }

}  // namespace detail

namespace {

// The fixed grey level of the object mask: trypan-blue-stained cells and the dark rings of live
// cells fall at or below it, the bright background of the slide (about 160) well above.
constexpr int kObjectThreshold = 95;

struct CountParams {
    float clusterFactor;
    int brightnessLimit;
    int spotThreshold;
    float concavityArea;
    float declusterLevel;
    float centreCircleFactor;
    float brightnessRatio;
    bool decluster;
    // The centre-brightness test of live cells; the earlier variant decides by the concavity
    // alone and calls every large single object dead.
    bool centreTest;
};

struct ObjectSlot {
    std::vector<TObj> cells;
    double mean = 0;  // enters the average-intensity accumulator
    int bin = -1;     // cells-per-object bin to increment, -1 for none
};

struct Circle {
    cv::Point2f centre;
    float radius = 0;
};

Circle enclosing(const std::vector<cv::Point>& contour)
{
    Circle c;
    cv::minEnclosingCircle(contour, c.centre, c.radius);
    return c;
}

// Everything one object needs; read-only while the pass runs.
struct ObjectPass {
    CellCounter* engine;
    const cv::Mat& green;
    const std::vector<std::vector<cv::Point> >& contours;
    const std::vector<cv::Vec4i>& hierarchy;
    const std::vector<int>& outer;
    const std::vector<Circle>& circles;
    float avgR;
    CountParams p;
    float umPerPixel;
    float sizeSlope;
    float sizeIntercept;
    bool fastFilters;  // the binary median in place of cv::medianBlur (same bytes)

    void run(size_t n, ObjectSlot& slot) const;
};

void ObjectPass::run(size_t n, ObjectSlot& slot) const
{
    const int k = outer[n];
    const std::vector<cv::Point>& contour = contours[k];
    const cv::Point2f c = circles[n].centre;
    const float R = circles[n].radius;
    const int cols = green.cols;
    const int rows = green.rows;

    const cv::RotatedRect rect = cv::minAreaRect(contour);
    const float shortSide = std::min(rect.size.width, rect.size.height);
    const float longSide = std::max(rect.size.width, rect.size.height);
    // A one-point outline has no sides; it cannot count as round.
    const int roundness =
        longSide > 0.f ? static_cast<int>(static_cast<double>(shortSide / longSide) * 100.0) : 0;

    cv::Rect B = rect.boundingRect();
    if (B.x < 0) B.x = 0;
    if (B.x > cols) B.x = cols;
    if (B.x + B.width > cols) B.width = cols - B.x;
    if (B.y < 0) B.y = 0;
    if (B.y > rows) B.y = rows;
    if (B.y + B.height > rows) B.height = rows - B.y;
    if (B.width <= 0 || B.height <= 0)
        return;
    const cv::Point toBox(-B.x, -B.y);
    const cv::Mat greenB = green(B);

    // Object mask O: the outline filled, holes included. One contour at a time: handing the whole
    // contour vector with an index makes OpenCV walk every contour for each object.
    cv::Mat O = cv::Mat::zeros(B.size(), CV_8UC1);
    {
        const std::vector<cv::Mat> one{cv::Mat(contour)};
        cv::drawContours(O, one, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), 0,
                         toBox);
    }

    // Holes: the children of the outline; N is O with every hole blanked by its enclosing circle.
    std::vector<Circle> holes;
    for (int h = hierarchy[k][2]; h >= 0; h = hierarchy[h][0])
        holes.push_back(enclosing(contours[h]));
    cv::Mat N = O.clone();
    for (const Circle& hole : holes)
        cv::circle(N,
                   cv::Point(static_cast<int>(hole.centre.x) - B.x,
                             static_cast<int>(hole.centre.y) - B.y),
                   static_cast<int>(hole.radius), cv::Scalar(0), cv::FILLED, cv::LINE_8);

    const double objectMean = cv::mean(greenB, N)[0];
    slot.mean = objectMean;
    if (objectMean > p.brightnessLimit)
        return;  // bright debris
    const int j = static_cast<int>(holes.size());

    // Bright spots inside the convex hull: the lit centres of live cells.
    std::vector<cv::Point> hull;
    cv::convexHull(contour, hull, true, true);
    std::vector<std::vector<cv::Point> > spots;
    std::vector<cv::Vec4i> spotHierarchy;
    {
        std::vector<cv::Point> hullInBox(hull.size());
        for (size_t q = 0; q < hull.size(); ++q)
            hullInBox[q] = hull[q] + toBox;
        cv::Mat hullMask = cv::Mat::zeros(B.size(), CV_8UC1);
        cv::fillConvexPoly(hullMask, hullInBox, cv::Scalar(255), cv::LINE_8);
        cv::Mat inHull = cv::Mat::zeros(B.size(), CV_8UC1);
        greenB.copyTo(inHull, hullMask);
        cv::Mat spotMask;
        cv::threshold(inHull, spotMask, p.spotThreshold, 255, cv::THRESH_BINARY);
        if (fastFilters)
            binaryMedian3x3(spotMask, spotMask);
        else
            cv::medianBlur(spotMask, spotMask, 3);
        // Most objects have no lit pixel at all; the contour search would find nothing there.
        if (cv::countNonZero(spotMask) > 0)
            cv::findContours(spotMask, spots, spotHierarchy, cv::RETR_CCOMP,
                             cv::CHAIN_APPROX_SIMPLE);
    }
    std::vector<int> outerSpots;
    if (!spots.empty())
        for (int s = 0; s >= 0; s = spotHierarchy[s][0])
            outerSpots.push_back(s);
    const int i = static_cast<int>(outerSpots.size());
    const bool anySpot = !spots.empty();

    auto addCell = [&](float radius, int round, float live, float dead, int x, int y) {
        const float size = sizeIntercept + sizeSlope * (2.0f * radius * umPerPixel);
        if (size < 0.f)
            return false;
        slot.cells.push_back(TObj{radius, size, round, live, dead, x, y, 0});
        return true;
    };
    const cv::Point centre(cvRound(c.x), cvRound(c.y));

    // Live when the centre is brighter than the object by the brightness ratio.
    auto centreTestLive = [&]() {
        cv::Mat disc = cv::Mat::zeros(B.size(), CV_8UC1);
        const int r = std::max(1, static_cast<int>(static_cast<int>(R) * p.centreCircleFactor));
        cv::circle(disc,
                   cv::Point(static_cast<int>(c.x) - B.x, static_cast<int>(c.y) - B.y), r,
                   cv::Scalar(255), cv::FILLED, cv::LINE_8);
        const double centreMean = cv::mean(greenB, disc)[0];
        const float limit = static_cast<float>(objectMean) * p.brightnessRatio;
        return centreMean > limit;
    };
    auto holeRule = [&]() {
        for (const Circle& hole : holes)
            addCell(R / j, -1, 1.f, 0.f, cvRound(hole.centre.x), cvRound(hole.centre.y));
        slot.bin = std::min(j, 8);
    };
    auto spotRule = [&]() {
        for (int s : outerSpots) {
            const Circle spot = enclosing(spots[s]);
            addCell(R / i, -1, 1.f, 0.f, static_cast<int>(spot.centre.x) + B.x,
                    static_cast<int>(spot.centre.y) + B.y);
        }
        slot.bin = std::min(i, 8);
    };
    auto single = [&](int round, bool live, cv::Point at) {
        if (addCell(R, round, live ? 1.f : 0.f, live ? 0.f : 1.f, at.x, at.y))
            slot.bin = 1;
    };
    auto largeSingle = [&]() { single(roundness, p.centreTest && centreTestLive(), centre); };

    if (anySpot && j > 1 && j >= i) {
        holeRule();
    } else if (anySpot && i > 1) {
        spotRule();
    } else if (anySpot) {
        if (j == 1) {
            single(roundness, true, centre);
        } else {
            const Circle spot = enclosing(spots[0]);
            single(roundness, true,
                   cv::Point(static_cast<int>(spot.centre.x) + B.x,
                             static_cast<int>(spot.centre.y) + B.y));
        }
    } else if (j > 1) {
        holeRule();
    } else if (j == 1) {
        single(roundness, true, centre);
    } else if (avgR * p.clusterFactor > R) {
        // Small single cell: a deeply notched outline is a live cell seen edge-on.
        const bool notched = cv::contourArea(hull) - cv::contourArea(contour) > p.concavityArea;
        single(-1, notched || (p.centreTest && centreTestLive()), centre);
    } else if (!p.decluster) {
        largeSingle();
    } else {
        cv::Mat dist;
        cv::distanceTransform(O, dist, cv::DIST_L2, 3);
        cv::normalize(dist, dist, 0, 255, cv::NORM_MINMAX);
        const auto seeds =
            engine->getDistanceMap(dist, p.declusterLevel, static_cast<int>(std::lrint(avgR)));
        const int n = static_cast<int>(seeds.size());
        if (n == 0) {
            slot.bin = 0;
        } else if (n == 1) {
            largeSingle();
        } else {
            for (const auto& seed : seeds)
                addCell(R / n, -1, 0.f, 1.f, seed.second.x + B.x, seed.second.y + B.y);
            slot.bin = std::min(n, 8);
        }
    }
}

// The object mask as autoThreshold(0, 95) makes it (inverse threshold, 3 x 3 median), band by
// band. Each band filters one extra row above and below, so that every row it keeps has its true
// neighbours; the frame's own top and bottom rows are treated as in the whole-frame filter.
void objectMaskInBands(const cv::Mat& green, cv::Mat& mask)
{
    mask.create(green.size(), CV_8UC1);
    const int rows = green.rows;
    forRowBands(rows, [&](int y0, int y1) {
        const int s0 = std::max(0, y0 - 1);
        const int s1 = std::min(rows, y1 + 1);
        cv::Mat thresholded;
        cv::threshold(green.rowRange(s0, s1), thresholded, kObjectThreshold, 255,
                      cv::THRESH_BINARY_INV);
        cv::Mat filtered;
        cv::medianBlur(thresholded, filtered, 3);
        filtered.rowRange(y0 - s0, y1 - s0).copyTo(mask.rowRange(y0, y1));
    });
}

}  // namespace

double CellCounter::findObjects3(int minSize, int maxSize, int minRoundness, float clusterFactor,
                                 int brightnessLimit, int spotThreshold, float concavityArea,
                                 float declusterLevel, int /*unused9*/, float centreCircleFactor,
                                 float brightnessRatio, int& liveCount, int& deadCount,
                                 float& avgSize, float& avgIntensity, bool decluster,
                                 bool noStaining, int /*unused18*/)
{
    return countBrightfield(0, true, minSize, maxSize, minRoundness, clusterFactor, brightnessLimit,
                            spotThreshold, concavityArea, declusterLevel, centreCircleFactor,
                            brightnessRatio, liveCount, deadCount, avgSize, avgIntensity,
                            decluster, noStaining);
}

double CellCounter::findObjects2(int minSize, int maxSize, int minRoundness, float clusterFactor,
                                 int brightnessLimit, int spotThreshold, float concavityArea,
                                 float declusterLevel, int /*unused9*/, int& liveCount,
                                 int& deadCount, float& avgSize, float& avgIntensity,
                                 bool decluster, bool noStaining, bool correctedPlane,
                                 int /*unused17*/)
{
    return countBrightfield(correctedPlane ? 4 : 0, false, minSize, maxSize, minRoundness,
                            clusterFactor, brightnessLimit, spotThreshold, concavityArea,
                            declusterLevel, 0.f, 0.f, liveCount, deadCount, avgSize, avgIntensity,
                            decluster, noStaining);
}

double CellCounter::countBrightfield(int planeType, bool centreTest, int minSize, int maxSize,
                                     int minRoundness, float clusterFactor, int brightnessLimit,
                                     int spotThreshold, float concavityArea, float declusterLevel,
                                     float centreCircleFactor, float brightnessRatio,
                                     int& liveCount, int& deadCount, float& avgSize,
                                     float& avgIntensity, bool decluster, bool noStaining)
{
    const int64 start = cv::getTickCount();
    const bool parallel = detail::parallelCounting();

    m_found.clear();
    std::fill(std::begin(m_liveSizeHist), std::end(m_liveSizeHist), 0);
    std::fill(std::begin(m_deadSizeHist), std::end(m_deadSizeHist), 0);
    std::fill(std::begin(m_cellsPerObjectHist), std::end(m_cellsPerObjectHist), 0);

    // The analysed plane: the green plane, or the shading-corrected one (type 4).
    const cv::Mat& plane = planeType == 4 ? m_corrected : m_green;
    if (plane.empty() || m_objectMask.empty())
        return -1;  // not a brightfield engine
    if (parallel) {
        objectMaskInBands(plane, m_objectMask);
        overlayInBands(m_mode == 3 || m_mode == 4 ? m_colour : plane, m_tagged);
    } else {
        autoThreshold(planeType, kObjectThreshold);
        if (m_mode == 3 || m_mode == 4)
            m_colour.copyTo(m_tagged);
        else
            cv::cvtColor(plane, m_tagged, cv::COLOR_GRAY2BGR);
    }

    // The counting chain was made for a contour finder that takes the frame's
    // outermost pixels as background; OpenCV 4 counts them as object pixels, so an
    // object touching the edge would come out a pixel larger. The search runs on a
    // copy whose 1-pixel border is cleared; the stored mask stays as it is.
    cv::Mat contourInput = m_objectMask.clone();
    if (contourInput.rows > 0 && contourInput.cols > 0)
        cv::rectangle(contourInput, cv::Rect(0, 0, contourInput.cols, contourInput.rows), cv::Scalar(0), 1);
    std::vector<std::vector<cv::Point> > contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(contourInput, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return -1;

    std::vector<int> outer;
    for (int k = 0; k >= 0; k = hierarchy[k][0])
        outer.push_back(k);
    if (outer.empty())
        return -1;
    const size_t nOuter = outer.size();
    // Stripes several times the core count, so that a few large clumps do not hold up the rest.
    const double stripes = static_cast<double>(std::min<size_t>(nOuter, 256));

    // Pass 1: enclosing circles, summed in contour order.
    std::vector<Circle> circles(nOuter);
    auto circleRange = [&](const cv::Range& range) {
        for (int n = range.start; n < range.end; ++n)
            circles[n] = enclosing(contours[outer[n]]);
    };
    if (parallel)
        cv::parallel_for_(cv::Range(0, static_cast<int>(nOuter)), circleRange, stripes);
    else
        circleRange(cv::Range(0, static_cast<int>(nOuter)));
    double sumR = 0;
    for (const Circle& circle : circles)
        sumR += circle.radius;
    const float avgR = static_cast<float>(sumR / static_cast<double>(nOuter));

    // Pass 2: the cells of each object, into one slot per object.
    const ObjectPass pass{this,
                          plane,
                          contours,
                          hierarchy,
                          outer,
                          circles,
                          avgR,
                          CountParams{clusterFactor, brightnessLimit, spotThreshold, concavityArea,
                                      declusterLevel, centreCircleFactor, brightnessRatio,
                                      decluster, centreTest},
                          m_umPerPixel,
                          m_sizeSlope,
                          m_sizeIntercept,
                          parallel};
    std::vector<ObjectSlot> slots(nOuter);
    auto objectRange = [&](const cv::Range& range) {
        for (int n = range.start; n < range.end; ++n)
            pass.run(static_cast<size_t>(n), slots[n]);
    };
    if (parallel)
        cv::parallel_for_(cv::Range(0, static_cast<int>(nOuter)), objectRange, stripes);
    else
        objectRange(cv::Range(0, static_cast<int>(nOuter)));

    double intensitySum = 0;
    for (const ObjectSlot& slot : slots) {
        intensitySum += slot.mean;
        m_found.insert(m_found.end(), slot.cells.begin(), slot.cells.end());
        if (slot.bin >= 0)
            ++m_cellsPerObjectHist[slot.bin];
    }

    // Gating, tagging and averages.
    int live = 0;
    int dead = 0;
    float sizeSum = 0.f;
    std::vector<TagCircle> tags;
    tags.reserve(m_found.size());
    auto enter = [&](int* hist, int s, const TObj& obj, const cv::Scalar& colour) {
        // Sizes beyond the last bin are counted but have no bin to go to.
        if (s >= 0 && s <= 90)
            ++hist[s];
        sizeSum += obj.size;
        tags.push_back(TagCircle{cv::Point(obj.x, obj.y), static_cast<int>(obj.radius) + 5, colour});
    };
    for (const TObj& obj : m_found) {
        const long s = std::lrint(obj.size);
        if (s < minSize || s > maxSize)
            continue;
        if (obj.roundness != -1 && obj.roundness < minRoundness)
            continue;
        if (noStaining) {
            ++live;
            enter(m_liveSizeHist, static_cast<int>(s), obj, m_totalColor);
        } else if (obj.live == 1.0f) {
            ++live;
            enter(m_liveSizeHist, static_cast<int>(s), obj, m_liveColor);
        } else if (obj.dead == 1.0f) {
            ++dead;
            enter(m_deadSizeHist, static_cast<int>(s), obj, m_deadColor);
        }
    }
    drawTagCircles(m_tagged, tags, m_circleThickness, parallel);

    liveCount = live;
    deadCount = dead;
    avgSize = live + dead > 0 ? sizeSum / static_cast<float>(live + dead) : 0.f;
    avgIntensity = m_found.empty()
                       ? 0.f
                       : static_cast<float>(intensitySum / static_cast<double>(m_found.size()));

    return static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency();
}

}  // namespace Corvane
