// Frames of the synthetic counting slide counted by the engine and compared with their ground truth.

#include "CellCounter.h"
#include "DefaultCount.h"
#include "SlideScene.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace sim::defaults;

// Runs the engine over generated slides whose cells are known and compares what it reports with
// that truth. A test fills SlideParams, generateSlide draws the frame, count imports it and runs
// findObjects3, and the engine's getters then supply objects, histograms and overlay for checking.
// The generator is tested first, because the later suites take its truth and expectedCount as
// their yardstick. Simple frames demand exact results, realistic ones allow tolerances, and a last
// test follows the focus measure through growing blur. Calibration and gates use the same
// constants on both sides, so changing one side alone breaks the comparison.
constexpr float kUmPerPixel = kSensorPixelSize / kLensMagnification;
constexpr float kSizeSlope = 0.923f;
constexpr float kSizeIntercept = -3.0183f;
constexpr int kDilution = 1;

// Stops the build if these two defaults change, since the expectations below were set for this
// protocol.
static_assert(kBrightnessLimit == 80 && kLiveCellDetectionLevel == 1, "default protocol");

// The results start at -7, a value no count or average can take, so a run that leaves them
// untouched fails the comparisons.
struct CountResult {
    double seconds = 0;
    int live = -7;
    int dead = -7;
    float averageSize = -7;
    float averageIntensity = -7;
};

// Returns a new engine owned by the caller. Calibration is set here, before any count, because
// sizes are checked against the same slope and intercept in expectedSize and the size gates.
std::unique_ptr<Corvane::CellCounter> makeEngine() {
    auto engine = std::make_unique<Corvane::CellCounter>(3, kRows, kCols, kVolumeFactor,
                                                         kLensMagnification, kSensorPixelSize);
    engine->setSizeCalibration(kSizeSlope, kSizeIntercept);
    engine->setCircleThickness(2);
    return engine;
}

// The counting thread's import and call, with the default protocol unless told otherwise.
CountResult count(Corvane::CellCounter& engine, const sim::SlideScene& scene,
                  int declusteringLevel = kDeclusteringLevel, bool noStaining = false) {
    // The import takes a non-const pointer, so the cast is needed to hand over a const scene.
    unsigned char* data = const_cast<unsigned char*>(scene.rgb.ptr());
    // The same picture is imported twice, under kinds 19 and 0, and both imports must come before
    // findObjects3.
    engine.setImageData(data, 19, false);
    engine.setImageData(data, 0, false);
    CountResult r;
    // The declustering level goes in twice, as a number and as an on/off switch that is true above
    // 0. Deriving both from one parameter keeps them consistent. The return value is a duration;
    // callers require it to be at least 0 before they rely on the counts.
    r.seconds = engine.findObjects3(kMinSize, kMaxSize, kRoundness, kClusterFactor, kBrightnessLimit,
                                    kBrightSpotThreshold, kConcavityArea, float(declusteringLevel),
                                    kUnusedArg9, kCentreCircleFactor, kBrightnessRatio, r.live,
                                    r.dead, r.averageSize, r.averageIntensity,
                                    declusteringLevel > 0, noStaining, kUnusedArg18);
    return r;
}

// Converts a drawn radius to the calibrated size: diameter in pixels, times um per pixel, then the
// linear calibration. At 1 um per pixel, a radius of 10 would give 0.923 * 20 - 3.0183 = 15.44.
float expectedSize(float radiusPixels) {
    return kSizeIntercept + kSizeSlope * (2.f * radiusPixels * kUmPerPixel);
}

// The gates of the default protocol, for the ground truth's expectation.
sim::CountGates defaultGates(int declusteringLevel = kDeclusteringLevel) {
    sim::CountGates g;
    g.umPerPixel = kUmPerPixel;
    g.sizeSlope = kSizeSlope;
    g.sizeIntercept = kSizeIntercept;
    g.minSize = kMinSize;
    g.maxSize = kMaxSize;
    g.minRoundness = kRoundness;
    // The expectation knows declustering just as on or off, with the same level > 0 rule that
    // count applies. Pass both the same level or the comparison is meaningless.
    g.declustering = declusteringLevel > 0;
    return g;
}

