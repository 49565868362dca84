// Every picture of kesta's table is in the bundle at its size and format, and
// every picture name that kesta's sources use is one of them.
#include "PictureTable.h"
#include "Pictures.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

QSet<QString> tableNames(const std::vector<kpics::PictureRow>& rows = kpics::kestaRows())
{
    QSet<QString> names;
    for (const kpics::Picture& p : kpics::expand(rows))
        names.insert(":/" + QString::fromStdString(p.name));
    return names;
}

// The picture names written in kesta's sources, forms and style sheets.
QSet<QString> namesInSources(std::initializer_list<const char*> folders = {"app", "results", "setup"})
{
    QSet<QString> names;
    const QRegularExpression re(QStringLiteral(R"(:/[^"'()<>\n]*\.(?:png|bmp|jpg))"));
    for (const char* folder : folders) {
        QDirIterator it(QStringLiteral(KESTA_SOURCE_DIR "/") + folder, {"*.cpp", "*.h", "*.ui"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            auto m = re.globalMatch(text);
            while (m.hasNext()) {
                const QString name = m.next().captured(0);
                if (!name.contains('%'))  // names completed at run time ("%1-1.png")
                    names.insert(name);
            }
        }
    }
    return names;
}

class Resources : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kpics::initKestaPictures(); }
};

TEST_F(Resources, EveryTablePictureLoadsAtItsSizeAndFormat)
{
    const auto pictures = kpics::expand(kpics::kestaRows());
    ASSERT_GE(pictures.size(), 60u);
    for (const kpics::Picture& p : pictures) {
        const QString name = ":/" + QString::fromStdString(p.name);
        SCOPED_TRACE(name.toStdString());
        QImageReader reader(name);
        QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
        if (suffix == "jpg")
            suffix = "jpeg";  // the name Qt's reader gives the format
        EXPECT_EQ(reader.format(), suffix);
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(img.width(), p.width);
        EXPECT_EQ(img.height(), p.height);
    }
}

TEST_F(Resources, NamesAreUniqueAndStatesExpand)
{
    const auto pictures = kpics::expand(kpics::kestaRows());
    EXPECT_EQ(tableNames().size(), int(pictures.size()));
    const QSet<QString> names = tableNames();
    for (const char* n : {":/home/UI/Home/count 1.png", ":/home/UI/Home/count 2.png", ":/home/UI/Home/count 3.png",
                          ":/message/buttons/UI/message/button/popup_ok_on.png",
                          ":/message/buttons/UI/message/button/popup_ok_off.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
}

// The date screen paints this picture over its keypad's free slot: an opaque
// white panel there looked like a sixth field that nothing fills.
TEST_F(Resources, DateScreenKeypadSlotIsClear)
{
    const QImage img(":/setup_datetime/UI/setup_datetime/point.png");
    ASSERT_FALSE(img.isNull());
    ASSERT_TRUE(img.hasAlphaChannel());
    for (const QPoint& at : {QPoint(0, 0), QPoint(img.width() / 2, img.height() / 2),
                             QPoint(img.width() - 1, img.height() - 1)})
        EXPECT_EQ(qAlpha(img.pixel(at)), 0) << at.x() << "," << at.y();
}

// The count screen's FOCUS + and FOCUS - are toggles that never show their state: disabled
// during a count they use picture 3 when on and 4 when off, and both must read as disabled
// (picture 4 drawn in the "on" look made the two greyed buttons look selected).
TEST_F(Resources, FocusButtonsLookDisabledOnOrOff)
{
    for (const char* base : {"focus up", "focus down"}) {
        const QString stem = QStringLiteral(":/before_count/UI/before_count/") + base;
        const QImage off(stem + " 4.png"), on(stem + " 3.png");
        ASSERT_FALSE(off.isNull()) << base;
        EXPECT_TRUE(off == on) << base << ": picture 4 differs from the disabled picture 3";
    }
}

// A chosen option is marked as LOOK.md's toggles are (light face, thick coloured border, a check
// mark in the top-right corner) and the other one is a filled tile: the staining option's two
// choices like the save and print outputs, not two close blues.
TEST_F(Resources, ChosenOptionsAreMarked)
{
    const auto gray = [](const QImage& img, int x, int y) { return qGray(img.pixel(x, y)); };
    const QString staining = QStringLiteral(":/setup_countingoptions/UI/setup_countingoptions/");
    const QString save = QStringLiteral(":/save_print/UI/save_print/");
    const struct { QString chosen, other; } options[] = {
        {staining + "with trypan 1.png", staining + "with trypan 2.png"},
        {staining + "without trypan 1.png", staining + "without trypan 2.png"},
        {save + "analyzedimage-1.png", save + "analyzedimage-2.png"},
        {save + "report-1.png", save + "report-2.png"},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.chosen.toStdString());
        const QImage chosen(o.chosen), other(o.other);
        ASSERT_FALSE(chosen.isNull());
        ASSERT_FALSE(other.isNull());
        const int mid = chosen.height() / 2;
        EXPECT_LT(gray(chosen, 6, mid), 140) << "border";
        EXPECT_GT(gray(chosen, 20, mid), 200) << "light face";
        EXPECT_LT(gray(other, 20, mid), 140) << "the other choice is a filled tile";
        // The check mark: dark strokes on the light face near the top-right corner.
        int dark = 0;
        for (int y = 12; y < 32; ++y)
            for (int x = chosen.width() - 40; x < chosen.width() - 12; ++x)
                dark += gray(chosen, x, y) < 140 ? 1 : 0;
        EXPECT_GT(dark, 15) << "check mark";
    }
}

// A working picture shows an empty track where its screen draws the growing bar, and its
// message stays clear of the bar at full length (the count screen's bar from (332, 283) up to
// 335x5 ran through "Counting, please wait.").
TEST_F(Resources, ProgressBarsRunInAnEmptyTrackClearOfTheText)
{
    const QString calibration = QStringLiteral(":/message/calibration/UI/message/calibration/");
    const struct { QString picture; QRect bar; } working[] = {
        // The count screen draws its picture at (201, 80): the bar is at (131, 203) in it.
        {":/before_count/UI/before_count/progress_counting.png", QRect(332 - 201, 283 - 80, 335, 5)},
        {calibration + "popup_calibrate_background_step1_progress.png", QRect(87, 242, 305, 8)},
        {calibration + "popup_calibrate_background_step2_progress.png", QRect(87, 242, 305, 8)},
        {":/message/save_print/UI/message/save_print/popup_saveprint_image_save.png", QRect(87, 242, 305, 8)},
        // The update screen's bar stands higher.
        {":/message/update/UI/message/update_software/popup_software_04.png", QRect(87, 232, 305, 8)},
    };
    for (const auto& w : working) {
        SCOPED_TRACE(w.picture.toStdString());
        const QImage img = QImage(w.picture).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(img.isNull());
        const QRgb inside = img.pixel(w.bar.topLeft());
        int uneven = 0;
        for (int y = w.bar.top(); y <= w.bar.bottom(); ++y)
            for (int x = w.bar.left(); x <= w.bar.right(); ++x)
                uneven += img.pixel(x, y) != inside ? 1 : 0;
        EXPECT_EQ(uneven, 0) << "the bar's place holds text or lines";
        // The track's edge, darker than its inside, all round.
        const QRect edge = w.bar.adjusted(-2, -2, 2, 2);
        for (const QPoint& at : {edge.topLeft(), edge.bottomRight(), QPoint(edge.center().x(), edge.top()),
                                 QPoint(edge.left(), edge.center().y())})
            EXPECT_LT(qGray(img.pixel(at)), qGray(inside) - 30) << at.x() << "," << at.y();
    }
}

// The point sizes of the texts drawn in a picture (kept in its "Text sizes" text).
QStringList textSizes(const QString& name)
{
    return QImage(name).text(QStringLiteral("Text sizes")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Texts that stand side by side read as one set when they have one size: the protocol table's
// seven column headings (two of them were drawn at 7 points beside 12), the headings of the
// counting log, the setup menu's buttons and the two staining choices.
TEST_F(Resources, TextsOfOneSetShareOneSize)
{
    const auto allEqual = [](const QStringList& sizes) {
        return !sizes.isEmpty() && sizes.count(sizes.first()) == sizes.size();
    };
    const QStringList headings = textSizes(":/protocol/UI/protocol/subtitle.png");
    EXPECT_EQ(headings.size(), 7);
    EXPECT_TRUE(allEqual(headings)) << headings.join(' ').toStdString();
    EXPECT_GE(headings.value(0).toDouble(), 9.0);
    const QStringList log = textSizes(":/previous_counts/UI/previous_counts/layer.png");
    EXPECT_TRUE(allEqual(log)) << log.join(' ').toStdString();

    const struct { const char* folder; std::vector<const char*> stems; } sets[] = {
        {":/setup/UI/setup/",
         {"staining option", "counting option", "date", "update", "update2-", "calibrate_background",
          "calibrate_background2-", "calibrate_autofocus", "calibrate_autofocus2-"}},
        {":/setup_countingoptions/UI/setup_countingoptions/", {"with trypan ", "without trypan "}},
    };
    for (const auto& set : sets) {
        QStringList sizes;
        for (const char* stem : set.stems)
            for (int state = 1; state <= 3; ++state)
                sizes += textSizes(QString::fromLatin1(set.folder) + stem + QString::number(state) + ".png");
        EXPECT_TRUE(allEqual(sizes)) << set.folder << ": " << sizes.join(' ').toStdString();
    }
}

// The date and time screen's title shows a clock (it showed the protocol's document).
TEST_F(Resources, DateTitleShowsAClock)
{
    const auto pictures = kpics::expand(kpics::kestaRows());
    const auto title = std::find_if(pictures.begin(), pictures.end(), [](const kpics::Picture& p) {
        return p.name == "setup_datetime/UI/setup_datetime/title.png";
    });
    ASSERT_NE(title, pictures.end());
    EXPECT_EQ(title->glyph, kpics::Glyph::Clock);
}

// The box round the pixels of `img` inside its 1-px edge that `ink` picks (empty when none does).
QRect inkBox(const QImage& img, const std::function<bool(QRgb)>& ink)
{
    QRect box;
    for (int y = 1; y < img.height() - 1; ++y)
        for (int x = 1; x < img.width() - 1; ++x)
            if (ink(img.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The histogram's axis-mode button (26x150 beside the y axis) shows the axis it has set, its
// caption written along the button at a size read at arm's length, on a filled face with rounded
// corners like every button; the normal and disabled pictures of both axes keep their caption
// inside the face, at one size. The cluster chart's caption in the same place is a caption, not
// a button: dark text on the white sheet, written along it too.
TEST_F(Resources, AxisButtonCaptionsFitTheButton)
{
    const QString graph = QStringLiteral(":/graph/UI/graph/");
    const struct { const char* name; bool button; } pictures[] = {
        {"cell number1.png", true}, {"cell number2.png", true},
        {"cell cncentration1.png", true}, {"cell cncentration2.png", true},
        {"cell cluster1.png", false},
    };
    QStringList buttonSizes;
    for (const auto& pic : pictures) {
        const QString name = graph + pic.name;
        SCOPED_TRACE(name.toStdString());
        const QImage img = QImage(name).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(26, 150));
        const QStringList sizes = textSizes(name);
        ASSERT_EQ(sizes.size(), 1);
        EXPECT_GE(sizes.first().toDouble(), 11.0) << "caption too small to read at arm's length";
        const bool normal = QString::fromLatin1(pic.name).endsWith("1.png");
        // The caption: pixels far from the face's own colour (taken at its top, clear of the text).
        const QRgb face = img.pixel(13, 2);
        const QRect caption = inkBox(
            img, [&](QRgb c) { return qAlpha(c) == 255 && std::abs(qGray(c) - qGray(face)) > 60; });
        ASSERT_FALSE(caption.isEmpty()) << "no caption";
        EXPECT_GT(caption.height(), 3 * caption.width()) << "not written along the button";
        EXPECT_TRUE(QRect(3, 5, 20, 140).contains(caption)) << "caption outside the face: " << caption.x() << ","
                                                            << caption.y() << " " << caption.width() << "x"
                                                            << caption.height();
        if (pic.button) {
            buttonSizes += sizes;
            EXPECT_LT(qAlpha(img.pixel(0, 0)), 128) << "no rounded corner";
            EXPECT_EQ(qAlpha(face), 255);
            if (normal)
                EXPECT_GT(qBlue(face) - qRed(face), 60) << "the face is not filled in a button colour";
        } else {
            EXPECT_EQ(img.pixel(13, 2), qRgb(255, 255, 255)) << "a caption on the white sheet";
        }
    }
    EXPECT_EQ(buttonSizes.count(buttonSizes.value(0)), buttonSizes.size()) << buttonSizes.join(' ').toStdString();
    EXPECT_FALSE(QImage(graph + "cell number1.png") == QImage(graph + "cell cncentration1.png"));
}

// The setup menu's information panel captions its six rows (software update date, version,
// background calibration date and value, autofocus calibration date, lens centre): no two rows
// share a caption, and each calibration's date row names its calibration.
TEST_F(Resources, SetupInfoRowsNameTheirCalibration)
{
    const auto& rows = kpics::kestaRows();
    const auto panel = std::find_if(rows.begin(), rows.end(), [](const kpics::PictureRow& r) {
        return std::string(r.name) == "setup/UI/setup/layer.png";
    });
    ASSERT_NE(panel, rows.end());
    const QStringList captions = QString::fromLatin1(panel->text).split('\n');
    ASSERT_EQ(captions.size(), 6);
    EXPECT_EQ(QSet<QString>(captions.begin(), captions.end()).size(), 6) << captions.join(" / ").toStdString();
    EXPECT_TRUE(captions[2].contains("Background")) << captions[2].toStdString();
    EXPECT_TRUE(captions[4].contains("Autofocus")) << captions[4].toStdString();
}

// The setup menu's COUNTING OPTION opens a screen titled as the button, and the screen names its
// ON/OFF switch (at 297..502, 174..227) by what it switches, to its left.
TEST_F(Resources, CountingOptionScreenIsNamedAsTheMenuAndItsSwitch)
{
    const auto& rows = kpics::kestaRows();
    const auto row = [&](const char* name) {
        return std::find_if(rows.begin(), rows.end(), [&](const kpics::PictureRow& r) { return std::string(r.name) == name; });
    };
    const auto button = row("setup/UI/setup/counting option%1.png");
    const auto title = row("setup/counting_options/UI/counting_options/countiog option title.png");
    ASSERT_NE(button, rows.end());
    ASSERT_NE(title, rows.end());
    EXPECT_EQ(std::string(title->text), std::string(button->text));

    const QImage back =
        QImage(":/setup/counting_options/UI/counting_options/bg.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(back.size(), QSize(800, 480));
    QRect caption;
    for (int y = 160; y < 240; ++y)
        for (int x = 0; x < 297; ++x)
            if (qGray(back.pixel(x, y)) < 100)
                caption |= QRect(x, y, 1, 1);
    EXPECT_GT(caption.width(), 100) << "no caption beside the switch";
    EXPECT_LT(caption.right(), 290);
}

TEST_F(Resources, EveryNameTheSourcesUseIsInTheBundle)
{
    const QSet<QString> table = tableNames();
    const QSet<QString> used = namesInSources();
    // MessageDlg, InitDlg and the home screen at least.
    EXPECT_TRUE(used.contains(":/message/camera/UI/popup_not detected.png"));
    EXPECT_TRUE(used.contains(":/common/UI/common/Shutting down.png"));
    for (const QString& name : used) {
        EXPECT_TRUE(table.contains(name)) << name.toStdString() << " is used but not in the picture table";
        EXPECT_FALSE(QImage(name).isNull()) << name.toStdString();
    }
}

}  // namespace

TEST(LensbenchResources, EveryPictureLoadsAndEveryNameLensbenchUsesIsInItsBundle)
{
    kpics::initLensbenchPictures();
    const auto pictures = kpics::expand(kpics::lensbenchRows());
    EXPECT_EQ(pictures.size(), 13u);  // the keyboard's background and its 12 key pictures
    for (const kpics::Picture& p : pictures) {
        const QImage img(":/" + QString::fromStdString(p.name));
        ASSERT_FALSE(img.isNull()) << p.name;
        EXPECT_EQ(img.size(), QSize(p.width, p.height)) << p.name;
    }
    const QSet<QString> table = tableNames(kpics::lensbenchRows());
    const QSet<QString> used = namesInSources({"lensbench"});
    EXPECT_TRUE(used.contains(":/UI/shift-4.png"));
    for (const QString& name : used)
        EXPECT_TRUE(table.contains(name)) << name.toStdString();
    // The keyboard's style sheet names its background without the slash.
    EXPECT_FALSE(QImage(":UI/back.png").isNull());
}
