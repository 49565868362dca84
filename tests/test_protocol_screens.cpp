// The protocol screen and the save-protocol keyboard on the offscreen display,
// each test in a fresh instrument root: listing, values and their limits, EDIT,
// LOAD, DELETE, SAVE AS and the name field.
#include "IniReaderWriter.h"
#include "Protocol.h"
#include "ProtocolDlg.h"
#include "ProtocolSaveDlg.h"
#include "ResultsScreens.h"
#include "Screens.h"
#include "VuziZera.h"
#include "install_fixture.h"
#include "power_cut.h"
#include "results_fixture.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <memory>

namespace {

// The order is shared with fileValues(), the arguments of fullFile() and the expected lists in the
// tests, so labels()[0] is the dilution factor and the last entry the declustering level.
// Reordering one of them means reordering all.
const char* const kLabels[] = {"LABEL_DILUTION_FACTOR", "LABEL_NOISE_REDUCTION", "LABEL_LIVE_CELL_DETECTION",
                               "LABEL_ROUNDNESS",       "LABEL_MIN_CELL_SIZE",   "LABEL_MAX_CELL_SIZE",
                               "LABEL_DECLUSTERING_LEVEL"};

// The folder is asked for on each call and not kept, because every test gets its own root.
QString protocolFile(const QString& name)
{
    return kplat::appDir() + "/Protocol_" + name + "_BF.ini";
}

// A failed write is recorded as a test failure, but QVERIFY returns only from this helper, so the
// calling test runs on.
void writeProtocolFile(const QString& name, const QByteArray& text)
{
    QVERIFY(rtest::writeAll(protocolFile(name), text));
}

QString iniValue(const QString& file, const char* section, const char* key)
{
    std::string value;
    ReadPrivateProfileString(section, key, "<none>", value, file.toStdString());
    return QString::fromStdString(value);
}

// The seven values of a protocol file, as written.
QStringList fileValues(const QString& name)
{
    // Same order as kLabels, but the declustering level is the stored number here and a word on
    // the screen: 30 in the file is shown as Medium, 100 as High.
    const QString file = protocolFile(name);
    return {iniValue(file, "Dilution Factor", "Factor"),  iniValue(file, "Noise Reduction", "Reduction"),
            iniValue(file, "Live Cell Detection", "Value"), iniValue(file, "Roundness", "Number"),
            iniValue(file, "Min Cell Size", "Size"),       iniValue(file, "Max Cell Size", "Size"),
            iniValue(file, "Declustering Level", "Level")};
}

// Builds a file in which every value is present, so that a test using it doesn't depend on the
// screen's defaults. The section and key names must stay the same as those fileValues() reads.
QByteArray fullFile(int dilution, int noise, int live, int roundness, int min, int max, int declustering)
{
    return QStringLiteral("[Dilution Factor]\nFactor=%1\n[Noise Reduction]\nReduction=%2\n[Live Cell Detection]\n"
                          "Value=%3\n[Roundness]\nNumber=%4\n[Min Cell Size]\nSize=%5\n[Max Cell Size]\nSize=%6\n"
                          "[Declustering Level]\nLevel=%7\n")
        .arg(dilution)
        .arg(noise)
        .arg(live)
        .arg(roundness)
        .arg(min)
        .arg(max)
        .arg(declustering)
        .toLatin1();
}

}  // namespace

class ProtocolScreensTest : public QObject {
    Q_OBJECT
private:
    rtest::TestRoot root;
    // Owns the screen; theApp.protocolDlg points to the same object without owning it here, so
    // both are cleared together in cleanup().
    std::unique_ptr<ProtocolDlg> dlg;

    // The new screen is created before reset() deletes one that is already held. A test that opens
    // the screen a second time therefore empties dlg first, so that two protocol screens never
    // exist together.
    void open()
    {
        dlg.reset(qobject_cast<ProtocolDlg*>(kapp::createScreen(kapp::Screen::Protocol)));
        QVERIFY(dlg);
        QCOMPARE(theApp.protocolDlg, dlg.get());
        dlg->show();
    }
    QPushButton* button(const char* name) { return dlg->findChild<QPushButton*>(QLatin1String(name)); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    QListWidget* list() { return dlg->findChild<QListWidget*>("LIST_PROTOCOL"); }
    QStringList rows()
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    QStringList labels()
    {
        QStringList out;
        for (const char* name : kLabels)
            out << dlg->findChild<QLabel*>(QLatin1String(name))->text();
        return out;
    }
    // A name that isn't listed gives row -1, which leaves the list without a current item.
    void select(const QString& name) { list()->setCurrentRow(rows().indexOf(name)); }
    // Finds the value buttons by the end of their object names, so a new button ending in _UP or
    // _DOWN is included without a change here. Returns true only if all of them are enabled; a
    // mixture returns false and prints a warning.
    bool valueButtonsEnabled()
    {
        bool all = true, any = false;
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
            const QString n = b->objectName();
            if (!n.endsWith("_UP") && !n.endsWith("_DOWN"))
                continue;
            all = all && b->isEnabled();
            any = any || b->isEnabled();
        }
        if (all != any)
            qWarning("value buttons not all alike");
        return all;
    }

private slots:
    // Runs once, before any test creates a screen through kapp::createScreen(). init() and
    // cleanup() run around each test, and around each data row of a test.
    void initTestCase() { registerResultsScreens(); }

