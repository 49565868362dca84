/*
 * Registers one factory per screen; each creates a parentless dialog when it is called, not at
 * registration. The review and protocol factories also store the new dialog in theApp.
 */
#include "ResultsScreens.h"

#include "SavePrintDlg.h"

#include "DiluionCalculatorDlg.h"
#include "ProtocolDlg.h"
#include "ReviewDlg.h"
#include "Screens.h"
#include "VuziZera.h"

void registerResultsScreens()
{
    // review of earlier counts
    kapp::registerScreen(kapp::Screen::Review, [] {
        auto* dlg = new ReviewDlg(nullptr);
        theApp.reviewDlg = dlg;
        return static_cast<QDialog*>(dlg);
    });

    // protocols
    kapp::registerScreen(kapp::Screen::Protocol, [] {
        auto* dlg = new ProtocolDlg(nullptr);
        theApp.protocolDlg = dlg;
        return static_cast<QDialog*>(dlg);
    });

    // dilution calculator
    kapp::registerScreen(kapp::Screen::Dilution, [] {
        auto* dlg = new DiluionCalculatorDlg(nullptr);
        // Read when the factory runs, so the calculator starts from the total, live and dead
        // concentrations theApp holds at that moment.
        dlg->setConcentration(theApp.totalMantissa, theApp.totalExponent, theApp.liveMantissa, theApp.liveExponent,
                              theApp.deadMantissa, theApp.deadExponent);
        return static_cast<QDialog*>(dlg);
    });

    // save and print
    kapp::registerScreen(kapp::Screen::SavePrint, [] { return new SavePrintDlg(nullptr); });
}
