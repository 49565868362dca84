// Count results: concentration, rounding, viability, average size, histograms, object lists,
// retagging and the gated re-rendering.
#include "CellCounter.h"
#include "test_engine_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace enginetest;
using Corvane::TObj;

// Checks the numbers an engine derives after counting, with small hand-made frames or no frame at
// all. Parameterised suites feed one row of a case table at a time to concentration, rounding,
// viability and average size. The remaining tests build a Frame, load it, count it, and then query
// or edit the object list the count left behind. That order matters: size calibration is set
// before counting, while retagging and gated rendering work on the objects already found. Output
// variables mostly start at impossible values, so a result that was not written shows up as a
// mismatch.
struct ConcCase {
    float volumeFactor;
    int count;
    float dilution;
    float mantissa;
    int exponent;
};
class EngineConcentration : public ::testing::TestWithParam<ConcCase> {};

TEST_P(EngineConcentration, MantissaAndExponent)
{
    const ConcCase c = GetParam();
    Corvane::CellCounter e(3, 8, 8, c.volumeFactor, 1.40f, 1.4f);
    float mantissa = 123.f;
    int exponent = 123;
    // Mantissa and exponent both start at 123, which no case expects, so the rows that want 0 or
    // -1 also prove that the outputs are written on those paths.
    e.getConcentration(c.count, c.dilution, mantissa, exponent);
    EXPECT_EQ(exponent, c.exponent);
    EXPECT_NEAR(mantissa, c.mantissa, 1e-4f);
    // A positive exponent means the value was scaled down, so the mantissa must be normalised to 1
    // up to but not including 10. The rows with exponent 0 or -1 carry plain values, such as 0 or
    // -1, that this range would reject.
    if (c.exponent > 0) {
        EXPECT_TRUE(mantissa >= 1.0f && mantissa < 10.0f);
    }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineConcentration,
    ::testing::Values(
        // 100 cells, 0.000495 and dilution 2: 452525.25 -> 4.525 x 10^5
        ConcCase{0.000495f, 100, 2.0f, 4.525f, 5},
        ConcCase{0.000495f, 0, 2.0f, 0.0f, 0},
        ConcCase{0.000495f, -1, 2.0f, -1.0f, -1},
        // c exactly 1000: the division stops at 1.0
        ConcCase{1.12f, 1000, 1.0f, 1.0f, 3},
        // c between 1 and 10 stays as it is
        ConcCase{1.12f, 5, 1.0f, 5.0f, 0},
        // at or below 1: nothing
        ConcCase{1.12f, 1, 0.5f, 0.0f, 0},
        // a volume factor of 0, below 0 or not a number gives no concentration
        ConcCase{0.0f, 100, 1.0f, -1.0f, -1}, ConcCase{-0.5f, 100, 1.0f, -1.0f, -1},
        ConcCase{kNaN, 100, 1.0f, -1.0f, -1}, ConcCase{kInf, 100, 1.0f, -1.0f, -1},
        // a concentration beyond the float range gives none either
        ConcCase{1e-38f, 2000000000, 1e10f, -1.0f, -1},
        // very high concentrations (beyond a 32-bit integer on the way down) end normally
        ConcCase{1e-9f, 2000000000, 1.0f, 2.24f, 18}));

struct Round3Case {
    float in;
    float out;
};
class EngineRound3 : public ::testing::TestWithParam<Round3Case> {};

