// lensbench as a child process on the simulated instrument under Xvfb: it starts
// with the live view in mode 1 and leaves through EXIT with status 4; the QC
// panel is worked with the mouse from capture to Write. The screenshots go to
// <build>/screenshots/lensbench-*.png.
#include "program_under_xvfb.h"

#include <QImage>
#include <QPainter>

#include <functional>

namespace
{

using ptest::waitFor;

class LensbenchProgram : public ptest::ProgramUnderXvfb
{
  protected:
    LensbenchProgram()
        : ProgramUnderXvfb({"import"})
    {
    }
    // Not an installed instrument: only the settings and the calibration file lensbench
    // opens the camera with.
    void layOutRoot() override
    {
        QDir().mkpath(root.path() + "/root/Kesta");
        QDir().mkpath(root.path() + "/mnt");
        QFile ini(root.path() + "/root/Kesta/Kesta.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Liquid Lens Center Position]\nValue=1500\n");
        ini.close();
        QFile cal(root.path() + "/root/Kesta/Calibration_CUS.ini");
        ASSERT_TRUE(cal.open(QIODevice::WriteOnly));
        cal.write("[1280]\n0x3501=0x07\n0x3502=0xD0\n0x350A=0x00\n0x350B=0x00\n");
    }
    // The picture of the whole screen, <build>/screenshots/<name>.png.
    QImage shoot(const QString &name) { return QImage(screenshot(name + ".png")); }
    // Polled (under load a paint may come late); the last picture taken.
    QImage waitForScreen(const QString &name, const std::function<bool(const QImage &)> &shows, int timeoutMs = 60000)
    {
        QImage screen;
        waitFor(
            [&] {
                screen = shoot(name);
                return !screen.isNull() && shows(screen);
            },
            timeoutMs);
        return screen;
    }
    void startProgram()
    {
        QProcessEnvironment env = environment();
        env.insert("KESTA_SIM_TRACE", root.path() + "/trace.txt");
        if (!scene.isEmpty())
            env.insert("KESTA_SIM_SCENE", scene);
        ASSERT_NO_FATAL_FAILURE(start(QStringLiteral(LENSBENCH_PROGRAM), env));
        ASSERT_TRUE(waitFor([&] { return shown("LensbenchDlg"); }, 30000));
    }
    void exitWithFour()
    {
        x({"mousemove", "760", "465", "click", "1"}); // EXIT
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 4);
        EXPECT_FALSE(QFile::exists(root.path() + "/root/errlog"));
    }
    QString scene; // the simulated sensor's picture, when not the synthetic slide
};

TEST_F(LensbenchProgram, StartsWithTheLiveViewAndExitsWithFour)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // A few live frames, then the picture of the screen.
    const QImage screen =
        waitForScreen("lensbench-start", [](const QImage &s) { return s.pixel(50, 20) == qRgb(255, 0, 0); });
    ASSERT_FALSE(screen.isNull());
    // The red navigator box in the view's corner and the 25 x 17 rectangle of mode 1 in it.
    EXPECT_EQ(screen.pixel(50, 20), qRgb(255, 0, 0));
    EXPECT_EQ(screen.pixel(25, 8), qRgb(255, 0, 0));
    EXPECT_NE(screen.pixel(40, 25), qRgb(255, 0, 0));
    exitWithFour();
}

bool dark(QRgb p)
{
    return qGreen(p) < 90;
}

TEST_F(LensbenchProgram, QcWithTheMouseFromCaptureToWrite)
{
    // The reference slide: dark 25 x 25 marks 1000 pixels apart on a light ground.
    {
        QImage slide(2592, 1944, QImage::Format_RGB888);
        slide.fill(QColor(200, 200, 200));
        QPainter p(&slide);
        for (const QPoint c : {QPoint(300, 300), QPoint(1300, 300)})
            p.fillRect(QRect(c - QPoint(12, 12), QSize(25, 25)), QColor(20, 20, 20));
        p.end();
        scene = root.path() + "/slide.png";
        ASSERT_TRUE(slide.save(scene));
        QFile ini(root.path() + "/root/Kesta/Kesta.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Volume Factor]\nFactor=0.000495\n\n[Lens Magnification]\nMagnification=1.41\n\n"
                  "[Liquid Lens Center Position]\nValue=1500\n");
        ini.close();
        QFile cal(root.path() + "/root/Kesta/Calibration_BFN.ini");
        ASSERT_TRUE(cal.open(QIODevice::WriteOnly));
        cal.write("[5M]\n0x3501=0x01\n0x3502=0xF4\n0x350A=0x00\n0x350B=0x00\n");
    }
    ASSERT_NO_FATAL_FAILURE(startProgram());

    x({"mousemove", "720", "215", "click", "1"}); // QC: the live 5M view at full resolution
    // A frame of the sensor is shown (not the black of no frame yet): a capture
    // before it would take the camera's unfilled slot.
    const auto markAtItsPlace = [](const QImage &s) { return dark(s.pixel(300, 300)) && !dark(s.pixel(150, 150)); };
    ASSERT_TRUE(markAtItsPlace(waitForScreen("lensbench-qc-live", markAtItsPlace)));
    x({"mousemove", "755", "65", "click", "1"}); // Capture
    // The still image in its frame: its blue navigator, and the picture itself where
    // the live view's red box would show through.
    QImage screen =
        waitForScreen("lensbench-qc-captured", [](const QImage &s) { return s.pixel(99, 30) == qRgb(1, 122, 255); });
    EXPECT_EQ(screen.pixel(99, 30), qRgb(1, 122, 255));
    EXPECT_NE(screen.pixel(50, 20), qRgb(255, 0, 0));
    EXPECT_TRUE(markAtItsPlace(screen));

    // A drag up and left by 100 pixels takes the picture with it.
    x({"mousemove", "400", "300", "mousedown", "1", "mousemove", "350", "250", "mousemove", "300", "200", "mouseup",
       "1"});
    const auto markMoved = [](const QImage &s) { return dark(s.pixel(200, 200)) && !dark(s.pixel(300, 300)); };
    EXPECT_TRUE(markMoved(waitForScreen("lensbench-qc-dragged", markMoved)));

    // A double-click near the mark picks its centre; the second mark is 1000
    // pixels to the right, brought in by two more drags.
    x({"mousemove", "203", "197", "click", "--repeat", "2", "--delay", "60", "1"});
    x({"mousemove", "745", "100", "click", "1"}); // P2
    for (int i = 0; i < 2; ++i)
        x({"mousemove", "500", "300", "mousedown", "1", "mousemove", "350", "300", "mousemove", "200", "300", "mouseup",
           "1"});
    const auto secondMark = [](const QImage &s) { return dark(s.pixel(600, 200)) && !dark(s.pixel(300, 200)); };
    EXPECT_TRUE(secondMark(waitForScreen("lensbench-qc-second-mark", secondMark)));
    x({"mousemove", "596", "204", "click", "--repeat", "2", "--delay", "60", "1"});
    x({"mousemove", "685", "195", "click", "1"}); // Measure
    x({"mousemove", "761", "195", "click", "1"}); // Write
    // 1000 pixels between the marks: 1.0 um a pixel.
    const auto stored = [&] {
        QFile f(root.path() + "/root/Kesta/Kesta.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_TRUE(waitFor([&] { return stored().contains("Factor=0.000504\n"); }, 30000)) << stored().constData();
    EXPECT_TRUE(stored().contains("Magnification=1.40\n")) << stored().constData();
    shoot("lensbench-qc-written");
    exitWithFour();
}

} // namespace
