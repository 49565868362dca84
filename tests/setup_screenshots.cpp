// Shows every setup screen and wizard page on the simulated instrument and
// saves what the screen shows. Run under Xvfb by scripts/setup_screenshots.sh:
// setup_screenshots <output folder>
#include "CalibrateAutofocusDlg.h"
#include "CalibrateBackgroundDlg.h"
#include "IQOQDlg.h"
#include "OptionDlgs.h"
#include "SetupDlg.h"
#include "Setup_DateTimeDlg.h"
#include "UpdateSoftwareDlg.h"

#include "IniReaderWriter.h"
#include "MessageDlg.h"
#include "OV5642Camera.h"
#include "VuziZera.h"

#include "Install.h"
#include "LensModel.h"
#include "Paths.h"
#include "SimVideo.h"
#include "Sleep.h"

#include "Pictures.h"
#include "screen_text_watch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <cstdio>
#include <opencv2/core.hpp>

namespace {

// Set once in main from the first argument, before any shot; it starts the path of every picture
// and of the list of cut texts.
QString outDir;
// Counts pictures that could not be saved, plus a failed finish(). A text found cut is listed in
// the output folder but does not raise it, so it does not change the exit status.
int failures = 0;

// The wizards' progress bar (156 + 87, 90 + 242) grows with time.
const QRect kWizardBar(243, 332, 305, 8);

// The bar is named as varying in every shot, also on screens without one: shots::shoot paints that
// area flat before it compares two grabs, so a moving bar cannot keep them from agreeing. With
// KESTA_SHOTS_MASK on, the saved picture has it flat too.
void shoot(const QString& name)
{
    failures += shots::shoot(outDir, name, {kWizardBar}) ? 0 : 1;
}

using shots::button;

// The date screen opens with the clock's date and time in its fields: the shots show one fixed
// time in their place (the text replaced, the fields' format kept), so that no picture depends
// on the minute it was taken in (the DPI test compares runs made side by side).
void showFixedTime(QWidget* dateScreen)
{
    const std::pair<const char*, const char*> fields[] = {
        {"EDIT_DAY", "19"}, {"EDIT_MONTH", "12"}, {"EDIT_YEAR", "2026"}, {"EDIT_HOUR", "03"}, {"EDIT_MINUTE", "30"}};
    for (const auto& [name, text] : fields) {
        QTextCursor all(dateScreen->findChild<QTextEdit*>(QLatin1String(name))->document());
        all.select(QTextCursor::Document);
        all.insertText(QLatin1String(text));
    }
}

// The wizards finish within seconds on the simulated instrument.
void waitFor(const std::function<bool()>& done)
{
    // The result is dropped: when 30 s pass without `done`, the program goes on and the next shot
    // shows whatever is on the screen.
    shots::waitFor(done, 30000);
}

}  // namespace

