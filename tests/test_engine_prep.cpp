// Thresholding, shading correction and statistics.
#include "param_names.h"
#include "BinaryMedian.h"
#include "CellCounter.h"
#include "test_engine_frames.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace {

// Builds a grey frame from horizontal bands, so that pixel counts, means and threshold levels can
// be worked out by hand. The list must not be empty, since the last band's level is read first as
// the fill.
cv::Mat frameOfRows(const std::vector<std::pair<int, int> >& bands)
{
    // bands: (rows, level) from the top; the last band fills the rest
    cv::Mat f(kRows, kCols, CV_8UC3, cv::Scalar::all(bands.back().second));
    int y = 0;
    for (const auto& b : bands) {
        // A band that would run past the bottom is cut to the rows left. {900, 95}, {1044, 96}
        // covers rows 0 to 899 and 900 to 1943 exactly.
        const int h = std::min(b.first, kRows - y);
        f.rowRange(y, y + h).setTo(cv::Scalar::all(b.second));
        y += h;
    }
    return f;
}

cv::Mat exportedPlane(Corvane::CellCounter& e, int type)
{
    // This Mat only wraps the engine's buffer. extractChannel copies the green plane out of it, so
    // the returned plane keeps its values when the engine is called again.
    const cv::Mat out(kRows, kCols, CV_8UC3, e.getImageData(type, false, 2));
    cv::Mat p;
    cv::extractChannel(out, p, 1);
    return p;
}

}  // namespace

// For the dark objects of type 0, levels up to and including the threshold become 255. Rows 899
// and 900 lie on either side of the band edge, so a change from <= to < would turn the upper band
// to 0.
TEST(EnginePrep, FixedThresholdKeepsLevel95)
{
    const cv::Mat f = frameOfRows({{900, 95}, {1044, 96}});
    auto e = makeEngine(3);
    e->setImageData(f.data, 0, false);
    e->autoThreshold(0, 95);
    const cv::Mat mask = exportedPlane(*e, 7);
    EXPECT_EQ(mask.at<uchar>(100, 100), 255);
    EXPECT_EQ(mask.at<uchar>(899, 2000), 255);
    EXPECT_EQ(mask.at<uchar>(900, 2000), 0);
    EXPECT_EQ(mask.at<uchar>(1900, 100), 0);
}

// The same two bands give the opposite mask for type 2 in a mode 1 engine: only levels above 95
// become 255, so 95 itself turns to 0.
TEST(EnginePrep, BrightChannelsUsePlainThreshold)
{
    const cv::Mat f = frameOfRows({{900, 95}, {1044, 96}});
    Corvane::CellCounter e(1, kRows, kCols, 0.000495f, 1.40f, 1.4f);
    e.setImageData(f.data, 2, false);
    e.autoThreshold(2, 95);
    const cv::Mat mask = exportedPlane(e, 9);
    EXPECT_EQ(mask.at<uchar>(100, 100), 0);
    EXPECT_EQ(mask.at<uchar>(1900, 100), 255);
}

struct AutoCase {
    const char* name;
    std::vector<std::pair<int, int> > bands;
    int level;
};
class EngineAutoThreshold : public ::testing::TestWithParam<AutoCase> {};

// The returned level is what each case pins down; the mask is checked for its size alone.
TEST_P(EngineAutoThreshold, LevelFromTheHistogram)
{
    const cv::Mat f = frameOfRows(GetParam().bands);
    auto e = makeEngine(3);
    e->setImageData(f.data, 0, false);
    cv::Mat mask;
    EXPECT_EQ(e->_autoThreshold(0, mask, 0), GetParam().level) << GetParam().name;
    EXPECT_EQ(mask.size(), cv::Size(kCols, kRows));
}

