// The count's plain logic without a display: gate and markers, histogram bars, cluster chart,
// axis labels, the report chart, protocol values to routine arguments, the counting-frame test,
// result texts.
#include "CountResults.h"
#include "Histogram.h"
#include "Pictures.h"

#include <QFont>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using khist::Target;

// ---- gate ----

TEST(Gate, ClampKeepsOrderedRange)
{
    struct Row {
        int min, max, wantMin, wantMax;
    };
    // Each row holds an input pair and the pair it must become. The result keeps 1 <= min < max <=
    // 90: for 50,40 the maximum moves to minimum + 1 = 51, and for 90,90 the minimum drops to 89
    // so that a maximum still fits above it.
    for (const Row r : {Row{3, 60, 3, 60}, Row{0, 60, 1, 60}, Row{-1, 0, 1, 2}, Row{1, 90, 1, 90}, Row{1, 91, 1, 90},
                        Row{90, 90, 89, 90}, Row{50, 40, 50, 51}, Row{89, 200, 89, 90}}) {
        // clampGate changes both arguments in place, so it gets copies and the failure message can
        // still show the input.
        int min = r.min, max = r.max;
        khist::clampGate(min, max);
        EXPECT_EQ(min, r.wantMin) << r.min << "," << r.max;
        EXPECT_EQ(max, r.wantMax) << r.min << "," << r.max;
    }
}

TEST(Gate, MarkerStepsStopAtTheirLimits)
{
    // The last field selects the marker that the steps move: 0 the minimum, 1 the maximum. The
    // same gate is carried through the whole test, so each step starts from what the previous ones
    // left.
    khist::Gate g{1, 5, 0};
    EXPECT_FALSE(khist::gateMinus(g));  // minimum 1: MINUS does nothing
    EXPECT_EQ(g.min, 1);
    g.min = 2;
    EXPECT_TRUE(khist::gateMinus(g));
    EXPECT_EQ(g.min, 1);
    g.min = 4;
    EXPECT_FALSE(khist::gatePlus(g));  // minimum = maximum - 1: PLUS does nothing
    EXPECT_EQ(g.min, 4);
    // The gate is now 4..5, as narrow as it may get, so the maximum cannot go down either.
    g.selected = 1;
    EXPECT_FALSE(khist::gateMinus(g));  // maximum - 1 = minimum
    EXPECT_EQ(g.max, 5);
    g.max = 89;
    EXPECT_TRUE(khist::gatePlus(g));
    EXPECT_EQ(g.max, 90);
    EXPECT_FALSE(khist::gatePlus(g));  // the maximum stops at 90
    EXPECT_EQ(g.max, 90);
}

TEST(Gate, MarkerAndLinePositions)
{
    // With 4 pixels per size step, 294 is 282 + 4 * 3 and 526 is 286 + 4 * 60. The two markers
    // have different offsets because each sits on its own side of the gate.
    EXPECT_EQ(khist::minMarkerX(3), 294);
    EXPECT_EQ(khist::maxMarkerX(60), 526);
    EXPECT_EQ(khist::gateLineX(khist::minMarkerX(1)), 315);
    // Bin i is drawn at 312 + 4 i: the markers bracket bins min..max.
    EXPECT_EQ(khist::minMarkerX(10) + 30, 312 + 4 * 10);
}

// ---- size bars ----

khist::HistogramData sample(bool withTb)
{
    khist::HistogramData d;
    d.withTrypanBlue = withTb;
    d.live[5] = 3;
    d.dead[5] = 4;  // bin 5: total 7 = the largest
    // Bins 10 and 20 hold one kind of cell each, so in a total chart they give a single bar, while
    // bin 5 gives two.
    d.live[10] = 1;
    d.dead[20] = 2;
    d.live[0] = 99;  // bin 0 is never summed
    // Must come after the bins are filled: it derives the totals and the largest bin, which sets
    // the scale of the bars.
    khist::sumTotals(d);
    return d;
}

