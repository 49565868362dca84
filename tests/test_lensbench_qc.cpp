// The optics QC measurement: dark marks found on a synthetic reference slide, picks
// snapped to mark centres, and the pixel size, magnification and volume factor of
// a pick pair, including the pairs that cannot be measured.
#include "QCMeasurer.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The test frames take their size from the measurer because setImageData refuses other dimensions.
// kW is also the row stride when a test indexes the mask buffer.
constexpr int kW = QCMeasurer::kCols;
constexpr int kH = QCMeasurer::kRows;

// A reference slide: background green 200, dark 15x15 marks centred on `centres`.
cv::Mat slide(const std::vector<cv::Point>& centres)
{
    // A Mat allocated in one piece has no padding between rows, so load can pass its data pointer
    // without a stride. The rows come first in this constructor, the width second.
    cv::Mat m(kH, kW, CV_8UC3, cv::Scalar(200, 200, 200));
    // Both rectangle corners are inclusive: a centre at x = 300 fills columns 293 to 307, which is
    // 15 pixels. The three channels are equal, so the channel order does not matter for these
    // marks.
    for (const cv::Point& c : centres)
        cv::rectangle(m, cv::Point(c.x - 7, c.y - 7), cv::Point(c.x + 7, c.y + 7), cv::Scalar(30, 30, 30),
                      cv::FILLED);
    return m;
}

// The frame has to be set before objects can be measured. A failed ASSERT here leaves this helper
// but not the calling test, which then carries on with a measurer that holds no usable objects.
void load(QCMeasurer& q, const cv::Mat& rgb)
{
    ASSERT_TRUE(q.setImageData(QCMeasurer::ImageCaptured, rgb.data, kW, kH, 3));
    ASSERT_EQ(q.measure(QCMeasurer::MeasureObjects), 1);
}

std::string fmt(const char* f, float v)
{
    // Text longer than 31 characters would be cut off by snprintf, not written past the buffer.
    char b[32];
    std::snprintf(b, sizeof b, f, static_cast<double>(v));
    return b;
}

}  // namespace

TEST(LensbenchQcMeasurer, FindsTheMarksWithTheirBoxesAndCentres)
{
    QCMeasurer q;
    // The marks are listed in raster order, so objects 0, 1 and 2 correspond to them one to one.
    load(q, slide({{300, 500}, {1300, 500}, {1534, 900}}));
    ASSERT_EQ(q.objects().size(), 3u);
    // Label order is raster order of each object's first pixel.
    const object_t& a = q.objects()[0];
    // The box limits are inclusive pixel positions. The 7x7 median keeps the full width: at the
    // middle of the left edge 4 of 7 columns are dark, 28 of 49 pixels, which is a majority.
    EXPECT_EQ(a.minX, 293);
    EXPECT_EQ(a.maxX, 307);
    EXPECT_EQ(a.minY, 493);
    EXPECT_EQ(a.maxY, 507);
    EXPECT_EQ(a.centerX, 300);
    EXPECT_EQ(a.centerY, 500);
    // The diameter is the diagonal between the inclusive box corners, so a mark 15 pixels wide
    // counts as 307 - 293 = 14 per axis, giving about 19.80.
    EXPECT_FLOAT_EQ(a.diameter, static_cast<float>(std::sqrt(14.0 * 14.0 * 2)));
    EXPECT_EQ(a.flag, 0);
    EXPECT_EQ(q.objects()[1].centerX, 1300);
    EXPECT_EQ(q.objects()[2].centerY, 900);

    int w = 0, h = 0, c = 0;
    // imageData reports the buffer's shape through its three reference arguments. The mask has one
    // byte per pixel, hence the index y * kW + x below.
    const unsigned char* mask = q.imageData(QCMeasurer::ImageMask, w, h, c);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(mask[500 * kW + 300], 255);
    EXPECT_EQ(mask[100 * kW + 100], 0);
}