// Turns off clumps, debris and noise. Everything else keeps the generator's default, including
// blur and, unless the caller changes them, the radii.
sim::SlideParams simpleParams(std::uint32_t seed, int cells, double liveShare) {
    sim::SlideParams p;
    p.seed = seed;
    p.cellCount = cells;
    p.liveShare = liveShare;
    p.clumpShare = 0;
    p.debrisCount = 0;
    p.noiseSigma = 0;
    return p;
}

// ---------------------------------------------------------------------------------------------
// The generator itself.

TEST(SlideScene, SameSeedSameFrameOtherSeedOtherFrame) {
    sim::SlideParams p;
    p.cellCount = 400;
    const sim::SlideScene a = sim::generateSlide(p);
    const sim::SlideScene b = sim::generateSlide(p);
    ASSERT_EQ(a.rgb.type(), CV_8UC3);
    ASSERT_EQ(a.rgb.rows, kRows);
    ASSERT_EQ(a.rgb.cols, kCols);
    // The infinity norm is the largest difference of a single byte, so 0 means the frames are
    // identical.
    EXPECT_EQ(cv::norm(a.rgb, b.rgb, cv::NORM_INF), 0.0);
    ASSERT_EQ(a.cells.size(), b.cells.size());
    for (size_t i = 0; i < a.cells.size(); ++i)
        EXPECT_EQ(a.cells[i].centre, b.cells[i].centre);
    // Relies on the default seed being something other than 2.
    p.seed = 2;
    EXPECT_GT(cv::norm(a.rgb, sim::generateSlide(p).rgb, cv::NORM_L1), 0.0);
}

TEST(SlideScene, GroundTruthAddsUpAndMatchesThePicture) {
    sim::SlideParams p;
    p.seed = 11;
    const sim::SlideScene s = sim::generateSlide(p);
    ASSERT_EQ(int(s.cells.size()), p.cellCount);
    EXPECT_EQ(s.liveCells, std::lround(p.cellCount * p.liveShare));
    EXPECT_EQ(s.liveCells + s.deadCells, p.cellCount);
    EXPECT_EQ(int(s.debris.size()), p.debrisCount);
    // Clumps hold 2 to 4 cells, and their sizes must add up to the rounded share exactly, so the
    // generator may not stop one cell short when the rest does not divide evenly.
    int clumped = 0;
    for (const sim::ClumpTruth& k : s.clumps) {
        EXPECT_GE(k.cells.size(), 2u);
        EXPECT_LE(k.cells.size(), 4u);
        EXPECT_EQ(k.live + k.dead, int(k.cells.size()));
        clumped += int(k.cells.size());
    }
    EXPECT_EQ(clumped, std::lround(p.cellCount * p.clumpShare));

    cv::Mat planes[3];
    cv::split(s.rgb, planes);
    const cv::Mat& green = planes[1];
    // Empty slide near 160 on the green plane; live centres bright, rings and dead cells dark.
    EXPECT_NEAR(green.at<uchar>(kRows / 2, 3), 160, 12);
    // Mask of the empty slide: it starts at 255 everywhere, then a disc of 0 is painted over each
    // cell and each piece of debris. The 4 extra pixels keep blurred edges out of the mean.
    cv::Mat empty = cv::Mat::zeros(green.size(), CV_8U);
    empty.setTo(255);
    for (const sim::CellTruth& c : s.cells)
        cv::circle(empty, c.centre, int(c.radius) + 4, 0, -1);
    for (const sim::DebrisTruth& d : s.debris)
        cv::circle(empty, d.centre, int(d.extent) + 4, 0, -1);
    EXPECT_NEAR(cv::mean(green, empty)[0], 160, 6);
    for (const sim::CellTruth& c : s.cells) {
        const cv::Point centre(int(c.centre.x), int(c.centre.y));
        const int at = green.at<uchar>(centre);
        if (c.live) {
            EXPECT_GT(at, 150) << "live centre " << c.centre;
            // A point at 0.82 of the radius lies in the dark ring; for a radius of 10 that is 8.2
            // pixels right of the centre. Cells in a clump are left out of the check, as a
            // neighbour may lie there; a clump index below 0 marks a cell on its own.
            const cv::Point ring(int(c.centre.x + 0.82f * c.radius), centre.y);
            if (c.clump < 0) {
                EXPECT_LT(green.at<uchar>(ring), 95) << "ring " << c.centre;
            }
        } else {
            EXPECT_LT(at, 80) << "dead cell " << c.centre;
            // Trypan blue passes blue best.
            const cv::Vec3b rgb = s.rgb.at<cv::Vec3b>(centre);
            // The frame is stored R, G, B, so index 2 is blue and index 1 green.
            EXPECT_GT(rgb[2], rgb[1]);
        }
    }
}

