// kesta: the instrument application. Started by the launcher, which acts on
// the exit status (see ExitStatus.h).
#include "AtomicFile.h"
#include "EscapeGuard.h"
#include "ExitStatus.h"
#include "HomeDlg.h"
#include "InitDlg.h"
#include "OV5642Camera.h"
#include "Pictures.h"
#include "ResultsScreens.h"
#include "SavingThread.h"
#include "SetupScreens.h"
#include "SoftwareUpdate.h"
#include "VuziZera.h"
#include "X11ScreenSaverFrame.h"

#include "Install.h"
#include "Paths.h"

#include <QApplication>
#include <QCursor>
#include <clocale>
#include <malloc.h>

int main(int argc, char** argv)
{
    // Frame buffers (3.7 to 15 MB, made and freed at every count) go back to the system when they
    // are freed: with the C library's moving threshold they stay in the heap, and a long session
    // holds a few hundred megabytes it no longer uses.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Every count starts threads of its own (counting thread, live view, the camera's grabber) and
    // the C library hands each new thread an arena of its own, up to eight per core: what the
    // threads of one count free stays scattered over those arenas, and the resident memory crept up
    // by about 17 kB a count. Two arenas hold it flat (measured over 80 counts through the screens).
    mallopt(M_ARENA_MAX, 2);
    {
        kpics::renderAt96Dpi();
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

        // The instrument's devices, or the simulated instrument with its receipt printer.
        sim::installSelectedDevices(sim::Extras::ReceiptPrinter);

        assignGlobalPaths();
        // A replace cut off by a kill or a power cut left its work copy beside the file: no
        // write runs yet, so the work copies in the folders kesta writes go (nothing else).
        for (const char* folder : {kupdate::kAppDir, kupdate::kToviDir, kupdate::kProfileDir, kupdate::kRestoreDir,
                                   kupdate::kStagingDir, "/etc", "/etc/logrotate.d"})
            kio::removeWorkFiles(kplat::path(QString::fromLatin1(folder)));
        registerResultsScreens();
        // A save cut off by a kill or a power cut left its draft behind: no save runs yet.
        SavingThread::removeStaleDrafts();
        registerSetupScreens();

        theApp.initDlg = new InitDlg(INIT_SPLASH, nullptr);
        theApp.initDlg->show();

        // Shown when its start-up sequence (500 ms from now) has finished.
        theApp.homeDlg = new HomeDlg(nullptr);

        // Blanks the display while the X screen saver is on (a no-op without display or
        // extension). Power off and reboot leave from inside the event loop: its listener
        // thread is stopped first.
        static X11ScreenSaverFrame* screenSaver = nullptr;
        screenSaver = new X11ScreenSaverFrame(nullptr);
        kapp::addExitHook([] {
            delete screenSaver;
            screenSaver = nullptr;
        });

        app.exec();
        delete screenSaver;
        screenSaver = nullptr;
    }
    kestaExit(kapp::ExitLoopEnded);
    return kapp::ExitLoopEnded;
}
