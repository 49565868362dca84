// Multichannel modes: registration, overlays, statistics and the fluorescence counts, on drawn
// channels whose answers are known.
#include "CellCounter.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int kRows = 1944;
constexpr int kCols = 2592;

// One engine in mode 1 at one micrometre a pixel with size = 2 x enclosing radius.
std::unique_ptr<Corvane::CellCounter> makeEngine()
{
    auto e = std::make_unique<Corvane::CellCounter>(1, kRows, kCols, 0.000495f, 1.40f, 1.4f);
    e->setSizeCalibration(1.0f, 0.0f);
    e->setCircleThickness(2);
    return e;
}

cv::Mat plane(int value = 0) { return cv::Mat(kRows, kCols, CV_8UC1, cv::Scalar(value)); }

// Imports a grey plane as the given image type (each type reads its own plane of the bytes).
void put(Corvane::CellCounter& e, const cv::Mat& grey, int type)
{
    cv::Mat bgr;
    const cv::Mat planes[3] = {grey, grey, grey};
    cv::merge(planes, 3, bgr);
    e.setImageData(bgr.data, type, false);
}

// The tagged overlay of the multichannel modes, reached through the composite with tags only.
cv::Mat tags(Corvane::CellCounter& e)
{
    const unsigned char* p = e.getOverlayImageData(true, 2, false, false, false, false, false, false, 0, 0, 0);
    return cv::Mat(kRows, kCols, CV_8UC3, const_cast<unsigned char*>(p)).clone();
}

cv::Mat exported(Corvane::CellCounter& e, int type)
{
    const unsigned char* p = e.getImageData(type, false, 2);
    return cv::Mat(kRows, kCols, CV_8UC3, const_cast<unsigned char*>(p)).clone();
}

void disc(cv::Mat& m, cv::Point c, int r, int value)
{
    cv::circle(m, c, r, cv::Scalar(value), cv::FILLED, cv::LINE_8);
}

// Spots on a grid well inside the frame, 150 px apart.
std::vector<cv::Point> grid(int n)
{
    std::vector<cv::Point> points;
    for (int k = 0; k < n; ++k)
        points.emplace_back(300 + (k % 6) * 150 + (k / 6) * 37, 300 + (k / 6) * 150 + (k % 6) * 23);
    return points;
}

// Enclosing radius of the outline through `inside` as a 3 x 3-median mask shows it.
float outlineRadius(const cv::Mat& mask, cv::Point inside)
{
    cv::Mat m;
    cv::medianBlur(mask, m, 3);
    std::vector<std::vector<cv::Point> > contours;
    cv::findContours(m, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& c : contours)
        if (cv::pointPolygonTest(c, cv::Point2f(inside), false) >= 0) {
            cv::Point2f centre;
            float r = 0;
            cv::minEnclosingCircle(c, centre, r);
            return r;
        }
    return -1;
}

TEST(Registration, ShiftMovesChannelTwoRightAndUpWithZeroFill)
{
    auto e = makeEngine();
    cv::Mat ch2 = plane(50);
    ch2.at<uchar>(100, 200) = 250;
    put(*e, ch2, 2);
    e->setPixelShiftOffset(2, 3, -2);
    const cv::Mat shifted = exported(*e, 13);  // shifted channel 2 in the green plane
    EXPECT_EQ(shifted.at<cv::Vec3b>(98, 203)[1], 250);
    EXPECT_EQ(shifted.at<cv::Vec3b>(100, 200)[1], 50);
    EXPECT_EQ(shifted.at<cv::Vec3b>(kRows - 1, 100)[1], 0);  // uncovered bottom rows
    EXPECT_EQ(shifted.at<cv::Vec3b>(500, 1)[1], 0);          // uncovered left columns
    EXPECT_EQ(shifted.at<cv::Vec3b>(500, 3)[1], 50);
    // Any other channel changes nothing.
    e->setPixelShiftOffset(1, 40, 40);
    EXPECT_EQ(exported(*e, 13).at<cv::Vec3b>(98, 203)[1], 250);
}

struct ShiftCase {
    const char* name;
    int spots;
    int dx;
    int dy;
    int wantDx;  // kStays: the outputs keep their values
    int wantDy;
};
constexpr int kStays = 777;

