// The calibration and exposure-curve threads on the simulated sensor: the
// calibration file's bytes after a verified step, an unchanged file after a failed
// one, and the curve file of a sweep.
#include "CalibratingThread.h"
#include "LensbenchExposure.h"
#include "Install.h"
#include "OV5642Camera.h"
#include "SimVideo.h"
#include "Sleep.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace {

// Rendering and converting frames under ThreadSanitizer is many times slower.
#ifdef __SANITIZE_THREAD__
constexpr unsigned long kThreadWaitMs = 600000;
#else
constexpr unsigned long kThreadWaitMs = 120000;
#endif

struct Collected {
    std::mutex lock;
    QStringList texts;
    int completions = 0;
    bool ok = false;
};

template <class Thread>
void collect(Thread& t, Collected& c)
{
    QObject::connect(&t, &Thread::sendData, &t, [&c](QString s) {
        std::lock_guard<std::mutex> g(c.lock);
        c.texts << s;
    }, Qt::DirectConnection);
    QObject::connect(&t, &Thread::completed, &t, [&c](bool ok) {
        std::lock_guard<std::mutex> g(c.lock);
        ++c.completions;
        c.ok = ok;
    }, Qt::DirectConnection);
}

// The value of key in section of an INI text, empty when missing.
QString iniValue(const QString& text, const QString& section, const QString& key)
{
    const int start = text.indexOf("[" + section + "]\n");
    if (start < 0)
        return {};
    const int end = text.indexOf("\n[", start + 1);
    const QString body = text.mid(start, end < 0 ? -1 : end - start);
    const QRegularExpression re("\n" + QRegularExpression::escape(key) + "=([^\n]*)\n");
    const QRegularExpressionMatch m = re.match(body);
    return m.hasMatch() ? m.captured(1) : QString();
}

int exposureOf(const QString& text, const QString& section)
{
    bool ok1 = false, ok2 = false;
    const int hi = iniValue(text, section, "0x3501").toInt(&ok1, 16);
    const int lo = iniValue(text, section, "0x3502").toInt(&ok2, 16);
    return ok1 && ok2 ? hi * 256 + lo : -1;
}

class LensbenchThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("KESTA_ROOT", root.path().toLocal8Bit());
        sim::install();
        sim::reset();
        sim::video().setFreeRunning(false);
        kplat::setSleepDivisor(100);
        ASSERT_TRUE(QDir().mkpath(root.path() + "/root/Kesta"));
        for (const char* f : {"Calibration_BFN.ini", "Calibration_CUS.ini"})
            ASSERT_TRUE(sim::writeCalibrationIni(root.path() + "/root/Kesta/" + f));
        camera = std::make_unique<OV5642Camera>(true);
    }
    void TearDown() override
    {
        camera.reset();
        EXPECT_EQ(sim::video().stats().openFds, 0) << "/dev/video0 left open";
        sim::reset();
        qunsetenv("KESTA_ROOT");
    }
    void uniformScene(int grey) { sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(grey, grey, grey))); }
    QString read(const QString& devicePath) const
    {
        QFile f(root.path() + devicePath);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // The exposure curve in mode 1 on the camera, run to its end (bounded).
    void runSweep(Collected& c)
    {
        AutoSaveThread t;
        collect(t, c);
        t.registerCamera(camera.get(), 1, false);
        t.start();
        ASSERT_TRUE(t.wait(kThreadWaitMs));
    }

    // One calibration thread on the camera, run to its end (bounded).
    void runCalibration(int step, Collected& c)
    {
        CalibratingThread t;
        collect(t, c);
        t.registerInstance(camera.get(), nullptr);
        if (step != 0)
            t.setCalibrateStep(step);
        t.start();
        ASSERT_TRUE(t.wait(kThreadWaitMs));
    }

    QTemporaryDir root;
    std::unique_ptr<OV5642Camera> camera;
};

}  // namespace

TEST_F(LensbenchThreads, StepOneWritesTheExposureOfTheTargetForEachMode)
{
#ifdef __SANITIZE_THREAD__
    // Step 1 measures after at most ten reads without a new frame; rendering here
    // is so slow that every read finds the frame from before the exposure change.
    GTEST_SKIP() << "frames render slower than step 1's frame wait allows";
#endif
    uniformScene(160);  // green 160 at exposure 2000: the target 150 near 1875
    const QString before = read("/root/Kesta/Calibration_BFN.ini");
    Collected c;
    runCalibration(1, c);
    ASSERT_EQ(c.completions, 1);
    EXPECT_TRUE(c.ok) << c.texts.join(" | ").toStdString();
    EXPECT_FALSE(camera->isOpen) << "the calibration closes the camera";

    // The bracket ended the search: presets 0 .. 10, the last one above 150.
    ASSERT_EQ(c.texts.size(), 11) << c.texts.join(" | ").toStdString();
    EXPECT_TRUE(c.texts[0].startsWith("0x00,")) << c.texts[0].toStdString();
    EXPECT_TRUE(c.texts[10].startsWith("0x7d0,")) << c.texts[10].toStdString();
    EXPECT_TRUE(c.texts[10].endsWith("[10]"));

    const QString after = read("/root/Kesta/Calibration_BFN.ini");
    const int vga = exposureOf(after, "VGA");
    const int m5 = exposureOf(after, "5M");
    EXPECT_EQ(exposureOf(after, "1280"), vga);
    // Some exposure e near 1875 gives both: e / 0.8863 in [VGA] and [1280], e / 3.4934 in [5M].
    bool consistent = false;
    for (int e = 1860; e <= 1890 && !consistent; ++e)
        consistent = kcal::toRegister16(static_cast<float>(e) / 0.8863f) == vga &&
                     kcal::toRegister16(static_cast<float>(e) / 3.4934f) == m5;
    EXPECT_TRUE(consistent) << vga << " " << m5;

    // Every other byte stays: the file with the six exposure values put back is the old one.
    QString restored = after;
    for (const char* s : {"VGA", "1280", "5M"}) {
        const QString sec = QString("[%1]\n").arg(s);
        const int at = restored.indexOf(sec);
        ASSERT_GE(at, 0);
        const QString hi = iniValue(before, s, "0x3501");
        const QString lo = iniValue(before, s, "0x3502");
        restored.replace(restored.indexOf("0x3501=", at), 11, "0x3501=" + hi);
        restored.replace(restored.indexOf("0x3502=", at), 11, "0x3502=" + lo);
    }
    EXPECT_EQ(restored, before);
    EXPECT_EQ(iniValue(after, "5M", "0x350A"), "0x00");
}

