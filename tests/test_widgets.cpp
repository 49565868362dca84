// The widget helpers both programs share: an on-screen key as a key-press and a
// key-release event for its text field.
#include "KeyEvents.h"
#include "key_recorder.h"

#include <QLineEdit>
#include <QTextEdit>
#include <QtTest>

class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void onScreenKey_data();
    void onScreenKey();
    void noTargetNoEvent();
};

void WidgetsTest::onScreenKey_data()
{
    QTest::addColumn<QChar>("key");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("text");
    // The field holds "xy" with the cursor at its end.
    QTest::newRow("lower-case letter: its own code") << QChar('a') << keyLines('a', "a") << "xya";
    QTest::newRow("capital") << QChar('A') << keyLines(Qt::Key_A, "A") << "xyA";
    QTest::newRow("digit") << QChar('7') << keyLines(Qt::Key_7, "7") << "xy7";
    QTest::newRow("minus") << QChar('-') << keyLines(Qt::Key_Minus, "-") << "xy-";
    QTest::newRow("underscore") << QChar('_') << keyLines(Qt::Key_Underscore, "_") << "xy_";
    QTest::newRow("blank") << QChar(' ') << keyLines(Qt::Key_Space, " ") << "xy ";
    QTest::newRow("delete code: Backspace without text") << QChar(keys::kDeleteCode)
                                                         << keyLines(Qt::Key_Backspace, "") << "x";
}

void WidgetsTest::onScreenKey()
{
    QFETCH(QChar, key);
    QFETCH(QStringList, events);
    QFETCH(QString, text);
    // kesta's fields are text edits, lensbench's a line edit: both edit at the cursor.
    QLineEdit line("xy");
    QTextEdit edit;
    edit.setPlainText("xy");
    edit.moveCursor(QTextCursor::End);
    KeyRecorder lineKeys(&line);
    KeyRecorder editKeys(&edit);
    keys::sendKey(&line, key);
    keys::sendKey(&edit, key);
    QCOMPARE(lineKeys.lines, events);
    QCOMPARE(editKeys.lines, events);
    QCOMPARE(line.text(), text);
    QCOMPARE(edit.toPlainText(), text);
}

void WidgetsTest::noTargetNoEvent()
{
    keys::sendKey(nullptr, QChar('a'));  // a keypad with no field chosen yet
}

QTEST_MAIN(WidgetsTest)
#include "test_widgets.moc"
