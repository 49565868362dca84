// One rendering whatever DPI the X server reports. Each screenshot program (every screen of
// kesta and lensbench) runs under three Xvfb servers started with -dpi 72, 96 and 133; the
// pictures of every screen must be pixel-equal (outside the areas a shot names as varying:
// growing progress bars, the live clock), and every text of every screen must show whole,
// measured with the widget's or the painter's own font metrics, except the few whose box and
// font are both given and cannot hold them (listed below with the reason).
#include "Pictures.h"
#include "text_fit.h"
#include "xvfb_server.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace {

const int kDpis[] = {72, 96, 133};

// Texts whose box and font are both fixed for the screen and cannot hold them; the box and
// the text stay as they are. Keyed by where they are ("Class OBJECT_NAME" or "Class painted
// x,y wxh").
const std::map<QString, const char*> kCannotFit = [] {
    std::map<QString, const char*> m = {
        {"QTextEdit EDIT_FILENAME",
         "save and print: 538x55 field at 35 points, names of up to 23 characters (about 17 show)"},
    };
    // The review's stored results: rectangles 12 pixels high at 12 points (16 pixels): the top
    // and bottom rows of the ink are clipped.
    for (int top : {140, 166, 192, 218, 244, 270, 296, 322, 348})
        m[QStringLiteral("ReviewDlg painted 633,%1 200x12").arg(top)] = "review: result lines 12 pixels high at 12 points";
    return m;
}();

struct ProgramRun {
    QString folder;
    int status = -1;
    QString output;
};

// Runs `program` under an Xvfb server of its own at each DPI, the three at once.
std::map<int, ProgramRun> runAtEveryDpi(const QString& program, const QString& outRoot)
{
    std::map<int, std::unique_ptr<XvfbServer>> servers;
    std::map<int, std::unique_ptr<QProcess>> children;
    std::map<int, ProgramRun> runs;
    for (int dpi : kDpis) {
        auto server = std::make_unique<XvfbServer>();
        const QString display = server->start({"-dpi", QString::number(dpi)});
        ProgramRun& run = runs[dpi];
        run.folder = outRoot + QStringLiteral("/dpi%1").arg(dpi);
        if (display.isEmpty()) {
            run.output = QStringLiteral("no Xvfb server");
            continue;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KESTA_SHOTS_MASK", "1");
        env.insert("KESTA_SHOTS_SETTLE_MS", "150");
        env.remove("QT_FONT_DPI");  // the programs fix it themselves
        env.remove("KESTA_ROOT");
        auto child = std::make_unique<QProcess>();
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QStringLiteral(KESTA_BINARY_DIR "/tests/") + program, {run.folder});
        servers[dpi] = std::move(server);
        children[dpi] = std::move(child);
    }
    for (auto& [dpi, child] : children) {
        if (!child->waitForFinished(240000))
            child->kill();  // this test's own child
        child->waitForFinished(5000);
        runs[dpi].output = QString::fromLocal8Bit(child->readAll());
        runs[dpi].status = child->exitStatus() == QProcess::NormalExit ? child->exitCode() : -1;
    }
    return runs;
}

// "where<TAB>text<TAB>need" of each cut text of a run (its texts-cut file without the shot column).
std::set<QString> cutTexts(const QString& folder, const QString& program)
{
    std::set<QString> cuts;
    QFile f(folder + "/texts-cut-" + program + ".txt");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("(no texts-cut file)")};
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.isEmpty())
            cuts.insert(line.section('\t', 1));
    }
    return cuts;
}

std::string lines(const std::set<QString>& texts)
{
    std::string out;
    for (const QString& t : texts)
        out += t.toStdString() + "\n";
    return out;
}

QString differences(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    QRect box;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++n;
                box |= QRect(x, y, 1, 1);
            }
    return QStringLiteral("%1 pixels differ within %2,%3 %4x%5").arg(n).arg(box.x()).arg(box.y()).arg(box.width()).arg(
        box.height());
}