TEST_F(LensbenchThreads, FailedStepLeavesTheFileAsItWas)
{
    uniformScene(40);  // at most green 80: the target 160 is never reached
    const QString before = read("/root/Kesta/Calibration_CUS.ini");
    Collected c;
    runCalibration(2, c);
    ASSERT_EQ(c.completions, 1);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.texts.size(), 21);
    EXPECT_EQ(read("/root/Kesta/Calibration_CUS.ini"), before);
}

// A stream that stops, or frames that are no picture of the slide (a failed sensor link's
// green, a stuck sensor's pink): the calibration step and the exposure curve end at their
// first measurement, say why, and keep nothing (the calibration file as it was, no curve).
TEST_F(LensbenchThreads, FramesThatAreNoPictureEndTheRunsAndKeepNothing)
{
    uniformScene(160);
    const QString before = read("/root/Kesta/Calibration_BFN.ini");
    struct Case {
        const char* name;
        void (*fault)(sim::VideoFaults&);
        const char* said;
    };
    const Case cases[] = {
        {"no frames", [](sim::VideoFaults& f) { f.noFrames = true; }, "No camera frame."},
        {"green", [](sim::VideoFaults& f) { f.zeroFrames = true; }, "Abnormal camera frame."},
        {"pink", [](sim::VideoFaults& f) { f.ffFrames = true; }, "Abnormal camera frame."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sim::VideoFaults faults;
        k.fault(faults);
        sim::video().setFaults(faults);
        const QString said = QString::fromLatin1(k.said);

        Collected calibration;
        runCalibration(1, calibration);
        ASSERT_EQ(calibration.completions, 1);
        EXPECT_FALSE(calibration.ok);
        ASSERT_FALSE(calibration.texts.isEmpty());
        EXPECT_EQ(calibration.texts.last().toStdString(), said.toStdString()) << calibration.texts.join(" | ").toStdString();
        EXPECT_EQ(read("/root/Kesta/Calibration_BFN.ini"), before);
        EXPECT_FALSE(camera->isOpen);

        Collected curve;
        runSweep(curve);
        EXPECT_EQ(curve.completions, 1);
        EXPECT_FALSE(curve.ok);
        ASSERT_FALSE(curve.texts.isEmpty());
        EXPECT_EQ(curve.texts.last().toStdString(), said.toStdString()) << curve.texts.join(" | ").toStdString();
        EXPECT_FALSE(QFile::exists(root.path() + "/root/Green_mean_intensity_S25.csv"));
        camera->close();
    }
}

TEST_F(LensbenchThreads, StepOtherThanOneOrTwoEndsWithoutASignal)
{
    Collected c;
    runCalibration(0, c);  // never set: 0
    EXPECT_EQ(c.completions, 0);
    EXPECT_FALSE(camera->isOpen);
}

TEST_F(LensbenchThreads, SweepLogsTheCurveAndLeavesTheCameraOpen)
{
    uniformScene(100);  // green 190 at the last preset: nothing saturates
    {
        QFile old(root.path() + "/root/Green_mean_intensity_S25.csv");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("from an earlier sweep\n");
    }
    Collected c;
    runSweep(c);
    EXPECT_EQ(c.completions, 1);
    EXPECT_TRUE(c.ok);
    const QStringList lines = read("/root/Green_mean_intensity_S25.csv").split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 77);
    EXPECT_TRUE(lines[0].startsWith("0,"));
    EXPECT_TRUE(lines[76].startsWith("3800,"));
    ASSERT_EQ(c.texts.size(), 78);
    EXPECT_TRUE(c.texts[76].startsWith("ID=76, Exposure=3800, Mean="));
    EXPECT_TRUE(c.texts[77].startsWith("Elapsed time="));
    EXPECT_TRUE(camera->isOpen);
    unsigned short hi = 0, lo = 0;
    ASSERT_TRUE(camera->get(0x3501, hi));
    ASSERT_TRUE(camera->get(0x3502, lo));
    EXPECT_EQ(hi * 256 + lo, 3800);
    camera->close();
}