class PixelShift : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(PixelShift, FromPairedSpotCentres)
{
    const ShiftCase c = GetParam();
    auto e = makeEngine();
    cv::Mat a = plane();
    cv::Mat b = plane();
    for (const cv::Point& p : grid(c.spots)) {
        disc(a, p, 8, 200);
        disc(b, p + cv::Point(c.dx, c.dy), 8, 200);
    }
    put(*e, a, 2);
    put(*e, b, 3);
    int dx = kStays;
    int dy = kStays;
    e->getPixelShiftOffset(2, 100, 3, 100, dx, dy);
    EXPECT_EQ(dx, c.wantDx);
    EXPECT_EQ(dy, c.wantDy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelShift,
    ::testing::Values(ShiftCase{"IdenticalSpots", 12, 0, 0, 0, 0},
                      ShiftCase{"ShiftedSpots", 12, 4, -3, 4, -3},
                      // L1 distance 9 pairs, 10 does not.
                      ShiftCase{"DistanceNinePairs", 12, 5, 4, 5, 4},
                      ShiftCase{"DistanceTenNeverPairs", 12, 6, 4, kStays, kStays},
                      ShiftCase{"TenPairsSuffice", 10, 2, 1, 2, 1},
                      ShiftCase{"NinePairsAreTooFew", 9, 2, 1, kStays, kStays}),
    [](const ::testing::TestParamInfo<ShiftCase>& info) { return std::string(info.param.name); });

TEST(Registration, CollinearCentresLeaveTheOffsetsOrGiveTheShift)
{
    // Centres on one line admit no unique homography: no crash, and no wild offset.
    auto e = makeEngine();
    cv::Mat a = plane();
    cv::Mat b = plane();
    for (int k = 0; k < 12; ++k) {
        disc(a, cv::Point(200 + k * 150, 900), 8, 200);
        disc(b, cv::Point(202 + k * 150, 900), 8, 200);
    }
    put(*e, a, 2);
    put(*e, b, 3);
    int dx = kStays;
    int dy = kStays;
    e->getPixelShiftOffset(2, 100, 3, 100, dx, dy);
    EXPECT_TRUE((dx == kStays && dy == kStays) || (dx == 2 && dy == 0)) << dx << "," << dy;
}

TEST(Overlay, MaskIsChannelTwoPlusShiftedChannelThree)
{
    auto e = makeEngine();
    cv::Mat ch2 = plane();
    cv::Mat ch3 = plane();
    disc(ch2, {400, 400}, 10, 200);
    disc(ch3, {400 - 6, 400 + 5}, 10, 200);  // lands on the channel-2 spot after (6, -5)
    disc(ch3, {900, 900}, 10, 200);
    put(*e, ch2, 2);
    put(*e, ch3, 3);
    e->makeOverlayMaskImageData(100, 100, 0, 0, 6, -5);
    const cv::Mat mask = exported(*e, 12);
    EXPECT_EQ(mask.at<cv::Vec3b>(400, 400)[0], 255);  // both: saturated, not wrapped
    EXPECT_EQ(mask.at<cv::Vec3b>(895, 906)[0], 255);  // channel 3 alone, moved
    EXPECT_EQ(mask.at<cv::Vec3b>(900, 880)[0], 0);  // where channel 3 was before the move
    EXPECT_EQ(exported(*e, 14).at<cv::Vec3b>(895, 906)[2], 200);  // shifted channel 3 too
}

TEST(Overlay, CompositeAddsTheShownLayersWithSaturation)
{
    auto e = makeEngine();
    put(*e, plane(100), 1);
    put(*e, plane(50), 2);
    put(*e, plane(200), 3);
    const unsigned char* p = e->getOverlayImageData(false, 2, true, true, true, false, false, false,
                                                     10, 0, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 110);  // B: grey layer
    EXPECT_EQ(p[1], 160);  // G: grey + green
    EXPECT_EQ(p[2], 255);  // R: 110 + 300, saturated
    p = e->getOverlayImageData(false, 2, false, false, false, false, false, false, 0, 0, 0);
    EXPECT_EQ(p[0] + p[1] + p[2], 0);
    p = e->getOverlayImageData(false, 0, false, true, false, false, false, false, 0, 0, 0);
    EXPECT_EQ(p[1], 50);  // the 640 x 480 preview

    auto brightfield = std::make_unique<Corvane::CellCounter>(3, kRows, kCols, 0.000495f, 1.4f, 1.4f);
    EXPECT_EQ(brightfield->getOverlayImageData(false, 2, true, true, true, false, false, false, 0, 0,
                                               0),
              nullptr);
}

struct ControlCase {
    const char* name;
    std::vector<int> bins;
    int want;
};
class ControlIntensity : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlIntensity, FirstBinAboveThreeAdjacentNonEmptyBins)
{
    int hist[71] = {};
    for (int b : GetParam().bins)
        hist[b] = 5;
    auto e = makeEngine();
    EXPECT_EQ(e->findControlIntensity(hist), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlIntensity,
    ::testing::Values(ControlCase{"ThreeAdjacent", {10, 11, 12}, 13},
                      ControlCase{"GapInTheRun", {10, 12}, 0},
                      ControlCase{"Empty", {}, 0},
                      ControlCase{"RunEndingAtBinThree", {1, 2, 3}, 4},
                      ControlCase{"RunEndingAtBinTwo", {0, 1, 2}, 0},
                      ControlCase{"TopBins", {68, 69, 70}, 71},
                      ControlCase{"LoneHighBinAboveARun", {20, 21, 22, 40}, 23}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

TEST(Efficiency, PositiveShareOfTheHistogramAndAveragesOfDrawnObjects)
{
    auto e = makeEngine();
    int hist[71] = {};
    hist[10] = 3;
    hist[30] = 1;
    std::vector<Corvane::TObj> gfp{{5.f, 10.f, -1, 100.f, -1.f, 300, 300, 10},
                                   {6.f, 12.f, -1, 1000.f, -1.f, 600, 600, 30},
                                   {7.f, 20.f, -1, 3000.f, -1.f, 900, 900, 30}};
    e->setFoundGFPInformation(gfp, hist);
    int total = -1;
    int positive = -1;
    float efficiency = -1;
    float avgSize = -1;
    float avgGreen = -1;
    EXPECT_GE(e->findGFPTransfectionEfficiency(30, total, positive, efficiency, avgSize, avgGreen), 0);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(positive, 1);
    EXPECT_FLOAT_EQ(efficiency, 25.f);  // not 0 from a whole-number quotient
    EXPECT_FLOAT_EQ(avgSize, 16.f);
    EXPECT_FLOAT_EQ(avgGreen, 2000.f);
    const cv::Mat tagged = tags(*e);
    EXPECT_EQ(tagged.at<cv::Vec3b>(600, 600 + 11), cv::Vec3b(0, 255, 0));  // radius 6 + 5
    EXPECT_EQ(tagged.at<cv::Vec3b>(300, 300 + 10), cv::Vec3b(0, 0, 0));    // below the bin

    int empty[71] = {};
    e->setFoundGFPInformation(std::vector<Corvane::TObj>{}, empty);
    e->findGFPTransfectionEfficiency(0, total, positive, efficiency, avgSize, avgGreen);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(efficiency, 0.f);
    EXPECT_EQ(avgSize, 0.f);
}

// Channel 1 with dark nuclei on a flat ground, as the corrected channel and background show it.
struct Nuclei {
    cv::Mat ch1 = plane(200);
    void add(cv::Point c, int r) { disc(ch1, c, r, 40); }
    void load(Corvane::CellCounter& e) const
    {
        put(e, ch1, 1);
        put(e, ch1, 5);
        put(e, plane(200), 6);
    }
};

// Rings (outer radius 14, hole radius 9) each holding a dot of radius 3 in its hole: the dot is
// an outer contour of a two-level retrieval but not of the outer-contour retrieval.
constexpr int kRingRadius = 14;
constexpr int kDotRadius = 3;
Nuclei ringsHoldingDots(const std::vector<cv::Point>& centres)
{
    Nuclei n;
    for (const cv::Point& c : centres) {
        n.add(c, kRingRadius);
        disc(n.ch1, c, 9, 200);
        n.add(c, kDotRadius);
    }
    return n;
}

// Pixels of a filled disc after the mask's 3 x 3 median.
double medianDiscArea(int r)
{
    cv::Mat one = plane();
    disc(one, {400, 400}, r, 255);
    cv::medianBlur(one, one, 3);
    return cv::countNonZero(one);
}

TEST(RedIntensity, AverageRadiusOfTheOuterContoursOnly)
{
    auto e = makeEngine();
    const std::vector<cv::Point> centres = grid(5);
    ringsHoldingDots(centres).load(*e);
    put(*e, plane(1), 3);  // one unit of red per pixel
    float avg = 0;
    int count = 0;
    e->getAvgRedIntensity(0, 0, avg, count);
    // The average radius is the rings' alone, so no ring reaches 1.5 x of it and none is split:
    // every ring and every dot is measured whole.
    EXPECT_EQ(count, 10);
    EXPECT_NEAR(avg, (medianDiscArea(kRingRadius) + medianDiscArea(kDotRadius)) / 2, 2.0);
}

TEST(RedIntensity, SumOfShiftedChannelThreeUnderEachObject)
{
    auto e = makeEngine();
    Nuclei n;
    const std::vector<cv::Point> centres{{400, 400}, {800, 400}, {1200, 400}};
    for (const cv::Point& c : centres)
        n.add(c, 10);
    // A clump of two touching nuclei, over 1.5 x the mean radius: split into two seeds.
    n.add({1600, 400}, 10);
    n.add({1618, 400}, 10);
    n.load(*e);
    cv::Mat ch3 = plane(0);
    for (const cv::Point& c : centres)
        disc(ch3, c - cv::Point(3, 2), 14, 1);  // one unit per pixel, placed before the shift
    put(*e, ch3, 3);

    float avg = 0;
    int count = 0;
    e->getAvgRedIntensity(3, 2, avg, count);
    EXPECT_EQ(count, 5);
    cv::Mat one = plane();
    disc(one, {400, 400}, 10, 255);
    cv::medianBlur(one, one, 3);
    const double area = cv::countNonZero(one);
    EXPECT_NEAR(avg, 3 * area / 5, 1.0);  // the clump's seeds see no red
}

TEST(RedIntensity, NothingMeasuredGivesMinusOne)
{
    auto e = makeEngine();
    Nuclei none;
    none.load(*e);
    put(*e, plane(9), 3);
    float avg = 0;
    int count = 7;
    e->getAvgRedIntensity(0, 0, avg, count);
    EXPECT_EQ(avg, -1.f);
    EXPECT_EQ(count, 0);

    // Only objects far above 90 um: no radius to compare with, still no NaN.
    auto big = makeEngine();
    Nuclei n;
    n.add({800, 800}, 60);
    n.load(*big);
    put(*big, plane(9), 3);
    big->getAvgRedIntensity(0, 0, avg, count);
    EXPECT_EQ(avg, -1.f);
    EXPECT_EQ(count, 0);
}

TEST(QuickCount, SizesFromThreeToSixtyInclusive)
{
    // Spots of radius 5 (size about 10 um) with the calibration moved so that one spot sits
    // exactly on each limit and its neighbours just outside.
    cv::Mat ch2 = plane();
    disc(ch2, {500, 500}, 5, 200);
    const float r = outlineRadius(ch2 > 100, {500, 500});
    ASSERT_GT(r, 0);
    const float d = 2.0f * r;
    // Exact float limits: intercept + d == 3.0f and == 60.0f.
    float atThree = 3.0f - d;
    float atSixty = 60.0f - d;
    ASSERT_EQ(atThree + d, 3.0f);
    ASSERT_EQ(atSixty + d, 60.0f);
    int n = -1;
    auto check = [&](float intercept) {
        auto e = makeEngine();
        e->setSizeCalibration(1.0f, intercept);
        put(*e, ch2, 2);
        n = -1;
        e->findObjects(n);
        return n;
    };
    EXPECT_EQ(check(atThree), 1);
    EXPECT_EQ(check(atSixty), 1);
    EXPECT_EQ(check(atThree - 0.1f), 0);  // 2.9 um
    EXPECT_EQ(check(atSixty + 0.1f), 0);  // 60.1 um

    auto blank = makeEngine();
    put(*blank, plane(), 2);
    n = 42;
    EXPECT_EQ(blank->findObjects(n), -1);
}

// Two fluorescence spots over channel-1 nuclei, plus an unstained nucleus.
struct TwoColour {
    std::unique_ptr<Corvane::CellCounter> e = makeEngine();
    cv::Mat ch2 = plane();
    cv::Mat ch3 = plane();
    Nuclei nuclei;
    void cell(cv::Point c, int green, int red)
    {
        nuclei.add(c, 8);
        if (green > 0)
            disc(ch2, c, 10, green);
        if (red > 0)
            disc(ch3, c, 10, red);
    }
    void load()
    {
        nuclei.load(*e);
        put(*e, ch2, 2);
        put(*e, ch3, 3);
        e->makeOverlayMaskImageData(30, 30, 0, 0, 0, 0);
    }
};

TEST(TwoColour, GreenRedAndUnstainedWithTiesCountedRed)
{
    TwoColour t;
    t.cell({400, 400}, 200, 0);
    t.cell({800, 400}, 0, 200);
    t.cell({1200, 400}, 40, 40);  // live > dead fails: red
    t.nuclei.add({1600, 400}, 8);  // no fluorescence: unstained
    t.load();
    int green = -1;
    int red = -1;
    int unstained = -1;
    float avgSize = -1;
    ASSERT_GE(t.e->findObjects(1, 90, 0, 150, 1.5f, 10.f, 5, green, red, unstained, avgSize, false, 0), 0);
    EXPECT_EQ(green, 1);
    EXPECT_EQ(red, 2);
    EXPECT_EQ(unstained, 1);
    EXPECT_GT(avgSize, 0.f);
    const int* live = t.e->getHistogram(0);
    const int* dead = t.e->getHistogram(1);
    EXPECT_EQ(std::accumulate(live, live + 91, 0), 3);
    EXPECT_EQ(std::accumulate(dead, dead + 91, 0), 1);
    const cv::Mat tagged = tags(*t.e);
    int greenTags = 0;
    int redTags = 0;
    for (int x = 380; x < 1230; ++x) {
        const cv::Vec3b px = tagged.at<cv::Vec3b>(400, x);
        greenTags += px == cv::Vec3b(0, 255, 0);
        redTags += px == cv::Vec3b(0, 0, 255);
    }
    EXPECT_GT(greenTags, 0);
    EXPECT_GT(redTags, 0);
}

struct ThresholdCase {
    const char* name;
    int redThreshold;
    int wantRed;
};
class TwoColourThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(TwoColourThreshold, ATieIsRedOnlyAboveTheRedThreshold)
{
    TwoColour t;
    t.cell({400, 400}, 200, 0);
    t.cell({1200, 400}, 40, 40);
    t.load();
    int green = -1;
    int red = -1;
    float avgSize = -1, gAll = -1, rAll = -1, gCells = -1, rCells = -1;
    ASSERT_GE(t.e->findObjects(1, 90, 1.5f, 100, GetParam().redThreshold, 10.f, 0, green, red, avgSize,
                               gAll, rAll, gCells, rCells, false, 0),
              0);
    EXPECT_EQ(green, 1);
    EXPECT_EQ(red, GetParam().wantRed);
    EXPECT_FLOAT_EQ(gAll, 120.f);  // (200 + 40) / 2 over all objects
    EXPECT_FLOAT_EQ(gCells, 200.f);
    EXPECT_FLOAT_EQ(rCells, GetParam().wantRed ? 40.f : 0.f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoColourThreshold,
    ::testing::Values(ThresholdCase{"BelowTheTie", 39, 1}, ThresholdCase{"AtTheTie", 40, 0}),
    [](const ::testing::TestParamInfo<ThresholdCase>& info) { return std::string(info.param.name); });

TEST(TwoColour, NoStainedObjectReturnsMinusOneAndLeavesOutputs)
{
    TwoColour t;
    t.nuclei.add({400, 400}, 8);
    t.load();
    int green = 7, red = 7, unstained = 7;
    float avgSize = 7;
    EXPECT_EQ(t.e->findObjects(1, 90, 0, 150, 1.5f, 10.f, 5, green, red, unstained, avgSize, false, 0), -1);
    EXPECT_EQ(green + red + unstained, 21);
}

TEST(IntegratedIntensity, LogBinsOfChannelTwoSumsFillTheGfpList)
{
    auto e = makeEngine();
    Nuclei n;
    n.add({400, 400}, 8);
    n.add({800, 400}, 8);
    n.add({1200, 400}, 8);
    n.load(*e);
    cv::Mat ch2 = plane();
    ch2.at<uchar>(400, 800) = 9;  // intensity 9: v = 10, bin 10
    disc(ch2, {1200, 400}, 3, 100);
    put(*e, ch2, 2);
    int hist[71];
    std::fill(std::begin(hist), std::end(hist), -1);
    float avgRadius = -1;
    float avgIntensity = -1;
    ASSERT_GE(e->findObjects(1, 1, 90, 0, 150, 1.5f, 10.f, 0, avgRadius, hist, avgIntensity, 0), 0);
    EXPECT_GT(avgRadius, 7.f);
    const auto gfp = e->getFoundGFPInformation();
    ASSERT_EQ(gfp.size(), 3u);
    EXPECT_EQ(hist[0], 1);  // intensity 0: v = 1, bin 0
    EXPECT_EQ(hist[10], 1);
    const float bright = gfp[0].live > gfp[1].live ? (gfp[0].live > gfp[2].live ? gfp[0].live : gfp[2].live)
                                                   : (gfp[1].live > gfp[2].live ? gfp[1].live : gfp[2].live);
    cv::Mat spot = plane();
    disc(spot, {1200, 400}, 3, 100);
    EXPECT_FLOAT_EQ(bright, static_cast<float>(cv::sum(spot)[0] + 1));
    EXPECT_EQ(hist[std::lrint(10 * std::log10(bright))], 1);
    EXPECT_FLOAT_EQ(avgIntensity, (1.f + 10.f + bright) / 3.f);
    for (const auto& obj : gfp)
        EXPECT_EQ(obj.dead, -1.f);

    // The negative control fills its own list and gives no average intensity.
    e->findObjects(0, 1, 90, 0, 150, 1.5f, 10.f, 0, avgRadius, hist, avgIntensity, 0);
    EXPECT_EQ(e->getFoundNegativeControl(), 3);
    EXPECT_EQ(avgIntensity, 0.f);
    EXPECT_EQ(e->getFoundGFP(), 3);
}

TEST(IntegratedIntensity, AverageRadiusOfTheOuterContoursOnly)
{
    auto e = makeEngine();
    const std::vector<cv::Point> centres = grid(5);
    const Nuclei n = ringsHoldingDots(centres);
    n.load(*e);
    put(*e, plane(), 2);
    int hist[71];
    float avgRadius = -1;
    float avgIntensity = -1;
    ASSERT_GE(e->findObjects(1, 1, 90, 0, 150, 1.5f, 10.f, 0, avgRadius, hist, avgIntensity, 0), 0);
    // The dots inside the holes do not pull the average radius down...
    EXPECT_NEAR(avgRadius, outlineRadius(n.ch1 < 95, centres[0]), 0.01);
    // ...yet each is a cell of its own, and each ring one cell of its own radius.
    const auto gfp = e->getFoundGFPInformation();
    ASSERT_EQ(gfp.size(), 10u);
    int rings = 0;
    for (const auto& obj : gfp) {
        if (obj.radius > 10.f) {
            ++rings;
            EXPECT_NEAR(obj.radius, avgRadius, 0.01);
        }
    }
    EXPECT_EQ(rings, 5);
}

TEST(IntegratedIntensity, NoObjectZeroesTheOutputs)
{
    auto e = makeEngine();
    Nuclei none;
    none.load(*e);
    put(*e, plane(), 2);
    int hist[71];
    std::fill(std::begin(hist), std::end(hist), 5);
    float avgRadius = 5;
    float avgIntensity = 5;
    EXPECT_EQ(e->findObjects(1, 1, 90, 0, 150, 1.5f, 10.f, 0, avgRadius, hist, avgIntensity, 0), -1);
    EXPECT_EQ(std::accumulate(std::begin(hist), std::end(hist), 0), 0);
    EXPECT_EQ(avgRadius, 0.f);
    EXPECT_EQ(avgIntensity, 0.f);
}

}  // namespace