// The median decides by majority, 25 of 49 pixels. The speck has 9 dark pixels and vanishes. At
// (114, 114) the first square gives 16 dark pixels and the second 9, exactly 25, so the touching
// corners survive. Their neighbour (115, 114) sees 12 + 12 = 24 and turns light, which leaves a
// purely diagonal link.
TEST(LensbenchQcMeasurer, MedianRemovesSpecksAndCornerContactJoinsMarks)
{
    cv::Mat m = slide({});
    // A 3x3 speck is smaller than the 7x7 median aperture.
    cv::rectangle(m, cv::Point(600, 600), cv::Point(602, 602), cv::Scalar(0, 0, 0), cv::FILLED);
    // Two 15x15 squares that meet only at one corner: 8-connected, one object.
    cv::rectangle(m, cv::Point(100, 100), cv::Point(114, 114), cv::Scalar(0, 0, 0), cv::FILLED);
    cv::rectangle(m, cv::Point(115, 115), cv::Point(129, 129), cv::Scalar(0, 0, 0), cv::FILLED);
    // Only the green byte counts: dark red and blue on bright green is background.
    cv::rectangle(m, cv::Point(1000, 1000), cv::Point(1030, 1030), cv::Scalar(0, 200, 0), cv::FILLED);
    QCMeasurer q;
    load(q, m);
    ASSERT_EQ(q.objects().size(), 1u);
    // The limits leave one pixel of slack at each outer edge, while still requiring a box that
    // spans both squares.
    EXPECT_LE(q.objects()[0].minX, 101);
    EXPECT_GE(q.objects()[0].maxX, 128);
}

TEST(LensbenchQcMeasurer, LargeDarkRegionIsOneObjectWithoutExhaustingTheStack)
{
    // Every pixel belongs to one connected region, the longest fill a frame can ask for. A fill
    // that recursed once per pixel would need a call depth in the millions here.
    cv::Mat m(kH, kW, CV_8UC3, cv::Scalar(10, 10, 10));
    QCMeasurer q;
    load(q, m);
    ASSERT_EQ(q.objects().size(), 1u);
    EXPECT_EQ(q.objects()[0].minX, 0);
    EXPECT_EQ(q.objects()[0].maxX, kW - 1);
    EXPECT_EQ(q.objects()[0].maxY, kH - 1);
    EXPECT_EQ(q.objects()[0].centerX, (kW - 1) / 2);
}

TEST(LensbenchQcMeasurer, CentreAndDiameterOfABox)
{
    // Halves are dropped: (10 + 13) / 2 = 11.5 becomes 11 and (20 + 25) / 2 = 22.5 becomes 22.
    EXPECT_EQ(QCMeasurer::center({10, 20}, {13, 25}), cv::Point(11, 22));
    // The sides are 3 and 5, so the diagonal is the root of 9 + 25 = 34.
    EXPECT_FLOAT_EQ(QCMeasurer::diameter({10, 20}, {13, 25}), static_cast<float>(std::sqrt(34.0)));
    EXPECT_EQ(fmt("%.2f", QCMeasurer::diameter({10, 20}, {13, 25})), "5.83");
}

struct SnapCase {
    // The name becomes the test's suffix, so it must be unique within the suite and made of
    // letters, digits or underscores.
    const char* name;
    cv::Point click;
    bool snaps;
};

class LensbenchQcSnap : public ::testing::TestWithParam<SnapCase> {};

TEST_P(LensbenchQcSnap, ClickSnapsWithinTwentyPixelsOnBothAxes)
{
    QCMeasurer q;
    load(q, slide({{300, 500}}));
    EXPECT_EQ(q.setPoint(0, GetParam().click), GetParam().snaps);
    EXPECT_EQ(q.isValidPoint(0), GetParam().snaps);
    if (GetParam().snaps) {
        // The stored point is the mark's centre, not the click. It is compared for hits alone,
        // since a miss stores no new position.
        EXPECT_EQ(q.point(0), cv::Point(300, 500));
    }
}

