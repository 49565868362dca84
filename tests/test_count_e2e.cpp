// The count end to end: kesta (with the frame hook) as a child process under its own Xvfb on the
// simulated instrument, driven by xdotool: home COUNT -> live view -> COUNT -> results -> log
// record (read back with Python's csv module) -> histogram, image, tags -> NEXT COUNT -> HOME.
// The shown live and dead numbers are the engine's count of the frame the counting thread used.
#include "CellCounter.h"
#include "CountResults.h"
#include "IniReaderWriter.h"
#include "Protocol.h"
#include "SlideScene.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QCoreApplication>
#include "install_fixture.h"
#include "xvfb_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class CountE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        ASSERT_TRUE(root.isValid());
        display = xvfb.start();
        ASSERT_FALSE(display.isEmpty()) << "Xvfb did not come up";
        QDir().mkpath(at("/root/Tovi"));
        QDir().mkpath(at("/etc/logrotate.d"));
        QDir().mkpath(at("/frames"));
        // As an instrument is installed: settings, the DEFAULT and PBMC protocols, calibration.
        ASSERT_TRUE(itest::layOutInstallation(root.path()));
    }
    void TearDown() override
    {
        if (kesta.state() != QProcess::NotRunning) {
            kesta.kill();  // the program this test started
            kesta.waitForFinished(5000);
        }
        xvfb.stop();
    }
    QString at(const QString& p) const { return root.path() + p; }
    void start(const QString& scene = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KESTA_PLATFORM", "sim");
        env.insert("KESTA_ROOT", root.path());
        env.insert("KESTA_SIM_SPEED", "20");
        env.insert("KESTA_TEST_FRAME_DIR", at("/frames"));
        env.insert("LANG", "C.UTF-8");
        env.insert("LC_ALL", "C.UTF-8");
        if (!scene.isEmpty())
            env.insert("KESTA_SIM_SCENE", scene);
        kesta.setProcessEnvironment(env);
        kesta.setWorkingDirectory(at("/root/Kesta"));
        kesta.setProgram(QStringLiteral(KESTA_COUNTHOOK_PROGRAM));
        kesta.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        kesta.start();
        ASSERT_TRUE(kesta.waitForStarted(10000));
    }
    QByteArray x(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    bool shown(const QString& title) { return !x({"search", "--onlyvisible", "--name", "^" + title + "$"}).trimmed().isEmpty(); }
    // The count screen: the visible full-screen "Dialog" once the splash has gone.
    bool countShown()
    {
        for (const QByteArray& id : x({"search", "--onlyvisible", "--name", "^Dialog$"}).split('\n'))
            if (!id.trimmed().isEmpty() && x({"getwindowgeometry", "--shell", QString::fromLatin1(id)}).contains("WIDTH=800"))
                return true;
        return false;
    }
    void click(int px, int py) { x({"mousemove", QString::number(px), QString::number(py), "click", "1"}); }
    void screenshot(const QString& name)
    {
        const QString dir = QStringLiteral(KESTA_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("import", {"-window", "root", dir + "/" + name});
        p.waitForFinished(20000);
    }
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

    // Home COUNT, then COUNT on the live view; true when the record is logged.
    bool countFromHome(const char* liveShot)
    {
        if (!waitFor([&] { return shown("HomeDlg"); }, 30000) || !waitFor([&] { return !countShown(); }, 10000))
            return false;
        click(2 + 98, 97 + 187);  // home COUNT
        if (!waitFor([&] { return countShown(); }, 30000))
            return false;
        QThread::msleep(1500);
        if (liveShot)
            screenshot(liveShot);
        click(2 + 99, 80 + 40);  // COUNT
        return waitFor([&] { return records() == 1; }, 240000);
    }

    // From the results: SAVE/PRINT, then "A1" typed on the on-screen keyboard.
    void saveDialogWithNameA1()
    {
        click(2 + 99, 400 + 39);  // SAVE/PRINT
        QThread::msleep(1500);
        click(2 + 72, 345 + 33);  // SHIFT on
        click(2 + 35, 278 + 33);  // A
        click(2 + 72, 345 + 33);  // SHIFT off
        click(2 + 35, 144 + 33);  // 1
    }

    QTemporaryDir root;
    XvfbServer xvfb;
    QProcess kesta;
    QString display;
};

TEST_F(CountE2e, HomeCountResultsLogNextCountHome)
{
    start();
    ASSERT_TRUE(countFromHome("count-live.png")) << "no record logged";
    QThread::msleep(1500);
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

    click(2 + 99, 241 + 40);  // GRAPH
    QThread::msleep(800);
    screenshot("count-histogram.png");
    click(2 + 99, 160 + 40);  // REVIEW_OR_IMAGE: the image view under the chart is the list; again: image
    QThread::msleep(500);
    click(2 + 99, 160 + 40);
    QThread::msleep(800);
    click(695 + 43, 92 + 45);  // TAG
    QThread::msleep(1500);
    screenshot("count-tagged.png");
    click(695 + 43, 190 + 45);  // ZOOM 4 -> 1: the navigator box covers most of its frame
    QThread::msleep(1500);
    screenshot("count-navigator.png");

    click(2 + 99, 80 + 40);  // NEXT COUNT
    QThread::msleep(3000);
    click(2 + 99, 2 + 39);  // HOME
    EXPECT_TRUE(waitFor([&] { return !countShown(); }, 20000));
    EXPECT_TRUE(shown("HomeDlg"));
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(kesta.state(), QProcess::Running);
}

// A count saved end to end: SAVE/PRINT, all three outputs chosen, "A1" typed on the
// on-screen keyboard, SAVE: the files land in the stick's folder A1, the last log
// record takes the name, nothing stays in the application directory.
TEST_F(CountE2e, CountSavedToTheStick)
{
    writeAll(at("/sim/usb-stick"), "free-mib=500\n");
    start();
    ASSERT_TRUE(countFromHome(nullptr)) << "no record logged";
    QThread::msleep(1500);
    saveDialogWithNameA1();
    for (int x0 : {201, 400, 599})
        click(x0 + 99, 2 + 39);  // TAGGED IMAGE, RAW IMAGE, PDF REPORT
    QThread::msleep(500);
    screenshot("save-print-e2e.png");
    click(654 + 72, 278 + 66);  // SAVE
    const QString folder = at("/sim/stick/A1/");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + "A1.pdf"); }, 120000)) << "no report on the stick";
    EXPECT_TRUE(QFile::exists(folder + "A1_TAG.tif"));
    EXPECT_TRUE(QFile::exists(folder + "A1_RAW.tif"));
    EXPECT_TRUE(QDir(at("/root/Kesta")).entryList({"*.tif", "*.pdf"}, QDir::Files).isEmpty());
    ASSERT_TRUE(waitFor([&] { return logRecord().value(1) == "A1"; }, 10000));
    QThread::msleep(1500);
    screenshot("save-print-e2e-after.png");
    // The report of a real count, for a look with pdftoppm.
    QFile::remove(QStringLiteral(KESTA_BINARY_DIR "/screenshots/save-print-e2e.pdf"));
    QFile::copy(folder + "A1.pdf", QStringLiteral(KESTA_BINARY_DIR "/screenshots/save-print-e2e.pdf"));
    EXPECT_EQ(kesta.state(), QProcess::Running);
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

