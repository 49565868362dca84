/*
 * Turns a character into a synchronous key press and release for a widget, and trims a text field
 * that has grown past its limit.
 */
#include "KeyEvents.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace keys {

void sendKey(QWidget* target, QChar c)
{
    if (!target)
        return;
    const bool del = c.unicode() == kDeleteCode;
    const int key = del ? int(Qt::Key_Backspace) : int(c.unicode());
    const QString text = del ? QString() : QString(c);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, false, 1);
    // sendEvent returns only after the target has handled the event and takes no ownership, so the
    // events can live on the stack.
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, false, 1);
    QCoreApplication::sendEvent(target, &release);
}

void fitNameLine(QTextEdit* field)
{
    field->document()->setDocumentMargin(0);
}

void cutBackToLimit(QTextEdit* edit, int limit)
{
    if (!edit)
        return;
    const int size = edit->toPlainText().size();
    if (size <= limit)
        return;
    QTextCursor c = edit->textCursor();
    c.clearSelection();
    const int at = c.position();
    // With 12 characters, limit 10 and the cursor at 1, one character goes before the cursor and
    // one from the end.
    const int beforeCursor = std::min(size - limit, at);
    // Groups both removals into one undo step.
    c.beginEditBlock();
    if (beforeCursor > 0) {
        c.setPosition(at - beforeCursor);
        c.setPosition(at, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    if (size - beforeCursor > limit) {
        // The cursor reached the start: the rest goes from the end, and the cursor with it.
        c.setPosition(limit);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    c.endEditBlock();
    // textCursor() returned a copy, so the field's cursor is set explicitly.
    edit->setTextCursor(c);
}

}  // namespace keys