// The limit is inclusive and applies to each axis separately. TwentyBoth lies about 28.3 pixels
// from the centre in a straight line and still snaps, while TwentyOneX is nearer at 21 pixels and
// does not.
INSTANTIATE_TEST_SUITE_P(Boundary, LensbenchQcSnap,
                         ::testing::Values(SnapCase{"OnCentre", {300, 500}, true},
                                           SnapCase{"TwentyBoth", {320, 480}, true},
                                           SnapCase{"MinusTwentyBoth", {280, 520}, true},
                                           SnapCase{"TwentyOneX", {321, 500}, false},
                                           SnapCase{"TwentyOneY", {300, 479}, false}),
                         [](const ::testing::TestParamInfo<SnapCase>& i) { return std::string(i.param.name); });

TEST(LensbenchQcMeasurer, PointIndexesAndEmptyObjectList)
{
    QCMeasurer q;
    EXPECT_FALSE(q.setPoint(0, {10, 10}));  // no objects yet
    // The point indexes are 0 and 1; an index outside them is refused with false.
    EXPECT_FALSE(q.setPoint(2, {10, 10}));
    EXPECT_FALSE(q.isValidPoint(2));
    EXPECT_FALSE(q.isValidPoint(-1));
    load(q, slide({{300, 500}}));
    ASSERT_TRUE(q.setPoint(1, {305, 495}));
    // A miss invalidates the point but keeps the stored position.
    EXPECT_FALSE(q.setPoint(1, {900, 900}));
    EXPECT_FALSE(q.isValidPoint(1));
    EXPECT_EQ(q.point(1), cv::Point(300, 500));
}

struct DistanceCase {
    const char* name;
    // The spacing of the two mark centres in pixels, from which the other expected values follow.
    int dx;
    float length;
    float umPerPixel;
    float area;
    float magnification;
    float volume;
    const char* magText;
    const char* volText;
};

class LensbenchQcDistance : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(LensbenchQcDistance, TwoMarksGiveLengthPixelSizeMagnificationAndVolume)
{
    const DistanceCase& c = GetParam();
    QCMeasurer q;
    load(q, slide({{300, 500}, {300 + c.dx, 500}}));
    // Both clicks are off centre, and along x they are dx - 6 apart. A pixel distance of exactly
    // dx therefore shows that the snapped centres are measured, not the clicks.
    ASSERT_TRUE(q.setPoint(0, {302, 503}));
    ASSERT_TRUE(q.setPoint(1, {300 + c.dx - 4, 498}));
    ASSERT_EQ(q.measure(QCMeasurer::MeasureTwoPoints), 1);
    EXPECT_TRUE(q.isResultValid());
    const QCMeasurer::Result& r = q.result();
    EXPECT_FLOAT_EQ(r[QCMeasurer::ResultPixelDistance], static_cast<float>(c.dx));
    EXPECT_FLOAT_EQ(r[QCMeasurer::ResultLengthMm], c.length);
    EXPECT_FLOAT_EQ(r[QCMeasurer::ResultMicrometresPerPixel], c.umPerPixel);
    EXPECT_FLOAT_EQ(r[QCMeasurer::ResultFieldAreaMm2], c.area);
    EXPECT_FLOAT_EQ(r[QCMeasurer::ResultLensMagnification], c.magnification);
    EXPECT_FLOAT_EQ(r[QCMeasurer::ResultVolumeFactor], c.volume);
    // The formatted text is compared as well, so the digits a reader would see are pinned along
    // with the float values.
    EXPECT_EQ(fmt("%.2f", r[QCMeasurer::ResultLensMagnification]), c.magText);
    EXPECT_EQ(fmt("%.6f", r[QCMeasurer::ResultVolumeFactor]), c.volText);
}