// A scene made with scripts/make-scene.sh, counted through the screens, gives the numbers the
// maker printed for the DEFAULT protocol: total, live and dead within 2 % (at least one cell),
// viability within 2 % of its value.
TEST_F(CountE2e, MadeSceneCountsAsTheMakerPrinted)
{
    const QString scene = at("/made.png");
    QProcess maker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_BUILD_DIR", KESTA_BINARY_DIR);
    maker.setProcessEnvironment(env);
    maker.start("bash", {KESTA_SOURCE_DIR "/scripts/make-scene.sh", "-o", scene, "--cells", "1200", "--viability", "70",
                         "--clumps", "5", "--seed", "3"});
    ASSERT_TRUE(maker.waitForFinished(120000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    QMap<QString, double> printed;
    for (const QByteArray& line : maker.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> kv = line.split(':');
        if (kv.size() == 2)
            printed.insert(QString::fromLatin1(kv[0]), kv[1].trimmed().split(' ').first().toDouble());
    }
    ASSERT_TRUE(printed.contains("total") && printed.contains("live") && printed.contains("dead") &&
                printed.contains("viability"));
    ASSERT_GT(printed["live"], 0);
    ASSERT_GT(printed["dead"], 0);
    ASSERT_EQ(QImage(scene).size(), QSize(2592, 1944));

    start(scene);
    ASSERT_TRUE(countFromHome(nullptr)) << "no record logged";
    const QStringList rec = logRecord();
    ASSERT_GE(rec.size(), 12);
    const QMap<QString, double> shown{{"total", rec[9].toDouble()},
                                      {"live", rec[10].toDouble()},
                                      {"dead", rec[11].toDouble()},
                                      {"viability", rec[6].chopped(1).toDouble()}};
    for (const QString& k : shown.keys()) {
        const double bound = k == "viability" ? printed[k] * 0.02 : std::max(1.0, printed[k] * 0.02);
        EXPECT_LE(std::abs(shown[k] - printed[k]), bound) << k.toStdString() << ": " << shown[k] << " shown, "
                                                          << printed[k] << " printed";
    }
}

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
    QThread::msleep(1500);
    saveDialogWithNameA1();
    QThread::msleep(500);
    click(599 + 99, 81 + 31);  // PRINT
    const QString paper = at("/sim/printer.txt");
    ASSERT_TRUE(waitFor([&] { return readAll(paper).endsWith("===========================\n\n\n\n\n"); }, 60000))
        << readAll(paper).toStdString();
    QThread::msleep(500);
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
    EXPECT_EQ(kesta.state(), QProcess::Running);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
