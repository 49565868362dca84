#pragma once
// The screens that the home and count screens open but that live in results/
// and setup/, which build on app/. The composition root (main) registers how
// each is made; the opening screen runs it modally and deletes it.
#include <functional>

class QDialog;

namespace kapp {

enum class Screen {
    Review,      // PREVIOUS COUNTS (home): stores itself in theApp.reviewDlg
    Protocol,    // PROTOCOL (home): stores itself in theApp.protocolDlg
    Setup,       // SETUP (home): stores itself in theApp.setupDlg
    SavePrint,   // SAVE/PRINT (count screen)
    Dilution,    // DILUTION (count screen): takes the concentrations of the result block
};

// Makes a new screen, parentless, ready to exec(); null when it cannot be made.
using ScreenFactory = std::function<QDialog*()>;

void registerScreen(Screen screen, ScreenFactory factory);
// A new screen of the kind, or null when none is registered.
QDialog* createScreen(Screen screen);

}  // namespace kapp
