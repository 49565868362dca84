// Shows lensbench's window on the simulated instrument with each of its side panels (the
// slide and soak-test panels too, whose menu buttons stay disabled), its warning box, its
// on-screen keyboard, a QC capture and the texts of a calibration and a save that failed, and
// saves what the screen shows. Run under Xvfb by scripts/screenshots.sh and the DPI test:
// lensbench_screenshots <output folder>
#include "LensbenchDlg.h"
#include "Pictures.h"

#include "ExitStatus.h"
#include "Install.h"
#include "SimVideo.h"
#include "Sleep.h"
#include "UsbStick.h"

#include "screenshot_shoot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

QString outDir;

// The camera panel's frame-rate line follows the grab timing.
const QRect kFrameRate(645, 290, 155, 21);

// The QC workflow moves the lens and reopens the camera: its live view and captured frame
// are not the same from run to run.
const QRect kView(0, 0, 640, 480);

bool shoot(const QString& name, QVector<QRect> varying = {})
{
    varying.push_back(kFrameRate);
    return shots::shoot(outDir, name, varying);
}

// Clicks `name`, shoots the modal dialog it opens as `shot` and closes it unanswered.
bool shootModal(QWidget* w, const char* name, const QString& shot)
{
    bool ok = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            return;
        watch.stop();
        ok = shoot(shot);
        modal->reject();
    });
    watch.start(50);
    shots::button(w, name)->click();
    return ok;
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
    sim::install();
    sim::reset();
    sim::video().setFreeRunning(false);
    kplat::setSleepDivisor(100);
    kapp::setExitHandler([](int) {});
    QDir().mkpath(root.path() + "/root/Kesta");
    QDir().mkpath(root.path() + "/mnt");
    sim::writeCalibrationIni(root.path() + "/root/Kesta/Calibration_CUS.ini");
    sim::writeCalibrationIni(root.path() + "/root/Kesta/Calibration_BFN.ini");
    {
        QFile ini(root.path() + "/root/Kesta/Kesta.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[Volume Factor]\nFactor=0.000495\n\n[Lens Magnification]\nMagnification=1.40\n\n"
                  "[Liquid Lens Center Position]\nValue=1500\n\n[Serial Number]\nNumber=KC-0042\n");
    }
    bool ok = true;
    {
        LensbenchDlg w(nullptr);
        w.move(0, 0);
        w.show();
        ok &= shoot("lensbench-menu");
        shots::button(&w, "BUTTON_CAMERA_MENU")->click();
        ok &= shoot("lensbench-camera");
        ok &= shootModal(&w, "BUTTON_SAVE_IMAGE", "lensbench-warning");
        sim::usbStick().plug(root.path() + "/stick");
        shots::settle(1000);  // the stick monitor notices it
        ok &= shootModal(&w, "BUTTON_SAVE_IMAGE", "lensbench-keyboard");
        shots::button(&w, "BUTTON_MENU")->click();
        shots::button(&w, "BUTTON_LIQUID_LENS_MENU")->click();
        ok &= shoot("lensbench-liquid-lens");
        shots::button(&w, "BUTTON_MENU")->click();
        QMetaObject::invokeMethod(&w, "on_BUTTON_SLIDE_MENU_clicked");
        ok &= shoot("lensbench-slide");
        shots::button(&w, "BUTTON_MENU")->click();
        QMetaObject::invokeMethod(&w, "on_BUTTON_TEST_MENU_clicked");
        ok &= shoot("lensbench-test");
        shots::button(&w, "BUTTON_MENU")->click();
        shots::button(&w, "BUTTON_QC_MENU")->click();
        ok &= shoot("lensbench-qc", {kView});
        shots::button(&w, "BUTTON_CAPTURE")->click();
        ok &= shoot("lensbench-qc-captured", {kView});
        shots::button(&w, "BUTTON_MENU")->click();
        // A stuck sensor's pink frames: the calibration step and Save Image say why they failed.
        sim::VideoFaults pink;
        pink.ffFrames = true;
        sim::video().setFaults(pink);
        shots::button(&w, "BUTTON_CAMERA_MENU")->click();
        shots::button(&w, "BUTTON_CALIBRATION_STEP1")->click();
        ok &= shots::waitFor([&] { return shots::button(&w, "BUTTON_EXIT")->isEnabled(); });
        ok &= shoot("lensbench-calibration-failed", {kView});
        QTimer enter;
        QObject::connect(&enter, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &w) {
                enter.stop();
                shots::button(modal, "BUTTON_KEY_ENTER")->click();
            }
        });
        enter.start(50);
        shots::button(&w, "BUTTON_SAVE_IMAGE")->click();
        ok &= shoot("lensbench-save-failed", {kView});
        shots::button(&w, "BUTTON_MENU")->click();
        ok &= shots::finish(outDir);
    }
    return ok ? 0 : 1;
}