// The measure: whole lines within the width, ink within the height.
TEST(TextFits, WidthAndInkAgainstTheBox)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    const QFontMetrics fm(font);
    ASSERT_EQ(fm.height(), 19) << "12 points are 16 pixels at 96 dpi";
    const QString date = QStringLiteral("19 Dec., 2026 04:44");
    const int wide = fm.boundingRect(QRect(0, 0, 400, 30), Qt::AlignLeft, date).width();
    EXPECT_TRUE(fit::textFits(fm, QRect(0, 0, wide, 30), Qt::AlignLeft | Qt::AlignVCenter, date));
    EXPECT_FALSE(fit::textFits(fm, QRect(0, 0, wide - 1, 30), Qt::AlignLeft | Qt::AlignVCenter, date));
    // Ink, not line spacing: from the top of a box the ink ends at ascent + its lowest row.
    const int deep = fm.ascent() + fm.tightBoundingRect(date).bottom() + 1;
    EXPECT_TRUE(fit::textFits(fm, QRect(0, 0, 300, deep), Qt::AlignLeft | Qt::AlignTop, date));
    EXPECT_FALSE(fit::textFits(fm, QRect(0, 0, 300, deep - 1), Qt::AlignLeft | Qt::AlignTop, date));
    // The header line (170x17) holds its 19-pixel line; a 12-pixel review line does not.
    EXPECT_TRUE(fit::textFits(fm, QRect(625, 42, 170, 17), Qt::AlignVCenter, date));
    EXPECT_FALSE(fit::textFits(fm, QRect(633, 140, 200, 12), Qt::AlignVCenter, QStringLiteral("5.04x10e6 cells/mL")));
    // Wrapped: every line inside, line spacing included.
    const QString two = QStringLiteral("Counting, please wait.");
    EXPECT_TRUE(fit::textFits(fm, QRect(0, 0, 120, 2 * fm.lineSpacing()), Qt::AlignLeft | Qt::TextWordWrap, two));
    EXPECT_FALSE(fit::textFits(fm, QRect(0, 0, 120, fm.lineSpacing()), Qt::AlignLeft | Qt::TextWordWrap, two));
}

class ScreensAtEveryDpi : public ::testing::TestWithParam<const char*> {};

TEST_P(ScreensAtEveryDpi, SamePicturesAndWholeTexts)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const std::map<int, ProgramRun> runs = runAtEveryDpi(QString::fromLatin1(GetParam()), out.path());
    for (const auto& [dpi, run] : runs)
        ASSERT_EQ(run.status, 0) << "-dpi " << dpi << ":\n" << run.output.toStdString();

    const ProgramRun& reference = runs.at(96);
    const QStringList shots = QDir(reference.folder).entryList({"*.png"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(shots.isEmpty());
    for (const auto& [dpi, run] : runs) {
        EXPECT_EQ(QDir(run.folder).entryList({"*.png"}, QDir::Files, QDir::Name), shots) << "-dpi " << dpi;
        for (const QString& shot : shots) {
            const QImage expected(reference.folder + "/" + shot);
            const QImage seen(run.folder + "/" + shot);
            ASSERT_FALSE(expected.isNull()) << shot.toStdString();
            EXPECT_TRUE(seen == expected) << shot.toStdString() << " at -dpi " << dpi << ": "
                                          << differences(seen, expected).toStdString();
        }
    }

    const QString program = QString::fromLatin1(GetParam());
    const std::set<QString> cuts = cutTexts(reference.folder, program);
    for (const auto& [dpi, run] : runs)
        EXPECT_TRUE(cutTexts(run.folder, program) == cuts)
            << "-dpi " << dpi << ":\n" << lines(cutTexts(run.folder, program)) << "at -dpi 96:\n" << lines(cuts);
    for (const QString& cut : cuts)
        EXPECT_TRUE(kCannotFit.count(cut.section('\t', 0, 0)))
            << "text cut: " << cut.toStdString();
}

const char* const kPrograms[] = {"kesta_screenshots", "kesta_results_screenshots", "save_screenshots",
                                 "setup_screenshots", "count_screenshots", "lensbench_screenshots"};

INSTANTIATE_TEST_SUITE_P(Programs, ScreensAtEveryDpi, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kpics::renderAt96Dpi();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
