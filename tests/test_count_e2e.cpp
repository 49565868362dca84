// The count end to end: kesta (with the frame hook) as a child process under its own Xvfb on the
// simulated instrument, driven by xdotool: home COUNT -> live view -> COUNT -> results -> log
// record (read back with Python's csv module) -> histogram, image, tags -> NEXT COUNT -> HOME.
// The shown live and dead numbers are the engine's count of the frame the counting thread used.
// A dead sensor from home ends on the home screen.
#include "CellCounter.h"
#include "CountResults.h"
#include "DefaultCount.h"
#include "IniReaderWriter.h"
#include "Protocol.h"
#include "SlideScene.h"

#include "program_under_xvfb.h"

#include <QCoreApplication>
#include <QImage>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using ptest::readAll;
using ptest::waitFor;
using ptest::writeAll;

class CountE2e : public ptest::ProgramUnderXvfb {
protected:
    CountE2e()
        : ProgramUnderXvfb(QStringList())
    {
    }
    // As an instrument is installed: settings, the DEFAULT and PBMC protocols, calibration;
    // and the folder the frame hook dumps the counted frames into.
    void layOutRoot() override
    {
        ASSERT_NO_FATAL_FAILURE(layOutInstalled());
        QDir().mkpath(at("/frames"));
    }
    void start(const QString& scene = QString(), const QString& faults = QString())
    {
        QProcessEnvironment env = environment();
        env.insert("KESTA_TEST_FRAME_DIR", at("/frames"));
        env.insert("LANG", "C.UTF-8");
        env.insert("LC_ALL", "C.UTF-8");
        if (!scene.isEmpty())
            env.insert("KESTA_SIM_SCENE", scene);
        if (!faults.isEmpty())
            env.insert("KESTA_SIM_FAULTS", faults);
        ProgramUnderXvfb::start(QStringLiteral(KESTA_COUNTHOOK_PROGRAM), env);
    }
    // The count screen: the visible full-screen "Dialog" once the splash has gone.
    bool countShown() { return shown("Dialog", 800); }
    // A visible 480x299 popup ("Dialog") at (px, py).
    bool popupAt(int px, int py) { return shown("Dialog", 480, 299, px, py); }
    QStringList logRecord()
    {
        // The log read back with Python's csv module: the fields of the last record.
        QProcess py;
        py.start("python3", {"-c",
                             "import csv,sys\nrows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                             "print(len(rows)-1)\nprint('\\n'.join(rows[-1]) if len(rows)>1 else '')",
                             at("/root/Kesta/Kesta_CountingResult.csv")});
        py.waitForFinished(20000);
        return QString::fromUtf8(py.readAllStandardOutput()).split('\n');
    }
    int records()
    {
        const QStringList r = logRecord();
        return r.isEmpty() ? -1 : r.first().toInt();
    }
    // The engine's count of a dumped frame with the protocol of the count.
    void countFrame(const QString& path, int& live, int& dead)
    {
        const QByteArray frame = readAll(path);
        ASSERT_EQ(frame.size(), 2592 * 1944 * 3);
        countBytes(frame, live, dead);
    }
    // The engine's count of a frame with what kesta counts with in this root: the current
    // protocol's file as COUNT reads it, the volume factor and the lens magnification.
    void countBytes(const QByteArray& frame, int& live, int& dead)
    {
        const std::string ini = at("/root/Kesta/Kesta.ini").toStdString();
        std::string protocol, volume, magnification;
        ReadPrivateProfileString("Protocol Name", "Name", "", protocol, ini);
        ReadPrivateProfileString("Volume Factor", "Factor", "1", volume, ini);
        ReadPrivateProfileString("Lens Magnification", "Magnification", "1", magnification, ini);
        const QString name = QString::fromStdString(protocol);
        const protocol_t p = kproto::readProtocolFile(
            name, at("/root/Kesta/Protocol_" + name + "_BF.ini").toStdString(), kproto::Reader::Count);
        // Settings files hold numbers with a decimal point whatever the locale.
        Corvane::CellCounter engine(3, 1944, 2592, QByteArray::fromStdString(volume).toFloat(),
                                    QByteArray::fromStdString(magnification).toFloat(), 1.4f);
        engine.setSizeCalibration(0.923f, -3.0183f);
        engine.setCircleThickness(2);
        std::vector<unsigned char> copy(frame.begin(), frame.end());
        engine.setImageData(copy.data(), 19, false);
        engine.setImageData(copy.data(), 0, false);
        const kcount::CountSettings s = kcount::countSettings(p);
        float size = 0, intensity = 0;
        live = dead = 0;
        if (engine.findObjects3(s.minSize, s.maxSize, s.roundness, 1.5f, s.brightnessLimit, 200, 50.0f,
                                float(s.declusteringLevel), 6, s.centreCircleFactor, s.brightnessRatio, live, dead, size,
                                intensity, s.declusteringOn, false, 0) < 0)
            live = dead = 0;
    }

