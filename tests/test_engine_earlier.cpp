// The earlier brightfield variant (findObjects2): live by the notched outline alone, every large
// single object dead, and the analysed plane chosen by its flag.
#include "CellCounter.h"
#include "test_engine_frames.h"

#include <gtest/gtest.h>

using namespace enginetest;
using Corvane::TObj;

namespace {

CountResult countEarlier(Corvane::CellCounter& e, bool decluster, bool correctedPlane,
                         bool noStaining = false)
{
    // lensbench's values, with the size gate opened for the drawn objects.
    CountResult r;
    r.ret = e.findObjects2(5, 90, 0, 1.5f, 80, 200, 50.0f, 60.0f, 6, r.live, r.dead, r.avgSize,
                           r.avgIntensity, decluster, noStaining, correctedPlane, 0);
    return r;
}

// Ten small dark discs of radius 10 in a row at y = `y`; the one at index `notched` (if any) has
// a wedge of background cut into it, so that its hull exceeds its outline by far more than 50
// pixels.
void smallDiscs(Frame& f, int y, int notched)
{
    for (int k = 0; k < 10; ++k) {
        const cv::Point c(200 + 120 * k, y);
        f.dead(c, 10);
        if (k == notched) {
            const std::vector<cv::Point> wedge{c + cv::Point(-9, -12), c + cv::Point(9, -12),
                                               c + cv::Point(0, 3)};
            cv::fillConvexPoly(f.rgb, wedge, cv::Scalar::all(kBackground));
        }
    }
}

const TObj* objectNear(const std::vector<TObj>& objs, cv::Point p, int tol)
{
    for (const TObj& o : objs)
        if (std::abs(o.x - p.x) <= tol && std::abs(o.y - p.y) <= tol)
            return &o;
    return nullptr;
}

}  // namespace

TEST(EngineEarlierVariant, SmallCellIsLiveOnlyWhenItsOutlineIsNotched)
{
    Frame f;
    smallDiscs(f, 400, 3);
    auto e = makeEngine();
    load(*e, f);
    const CountResult r = countEarlier(*e, true, false);
    ASSERT_GE(r.ret, 0.0);
    EXPECT_EQ(r.live, 1);
    EXPECT_EQ(r.dead, 9);
    const std::vector<TObj> objs = e->getFoundCellInformation();
    const TObj* notched = objectNear(objs, cv::Point(200 + 120 * 3, 400), 6);
    ASSERT_NE(notched, nullptr);
    EXPECT_EQ(notched->live, 1.0f);
    const TObj* plain = objectNear(objs, cv::Point(200, 400), 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->dead, 1.0f);
    EXPECT_EQ(plain->roundness, -1);  // small cells are not measured
}

TEST(EngineEarlierVariant, LargeSingleObjectIsOneDeadCellWithItsRoundness)
{
    // Nine small discs make the average radius small; the large disc of radius 30 is a large
    // single object. findObjects3 would call it live by its bright centre; here it is dead.
    Frame f;
    smallDiscs(f, 400, -1);
    f.live(cv::Point(1500, 1200), 30, 250);
    f.dead(cv::Point(1500, 1200), 27, 70);  // no hole: the centre is dark, only brighter
    auto e = makeEngine();
    load(*e, f);
    const CountResult r = countEarlier(*e, false, false);
    ASSERT_GE(r.ret, 0.0);
    EXPECT_EQ(r.live, 0);
    EXPECT_EQ(r.dead, 11);
    const std::vector<TObj> objs = e->getFoundCellInformation();
    const TObj* large = objectNear(objs, cv::Point(1500, 1200), 1);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->dead, 1.0f);
    EXPECT_GE(large->roundness, 95);
    EXPECT_EQ(e->getHistogram(2)[1], 11);

    // The later routine's centre test finds the large object live (its centre is brighter than
    // its rim by more than the ratio).
    const CountResult later = count(*e, [] {
        CountArgs a;
        a.brightnessLimit = 80;
        a.decluster = false;
        a.maxSize = 90;
        a.brightnessRatio = 1.0f;
        return a;
    }());
    EXPECT_EQ(later.live, 1);
}

TEST(EngineEarlierVariant, CorrectedPlaneFlagChoosesTheAnalysedPlane)
{
    Frame green;
    smallDiscs(green, 400, -1);  // ten objects in the green plane
    Frame corrected;
    for (int k = 0; k < 4; ++k)
        corrected.dead(cv::Point(300 + 200 * k, 1500), 10);  // four in the corrected plane
    auto e = makeEngine();
    e->setImageData(corrected.rgb.data, 4, false);
    load(*e, green);  // importing types 19 and 0 leaves type 4 as it was

    const CountResult onGreen = countEarlier(*e, true, false);
    EXPECT_EQ(onGreen.live + onGreen.dead, 10);
    const CountResult onCorrected = countEarlier(*e, true, true);
    EXPECT_EQ(onCorrected.live + onCorrected.dead, 4);
    for (const TObj& o : e->getFoundCellInformation())
        EXPECT_EQ(o.y, 1500);
}

TEST(EngineEarlierVariant, NoObjectReturnsMinusOneAndLeavesTheOutputs)
{
    Frame f;
    auto e = makeEngine();
    load(*e, f);
    const CountResult r = countEarlier(*e, true, false);
    EXPECT_EQ(r.ret, -1.0);
    EXPECT_EQ(r.live, -7);
    EXPECT_EQ(r.dead, -7);
}