TEST(SlideScene, ExpectationFollowsTheGates) {
    sim::SlideParams p;
    p.seed = 12;
    p.liveShare = 0.5;
    p.clumpShare = 0.3;
    const sim::SlideScene s = sim::generateSlide(p);
    // Both expectations come from the same scene, and the gates differ at most in the declustering
    // switch, so a difference in the counts is due to splitting clumps alone.
    const sim::ExpectedCount plain = sim::expectedCount(s, defaultGates());
    const sim::ExpectedCount split = sim::expectedCount(s, defaultGates(kMediumDeclusteringLevel));
    // Dead cells hide in clumps with live ones; a live cell only in a clump too elongated to pass.
    EXPECT_LT(plain.dead, s.deadCells);
    EXPECT_LE(plain.live, s.liveCells);
    // Integer arithmetic, multiplied before dividing: 750 live cells give a bound of 712, whereas
    // 95 / 100 on its own would be 0.
    EXPECT_GT(plain.live, s.liveCells * 95 / 100);
    EXPECT_EQ(split.live, plain.live);
    EXPECT_GT(split.dead, plain.dead);
    sim::CountGates big = defaultGates();
    // Leaves a window just one unit wide at the top of the size range, above the cells drawn here,
    // so both counts must drop to 0.
    big.minSize = kMaxSize - 1;
    const sim::ExpectedCount none = sim::expectedCount(s, big);
    EXPECT_EQ(none.live, 0);
    EXPECT_EQ(none.dead, 0);
    // Without clumps and with every cell in the gate, the expectation is the truth.
    p.clumpShare = 0;
    // Seed and live share carry over from above; just the clumps are removed.
    const sim::SlideScene singles = sim::generateSlide(p);
    const sim::ExpectedCount all = sim::expectedCount(singles, defaultGates());
    EXPECT_EQ(all.live, singles.liveCells);
    EXPECT_EQ(all.dead, singles.deadCells);
}

TEST(SlideScene, DefocusBlursAndKeepsTheType) {
    sim::SlideParams p;
    p.width = 1280;
    p.height = 960;
    p.cellCount = 300;
    const sim::SlideScene s = sim::generateSlide(p);
    ASSERT_EQ(s.rgb.size(), cv::Size(1280, 960));
    const cv::Mat sharp = sim::defocus(s.rgb, 0);
    EXPECT_EQ(cv::norm(sharp, s.rgb, cv::NORM_INF), 0.0);
    // A sigma of 0 must still return a separate copy, so that a caller can change the result
    // without touching the scene.
    EXPECT_NE(sharp.data, s.rgb.data);
    const cv::Mat soft = sim::defocus(s.rgb, 3);
    EXPECT_EQ(soft.type(), CV_8UC3);
    cv::Mat a, b;
    // The Laplacian has both signs, so it is computed in float; an 8-bit result would clip the
    // negative half. The L1 norm then sums edge strength over the frame, and blur has to cut it to
    // less than half.
    cv::Laplacian(s.rgb, a, CV_32F);
    cv::Laplacian(soft, b, CV_32F);
    EXPECT_LT(cv::norm(b, cv::NORM_L1), 0.5 * cv::norm(a, cv::NORM_L1));
}

// ---------------------------------------------------------------------------------------------
// Simple frames: cells on their own, no debris, no noise. Every cell is found exactly once, at
// its centre, with its state and a size from its radius.

struct SimpleCase {
    std::uint32_t seed;
    int cells;
    double liveShare;
    double minRadius;
    double maxRadius;
};