    // Home COUNT, then COUNT on the live view once it has its first frame; true when the record
    // is logged.
    bool countFromHome(const char* liveShot)
    {
        if (!waitFor([&] { return shown("HomeDlg"); }, 30000) || !waitFor([&] { return !countShown(); }, 10000))
            return false;
        click(2 + 98, 97 + 187);  // home COUNT
        if (!waitFor([&] { return countShown(); }, 30000) || !waitForLiveView())
            return false;
        if (liveShot)
            screenshot(liveShot);
        click(2 + 99, 80 + 40);  // COUNT
        return waitFor([&] { return records() == 1; }, 240000);
    }

};

TEST_F(CountE2e, HomeCountResultsLogNextCountHome)
{
    start();
    ASSERT_TRUE(countFromHome("count-live.png")) << "no record logged";
    ASSERT_TRUE(waitForResults()) << "no results shown";
    screenshot("count-results.png");

    const QStringList rec = logRecord();
    ASSERT_GE(rec.size(), 12);
    // Name, Date, Total, Live, Dead, Viability, Average size, Protocol, Total num, Live num, Dead num
    EXPECT_EQ(rec[1], QString());
    EXPECT_EQ(rec[8], QStringLiteral("DEFAULT"));
    const int loggedLive = rec[10].toInt(), loggedDead = rec[11].toInt();
    EXPECT_EQ(rec[9].toInt(), loggedLive + loggedDead);
    EXPECT_GT(loggedLive + loggedDead, 0);

    const QStringList frames = QDir(at("/frames")).entryList({"frame-*.rgb"}, QDir::Files, QDir::Name);
    ASSERT_EQ(frames.size(), 1);
    int live = -1, dead = -1;
    countFrame(at("/frames/") + frames.first(), live, dead);
    EXPECT_EQ(live, loggedLive);
    EXPECT_EQ(dead, loggedDead);

    // Each view of the results is told by its buttons' faces, painted with the view.
    const QString after = QStringLiteral("after_count/UI/after_count/");
    click(2 + 99, 241 + 40);  // GRAPH
    ASSERT_TRUE(waitForPicture({695, 287, 90, 98}, "graph/UI/graph/apply 1.png")) << "no histogram";
    screenshot("count-histogram.png");
    click(2 + 99, 160 + 40);  // REVIEW_OR_IMAGE: the image view under the chart is the list; again: image
    ASSERT_TRUE(waitForPicture({2, 160, 199, 80}, after + "image 1.png")) << "no results list";
    click(2 + 99, 160 + 40);
    ASSERT_TRUE(waitForPicture({695, 92, 86, 91}, after + "tag1.png")) << "no image view";
    click(695 + 43, 92 + 45);  // TAG
    ASSERT_TRUE(waitForPicture({695, 92, 86, 91}, after + "tag_on1.png")) << "no tags";
    screenshot("count-tagged.png");
    click(695 + 43, 190 + 45);  // ZOOM 4 -> 1: the navigator box covers most of its frame
    ASSERT_TRUE(waitForPicture({695, 190, 86, 91}, after + "zoom 1x1.png")) << "no zoom 1";
    screenshot("count-navigator.png");

    click(2 + 99, 80 + 40);  // NEXT COUNT
    ASSERT_TRUE(waitForLiveView()) << "no live view after NEXT COUNT";
    click(2 + 99, 2 + 39);  // HOME
    EXPECT_TRUE(waitFor([&] { return !countShown(); }, 20000));
    EXPECT_TRUE(shown("HomeDlg"));
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(process.state(), QProcess::Running);
}