int main(int argc, char** argv)
{
    kpics::renderAt96Dpi();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: setup_screenshots <output folder>\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QTemporaryDir root;
    qputenv("KESTA_ROOT", root.path().toLocal8Bit());
    assignGlobalPaths();
    sim::install();
    kplat::setSleepDivisor(20);
    sim::video().setFreeRunning(false);
    QDir().mkpath(kplat::path(QStringLiteral("/root/Kesta")));
    sim::writeCalibrationIni(QString::fromStdString(CUS_CAL_INI));
    sim::writeCalibrationIni(QString::fromStdString(BFN_CAL_INI));
    CUR_CAL_INI = CUS_CAL_INI;

    theApp.protocolName = QStringLiteral("DEFAULT");
    theApp.dateText = QStringLiteral("19 Dec., 2026 03:30");
    theApp.softwareUpdateTime = QStringLiteral("01 Dec., 2026 10:00");
    theApp.softwareVersion = QStringLiteral("2.1.0");
    theApp.calibrationUpdateTime = QStringLiteral("02 Dec., 2026 11:00");
    theApp.calibrationValueText = QStringLiteral("0x0780, 0x07D0");
    theApp.autofocusUpdateTime = QStringLiteral("03 Dec., 2026 12:00");
    theApp.lensCenterText = QStringLiteral("1500");

    shots::watchPaintedTexts();
    SetupDlg menu(nullptr);
    menu.move(0, 0);
    menu.show();
    shoot("setup-menu");
    button(&menu, "BUTTON_CALIBRATE_BACKGROUND")->setDown(true);
    shoot("setup-menu-pressed");
    button(&menu, "BUTTON_CALIBRATE_BACKGROUND")->setDown(false);

    {
        theApp.countingOption = 0;
        StainingOptionDlg dlg(nullptr);
        dlg.move(0, 0);
        dlg.show();
        shoot("setup-staining-with-tb");
        theApp.countingOption = 1;
        dlg.LoadOption();
        shoot("setup-staining-without-tb");
        MessageExDlg popup(nullptr);
        popup.setMsgType(22);
        popup.show();
        shoot("setup-staining-confirm");
    }
    {
        CountingOptionDlg dlg(nullptr);
        dlg.setWindowFlags(Qt::FramelessWindowHint);  // no window manager frame in the picture
        dlg.move(0, 0);
        dlg.show();
        shoot("setup-counting-option-on");
        button(&dlg, "BUTTON_AUTO_EXPOSURE_OFF")->click();
        shoot("setup-counting-option-off");
    }
    {
        Setup_DateTimeDlg dlg(nullptr);
        showFixedTime(&dlg);
        dlg.move(0, 0);
        dlg.show();
        shoot("setup-date");
        QMetaObject::invokeMethod(&dlg, "on_EDIT_MINUTE_selectionChanged");
        button(&dlg, "BUTTON_KEY_4")->click();
        button(&dlg, "BUTTON_KEY_5")->setDown(true);
        shoot("setup-date-typing");
        button(&dlg, "BUTTON_KEY_5")->setDown(false);
        for (int type : {12, 13, 27, 28}) {
            MessageDlg popup(nullptr);
            popup.setMsgType(type);
            popup.show();
            shoot(QStringLiteral("setup-date-popup-%1").arg(type));
        }
    }
    {
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(160, 160, 160)));
        theApp.camera = new OV5642Camera(true);
        CalibrateBackgroundDlg dlg(nullptr);
        dlg.show();
        shoot("setup-background-step1");
        button(&dlg, "BUTTON_START")->click();
        waitFor([&] { return button(&dlg, "BUTTON_EXIT")->isVisible(); });
        shoot("setup-background-step2");
        button(&dlg, "BUTTON_SKIP")->click();
        shoot("setup-background-completed");
    }
    {
        sim::video().setScene(cv::Mat(1944, 2592, CV_8UC3, cv::Scalar(10, 10, 10)));
        CalibrateBackgroundDlg dlg(nullptr);
        dlg.show();
        // Too dark to reach the target: every preset is tried, long enough to see the bar.
        kplat::setSleepDivisor(1);
        button(&dlg, "BUTTON_START")->click();
        shoot("setup-background-step1-running");
        waitFor([&] { return button(&dlg, "BUTTON_EXIT")->isVisible(); });
        shoot("setup-background-failed");
        kplat::setSleepDivisor(20);
    }
    {
        OV5642Camera::enableLiquidLens(1500);
        CalibrateAutofocusDlg dlg(nullptr);
        dlg.show();
        shoot("setup-autofocus-step");
        button(&dlg, "BUTTON_VALIDATION")->click();
        shoot("setup-autofocus-completed");
    }
    {
        sim::DeviceFaults f;
        f.absent = true;
        sim::lens().setFaults(f);
        CalibrateAutofocusDlg dlg(nullptr);
        dlg.show();
        button(&dlg, "BUTTON_COUNTING")->click();
        shoot("setup-autofocus-failed");
    }
    {
        // Software update: the first page (no stick is searched before START).
        UpdateSoftwareDlg dlg(nullptr);
        dlg.show();
        shoot("setup-update-start");
    }
    {
        QDir().mkpath(kplat::path(QStringLiteral("/sys/bus/cpu/devices/cpu0")));
        QDir().mkpath(kplat::path(QStringLiteral("/sys/bus/cpu/devices/cpu1")));
        WritePrivateProfileString("Screen resolution", "Size", "800x480", VUZIZERA_INI);
        WritePrivateProfileString("USB interface", "Number", "1", VUZIZERA_INI);
        WritePrivateProfileString("Current Version", "Version", "2.1.0", VUZIZERA_INI);
        IQOQDlg dlg(nullptr);
        dlg.setWindowFlags(Qt::FramelessWindowHint);
        dlg.setGeometry(125, 40, 550, 400);
        dlg.show();
        shoot("setup-system-information");
    }
    delete theApp.camera;
    theApp.camera = nullptr;
    failures += shots::finish(outDir) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
