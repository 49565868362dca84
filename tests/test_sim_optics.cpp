// The simulated optics: the counting thread's autofocus sweep (its stopping rule and
// its final position 50 steps above the best sample) lands the lens where the
// counting frame counts as the scene does at the focal position, and the dark-edge
// focus measure has one peak over a sweep.
#include "CellCounter.h"
#include "DefaultCount.h"
#include "Install.h"
#include "LensModel.h"
#include "SensorModel.h"
#include "SimVideo.h"
#include "SlideScene.h"

#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace sim::defaults;

void setLens(int position)
{
    const uint8_t cmd[3] = {'x', static_cast<uint8_t>(position >> 4), static_cast<uint8_t>((position & 0xF) << 4)};
    ASSERT_EQ(sim::lens().write(cmd, 3), 3);
    ASSERT_EQ(sim::lens().position(), position);
}

void setReg16(uint16_t hiReg, int value)
{
    sim::sensor().setReg(hiReg, static_cast<uint8_t>(value >> 8));
    sim::sensor().setReg(static_cast<uint16_t>(hiReg + 1), static_cast<uint8_t>(value & 0xFF));
}

// A frame as the camera hands it over: RGB from the simulated YUYV stream.
cv::Mat grab(int width, int height)
{
    std::vector<uint8_t> yuyv = sim::video().renderNow(width, height);
    cv::Mat packed(height, width, CV_8UC2, yuyv.data());
    cv::Mat rgb;
    cv::cvtColor(packed, rgb, cv::COLOR_YUV2RGB_YUYV);
    return rgb;
}

// The sensor as the counting thread drives it: mode 1 with the 1:1 centre window
// (setCrop(true)) for the sweep, mode 2 whole at the calibration's exposure to count.
void sweepMode()
{
    setReg16(0x3501, sim::SimVideo::kReferenceExposure);
    setReg16(0x3804, 1280);
    setReg16(0x3806, 960);
}

void countMode()
{
    setReg16(0x3501, sim::SimVideo::kReferenceExposure / 4);
    setReg16(0x3804, 2592);
    setReg16(0x3806, 1944);
}

double focusValue(Corvane::CellCounter& engine, const cv::Mat& frame)
{
    double value = 0;
    engine.find_focus_value(const_cast<unsigned char*>(frame.ptr()), frame.cols, frame.rows, value,
                            Corvane::FOCUS_VALUE_DARK_EDGE, 3, Corvane::FOCUS_WINDOW_640x480);
    return value;
}

// The counting thread's sweep: 22 samples from centre - 300 in steps of 50, a later
// equal value wins, stop after sample 6 once a value is more than 50 below the best;
// the lens ends 50 above the best sample (at the centre when nothing was measured).
struct Sweep {
    int finalPosition = 0;
    int bestPosition = 0;
    int samples = 0;
};

Sweep runSweep(Corvane::CellCounter& engine, int lensCenter)
{
    sweepMode();
    double best = 0;
    int bestIndex = 0;
    Sweep s;
    for (int n = 0; n <= 21; ++n) {
        setLens(lensCenter - 300 + 50 * n);
        const double value = focusValue(engine, grab(1280, 960));
        s.samples = n + 1;
        if (value >= best) {
            best = value;
            bestIndex = n;
        } else if (n > 6 && value < best - 50) {
            break;
        }
    }
    s.bestPosition = lensCenter - 300 + 50 * bestIndex;
    s.finalPosition = best == 0 ? lensCenter : lensCenter - 250 + 50 * bestIndex;
    return s;
}

struct Count {
    int live = 0;
    int dead = 0;
};

Count countAt(Corvane::CellCounter& engine, int lensPosition)
{
    setLens(lensPosition);
    countMode();
    cv::Mat frame = grab(2592, 1944);
    engine.setImageData(frame.ptr(), 19, false);
    engine.setImageData(frame.ptr(), 0, false);
    Count c;
    float size = 0, intensity = 0;
    engine.findObjects3(kMinSize, kMaxSize, kRoundness, kClusterFactor, kBrightnessLimit, kBrightSpotThreshold,
                        kConcavityArea, float(kMediumDeclusteringLevel), kUnusedArg9, kCentreCircleFactor,
                        kBrightnessRatio, c.live, c.dead, size, intensity, true, false, kUnusedArg18);
    return c;
}

struct SceneCase {
    const char* name;
    uint32_t seed;        // 0: the default scene (the synthetic slide of seed 1)
    double liveShare;
    double minRadius;
    double maxRadius;
};

const cv::Mat& sceneOf(const SceneCase& c)
{
    static std::vector<std::pair<std::string, cv::Mat>> made;
    for (const auto& m : made)
        if (m.first == c.name)
            return m.second;
    sim::SlideParams p;
    p.seed = c.seed;
    p.liveShare = c.liveShare;
    p.minRadius = c.minRadius;
    p.maxRadius = c.maxRadius;
    made.emplace_back(c.name, sim::generateSlide(p).rgb);
    return made.back().second;
}

void PrintTo(const SceneCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpticsTest : public ::testing::TestWithParam<SceneCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("KESTA_ROOT", root.path().toLocal8Bit());
        sim::install();
        sim::reset();
        sim::video().setFreeRunning(false);
        sim::video().setScene(sceneOf(GetParam()));
        for (uint16_t r = 0x3400; r <= 0x3404; r += 2)
            setReg16(r, 0x400);
        engine = std::make_unique<Corvane::CellCounter>(3, kRows, kCols, kVolumeFactor, kLensMagnification,
                                                        kSensorPixelSize);
        engine->setSizeCalibration(0.923f, -3.0183f);
        focal = sim::lens().focalPosition();
    }
    void TearDown() override
    {
        sim::reset();
        qunsetenv("KESTA_ROOT");
    }

    QTemporaryDir root;
    std::unique_ptr<Corvane::CellCounter> engine;
    int focal = 0;
};