// A count saved end to end: SAVE/PRINT, all three outputs chosen, "A1" typed on the
// on-screen keyboard, SAVE: the files land in the stick's folder A1, the last log
// record takes the name, nothing stays in the application directory.
TEST_F(CountE2e, CountSavedToTheStick)
{
    writeAll(at("/sim/usb-stick"), "free-mib=500\n");
    start();
    ASSERT_TRUE(countFromHome(nullptr)) << "no record logged";
    ASSERT_NO_FATAL_FAILURE(saveDialogWithNameA1());
    for (int x0 : {201, 400, 599})
        click(x0 + 99, 2 + 39);  // TAGGED IMAGE, RAW IMAGE, PDF REPORT
    const QRect outputs[] = {{201, 2, 198, 78}, {400, 2, 198, 78}, {599, 2, 199, 78}};
    const char* chosen[] = {"analyzedimage-1.png", "rawimage-1.png", "report-1.png"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(waitForPicture(outputs[i], QStringLiteral("save_print/UI/save_print/") + chosen[i])) << chosen[i];
    screenshot("save-print-e2e.png");
    const int saving = mark();
    click(654 + 72, 278 + 66);  // SAVE
    const QString folder = at("/sim/stick/A1/");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + "A1.pdf"); }, 120000)) << "no report on the stick";
    EXPECT_TRUE(QFile::exists(folder + "A1_TAG.tif"));
    EXPECT_TRUE(QFile::exists(folder + "A1_RAW.tif"));
    EXPECT_TRUE(QDir(at("/root/Kesta")).entryList({"*.tif", "*.pdf"}, QDir::Files).isEmpty());
    ASSERT_TRUE(waitFor([&] { return logRecord().value(1) == "A1"; }, 10000));
    // The report is the last output: its saving popup is the last to go.
    ASSERT_TRUE(waitAllWent(saving, kPopup)) << windowLog.text().toStdString();
    screenshot("save-print-e2e-after.png");
    // The report of a real count, for a look with pdftoppm.
    QFile::remove(QStringLiteral(KESTA_BINARY_DIR "/screenshots/save-print-e2e.pdf"));
    QFile::copy(folder + "A1.pdf", QStringLiteral(KESTA_BINARY_DIR "/screenshots/save-print-e2e.pdf"));
    EXPECT_EQ(process.state(), QProcess::Running);
}

TEST_F(CountE2e, SceneFileCountsLikeTheEngine)
{
    // A slide of another seed as an image file: the counts shown are within 2 % of the engine's
    // count of that image with the same protocol.
    sim::SlideParams params;
    params.seed = 7;
    params.cellCount = 900;
    const sim::SlideScene slide = sim::generateSlide(params);
    const QImage image(slide.rgb.data, slide.rgb.cols, slide.rgb.rows, int(slide.rgb.step), QImage::Format_RGB888);
    const QString scene = at("/scene.png");
    ASSERT_TRUE(image.save(scene));
    start(scene);
    ASSERT_TRUE(countFromHome(nullptr)) << "no record logged";
    const QStringList rec = logRecord();
    ASSERT_GE(rec.size(), 12);
    const int shownLive = rec[10].toInt(), shownDead = rec[11].toInt();

    const QImage file = QImage(scene).convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    for (int y = 0; y < file.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(file.constScanLine(y)), file.width() * 3);
    int live = -1, dead = -1;
    countBytes(bytes, live, dead);
    ASSERT_GT(live, 0);
    ASSERT_GT(dead, 0);
    EXPECT_LE(std::abs(shownLive - live), std::max(1, live * 2 / 100)) << shownLive << " shown, " << live << " direct";
    EXPECT_LE(std::abs(shownDead - dead), std::max(1, dead * 2 / 100)) << shownDead << " shown, " << dead << " direct";
}

