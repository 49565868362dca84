// The dilution calculator on screen: the current concentration from the result
// block, the keypad, the field limits, the three popups and the messages.
#include "DiluionCalculatorDlg.h"
#include "ResultsScreens.h"
#include "Screens.h"
#include "VuziZera.h"
#include "results_fixture.h"

#include <QPushButton>
#include <QTextEdit>
#include <QtTest>
#include <memory>

// Drives the dilution dialog with simulated mouse clicks and checks what its fields, message and
// popups show. Each test first calls open, which fills the result values in the global theApp,
// then creates and shows a fresh dialog; the lookup and click helpers work on that dialog and need
// it to exist. The dialog is destroyed after each test, but theApp lives on, so init sets its
// counting option back. A test that wants another option sets it before open.
class DilutionTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<DiluionCalculatorDlg> dlg;

    // The name must be the object name of a QTextEdit inside the dialog, since findChild returns
    // null when nothing matches.
    QTextEdit* edit(const char* name) { return dlg->findChild<QTextEdit*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return dlg->findChild<QPushButton*>(QLatin1String(name)); }
    QString text(const char* name) { return edit(name)->toPlainText(); }
    // A QTextEdit receives its mouse events on the viewport, so the click goes there and the point
    // is in viewport coordinates.
    void tap(const char* name) { QTest::mouseClick(edit(name)->viewport(), Qt::LeftButton, {}, QPoint(20, 20)); }
    void press(const QString& keys)
    {
        for (QChar c : keys) {
            // '.' and '<' stand for the DOT and DEL keys; other characters name their key
            // themselves, so '5' clicks BUTTON_KEY_5.
            const QString key = c == '.' ? QStringLiteral("DOT") : c == '<' ? QStringLiteral("DEL") : QString(c);
            QTest::mouseClick(button(qPrintable("BUTTON_KEY_" + key)), Qt::LeftButton);
        }
    }
    void open(float totalMantissa, int totalExponent)
    {
        theApp.totalMantissa = totalMantissa;
        theApp.totalExponent = totalExponent;
        // Live 4.0e6 and dead 1.04e6 add up to 5.04e6, the total that most tests pass in.
        theApp.liveMantissa = 4.0f;
        theApp.liveExponent = 6;
        theApp.deadMantissa = 1.04f;
        theApp.deadExponent = 6;
        dlg.reset(qobject_cast<DiluionCalculatorDlg*>(kapp::createScreen(kapp::Screen::Dilution)));
        QVERIFY(dlg);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }

private slots:
    void initTestCase() { registerResultsScreens(); }
    // Qt Test runs this before each test function and each data row, so the option 1 set by
    // withoutTrypanBlueOnlyTotal does not reach later tests.
    void init() { theApp.countingOption = 0; }
    void cleanup() { dlg.reset(); }

    void workedExampleThroughTheKeypad()
    {
        open(5.04f, 6);
        QCOMPARE(text("EDIT_CURRENT"), QStringLiteral("5.0"));
        QCOMPARE(text("EDIT_CURRENT_EXP"), QStringLiteral("6"));
        // The desired mantissa is the keypad target from the start, before any tap.
        QCOMPARE(dlg->keypadTarget(), edit("EDIT_DESIRED"));
        tap("EDIT_DESIRED");
        press("1.0");
        tap("EDIT_DESIRED_EXP");
        QCOMPARE(dlg->keypadTarget(), edit("EDIT_DESIRED_EXP"));
        // The cursor width shows which field takes the keys: 1 in the target, 0 in the field just
        // left.
        QCOMPARE(edit("EDIT_DESIRED_EXP")->cursorWidth(), 1);
        QCOMPARE(edit("EDIT_DESIRED")->cursorWidth(), 0);
        press("6");
        tap("EDIT_FINAL_VOLUME");
        press("12<");  // DEL takes the 2 back
        QCOMPARE(text("EDIT_DESIRED"), QStringLiteral("1.0"));
        QCOMPARE(text("EDIT_FINAL_VOLUME"), QStringLiteral("1"));
        QTest::mouseClick(button("BUTTON_CALCULATE"), Qt::LeftButton);
        // 1.0e6 x 1 mL / 5.0e6 = 0.2 mL of sample, and the remaining 0.8 mL is buffer.
        QCOMPARE(dlg->message(), QStringLiteral("Dilute 0.2 mL of cell sample in 0.8 mL of buffer."));
        // Tapping a filled field empties it for the new value.
        tap("EDIT_DESIRED");
        QVERIFY(text("EDIT_DESIRED").isEmpty());
        QCOMPARE(edit("EDIT_DESIRED")->alignment(), Qt::AlignCenter);
    }

    void calculate_data()
    {
        QTest::addColumn<QString>("desired");
        QTest::addColumn<QString>("exponent");
        QTest::addColumn<QString>("volume");
        QTest::addColumn<int>("popup");     // -1: none
        QTest::addColumn<QString>("field");  // emptied and focused after the popup
        QTest::addColumn<QString>("message");
        // A null QString compares equal to an empty one, so it serves both as "no field" and as
        // "no message".
        const QString none;
        QTest::newRow("lower mantissa bound") << "1" << "6" << "1" << -1 << none
                                              << "Dilute 0.2 mL of cell sample in 0.8 mL of buffer.";
        // The popup type tells which input was refused: 4 for a mantissa, 5 for an exponent, 6 for
        // the volume.
        QTest::newRow("mantissa below 1") << "0.9" << "6" << "1" << 4 << "EDIT_DESIRED" << none;
        QTest::newRow("mantissa above 9.9") << "10" << "6" << "1" << 4 << "EDIT_DESIRED" << none;
        QTest::newRow("mantissa no number") << "1.." << "6" << "1" << 4 << "EDIT_DESIRED" << none;
        QTest::newRow("exponent missing") << "1.0" << "" << "1" << 5 << "EDIT_DESIRED_EXP" << none;
        QTest::newRow("volume below range") << "1.0" << "6" << "0.00" << 6 << "EDIT_FINAL_VOLUME" << none;
        // The volume 0.01 itself is accepted, but 1.0e5 x 0.01 / 5.0e6 = 0.0002 mL of sample is
        // below 0.001, which gives a message and no popup.
        QTest::newRow("volume lower bound") << "1.0" << "5" << "0.01" << -1 << none
                                            << "Out of range: the calculated volume is < 0.001";
        QTest::newRow("volume upper bound") << "1.0" << "6" << "1000" << -1 << none
                                            << "Dilute 200 mL of cell sample in 800 mL of buffer.";
        // Equality is allowed: 5.0e6 against the displayed 5.0e6 takes the whole 1 mL as sample.
        QTest::newRow("desired equals current") << "5.0" << "6" << "1" << -1 << none
                                                << "Dilute 1 mL of cell sample in 0 mL of buffer.";
        QTest::newRow("desired above current") << "5.1" << "6" << "1" << -1 << none
                                               << "Desired concentration cannot exceed current concentration";
    }

    void calculate()
    {
        QFETCH(QString, desired);
        QFETCH(QString, exponent);
        QFETCH(QString, volume);
        QFETCH(int, popup);
        QFETCH(QString, field);
        QFETCH(QString, message);
        open(5.04f, 6);
        // A message from before goes with a calculation that ends in a popup.
        edit("EDIT_DESIRED")->setPlainText("2.0");
        edit("EDIT_DESIRED_EXP")->setPlainText("6");
        edit("EDIT_FINAL_VOLUME")->setPlainText("1");
        QTest::mouseClick(button("BUTTON_CALCULATE"), Qt::LeftButton);
        // Without a message here, the empty message expected in the popup rows would not show that
        // the old one was cleared.
        QVERIFY(!dlg->message().isEmpty());

        edit("EDIT_DESIRED")->setPlainText(desired);
        edit("EDIT_DESIRED_EXP")->setPlainText(exponent);
        edit("EDIT_FINAL_VOLUME")->setPlainText(volume);
        rtest::PopupAnswerer answerer;
        QTest::mouseClick(button("BUTTON_CALCULATE"), Qt::LeftButton);
        // Comparing the whole list also catches a second popup, or one in a row that expects none.
        QCOMPARE(answerer.types, popup < 0 ? QList<int>{} : QList<int>{popup});
        QCOMPARE(dlg->message(), message);
        if (!field.isEmpty()) {
            QVERIFY(text(qPrintable(field)).isEmpty());
            QCOMPARE(dlg->focusWidget(), edit(qPrintable(field)));
            QCOMPARE(dlg->keypadTarget(), edit(qPrintable(field)));
        }
    }

    // The source button steps from Total through Live, Dead and Custom and back to Total. Custom
    // starts at 0.0 with exponent 0 and makes the current fields editable.
    void customMode()
    {
        open(5.04f, 6);
        const QString sheet = button("BUTTON_CURRENT_CONCENTRATION")->styleSheet();
        QVERIFY(sheet.contains("total1.png"));
        const char* expected[] = {"live1.png", "dead1.png", "custom1.png"};
        const char* current[] = {"4.0", "1.0", "0.0"};
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(button("BUTTON_CURRENT_CONCENTRATION"), Qt::LeftButton);
            QVERIFY(button("BUTTON_CURRENT_CONCENTRATION")->styleSheet().contains(expected[i]));
            QCOMPARE(text("EDIT_CURRENT"), QString(current[i]));
        }
        QCOMPARE(dlg->sourceMode(), int(DiluionCalculatorDlg::Custom));
        QCOMPARE(text("EDIT_CURRENT_EXP"), QStringLiteral("0"));
        QVERIFY(!edit("EDIT_CURRENT")->isReadOnly());

        // The other inputs are valid, so the popup can only come from the current concentration.
        edit("EDIT_DESIRED")->setPlainText("1.0");
        edit("EDIT_DESIRED_EXP")->setPlainText("0");
        edit("EDIT_FINAL_VOLUME")->setPlainText("1");
        {
            rtest::PopupAnswerer answerer;  // 0.0 as current mantissa
            QTest::mouseClick(button("BUTTON_CALCULATE"), Qt::LeftButton);
            QCOMPARE(answerer.types, QList<int>{4});
            QVERIFY(text("EDIT_CURRENT").isEmpty());
        }
        // No tap is needed: the popup has left the emptied current mantissa as the keypad target.
        press("9.9");
        tap("EDIT_CURRENT_EXP");
        QVERIFY(text("EDIT_CURRENT_EXP").isEmpty());  // emptied in Custom mode
        {
            rtest::PopupAnswerer answerer;
            QTest::mouseClick(button("BUTTON_CALCULATE"), Qt::LeftButton);
            QCOMPARE(answerer.types, QList<int>{5});
        }
        press("9");
        QTest::mouseClick(button("BUTTON_CALCULATE"), Qt::LeftButton);
        // 1.0 x 1 mL / 9.9e9 is about 1e-10 mL, far below 0.001.
        QCOMPARE(dlg->message(), QStringLiteral("Out of range: the calculated volume is < 0.001"));

        QTest::mouseClick(button("BUTTON_CURRENT_CONCENTRATION"), Qt::LeftButton);
        QCOMPARE(dlg->sourceMode(), int(DiluionCalculatorDlg::Total));
        QVERIFY(edit("EDIT_CURRENT")->isReadOnly());
        // Leaving Custom mode replaces the typed 9.9 with the stored result.
        QCOMPARE(text("EDIT_CURRENT"), QStringLiteral("5.0"));
    }

    void withoutTrypanBlueOnlyTotal()
    {
        theApp.countingOption = 1;
        open(5.04f, 6);
        // With option 0 this same click would move on to Live, as customMode shows.
        QTest::mouseClick(button("BUTTON_CURRENT_CONCENTRATION"), Qt::LeftButton);
        QCOMPARE(dlg->sourceMode(), int(DiluionCalculatorDlg::Total));
        QVERIFY(button("BUTTON_CURRENT_CONCENTRATION")->styleSheet().contains("total1.png"));
    }

    void fieldLengths()
    {
        open(5.04f, 6);
        tap("EDIT_DESIRED");
        press("1234");
        // Keys beyond a field's length are dropped: three characters for the mantissa, one for the
        // exponent, four for the volume, with the dot counted.
        QCOMPARE(text("EDIT_DESIRED"), QStringLiteral("123"));
        tap("EDIT_DESIRED_EXP");
        press("12");
        QCOMPARE(text("EDIT_DESIRED_EXP"), QStringLiteral("1"));
        tap("EDIT_FINAL_VOLUME");
        press("10000");
        QCOMPARE(text("EDIT_FINAL_VOLUME"), QStringLiteral("1000"));
        // The second tap empties the full field; otherwise the new keys would find no room.
        tap("EDIT_FINAL_VOLUME");
        press("0.05");
        QCOMPARE(text("EDIT_FINAL_VOLUME"), QStringLiteral("0.05"));
        // The current fields are read-only outside Custom mode: taps and keys change nothing.
        tap("EDIT_CURRENT");
        press("7");
        QCOMPARE(text("EDIT_CURRENT"), QStringLiteral("5.0"));
    }

    void mantissaThatRoundsToTenMovesToTheNextPower()
    {
        // At one decimal 9.96 rounds to 10.0, which is no valid mantissa, so 9.96e5 is shown as
        // 1.0 with exponent 6.
        open(9.96f, 5);
        QCOMPARE(text("EDIT_CURRENT"), QStringLiteral("1.0"));
        QCOMPARE(text("EDIT_CURRENT_EXP"), QStringLiteral("6"));
        // The calculation value follows the rounded display, 1.0e6 and not 9.96e5.
        QCOMPARE(dlg->currentConcentration(), 1.0e6f);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(DilutionTest)
#include "test_dilution.moc"