// GoogleTest finds this overload by argument type and uses it in failure messages, so it must stay
// in the same namespace as the struct.
void PrintTo(const SimpleCase& c, std::ostream* os) {
    *os << "seed " << c.seed << ", " << c.cells << " cells, live share " << c.liveShare
        << ", radius " << c.minRadius << ".." << c.maxRadius;
}

class EngineSimpleFrame : public testing::TestWithParam<SimpleCase> {};

TEST_P(EngineSimpleFrame, CountsEveryCellExactly) {
    const SimpleCase& c = GetParam();
    sim::SlideParams p = simpleParams(c.seed, c.cells, c.liveShare);
    p.minRadius = c.minRadius;
    p.maxRadius = c.maxRadius;
    const sim::SlideScene s = sim::generateSlide(p);
    ASSERT_EQ(int(s.cells.size()), c.cells);
    const sim::ExpectedCount expected = sim::expectedCount(s, defaultGates());
    // Makes sure the case itself is fair: each cell must pass the gates according to the ground
    // truth. A new case whose radii reach outside the size window fails here and not in the engine
    // checks further down.
    ASSERT_EQ(expected.live, s.liveCells);
    ASSERT_EQ(expected.dead, s.deadCells);

    auto engine = makeEngine();
    const CountResult r = count(*engine, s);
    ASSERT_GE(r.seconds, 0);
    EXPECT_EQ(r.live, s.liveCells);
    EXPECT_EQ(r.dead, s.deadCells);
    float viability = -1, truth = -1;
    engine->getViability(r.live, r.dead, viability);
    engine->getViability(s.liveCells, s.deadCells, truth);
    EXPECT_FLOAT_EQ(viability, truth);

    // One found object per cell, at the cell's centre, with the cell's state.
    const std::vector<Corvane::TObj> found = engine->getFoundCellInformation();
    ASSERT_EQ(int(found.size()), c.cells);
    std::vector<int> hits(s.cells.size(), 0);
    double sizeSum = 0;
    for (const Corvane::TObj& o : found) {
        int best = -1;
        // Start value for the squared distance, equal to about 31,600 pixels, so the first cell
        // replaces it.
        double bestD2 = 1e9;
        for (size_t i = 0; i < s.cells.size(); ++i) {
            const double dx = o.x - s.cells[i].centre.x, dy = o.y - s.cells[i].centre.y;
            if (dx * dx + dy * dy < bestD2) {
                bestD2 = dx * dx + dy * dy;
                best = int(i);
            }
        }
        ASSERT_GE(best, 0);
        const sim::CellTruth& cell = s.cells[best];
        EXPECT_LE(std::sqrt(bestD2), 1.5) << "object at " << o.x << "," << o.y;
        // Nearest-cell matching could assign two objects to one cell. Counting the hits and later
        // requiring exactly 1 for each cell, with as many objects as cells, makes the match one to
        // one.
        ++hits[best];
        EXPECT_EQ(o.live, cell.live ? 1.f : 0.f) << "object at " << o.x << "," << o.y;
        EXPECT_EQ(o.dead, cell.live ? 0.f : 1.f) << "object at " << o.x << "," << o.y;
        EXPECT_NEAR(o.size, expectedSize(cell.radius), 1.5f) << "object at " << o.x << "," << o.y;
        EXPECT_TRUE(o.roundness == -1 || o.roundness >= 85) << o.roundness;
        EXPECT_EQ(o.extra, 0);
        sizeSum += o.size;
    }
    for (size_t i = 0; i < hits.size(); ++i)
        EXPECT_EQ(hits[i], 1) << "cell " << i << " at " << s.cells[i].centre;
    // The engine's average must equal the mean over the list it returns, which ties the two
    // outputs together independently of the calibration tolerance above.
    EXPECT_NEAR(r.averageSize, sizeSum / c.cells, 1e-3);

    // Size histograms: one entry per cell in the bin of its rounded size.
    const int* liveHist = engine->getHistogram(0);
    const int* deadHist = engine->getHistogram(1);
    const int* perObject = engine->getHistogram(2);
    // Bins 0 to 90, indexed by size rounded to nearest, so 12.4 counts in bin 12. The size gate
    // has to keep objects at or below 90, or the index would run past these arrays.
    int liveBins[91] = {}, deadBins[91] = {};
    for (const Corvane::TObj& o : found)
        (o.live == 1.f ? liveBins : deadBins)[std::lrint(o.size)]++;
    for (int b = 0; b < 91; ++b) {
        EXPECT_EQ(liveHist[b], liveBins[b]) << "live bin " << b;
        EXPECT_EQ(deadHist[b], deadBins[b]) << "dead bin " << b;
    }
    // Bin n counts the objects taken to hold n cells. With no clumps all of them belong in bin 1,
    // and bin 0 stays empty because an object holds at least one cell.
    EXPECT_EQ(perObject[0], 0);
    EXPECT_EQ(perObject[1], c.cells);
    for (int b = 2; b < 9; ++b)
        EXPECT_EQ(perObject[b], 0) << "cells-per-object bin " << b;

    // Concentrations follow from the counts.
    float mantissa = 0, truthMantissa = 0;
    int exponent = 0, truthExponent = 0;
    engine->getConcentration(r.live + r.dead, float(kDilution), mantissa, exponent);
    engine->getConcentration(c.cells, float(kDilution), truthMantissa, truthExponent);
    EXPECT_EQ(exponent, truthExponent);
    EXPECT_FLOAT_EQ(mantissa, truthMantissa);
}

