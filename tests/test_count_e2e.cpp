// The count end to end: kesta (with the frame hook) as a child process under its own Xvfb on the
// simulated instrument, driven by xdotool: home COUNT -> live view -> COUNT -> results -> log
// record (read back with Python's csv module) -> histogram, image, tags -> NEXT COUNT -> HOME.
// The shown live and dead numbers are the engine's count of the frame the counting thread used.
#include "CellCounter.h"
#include "CountResults.h"
#include "Protocol.h"
#include "SlideScene.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QCoreApplication>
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
        writeAll(at("/root/Kesta/Kesta.ini"), "[Counting Option]\nOption=0\n\n[Protocol Name]\nName=DEFAULT\n"
                                              "\n[Volume Factor]\nFactor=0.5\n\n[Auto exposure]\nOn=yes\n\n[Liquid Lens Center Position2]\nValue=1500\n");
        // The calibration that suits the simulated sensor, for both staining options.
        const QByteArray cal = readAll(QStringLiteral(KESTA_SOURCE_DIR "/sim/data/Calibration_sim.ini"));
        ASSERT_FALSE(cal.isEmpty());
        writeAll(at("/root/Kesta/Calibration_CUS.ini"), cal);
        writeAll(at("/root/Kesta/Calibration_BFN.ini"), cal);
        writeAll(at("/root/Kesta/Protocol_DEFAULT_BF.ini"), "[Noise Reduction]\nReduction=5\n");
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
        kesta.setProgram(QStringLiteral(KESTA_BINARY_DIR "/tests/kesta_counthook"));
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
    void countBytes(const QByteArray& frame, int& live, int& dead)
    {
        Corvane::CellCounter engine(3, 1944, 2592, 0.5f, 1.0f, 1.4f);
        engine.setSizeCalibration(0.923f, -3.0183f);
        engine.setCircleThickness(2);
        std::vector<unsigned char> copy(frame.begin(), frame.end());
        engine.setImageData(copy.data(), 19, false);
        engine.setImageData(copy.data(), 0, false);
        protocol_t p;
        p.dilutionFactor = 2;
        p.noiseReduction = 5;
        p.liveCellDetection = 1;
        p.roundness = 60;
        p.minCellSize = 3;
        p.maxCellSize = 60;
        p.declusteringLevel = 0;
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
    click(2 + 99, 400 + 39);  // SAVE/PRINT
    QThread::msleep(1500);
    for (int x0 : {201, 400, 599})
        click(x0 + 99, 2 + 39);  // TAGGED IMAGE, RAW IMAGE, PDF REPORT
    click(2 + 72, 345 + 33);     // SHIFT on
    click(2 + 35, 278 + 33);     // A
    click(2 + 72, 345 + 33);     // SHIFT off
    click(2 + 35, 144 + 33);     // 1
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
