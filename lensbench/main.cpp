// lensbench: the camera test and factory QC tool. main is the composition root:
// the instrument's devices, or the simulated instrument.
#include "LensbenchDlg.h"

#include "Environment.h"
#include "ExitStatus.h"
#include "Install.h"
#include "OV5642Camera.h"
#include "Platform.h"

#include <QApplication>
#include <clocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Settings files hold numbers with a decimal point whatever the language is.
    std::setlocale(LC_NUMERIC, "C");

    if (kplat::simulatedSelected()) {
        sim::install();
        sim::applyEnvironment();
        kapp::addExitHook(sim::writeTraceFile);
    } else {
        kplat::installLinux();
    }

    LensbenchDlg window(nullptr);
    window.show();
    return app.exec();
}
