#pragma once
// Sees every modal window the moment it is shown, however briefly it stays up: an event
// filter on the application catches its QEvent::Show. A poll of
// QApplication::activeModalWidget() misses a popup that its program closes again between two
// polls (a save that fails at once closes its saving popup within a millisecond; on a loaded
// machine a 5 ms poll comes late).
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace twatch {

// Calls `shown` for each modal window shown while it lives, in the order they come up. The
// call comes from within show(), before the window's own event loop runs: record there, and
// answer through answerLater.
class ModalShowWatch : public QObject {
public:
    using Shown = std::function<void(QWidget*)>;
    explicit ModalShowWatch(Shown shown)
        : shown_(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~ModalShowWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Spontaneous shows come from the window system (a window mapped again), not from the program.
        if (e->type() == QEvent::Show && !e->spontaneous() && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow() && w->isModal())
                shown_(w);
        }
        return false;
    }

private:
    Shown shown_;
};

// Runs `act` on `w` once events run again, within the window's own exec(): a dialog closed from
// within its show() would end before its event loop starts, which then never ends. Nothing
// happens when the window is gone or hidden by then (its program closed it first).
inline void answerLater(QWidget* w, std::function<void(QWidget*)> act)
{
    QPointer<QWidget> p(w);
    QTimer::singleShot(0, w, [p, act = std::move(act)] {
        if (p && p->isVisible())
            act(p);
    });
}

}  // namespace twatch