TEST_P(EngineSimpleFrame, WithoutStainingEveryCellIsTotal) {
    const SimpleCase& c = GetParam();
    sim::SlideParams p = simpleParams(c.seed, c.cells, c.liveShare);
    p.minRadius = c.minRadius;
    p.maxRadius = c.maxRadius;
    const sim::SlideScene s = sim::generateSlide(p);
    auto engine = makeEngine();
    // Same frames as above, but with the no-staining switch on: dead cells are reported as live,
    // so the live number is the total and the dead histogram must be empty.
    const CountResult r = count(*engine, s, kDeclusteringLevel, true);
    EXPECT_EQ(r.live, c.cells);
    EXPECT_EQ(r.dead, 0);
    const int* deadHist = engine->getHistogram(1);
    for (int b = 0; b < 91; ++b)
        EXPECT_EQ(deadHist[b], 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, EngineSimpleFrame,
                         testing::Values(SimpleCase{101, 200, 1.0, 6, 11},
                                         SimpleCase{102, 300, 0.7, 6, 11},
                                         SimpleCase{103, 250, 0.0, 6, 11},
                                         SimpleCase{104, 400, 0.5, 8, 14},
                                         SimpleCase{105, 150, 0.6, 12, 20}),
                         [](const testing::TestParamInfo<SimpleCase>& i) {
                             return "Seed" + std::to_string(i.param.seed);
                         });

// A frame of well-separated cells: the tag of every cell is drawn around it in its colour.
TEST(EngineSimpleFrameTags, TagCirclesSurroundEachCellInItsColour) {
    const sim::SlideScene s = sim::generateSlide(simpleParams(7, 120, 0.5));
    auto engine = makeEngine();
    const CountResult r = count(*engine, s);
    ASSERT_EQ(r.live + r.dead, 120);
    const unsigned char* tagged = engine->getImageData(11, false, 2);
    ASSERT_NE(tagged, nullptr);
    // Wraps the engine's buffer without copying it, so the view is valid only while the engine and
    // that picture exist. The cast is needed because this constructor takes a non-const pointer.
    const cv::Mat overlay(kRows, kCols, CV_8UC3, const_cast<unsigned char*>(tagged));
    const std::vector<Corvane::TObj> found = engine->getFoundCellInformation();
    int checked = 0;
    for (const Corvane::TObj& o : found) {
        // Tags are circles 5 pixels outside the truncated object radius: a radius of 10.7 gives
        // 15.
        const int rr = int(o.radius) + 5;
        // The point of the circle straight above the centre carries the tag colour (mode 3: R,G,B),
        // unless a neighbour's tag crosses there.
        const cv::Point top(o.x, o.y - rr);
        bool crossed = false;
        for (const Corvane::TObj& n : found) {
            const double d = std::hypot(double(top.x - n.x), double(top.y - n.y));
            // A neighbour's tag crosses when the distance from this point to its centre is within
            // 4 pixels of its own circle radius. With a circle of 15 and a distance of 17 the
            // difference is 2, so the point is skipped, as the later tag may have painted over it.
            crossed = crossed || (&n != &o && std::abs(d - (int(n.radius) + 5)) < 4);
        }
        if (crossed)
            continue;
        ++checked;
        const cv::Vec3b px = overlay.at<cv::Vec3b>(top);
        if (o.live == 1.f)
            EXPECT_EQ(px, cv::Vec3b(0, 255, 0)) << o.x << "," << o.y;
        else
            EXPECT_EQ(px, cv::Vec3b(255, 0, 0)) << o.x << "," << o.y;
    }
    // Guards against a test that skips its way to success: more than 100 of the 120 tags must
    // really have been compared.
    EXPECT_GT(checked, 100);
    // Away from the tags the overlay is the frame itself.
    EXPECT_EQ(overlay.at<cv::Vec3b>(2, 2), s.rgb.at<cv::Vec3b>(2, 2));
}

// ---------------------------------------------------------------------------------------------
// Realistic frames: about 1500 cells with clumps, debris, noise and blur. The engine's numbers
// stay within stated tolerances of the ground truth.

struct RealisticCase {
    std::uint32_t seed;
    double liveShare;
    int declusteringLevel;
    double background = 160;
    double noiseSigma = 3;
    double blurSigma = 0.8;
    int cells = 1500;
    double clumpShare = 0.1;
};

sim::SlideParams realisticParams(const RealisticCase& c) {
    sim::SlideParams p;
    p.seed = c.seed;
    p.liveShare = c.liveShare;
    p.backgroundLevel = c.background;
    p.noiseSigma = c.noiseSigma;
    p.blurSigma = c.blurSigma;
    p.cellCount = c.cells;
    p.clumpShare = c.clumpShare;
    return p;
}

void PrintTo(const RealisticCase& c, std::ostream* os) {
    *os << "seed " << c.seed << ", " << c.cells << " cells, live share " << c.liveShare
        << ", clump share " << c.clumpShare << ", declustering level " << c.declusteringLevel
        << ", background " << c.background << ", noise " << c.noiseSigma << ", blur "
        << c.blurSigma;
}

class EngineRealisticFrame : public testing::TestWithParam<RealisticCase> {};

// Against the ground truth's expectation for the gates: live numbers within 0.5% (at least 3
// cells: a clump whose outline the blur and noise shape a little differently from the drawn one);
// dead numbers within 5% (a dead clump of unequal cells whose smaller members declustering does
// not seed); viability within 0.6 points of the expected one. Against the true share of live
// cells, viability is high by up to 25 points times the clump share (2.5 points at a tenth of the
// cells in clumps): dead cells inside a clump with live cells are not seen.
constexpr double kLiveTolerance = 0.005;
constexpr double kDeadTolerance = 0.05;
// Floor for both tolerances. It takes over below 600 live cells (0.5% of 600 is 3) and below 60
// dead ones (5% of 60 is 3); 1200 live cells get a tolerance of 6.
constexpr double kMinTolerance = 3;
constexpr double kViabilityTolerance = 0.6;
// Scales with the share of clumped cells: 0.15 allows 3.75 points, 0.3 allows 7.5.
constexpr double kTrueViabilityPerClumpShare = 25;

TEST_P(EngineRealisticFrame, CountsWithinTolerance) {
    const RealisticCase& c = GetParam();
    const sim::SlideParams p = realisticParams(c);
    const sim::SlideScene s = sim::generateSlide(p);
    ASSERT_EQ(int(s.cells.size()), p.cellCount);

    auto engine = makeEngine();
    const CountResult r = count(*engine, s, c.declusteringLevel);
    ASSERT_GE(r.seconds, 0);
    // The expectation must use the level of the count, since declustering decides whether a clump
    // of dead cells counts as one or several.
    const sim::ExpectedCount expected = sim::expectedCount(s, defaultGates(c.declusteringLevel));
    EXPECT_NEAR(r.live, expected.live, std::max(kMinTolerance, kLiveTolerance * expected.live));
    EXPECT_NEAR(r.dead, expected.dead, std::max(kMinTolerance, kDeadTolerance * expected.dead));
    float viability = -1;
    engine->getViability(r.live, r.dead, viability);
    EXPECT_NEAR(viability, 100.0 * expected.live / (expected.live + expected.dead),
                kViabilityTolerance);
    // Here the yardstick is the true share, not the expected one, and the bounds are lopsided:
    // little room below, more above, because hidden dead cells push the result up.
    const double trueViability = 100.0 * s.liveCells / (s.liveCells + s.deadCells);
    EXPECT_GE(viability, trueViability - kViabilityTolerance);
    EXPECT_LE(viability, trueViability + kTrueViabilityPerClumpShare * c.clumpShare);
    // Cells are 8 to 17 um here; the average lies inside that range.
    EXPECT_GT(r.averageSize, expectedSize(float(p.minRadius)));
    EXPECT_LT(r.averageSize, expectedSize(float(p.maxRadius)));
    // Objects counted as several cells are the clumps (and only a few of them).
    const int* perObject = engine->getHistogram(2);
    int multi = 0;
    // Bins 2 to 8 hold objects counted as more than one cell. A sum above the number of clumps
    // would mean that single cells or debris had been split.
    for (int b = 2; b < 9; ++b)
        multi += perObject[b];
    EXPECT_LE(multi, int(s.clumps.size()));
}

TEST_P(EngineRealisticFrame, SameFrameCountedTwiceGivesSameObjectsAndOverlay) {
    const RealisticCase& c = GetParam();
    const sim::SlideParams p = realisticParams(c);
    const sim::SlideScene s = sim::generateSlide(p);
    auto engine = makeEngine();
    const CountResult first = count(*engine, s, c.declusteringLevel);
    const std::vector<Corvane::TObj> objects = engine->getFoundCellInformation();
    // Copies the overlay before the second count, which draws again. Both ends of the range come
    // from separate calls, so they must return the same buffer for the range to be valid.
    const std::vector<unsigned char> overlay(engine->getImageData(11, false, 2),
                                             engine->getImageData(11, false, 2) + kRows * kCols * 3);
    const CountResult second = count(*engine, s, c.declusteringLevel);
    EXPECT_EQ(second.live, first.live);
    EXPECT_EQ(second.dead, first.dead);
    // Exact float equality is intended: the same input must take the same path, down to the order
    // in which values are summed.
    EXPECT_EQ(second.averageSize, first.averageSize);
    EXPECT_EQ(second.averageIntensity, first.averageIntensity);
    const std::vector<Corvane::TObj> again = engine->getFoundCellInformation();
    ASSERT_EQ(again.size(), objects.size());
    // Comparing bytes also fixes the order of the objects, so a count that finds the same cells in
    // another sequence fails.
    EXPECT_EQ(std::memcmp(again.data(), objects.data(), objects.size() * sizeof(Corvane::TObj)), 0);
    EXPECT_EQ(std::memcmp(engine->getImageData(11, false, 2), overlay.data(), overlay.size()), 0);
    // A fresh engine agrees: nothing of the first count leaks into the second.
    auto fresh = makeEngine();
    const CountResult third = count(*fresh, s, c.declusteringLevel);
    EXPECT_EQ(third.live, first.live);
    EXPECT_EQ(third.dead, first.dead);
    const std::vector<Corvane::TObj> other = fresh->getFoundCellInformation();
    ASSERT_EQ(other.size(), objects.size());
    EXPECT_EQ(std::memcmp(other.data(), objects.data(), objects.size() * sizeof(Corvane::TObj)), 0);
    EXPECT_EQ(std::memcmp(fresh->getImageData(11, false, 2), overlay.data(), overlay.size()), 0);
}

// Each installed protocol's live-cell detection as the expectation foresees it from the frame:
// PBMC's level 7 calls the evenly dark dead cells live, DEFAULT's level 1 none. Live and dead
// numbers within 0.5 % (at least 3 cells), or, for the clumps of dead cells that declustering
// does not split, up to their members fewer dead and up to one more live cell each.
TEST_P(EngineRealisticFrame, InstalledProtocolsCallCellsLiveAsExpected) {
    const RealisticCase& c = GetParam();
    const sim::SlideScene s = sim::generateSlide(realisticParams(c));
    auto engine = makeEngine();
    for (const InstalledProtocol& protocol : kInstalledProtocols) {
        SCOPED_TRACE(protocol.name);
        sim::CountGates g = defaultGates(protocol.declusteringLevel);
        g.minSize = protocol.minSize;
        g.maxSize = protocol.maxSize;
        g.minRoundness = protocol.roundness;
        g.centreCircleFactor = protocol.centreCircleFactor;
        g.brightnessRatio = protocol.brightnessRatio;
        const sim::ExpectedCount e = sim::expectedCount(s, g);
        unsigned char* data = const_cast<unsigned char*>(s.rgb.ptr());
        engine->setImageData(data, 19, false);
        engine->setImageData(data, 0, false);
        int live = -1, dead = -1;
        float size = 0, intensity = 0;
        ASSERT_GE(engine->findObjects3(protocol.minSize, protocol.maxSize, protocol.roundness, kClusterFactor,
                                       kBrightnessLimit, kBrightSpotThreshold, kConcavityArea,
                                       float(protocol.declusteringLevel), kUnusedArg9, protocol.centreCircleFactor,
                                       protocol.brightnessRatio, live, dead, size, intensity,
                                       protocol.declusteringLevel > 0, false, kUnusedArg18),
                  0);
        const double bound = std::max(kMinTolerance, kLiveTolerance * e.live);
        EXPECT_GE(live, e.live - bound);
        EXPECT_LE(live, e.live + e.deadClumps + bound);
        EXPECT_GE(dead, e.dead - e.deadInDeadClumps - bound);
        EXPECT_LE(dead, e.dead + bound);
    }
}

// Covers both declustering levels and live shares from 0.5 to 0.95. Seeds 5 and 6 are the harder
// frames, with more noise, stronger blur and larger clump shares.
INSTANTIATE_TEST_SUITE_P(Frames, EngineRealisticFrame,
                         testing::Values(RealisticCase{1, 0.8, kMediumDeclusteringLevel},
                                         RealisticCase{2, 0.5, kMediumDeclusteringLevel},
                                         RealisticCase{3, 0.95, kMediumDeclusteringLevel},
                                         RealisticCase{4, 0.8, kDeclusteringLevel},
                                         RealisticCase{5, 0.7, kMediumDeclusteringLevel, 150, 6,
                                                       1.3, 1500, 0.3},
                                         RealisticCase{6, 0.6, kDeclusteringLevel, 170, 4, 1.0,
                                                       2000, 0.15}),
                         [](const testing::TestParamInfo<RealisticCase>& i) {
                             return "Seed" + std::to_string(i.param.seed);
                         });

// ---------------------------------------------------------------------------------------------
// Focus: the dark-edge measure of a 1280 x 960 frame falls as the slide goes out of focus.

TEST(EngineSlideFocus, DarkEdgeCountFallsWithDefocus) {
    sim::SlideParams p;
    p.width = 1280;
    p.height = 960;
    p.cellCount = 400;
    const sim::SlideScene s = sim::generateSlide(p);
    auto engine = makeEngine();
    // Starts a new list of focus values. It must come before the first measurement, because the
    // list is later compared whole with the four values gathered here.
    engine->init_focus_value_vec();
    std::vector<double> values;
    for (double sigma : {0.0, 0.5, 1.0, 1.5}) {
        // Each step blurs the sharp scene afresh, so the sigmas do not add up from one step to the
        // next.
        cv::Mat frame = sim::defocus(s.rgb, sigma);
        double value = -1;
        const double seconds = engine->find_focus_value(frame.ptr(), frame.cols, frame.rows, value,
                                                        Corvane::FOCUS_VALUE_DARK_EDGE, 3,
                                                        Corvane::FOCUS_WINDOW_640x480);
        EXPECT_GE(seconds, 0);
        values.push_back(value);
    }
    // The sharp frame must give a substantial count, otherwise the falling sequence below could be
    // a matter of a few stray pixels.
    EXPECT_GT(values[0], 1000);
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_LT(values[i], values[i - 1]) << "sigma step " << i;
    // The engine has to record each value in order of measurement, as the best index returned
    // below is a position in that list; the sharp frame came first, so it must be 0.
    EXPECT_EQ(engine->get_focus_value_vec(), values);
    int index = -1;
    double best = -1;
    engine->get_best_focus_index_with_value(index, best);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(best, values[0]);
}

}  // namespace
