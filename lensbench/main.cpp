// lensbench: the camera test and factory QC tool. main is the composition root:
// the instrument's devices, or the simulated instrument.
#include "AtomicFile.h"
#include "LensbenchDlg.h"
#include "Pictures.h"

#include "Install.h"
#include "Paths.h"

#include <QApplication>
#include <clocale>

int main(int argc, char **argv)
{
    kpics::renderAt96Dpi();
    QApplication app(argc, argv);
    // Settings files hold numbers with a decimal point whatever the language is.
    std::setlocale(LC_NUMERIC, "C");

    // The instrument's devices, or the simulated instrument.
    sim::installSelectedDevices();
    // A settings write cut off by a kill or a power cut left its work copy behind.
    kio::removeWorkFiles(kplat::appDir());

    LensbenchDlg window(nullptr);
    window.show();
    return app.exec();
}