    // theApp outlives the single test, so the name and pointer that an earlier test left in it are
    // put back to a known start.
    void init()
    {
        QVERIFY(root.make());
        theApp.protocolName = QStringLiteral("DEFAULT");
        theApp.protocolDlg = nullptr;
    }

    // The order matters: the screen is destroyed while its root still exists, and the root is
    // dropped last. This also runs after a failed test, so the next one doesn't inherit an open
    // screen.
    void cleanup()
    {
        dlg.reset();
        theApp.protocolDlg = nullptr;
        root.drop();
    }

    void noProtocolFileShowsDefaultsAndAnEmptyList()
    {
        open();
        // Without any protocol file not even the built-ins are listed. As soon as one file exists,
        // both appear, whether or not they have files of their own.
        QVERIFY(rows().isEmpty());
        QCOMPARE(labels(), (QStringList{"2", "5", "1", "60", "3", "60", "Medium"}));
        QVERIFY(!valueButtonsEnabled());
        QCOMPARE(dlg->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    }

    // A root as an instrument is installed: the two built-in protocols are listed, DEFAULT
    // current, each showing the values COUNT counts with; LOAD keeps the installed file as
    // it is; deleting the only user protocol leaves the two built-ins.
    void installedRootListsTheBuiltInsWithWhatCountUses()
    {
        QVERIFY(itest::layOutInstallation(root.path()));
        // Taken before the screen opens, so the comparison after LOAD covers every byte, including
        // layout and any keys the screen doesn't show.
        const QByteArray installedDefault = rtest::readAll(protocolFile("DEFAULT"));
        // Reads the protocol the way a count does and formats it like the labels, in the same
        // order. The expected texts alone would not notice the screen and the count using
        // different values.
        auto counted = [](const QString& name) {
            const protocol_t p = kproto::readProtocol(name, kproto::Reader::Count);
            return QStringList{QString::number(p.dilutionFactor), QString::number(p.noiseReduction),
                               QString::number(p.liveCellDetection), QString::number(p.roundness),
                               QString::number(p.minCellSize), QString::number(p.maxCellSize),
                               convertDeclusteringLevelToString(p.declusteringLevel)};
        };
        open();
        QCOMPARE(rows(), (QStringList{"DEFAULT", "PBMC"}));
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("DEFAULT"));
        QCOMPARE(labels(), (QStringList{"2", "5", "1", "60", "3", "60", "Medium"}));
        QCOMPARE(labels(), counted("DEFAULT"));
        select("PBMC");
        QCOMPARE(labels(), (QStringList{"2", "5", "7", "60", "3", "30", "Medium"}));
        QCOMPARE(labels(), counted("PBMC"));
        select("DEFAULT");
        {
            // The answerer must exist before the click, because the popup comes up and is answered
            // while the click is still being handled. The braces end it before the next step
            // creates its own.
            rtest::PopupAnswerer answerer;
            click("BUTTON_LOAD");
            QCOMPARE(answerer.types, QList<int>{7});
        }
        QCOMPARE(rtest::readAll(protocolFile("DEFAULT")), installedDefault);

        writeProtocolFile("mine", fullFile(5, 5, 1, 60, 3, 60, 0));
        // The file was written after the screen had been opened, so a new screen is needed to list
        // it.
        dlg.reset();
        open();
        select("mine");
        {
            rtest::PopupAnswerer answerer;
            click("BUTTON_DELETE");
            QCOMPARE(answerer.types, QList<int>{8});
        }
        QCOMPARE(rows(), (QStringList{"DEFAULT", "PBMC"}));
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("DEFAULT"));
        QCOMPARE(labels(), counted("DEFAULT"));
    }

    void listOrderAndTheCurrentRow()
    {
        writeProtocolFile("a", fullFile(4, 7, 3, 75, 6, 25, 100));
        writeProtocolFile("B", "");
        writeProtocolFile("my cells", "");
        writeProtocolFile("PBMC", "");
        QFile lower(kplat::appDir() + "/protocol_c_bf.ini");  // not a protocol file: case counts
        QVERIFY(lower.open(QIODevice::WriteOnly));
        lower.close();
        // Set before open(), which takes the current row from this name.
        theApp.protocolName = QStringLiteral("a");
        open();
        // DEFAULT and PBMC come first, DEFAULT even without a file. The user names follow in
        // character order, capitals before small letters: B is 66 and a is 97, so B precedes a. An
        // empty file is enough to be listed.
        QCOMPARE(rows(), (QStringList{"DEFAULT", "PBMC", "B", "a", "my cells"}));
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("a"));
        QCOMPARE(dlg->record().name, QStringLiteral("a"));
        QCOMPARE(labels(), (QStringList{"4", "7", "3", "75", "6", "25", "High"}));
        QCOMPARE(list()->item(0)->sizeHint(), QSize(199, 40));
    }

    void missingKeysTakeTheScreenDefaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("shown");
        // A single key in the file replaces its own default, here 5 by 8, and leaves the other six
        // alone.
        QTest::newRow("only noise reduction")
            << "user" << QByteArray("[Noise Reduction]\nReduction=8\n")
            << QStringList{"2", "8", "1", "60", "3", "60", "Medium"};
        QTest::newRow("PBMC file") << "PBMC" << QByteArray("[Roundness]\nNumber=70\n")
                                   << QStringList{"2", "5", "7", "70", "3", "30", "Medium"};
        // Only the PBMC file itself has the PBMC defaults, not a name that ends alike.
        QTest::newRow("name ending like the PBMC file")
            << "xProtocol_PBMC" << QByteArray("") << QStringList{"2", "5", "1", "60", "3", "60", "Medium"};
        // An unknown code isn't treated like a missing key: a missing level shows Medium, while 50
        // shows None.
        QTest::newRow("declustering code 50") << "odd" << QByteArray("[Declustering Level]\nLevel=50\n")
                                              << QStringList{"2", "5", "1", "60", "3", "60", "None"};
    }

    void missingKeysTakeTheScreenDefaults()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, shown);
        writeProtocolFile(name, file);
        open();
        select(name);
        QCOMPARE(dlg->record().name, name);
        QCOMPARE(labels(), shown);
    }

    void builtInsRefuseEditAndDelete_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("DEFAULT") << "DEFAULT";
        QTest::newRow("PBMC") << "PBMC";
    }

    void builtInsRefuseEditAndDelete()
    {
        QFETCH(QString, name);
        writeProtocolFile(name, fullFile(3, 5, 1, 60, 3, 60, 30));
        open();
        select(name);
        {
            rtest::PopupAnswerer answerer;
            click("BUTTON_EDIT");
            QCOMPARE(answerer.types, QList<int>{9});
        }
        QVERIFY(!valueButtonsEnabled());
        {
            rtest::PopupAnswerer answerer;  // OK on the question, then the refusal
            click("BUTTON_DELETE");
            // The refusal comes only after the question has been confirmed, hence two popups for
            // DELETE and a single one for EDIT.
            QCOMPARE(answerer.types, (QList<int>{8, 9}));
        }
        QVERIFY(QFile::exists(protocolFile(name)));
        QCOMPARE(rows(), (QStringList{"DEFAULT", "PBMC"}));
    }

    void editStepsWithinLimitsAndSelectionDiscardsEdits()
    {
        // Chosen so that most values already stand at a limit. Minimum 10 and maximum 11 are one
        // apart, the closest they may get.
        writeProtocolFile("u", fullFile(9, 10, 9, 100, 10, 11, 100));
        writeProtocolFile("v", fullFile(2, 5, 1, 60, 3, 60, 30));
        open();
        select("u");
        click("BUTTON_EDIT");
        QVERIFY(valueButtonsEnabled());
        // The dilution factor moves by 1 up to 10 and by 10 above it: 9, 10, 20 on the way up,
        // then 20, 10, 9 on the way down. The last step down from 10 must be 1, not 10.
        click("BUTTON_DILUTION_FACTOR_UP");
        QCOMPARE(labels()[0], QStringLiteral("10"));
        click("BUTTON_DILUTION_FACTOR_UP");
        QCOMPARE(labels()[0], QStringLiteral("20"));
        click("BUTTON_DILUTION_FACTOR_DOWN");
        click("BUTTON_DILUTION_FACTOR_DOWN");
        QCOMPARE(labels()[0], QStringLiteral("9"));
        // At their limits: noise 10, live 9, roundness 100, min 10 / max 11, declustering High.
        for (const char* b : {"BUTTON_NOISE_REDUCTION_UP", "BUTTON_LIVE_CELL_DETECTION_UP", "BUTTON_ROUNDNESS_UP",
                              "BUTTON_MIN_CELL_SIZE_UP", "BUTTON_MAX_CELL_SIZE_DOWN", "BUTTON_DECLUSTERING_LEVEL_UP"})
            click(b);
        // Nothing has moved. The minimum can't rise to 11 and the maximum can't fall to 10, since
        // either step would make them equal.
        QCOMPARE(labels(), (QStringList{"9", "10", "9", "100", "10", "11", "High"}));
        click("BUTTON_DECLUSTERING_LEVEL_DOWN");
        click("BUTTON_MAX_CELL_SIZE_UP");
        click("BUTTON_MIN_CELL_SIZE_DOWN");
        click("BUTTON_ROUNDNESS_DOWN");
        QCOMPARE(labels(), (QStringList{"9", "10", "9", "99", "9", "12", "Medium"}));
        // Holding the button down keeps stepping.
        QVERIFY(button("BUTTON_ROUNDNESS_UP")->autoRepeat());
        // Choosing another row ends editing and drops the unsaved steps, so coming back to u shows
        // the file's values again. The file itself was never written.
        select("v");
        QVERIFY(!valueButtonsEnabled());
        select("u");
        QCOMPARE(labels(), (QStringList{"9", "10", "9", "100", "10", "11", "High"}));
        QCOMPARE(fileValues("u"), (QStringList{"9", "10", "9", "100", "10", "11", "100"}));
    }

    void loadWritesTheFileAndTheCurrentName()
    {
        writeProtocolFile("u", fullFile(2, 5, 1, 60, 3, 60, 30));
        open();
        select("u");
        click("BUTTON_EDIT");
        click("BUTTON_ROUNDNESS_UP");
        {
            rtest::PopupAnswerer answerer;
            click("BUTTON_LOAD");
            QCOMPARE(answerer.types, QList<int>{7});
        }
        // LOAD saves the edited roundness, 61 instead of 60, before the protocol becomes the
        // current one. The name is then stored both in theApp and in the ini file, and editing
        // ends.
        QCOMPARE(fileValues("u"), (QStringList{"2", "5", "1", "61", "3", "60", "30"}));
        QCOMPARE(theApp.protocolName, QStringLiteral("u"));
        QCOMPARE(iniValue(QString::fromStdString(VUZIZERA_INI), "Protocol Name", "Name"), QStringLiteral("u"));
        QVERIFY(!valueButtonsEnabled());
        // A built-in protocol without its file: LOAD creates it with the shown defaults.
        select("PBMC");
        rtest::PopupAnswerer answerer;
        click("BUTTON_LOAD");
        QCOMPARE(fileValues("PBMC"), (QStringList{"2", "5", "7", "60", "3", "30", "30"}));
        QCOMPARE(theApp.protocolName, QStringLiteral("PBMC"));
    }

    void deleteMakesDefaultCurrentAndStoresIt()
    {
        writeProtocolFile("u", fullFile(2, 5, 1, 60, 3, 60, 30));
        writeProtocolFile("v", fullFile(7, 5, 1, 60, 3, 60, 30));
        // Dilution 4 differs from the built-in default of 2, so the label checked at the end shows
        // that the values came from this file.
        writeProtocolFile("DEFAULT", fullFile(4, 5, 1, 60, 3, 60, 10));
        theApp.protocolName = QStringLiteral("v");
        // Both copies of the current name start as v, so a change to DEFAULT can be seen in each
        // of them.
        WritePrivateProfileString("Protocol Name", "Name", "v", VUZIZERA_INI);
        open();
        select("u");
        {
            rtest::PopupAnswerer answerer({false});  // CANCEL
            click("BUTTON_DELETE");
            QCOMPARE(answerer.types, QList<int>{8});
        }
        QVERIFY(QFile::exists(protocolFile("u")));
        {
            rtest::PopupAnswerer answerer;
            click("BUTTON_DELETE");
            QCOMPARE(answerer.types, QList<int>{8});
        }
        QVERIFY(!QFile::exists(protocolFile("u")));
        QCOMPARE(rows(), (QStringList{"DEFAULT", "PBMC", "v"}));
        // The deleted protocol was u and the current one v, yet DEFAULT becomes current: any
        // deletion of a user protocol has this effect, not just deleting the current one.
        QCOMPARE(theApp.protocolName, QStringLiteral("DEFAULT"));
        QCOMPARE(iniValue(QString::fromStdString(VUZIZERA_INI), "Protocol Name", "Name"), QStringLiteral("DEFAULT"));
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("DEFAULT"));
        QCOMPARE(dlg->record().name, QStringLiteral("DEFAULT"));
        QCOMPARE(labels()[0], QStringLiteral("4"));
    }

    void saveAsRefusedWhenTheListIsFull_data()
    {
        QTest::addColumn<int>("userFiles");
        QTest::addColumn<bool>("opens");
        // The two built-ins count towards the limit: 297 files make 299 rows and leave room for
        // one more, 298 make 300 and SAVE AS is refused with popup 11.
        QTest::newRow("299 rows") << 297 << true;
        QTest::newRow("300 rows") << 298 << false;
    }

    void saveAsRefusedWhenTheListIsFull()
    {
        QFETCH(int, userFiles);
        QFETCH(bool, opens);
        // The number is padded to three digits, p000, p001 and so on, which gives each file its
        // own name.
        for (int i = 0; i < userFiles; ++i)
            writeProtocolFile(QStringLiteral("p%1").arg(i, 3, 10, QChar('0')), "");
        open();
        QCOMPARE(list()->count(), userFiles + 2);
        rtest::PopupAnswerer answerer;
        bool opened = false;
        // Called with the screen that SAVE AS opens. It has to close that screen with BACK, so
        // that the click on SAVE AS can finish. When the list is full it isn't called and opened
        // stays false.
        answerer.onScreen = [&](QWidget* w) {
            opened = qobject_cast<ProtocolSaveDlg*>(w) != nullptr;
            QTest::mouseClick(w->findChild<QPushButton*>("BUTTON_BACK"), Qt::LeftButton);
        };
        click("BUTTON_SAVE_AS");
        QCOMPARE(opened, opens);
        QCOMPARE(answerer.types, opens ? QList<int>{} : QList<int>{11});
    }

    void saveAsKeepsTheEditedValuesInTheNewFileOnly()
    {
        writeProtocolFile("u", fullFile(2, 5, 1, 60, 3, 60, 30));
        open();
        select("u");
        click("BUTTON_EDIT");
        click("BUTTON_DILUTION_FACTOR_UP");
        rtest::PopupAnswerer answerer;
        QString proposed;
        // The dialog starts with the selected protocol's name, so the proposal is noted first and
        // then cleared before typing. Without CLEAR the new letters would be added to the u
        // already there.
        answerer.onScreen = [&](QWidget* w) {
            auto* edit = w->findChild<QTextEdit*>("EDIT_PROTOCOL_NAME");
            proposed = edit->toPlainText();
            for (const char* key : {"BUTTON_KEY_CLEAR", "BUTTON_KEY_N", "BUTTON_KEY_E", "BUTTON_KEY_W", "BUTTON_KEY_ENTER"})
                QTest::mouseClick(w->findChild<QPushButton*>(key), Qt::LeftButton);
        };
        click("BUTTON_SAVE_AS");
        QCOMPARE(proposed, QStringLiteral("u"));
        // The step from 2 to 3 goes to the new file only; u keeps its 2 on disk.
        QCOMPARE(fileValues("new"), (QStringList{"3", "5", "1", "60", "3", "60", "30"}));
        QCOMPARE(fileValues("u"), (QStringList{"2", "5", "1", "60", "3", "60", "30"}));
        QCOMPARE(rows(), (QStringList{"DEFAULT", "PBMC", "new", "u"}));
        // Saving a copy doesn't make it current. The list is filled again and returns to the
        // current protocol, DEFAULT, although u was selected before.
        QCOMPARE(theApp.protocolName, QStringLiteral("DEFAULT"));
        QCOMPARE(list()->currentItem()->text(), QStringLiteral("DEFAULT"));
    }

    // A cut at any replace of LOAD leaves each of its files wholly old or new, the
    // protocol's file before the name that makes it current; lines LOAD does not
    // write keep their bytes (Kesta.ini's serial number has no writer at all).
    void loadCutAtAnyReplaceLeavesOldOrNewInOrder()
    {
        const QByteArray protocolBefore = fullFile(2, 5, 1, 60, 3, 60, 30) + "\n[Note]\nText=lot 7; keep\n";
        const QByteArray mainBefore = "[Protocol Name]\nName=DEFAULT\n\n[Serial Number]\nNumber=KS-0042; lot 7\n";
        const QStringList files{protocolFile("u"), QString::fromStdString(VUZIZERA_INI)};
        const auto reset = [&] {
            QVERIFY(rtest::writeAll(files[0], protocolBefore));
            QVERIFY(rtest::writeAll(files[1], mainBefore));
        };
        const auto load = [&] {
            open();
            select("u");
            click("BUTTON_EDIT");
            click("BUTTON_DILUTION_FACTOR_UP");  // the first key LOAD writes
            click("BUTTON_DECLUSTERING_LEVEL_UP");  // and the last
            rtest::PopupAnswerer answerer;
            click("BUTTON_LOAD");
            dlg.reset();
        };
        int replaces = 0;
        const QString failure = ptest::cutAtEveryReplace(
            files, reset, load, [] { kio::removeWorkFiles(kplat::appDir()); }, root.path(), &replaces);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(replaces, 2);
        reset();
        load();
        QCOMPARE(fileValues("u"), (QStringList{"3", "5", "1", "60", "3", "60", "100"}));
        QVERIFY(rtest::readAll(files[0]).endsWith("\n[Note]\nText=lot 7; keep\n"));
        QCOMPARE(iniValue(files[1], "Protocol Name", "Name"), QStringLiteral("u"));
        QVERIFY(rtest::readAll(files[1]).contains("[Serial Number]\nNumber=KS-0042; lot 7\n"));
    }

    // SAVE AS: the new protocol is there whole or not at all.
    void saveAsCutLeavesNoFileOrTheWholeFile()
    {
        writeProtocolFile("u", fullFile(2, 5, 1, 60, 3, 60, 30));
        const auto saveAs = [&] {
            open();
            select("u");
            rtest::PopupAnswerer answerer;
            answerer.onScreen = [&](QWidget* w) {
                // BACK: a cut save keeps the keyboard up.
                for (const char* key : {"BUTTON_KEY_CLEAR", "BUTTON_KEY_N", "BUTTON_KEY_E", "BUTTON_KEY_W", "BUTTON_KEY_ENTER", "BUTTON_BACK"})
                    QTest::mouseClick(w->findChild<QPushButton*>(key), Qt::LeftButton);
            };
            click("BUTTON_SAVE_AS");
            dlg.reset();
        };
        int replaces = 0;
        const QString failure = ptest::cutAtEveryReplace(
            {protocolFile("new")}, [] { QFile::remove(protocolFile("new")); }, saveAs,
            [] { kio::removeWorkFiles(kplat::appDir()); }, root.path(), &replaces);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(replaces, 1);
        open();
        QCOMPARE(rows(), (QStringList{"DEFAULT", "PBMC", "u"}));
    }

    // A LOAD whose writes do not happen (a full or read-only disk; the writer's seam refuses
    // them from the protocol's file on, or from the name that makes it current on): nothing
    // becomes current, no popup says it was loaded, the values stay as edited for another
    // try, and the error log says why.
    void loadThatCannotWriteLoadsNothing_data()
    {
        QTest::addColumn<int>("failFrom");
        QTest::newRow("protocol file") << 1;
        QTest::newRow("current name") << 2;
    }

    void loadThatCannotWriteLoadsNothing()
    {
        QFETCH(int, failFrom);
        writeProtocolFile("u", fullFile(2, 5, 1, 60, 3, 60, 30));
        const QString mainIni = QString::fromStdString(VUZIZERA_INI);
        QVERIFY(rtest::writeAll(mainIni, "[Protocol Name]\nName=DEFAULT\n"));
        open();
        select("u");
        click("BUTTON_EDIT");
        click("BUTTON_DILUTION_FACTOR_UP");
        rtest::PopupAnswerer answerer;
        {
            ptest::PowerCut cut(failFrom);
            click("BUTTON_LOAD");
        }
        QCOMPARE(answerer.types, QList<int>{});
        QCOMPARE(theApp.protocolName, QStringLiteral("DEFAULT"));
        QCOMPARE(iniValue(mainIni, "Protocol Name", "Name"), QStringLiteral("DEFAULT"));
        QCOMPARE(labels().first(), QStringLiteral("3"));
        QVERIFY(valueButtonsEnabled());
        QVERIFY(rtest::readAll(root.path() + "/root/errlog").endsWith(" Protocol write fail(ProtocolDlg)\n"));
    }

    // SAVE AS whose file cannot be written: the keyboard stays up with the typed name (ENTER
    // again, or BACK), no protocol of that name is made, and the error log says why.
    void saveAsThatCannotWriteKeepsTheKeyboard()
    {
        writeProtocolFile("u", fullFile(2, 5, 1, 60, 3, 60, 30));
        open();
        select("u");
        rtest::PopupAnswerer answerer;
        bool stayed = false;
        QString typed;
        answerer.onScreen = [&](QWidget* w) {
            for (const char* key : {"BUTTON_KEY_CLEAR", "BUTTON_KEY_N", "BUTTON_KEY_E", "BUTTON_KEY_W"})
                QTest::mouseClick(w->findChild<QPushButton*>(key), Qt::LeftButton);
            {
                ptest::PowerCut cut(1);
                QTest::mouseClick(w->findChild<QPushButton*>("BUTTON_KEY_ENTER"), Qt::LeftButton);
            }
            stayed = w->isVisible();
            typed = w->findChild<QTextEdit*>("EDIT_PROTOCOL_NAME")->toPlainText();
            QTest::mouseClick(w->findChild<QPushButton*>("BUTTON_BACK"), Qt::LeftButton);
        };
        click("BUTTON_SAVE_AS");
        QVERIFY(stayed);
        QCOMPARE(typed, QStringLiteral("new"));
        QVERIFY(!QFile::exists(protocolFile("new")));
        QCOMPARE(rows(), (QStringList{"DEFAULT", "PBMC", "u"}));
        QVERIFY(rtest::readAll(root.path() + "/root/errlog").endsWith(" Protocol write fail(ProtocolSaveDlg)\n"));
    }

    // ---- the save dialog alone ----

    void keyboardTypesShiftedAndLimited()
    {
        ProtocolSaveDlg save(nullptr);
        auto* edit = save.findChild<QTextEdit*>("EDIT_PROTOCOL_NAME");
        auto key = [&](const char* name) {
            QTest::mouseClick(save.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
        };
        QVERIFY(!save.findChild<QPushButton*>("BUTTON_KEY_CLEAR")->isEnabled());
        // SHIFT stays on until it is pressed again, and letters are small without it, so these
        // keys give s, A, m.
        for (const char* k : {"BUTTON_KEY_S", "BUTTON_KEY_SHIFT", "BUTTON_KEY_A", "BUTTON_KEY_SHIFT", "BUTTON_KEY_M"})
            key(k);
        QCOMPARE(edit->toPlainText(), QStringLiteral("sAm"));
        QVERIFY(save.findChild<QPushButton*>("BUTTON_KEY_CLEAR")->isEnabled());
        key("BUTTON_KEY_SHIFT");
        QVERIFY(save.findChild<QPushButton*>("BUTTON_KEY_SHIFT")->styleSheet().contains("arrow-4.png"));
        QVERIFY(save.findChild<QPushButton*>("BUTTON_KEY_BAR")->styleSheet().contains("under1.png"));
        // This key types an underscore with SHIFT on and a hyphen with it off; its picture changes
        // along with it.
        key("BUTTON_KEY_BAR");
        key("BUTTON_KEY_SHIFT");
        key("BUTTON_KEY_BAR");
        key("BUTTON_KEY_SPACE_BAR");
        key("BUTTON_KEY_7");
        QCOMPARE(edit->toPlainText(), QStringLiteral("sAm_- 7"));
        QVERIFY(save.findChild<QPushButton*>("BUTTON_KEY_BAR")->styleSheet().contains("hyp-1.png"));
        // Seven characters are already there, so of these ten only eight fit into the 15.
        for (int i = 0; i < 10; ++i)
            key("BUTTON_KEY_Q");
        QCOMPARE(edit->toPlainText(), QStringLiteral("sAm_- 7qqqqqqqq"));  // 15 characters
        // Emptied by DEL: CLEAR stays enabled, ENTER asks for a name and stays.
        for (int i = 0; i < 15; ++i)
            key("BUTTON_KEY_DEL");
        QVERIFY(edit->toPlainText().isEmpty());
        QVERIFY(save.findChild<QPushButton*>("BUTTON_KEY_CLEAR")->isEnabled());
        rtest::PopupAnswerer answerer;
        key("BUTTON_KEY_ENTER");
        QCOMPARE(answerer.types, QList<int>{10});
        // The dialog is never run with exec() here, so its result stays 0 unless ENTER accepts it;
        // 0 means the empty name was not accepted.
        QCOMPARE(save.result(), 0);
        key("BUTTON_KEY_CLEAR");
        QVERIFY(!save.findChild<QPushButton*>("BUTTON_KEY_CLEAR")->isEnabled());
    }

    void usbKeyboardAndPasteKeepOnlyNameCharacters()
    {
        ProtocolSaveDlg save(nullptr);
        save.show();
        auto* edit = save.findChild<QTextEdit*>("EDIT_PROTOCOL_NAME");
        // Characters that don't belong in a name are dropped one by one and the typing goes on:
        // the slash and the dot vanish, and Return adds no line break.
        QTest::keyClicks(edit, QStringLiteral("a/b.c"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, QStringLiteral("d"));
        QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
        QApplication::sendEvent(edit, &accented);
        QCOMPARE(edit->toPlainText(), QStringLiteral("abcd"));
        // Of this text x, y, z and w pass the filter, which makes 8 characters with abcd. Seven
        // digits, 0 to 6, then fill the name to 15; the filter has to come before the limit for
        // this result.
        edit->insertPlainText(QStringLiteral("../x*y?z|w:0123456789ABCDEFGHIJ"));
        QCOMPARE(edit->toPlainText(), QStringLiteral("abcdxyzw0123456"));
        edit->setPlainText(QStringLiteral("x"));
        edit->moveCursor(QTextCursor::Start);
        edit->insertPlainText(QStringLiteral("0123456789ABCDEFGHIJ"));  // cursor not at the end
        QCOMPARE(edit->toPlainText().size(), 15);
        // Only the first 14 characters are checked, so the test leaves open whether the last one
        // is the old x or the next pasted character.
        QVERIFY(edit->toPlainText().startsWith(QStringLiteral("0123456789ABCD")));

        // A long paste is cut back in one edit, not in one per removed character.
        QString paste;
        for (int i = 0; i < 500; ++i)
            paste += QStringLiteral("0123456789");
        edit->setPlainText(QStringLiteral("ab"));
        edit->moveCursor(QTextCursor::End);
        // Counts the edits of the document, the paste itself included. Pasting 5000 characters
        // after ab leaves 4987 too many, so cutting them singly would give thousands of changes
        // instead of at most three.
        int changes = 0;
        const QMetaObject::Connection counting =
            connect(edit->document(), &QTextDocument::contentsChange, [&changes] { ++changes; });
        edit->insertPlainText(paste);
        // The connection has no context object and its lambda refers to a local variable. The text
        // field lives longer than that variable, so the connection must end first.
        disconnect(counting);
        QCOMPARE(edit->toPlainText(), QStringLiteral("ab0123456789012"));
        QVERIFY2(changes <= 3, qPrintable(QString::number(changes)));
    }

    void enterSavesUnderTheTypedName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("built-in name rewrites its file") << "DEFAULT";
        // Blanks count as a name, unlike an empty field, which ENTER refuses.
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("blank inside") << "my cells";
    }

    void enterSavesUnderTheTypedName()
    {
        QFETCH(QString, name);
        // The extra section isn't part of a protocol. It shows that saving over an existing file
        // replaces the protocol's values and keeps the rest.
        writeProtocolFile("DEFAULT", fullFile(2, 5, 1, 60, 3, 60, 30) + "[Other]\nKey=kept\n");
        protocol_t p;
        // Deliberately different from the name in the field: the file is named after the field,
        // not after the record.
        p.name = QStringLiteral("u");
        p.dilutionFactor = 40;
        p.noiseReduction = 3;
        p.liveCellDetection = 4;
        p.roundness = 55;
        p.minCellSize = 5;
        p.maxCellSize = 44;
        p.declusteringLevel = 10;
        ProtocolSaveDlg save(nullptr);
        save.setFilename(name);
        save.setData(p);
        QTest::mouseClick(save.findChild<QPushButton*>("BUTTON_KEY_ENTER"), Qt::LeftButton);
        QCOMPARE(save.result(), int(QDialog::Accepted));
        QCOMPARE(fileValues(name), (QStringList{"40", "3", "4", "55", "5", "44", "10"}));
        if (name == QLatin1String("DEFAULT"))
            QCOMPARE(iniValue(protocolFile(name), "Other", "Key"), QStringLiteral("kept"));
    }

    void backSavesNothing()
    {
        ProtocolSaveDlg save(nullptr);
        save.setFilename(QStringLiteral("abc"));
        QTest::mouseClick(save.findChild<QPushButton*>("BUTTON_KEY_D"), Qt::LeftButton);
        QTest::mouseClick(save.findChild<QPushButton*>("BUTTON_BACK"), Qt::LeftButton);
        QCOMPARE(save.result(), int(QDialog::Rejected));
        // The fresh root holds no files of its own, so an empty listing shows that neither a
        // protocol nor an ini file was written.
        QVERIFY(QDir(kplat::appDir()).entryList(QDir::Files).isEmpty());
    }
};

// Supplies main() with the QApplication that the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ProtocolScreensTest)
#include "test_protocol_screens.moc"
