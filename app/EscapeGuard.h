#pragma once
// A USB keyboard's Escape key does nothing anywhere in kesta. Qt's dialogs close
// on Escape by default (QDialog::reject), which would leave the home screen
// without its exit path (the stick stays mounted), close the shutdown page or
// answer a popup that has no cancel button. One filter on the whole application
// swallows the key before any widget sees it, so every screen, present and
// future, is covered without handling of its own.
#include <QObject>

class QCoreApplication;

namespace kapp {

class EscapeGuard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the one guard on `app` (once; later calls do nothing). main calls it
// right after creating the application; tests call it on theirs.
void installEscapeGuard(QCoreApplication& app);

}  // namespace kapp
