/*
 * Hands the home screen a factory that builds the setup dialog and publishes it in
 * theApp.setupDlg.
 */
#include "SetupScreens.h"

#include "SetupDlg.h"

#include "Screens.h"
#include "VuziZera.h"

void registerSetupScreens()
{
    kapp::registerScreen(kapp::Screen::Setup, [] {
        auto* dlg = new SetupDlg(nullptr);
        theApp.setupDlg = dlg;
        return static_cast<QDialog*>(dlg);
    });
}