// D1234 traced: 1.2 mm over 1234 pixels is 0.97245 micrometres per pixel. Its square times the
// 5038848 pixels of the frame gives 4.765 square millimetres, the magnification is 1.4 / 0.97245 =
// 1.4397, and the volume factor is the area divided by 10000.
INSTANTIATE_TEST_SUITE_P(
    Distances, LensbenchQcDistance,
    ::testing::Values(DistanceCase{"D1000", 1000, 1.0f, 1.0f, 5.038848f, 1.4f, 0.0005038848f, "1.40", "0.000504"},
                      DistanceCase{"D1234", 1234, 1.2f, 0.9724474f, 4.765007f, 1.4396665f, 0.0004765007f, "1.44",
                                   "0.000477"}),
    [](const ::testing::TestParamInfo<DistanceCase>& i) { return std::string(i.param.name); });

struct LengthCase {
    const char* name;
    float d;
    float length;
};

class LensbenchQcLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LensbenchQcLength, ReferenceLengthRoundsHalfAwayFromZeroInSinglePrecision)
{
    EXPECT_FLOAT_EQ(qcReferenceLengthMm(GetParam().d), GetParam().length);
}

// In these cases each completed hundred pixels counts as 0.1 mm: 999 gives 0.9 and 1099 still
// gives 1.0. Below 100 the length is 0, which makes such a pair unmeasurable.
INSTANTIATE_TEST_SUITE_P(Rounding, LensbenchQcLength,
                         ::testing::Values(LengthCase{"D999", 999, 0.9f}, LengthCase{"D1000", 1000, 1.0f},
                                           LengthCase{"D1099", 1099, 1.0f}, LengthCase{"D1234", 1234, 1.2f},
                                           LengthCase{"D99", 99, 0.0f}, LengthCase{"D100", 100, 0.1f}),
                         [](const ::testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

TEST(LensbenchQcMeasurer, RoundingHelpers)
{
    // The value is scaled, rounded and scaled back: 9.5 becomes 10, then 1.0. In single precision
    // 0.95f * 10.0f is exactly 9.5; in double precision the product stays just below it and would
    // round down to 9.
    EXPECT_FLOAT_EQ(_round2(0.95f, 10.0f), 1.0f);
    EXPECT_FLOAT_EQ(_round2(-0.95f, 10.0f), -1.0f);
    EXPECT_FLOAT_EQ(_round2(0.94f, 10.0f), 0.9f);
    cv::Mat m(4, 5, CV_8UC3);
    EXPECT_FALSE(_need_allocation(m, 4, 5, 3));
    // A mismatch also releases the matrix, as the next check shows, so the matching case has to be
    // tested first.
    EXPECT_TRUE(_need_allocation(m, 4, 5, 1));
    EXPECT_TRUE(m.empty());
}

TEST(LensbenchQcMeasurer, PairsThatCannotBeMeasuredKeepTheLastResultAndAreNotValid)
{
    QCMeasurer q;
    // The third mark is 50 pixels from the first: beyond the 20 pixel snap range, so picks stay
    // unambiguous, but too close to give a length.
    load(q, slide({{300, 500}, {1300, 500}, {350, 500}}));
    // Without points nothing is measured.
    EXPECT_EQ(q.measure(QCMeasurer::MeasureTwoPoints), 0);
    EXPECT_FLOAT_EQ(q.result()[QCMeasurer::ResultVolumeFactor], 0.0f);

    ASSERT_TRUE(q.setPoint(0, {300, 500}));
    ASSERT_TRUE(q.setPoint(1, {1300, 500}));
    ASSERT_EQ(q.measure(QCMeasurer::MeasureTwoPoints), 1);
    // The value of a good measurement, kept to show that the refused pairs below do not overwrite
    // it.
    const float volume = q.result()[QCMeasurer::ResultVolumeFactor];

    // Both picks on one mark: distance 0.
    ASSERT_TRUE(q.setPoint(1, {305, 505}));
    // Moving a point is enough to make the result invalid, even before the next measure call.
    EXPECT_FALSE(q.isResultValid());
    EXPECT_EQ(q.measure(QCMeasurer::MeasureTwoPoints), 0);
    EXPECT_FALSE(q.isResultValid());
    EXPECT_FLOAT_EQ(q.result()[QCMeasurer::ResultVolumeFactor], volume);
    // Marks 50 pixels apart: a reference length of 0 mm.
    ASSERT_TRUE(q.setPoint(1, {350, 500}));
    EXPECT_EQ(q.measure(QCMeasurer::MeasureTwoPoints), 0);
    // A length of 0 would give a pixel size of 0 and a division by zero in the magnification, so
    // each entry is checked for infinity and NaN.
    for (int i = 0; i < QCMeasurer::ResultCount; ++i)
        EXPECT_TRUE(std::isfinite(q.result()[i])) << i;
    EXPECT_FLOAT_EQ(q.result()[QCMeasurer::ResultVolumeFactor], volume);
}

TEST(LensbenchQcMeasurer, NewFrameInvalidatesPointsAndWrongShapesAreRefused)
{
    QCMeasurer q;
    const cv::Mat m = slide({{300, 500}, {1300, 500}});
    load(q, m);
    ASSERT_TRUE(q.setPoint(0, {300, 500}));
    ASSERT_TRUE(q.setPoint(1, {1300, 500}));
    ASSERT_EQ(q.measure(QCMeasurer::MeasureTwoPoints), 1);

    // The three refusals differ in one respect each: the size, the channel count and the null
    // pointer. They come before the accepted frame so that the point set above can show that
    // nothing was changed.
    const cv::Mat small(960, 1280, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_FALSE(q.setImageData(QCMeasurer::ImageCaptured, small.data, 1280, 960, 3));
    EXPECT_FALSE(q.setImageData(QCMeasurer::ImageCaptured, m.data, kW, kH, 1));
    EXPECT_FALSE(q.setImageData(QCMeasurer::ImageCaptured, nullptr, kW, kH, 3));
    EXPECT_TRUE(q.isValidPoint(0)) << "a refused frame changes nothing";

    // The pixels are the same as before, so it is the arrival of a frame, not a change in its
    // content, that drops the points and the result.
    ASSERT_TRUE(q.setImageData(QCMeasurer::ImageCaptured, m.data, kW, kH, 3));
    EXPECT_FALSE(q.isValidPoint(0));
    EXPECT_FALSE(q.isValidPoint(1));
    EXPECT_FALSE(q.isResultValid());
}

TEST(LensbenchQcMeasurer, CrossesMarkTheValidPointsInRed)
{
    QCMeasurer q;
    load(q, slide({{300, 500}, {1300, 500}}));
    ASSERT_TRUE(q.setPoint(0, {300, 500}));
    q.drawCross();
    int w = 0, h = 0, c = 0;
    const unsigned char* o = q.imageData(QCMeasurer::ImageOverlay, w, h, c);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(c, 3);
    // The overlay has three bytes per pixel in rows of w pixels. The lambda reads w by reference,
    // so it relies on imageData having filled it in.
    auto px = [&](int x, int y) { return cv::Vec3b(o[(y * w + x) * 3], o[(y * w + x) * 3 + 1], o[(y * w + x) * 3 + 2]); };
    // The arms reach 10 pixels from the centre and stop there: 310 is red, 311 is background. Both
    // lie outside the mark, whose last column is 307. Red is the first byte of a pixel.
    EXPECT_EQ(px(310, 500), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(px(300, 490), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(px(311, 500), cv::Vec3b(200, 200, 200));
    // Point 1 is not valid: its mark stays unmarked.
    EXPECT_EQ(px(1300, 500), cv::Vec3b(30, 30, 30));
    EXPECT_EQ(px(1310, 500), cv::Vec3b(200, 200, 200));
}
