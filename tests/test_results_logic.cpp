// The rules of the review, viewer, protocol and dilution screens that need no
// display: result texts, export names, zoom and drag geometry, protocol value
// steps and list order, dilution arithmetic and messages.
#include "DilutionMath.h"
#include "ProtocolRules.h"
#include "ReviewText.h"
#include "ViewerGeometry.h"

#include <gtest/gtest.h>

namespace {

// Gives gtest a std::string, which it compares with plain literals and prints as readable text
// when a check fails.
std::string s(const QString& q)
{
    return q.toStdString();
}

// ---- review texts ----------------------------------------------------------

TEST(ReviewText, ResultLinesUseTheStoredValues)
{
    // Mantissa and exponent are stored apart and joined in the text as they stand, so 5.04 with
    // exponent 6 gives "5.04x10e6". The lines follow a fixed order: total, live and dead
    // concentration, viability, size, the three cell numbers, dilution.
    review::StoredResults r;
    r.totalMantissa = 5.04f;
    r.totalExponent = 6;
    r.liveMantissa = 4.125f;
    r.liveExponent = 6;
    r.deadMantissa = 9.1f;
    r.deadExponent = 5;
    // 81.25 is exact in binary, so one decimal is a true tie and goes to the even digit: 81.2, not
    // 81.3. The size 12.36 is no tie and simply becomes 12.4.
    r.viability = 81.25f;
    r.averageSize = 12.36f;
    r.dilutionFactor = 2.9f;  // shown as an integer: truncated
    r.totalNumber = 245;
    r.liveNumber = 199;
    r.deadNumber = 46;
    const auto lines = review::resultLines(r);
    EXPECT_EQ(s(lines[0]), "5.04x10e6 cells/mL");
    EXPECT_EQ(s(lines[1]), "4.12x10e6 cells/mL");  // C rounding of 4.125f (4.125 exactly: to even)
    EXPECT_EQ(s(lines[2]), "9.10x10e5 cells/mL");
    EXPECT_EQ(s(lines[3]), "81.2 %");
    EXPECT_EQ(s(lines[4]), "12.4 um");
    EXPECT_EQ(s(lines[5]), "245 cells");
    EXPECT_EQ(s(lines[6]), "199 cells");
    EXPECT_EQ(s(lines[7]), "46 cells");
    EXPECT_EQ(s(lines[8]), "2");
    EXPECT_TRUE(review::countedWithTrypanBlue(r));
}

TEST(ReviewText, WithoutTrypanBlueOnlyTotalSizeNumberAndDilution)
{
    review::StoredResults r;
    r.liveNumber = -1;
    EXPECT_FALSE(review::countedWithTrypanBlue(r));
    // With live back at 0 and dead at -1, the count still has no trypan blue: a negative dead
    // number is enough, even if live is valid.
    r.liveNumber = 0;
    r.deadNumber = -1;
    EXPECT_FALSE(review::countedWithTrypanBlue(r));
    std::vector<int> shown;
    for (int i = 0; i < review::kResultLines; ++i) {
        if (review::lineShown(i, false))
            shown.push_back(i);
        EXPECT_TRUE(review::lineShown(i, true));
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 4, 5, 8}));
}

TEST(ReviewText, ExportNameCountsUpPastTakenNamesWhateverTheirCase)
{
    // The date is written day first with two-digit day and month: 19 December 2026 gives 19122026,
    // and 5 January 2027 below gives 05012027.
    const QDate day(2026, 12, 19);
    EXPECT_EQ(s(review::exportFileName(day, {})), "Kesta_CountingResult_19122026.csv");
    // Neither another day's export nor an unrelated name on the stick leads to a number.
    EXPECT_EQ(s(review::exportFileName(day, {"Kesta_CountingResult_18122026.csv", "A1"})),
              "Kesta_CountingResult_19122026.csv");
    // A name that differs only in case counts as taken, yet the new name keeps its own spelling.
    EXPECT_EQ(s(review::exportFileName(day, {"kesta_countingresult_19122026.CSV"})),
              "Kesta_CountingResult_19122026 (1).csv");
    // The number is the first free one, not the highest plus one: plain and (1) are taken, so (2)
    // fills the gap before (3).
    EXPECT_EQ(s(review::exportFileName(day, {"Kesta_CountingResult_19122026.csv",
                                             "Kesta_CountingResult_19122026 (1).csv",
                                             "Kesta_CountingResult_19122026 (3).csv"})),
              "Kesta_CountingResult_19122026 (2).csv");
    EXPECT_EQ(s(review::exportFileName(QDate(2027, 1, 5), {})), "Kesta_CountingResult_05012027.csv");
    EXPECT_EQ(s(review::tagFileName("A1")), "A1_TAG.tif");
}