TEST_P(OpticsTest, SweepFromAnyCentreNearTheFocusEndsWhereTheCountIsTheFocalOne)
{
    const Count atFocus = countAt(*engine, focal);
    ASSERT_GT(atFocus.live, 300);
    ASSERT_GT(atFocus.dead, 250);
    // Centres on both sides, on and off the sweep's 50-step grid, up to 200 away.
    for (int offset : {-200, -163, -101, -50, -12, 0, 37, 75, 126, 150, 200}) {
        SCOPED_TRACE("lens centre at focal position " + std::to_string(offset));
        const Sweep s = runSweep(*engine, focal + offset);
        EXPECT_LT(s.samples, 22) << "the sweep stopped after its peak";
        EXPECT_LE(std::abs(s.finalPosition - focal), 75) << "ends in the depth of field";
        const Count c = countAt(*engine, s.finalPosition);
        EXPECT_LE(std::abs(c.live - atFocus.live), atFocus.live / 100) << c.live << " live, " << atFocus.live;
        EXPECT_LE(std::abs(c.dead - atFocus.dead), atFocus.dead / 100) << c.dead << " dead, " << atFocus.dead;
    }
}

TEST_P(OpticsTest, FocusMeasureHasOnePeakOverTheSweepRange)
{
    sweepMode();
    std::vector<std::pair<int, double>> values;
    for (int p = focal - 500; p <= focal + 950; p += 25) {
        setLens(p);
        values.emplace_back(p, focusValue(*engine, grab(1280, 960)));
    }
    size_t peak = 0;
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i].second > values[peak].second)
            peak = i;
    EXPECT_LE(std::abs(values[peak].first - focal), 75) << "peak at " << values[peak].first;
    // Rising to the peak, falling after it: no second peak the stopping rule could take
    // (a pixel or two of rounding aside).
    const double slack = values[peak].second * 0.005;
    for (size_t i = 1; i < values.size(); ++i) {
        if (i <= peak) {
            EXPECT_GE(values[i].second, values[i - 1].second - slack) << "at " << values[i].first;
        } else {
            EXPECT_LE(values[i].second, values[i - 1].second + slack) << "at " << values[i].first;
        }
    }
    // Clear: 200 steps away the value is far more than the stopping margin of 50 below.
    for (const auto& v : values) {
        if (std::abs(v.first - values[peak].first) >= 200) {
            EXPECT_LT(v.second, values[peak].second * 0.8) << "at " << v.first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, OpticsTest,
                         ::testing::Values(SceneCase{"DefaultSlide", 1, 0.8, 6.0, 11.0},
                                           SceneCase{"SmallCellsMostlyDead", 5, 0.3, 4.5, 8.0}),
                         [](const ::testing::TestParamInfo<SceneCase>& i) { return std::string(i.param.name); });

TEST(OpticsModel, SharpInsideTheDepthOfFieldAndUnchangedAtTheFocus)
{
    const int f = sim::LensModel::kStartFocalPosition;
    EXPECT_EQ(sim::SimVideo::defocusSigma(f, f), 0.0);
    EXPECT_EQ(sim::SimVideo::contrast(f, f), 1.0);
    // 75 steps is the edge of the depth of field: the blur there reaches kSharpSigma.
    EXPECT_LT(sim::SimVideo::defocusSigma(f + 74, f), sim::SimVideo::kSharpSigma);
    EXPECT_NEAR(sim::SimVideo::defocusSigma(f - 75, f), sim::SimVideo::kSharpSigma, 1e-12);
    EXPECT_GT(sim::SimVideo::contrast(f - 50, f), 1.0);
    EXPECT_LT(sim::SimVideo::contrast(f + 50, f), 1.0);
}

}  // namespace

namespace {

// Scene files named by KESTA_SIM_SCENE: read and used, scaled to the sensor when they
// have another size (and said), refused when they cannot be read (and said).
TEST(SceneFile, ReadScaledOrRefusedWithALine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    cv::Mat bgr(1944, 2592, CV_8UC3, cv::Scalar(10, 120, 200));
    const QString full = dir.path() + "/full.png";
    ASSERT_TRUE(cv::imwrite(full.toStdString(), bgr));
    cv::Mat half;
    cv::resize(bgr, half, cv::Size(1296, 972));
    const QString small = dir.path() + "/small.png";
    ASSERT_TRUE(cv::imwrite(small.toStdString(), half));
    const QString text = dir.path() + "/notes.png";
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image\n");
    }

    QString problem = "left over";
    cv::Mat scene = sim::sceneFromFile(full, &problem);
    EXPECT_TRUE(problem.isEmpty());
    ASSERT_EQ(scene.size(), cv::Size(2592, 1944));
    EXPECT_EQ(scene.at<cv::Vec3b>(100, 100), cv::Vec3b(200, 120, 10)) << "RGB byte order";

    scene = sim::sceneFromFile(small, &problem);
    ASSERT_EQ(scene.size(), cv::Size(2592, 1944));
    EXPECT_TRUE(problem.contains("1296x972")) << problem.toStdString();
    EXPECT_TRUE(problem.contains(small));

    for (const QString& bad : {text, dir.path() + "/missing.png"}) {
        problem.clear();
        EXPECT_TRUE(sim::sceneFromFile(bad, &problem).empty());
        EXPECT_TRUE(problem.contains("cannot read")) << problem.toStdString();
        EXPECT_TRUE(problem.contains(bad));
    }
}

}  // namespace