TEST_P(EngineRound3, OneDecimalAboveNinetyNinePointNine)
{
    const float r = Corvane::round3(GetParam().in);
    // NaN compares unequal to itself, so the NaN row needs its own test. The other rows use exact
    // equality because values that are not rounded must come back bit for bit.
    if (std::isnan(GetParam().out))
        EXPECT_TRUE(std::isnan(r));
    else
        EXPECT_EQ(r, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineRound3,
                         ::testing::Values(Round3Case{12.345f, 12.345f}, Round3Case{123.45f, 123.5f},
                                           Round3Case{-150.25f, -150.25f}, Round3Case{99.9f, 99.9f},
                                           Round3Case{100.04f, 100.0f}, Round3Case{4525.25f, 4525.3f},
                                           Round3Case{3.0e9f, 3.0e9f}, Round3Case{1.0e12f, 1.0e12f},
                                           Round3Case{1.0e30f, 1.0e30f}, Round3Case{kInf, kInf},
                                           Round3Case{kNaN, kNaN}));

TEST(EngineResults, RoundHalfAwayFromZero)
{
    EXPECT_EQ(Corvane::round(2.5f), 3);
    EXPECT_EQ(Corvane::round(-2.5f), -3);
    EXPECT_EQ(Corvane::round(2.4f), 2);
    EXPECT_EQ(Corvane::round(-2.4f), -2);
    EXPECT_EQ(Corvane::round(0.0f), 0);
}

struct ViabilityCase {
    int live;
    int dead;
    float percent;
};
class EngineViability : public ::testing::TestWithParam<ViabilityCase> {};

TEST_P(EngineViability, Percent)
{
    Corvane::CellCounter e(3, 8, 8, 0.000495f, 1.40f, 1.4f);
    // The start value -5 is not a possible percentage, so the row with 0 live and 0 dead shows
    // that 0 is really stored and that no division by zero reaches the caller.
    float v = -5.f;
    e.getViability(GetParam().live, GetParam().dead, v);
    EXPECT_FLOAT_EQ(v, GetParam().percent);
}

// Viability is live / (live + dead) * 100: 3 live and 1 dead give 75, 1 live and 2 dead give
// 33.33.
INSTANTIATE_TEST_SUITE_P(Cases, EngineViability,
                         ::testing::Values(ViabilityCase{0, 0, 0.f}, ViabilityCase{3, 1, 75.f},
                                           ViabilityCase{1, 0, 100.f}, ViabilityCase{0, 5, 0.f},
                                           ViabilityCase{1, 2, 100.f / 3.f}));

namespace {
// Three objects with the sizes fixed by the calibration (slope 0: size = intercept).
std::unique_ptr<Corvane::CellCounter> engineWithSizes(float size)
{
    Frame f;
    f.dead({500, 500}, 8);
    f.dead({900, 500}, 8);
    f.live({1300, 500}, 10);
    auto e = makeEngine();
    // The calibration has to be in place before the count. With slope 0 the measured diameter
    // drops out, so the two dead cells and the live cell all get exactly the requested size
    // although they are drawn differently.
    e->setSizeCalibration(0.0f, size);
    load(*e, f);
    count(*e);
    return e;
}
}  // namespace

struct AvgSizeCase {
    float size;
    int lo;
    int hi;
    float expect;
};
class EngineAvgSize : public ::testing::TestWithParam<AvgSizeCase> {};

// All three objects share one size, so the mean is either that size or, when the window excludes
// them, 0. The count of 3 is asserted first so that a 0 can't come from an empty list.
TEST_P(EngineAvgSize, MeanOfSizesInsideTheWindow)
{
    auto e = engineWithSizes(GetParam().size);
    ASSERT_EQ(e->getFoundCells(), 3);
    EXPECT_FLOAT_EQ(e->getAvgCellSize(GetParam().lo, GetParam().hi), GetParam().expect);
}

// Both ends of the window are inclusive: 5.0 and 10.0 pass a window of 5 to 10, while 4.999 and
// 10.0001 fall out. The comparison must therefore use the unrounded size, since both would round
// into the window.
INSTANTIATE_TEST_SUITE_P(Cases, EngineAvgSize,
                         ::testing::Values(AvgSizeCase{10.0f, 5, 10, 10.0f},
                                           AvgSizeCase{10.0001f, 5, 10, 0.0f},
                                           AvgSizeCase{5.0f, 5, 10, 5.0f},
                                           AvgSizeCase{4.999f, 5, 10, 0.0f},
                                           AvgSizeCase{12.0f, 0, 90, 12.0f}));

TEST(EngineResults, HistogramPointersAndObjectCopies)
{
    auto e = engineWithSizes(12.0f);
    // Index 0 holds live sizes, 1 dead sizes, and 2 the number of cells per object. All sizes are
    // 12, so one live and two dead cells land in bin 12, and three single-cell objects land in bin
    // 1 of the last one.
    EXPECT_EQ(e->getHistogram(0)[12], 1);
    EXPECT_EQ(e->getHistogram(1)[12], 2);
    EXPECT_EQ(e->getHistogram(2)[1], 3);
    EXPECT_EQ(e->getHistogram(3), nullptr);
    EXPECT_EQ(e->getHistogram(-1), nullptr);
    EXPECT_EQ(e->getHistogram(0), e->getHistogram(0));

    const std::vector<TObj> list = e->getFoundCellInformation();
    std::vector<TObj> copy(list.size());
    // The pointer overload gets no capacity, so the caller must size the array for the whole list
    // beforehand. It returns the number of objects written.
    EXPECT_EQ(e->getFoundCellInformation(copy.data()), 3);
    EXPECT_EQ(0, std::memcmp(list.data(), copy.data(), list.size() * sizeof(TObj)));
    EXPECT_EQ(e->getFoundNegativeControl(), 0);
    EXPECT_TRUE(e->getFoundNegativeControlInformation().empty());
}

TEST(EngineResults, GfpListIsReplacedFromOutside)
{
    auto e = makeEngine();
    TObj objs[2] = {{1.f, 2.f, 3, 4.f, 5.f, 6, 7, 8}, {9.f, 10.f, 11, 12.f, 13.f, 14, 15, 16}};
    int hist[71] = {};
    e->setFoundGFPInformation(objs, 2, hist);
    ASSERT_EQ(e->getFoundGFP(), 2);
    TObj back[2];
    EXPECT_EQ(e->getFoundGFPInformation(back), 2);
    EXPECT_EQ(0, std::memcmp(back, objs, sizeof(objs)));
    // A count of 0 empties the list even though the pointer still refers to two valid objects; the
    // count alone decides.
    e->setFoundGFPInformation(objs, 0, hist);
    EXPECT_EQ(e->getFoundGFP(), 0);
    e->setFoundGFPInformation(std::vector<TObj>(objs, objs + 1), hist);
    ASSERT_EQ(e->getFoundGFP(), 1);
    // The 8 is the last initialiser of the first object, so checking it shows that the vector
    // overload carries the whole record across.
    EXPECT_EQ(e->getFoundGFPInformation()[0].extra, 8);
}

TEST(EngineResults, SetCellStateRetagsFirstObjectUnderThePoint)
{
    Frame f;
    f.dead({500, 500}, 8);
    f.live({900, 500}, 10);
    auto e = makeEngine(3);
    load(*e, f);
    count(*e);
    ASSERT_EQ(e->getFoundCells(), 2);

    // Action 2 makes the object live, 1 dead, and 0 neither. Each call also recounts live, dead
    // and the average inside the size window, here 5 to 50, so the outputs describe the whole list
    // and not just the touched object.
    int live = -1, dead = -1;
    float avg = -1.f;
    // Make the dead cell live.
    e->setCellState(19, 502, 499, 2, 8, 5, 50, 0, live, dead, avg, false);
    EXPECT_EQ(live, 2);
    EXPECT_EQ(dead, 0);
    EXPECT_EQ(e->getFoundCells(), 2);
    const int bin = sizeBin(outlineRadius(f, {500, 500}));
    // Retagging has to move the entry between the histograms: the bin in the dead one drops to 0
    // and the same bin in the live one rises to 1.
    EXPECT_EQ(e->getHistogram(1)[bin], 0);
    EXPECT_EQ(e->getHistogram(0)[bin], 1);
    // Tag colours are fixed: the retagged cell is now green on the colour frame.
    TObj o{};
    // The object starts zeroed, so if nothing sits at 500, 500 the assertion on its live flag
    // fails before the overlay is read at a meaningless place.
    for (const TObj& c : e->getFoundCellInformation())
        if (c.x == 500 && c.y == 500)
            o = c;
    ASSERT_EQ(o.live, 1.0f);
    EXPECT_EQ(overlayAt(*e, {o.x + static_cast<int>(o.radius) + 5, o.y}), cv::Vec3b(0, 255, 0));

    // An empty spot gets a new dead object there; action 0 drops one out of the counts.
    e->setCellState(19, 1500, 1500, 1, 8, 5, 50, -1, live, dead, avg, false);
    EXPECT_EQ(e->getFoundCells(), 3);
    EXPECT_EQ(live, 2);
    EXPECT_EQ(dead, 1);
    e->setCellState(19, 900, 500, 0, 8, 5, 50, 0, live, dead, avg, false);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(dead, 1);
    // Without staining every object that is live or dead counts as live.
    e->setCellState(19, 2500, 1900, 7, 8, 5, 50, 0, live, dead, avg, true);
    EXPECT_EQ(live, 2);
    EXPECT_EQ(dead, 0);
    EXPECT_GT(avg, 0.f);
    // Nothing in the gate: average 0, not a division by zero.
    e->setCellState(19, 2500, 1900, 7, 8, 80, 90, 0, live, dead, avg, false);
    EXPECT_EQ(live + dead, 0);
    EXPECT_EQ(avg, 0.f);
}

// The square a touch hits is half-open: from centre - r to centre + r - 1 in x
// and y (r the rounded radius); centre + r is outside and adds a new object.
struct TouchCase {
    const char* name;
    // The offset is dx * r + ox. With r = 9 and a centre at 500, LeftEdge touches 491 and hits,
    // LastColumn touches 508 and hits, and RightEdge touches 509 and misses.
    int dx;  // in units of r, -1, 0 or +1, plus an offset in pixels
    int ox;
    int dy;
    int oy;
    bool hits;
};
class EngineTouchSquare : public ::testing::TestWithParam<TouchCase> {};

TEST_P(EngineTouchSquare, HalfOpenSquareAroundTheObject)
{
    const TouchCase& c = GetParam();
    Frame f;
    f.dead({500, 500}, 8);
    auto e = makeEngine(3);
    load(*e, f);
    count(*e);
    ASSERT_EQ(e->getFoundCells(), 1);
    const TObj o = e->getFoundCellInformation()[0];
    // The radius is taken from the found object, not from the drawn 8, because the square follows
    // the measured outline. lrint rounds to nearest, where a plain cast would truncate and shift
    // the tested edges by a pixel.
    const int r = static_cast<int>(std::lrint(o.radius));
    int live = 0, dead = 0;
    float avg = 0.f;
    e->setCellState(19, o.x + c.dx * r + c.ox, o.y + c.dy * r + c.oy, 2, 8, 0, 90, 0, live, dead, avg, false);
    // A hit changes the existing object and leaves the count at 1; a miss adds a second one. On a
    // miss index 0 must still be the old dead object, so new objects go behind it in the list.
    EXPECT_EQ(e->getFoundCells(), c.hits ? 1 : 2);
    EXPECT_EQ(e->getFoundCellInformation()[0].live, c.hits ? 1.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Edges, EngineTouchSquare,
                         ::testing::Values(TouchCase{"LeftEdge", -1, 0, 0, 0, true},
                                           TouchCase{"LeftOfIt", -1, -1, 0, 0, false},
                                           TouchCase{"LastColumn", 1, -1, 0, 0, true},
                                           TouchCase{"RightEdge", 1, 0, 0, 0, false},
                                           TouchCase{"TopEdge", 0, 0, -1, 0, true},
                                           TouchCase{"LastRow", 0, 0, 1, -1, true},
                                           TouchCase{"BottomEdge", 0, 0, 1, 0, false}),
                         [](const ::testing::TestParamInfo<TouchCase>& i) { return std::string(i.param.name); });

TEST(EngineResults, SetCellStateOnOverlappingObjectsTouchesOnlyTheFirst)
{
    // A small dead cell inside the wide hole of a live ring: two objects with the same centre.
    Frame f;
    f.live({500, 500}, 20, 170);
    f.dead({500, 500}, 4);
    auto e = makeEngine(3);
    load(*e, f);
    count(*e);
    const std::vector<TObj> before = e->getFoundCellInformation();
    ASSERT_EQ(before.size(), 2u);
    // The flags are 0 or 1, so a sum of 1 means exactly one of the two is live. The test does not
    // depend on which of them comes first.
    ASSERT_EQ(before[0].live + before[1].live, 1.0f);
    int live = 0, dead = 0;
    float avg = 0.f;
    e->setCellState(19, 500, 500, 0, 8, 0, 90, 0, live, dead, avg, false);
    const std::vector<TObj> after = e->getFoundCellInformation();
    ASSERT_EQ(after.size(), 2u);
    // Both objects cover the touched point, yet just the first in list order loses its flags. It
    // stays in the list, so the size is still 2 while live + dead falls to 1.
    EXPECT_EQ(after[0].live + after[0].dead, 0.0f);
    EXPECT_EQ(after[1].live, before[1].live);
    EXPECT_EQ(after[1].dead, before[1].dead);
    EXPECT_EQ(live + dead, 1);
}

TEST(EngineResults, SetCellStateOutsideColourModesDoesNothing)
{
    auto e = makeEngine(0);
    int live = 5, dead = 6;
    float avg = 7.f;
    // In mode 0 the call must leave even its outputs alone, hence the odd start values 5, 6 and 7,
    // and it must not add an object for the empty spot.
    e->setCellState(0, 10, 10, 2, 8, 0, 90, 0, live, dead, avg, false);
    EXPECT_EQ(live, 5);
    EXPECT_EQ(dead, 6);
    EXPECT_EQ(avg, 7.f);
    EXPECT_EQ(e->getFoundCells(), 0);
}

TEST(EngineResults, TaggedImageAfterSizeGatingDrawsOnTheGreenPlane)
{
    Frame f;
    f.dead({500, 500}, 8);
    f.live({900, 500}, 10);
    auto e = makeEngine(3);
    load(*e, f);
    count(*e);
    const std::vector<TObj> objs = e->getFoundCellInformation();
    ASSERT_EQ(objs.size(), 2u);
    const unsigned char* full = e->getTaggedImageAfterSizeGating(true, 0, 90, 2, false, false, false);
    // The lambda captures the picture pointer by reference, so it reads whichever picture was
    // assigned last. Pixels are packed three bytes each, row after row: the offset is (y * kCols +
    // x) * 3.
    auto at = [&](cv::Point p) {
        const size_t off = (static_cast<size_t>(p.y) * kCols + p.x) * 3;
        return cv::Vec3b(full[off], full[off + 1], full[off + 2]);
    };
    for (const TObj& o : objs) {
        // Green reads the same with the channels in either order; the dead tag, 0, 0, 255, is the
        // one that pins the byte order of this picture.
        const cv::Vec3b expect = o.live == 1.0f ? cv::Vec3b(0, 255, 0) : cv::Vec3b(0, 0, 255);
        EXPECT_EQ(at({o.x + static_cast<int>(o.radius) + 5, o.y}), expect);
    }
    // Without tags: the green plane in all three bytes.
    full = e->getTaggedImageAfterSizeGating(false, 0, 90, 2, false, false, false);
    const TObj o = objs[0];
    EXPECT_EQ(at({o.x + static_cast<int>(o.radius) + 5, o.y}), cv::Vec3b(160, 160, 160));
    // The window excludes everything: no tag.
    e->getTaggedImageAfterSizeGating(true, 80, 90, 2, false, false, false);
    EXPECT_EQ(at({o.x + static_cast<int>(o.radius) + 5, o.y}), cv::Vec3b(160, 160, 160));
    const unsigned char* preview =
        e->getTaggedImageAfterSizeGating(true, 0, 90, 0, false, false, false);
    EXPECT_NE(preview, full);
}