// The level lies halfway between the mean of the darker class and the mean of the brighter one.
// Equal bands at 40, 100 and 160 split into 40 against (100 + 160) / 2 = 130, which gives 85.
// Levels 0 and 255 do not count as classes: 77 between them still gives the fallback of 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineAutoThreshold,
    ::testing::Values(AutoCase{"only 0 and 255", {{972, 0}, {972, 255}}, 128},
                      AutoCase{"50 and 150 alike", {{972, 50}, {972, 150}}, 100},
                      // one grey level leaves no second class: the fallback, not NaN
                      AutoCase{"one level", {{1944, 77}}, 128},
                      AutoCase{"one level and saturation", {{972, 0}, {500, 77}, {472, 255}}, 128},
                      AutoCase{"three levels", {{648, 40}, {648, 100}, {648, 160}}, 85},
                      // At j = 19 the mean of the classes is exactly j + 2 = 21: the scan
                      // goes on (t >= j + 2) to 29.5, which rounds to even.
                      AutoCase{"mean on j plus two", {{648, 10}, {648, 20}, {648, 44}}, 30}),
    testnames::ByName());

TEST(EnginePrep, FlatFieldCorrection)
{
    // Background: a third at 100, two thirds at 250 (mean exactly 200); one column at 0.
    cv::Mat bg = frameOfRows({{648, 100}, {1296, 250}});
    bg.col(7).setTo(cv::Scalar::all(0));
    cv::Mat src = frameOfRows({{648, 200}, {1296, 125}});
    src.at<cv::Vec3b>(10, 7) = cv::Vec3b(0, 0, 0);
    auto e = makeEngine(3);
    // Type 6 is the reference and type 0 the image to correct. Both must be loaded before
    // correctShading, whose result is read back as type 4.
    e->setImageData(bg.data, 6, false);
    e->setImageData(src.data, 0, false);
    e->correctShading(0);
    const cv::Mat out = exportedPlane(*e, 4);
    // The dark column pulls the mean slightly below 200, to 200 x 2591 / 2592 = 199.92, so it is
    // taken from the engine's own plane. The expected value below is then 125 x 199.92 / 250 =
    // 99.96, cut to 99; an exact 200 would give 100.
    const double m = cv::mean(e->getImage(6))[0];
    EXPECT_EQ(out.at<uchar>(100, 100), 255);  // 200 x mean / 100 > 255, clipped
    EXPECT_EQ(out.at<uchar>(1000, 100), static_cast<int>(125 * m / 250));
    // No light in the reference: 0/0 gives 0, anything else saturates.
    EXPECT_EQ(out.at<uchar>(10, 7), 0);
    EXPECT_EQ(out.at<uchar>(1000, 7), 255);
}

TEST(EnginePrep, BlurCorrectionOfUniformPlane)
{
    const cv::Mat f = frameOfRows({{1944, 100}});
    auto e = makeEngine(3);
    e->setImageData(f.data, 0, false);
    // A uniform plane is unchanged by blurring, so the result follows from the one level. Both
    // quotients are cut, not rounded: 60.8 to 60 and 118.5 to 118, hence 255 - 118 = 137.
    e->correctShading(0, 5, 2.0, 2.0);
    // q = 155, t = 100 x 155 / 255 = 60, 255 - 195 x 155 / 255 = 137
    EXPECT_EQ(exportedPlane(*e, 4).at<uchar>(500, 500), 137);
}

