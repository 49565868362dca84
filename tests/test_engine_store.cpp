// Engine object and image store: construction, import and export, sizes, setters.
#include "CellCounter.h"
#include "test_engine_frames.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace enginetest;

namespace {

// A frame whose three planes differ and whose rows differ, so that plane and orientation show.
cv::Mat patternFrame()
{
    // The casts wrap at 256, so neighbouring pixels differ: (x 0, y 0) is (0, 0, 255), (x 1, y 0)
    // is (7, 0, 255) and (x 0, y 1) is (1, 3, 254).
    cv::Mat rgb(kRows, kCols, CV_8UC3);
    for (int y = 0; y < kRows; ++y) {
        cv::Vec3b* row = rgb.ptr<cv::Vec3b>(y);
        for (int x = 0; x < kCols; ++x)
            row[x] = cv::Vec3b(static_cast<uchar>(x * 7 + y), static_cast<uchar>(y * 3 + x / 5),
                               static_cast<uchar>(255 - y % 251));
    }
    return rgb;
}

// Size 0 is read as 640 x 480, 1 as 1280 x 960 and anything else as the full frame. The Mat only
// wraps the engine's pointer, so it is cloned before a later import or export can change those
// bytes.
cv::Mat exported(Corvane::CellCounter& e, int type, bool flip, int size)
{
    const cv::Size s = size == 0 ? cv::Size(640, 480) : size == 1 ? cv::Size(1280, 960)
                                                                 : cv::Size(kCols, kRows);
    return cv::Mat(s, CV_8UC3, e.getImageData(type, flip, size)).clone();
}

cv::Mat planeOf(const cv::Mat& rgb, int k)
{
    cv::Mat p;
    cv::extractChannel(rgb, p, k);
    return p;
}

// Size and type are compared first because the element-wise comparison needs matching matrices.
// reshape(1) lays the channels side by side, as countNonZero() takes a single channel only.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

}  // namespace

struct SizeCase {
    int size;
    int bytes;
};
class EngineImageSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EngineImageSize, FixedByteCounts)
{
    Corvane::CellCounter e(3, kRows, kCols, 0.000495f, 1.40f, 1.4f);
    EXPECT_EQ(e.getImageSize(GetParam().size), GetParam().bytes);
}

// Three bytes per pixel: 640 x 480 x 3 = 921600 and 1280 x 960 x 3 = 3686400. A size code outside
// 0 to 2 gives 0.
INSTANTIATE_TEST_SUITE_P(Sizes, EngineImageSize,
                         ::testing::Values(SizeCase{0, 921600}, SizeCase{1, 3686400},
                                           SizeCase{2, 15116544}, SizeCase{3, 0},
                                           SizeCase{-1, 0}));

TEST(EngineStore, ImportTakesTheMiddleByteAndExportsGreyInAllBytes)
{
    const cv::Mat rgb = patternFrame();
    auto e = makeEngine(3);
    // The same bytes go in twice: type 0 keeps only the green plane, type 19 keeps all three.
    e->setImageData(rgb.data, 0, false);
    e->setImageData(rgb.data, 19, false);
    const cv::Mat green = planeOf(rgb, 1);
    EXPECT_TRUE(same(e->getImage(0), green));
    EXPECT_TRUE(same(e->getImage(19), rgb));
    cv::Mat grey3;
    cv::cvtColor(green, grey3, cv::COLOR_GRAY2BGR);
    EXPECT_TRUE(same(exported(*e, 0, false, 2), grey3));
    EXPECT_TRUE(same(exported(*e, 19, false, 2), rgb));
}