// ---- viewer geometry -------------------------------------------------------

TEST(ViewerGeometry, ZoomCycleShiftsByHalfTheGrowth)
{
    // A default View already stands at zoom 4 with a shifted offset. A full cycle of three steps
    // has to come back to exactly this position.
    viewer::View v;  // first display
    EXPECT_EQ(v.zoom, 4);
    EXPECT_EQ(viewer::navigatorRect(v), QRect(38, 107, 24, 14));
    v = viewer::nextZoom(v);
    EXPECT_EQ(v.zoom, 1);
    // The offset moves by half the change in picture size, which keeps the middle in place. From
    // 2592 to 640 wide is -1952, half is -976, and 997 - 976 = 21; for the height, 773 - 732 = 41.
    EXPECT_EQ(QPoint(v.offsetX, v.offsetY), QPoint(21, 41));
    EXPECT_EQ(viewer::navigatorRect(v), QRect(3, 85, 94, 57));
    v = viewer::nextZoom(v);
    EXPECT_EQ(v.zoom, 2);
    // Growth from 640x480 to 1280x960 adds 320 and 240: 21 + 320 = 341 and 41 + 240 = 281.
    EXPECT_EQ(QPoint(v.offsetX, v.offsetY), QPoint(341, 281));
    EXPECT_EQ(viewer::navigatorRect(v), QRect(26, 99, 47, 29));
    v = viewer::nextZoom(v);
    EXPECT_EQ(v.zoom, 4);
    // Half of 2592 - 1280 is 656 and half of 1944 - 960 is 492, so 341 + 656 = 997 and 281 + 492 =
    // 773, the starting offset again.
    EXPECT_EQ(QPoint(v.offsetX, v.offsetY), QPoint(997, 773));
    EXPECT_EQ(viewer::pictureSize(1), QSize(640, 480));
    EXPECT_EQ(viewer::pictureSize(2), QSize(1280, 960));
    // Zoom 4 is the full frame, not four times zoom 1, which would be 2560x1920. Code that
    // multiplies by the zoom gets the offsets wrong here.
    EXPECT_EQ(viewer::pictureSize(4), QSize(2592, 1944));
}

TEST(ViewerGeometry, StepToZoomOneClampsToItsOwnLimits)
{
    // 43 and 82, not the drag limits 40 and 80; and never below 0.
    EXPECT_EQ(viewer::nextZoom({4, 1992, 1544}).offsetX, 43);
    // Unclamped, 1544 - 732 would be 812, and the x offset 1992 - 976 = 1016; both are cut to the
    // limits.
    EXPECT_EQ(viewer::nextZoom({4, 1992, 1544}).offsetY, 82);
    // 1019 - 976 = 43 and 814 - 732 = 82 land on the limits without being cut.
    EXPECT_EQ(viewer::nextZoom({4, 1019, 814}).offsetX, 43);  // on the limit
    EXPECT_EQ(viewer::nextZoom({4, 1019, 814}).offsetY, 82);
    // 0 - 976 is negative and is raised to 0.
    EXPECT_EQ(viewer::nextZoom({4, 0, 0}).offsetX, 0);
    EXPECT_EQ(viewer::nextZoom({4, 0, 0}).offsetY, 0);
}

// One drag step: the view before it, the previous and the present finger position, and the offsets
// expected afterwards. The name becomes part of the gtest name, so it must be unique and made of
// letters and digits.
struct DragCase {
    const char* name;
    viewer::View from;
    QPoint last, current;
    int x, y;
};

