// Focus measures: dark-edge count, best index, histogram spread and 8-bit variance.
#include "param_names.h"
#include "CellCounter.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace {

// One engine serves the whole file, built on first use. Its focus sequence therefore outlives each
// test: a test that reads the sequence must call init_focus_value_vec first, or it also sees
// values appended by earlier tests.
Corvane::CellCounter& engine()
{
    static Corvane::CellCounter e(3, 8, 8, 0.000495f, 1.40f, 1.4f);
    return e;
}

// A frame of one grey level with a centre block of another (3 equal bytes a pixel).
cv::Mat frame(cv::Size size, int outside, int centre, cv::Size block)
{
    cv::Mat f(size, CV_8UC3, cv::Scalar::all(outside));
    // The block is centred by integer division. An empty block {0, 0} paints nothing and leaves a
    // uniform frame, and the intersection below trims a block larger than the frame, since cv::Mat
    // rejects a region that reaches outside it.
    const cv::Rect r(size.width / 2 - block.width / 2, size.height / 2 - block.height / 2,
                     block.width, block.height);
    f(r & cv::Rect(0, 0, size.width, size.height)).setTo(cv::Scalar::all(centre));
    return f;
}

}  // namespace

struct DarkEdgeCase {
    const char* name;
    cv::Size size;
    int outside;
    int centre;
    cv::Size block;
    int conversion;
    // Kept as a plain int, like the conversion, so that a row can pass a value no enumerator has,
    // such as 5.
    int window;
    double expect;
};
class EngineDarkEdge : public ::testing::TestWithParam<DarkEdgeCase> {};

TEST_P(EngineDarkEdge, CountsGreyLevelsFiveToThirtyFiveInTheWindow)
{
    const DarkEdgeCase c = GetParam();
    cv::Mat f = frame(c.size, c.outside, c.centre, c.block);
    auto& e = engine();
    e.init_focus_value_vec();
    // No row expects -3, so a call that fails to write the value cannot pass, not even in the rows
    // that expect 0.
    double value = -3;
    // Only the pointer, width and height are passed, with no row step, so the frame must be
    // continuous; a freshly allocated cv::Mat is.
    const double t = e.find_focus_value(f.data, f.cols, f.rows, value,
                                        Corvane::FOCUS_VALUE_DARK_EDGE, c.conversion,
                                        static_cast<Corvane::FOCUS_WINDOW_SIZE>(c.window));
    EXPECT_GE(t, 0.0);
    EXPECT_EQ(value, c.expect) << c.name;
    // The sequence was emptied above, so exactly one entry shows that one measurement appends one
    // value, the same one it returned through the reference.
    ASSERT_EQ(e.get_focus_value_vec().size(), 1u);
    EXPECT_EQ(e.get_focus_value_vec()[0], c.expect);
}

const cv::Size k1280(1280, 960);
const cv::Size kFull(2592, 1944);
// Expected values are pixel counts. Window 1 on a 1280x960 frame covers 640x480; the 700x500 block
// overfills it, giving 307200, while the 100x100 block gives just its own 10000. Levels 4, 5, 35
// and 36 pin both ends of the range as inclusive. Clipping works per axis: 300x900 keeps its width
// of 300 but is cut to 480 rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineDarkEdge,
    ::testing::Values(
        DarkEdgeCase{"white", k1280, 255, 255, {0, 0}, 3, 1, 0},
        DarkEdgeCase{"centre 20, window 1", k1280, 255, 20, {700, 500}, 3, 1, 640 * 480},
        DarkEdgeCase{"centre 20, window 0", k1280, 255, 20, {700, 500}, 3, 0, 320 * 240},
        DarkEdgeCase{"full frame, window 1", kFull, 160, 20, {100, 100}, 3, 1, 100 * 100},
        DarkEdgeCase{"level 4 not counted", k1280, 4, 4, {0, 0}, 3, 1, 0},
        DarkEdgeCase{"level 36 not counted", k1280, 36, 36, {0, 0}, 3, 1, 0},
        DarkEdgeCase{"level 5 counted", k1280, 5, 5, {0, 0}, 3, 1, 640 * 480},
        DarkEdgeCase{"level 35 counted", k1280, 35, 35, {0, 0}, 3, 0, 320 * 240},
        DarkEdgeCase{"640x480 measured whole", {640, 480}, 20, 20, {0, 0}, 3, 1, 640 * 480},
        DarkEdgeCase{"green plane", k1280, 20, 20, {0, 0}, 1, 1, 640 * 480},
        // Windows larger than the frame are clipped to it.
        DarkEdgeCase{"small frame, window 1", {320, 240}, 20, 20, {0, 0}, 3, 1, 320 * 240},
        DarkEdgeCase{"tiny frame, window 0", {200, 100}, 20, 20, {0, 0}, 3, 0, 200 * 100},
        DarkEdgeCase{"narrow frame, window 1", {300, 900}, 20, 20, {0, 0}, 3, 1, 300 * 480},
        // Unknown conversion types and windows fall back to what the sweeps use (3 and 1).
        DarkEdgeCase{"unknown conversion", k1280, 20, 20, {0, 0}, 7, 1, 640 * 480},
        DarkEdgeCase{"unknown window", k1280, 20, 20, {0, 0}, 3, 5, 640 * 480}),
    testnames::ByName());