TEST(HistogramBars, Heights)
{
    // The largest bin is 193 rows high, so with 7 cells in it one cell is worth 193 / 7 = 27.57
    // rows.
    EXPECT_EQ(khist::barCeil(1, 7), 28);   // 27.57 up
    EXPECT_EQ(khist::barFloor(4, 7), 110);  // 110.29 down
    EXPECT_EQ(khist::barCeil(3, 7), 83);   // 82.71 up
    EXPECT_EQ(khist::barCeil(7, 7), 193);
    EXPECT_EQ(khist::barCeil(1, 0), 0);  // no division by a zero largest bin
    EXPECT_EQ(khist::barCeil(1, 1000), 1);  // scale below 1: still a visible bar
    // 193 * 500 / 1000 is 96.5, rounded up.
    EXPECT_EQ(khist::barCeil(500, 1000), 97);
    // Rounding down must not cost the largest bin a row: a scaled value just under 193 would come
    // out as 192.
    EXPECT_EQ(khist::barFloor(1000, 1000), 193);
}

TEST(HistogramBars, TotalWithTrypanBlueStacksToExactly193)
{
    const auto d = sample(true);
    EXPECT_EQ(d.largest, 7);
    EXPECT_EQ(d.total[0], 0);
    // The chart type is 0 for total, 1 for live and 2 for dead; the two numbers after it are the
    // gate.
    const auto bars = khist::sizeBars(d, 0, 3, 60, Target::Screen);
    ASSERT_EQ(bars.size(), 4u);
    // Bin 5: dead part (floor) from row 358, live part (ceil) above it.
    EXPECT_EQ(bars[0].x, 312 + 20);
    EXPECT_EQ(bars[0].bottom, 358);
    EXPECT_EQ(bars[0].height, 110);
    EXPECT_EQ(bars[0].colour, QColor(255, 0, 0));
    EXPECT_EQ(bars[1].bottom, 358 - 110);
    EXPECT_EQ(bars[1].height, 83);
    // The opposite rounding of the two parts makes the stack fit: 110 + 83 = 193. With both
    // rounded up it would be 111 + 83 = 194, one row too high.
    EXPECT_EQ(bars[0].height + bars[1].height, 193);
    EXPECT_EQ(bars[1].colour, QColor(0, 255, 0));
}

struct GateColourCase {
    const char* name;
    int type;
    bool withTb;
    Target target;
    int bin;
    int gateMin, gateMax;
    QColor colour;
};

// GoogleTest finds this overload through the namespace of its argument and prints the case name in
// failures instead of the raw bytes of the struct.
void PrintTo(const GateColourCase& c, std::ostream* os)
{
    *os << c.name;
}

class GateColour : public ::testing::TestWithParam<GateColourCase> {};

TEST_P(GateColour, OnTheGateEdges)
{
    const auto& c = GetParam();
    const auto bars = khist::sizeBars(sample(c.withTb), c.type, c.gateMin, c.gateMax, c.target);
    // Bin 0 starts at column 312 on the screen and 117 in the report, 4 columns per bin, so bin 20
    // is looked for at 392 or 197.
    const int x = (c.target == Target::Screen ? 312 : 117) + 4 * c.bin;
    const khist::Bar* found = nullptr;
    for (const auto& b : bars)
        if (b.x == x && !found)
            found = &b;
    // Has to be an ASSERT: a missing bar must end the test before the pointer is used.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->colour, c.colour);
}

