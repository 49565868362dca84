#pragma once
// Shared by the tests of the results screens: the popups are modal, so a watcher
// answers each one as it comes up and records which one it was, told by its
// picture (its rendering equals that of a popup of a known message type).
#include "MessageDlg.h"
#include "VuziZera.h"

#include "Paths.h"
#include "file_bytes.h"
#include "popup_watch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace rtest {

// A fresh instrument root for one test: KESTA_ROOT, the global paths and the
// application directory; the root goes when the object does.
class TestRoot {
public:
    bool make()
    {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            return false;
        qputenv("KESTA_ROOT", dir->path().toLocal8Bit());
        assignGlobalPaths();
        return QDir().mkpath(kplat::appDir());
    }
    void drop()
    {
        qunsetenv("KESTA_ROOT");
        dir.reset();
    }
    QString path() const { return dir ? dir->path() : QString(); }

private:
    std::unique_ptr<QTemporaryDir> dir;
};

using tfile::readAll;
using tfile::writeAll;

// The message type whose picture the popup shows, or -1.
inline int messageTypeOf(QWidget* popup)
{
    static QMap<int, QImage> references;
    if (references.isEmpty()) {
        for (int type : {0, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17}) {
            MessageDlg ref(nullptr);
            ref.setMsgType(type);
            references.insert(type, ref.grab().toImage());
        }
    }
    const QImage shown = popup->grab().toImage();
    for (auto it = references.cbegin(); it != references.cend(); ++it)
        if (it.value() == shown)
            return it.key();
    return -1;
}

// Answers modal popups while it lives, each as it is shown (popup_watch.h): OK (or the only
// button) unless the next entry of `answers` says false, which presses CANCEL. Popups without
// a button are recorded and left to the program, however briefly they show. Other modal
// screens go to `onScreen`.
class PopupAnswerer {
public:
    explicit PopupAnswerer(QList<bool> answers = {})
        : answers_(std::move(answers))
        , watch_([this](QWidget* w) { shown(w); })
    {
    }

    QList<int> types;  // message types in the order they came up
    std::function<void(QWidget*)> onScreen;

private:
    void shown(QWidget* modal)
    {
        auto* popup = qobject_cast<MessageDlg*>(modal);
        if (!popup) {
            if (onScreen)
                twatch::answerLater(modal, onScreen);
            return;
        }
        types << messageTypeOf(popup);
        auto* ok = popup->findChild<QPushButton*>(QStringLiteral("BUTTON_OK"));
        auto* cancel = popup->findChild<QPushButton*>(QStringLiteral("BUTTON_CANCEL"));
        const bool okShown = ok && !ok->isHidden();
        const bool cancelShown = cancel && !cancel->isHidden();
        if (!okShown && !cancelShown)
            return;
        const bool accept = answers_.isEmpty() ? true : answers_.takeFirst();
        QPushButton* press = accept || !cancelShown ? ok : cancel;
        twatch::answerLater(popup, [press](QWidget*) { QTest::mouseClick(press, Qt::LeftButton); });
    }

    QList<bool> answers_;
    twatch::ModalShowWatch watch_;
};

// Lets events run until `done` holds or `ms` have passed; true when it held.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

}  // namespace rtest