// The scene maker's expectations are for the protocols an instrument is installed with: its
// table holds every installed protocol file with the values a count reads from it.
TEST(InstalledProtocols, AreTheOnesTheSceneMakerExpectsFor)
{
    const QString kesta = QStringLiteral(KESTA_SOURCE_DIR "/sim/install/root/Kesta/");
    QStringList files = QDir(kesta).entryList({"Protocol_*_BF.ini"}, QDir::Files, QDir::Name);
    for (const sim::defaults::InstalledProtocol& m : sim::defaults::kInstalledProtocols) {
        SCOPED_TRACE(m.name);
        const QString file = "Protocol_" + QString::fromLatin1(m.name) + "_BF.ini";
        ASSERT_TRUE(files.removeOne(file)) << file.toStdString() << " is not installed";
        const kcount::CountSettings s = kcount::countSettings(
            kproto::readProtocolFile(QString::fromLatin1(m.name), (kesta + file).toStdString(), kproto::Reader::Count));
        EXPECT_EQ(s.liveCellDetection, m.liveCellDetectionLevel);
        EXPECT_EQ(s.centreCircleFactor, m.centreCircleFactor);
        EXPECT_EQ(s.brightnessRatio, m.brightnessRatio);
        EXPECT_EQ(s.minSize, m.minSize);
        EXPECT_EQ(s.maxSize, m.maxSize);
        EXPECT_EQ(s.roundness, m.roundness);
        EXPECT_EQ(s.declusteringLevel, m.declusteringLevel);
    }
    EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString() << ": no expectation printed for these";
}

// make-scene.sh --help names the script, as its user typed it, not the program in the build folder.
TEST(SceneMaker, HelpNamesTheScript)
{
    QProcess maker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_BUILD_DIR", KESTA_BINARY_DIR);
    maker.setProcessEnvironment(env);
    maker.setWorkingDirectory(KESTA_SOURCE_DIR);
    maker.start("bash", {"scripts/make-scene.sh", "--help"});
    ASSERT_TRUE(maker.waitForFinished(120000));
    const QString usage = QString::fromLocal8Bit(maker.readAllStandardOutput()).section('\n', 0, 0);
    EXPECT_EQ(usage.toStdString(), "Usage: scripts/make-scene.sh [options]");
}

// What scripts/make-scene.sh printed a count with one protocol should give.
struct PrintedCount {
    int total = -1, live = -1, dead = -1;
    double viability = -1;
};

