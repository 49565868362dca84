#include "KeyEvents.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace keys {

void sendKey(QWidget* target, QChar c)
{
    if (!target)
        return;
    const bool del = c.unicode() == kDeleteCode;
    const int key = del ? int(Qt::Key_Backspace) : int(c.unicode());
    const QString text = del ? QString() : QString(c);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, false, 1);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, false, 1);
    QCoreApplication::sendEvent(target, &release);
}

void fitNameLine(QTextEdit* field)
{
    field->document()->setDocumentMargin(0);
}

}  // namespace keys
