// Brightfield count on drawn frames: live and dead numbers, size bins, cells per object,
// declustering, bright debris, gates, tags, and the serial and parallel roads giving the same bytes.
#include "param_names.h"
#include "CellCounter.h"
#include "ParallelSwitch.h"
#include "TagDrawing.h"
#include "test_engine_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace enginetest;
using Corvane::TObj;

namespace {

// 12 live cells (radius 10, bright centre), 20 dead cells (radius 8) and one clump of two dead
// cells (radius 20, centres 30 apart), all well apart.
struct MixedFrame {
    Frame f;
    std::vector<cv::Point> live;
    std::vector<cv::Point> dead;
    cv::Point clump{1800, 1500};

    MixedFrame()
    {
        for (int k = 0; k < 12; ++k) {
            live.emplace_back(200 + 150 * k, 300);
            f.live(live.back(), 10);
        }
        for (int k = 0; k < 20; ++k) {
            dead.emplace_back(200 + 110 * k, 800);
            f.dead(dead.back(), 8);
        }
        f.clump(clump, 20, 30);
    }
};

bool near(const TObj& o, cv::Point p, int tol)
{
    return std::abs(o.x - p.x) <= tol && std::abs(o.y - p.y) <= tol;
}

int countNear(const std::vector<TObj>& objs, cv::Point p, int tol)
{
    int n = 0;
    for (const TObj& o : objs)
        n += near(o, p, tol) ? 1 : 0;
    return n;
}

}  // namespace