TEST(EngineStore, FlippedImportIsUpsideDownAndFlippedExportRestoresIt)
{
    const cv::Mat rgb = patternFrame();
    auto e = makeEngine(3);
    // Flipping on import and again on export cancels out, which the full-size comparison with the
    // untouched frame shows.
    e->setImageData(rgb.data, 19, true);
    e->setImageData(rgb.data, 0, true);
    cv::Mat flipped;
    cv::flip(rgb, flipped, 0);
    EXPECT_TRUE(same(e->getImage(19), flipped));
    EXPECT_TRUE(same(e->getImage(0), planeOf(flipped, 1)));
    EXPECT_TRUE(same(exported(*e, 19, true, 2), rgb));

    // The expected preview is scaled from the stored, upside-down frame and flipped afterwards.
    // The comparison is exact, so the order of the two steps matters wherever rounding differs.
    cv::Mat preview;
    cv::resize(flipped, preview, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
    cv::flip(preview, preview, 0);
    EXPECT_TRUE(same(exported(*e, 19, true, 0), preview));
    cv::Mat zoom;
    cv::resize(flipped, zoom, cv::Size(1280, 960), 0, 0, cv::INTER_LINEAR);
    EXPECT_TRUE(same(exported(*e, 19, false, 1), zoom));
}

TEST(EngineStore, ObjectMaskExportsAsGreyInAllThreeBytes)
{
    Frame f;
    f.dead({1000, 1000}, 30);
    auto e = makeEngine(3);
    load(*e, f);
    e->autoThreshold(0, 95);
    const cv::Mat out = exported(*e, 7, false, 2);
    // The mask is 255 inside the drawn object and 0 in the background, repeated in each byte.
    EXPECT_EQ(out.at<cv::Vec3b>(1000, 1000), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(out.at<cv::Vec3b>(100, 100), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(cv::countNonZero(planeOf(out, 0) != planeOf(out, 2)), 0);
}

TEST(EngineStore, TypesOutsideTheModeAreIgnored)
{
    const cv::Mat rgb = patternFrame();
    auto e = makeEngine(3);
    e->setImageData(rgb.data, 0, false);
    // getImage() gives access to the engine's own matrix, so without the clone this would share
    // its pixels and the later comparison could not fail.
    const cv::Mat before = e->getImage(0).clone();
    Frame other(33);
    for (int type : {1, 2, 3, 5, 7, 11, 12, 42})
        e->setImageData(other.rgb.data, type, false);
    EXPECT_TRUE(same(e->getImage(0), before));
    // An export of an unknown type returns the I/O buffer as it was: the last import.
    EXPECT_TRUE(same(exported(*e, 42, false, 2), other.rgb));
}

TEST(EngineStore, GreyModeHasNoColourFrame)
{
    const cv::Mat rgb = patternFrame();
    auto e = makeEngine(0);
    e->setImageData(rgb.data, 0, false);
    // In mode 0 type 6 is stored like type 0, as the green plane alone.
    e->setImageData(rgb.data, 6, false);
    EXPECT_TRUE(same(e->getImage(0), planeOf(rgb, 1)));
    EXPECT_TRUE(same(e->getImage(6), planeOf(rgb, 1)));
    // Type 19 has no buffer in mode 0 and reaches the green plane.
    EXPECT_EQ(&e->getImage(19), &e->getImage(0));
}

TEST(EngineStore, MultichannelImportAndPseudoColourExport)
{
    const cv::Mat rgb = patternFrame();
    // Mode 1 holds types 2 and 3. Types 15 and 16 export them in colour, type 2 in the middle byte
    // and type 3 in the last.
    Corvane::CellCounter e(1, kRows, kCols, 0.000495f, 1.40f, 1.4f);
    e.setImageData(rgb.data, 2, false);
    e.setImageData(rgb.data, 3, false);
    EXPECT_TRUE(same(e.getImage(2), planeOf(rgb, 1)));
    EXPECT_TRUE(same(e.getImage(3), planeOf(rgb, 0)));  // channel 3 from the first byte
    const cv::Mat v15 = exported(e, 15, false, 2);
    EXPECT_EQ(cv::countNonZero(planeOf(v15, 0)), 0);
    EXPECT_TRUE(same(planeOf(v15, 1), planeOf(rgb, 1)));
    EXPECT_EQ(cv::countNonZero(planeOf(v15, 2)), 0);
    const cv::Mat v16 = exported(e, 16, false, 2);
    EXPECT_TRUE(same(planeOf(v16, 2), planeOf(rgb, 0)));
    EXPECT_EQ(cv::countNonZero(planeOf(v16, 1)), 0);
}

TEST(EngineStore, InitKeepsBuffersThatFit)
{
    auto e = makeEngine(3);
    // The address of the pixels is compared, not their content, so a buffer allocated anew in
    // init() would show.
    const unsigned char* before = e->getImage(0).data;
    e->setCircleThickness(5);
    EXPECT_TRUE(e->init());
    EXPECT_EQ(e->getImage(0).data, before);
}
