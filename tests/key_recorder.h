#pragma once
// Records the key events that reach a widget, one line each:
// "press <key> <text> <modifiers> <auto-repeat> <count>" (likewise "release").
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QStringList>
#include <QWidget>

class KeyRecorder : public QObject {
public:
    explicit KeyRecorder(QWidget* target) { target->installEventFilter(this); }
    QStringList lines;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* k = static_cast<QKeyEvent*>(event);
            lines << QStringLiteral("%1 %2 '%3' %4 %5 %6")
                         .arg(event->type() == QEvent::KeyPress ? "press" : "release")
                         .arg(k->key())
                         .arg(k->text())
                         .arg(int(k->modifiers()))
                         .arg(int(k->isAutoRepeat()))
                         .arg(k->count());
        }
        return false;
    }
};

// The two lines an on-screen key gives: press and release of `key` with `text`,
// no modifiers, no auto-repeat, count 1.
inline QStringList keyLines(int key, const QString& text)
{
    const QString tail = QStringLiteral("%1 '%2' 0 0 1").arg(key).arg(text);
    return {"press " + tail, "release " + tail};
}