// Both ends of the gate belong to it: live bin 10 is green with minimum 10 and grey with minimum
// 11. The grey depends on the target and the chart: dead bars outside the gate are 100 in the
// report but 180 on the screen, and the report's total bars stay at 180.
INSTANTIATE_TEST_SUITE_P(
    Cases, GateColour,
    ::testing::Values(
        GateColourCase{"LiveOnMinimum", 1, true, Target::Screen, 10, 10, 60, QColor(0, 255, 0)},
        GateColourCase{"LiveBelowMinimum", 1, true, Target::Screen, 10, 11, 60, QColor(180, 180, 180)},
        GateColourCase{"DeadOnMaximum", 2, true, Target::Screen, 20, 3, 20, QColor(255, 0, 0)},
        GateColourCase{"DeadAboveMaximum", 2, true, Target::Screen, 20, 3, 19, QColor(180, 180, 180)},
        GateColourCase{"ReportDeadOutside", 2, true, Target::Report, 20, 3, 19, QColor(100, 100, 100)},
        GateColourCase{"ReportTotalOutside", 0, true, Target::Report, 20, 3, 19, QColor(180, 180, 180)},
        GateColourCase{"TotalWithoutTbInside", 0, false, Target::Screen, 20, 3, 20, QColor(255, 127, 0)}),
    [](const ::testing::TestParamInfo<GateColourCase>& info) { return std::string(info.param.name); });

TEST(HistogramBars, NoBarsWithoutCellsAndNoLiveDeadReportWithoutTb)
{
    khist::HistogramData empty;
    khist::sumTotals(empty);
    EXPECT_TRUE(khist::sizeBars(empty, 0, 3, 60, Target::Screen).empty());
    const auto noTb = sample(false);
    EXPECT_TRUE(khist::sizeBars(noTb, 1, 3, 60, Target::Report).empty());
    EXPECT_TRUE(khist::sizeBars(noTb, 2, 3, 60, Target::Report).empty());
    // Without trypan blue a bin is not split into live and dead, so bins 5, 10 and 20 give one bar
    // each, 3 instead of the 4 above.
    EXPECT_EQ(khist::sizeBars(noTb, 0, 3, 60, Target::Report).size(), 3u);
}

// ---- cluster chart ----

TEST(ClusterChart, BarHeightsAndLabels)
{
    // One percent is worth 1.93 rows. Below 1 % the height is rounded up, so 0.4 % (0.77 rows)
    // still shows; from 1 % on the fraction is dropped, so 50 % (96.5 rows) gives 96. This is why
    // 0.7 % stands higher than 1 %.
    EXPECT_EQ(khist::clusterBarHeight(0.4f), 1);
    EXPECT_EQ(khist::clusterBarHeight(0.5f), 1);
    EXPECT_EQ(khist::clusterBarHeight(0.7f), 2);
    EXPECT_EQ(khist::clusterBarHeight(1.0f), 1);
    EXPECT_EQ(khist::clusterBarHeight(50.0f), 96);
    EXPECT_EQ(khist::clusterBarHeight(100.0f), 193);

    std::array<int, khist::kClusterBins> counts{};
    // The index is the number of cells per object. The two counts add up to 1000 objects, which
    // makes the percentages easy to read off.
    counts[1] = 996;
    counts[2] = 4;  // 0.4 %
    const auto bars = khist::clusterBars(counts, Target::Screen);
    ASSERT_EQ(bars.size(), 2u);
    // Empty classes get no bar, so the position in the list is not the class: entry 1 is the class
    // of 2 cells.
    EXPECT_EQ(bars[1].cells, 2);
    EXPECT_EQ(bars[1].height, 1);
    EXPECT_EQ(bars[1].x, 383);
    EXPECT_EQ(bars[1].label, QStringLiteral("0.4%"));
    EXPECT_EQ(bars[0].label, QStringLiteral("99.6%"));
    const auto report = khist::clusterBars(counts, Target::Report);
    // The report's bars lie 195 columns left of the screen's, 383 - 188, the same shift as for the
    // size bars, 312 - 117.
    EXPECT_EQ(report[1].x, 188);
    EXPECT_EQ(report[1].labelRect, QRect(175, 236, 52, 15));
    EXPECT_TRUE(khist::clusterBars(std::array<int, khist::kClusterBins>{}, Target::Screen).empty());
}

// ---- axis labels ----