// A scene made with scripts/make-scene.sh, counted through the screens with each installed
// protocol (the current one as LOAD stores it), gives the numbers the maker printed for it:
// live, dead and total within 2 % (at least one cell), or within what the maker says the clumps
// of dead cells that declustering does not split may change (fewer dead, more live); the
// viability within 2 % of its value over that range.
class MadeScene : public CountE2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(MadeScene, CountsAsTheMakerPrinted)
{
    const QString protocol = QString::fromLatin1(GetParam());
    const QString scene = at("/made.png");
    QProcess maker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_BUILD_DIR", KESTA_BINARY_DIR);
    maker.setProcessEnvironment(env);
    maker.start("bash", {KESTA_SOURCE_DIR "/scripts/make-scene.sh", "-o", scene, "--cells", "1200", "--viability", "70",
                         "--clumps", "5", "--seed", "3"});
    ASSERT_TRUE(maker.waitForFinished(120000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    const QString out = QString::fromLocal8Bit(maker.readAllStandardOutput());
    QMap<QString, PrintedCount> printed;
    const QRegularExpression line(
        QStringLiteral("^(\\w+): total (\\d+), live (\\d+), dead (\\d+), viability ([0-9.]+) %"),
        QRegularExpression::MultilineOption);
    for (auto m = line.globalMatch(out); m.hasNext();) {
        const QRegularExpressionMatch c = m.next();
        printed[c.captured(1)] = {c.captured(2).toInt(), c.captured(3).toInt(), c.captured(4).toInt(),
                                  c.captured(5).toDouble()};
    }
    const QRegularExpressionMatch clumps =
        QRegularExpression(QStringLiteral("\\((\\d+) of the dead cells are in (\\d+) clumps? ")).match(out);
    const int unsplit = clumps.captured(1).toInt(), unsplitClumps = clumps.captured(2).toInt();
    ASSERT_TRUE(printed.contains("DEFAULT") && printed.contains("PBMC")) << out.toStdString();
    const PrintedCount p = printed[protocol];
    ASSERT_EQ(p.total, p.live + p.dead);
    ASSERT_GT(p.live, 0);
    // On this slide the protocols differ: DEFAULT finds the dead cells that PBMC calls live.
    ASSERT_GT(printed["DEFAULT"].dead, 10 * std::max(1, printed["PBMC"].dead)) << out.toStdString();
    ASSERT_EQ(QImage(scene).size(), QSize(2592, 1944));

    WritePrivateProfileString("Protocol Name", "Name", protocol.toStdString(), at("/root/Kesta/Kesta.ini").toStdString());
    start(scene);
    ASSERT_TRUE(countFromHome(nullptr)) << "no record logged";
    const QStringList rec = logRecord();
    ASSERT_GE(rec.size(), 12);
    EXPECT_EQ(rec[8], protocol);
    const int total = rec[9].toInt(), live = rec[10].toInt(), dead = rec[11].toInt();
    const double viability = rec[6].chopped(1).toDouble();
    const auto within = [](int shown, int expected, int fewer, int more) {
        const int bound = std::max(1, expected * 2 / 100);
        return shown >= expected - fewer - bound && shown <= expected + more + bound;
    };
    EXPECT_TRUE(within(live, p.live, 0, unsplitClumps)) << "live: " << live << " shown, " << p.live << " printed";
    EXPECT_TRUE(within(dead, p.dead, unsplit, 0)) << "dead: " << dead << " shown, " << p.dead << " printed";
    EXPECT_TRUE(within(total, p.total, unsplit, 0)) << "total: " << total << " shown, " << p.total << " printed";
    const double most = 100.0 * (p.live + unsplitClumps) / std::max(1, p.total - unsplit + unsplitClumps);
    EXPECT_GE(viability, p.viability * 0.98) << viability << " shown, " << p.viability << " printed";
    EXPECT_LE(viability, most * 1.02) << viability << " shown, " << p.viability << " printed";
}

INSTANTIATE_TEST_SUITE_P(Protocols, MadeScene, ::testing::Values("DEFAULT", "PBMC"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// PRINT on the simulated instrument: the receipt printer's paper file holds the report of the
// count, byte for byte; only the header date (the clock's) is matched by its form. The protocol
// block is the protocol file as it stands: a file edited by hand to "05" and without
// [Roundness] prints "05" and the report's own 0 (the count used 5 and 60).
TEST_F(CountE2e, PrintedReportLandsOnThePrintersPaper)
{
    writeAll(at("/root/Kesta/Protocol_DEFAULT_BF.ini"),
             "[Declustering Level]\nLevel=30\n[Dilution Factor]\nFactor=2\n[Live Cell Detection]\nValue=1\n"
             "[Max Cell Size]\nSize=60\n[Min Cell Size]\nSize=3\n[Noise Reduction]\nReduction=05\n");
    start();
    ASSERT_TRUE(countFromHome(nullptr)) << "no record logged";
    ASSERT_NO_FATAL_FAILURE(saveDialogWithNameA1());
    // The save screen takes the keys' clicks and PRINT in order: the name is typed by then.
    click(599 + 99, 81 + 31);  // PRINT
    const QString paper = at("/sim/printer.txt");
    ASSERT_TRUE(waitFor([&] { return readAll(paper).endsWith("===========================\n\n\n\n\n"); }, 60000))
        << readAll(paper).toStdString();
    // PRINT writes the paper on the screen's own thread: once BACK (taken after it) has closed
    // the save screen, the paper holds all that PRINT wrote.
    const int printedBy = mark();
    click(2 + 99, 2 + 39);  // BACK
    ASSERT_TRUE(waitUnmappedSince(printedBy, kSaveScreen)) << windowLog.text().toStdString();
    const QByteArray printed = readAll(paper);

    const QStringList rec = logRecord();
    ASSERT_GE(rec.size(), 12);
    // The log's "2.35E06" is the report's "2.35x10e6"; its "84.1%" the report's "84.1 %".
    auto concentration = [](const QString& logged) {
        const QStringList parts = logged.split('E');
        return parts.value(0) + "x10e" + QString::number(parts.value(1).toInt()) + " cells/mL";
    };
    const QList<QByteArray> lines = printed.split('\n');
    const QRegularExpression dateForm("^Date: \\d\\d [A-Z][a-z]{2}\\.?, \\d{4} \\d\\d:\\d\\d$");
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(dateForm.match(QString::fromLatin1(lines[3])).hasMatch()) << lines[3].toStdString();
    const QString expected = "Cell Count Report\n===========================\nFile name: A1\n" +
                             QString::fromLatin1(lines[3]) + "\n\nCell count results\n-----------------\n" +
                             "[Total]: " + concentration(rec[3]) + "\n[Live]: " + concentration(rec[4]) +
                             "\n[Dead]: " + concentration(rec[5]) + "\nViability: " + rec[6].chopped(1) +
                             " %\nAvg. size: " + rec[7] + " um\nTotal #: " + rec[9] + " cells\nLive #: " + rec[10] +
                             " cells\nDead #: " + rec[11] + " cells\nDil. factor: 2\n\nProtocol\n-----------------\n"
                             "Protocol name: DEFAULT\nNoise reduction: 05\nLive cell sensitivity: 1\nRoundness: 0\n"
                             "Min. cell size: 3\nMax. cell size: 60\nSize gating: 3 ~ 60 um\n"
                             "===========================\n\n\n\n\n";
    EXPECT_EQ(printed.toStdString(), expected.toLatin1().toStdString());
    EXPECT_EQ(process.state(), QProcess::Running);
}

// A sensor that sends only pink frames: home COUNT shows the count screen saying that the camera
// is being restarted, then one camera-error popup, whose OK leads to the home screen with its
// buttons working (POWER asks, CANCEL stays). One error-log line per failed check, no record.
TEST_F(CountE2e, DeadSensorFromHomeEndsAtTheHomeScreen)
{
    start(QString(), "video-pink-frames");
    ASSERT_TRUE(waitFor([&] { return shown("HomeDlg") && !countShown(); }, 30000));
    click(2 + 98, 97 + 187);  // home COUNT
    ASSERT_TRUE(waitFor([&] { return countShown() || popupAt(156, 90); }, 60000));
    ASSERT_TRUE(waitFor([&] { return popupAt(156, 90); }, 60000));
    screenshot("count-camera-error.png");
    click(156 + 174 + 66, 90 + 214 + 21);  // OK
    ASSERT_TRUE(waitFor([&] { return !popupAt(156, 90) && !countShown(); }, 20000));
    EXPECT_TRUE(shown("HomeDlg"));
    click(2 + 46, 0 + 47);  // POWER
    ASSERT_TRUE(waitFor([&] { return popupAt(153, 83); }, 10000));
    click(153 + 293 + 66, 83 + 214 + 21);  // CANCEL
    EXPECT_TRUE(waitFor([&] { return !popupAt(153, 83); }, 5000));
    const QStringList lines = errLog();
    EXPECT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(" image sensor does not response").size(), 3);
    EXPECT_EQ(lines.filter(" reboot(image sensor does not response)").size(), 1);
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(process.state(), QProcess::Running);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
