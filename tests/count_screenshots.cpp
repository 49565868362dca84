// Shows the home screen and the count screen on the simulated instrument (live view, a count
// in progress, the result list, the image, the histogram on both axes, the cluster map and the
// camera's restart)
// and saves what the screen shows. Run under Xvfb by scripts/screenshots.sh and the DPI test:
// count_screenshots <output folder>
#include "CountDlg.h"
#include "HomeDlg.h"
#include "IniReaderWriter.h"
#include "OV5642Camera.h"
#include "Pictures.h"
#include "VuziZera.h"

#include "Install.h"
#include "Paths.h"
#include "SimVideo.h"
#include "Sleep.h"

#include "screen_text_watch.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QString outDir;

// The home screen's clock rewrites the header date when the minute changes: the date line
// is a varying area of every count-screen shot.
const QRect kClock(625, 42, 170, 17);

bool shoot(const QString& name, QVector<QRect> varying = {})
{
    varying.push_back(kClock);
    return shots::shoot(outDir, name, varying);
}

}  // namespace

int main(int argc, char** argv)
{
    kpics::renderAt96Dpi();
    QApplication app(argc, argv);
    outDir = shots::outputFolder(argc, argv);
    if (outDir.isEmpty())
        return 2;
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("KESTA_ROOT", root.path().toLocal8Bit());
    assignGlobalPaths();
    sim::install();
    kplat::setSleepDivisor(100);
    for (const char* dir : {"/root/Kesta", "/root/Tovi", "/etc/logrotate.d", "/mnt"})
        QDir().mkpath(root.path() + dir);
    sim::writeCalibrationIni(QString::fromStdString(CUS_CAL_INI));
    sim::writeCalibrationIni(QString::fromStdString(BFN_CAL_INI));
    WritePrivateProfileString("Counting Option", "Option", "0", VUZIZERA_INI);
    WritePrivateProfileString("Liquid Lens Center Position2", "Value", "1500", VUZIZERA_INI);
    WritePrivateProfileString("Protocol Name", "Name", "DEFAULT", VUZIZERA_INI);
    WritePrivateProfileString("Volume Factor", "Factor", "0.5", VUZIZERA_INI);
    WritePrivateProfileString("Lens Magnification", "Magnification", "1.00", VUZIZERA_INI);
    WritePrivateProfileString("Auto exposure", "On", "no", VUZIZERA_INI);
    shots::watchPaintedTexts();
    bool ok = true;

    auto* home = new HomeDlg(nullptr);
    theApp.homeDlg = home;
    if (!shots::waitFor([&] { return home->isInitialized() && home->isVisible(); })) {
        std::fprintf(stderr, "count_screenshots: the home screen did not start\n");
        return 1;
    }
    ok &= shoot("home");
    shots::button(home, "BUTTON_COUNT")->click();
    if (!shots::waitFor([&] { return theApp.countDlg && theApp.countDlg->isVisible(); })) {
        std::fprintf(stderr, "count_screenshots: the count screen did not open\n");
        return 1;
    }
    CountDlg* count = theApp.countDlg;
    // Autofocus off: the lens stays where it is, so every run counts the same frame.
    shots::button(count, "BUTTON_AUTO_FOCUS")->click();
    ok &= shoot("count-live");

    // Slowed down, the count is still running when the shot is taken; its bar grows with time.
    kplat::setSleepDivisor(1);
    shots::button(count, "BUTTON_COUNT")->click();
    ok &= shoot("count-counting", {QRect(332, 283, 335, 5)});
    kplat::setSleepDivisor(100);
    if (!shots::waitFor([&] { return count->isCounted() && !count->isCounting(); }, 120000)) {
        std::fprintf(stderr, "count_screenshots: the count did not end\n");
        return 1;
    }
    ok &= shoot("count-results");
    shots::button(count, "BUTTON_REVIEW_OR_IMAGE")->click();
    ok &= shoot("count-image");
    shots::button(count, "BUTTON_GRAPH")->click();
    ok &= shoot("count-histogram");
    shots::button(count, "BUTTON_CELL_CONCENTRATION_OR_NUMBER")->click();
    ok &= shoot("count-histogram-concentration");
    shots::button(count, "BUTTON_CLUSTERMAP")->click();
    ok &= shoot("count-clustermap");
    shots::button(count, "BUTTON_CLUSTERMAP")->click();
    shots::button(count, "BUTTON_NEXT_COUNT")->click();
    shots::waitFor([&] { return count->viewNumber() == 0; });
    shots::button(count, "BUTTON_HOME")->click();

    // A camera that sends no frames: from home COUNT, the screen says that it waits for the
    // camera, then that the camera is being restarted, HOME alone enabled.
    sim::VideoFaults noFrames;
    noFrames.noFrames = true;
    sim::video().setFaults(noFrames);
    shots::button(home, "BUTTON_COUNT")->click();
    if (!shots::waitFor([&] { return count->isVisible() && count->isCameraStarting(); })) {
        std::fprintf(stderr, "count_screenshots: the wait for the camera was not shown\n");
        return 1;
    }
    ok &= shoot("count-camera-start");
    if (!shots::waitFor([&] { return count->isVisible() && count->isCameraRestarting(); })) {
        std::fprintf(stderr, "count_screenshots: the camera's restart was not shown\n");
        return 1;
    }
    ok &= shoot("count-camera-restart");
    shots::button(count, "BUTTON_HOME")->click();
    sim::video().setFaults(sim::VideoFaults());

    ok &= shots::finish(outDir);
    delete theApp.countDlg;
    theApp.countDlg = nullptr;
    delete home;
    theApp.homeDlg = nullptr;
    delete theApp.camera;
    theApp.camera = nullptr;
    return ok ? 0 : 1;
}