// The grey value is 0.114*200 + 0.587*20 + 0.299*200, about 94 and so above 35, while the middle
// byte 20 is within 5 to 35. The same frame thus counts fully under type 1 and not at all under
// type 3.
TEST(EngineFocus, ConversionTypesReadDifferentBytes)
{
    // Bytes (200, 20, 200): the middle byte is dark, the BGR grey value (0.114, 0.587, 0.299) is not.
    cv::Mat f(960, 1280, CV_8UC3, cv::Scalar(200, 20, 200));
    auto& e = engine();
    double green = 0, grey = 0;
    e.find_focus_value(f.data, f.cols, f.rows, green, Corvane::FOCUS_VALUE_DARK_EDGE, 1,
                       Corvane::FOCUS_WINDOW_640x480);
    e.find_focus_value(f.data, f.cols, f.rows, grey, Corvane::FOCUS_VALUE_DARK_EDGE, 3,
                       Corvane::FOCUS_WINDOW_640x480);
    EXPECT_EQ(green, 640 * 480);
    EXPECT_EQ(grey, 0);
}

TEST(EngineFocus, OtherCriteriaLeaveValueAndSequence)
{
    cv::Mat f(960, 1280, CV_8UC3, cv::Scalar::all(20));
    auto& e = engine();
    e.init_focus_value_vec();
    // Level 20 would count 307200 under the dark-edge criterion, so an unchanged 42 shows that
    // nothing was measured.
    double value = 42;
    e.find_focus_value(f.data, f.cols, f.rows, value, static_cast<Corvane::FOCUS_VALUE_CRITERIA>(1),
                       3, Corvane::FOCUS_WINDOW_640x480);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(e.get_focus_value_vec().empty());
}

struct BestCase {
    std::vector<int> levels;  // centre grey per frame: 20 counts the whole window, else none
    int index;
    double value;
};
class EngineBestFocus : public ::testing::TestWithParam<BestCase> {};

TEST_P(EngineBestFocus, FirstOfEqualMaximaWins)
{
    auto& e = engine();
    e.init_focus_value_vec();
    // An entry d yields a count of 100 * d: {3, 7, 7, 2} appends 300, 700, 700, 200, and the best
    // is index 1 with 700.
    for (int dark : GetParam().levels) {
        // dark x 10 x 10 pixels of grey 20 in the centre of a white frame
        cv::Mat f = frame({1280, 960}, 255, 20, {dark * 10, 10});
        double v = 0;
        e.find_focus_value(f.data, f.cols, f.rows, v, Corvane::FOCUS_VALUE_DARK_EDGE, 3,
                           Corvane::FOCUS_WINDOW_640x480);
    }
    // Starting at 99 proves that both outputs are written even for an empty sequence, which gives
    // -1 and -1.0. A sequence of zeros still has a best frame, index 0.
    int index = 99;
    double value = 99;
    e.get_best_focus_index_with_value(index, value);
    EXPECT_EQ(index, GetParam().index);
    EXPECT_EQ(value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineBestFocus,
                         ::testing::Values(BestCase{{3, 7, 7, 2}, 1, 700}, BestCase{{}, -1, -1.0},
                                           BestCase{{0, 0}, 0, 0}, BestCase{{1, 2, 3}, 2, 300}));

struct SpreadCase {
    const char* name;
    std::vector<int> levels;  // grey levels filling the window in equal stripes
    int method;
    double expect;
};
class EngineFocusSpread : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(EngineFocusSpread, HistogramDistanceAndVariance)
{
    const SpreadCase c = GetParam();
    cv::Mat f(480, 640, CV_8UC3, cv::Scalar::all(0));
    // The stripes fill exactly the centred window that is measured. Everything outside stays 0, so
    // a misplaced window would pull in level 0 and change the result.
    const cv::Rect window(640 / 2 - 100, 480 / 2 - 50, 200, 100);
    const int n = static_cast<int>(c.levels.size());
    for (int k = 0; k < n; ++k) {
        // Multiplying before dividing makes each stripe start where the previous one ends and the
        // last end at the window's edge, even when n does not divide 200.
        const int x0 = window.x + window.width * k / n;
        const int x1 = window.x + window.width * (k + 1) / n;
        f(cv::Rect(x0, window.y, x1 - x0, window.height)).setTo(cv::Scalar::all(c.levels[k]));
    }
    // The unknown-method row expects this -99 back untouched.
    double value = -99;
    const double t = engine().find_best_focus(c.method, f.data, f.size(), window.size(), value);
    EXPECT_GE(t, 0.0);
    EXPECT_DOUBLE_EQ(value, c.expect) << c.name;
}

// Levels 0 and 255 worked through: bins 0..254 hold only level 0, so z = 254; the one bin left,
// 255, is filled, so h = 255 and the value is 1. Two rows share a name, and gtest requires unique
// parameter names, so the name alone would not do here.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineFocusSpread,
    ::testing::Values(
        // z empty bins among 0..254, h = 255 - empty bins among z+1..255, value h - z
        SpreadCase{"uniform 100", {100}, 0, 254 - 254},
        SpreadCase{"two levels", {50, 150}, 0, 253 - 253},
        SpreadCase{"levels 0 and 255", {0, 255}, 0, 255 - 254},
        SpreadCase{"uniform 100", {100}, 1, 0},
        // mean 105: 100 - 105 saturates to 0, 110 - 105 = 5, squared 25: average 12.5
        SpreadCase{"100 and 110", {100, 110}, 1, 12.5},
        // mean 110: 0 and 90; 90 squared saturates at 255
        SpreadCase{"20 and 200", {20, 200}, 1, 127.5},
        SpreadCase{"unknown method", {20, 200}, 2, -99}),
    testnames::ByNameAndRow());

TEST(EngineFocus, SpreadWindowLargerThanFrameIsClipped)
{
    cv::Mat f(100, 200, CV_8UC3, cv::Scalar::all(100));
    f(cv::Rect(0, 0, 100, 100)).setTo(cv::Scalar::all(110));
    double value = -1;
    engine().find_best_focus(1, f.data, f.size(), cv::Size(640, 480), value);
    EXPECT_DOUBLE_EQ(value, 12.5);
}
