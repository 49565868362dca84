// kesta: the instrument application. Started by the launcher, which acts on
// the exit status (see ExitStatus.h).
#include "EscapeGuard.h"
#include "ExitStatus.h"
#include "HomeDlg.h"
#include "InitDlg.h"
#include "OV5642Camera.h"
#include "ResultsScreens.h"
#include "SetupScreens.h"
#include "VuziZera.h"

#include "Install.h"

#include <QApplication>
#include <QCursor>
#include <clocale>

int main(int argc, char** argv)
{
    {
        QApplication app(argc, argv);
        // Escape has no meaning on any screen (a USB keyboard may be plugged in).
        kapp::installEscapeGuard(app);
        // The touch screen shows no pointer (a USB mouse brings the arrow back).
        QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
        // QApplication takes the C library locale from LANG; settings files hold
        // numbers with a decimal point whatever the system language is.
        std::setlocale(LC_NUMERIC, "C");

        // exit(1) and exit(2) leave from inside the shutdown page while the
        // camera may still stream: stop its grabber thread first, so static
        // destruction never runs under it.
        kapp::addExitHook([] {
            if (theApp.camera && theApp.camera->isOpen)
                theApp.camera->close();
        });

        // The instrument's devices, or the simulated instrument.
        sim::installSelectedDevices();

        assignGlobalPaths();
        registerResultsScreens();
        registerSetupScreens();

        theApp.initDlg = new InitDlg(INIT_SPLASH, nullptr);
        theApp.initDlg->show();

        // Shown when its start-up sequence (500 ms from now) has finished.
        theApp.homeDlg = new HomeDlg(nullptr);

        app.exec();
    }
    kestaExit(kapp::ExitLoopEnded);
    return kapp::ExitLoopEnded;
}