TEST(AxisLabels, MidLabelRounding)
{
    khist::HistogramData d;
    d.largest = 5;
    EXPECT_EQ(khist::axisLabels(d, false, Target::Screen).mid, QStringLiteral("2"));  // "%.0f" of 2.5
    EXPECT_EQ(khist::axisLabels(d, false, Target::Report).mid, QStringLiteral("2"));
    // 5 gives 2 on both targets and cannot tell the roundings apart; 7 can. Half of it is 3.5,
    // which the screen rounds to 4 and the report cuts to 3.
    d.largest = 7;
    EXPECT_EQ(khist::axisLabels(d, false, Target::Screen).mid, QStringLiteral("4"));
    EXPECT_EQ(khist::axisLabels(d, false, Target::Report).mid, QStringLiteral("3"));
    EXPECT_EQ(khist::axisLabels(d, false, Target::Screen).top, QStringLiteral("7"));
    // Half of a single cell is no useful mark, so the middle label is left out.
    d.largest = 1;
    EXPECT_TRUE(khist::axisLabels(d, false, Target::Screen).mid.isEmpty());
    // On the concentration axis the labels come from the mantissa and exponent, not from the
    // largest bin, which is still 1 here and would give no middle label.
    d.axisMantissa = 2.5f;
    d.axisExponent = 4;
    const auto c = khist::axisLabels(d, true, Target::Screen);
    EXPECT_EQ(c.unit, QStringLiteral("(x10e4/mL)"));
    EXPECT_EQ(c.top, QStringLiteral("2.5"));
    EXPECT_EQ(c.mid, QStringLiteral("1.2"));  // 1.25 rounds to even in C
    d.axisMantissa = 1.0f;
    EXPECT_TRUE(khist::axisLabels(d, true, Target::Screen).mid.isEmpty());
}

// ---- the report chart ----

TEST(ReportChart, PixelsOfTheBars)
{
    int argc = 0;
    // Qt needs the application object before fonts are used, and allows one at a time. As a local
    // it is gone before the next test creates its own.
    QGuiApplication app(argc, nullptr);
    kpics::initKestaPictures();
    const auto pictures = khist::loadChartPictures();
    auto d = sample(true);
    const QImage chart = khist::renderReportChart(d, 0, 3, 19, pictures, QFont());
    ASSERT_EQ(chart.size(), QSize(597, 398));
    // Bin 5: dead red from row 255 up 110 rows, live green above up to row 255 - 192.
    EXPECT_EQ(chart.pixelColor(117 + 20, 255), QColor(255, 0, 0));
    // The dead bar covers rows 255 to 146 and the live bar rows 145 to 63, so row 62 must be free
    // again. Column + 2 is the last one of the 3-pixel bar.
    EXPECT_EQ(chart.pixelColor(117 + 20 + 2, 255 - 109), QColor(255, 0, 0));
    EXPECT_EQ(chart.pixelColor(117 + 20, 255 - 110), QColor(0, 255, 0));
    EXPECT_EQ(chart.pixelColor(117 + 20, 255 - 192), QColor(0, 255, 0));
    EXPECT_NE(chart.pixelColor(117 + 20, 255 - 193), QColor(0, 255, 0));
    // Bin 20 lies outside the gate 3..19.
    EXPECT_EQ(chart.pixelColor(117 + 80, 255), QColor(180, 180, 180));
    // Live chart without trypan blue: no bar at all.
    d.withTrypanBlue = false;
    const QImage live = khist::renderReportChart(d, 1, 3, 60, pictures, QFont());
    EXPECT_NE(live.pixelColor(117 + 20, 255), QColor(0, 255, 0));
    EXPECT_NE(live.pixelColor(117 + 20, 255), QColor(100, 100, 100));
    // The packed buffer holds rows of 1791 bytes.
    std::vector<unsigned char> packed(size_t(khist::kChartBytes));
    // QImage aligns its scan lines to 4 bytes, while the packed rows follow each other without a
    // gap: 597 pixels * 3 = 1791 bytes. A single padding byte per row would put row 255 off by 255
    // bytes.
    khist::packRgb(chart, packed.data());
    const size_t at = size_t(255) * 1791 + size_t(117 + 20) * 3;
    EXPECT_EQ(packed[at], 255);
    EXPECT_EQ(packed[at + 1], 0);
    EXPECT_EQ(packed[at + 2], 0);
}