TEST(EngineCount, LiveDeadSizeBinsAndDeclustering)
{
    MixedFrame m;
    auto e = makeEngine();
    load(*e, m.f);
    const CountResult r = count(*e);
    ASSERT_GE(r.ret, 0.0);
    EXPECT_EQ(r.live, 12);
    EXPECT_EQ(r.dead, 22);

    const std::vector<TObj> objs = e->getFoundCellInformation();
    ASSERT_EQ(objs.size(), 34u);
    ASSERT_EQ(e->getFoundCells(), 34);
    for (const cv::Point& p : m.live)
        EXPECT_EQ(countNear(objs, p, 1), 1) << p;
    for (const cv::Point& p : m.dead)
        EXPECT_EQ(countNear(objs, p, 1), 1) << p;
    // The clump splits into two dead cells near the two centres, half the clump radius each,
    // exempt from the roundness gate.
    int clumpCells = 0;
    for (const TObj& o : objs) {
        if (near(o, m.clump, 3) || near(o, m.clump + cv::Point(30, 0), 3)) {
            ++clumpCells;
            EXPECT_EQ(o.dead, 1.0f);
            EXPECT_EQ(o.live, 0.0f);
            EXPECT_EQ(o.roundness, -1);
            EXPECT_NEAR(o.radius, outlineRadius(m.f, m.clump) / 2, 0.01);
        }
        EXPECT_EQ(o.extra, 0);
        EXPECT_GE(o.size, 0.f);
    }
    EXPECT_EQ(clumpCells, 2);

    std::vector<int> live(91, 0), dead(91, 0);
    live[sizeBin(outlineRadius(m.f, m.live[0]))] = 12;
    dead[sizeBin(outlineRadius(m.f, m.dead[0]))] = 20;
    dead[sizeBin(outlineRadius(m.f, m.clump) / 2)] = 2;
    EXPECT_EQ(histogram(*e, 0), live);
    EXPECT_EQ(histogram(*e, 1), dead);
    EXPECT_EQ(histogram(*e, 2), (std::vector<int>{0, 32, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(r.avgSize, e->getAvgCellSize(5, 50));
}

TEST(EngineCount, GreyModeCountsTheSameOnTheGreenPlane)
{
    MixedFrame m;
    auto colour = makeEngine(3);
    auto grey = makeEngine(0);
    load(*colour, m.f);
    grey->setImageData(m.f.rgb.data, 0, false);
    const CountResult a = count(*colour);
    const CountResult b = count(*grey);
    EXPECT_EQ(a.live, b.live);
    EXPECT_EQ(a.dead, b.dead);
    const auto x = colour->getFoundCellInformation();
    const auto y = grey->getFoundCellInformation();
    ASSERT_EQ(x.size(), y.size());
    EXPECT_EQ(0, std::memcmp(x.data(), y.data(), x.size() * sizeof(TObj)));
    // The grey overlay is the green plane in all three bytes, tagged in B,G,R order (dead red).
    TObj d{};
    for (const TObj& o : y)
        if (o.dead == 1.0f && o.roundness == -1 && o.radius < 10.f) {
            d = o;
            break;
        }
    ASSERT_EQ(d.dead, 1.0f);
    EXPECT_EQ(overlayAt(*grey, {d.x + static_cast<int>(d.radius) + 5, d.y}), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(overlayAt(*grey, {5, 5}), cv::Vec3b(kBackground, kBackground, kBackground));
}

TEST(EngineCount, WithoutDeclusteringAClumpIsOneLargeCell)
{
    MixedFrame m;
    auto e = makeEngine();
    load(*e, m.f);
    CountArgs a;
    a.decluster = false;
    a.maxSize = 90;
    const CountResult r = count(*e, a);
    EXPECT_EQ(r.live, 12);
    EXPECT_EQ(r.dead, 21);
    EXPECT_EQ(histogram(*e, 2), (std::vector<int>{0, 33, 0, 0, 0, 0, 0, 0, 0}));
    const std::vector<int> dead = histogram(*e, 1);
    EXPECT_EQ(dead[sizeBin(outlineRadius(m.f, m.dead[0]))], 20);
    EXPECT_EQ(dead[sizeBin(outlineRadius(m.f, m.clump))], 1);
    // The large cell keeps its measured roundness (two discs side by side: 100 x 40 / 70).
    int large = 0;
    for (const TObj& o : e->getFoundCellInformation())
        if (near(o, m.clump + cv::Point(15, 0), 1)) {
            ++large;
            EXPECT_NEAR(o.roundness, 57, 2);
            EXPECT_EQ(o.dead, 1.0f);
        }
    EXPECT_EQ(large, 1);
}

TEST(EngineCount, NoStainingCountsEveryCellAsTotal)
{
    MixedFrame m;
    auto e = makeEngine();
    load(*e, m.f);
    CountArgs a;
    a.noStaining = true;
    const CountResult r = count(*e, a);
    EXPECT_EQ(r.live, 34);
    EXPECT_EQ(r.dead, 0);
    std::vector<int> live(91, 0);
    live[sizeBin(outlineRadius(m.f, m.live[0]))] = 12;
    live[sizeBin(outlineRadius(m.f, m.dead[0]))] = 20;
    live[sizeBin(outlineRadius(m.f, m.clump) / 2)] = 2;
    EXPECT_EQ(histogram(*e, 0), live);
    EXPECT_EQ(histogram(*e, 1), std::vector<int>(91, 0));
    // Tagged in the total colour (mode 3, R,G,B bytes: orange).
    const TObj o = e->getFoundCellInformation().front();
    EXPECT_EQ(overlayAt(*e, {o.x + static_cast<int>(o.radius) + 5, o.y}), cv::Vec3b(255, 127, 0));
}

TEST(EngineCount, BlankFrameReturnsMinusOneAndLeavesOutputs)
{
    MixedFrame m;
    auto e = makeEngine();
    load(*e, m.f);
    ASSERT_GE(count(*e).ret, 0.0);

    Frame blank;
    load(*e, blank);
    CountResult r;
    r.live = 77;
    r.dead = 88;
    r.avgSize = 1.5f;
    r.avgIntensity = 2.5f;
    const CountArgs a;
    const double ret = e->findObjects3(a.minSize, a.maxSize, a.minRoundness, a.clusterFactor,
                                       a.brightnessLimit, a.spotThreshold, a.concavityArea,
                                       a.declusterLevel, 6, a.centreCircleFactor,
                                       a.brightnessRatio, r.live, r.dead, r.avgSize,
                                       r.avgIntensity, true, false, 0);
    EXPECT_EQ(ret, -1.0);
    EXPECT_EQ(r.live, 77);
    EXPECT_EQ(r.dead, 88);
    EXPECT_EQ(r.avgSize, 1.5f);
    EXPECT_EQ(r.avgIntensity, 2.5f);
    EXPECT_EQ(e->getFoundCells(), 0);
    EXPECT_EQ(histogram(*e, 0), std::vector<int>(91, 0));
    EXPECT_EQ(histogram(*e, 1), std::vector<int>(91, 0));
    EXPECT_EQ(histogram(*e, 2), std::vector<int>(9, 0));
    // The overlay holds the untagged frame.
    const std::vector<unsigned char> overlay = overlayBytes(*e);
    EXPECT_EQ(0, std::memcmp(overlay.data(), blank.rgb.data, overlay.size()));
}

// A pale object (mean 90, still inside the dark threshold) next to a dead cell (mean 40).
struct DebrisCase {
    int limit;
    bool kept;
};
class EngineDebris : public ::testing::TestWithParam<DebrisCase> {};

TEST_P(EngineDebris, BrightnessLimitDropsOrKeepsPaleObject)
{
    // Squares: the median filter only rounds off their corners, so every pixel of each outline
    // has the drawn grey level and the object means are exact.
    Frame f;
    f.rect({600, 600, 16, 16}, kDark);
    f.rect({1500, 1200, 18, 18}, 90);
    auto e = makeEngine();
    load(*e, f);
    CountArgs a;
    a.brightnessLimit = GetParam().limit;
    const CountResult r = count(*e, a);
    EXPECT_EQ(r.live, 0);
    EXPECT_EQ(r.dead, GetParam().kept ? 2 : 1);
    EXPECT_EQ(e->getFoundCells(), GetParam().kept ? 2 : 1);
    const std::vector<int> dead = histogram(*e, 1);
    EXPECT_EQ(dead[sizeBin(std::hypot(6.5, 7.5))], 1);
    EXPECT_EQ(dead[sizeBin(std::hypot(7.5, 8.5))], GetParam().kept ? 1 : 0);
    EXPECT_EQ(histogram(*e, 2)[1], GetParam().kept ? 2 : 1);
    // The dropped object's mean still enters the accumulator: (40 + 90) over the cells found.
    EXPECT_FLOAT_EQ(r.avgIntensity, GetParam().kept ? 65.0f : 130.0f);
}

INSTANTIATE_TEST_SUITE_P(Limits, EngineDebris,
                         ::testing::Values(DebrisCase{89, false}, DebrisCase{90, true},
                                           DebrisCase{130, true}, DebrisCase{60, false}));

TEST(EngineCount, OnlyBrightDebrisGivesZeroAveragesNotNaN)
{
    Frame f;
    f.dead({1500, 1200}, 9, 90);
    auto e = makeEngine();
    load(*e, f);
    CountArgs a;
    a.brightnessLimit = 80;
    const CountResult r = count(*e, a);
    EXPECT_GE(r.ret, 0.0);
    EXPECT_EQ(e->getFoundCells(), 0);
    EXPECT_EQ(r.live + r.dead, 0);
    EXPECT_EQ(r.avgIntensity, 0.0f);
    EXPECT_EQ(r.avgSize, 0.0f);
}

TEST(EngineCount, NothingInsideTheGateGivesAverageSizeZero)
{
    MixedFrame m;
    auto e = makeEngine();
    load(*e, m.f);
    CountArgs a;
    a.minSize = 80;
    a.maxSize = 90;
    const CountResult r = count(*e, a);
    EXPECT_EQ(r.live, 0);
    EXPECT_EQ(r.dead, 0);
    EXPECT_EQ(r.avgSize, 0.0f);
    EXPECT_EQ(e->getFoundCells(), 34);  // found objects keep the cells outside the gate
    EXPECT_GT(r.avgIntensity, 0.0f);
}

TEST(EngineCount, SizeBeyondTheLastBinIsCountedWithoutBin)
{
    Frame f;
    f.dead({1200, 900}, 60);  // about 108 um
    auto e = makeEngine();
    load(*e, f);
    CountArgs a;
    a.maxSize = 200;
    const CountResult r = count(*e, a);
    EXPECT_EQ(r.live + r.dead, 1);
    EXPECT_EQ(histogram(*e, 1), std::vector<int>(91, 0));
    EXPECT_EQ(histogram(*e, 0), std::vector<int>(91, 0));
    EXPECT_NEAR(r.avgSize, -3.0183f + 0.923f * 120.0f, 0.5f);
}

TEST(EngineCount, RingWithoutSpotIsOneLiveCellWithMeasuredRoundness)
{
    Frame f;
    f.live({1000, 1000}, 12, 170);  // centre too dim for a bright spot
    auto e = makeEngine();
    load(*e, f);
    const CountResult r = count(*e);
    EXPECT_EQ(r.live, 1);
    const std::vector<TObj> objs = e->getFoundCellInformation();
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_TRUE(near(objs[0], {1000, 1000}, 0));
    EXPECT_GE(objs[0].roundness, 95);
    EXPECT_LE(objs[0].roundness, 100);
    EXPECT_EQ(histogram(*e, 2)[1], 1);
}

// A dark block with three holes, two of them lit brighter than the bright-spot threshold.
TEST(EngineCount, ThreeHolesTwoSpotsGiveThreeLiveCellsAtTheHoles)
{
    Frame f;
    f.rect({1000, 1000, 120, 40}, kDark);
    const cv::Point holes[3] = {{1020, 1020}, {1060, 1020}, {1100, 1020}};
    cv::circle(f.rgb, holes[0], 6, cv::Scalar::all(230), cv::FILLED);
    cv::circle(f.rgb, holes[1], 6, cv::Scalar::all(170), cv::FILLED);
    cv::circle(f.rgb, holes[2], 6, cv::Scalar::all(230), cv::FILLED);
    auto e = makeEngine();
    load(*e, f);
    const CountResult r = count(*e);
    EXPECT_EQ(r.live, 3);
    EXPECT_EQ(r.dead, 0);
    const std::vector<TObj> objs = e->getFoundCellInformation();
    ASSERT_EQ(objs.size(), 3u);
    const float R = std::hypot(59.5f, 19.5f);  // half the diagonal through the corner pixels
    for (const cv::Point& h : holes)
        EXPECT_EQ(countNear(objs, h, 0), 1) << h;
    for (const TObj& o : objs) {
        EXPECT_NEAR(o.radius, R / 3, 0.3f);
        EXPECT_EQ(o.roundness, -1);
    }
    EXPECT_EQ(histogram(*e, 2), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0, 0}));
}

// A dark comb: bright notches cut into its top edge lie in its convex hull but are no holes.
class EngineSpots : public ::testing::TestWithParam<int> {};

TEST_P(EngineSpots, BrightSpotsWithoutHolesGiveOneLiveCellEach)
{
    const int spots = GetParam();
    Frame f;
    const int pitch = 20;
    const cv::Rect body(800, 900, pitch * spots + 10, 40);
    f.rect(body, kDark);
    std::vector<cv::Point> centres;
    for (int k = 0; k < spots; ++k) {
        const cv::Rect notch(body.x + 10 + pitch * k, body.y, 10, 14);
        f.rect(notch, 230);
        centres.emplace_back(notch.x + 4, notch.y + 6);  // enclosing centre, truncated
    }
    auto e = makeEngine();
    load(*e, f);
    CountArgs a;
    a.minSize = 0;
    a.maxSize = 90;
    const CountResult r = count(*e, a);
    EXPECT_EQ(r.live, spots);
    EXPECT_EQ(r.dead, 0);
    const std::vector<TObj> objs = e->getFoundCellInformation();
    ASSERT_EQ(static_cast<int>(objs.size()), spots);
    for (const cv::Point& c : centres)
        EXPECT_EQ(countNear(objs, c, 1), 1) << c;
    for (const TObj& o : objs) {
        EXPECT_EQ(o.roundness, -1);
        EXPECT_FLOAT_EQ(o.radius, objs[0].radius);
    }
    std::vector<int> bins(9, 0);
    bins[std::min(spots, 8)] = 1;
    EXPECT_EQ(histogram(*e, 2), bins);
}

INSTANTIATE_TEST_SUITE_P(Spots, EngineSpots, ::testing::Values(2, 3, 9),
    testnames::ByValue());

TEST(EngineCount, RoundnessGateCutsAtTheMeasuredValue)
{
    Frame f;
    // An oval live cell among round ones; declustered and hole cells are exempt (-1).
    cv::ellipse(f.rgb, cv::Point(1200, 900), cv::Size(16, 9), 0, 0, 360, cv::Scalar::all(kDark),
                cv::FILLED);
    cv::ellipse(f.rgb, cv::Point(1200, 900), cv::Size(13, 6), 0, 0, 360, cv::Scalar::all(220),
                cv::FILLED);
    f.live({400, 400}, 10);
    f.live({2000, 400}, 10);
    auto e = makeEngine();
    load(*e, f);
    count(*e);
    int oval = -2;
    for (const TObj& o : e->getFoundCellInformation())
        if (near(o, {1200, 900}, 1))
            oval = o.roundness;
    ASSERT_GT(oval, 40);
    ASSERT_LT(oval, 70);

    CountArgs a;
    a.minRoundness = oval;
    EXPECT_EQ(count(*e, a).live, 3);
    a.minRoundness = oval + 1;
    EXPECT_EQ(count(*e, a).live, 2);
    a.minRoundness = 100;
    EXPECT_EQ(count(*e, a).live, 2);  // the round ones measure 100
    a.minRoundness = 101;
    EXPECT_EQ(count(*e, a).live, 0);
}

TEST(EngineCount, RoundnessMinusOnePassesAnyGate)
{
    MixedFrame m;
    auto e = makeEngine();
    load(*e, m.f);
    CountArgs a;
    a.minRoundness = 101;
    const CountResult r = count(*e, a);
    // Small single cells and the declustered pair are not measured; live rings are.
    EXPECT_EQ(r.live, 0);
    EXPECT_EQ(r.dead, 22);
}

TEST(EngineCount, SizeGateUsesRoundedSizes)
{
    MixedFrame m;
    auto e = makeEngine();
    load(*e, m.f);
    CountArgs a;
    a.minSize = sizeBin(outlineRadius(m.f, m.live[0]));
    a.maxSize = a.minSize;
    const CountResult r = count(*e, a);
    EXPECT_EQ(r.live, 12);
    EXPECT_EQ(r.dead, 0);
}

// Sizes exactly half-way between two whole micrometres round to the even one, for the gate and
// the bins alike (every cell is given the same size through the calibration).
struct TieCase {
    float size;
    int bin;
    int neighbour;  // the other whole micrometre next to the size: a gate there counts nothing
};
class EngineSizeTies : public ::testing::TestWithParam<TieCase> {};

TEST_P(EngineSizeTies, HalfMicrometreRoundsToEven)
{
    const TieCase c = GetParam();
    MixedFrame m;
    auto e = makeEngine();
    e->setSizeCalibration(0.f, c.size);
    load(*e, m.f);
    CountArgs a;
    a.minSize = a.maxSize = c.bin;
    const CountResult r = count(*e, a);
    EXPECT_EQ(r.live, 12);
    EXPECT_EQ(r.dead, 22);
    EXPECT_FLOAT_EQ(r.avgSize, c.size);
    std::vector<int> live(91, 0), dead(91, 0);
    live[c.bin] = 12;
    dead[c.bin] = 22;
    EXPECT_EQ(histogram(*e, 0), live);
    EXPECT_EQ(histogram(*e, 1), dead);

    a.minSize = a.maxSize = c.neighbour;
    const CountResult none = count(*e, a);
    EXPECT_EQ(none.live, 0);
    EXPECT_EQ(none.dead, 0);
    EXPECT_EQ(histogram(*e, 0), std::vector<int>(91, 0));
}

INSTANTIATE_TEST_SUITE_P(Ties, EngineSizeTies,
                         ::testing::Values(TieCase{30.5f, 30, 31}, TieCase{31.5f, 32, 31}));

struct TagColourCase {
    int mode;
    int which;
    cv::Vec3b expectDead;  // bytes of a dead tag on the overlay
};
class EngineTagColour : public ::testing::TestWithParam<TagColourCase> {};

TEST_P(EngineTagColour, DeadTagBytesFollowModeAndSetter)
{
    Frame f;
    f.dead({1000, 1000}, 8);
    auto e = makeEngine(GetParam().mode);
    e->setTagColor(GetParam().which, 200, 10, 20);
    load(*e, f);
    const CountResult r = count(*e);
    ASSERT_EQ(r.dead, 1);
    const TObj o = e->getFoundCellInformation().front();
    const int radius = static_cast<int>(o.radius) + 5;
    EXPECT_EQ(overlayAt(*e, {o.x + radius, o.y}), GetParam().expectDead);
    EXPECT_EQ(overlayAt(*e, {o.x, o.y - radius}), GetParam().expectDead);
    // Inside the circle the frame is untouched.
    EXPECT_EQ(overlayAt(*e, {o.x, o.y}), cv::Vec3b(kDark, kDark, kDark));
}

INSTANTIATE_TEST_SUITE_P(
    Colours, EngineTagColour,
    ::testing::Values(TagColourCase{3, 0, {255, 0, 0}}, TagColourCase{3, 1, {200, 10, 20}},
                      TagColourCase{4, 0, {0, 0, 255}}, TagColourCase{4, 1, {20, 10, 200}},
                      TagColourCase{3, 4, {255, 0, 0}}, TagColourCase{3, 2, {255, 0, 0}}));

TEST(EngineCount, MagnificationZeroFallsBackToNominalOptics)
{
    MixedFrame m;
    auto zero = makeEngine(3, 0.000495f, 0.0f);
    auto nominal = makeEngine(3, 0.000495f, 1.41f);
    load(*zero, m.f);
    load(*nominal, m.f);
    const CountResult a = count(*zero);
    const CountResult b = count(*nominal);
    EXPECT_EQ(a.live, b.live);
    EXPECT_EQ(a.dead, b.dead);
    EXPECT_TRUE(std::isfinite(a.avgSize));
    EXPECT_EQ(a.avgSize, b.avgSize);
    const auto x = zero->getFoundCellInformation();
    const auto y = nominal->getFoundCellInformation();
    ASSERT_EQ(x.size(), y.size());
    EXPECT_EQ(0, std::memcmp(x.data(), y.data(), x.size() * sizeof(TObj)));
}

TEST(EngineCount, OnePointOutlineMeasuresRoundnessZero)
{
    // A plus of five dark pixels: the median keeps only its centre, an outline of one point.
    Frame f;
    const cv::Point c(1300, 1000);
    for (const cv::Point d : {cv::Point(0, 0), cv::Point(1, 0), cv::Point(-1, 0), cv::Point(0, 1),
                              cv::Point(0, -1)})
        f.rgb.at<cv::Vec3b>(c + d) = cv::Vec3b(kDark, kDark, kDark);
    auto e = makeEngine();
    e->setSizeCalibration(0.923f, 5.0f);  // a cell of radius 0 still gets a size to be kept
    load(*e, f);
    CountArgs a;
    a.decluster = false;
    a.clusterFactor = 0.5f;  // not a small cell: the large-cell rule keeps the measured roundness
    const CountResult r = count(*e, a);
    ASSERT_EQ(e->getFoundCells(), 1);
    const TObj o = e->getFoundCellInformation().front();
    EXPECT_EQ(o.roundness, 0);
    EXPECT_LT(o.radius, 0.01f);
    EXPECT_EQ(o.x, c.x);
    EXPECT_EQ(o.y, c.y);
    EXPECT_EQ(r.live + r.dead, 1);
    a.minRoundness = 1;
    const CountResult gated = count(*e, a);
    EXPECT_EQ(gated.live + gated.dead, 0);
}

// ---- seed finder ----

TEST(EngineSeeds, FlatMapGivesGridOfSeeds)
{
    auto e = makeEngine();
    const cv::Mat map(20, 20, CV_32F, cv::Scalar(7.0f));
    const auto seeds = e->getDistanceMap(map, 1.0f, 5);
    ASSERT_FALSE(seeds.empty());
    for (size_t a = 0; a < seeds.size(); ++a)
        for (size_t b = a + 1; b < seeds.size(); ++b) {
            const cv::Point d = seeds[a].second - seeds[b].second;
            EXPECT_TRUE(std::abs(d.x) >= 5 || std::abs(d.y) >= 5);
        }
    EXPECT_GE(seeds.size(), 4u);  // one square suppresses at most 10 x 10 of the 400 pixels
}

// Two maxima and the suppression square of side 2r (r = 6) round each candidate.
// The square is half-open: with the higher seed q accepted first, a lower
// candidate p is dropped when p.x - r <= q.x < p.x + r (and the same in y), so p
// six to the right of q is dropped and seven is kept, p five to the left is
// dropped and six is kept (a square closed on the right would drop it). Equal
// maxima are only used where the outcome does not depend on which comes first.
struct TwoPeakCase {
    const char* name;
    int dx;
    int dy;
    float second;  // value of the peak at (20 + dx, 20 + dy); the first is 255
    size_t seeds;
};
class EngineTwoPeaks : public ::testing::TestWithParam<TwoPeakCase> {};

TEST_P(EngineTwoPeaks, SplitByTheHalfOpenSuppressionSquare)
{
    auto e = makeEngine();
    cv::Mat map(40, 40, CV_32F, cv::Scalar(0.f));
    map.at<float>(20, 20) = 255.f;
    map.at<float>(20 + GetParam().dy, 20 + GetParam().dx) = GetParam().second;
    const auto seeds = e->getDistanceMap(map, 10.0f, 6);
    ASSERT_EQ(seeds.size(), GetParam().seeds);
    EXPECT_EQ(seeds[0].first, 255.f);
    if (GetParam().second < 255.f) {
        EXPECT_EQ(seeds[0].second, cv::Point(20, 20));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peaks, EngineTwoPeaks,
    ::testing::Values(TwoPeakCase{"EqualSevenRight", 7, 0, 255.f, 2}, TwoPeakCase{"EqualFiveDiagonal", 5, 5, 255.f, 1},
                      TwoPeakCase{"EqualSevenBelow", 0, 7, 255.f, 2}, TwoPeakCase{"EqualClose", 3, 2, 255.f, 1},
                      TwoPeakCase{"EqualApartInY", 5, 7, 255.f, 2}, TwoPeakCase{"EqualFarApart", 19, 19, 255.f, 2},
                      TwoPeakCase{"RightSix", 6, 0, 250.f, 1}, TwoPeakCase{"RightSeven", 7, 0, 250.f, 2},
                      TwoPeakCase{"LeftFive", -5, 0, 250.f, 1}, TwoPeakCase{"LeftSix", -6, 0, 250.f, 2},
                      TwoPeakCase{"BelowSix", 0, 6, 250.f, 1}, TwoPeakCase{"BelowSeven", 0, 7, 250.f, 2},
                      TwoPeakCase{"AboveFive", 0, -5, 250.f, 1}, TwoPeakCase{"AboveSix", 0, -6, 250.f, 2}),
    testnames::ByName());

// The second finder on three-point maps whose candidates are exactly the
// points: the level is set from the blurred maximum so that only normalised
// values above 245 qualify (a point's blurred neighbours stay near 238).
struct KelmCase {
    const char* name;
    std::vector<std::pair<cv::Point, float>> peaks;
    int mergeDistance;
    float minMean;
    bool zeroMask;  // the masked map is all 0: every window mean is exactly 0
    std::vector<cv::Point> seeds;
};
class EngineKelm : public ::testing::TestWithParam<KelmCase> {};

TEST_P(EngineKelm, SuppressionGroupingAndWindowMean)
{
    const KelmCase& c = GetParam();
    auto e = makeEngine();
    cv::Mat map(40, 40, CV_32F, cv::Scalar(0.f));
    for (const auto& peak : c.peaks)
        map.at<float>(peak.first) = peak.second;
    cv::Mat blurred;
    cv::GaussianBlur(map, blurred, cv::Size(3, 3), 3.0, 0, cv::BORDER_REFLECT_101);
    double blurredMax = 0;
    cv::minMaxLoc(blurred, nullptr, &blurredMax);
    const float level = static_cast<float>(blurredMax - 245.0);
    // All bits set: the bitwise AND leaves the blurred map as it is.
    cv::Mat keep(40, 40, CV_32S, cv::Scalar(-1));
    keep = cv::Mat(40, 40, CV_32F, keep.data).clone();
    if (c.zeroMask)
        keep = cv::Mat(40, 40, CV_32F, cv::Scalar(0.f));
    const auto seeds = e->getKelmLocalMaxima(map, keep, 0, level, c.mergeDistance, c.minMean, 3, {});
    std::vector<cv::Point> got;
    for (const auto& s : seeds)
        got.push_back(s.second);
    EXPECT_EQ(got, c.seeds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineKelm,
    ::testing::Values(
        // The scan runs to the end of the list: the last candidate, inside the
        // first one's square but farther than the merge distance, is suppressed.
        KelmCase{"LastCandidateSuppressed", {{{10, 10}, 1000.f}, {{13, 13}, 990.f}}, 4, 0.f, false, {{10, 10}}},
        // Exactly the merge distance apart (and outside the square): two groups.
        KelmCase{"MergeDistanceIsExclusive", {{{10, 10}, 1000.f}, {{14, 10}, 990.f}}, 4, 0.f, false,
                 {{10, 10}, {14, 10}}},
        // Window mean 0 against a minimum mean of 0: kept; just above 0: dropped.
        KelmCase{"MeanEqualToTheMinimumKeeps", {{{10, 10}, 1000.f}}, 4, 0.f, true, {{10, 10}}},
        KelmCase{"MeanBelowTheMinimumDrops", {{{10, 10}, 1000.f}}, 4, 1e-6f, true, {}}),
    [](const ::testing::TestParamInfo<KelmCase>& i) { return std::string(i.param.name); });

TEST(EngineSeeds, LevelZeroGivesNoSeed)
{
    auto e = makeEngine();
    cv::Mat map(10, 10, CV_32F, cv::Scalar(3.f));
    EXPECT_TRUE(e->getDistanceMap(map, 0.0f, 3).empty());
    EXPECT_TRUE(e->getDistanceMap(map, -1.0f, 3).empty());
}

TEST(EngineSeeds, RadiusZeroStillSuppressesNeighbours)
{
    auto e = makeEngine();
    cv::Mat map(10, 10, CV_32F, cv::Scalar(3.f));
    const auto r0 = e->getDistanceMap(map, 1.0f, 0);
    const auto r1 = e->getDistanceMap(map, 1.0f, 1);
    EXPECT_LT(r0.size(), 100u);  // not every pixel a seed
    ASSERT_EQ(r0.size(), r1.size());
    for (size_t k = 0; k < r0.size(); ++k)
        EXPECT_EQ(r0[k].second, r1[k].second);
}

TEST(EngineSeeds, KelmFinderEmptyBelowMinimumPeak)
{
    auto e = makeEngine();
    cv::Mat map(30, 30, CV_32F, cv::Scalar(0.f));
    cv::circle(map, {15, 15}, 5, cv::Scalar(10.f), cv::FILLED);
    cv::Mat mask(30, 30, CV_32F, cv::Scalar(0.f));
    EXPECT_TRUE(e->getKelmLocalMaxima(map.clone(), mask, 50, 5.f, 4, 0.f, 3, {}).empty());
    // With a low minimum peak the plateau gives seeds, each reported at 255.
    const cv::Mat ones(30, 30, CV_32F, cv::Scalar(1.f));
    cv::Mat blurred = map.clone();
    const auto seeds = e->getKelmLocalMaxima(blurred, ones, 1, 300.f, 4, 0.f, 3, {});
    ASSERT_FALSE(seeds.empty());
    for (const auto& s : seeds)
        EXPECT_EQ(s.first, 255.f);
    // The map handed in is blurred in place.
    EXPECT_NE(cv::countNonZero(blurred != map), 0);
}

// ---- determinism and the serial road ----

namespace {

// A busy frame: about 1500 objects at random places, touching the frame edges and each other.
Frame busyFrame(uint64_t seed)
{
    Frame f;
    cv::RNG rng(seed);
    for (int k = 0; k < 1500; ++k) {
        // One draw a statement: the arguments of one call are evaluated in an order C++ leaves
        // open, which differs between amd64 and armhf.
        const int x = rng.uniform(-5, kCols + 5);
        const int y = rng.uniform(-5, kRows + 5);
        const cv::Point c(x, y);
        const int r = rng.uniform(6, 12);
        switch (rng.uniform(0, 6)) {
        case 0:
        case 1:
        case 2: f.live(c, r, rng.uniform(0, 2) ? 225 : 175); break;
        case 3: f.dead(c, r); break;
        case 4: f.clump(c, r + 4, r + rng.uniform(0, 8)); break;
        default: f.dead(c, r - 2, 92); break;  // pale debris
        }
    }
    return f;
}

struct Snapshot {
    CountResult r;
    std::vector<TObj> objs;
    std::vector<int> live, dead, cpo;
    std::vector<unsigned char> overlay;
    std::vector<unsigned char> mask;
};

Snapshot countSnapshot(Corvane::CellCounter& e, const CountArgs& a)
{
    Snapshot s;
    s.r = count(e, a);
    s.objs = e.getFoundCellInformation();
    s.live = histogram(e, 0);
    s.dead = histogram(e, 1);
    s.cpo = histogram(e, 2);
    s.overlay = overlayBytes(e);
    const unsigned char* m = e.getImageData(7, false, 2);
    s.mask.assign(m, m + static_cast<size_t>(kRows) * kCols * 3);
    return s;
}

void expectSame(const Snapshot& a, const Snapshot& b)
{
    EXPECT_EQ(a.r.live, b.r.live);
    EXPECT_EQ(a.r.dead, b.r.dead);
    EXPECT_EQ(0, std::memcmp(&a.r.avgSize, &b.r.avgSize, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&a.r.avgIntensity, &b.r.avgIntensity, sizeof(float)));
    ASSERT_EQ(a.objs.size(), b.objs.size());
    EXPECT_EQ(0, std::memcmp(a.objs.data(), b.objs.data(), a.objs.size() * sizeof(TObj)));
    EXPECT_EQ(a.live, b.live);
    EXPECT_EQ(a.dead, b.dead);
    EXPECT_EQ(a.cpo, b.cpo);
    EXPECT_TRUE(a.mask == b.mask);
    EXPECT_TRUE(a.overlay == b.overlay);
}

struct RoadCase {
    uint64_t seed;
    int thickness;
    bool decluster;
    bool noStaining;
};

class EngineRoads : public ::testing::TestWithParam<RoadCase> {
protected:
    void TearDown() override { Corvane::detail::setParallelCounting(true); }
};

}  // namespace

TEST_P(EngineRoads, ParallelCountEqualsSerialCountByteForByte)
{
    const RoadCase c = GetParam();
    const Frame f = busyFrame(c.seed);
    auto e = makeEngine();
    e->setCircleThickness(c.thickness);
    load(*e, f);
    CountArgs a;
    a.decluster = c.decluster;
    a.noStaining = c.noStaining;

    Corvane::detail::setParallelCounting(false);
    const Snapshot serial = countSnapshot(*e, a);
    Corvane::detail::setParallelCounting(true);
    const Snapshot parallel = countSnapshot(*e, a);
    const Snapshot again = countSnapshot(*e, a);

    EXPECT_GT(serial.objs.size(), 1000u);
    EXPECT_GT(serial.r.live, 300);
    if (c.noStaining) {
        EXPECT_EQ(serial.r.dead, 0);
    } else {
        EXPECT_GT(serial.r.dead, 300);
    }
    expectSame(serial, parallel);
    expectSame(parallel, again);
}

INSTANTIATE_TEST_SUITE_P(Frames, EngineRoads,
                         ::testing::Values(RoadCase{1, 2, true, false}, RoadCase{2, 1, true, false},
                                           RoadCase{3, 2, false, true}, RoadCase{4, 4, true, false},
                                           RoadCase{5, -1, true, false}));

TEST(EngineCount, SameFrameTwiceInFreshEnginesGivesSameBytes)
{
    const Frame f = busyFrame(11);
    auto a = makeEngine();
    auto b = makeEngine();
    load(*a, f);
    load(*b, f);
    expectSame(countSnapshot(*a, CountArgs()), countSnapshot(*b, CountArgs()));
}

// ---- tag circles drawn in tiles ----

struct TagSetCase {
    uint64_t seed;
    int circles;
    int maxRadius;
    int thickness;
};
class EngineTagTiles : public ::testing::TestWithParam<TagSetCase> {};

TEST_P(EngineTagTiles, TiledDrawingEqualsDrawingInListOrder)
{
    const TagSetCase c = GetParam();
    cv::RNG rng(c.seed);
    std::vector<Corvane::TagCircle> tags;
    const cv::Scalar colours[3] = {{0, 255, 0}, {255, 0, 0}, {255, 127, 0}};
    for (int k = 0; k < c.circles; ++k) {
        // One draw a statement (the order of a call's arguments is left open).
        const int x = rng.uniform(-80, kCols + 80);
        const int y = rng.uniform(-80, kRows + 80);
        const int radius = rng.uniform(5, c.maxRadius);
        tags.push_back({cv::Point(x, y), radius, colours[rng.uniform(0, 3)]});
    }
    Frame f;
    cv::Mat serial = f.rgb.clone();
    cv::Mat tiled = f.rgb.clone();
    Corvane::drawTagCircles(serial, tags, c.thickness, false);
    Corvane::drawTagCircles(tiled, tags, c.thickness, true);
    EXPECT_EQ(cv::countNonZero(serial.reshape(1) != tiled.reshape(1)), 0);
    EXPECT_GT(cv::countNonZero(serial.reshape(1) != f.rgb.reshape(1)), 0);
}

INSTANTIATE_TEST_SUITE_P(Sets, EngineTagTiles,
                         ::testing::Values(TagSetCase{1, 3000, 25, 2}, TagSetCase{2, 3000, 25, 1},
                                           TagSetCase{3, 500, 200, 3}, TagSetCase{4, 2000, 60, -1},
                                           TagSetCase{5, 20, 25, 2}, TagSetCase{6, 8000, 12, 2}));

// Objects touching the frame's edge: the contour search takes the outermost
// pixels as background, as the counting chain expects, so an edge object's
// enclosing radius is that of the object without its edge row or column. A
// 40 x 6 strip on an edge measures as the same strip inside the frame (the
// median filter rounds its inner corners, the edge row goes); counting the edge
// row would give hypot(19.5, 2.0). A 30 x 30 square in the corner loses a row and
// a column: hypot(14, 14), not hypot(14.5, 14.5).
struct EdgeCase {
    const char* name;
    cv::Rect strip;
    double radius;
};

class EngineEdgeObject : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EngineEdgeObject, BorderPixelsAreBackground)
{
    Frame f;
    f.rect(GetParam().strip, kDark);
    auto e = makeEngine();
    load(*e, f);
    CountArgs a;
    a.minSize = 0;
    ASSERT_GE(count(*e, a).ret, 0.0);
    const std::vector<TObj> objs = e->getFoundCellInformation();
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_NEAR(objs[0].radius, GetParam().radius, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Edges, EngineEdgeObject,
                         ::testing::Values(EdgeCase{"InnerStrip", cv::Rect(1000, 500, 40, 6), std::hypot(19.5, 1.5)},
                                           EdgeCase{"TopStrip", cv::Rect(1000, 0, 40, 6), std::hypot(19.5, 1.5)},
                                           EdgeCase{"LeftStrip", cv::Rect(0, 900, 6, 40), std::hypot(19.5, 1.5)},
                                           EdgeCase{"BottomStrip", cv::Rect(1000, kRows - 6, 40, 6),
                                                    std::hypot(19.5, 1.5)},
                                           EdgeCase{"RightStrip", cv::Rect(kCols - 6, 900, 6, 40),
                                                    std::hypot(19.5, 1.5)},
                                           EdgeCase{"Corner", cv::Rect(0, 0, 30, 30), std::hypot(14.0, 14.0)}),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

// The centre test's circle: radius trunc(trunc(R) x factor), the radius cut to
// whole pixels before the factor. With R = 28.x and a factor just above 20 / R
// that is 19; cutting only after the factor would give 20. The object's centre
// disc of radius 19 is brighter than the rest, and the brightness ratio puts
// the limit half-way between that disc's mean and the mean of a disc of 20:
// live with the circle of 19, dead with one of 20.
TEST(EngineCount, CentreCircleRadiusIsCutBeforeTheFactor)
{
    const cv::Rect square(980, 980, 41, 41);
    Frame plain;
    plain.rect(square, kDark);
    auto first = makeEngine();
    load(*first, plain);
    CountArgs a;
    a.minSize = 0;
    a.decluster = false;
    ASSERT_GE(count(*first, a).ret, 0.0);
    ASSERT_EQ(first->getFoundCellInformation().size(), 1u);
    const float R = first->getFoundCellInformation()[0].radius;
    ASSERT_GT(R - std::floor(R), 0.1f) << "the square's radius needs a fraction";
    const int whole = static_cast<int>(R);
    a.centreCircleFactor = (20.0f / R + 20.0f / whole) / 2.0f;  // whole x f < 20 <= R x f
    ASSERT_EQ(static_cast<int>(whole * a.centreCircleFactor), 19);
    ASSERT_EQ(static_cast<int>(R * a.centreCircleFactor), 20);

    const int bright = 90;  // still below the object threshold: the outline stays the square's
    const cv::Point centre(square.x + 20, square.y + 20);
    Frame f;
    f.rect(square, kDark);
    cv::circle(f.rgb, centre, 19, cv::Scalar::all(bright), cv::FILLED, cv::LINE_8);
    auto meanIn = [&](int radius) {
        cv::Mat disc = cv::Mat::zeros(kRows, kCols, CV_8UC1);
        cv::circle(disc, centre, radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
        cv::Mat green;
        cv::extractChannel(f.rgb, green, 1);
        return cv::mean(green, disc)[0];
    };
    cv::Mat objectMask = cv::Mat::zeros(kRows, kCols, CV_8UC1);
    objectMask(square).setTo(255);
    cv::Mat green;
    cv::extractChannel(f.rgb, green, 1);
    const double objectMean = cv::mean(green, objectMask)[0];
    const double limit = (meanIn(19) + meanIn(20)) / 2.0;
    ASSERT_GT(meanIn(19) - meanIn(20), 2.0);
    a.brightnessRatio = static_cast<float>(limit / objectMean);

    auto e = makeEngine();
    load(*e, f);
    const CountResult r = count(*e, a);
    ASSERT_GE(r.ret, 0.0);
    EXPECT_EQ(r.live, 1);
    EXPECT_EQ(r.dead, 0);
}

namespace {

// Enclosing-circle centres of the shapes of a binary image (outer contours),
// found as the counting chain finds them.
std::vector<cv::Point2f> shapeCentres(const cv::Mat& binary)
{
    cv::Mat copy = binary.clone();
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(copy, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Point2f> centres;
    for (const auto& c : contours) {
        cv::Point2f centre;
        float r = 0;
        cv::minEnclosingCircle(c, centre, r);
        centres.push_back(centre);
    }
    return centres;
}

// The cells of a count with no size gate.
std::vector<TObj> countedCells(const Frame& f)
{
    auto e = makeEngine();
    load(*e, f);
    CountArgs a;
    a.minSize = 0;
    EXPECT_GE(count(*e, a).ret, 0.0);
    return e->getFoundCellInformation();
}

bool roundingDiffers(const cv::Point2f& p)
{
    return cvRound(p.x) != static_cast<int>(p.x) || cvRound(p.y) != static_cast<int>(p.y);
}

bool hasCellAt(const std::vector<TObj>& objs, cv::Point p)
{
    for (const TObj& o : objs)
        if (o.x == p.x && o.y == p.y)
            return true;
    return false;
}

// An acute triangle: its enclosing circle is its circumcircle, whose centre
// lies between pixels.
void triangle(cv::Mat& rgb, cv::Point at, int level)
{
    const std::vector<cv::Point> t{at, at + cv::Point(13, 0), at + cv::Point(4, 11)};
    cv::fillConvexPoly(rgb, t, cv::Scalar::all(level), cv::LINE_8);
}

}  // namespace

// Hole rule: a cell at each hole's centre rounded to the nearest pixel.
TEST(EngineCount, HoleCellsSitAtTheRoundedHoleCentre)
{
    Frame f;
    f.dead({1000, 1000}, 45);
    triangle(f.rgb, {975, 985}, 150);  // holes: not object, not bright enough for a spot
    triangle(f.rgb, {1005, 995}, 150);
    cv::Mat green;
    cv::extractChannel(f.rgb, green, 1);
    cv::Mat holes = (green == 150);
    const std::vector<cv::Point2f> centres = shapeCentres(holes);
    ASSERT_EQ(centres.size(), 2u);

    const std::vector<TObj> objs = countedCells(f);
    ASSERT_EQ(objs.size(), 2u);
    // The hole contours run on the object pixels round each hole, one pixel out:
    // their enclosing circles are the hole's grown by one, with the same centre
    // only where the shape is symmetric; so the test takes the contours the
    // engine sees, from its own object mask.
    cv::Mat objectMask;
    cv::threshold(green, objectMask, 95, 255, cv::THRESH_BINARY_INV);
    cv::medianBlur(objectMask, objectMask, 3);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::Mat copy = objectMask.clone();
    cv::findContours(copy, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    int checked = 0;
    bool distinguishes = false;
    for (size_t k = 0; k < contours.size(); ++k) {
        if (hierarchy[k][3] < 0)
            continue;  // an outer contour
        cv::Point2f c;
        float r = 0;
        cv::minEnclosingCircle(contours[k], c, r);
        EXPECT_TRUE(hasCellAt(objs, {cvRound(c.x), cvRound(c.y)})) << c;
        distinguishes = distinguishes || roundingDiffers(c);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
    EXPECT_TRUE(distinguishes) << "the holes' centres must round otherwise than they truncate";
}

// Spot rule: two bright spots in one hole give a cell at each spot's centre,
// truncated to whole pixels.
TEST(EngineCount, SpotCellsSitAtTheTruncatedSpotCentre)
{
    Frame f;
    f.dead({1000, 1000}, 45);
    f.rect(cv::Rect(970, 980, 60, 40), 150);  // one hole
    triangle(f.rgb, {975, 985}, 230);          // two spots in it
    triangle(f.rgb, {1005, 995}, 230);
    cv::Mat green;
    cv::extractChannel(f.rgb, green, 1);
    cv::Mat spots;
    cv::threshold(green, spots, 200, 255, cv::THRESH_BINARY);
    cv::medianBlur(spots, spots, 3);
    const std::vector<cv::Point2f> centres = shapeCentres(spots);
    ASSERT_EQ(centres.size(), 2u);

    const std::vector<TObj> objs = countedCells(f);
    ASSERT_EQ(objs.size(), 2u);
    bool distinguishes = false;
    for (const cv::Point2f& c : centres) {
        EXPECT_TRUE(hasCellAt(objs, {static_cast<int>(c.x), static_cast<int>(c.y)})) << c;
        distinguishes = distinguishes || roundingDiffers(c);
    }
    EXPECT_TRUE(distinguishes) << "the spots' centres must truncate otherwise than they round";
}
