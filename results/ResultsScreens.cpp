#include "ResultsScreens.h"

#include "SavePrintDlg.h"

#include "Screens.h"
#include "VuziZera.h"

void registerResultsScreens()
{
    // review of earlier counts

    // protocols

    // dilution calculator

    // save and print
    kapp::registerScreen(kapp::Screen::SavePrint, [] { return new SavePrintDlg(nullptr); });
}