// Centres (x + half a pixel) of the dark marks in rows top..bottom and columns left..right, one
// per run of columns with ink, runs at least 5 columns apart (the digits of a label stay together).
std::vector<double> inkCentres(const QImage& image, int top, int bottom, int left, int right)
{
    std::vector<double> centres;
    // A first of -1 means that no run is open; last is the latest column with ink.
    int first = -1, last = -1;
    for (int x = left; x <= right; ++x) {
        bool ink = false;
        for (int y = top; y <= bottom && !ink; ++y)
            ink = qGray(image.pixel(x, y)) < 128;
        if (!ink)
            continue;
        // Ink at columns 100 and 105 is still one run, with 4 blank columns between; at 100 and
        // 106 it is two.
        if (first >= 0 && x - last > 5) {
            // The + 1 counts the full width of the last column: columns 10 to 12 have their centre
            // at 11.5.
            centres.push_back((first + last + 1) / 2.0);
            first = -1;
        }
        if (first < 0)
            first = x;
        last = x;
    }
    // The last run has no later ink to close it, so it is added here. An area without ink gives an
    // empty list.
    if (first >= 0)
        centres.push_back((first + last + 1) / 2.0);
    return centres;
}

// The axis labels of the report chart stand centred under the bars they name (the count screen
// draws the same axis pictures 17 pixels left of its bin 0 too): a size read off the axis is the
// size of the bar.
TEST(ReportChart, AxisLabelsStandUnderTheirBars)
{
    int argc = 0;
    QGuiApplication app(argc, nullptr);
    kpics::initKestaPictures();
    const auto pictures = khist::loadChartPictures();
    khist::HistogramData d;
    for (int i = 10; i <= 90; i += 10)
        d.live[size_t(i)] = 1;
    for (int i = 1; i <= 8; ++i)
        d.cellsPerObject[size_t(i)] = 1;
    khist::sumTotals(d);

    // Size axis: "0", "10", ..., "90" under bins 0, 10, ..., 90 (3-pixel bars; bin 0 has none,
    // it stands 40 pixels left of bin 10).
    const auto bars = khist::sizeBars(d, 1, 1, 90, Target::Report);
    ASSERT_EQ(bars.size(), 9u);
    // The first bar is bin 10 at column 117 + 40 = 157, so "0" is expected at 157 - 40 + 1.5 =
    // 118.5.
    std::vector<double> want{bars[0].x - 40 + 1.5};
    for (const khist::Bar& bar : bars)
        want.push_back(bar.x + 1.5);
    const QImage sizes = khist::renderReportChart(d, 1, 1, 90, pictures, QFont());
    // Rows 258 to 270 lie below the bars, which end at row 255, so only the labels count as ink.
    const std::vector<double> labels = inkCentres(sizes, 258, 270, 101, 496);
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(labels.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(labels[k], want[k], 1.0) << "label " << 10 * k;

    // Cluster axis: "1" to "8" under the 21-pixel bars of 1 to 8 cells per object.
    const auto clusters = khist::clusterBars(d.cellsPerObject, Target::Report);
    ASSERT_EQ(clusters.size(), 8u);
    // Chart type 6 draws the cluster chart.
    const QImage chart = khist::renderReportChart(d, 6, 1, 90, pictures, QFont());
    const std::vector<double> cells = inkCentres(chart, 258, 270, 101, 496);
    ASSERT_EQ(cells.size(), clusters.size());
    for (size_t k = 0; k < clusters.size(); ++k)
        EXPECT_NEAR(cells[k], clusters[k].x + 10.5, 1.0) << "label " << k + 1;
}

// ---- protocol values to routine arguments ----

struct SettingsCase {
    const char* name;
    int noise, live, min, max, declustering;
    int brightness;
    float ccf, ratio;
    int wantMin, wantMax;
    bool declusteringOn;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class CountArguments : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(CountArguments, TablesAndClamps)
{
    const auto& c = GetParam();
    protocol_t p;
    p.dilutionFactor = 2;
    p.noiseReduction = c.noise;
    p.liveCellDetection = c.live;
    p.roundness = 60;
    p.minCellSize = c.min;
    p.maxCellSize = c.max;
    p.declusteringLevel = c.declustering;
    const auto s = kcount::countSettings(p);
    EXPECT_EQ(s.brightnessLimit, c.brightness);
    EXPECT_FLOAT_EQ(s.centreCircleFactor, c.ccf);
    EXPECT_FLOAT_EQ(s.brightnessRatio, c.ratio);
    EXPECT_EQ(s.minSize, c.wantMin);
    EXPECT_EQ(s.maxSize, c.wantMax);
    EXPECT_EQ(s.declusteringOn, c.declusteringOn);
    // The level is passed on unchanged even when declustering is off: -5 stays -5.
    EXPECT_EQ(s.declusteringLevel, c.declustering);
}

// Levels outside a table take its nearest end: noise 0 acts as 1 and 11 as 10, live detection 0 as
// 1 and 10 as 9. Declustering is on only for levels above 0, and the size gate is forced into
// 1..90 with the minimum below the maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountArguments,
    ::testing::Values(
        // Level 5 is entry 4 of the table: 80 (the table holds, not the 90 of a stray example).
        SettingsCase{"Defaults", 5, 1, 3, 60, 0, 80, 1.0f, 2.0f, 3, 60, false},
        SettingsCase{"LevelOne", 1, 2, 3, 60, 10, 150, 0.8f, 1.8f, 3, 60, true},
        SettingsCase{"LevelTenNine", 10, 9, 3, 60, 30, 30, 0.8f, 0.4f, 3, 60, true},
        SettingsCase{"LevelsBelowRange", 0, 0, 3, 60, 100, 150, 1.0f, 2.0f, 3, 60, true},
        SettingsCase{"LevelsAboveRange", 11, 10, 3, 60, 0, 30, 0.8f, 0.4f, 3, 60, false},
        SettingsCase{"NonNumericGate", 5, 1, 0, 0, 0, 80, 1.0f, 2.0f, 1, 2, false},
        SettingsCase{"GateAboveNinety", 5, 1, 95, 120, 0, 80, 1.0f, 2.0f, 89, 90, false},
        SettingsCase{"NegativeDeclustering", 5, 1, 3, 60, -5, 80, 1.0f, 2.0f, 3, 60, false}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// ---- counting-frame sensor test ----

struct FrameCase {
    const char* name;
    int green, pink, black;
    bool abnormal;
    const char* line;
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class CountingFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CountingFrame, Row1200)
{
    const auto& c = GetParam();
    // Mid-grey counts as neither green, pink nor black, so every counted pixel comes from the runs
    // written below.
    std::vector<unsigned char> frame(size_t(2592) * 1944 * 3, 128);
    unsigned char* row = frame.data() + size_t(1200) * 2592 * 3;
    // Shared by the calls of put, so the runs lie one after the other. Together they must stay
    // within the first 1944 pixels.
    int px = 0;
    auto put = [&](int n, unsigned char r, unsigned char g, unsigned char b) {
        for (int i = 0; i < n; ++i, ++px) {
            row[3 * px] = r;
            row[3 * px + 1] = g;
            row[3 * px + 2] = b;
        }
    };
    put(c.green, 0, 200, 0);
    put(c.pink, 255, 100, 255);
    put(c.black, 0, 0, 0);
    // Pixels past the first 1944 of the row are not scanned.
    for (int x = 1944; x < 2592; ++x)
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 0;
    // If the 648 black pixels at the end of the row were scanned, even the "Normal" case would
    // report black.
    const auto check = kcount::checkCountingFrame(frame.data());
    EXPECT_EQ(check.green, c.green);
    EXPECT_EQ(check.pink, c.pink);
    EXPECT_EQ(check.black, c.black);
    EXPECT_EQ(check.abnormal, c.abnormal);
    // The log line is null when nothing is to be logged; the cases write that as an empty string.
    EXPECT_STREQ(check.logLine ? check.logLine : "", c.line);
}

// One green or pink pixel already makes the frame abnormal but writes no line; that takes more of
// them. Black is tolerated up to 1940 pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountingFrame,
    ::testing::Values(FrameCase{"Normal", 0, 0, 0, false, ""}, FrameCase{"OnePink", 0, 1, 0, true, ""},
                      FrameCase{"OneGreen", 1, 0, 0, true, ""}, FrameCase{"Green", 5, 0, 0, true, "GreenFrameOccurred!!!"},
                      FrameCase{"Pink", 1, 2, 0, true, "PinkFrameOccurred!!!"},
                      FrameCase{"Black1940", 0, 0, 1940, false, ""},
                      FrameCase{"Black1941", 0, 0, 1941, true, "BlackFrameOccurred!!!"}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// ---- live view start-up check ----

TEST(LiveCheck, Thresholds)
{
    EXPECT_FALSE(kcount::blackTestPasses(799));
    EXPECT_TRUE(kcount::blackTestPasses(800));
    // The arguments are green, pink and black pixels. One coloured pixel and 800 black ones still
    // pass; 801 black ones do not.
    EXPECT_TRUE(kcount::colourTestPasses(1, 0, 800));
    EXPECT_FALSE(kcount::colourTestPasses(0, 0, 801));
    // Exactly one green and one pink pixel fail, and no line is written for them.
    EXPECT_FALSE(kcount::colourTestPasses(1, 1, 0));
    EXPECT_EQ(kcount::colourFailureLine(1, 1, 0), nullptr);
    // All three counts are too high here, and green is named first; the next line shows pink going
    // before black.
    EXPECT_STREQ(kcount::colourFailureLine(2, 5, 900), " slotCameraInitialize(green)");
    EXPECT_STREQ(kcount::colourFailureLine(0, 2, 900), " slotCameraInitialize(pink)");
    EXPECT_STREQ(kcount::colourFailureLine(0, 1, 801), " slotCameraInitialize(black)");
}

// ---- result texts ----

TEST(ResultTexts, CFormats)
{
    kcount::ResultBlock b;
    // As a float this is slightly above 2.345, so two decimals give 2.35. The 12.05 below likewise
    // becomes 12.1.
    b.totalMantissa = 2.345f;
    b.totalExponent = 6;
    // Negative values get no special text; they go through the same formats as the others.
    b.liveMantissa = -1.0f;
    b.liveExponent = -1;
    // 87.25 is exact in binary and so a true tie, which goes to the even digit: 87.2.
    b.viability = 87.25f;
    b.averageSize = 12.05f;
    b.dilutionFactor = 2;
    b.totalNumber = 120;
    b.liveNumber = -1;
    const auto t = kcount::resultTexts(b);
    EXPECT_EQ(t.total, QStringLiteral("2.35x10e6 cells/mL"));
    EXPECT_EQ(t.live, QStringLiteral("-1.00x10e-1 cells/mL"));
    EXPECT_EQ(t.viability, QStringLiteral("87.2 %"));
    EXPECT_EQ(t.averageSize, QStringLiteral("12.1 um"));
    EXPECT_EQ(t.dilution, QStringLiteral("2"));
    EXPECT_EQ(t.totalNumber, QStringLiteral("120 cells"));
    EXPECT_EQ(t.liveNumber, QStringLiteral("-1 cells"));
    // Day before month, both padded to two digits: 7 March is 07/03.
    EXPECT_EQ(kcount::logDate(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), QStringLiteral("07/03/2026 09:05"));
}

}  // namespace