class ViewerDrag : public ::testing::TestWithParam<DragCase> {};

// The offset changes by last minus current, the opposite way to the finger: from x 150 to 100 it
// grows by 50. The zoom must come through unchanged.
TEST_P(ViewerDrag, PictureFollowsTheFingerWithinThePicture)
{
    const DragCase& c = GetParam();
    const viewer::View v = viewer::dragged(c.from, c.last, c.current);
    EXPECT_EQ(v.zoom, c.from.zoom);
    EXPECT_EQ(v.offsetX, c.x);
    EXPECT_EQ(v.offsetY, c.y);
}

// The limits equal the picture size less 600 by 400: 1992 and 1544 at zoom 4, 680 and 560 at zoom
// 2, 40 and 80 at zoom 1. In ZoomTwoLimits 670 + 20 = 690 is cut to 680. The last case has no
// movement at all, yet 43 and 82, which a zoom step may leave behind, are pulled back to 40 and
// 80.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerDrag,
    ::testing::Values(DragCase{"RightAtLeftEdgeStays", {4, 0, 0}, {100, 100}, {150, 100}, 0, 0},
                      DragCase{"LeftMovesOffsetRight", {4, 0, 0}, {150, 100}, {100, 90}, 50, 10},
                      DragCase{"ZoomFourRightLimit", {4, 1980, 1530}, {300, 300}, {200, 200}, 1992, 1544},
                      DragCase{"ZoomOneReachesFortyEighty", {1, 0, 0}, {500, 390}, {10, 10}, 40, 80},
                      DragCase{"ZoomOneOnTheLimit", {1, 39, 79}, {20, 20}, {19, 19}, 40, 80},
                      DragCase{"ZoomTwoLimits", {2, 670, 550}, {20, 20}, {0, 0}, 680, 560},
                      DragCase{"FromShiftedZoomOneBackInside", {1, 43, 82}, {20, 20}, {20, 20}, 40, 80}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

// ---- protocol rules ----------------------------------------------------------

TEST(ProtocolRules, DilutionRunsOneToTenThenByTens)
{
    // A step that returns its own argument marks the end of the range, and the loop relies on that
    // to stop. The same holds for the way down.
    std::vector<int> up{1};
    while (protocols::dilutionUp(up.back()) != up.back())
        up.push_back(protocols::dilutionUp(up.back()));
    EXPECT_EQ(up, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    std::vector<int> down{100};
    while (protocols::dilutionDown(down.back()) != down.back())
        down.push_back(protocols::dilutionDown(down.back()));
    EXPECT_EQ(down, (std::vector<int>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // A hand-edited 15 steps by tens and stops past 100.
    EXPECT_EQ(protocols::dilutionUp(15), 25);
    EXPECT_EQ(protocols::dilutionUp(95), 105);
    EXPECT_EQ(protocols::dilutionUp(105), 105);
    // Above 10 the way down also goes by tens, so 11 lands on 1. A 0 is below the range and is
    // left alone.
    EXPECT_EQ(protocols::dilutionDown(11), 1);
    EXPECT_EQ(protocols::dilutionDown(0), 0);
}

TEST(ProtocolRules, StepsStopAtTheirLimits)
{
    EXPECT_EQ(protocols::stepUp(9, 10), 10);
    EXPECT_EQ(protocols::stepUp(10, 10), 10);
    EXPECT_EQ(protocols::stepDown(2, 1), 1);
    EXPECT_EQ(protocols::stepDown(1, 1), 1);
    // min 10 with max 11: min up (limit max - 1) and max down (limit min + 1) both stay.
    EXPECT_EQ(protocols::stepUp(10, 11 - 1), 10);
    EXPECT_EQ(protocols::stepDown(11, 10 + 1), 11);
    // Declustering knows four values: 0, 10, 30 and 100. Steps go to the neighbour and stay put at
    // both ends.
    EXPECT_EQ(protocols::declusteringUp(0), 10);
    EXPECT_EQ(protocols::declusteringUp(10), 30);
    EXPECT_EQ(protocols::declusteringUp(30), 100);
    EXPECT_EQ(protocols::declusteringUp(100), 100);
    EXPECT_EQ(protocols::declusteringDown(100), 30);
    EXPECT_EQ(protocols::declusteringDown(10), 0);
    EXPECT_EQ(protocols::declusteringDown(0), 0);
    // 50 is not one of the four values, so it has no neighbour and stays the same both ways.
    EXPECT_EQ(protocols::declusteringUp(50), 50);
    EXPECT_EQ(protocols::declusteringDown(50), 50);
}

TEST(ProtocolRules, ListShowsBuiltInsFirstThenNamesInPlainOrder)
{
    EXPECT_TRUE(protocols::listedNames({}).isEmpty());
    // Prefix and suffix are matched with their case. Without one match the list stays empty, and
    // the built-in rows are not added either.
    EXPECT_TRUE(protocols::listedNames({"Kesta.ini", "protocol_x_bf.ini", "Protocol_y_BF.INI"}).isEmpty());
    // The name is what stands between "Protocol_" and "_BF.ini", and it may hold spaces.
    // Kesta.ini, the lower-case file and the one with an empty name drop out.
    const QStringList files{"Protocol_a_BF.ini", "Kesta.ini",          "Protocol_B_BF.ini",
                            "Protocol_DEFAULT_BF.ini", "Protocol_my cells_BF.ini", "Protocol_PBMC_BF.ini",
                            "protocol_c_bf.ini", "Protocol__BF.ini"};
    // Plain order compares character codes, so capital B comes before a, while the two built-ins
    // stay in front whatever their letters.
    EXPECT_EQ(protocols::listedNames(files), (QStringList{"DEFAULT", "PBMC", "B", "a", "my cells"}));
    // One user file alone still brings both built-in rows.
    EXPECT_EQ(protocols::listedNames({"Protocol_x_BF.ini"}), (QStringList{"DEFAULT", "PBMC", "x"}));
    EXPECT_TRUE(protocols::isBuiltIn("DEFAULT"));
    EXPECT_TRUE(protocols::isBuiltIn("PBMC"));
    EXPECT_FALSE(protocols::isBuiltIn("default"));
    EXPECT_FALSE(protocols::isBuiltIn("PBMC "));
}

// ---- dilution ----------------------------------------------------------------

struct ShownCase {
    const char* name;
    float mantissa;
    int exponent;
    // What the field shows: one decimal, kept below 10 by moving a factor of ten into the
    // exponent.
    float shownMantissa;
    int shownExponent;
};

class DilutionShown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(DilutionShown, OneDecimalAndRoomInTheField)
{
    const ShownCase& c = GetParam();
    const dilution::Shown shown = dilution::shownConcentration(c.mantissa, c.exponent);
    EXPECT_FLOAT_EQ(shown.mantissa, c.shownMantissa);
    EXPECT_EQ(shown.exponent, c.shownExponent);
    // The concentration is worked out from the rounded pair, not from the input, so later
    // arithmetic agrees with what the user sees.
    EXPECT_FLOAT_EQ(shown.concentration, dilution::concentration(c.shownMantissa, c.shownExponent));
}

// 9.94 still shows as 9.9, but 9.95 would round to 10.0 and becomes 1.0 with the exponent raised
// from 5 to 6. Zero must pass through without being scaled.
INSTANTIATE_TEST_SUITE_P(
    Cases, DilutionShown,
    ::testing::Values(ShownCase{"Plain", 5.04f, 6, 5.0f, 6}, ShownCase{"RoundsUp", 5.05f, 6, 5.1f, 6},
                      ShownCase{"BelowTen", 9.94f, 5, 9.9f, 5}, ShownCase{"RoundsToTen", 9.95f, 5, 1.0f, 6},
                      ShownCase{"NineNinetyNine", 9.99f, 5, 1.0f, 6}, ShownCase{"Zero", 0.0f, 0, 0.0f, 0}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

TEST(Dilution, RangesIncludeBothEnds)
{
    EXPECT_TRUE(dilution::mantissaInRange(dilution::fieldFloat("1")));
    EXPECT_TRUE(dilution::mantissaInRange(dilution::fieldFloat("9.9")));
    EXPECT_FALSE(dilution::mantissaInRange(dilution::fieldFloat("0.9")));
    EXPECT_FALSE(dilution::mantissaInRange(dilution::fieldFloat("9.91")));
    // As a float, 0.01 lies slightly below the double 0.01. A lower bound compared in double would
    // therefore shut out the very value that the range includes.
    EXPECT_TRUE(dilution::volumeInRange(dilution::fieldFloat("0.01")));
    EXPECT_TRUE(dilution::volumeInRange(dilution::fieldFloat("1000")));
    EXPECT_FALSE(dilution::volumeInRange(dilution::fieldFloat("0.00")));
    EXPECT_FALSE(dilution::volumeInRange(1000.1f));
    // Text that is no number counts as 0.
    EXPECT_EQ(dilution::fieldFloat("1..2"), 0.0f);
    EXPECT_EQ(dilution::fieldFloat(""), 0.0f);
    EXPECT_EQ(dilution::fieldFloat("."), 0.0f);
    EXPECT_EQ(dilution::fieldInt("x"), 0);
    EXPECT_EQ(dilution::fieldInt("7"), 7);
}

TEST(Dilution, SampleVolumeAndMessages)
{
    // The calculation starts from the shown 5.0e6, not from 5.04e6. The sample is desired /
    // current * volume = 1e6 / 5e6 * 1 = 0.2 mL, and the buffer is the rest, 0.8 mL.
    const float c = dilution::shownConcentration(5.04f, 6).concentration;
    dilution::Outcome o = dilution::calculate(c, 1.0f, 6, 1.0f);
    EXPECT_EQ(o.kind, dilution::Outcome::Result);
    EXPECT_EQ(s(dilution::messageText(o)), "Dilute 0.2 mL of cell sample in 0.8 mL of buffer.");

    // Equality is allowed: the whole volume is sample and the buffer is 0.
    o = dilution::calculate(c, 5.0f, 6, 1.0f);  // desired equal to current
    EXPECT_EQ(s(dilution::messageText(o)), "Dilute 1 mL of cell sample in 0 mL of buffer.");

    // 5.1e6 is one step of the shown decimal above 5.0e6 and is already refused.
    o = dilution::calculate(c, 5.1f, 6, 1.0f);
    EXPECT_EQ(o.kind, dilution::Outcome::Exceeds);
    EXPECT_EQ(s(dilution::messageText(o)), "Desired concentration cannot exceed current concentration");

    // 1 out of 9.9e9 needs about 1e-10 mL, which rounds to 0 and so counts as out of range.
    o = dilution::calculate(dilution::concentration(9.9f, 9), 1.0f, 0, 1.0f);
    EXPECT_EQ(o.kind, dilution::Outcome::OutOfRange);
    EXPECT_EQ(s(dilution::messageText(o)), "Out of range: the calculated volume is < 0.001");

    // S rounds to 0.001: 0.0005 reaches the smallest volume, 0.0004 does not.
    EXPECT_EQ(dilution::calculate(1.0e6f, 5.0f, 2, 1.0f).kind, dilution::Outcome::Result);
    // 4e2 / 1e6 = 0.0004 rounds down to 0, while 5e2 / 1e6 = 0.0005 above rounds up to 0.001.
    EXPECT_EQ(dilution::calculate(1.0e6f, 4.0f, 2, 1.0f).kind, dilution::Outcome::OutOfRange);

    // No count yet: every desired concentration exceeds 0.
    EXPECT_EQ(dilution::calculate(0.0f, 1.0f, 0, 1.0f).kind, dilution::Outcome::Exceeds);
    // An outcome that no calculation has filled gives an empty text, so nothing misleading is
    // displayed.
    EXPECT_TRUE(dilution::messageText(dilution::Outcome()).isEmpty());
}

}  // namespace
