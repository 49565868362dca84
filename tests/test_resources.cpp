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