TEST(EnginePrep, MeansAndDeviations)
{
    const cv::Mat f = frameOfRows({{972, 100}, {972, 200}});
    auto e = makeEngine(3);
    e->setImageData(f.data, 0, false);
    float a = -1, b = -1, c = -1;
    // In mode 3 the grey value arrives in the third output and the first two are set to 0; the
    // starting -1 shows that they are really written.
    e->avg(0, a, b, c);
    EXPECT_FLOAT_EQ(a, 0.f);
    EXPECT_FLOAT_EQ(b, 0.f);
    EXPECT_FLOAT_EQ(c, 150.f);
    e->std(0, a, b, c);
    EXPECT_FLOAT_EQ(a, 0.f);
    EXPECT_FLOAT_EQ(b, 0.f);
    EXPECT_FLOAT_EQ(c, 50.f);
    // Only the first byte of each pixel counts; the 99s would upset the result if another were
    // read. Half the pixels at 10 and half at 30 give mean 20 and deviation 10, dividing by all
    // 200 pixels. Dividing by 199 would give 10.025 and fail.
    cv::Mat rgb(10, 20, CV_8UC3, cv::Scalar(30, 99, 99));
    rgb.rowRange(0, 5).setTo(cv::Scalar(10, 99, 99));
    float mean = 0, sd = 0;
    e->getAvgStdDev(rgb.data, mean, sd, 20, 10);
    EXPECT_FLOAT_EQ(mean, 20.f);
    EXPECT_FLOAT_EQ(sd, 10.f);
    // Computes and keeps nothing: the image and every statistic stay as they were.
    const cv::Mat before = e->getImage(0).clone();
    // The copy above has to be a clone: a plain Mat header could share the engine's pixels and
    // would then match them whatever this call did.
    e->setBlackBalance(0, 1.0f);
    EXPECT_EQ(cv::countNonZero(before != e->getImage(0)), 0);
    e->avg(0, a, b, c);
    EXPECT_FLOAT_EQ(c, 150.f);
}

struct LineCase {
    int orientation;
    int channel;
    std::vector<int> expect;
};
class EngineLineProfile : public ::testing::TestWithParam<LineCase> {};

TEST_P(EngineLineProfile, VisitsRowsAndColumns)
{
    // 3 rows x 4 columns; byte k of pixel (x, y) = 100 k + 10 y + x
    cv::Mat img(3, 4, CV_8UC3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            img.at<cv::Vec3b>(y, x) = cv::Vec3b(10 * y + x, 100 + 10 * y + x, 200 + 10 * y + x);
    auto e = makeEngine(3);
    EXPECT_EQ(e->getLineIntensity(img, GetParam().orientation, GetParam().channel),
              GetParam().expect);
    std::string name = "profile";
    const cv::Mat before = img.clone();
    e->drawLineIntensity(name, img, GetParam().orientation, GetParam().channel);
    // countNonZero takes a single channel, so both images are viewed as 3 x 12 bytes. Drawing the
    // profile must leave its input untouched.
    EXPECT_EQ(cv::countNonZero(before.reshape(1) != img.reshape(1)), 0);
}

// Orientation 0 reads the middle row (3 / 2 = 1), 1 reads all rows one after another, and 2 reads
// the middle column (4 / 2 = 2). An unknown orientation or a channel outside 0 to 2 gives an empty
// profile.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineLineProfile,
    ::testing::Values(LineCase{0, 0, {10, 11, 12, 13}}, LineCase{0, 2, {210, 211, 212, 213}},
                      LineCase{1, 1, {100, 101, 102, 103, 110, 111, 112, 113, 120, 121, 122, 123}},
                      LineCase{2, 0, {2, 12, 22}}, LineCase{3, 0, {}}, LineCase{0, 3, {}},
                      LineCase{0, -1, {}}));

TEST(EnginePrep, BinaryMedianEqualsGeneralMedianOnMasks)
{
    // The fixed seed makes a failure repeatable. uniform excludes its upper bound, so sides run
    // from 1 to 39, and single rows and columns test the border handling.
    cv::RNG rng(5);
    for (int k = 0; k < 400; ++k) {
        const int rows = rng.uniform(1, 40);
        const int cols = rng.uniform(1, 40);
        cv::Mat noise(rows, cols, CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
        cv::Mat mask;
        // Thresholds from 0 to 255 vary the mask from nearly full to empty, as no byte exceeds
        // 255.
        cv::threshold(noise, mask, rng.uniform(0, 256), 255, cv::THRESH_BINARY);
        cv::Mat general;
        cv::medianBlur(mask, general, 3);
        cv::Mat binary;
        Corvane::binaryMedian3x3(mask, binary);
        // The sizes must agree first, because comparing Mats of different sizes throws.
        ASSERT_EQ(binary.size(), general.size());
        ASSERT_EQ(cv::countNonZero(binary != general), 0) << rows << " x " << cols;
    }
}
