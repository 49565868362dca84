// The review of earlier counts and the full-resolution viewer on the offscreen
// display with the simulated USB stick, each test in a fresh instrument root:
// the log table, the folder list with thumbnails and stored results, export,
// erase, the view switches and the viewer's zoom, drag and navigator.
#include "AtomicFile.h"
#include "CSVReaderWriter.h"
#include "ImReaderWriter.h"
#include "MediaMonitor.h"
#include "ResultsScreens.h"
#include "ReviewDlg.h"
#include "ReviewImageDlg.h"
#include "Screens.h"
#include "VuziZera.h"
#include "results_fixture.h"
#include "tiff_earlier_layout.h"

#include "Install.h"
#include "Paths.h"
#include "UsbStick.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

// The 11 column names without a line end. The erase test compares the whole log file with this
// text, so a trailing newline would make it fail.
const char kHeader[] =
    "Name,Date,Total Cell,Live Cell,Dead Cell,Viability,Average Cell Size,Protocol,Total Num,Live Num,Dead Num";

// A frame whose pixel (x, y) is (x, y, x + y) modulo 256.
std::vector<unsigned char> pattern(int width, int height)
{
    // Three bytes a pixel, rows without padding: a full frame takes 2592 * 1944 * 3 = 15,116,544
    // bytes.
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
            // The cast keeps the low eight bits, so column 270 gives 14. A pixel's colour thus
            // tells which place of the frame it came from, as far as the modulo allows.
            p[0] = uchar(x);
            p[1] = uchar(y);
            p[2] = uchar(x + y);
        }
    return rgb;
}

// The big frame is built at the first call and then shared by the tests, so callers must leave its
// content alone.
const std::vector<unsigned char>& fullFrame()
{
    static const std::vector<unsigned char> frame = pattern(2592, 1944);
    return frame;
}

}  // namespace

class ReviewTest : public QObject {
    Q_OBJECT
private:
    // Made in init and dropped in cleanup; the stick folder and the error log lie inside it.
    rtest::TestRoot root;
    // Owns the screen that open creates; theApp.reviewDlg is a plain pointer to the same object.
    std::unique_ptr<ReviewDlg> dlg;
    QString stick;  // the stick's files

    // A tagged image as the saving thread writes it: results, thumbnail directory.
    void writeTagged(const QString& file, bool trypanBlue, int width = 2592, int height = 1944)
    {
        // The results are handed to the writer object first and go into the file with the image,
        // so setCountedResults must come before _writeTiff.
        ImReaderWriter tiff;
        // The order is mantissa and exponent for total, live and dead, then viability, size,
        // dilution and the three cell numbers. In the other branch live and dead numbers of -1
        // mark a count without trypan blue.
        if (trypanBlue)
            tiff.setCountedResults(5.04f, 6, 4.1f, 6, 9.4f, 5, 81.3f, 12.4f, 2, 245, 199, 46, 0, 0, 0, 0, 0, 0);
        else
            tiff.setCountedResults(3.5f, 5, 0, 0, 0, 0, 0, 11.0f, 4, 120, -1, -1, 0, 0, 0, 0, 0, 0);
        QDir().mkpath(QFileInfo(file).path());
        // Either branch yields a vector of its own, so the non-const pointer handed to the writer
        // points to a copy and not to the shared frame.
        const std::vector<unsigned char> rgb = width == 2592 ? fullFrame() : pattern(width, height);
        // A failing QVERIFY in a helper returns from the helper alone: the failure is recorded,
        // but the calling test goes on.
        QVERIFY(tiff._writeTiff(QFile::encodeName(file).toStdString(), const_cast<unsigned char*>(rgb.data()),
                                "Serial number=K1", 0, "1.0", "K1", "c", 1, 1, 1, 1, width, height));
    }
    // Writes an image through the other writer function, without setting any results. Under a
    // _TAG.tif name it serves as a readable TIFF that the folder list must leave out.
    void writeQcTiff(const QString& file)
    {
        ImReaderWriter tiff;
        QDir().mkpath(QFileInfo(file).path());
        const std::vector<unsigned char> rgb = pattern(640, 480);
        QCOMPARE(tiff._writeQcTiff(QFile::encodeName(file).toStdString(), const_cast<unsigned char*>(rgb.data()), 0,
                                   "1.0", "K1", "c", 1, 1, 1, 1, 640, 480),
                 1);
    }
    // Record i is named S(i+1), has total 1.5 + i and cell number 100 + i, so a table cell shows
    // which record it came from. The time is "10:0" plus i, so count must stay at 10 or below to
    // give valid minutes. Finally the log is written to disk.
    void addRecords(int count)
    {
        for (int i = 0; i < count; ++i)
            theApp.csvReaderWriter->fillDataField("S" + std::to_string(i + 1), "18/12/2026 10:0" + std::to_string(i),
                                                  1.5f + i, 6, 100 + i, 1.0f, 6, 80, 5.0f, 5, 20, 80.0f, 12.5f,
                                                  "DEFAULT", 0);
        theApp.csvReaderWriter->write(VUZIZERA_COUNTING_RESULT_CSV.c_str());
    }
    // Plugs the simulated stick and has the monitor find it. Called before open, it makes the
    // dialog find a stick in its first search.
    void plugStick()
    {
        sim::usbStick().plug(stick);
        theApp.mediaMonitor->initialize();
        QVERIFY(theApp.mediaMonitor->searchUSB());
    }
    // Opens the screen and lets its stick search run (the searching popup closes by itself).
    void open(rtest::PopupAnswerer& answerer)
    {
        dlg.reset(qobject_cast<ReviewDlg*>(kapp::createScreen(kapp::Screen::Review)));
        QVERIFY(dlg);
        QCOMPARE(theApp.reviewDlg, dlg.get());
        dlg->show();
        // Popup 16 is the search. Waiting for it to have appeared and for no modal window to
        // remain keeps the tests from clicking while a popup still blocks the dialog.
        QVERIFY(rtest::waitFor([&] { return answerer.types.contains(16) && !QApplication::activeModalWidget(); }));
    }
    // The widgets are looked up by object name, so a renamed widget gives a null pointer here.
    QListWidget* list() { return dlg->findChild<QListWidget*>("LISTWIDGET_FILELIST"); }
    QTableWidget* table() { return dlg->findChild<QTableWidget*>("TABLEWIDGET_CSV"); }
    QPushButton* button(const char* name) { return dlg->findChild<QPushButton*>(QLatin1String(name)); }
    // Sorted, so that the tests do not depend on the order in which the folders were found.
    QStringList listed()
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        out.sort();
        return out;
    }
    // Makes one folder current, upon which the dialog loads its thumbnail and results. The exact
    // match matters for "B[1]", whose brackets would mean something else in a pattern.
    void select(const QString& folder)
    {
        const auto items = list()->findItems(folder, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        list()->setCurrentItem(items.first());
    }
    // The lines of the error log without empty ones; a log without entries gives an empty list.
    QStringList errLog() { return QString::fromUtf8(rtest::readAll(root.path() + "/root/errlog")).split('\n', Qt::SkipEmptyParts); }

    // Mouse events sent straight to the viewer (a move carries the held button).
    static void mouse(QWidget* w, QEvent::Type type, const QPoint& at)
    {
        // Qt reports the buttons as they are after the event, so a release has none held, while a
        // press and a move have the left one.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Makes the whole way in a single move event, so the view shifts by the full distance in one
    // step.
    static void drag(QWidget* w, const QPoint& from, const QPoint& to)
    {
        mouse(w, QEvent::MouseButtonPress, from);
        mouse(w, QEvent::MouseMove, to);
        mouse(w, QEvent::MouseButtonRelease, to);
    }

private slots:
    // Runs once before the tests. The screens must be registered before createScreen can make the
    // Review screen.
    void initTestCase() { registerResultsScreens(); }

    void init()
    {
        // The root comes first, since the directories, the log and the stick are created under it.
        QVERIFY(root.make());
        sim::install();
        sim::reset();
        // The monitor's device directory and the mount point have to exist before a stick is
        // plugged.
        QVERIFY(QDir().mkpath(kplat::path(QStringLiteral("/dev/disk/by-uuid"))));
        QVERIFY(QDir().mkpath(kplat::path(QStringLiteral("/mnt"))));
        stick = root.path() + "/stick";
        QVERIFY(QDir().mkpath(stick));
        theApp.imReaderWriter = new ImReaderWriter();
        theApp.csvReaderWriter = new CSVReaderWriter(1001);
        // Writes the log at once, so every test starts with a file that holds the header and no
        // records.
        theApp.csvReaderWriter->write(VUZIZERA_COUNTING_RESULT_CSV.c_str());
        theApp.mediaMonitor = new MediaMonitor(nullptr);
        // Screen 2 is the image view and 5 the table of counts, as the view switch test shows; 0
        // is home.
        theApp.currentScreen = 2;
        theApp.reviewDlg = nullptr;
    }

    void cleanup()
    {
        // The dialog goes first, while the monitor, log and image objects it works with still
        // exist. The pointers are set to null after deletion so that nothing stale reaches the
        // next test, and the root with its files is dropped last.
        dlg.reset();
        theApp.reviewDlg = nullptr;
        delete theApp.mediaMonitor;
        theApp.mediaMonitor = nullptr;
        delete theApp.csvReaderWriter;
        theApp.csvReaderWriter = nullptr;
        delete theApp.imReaderWriter;
        theApp.imReaderWriter = nullptr;
        sim::reset();
        root.drop();
    }

    // ---- the log table ----

    void headerOnlyLogGivesAnEmptyTable()
    {
        rtest::PopupAnswerer answerer;
        open(answerer);
        // 16 is the search and 17 the message that no stick was found; the list also proves that
        // no further popup came up.
        QCOMPARE(answerer.types, (QList<int>{16, 17}));  // searched, no stick
        QCOMPARE(table()->rowCount(), 0);
        QVERIFY(!button("BUTTON_EXPORT_CSV")->isEnabled());
        QVERIFY(!button("BUTTON_ERASE_ALL")->isEnabled());
        // isHidden tells whether the widget itself was hidden. The dialog opens in the image view,
        // so the table and its buttons are hidden while the folder list is not.
        QVERIFY(button("BUTTON_EXPORT_CSV")->isHidden() && table()->isHidden());
        QVERIFY(!list()->isHidden());
        QCOMPARE(table()->geometry(), QRect(201, 119, 597, 359));
    }

    void recordsNewestFirstTwoRowsEach()
    {
        addRecords(3);
        // A line that does not split into 11 fields stays out of the table.
        const QString logFile = QString::fromStdString(VUZIZERA_COUNTING_RESULT_CSV);
        // The log has no line end after its last record, so the added text begins with one. The
        // line itself has just four fields.
        QVERIFY(rtest::writeAll(logFile, rtest::readAll(logFile) + "\n,18/12/2026 11:00,,broken"));
        // A new object has to read the file; the old one holds the three records in memory and
        // would hide the broken line from the test.
        delete theApp.csvReaderWriter;
        theApp.csvReaderWriter = new CSVReaderWriter(1001);
        QVERIFY(theApp.csvReaderWriter->read(VUZIZERA_COUNTING_RESULT_CSV.c_str()));
        rtest::PopupAnswerer answerer;
        open(answerer);
        QTableWidget* t = table();
        // Three records at two rows each. The newest, S3, takes rows 0 and 1, and the oldest, S1,
        // rows 4 and 5; the broken line adds none.
        QCOMPARE(t->rowCount(), 6);
        QCOMPARE(t->columnCount(), 7);
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("S3"));
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("18/12/2026 10:02"));
        // S3 was added with i = 2, so its total is 1.5 + 2 = 3.5 and its cell number 100 + 2 =
        // 102, placed in the row below.
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("3.50E06"));
        QCOMPARE(t->item(1, 1)->text(), QStringLiteral("102"));
        QCOMPARE(t->item(0, 4)->text(), QStringLiteral("80.0%"));
        QCOMPARE(t->item(0, 6)->text(), QStringLiteral("DEFAULT"));
        QCOMPARE(t->item(4, 0)->text(), QStringLiteral("S1"));
        QCOMPARE(t->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(t->item(1, 3)->textAlignment(), int(Qt::AlignCenter));
        QVERIFY(t->item(0, 6)->textAlignment() != int(Qt::AlignCenter));
        // Viability has no second value, so the cell below it holds no item and item() returns
        // null. Code that walks the lower rows has to expect that.
        QVERIFY(!t->item(1, 4));
        QCOMPARE(t->columnWidth(0), 130);
        QCOMPARE(t->columnWidth(6), 125);
        QVERIFY(button("BUTTON_EXPORT_CSV")->isEnabled() && button("BUTTON_ERASE_ALL")->isEnabled());
    }

    void viewSwitches()
    {
        rtest::PopupAnswerer answerer;
        open(answerer);
        // The picture ending in 2 marks the active view and the one ending in 1 the inactive view;
        // the two buttons swap them.
        QVERIFY(button("BUTTON_REVIEW_IMAGE")->styleSheet().contains("border-image: url(:/review/UI/review/reviewimage2.png)"));
        QTest::mouseClick(button("BUTTON_PREVIOUS_COUNTS"), Qt::LeftButton);
        QCOMPARE(theApp.currentScreen, 5);
        QVERIFY(!table()->isHidden() && list()->isHidden() && !button("BUTTON_ERASE_ALL")->isHidden());
        const QString counts = button("BUTTON_PREVIOUS_COUNTS")->styleSheet();
        QVERIFY(counts.startsWith("QPushButton {\n\tborder-image: url(:/review/UI/review/previous counts2.png)"));
        QVERIFY(button("BUTTON_REVIEW_IMAGE")->styleSheet().contains("border-image: url(:/review/UI/review/reviewimage1.png)"));
        // Pressed again in its own view: nothing changes.
        QTest::mouseClick(button("BUTTON_PREVIOUS_COUNTS"), Qt::LeftButton);
        // The whole style sheet is compared, so a second press must not rebuild it differently or
        // toggle the view back.
        QCOMPARE(button("BUTTON_PREVIOUS_COUNTS")->styleSheet(), counts);
        QTest::mouseClick(button("BUTTON_REVIEW_IMAGE"), Qt::LeftButton);
        QCOMPARE(theApp.currentScreen, 2);
        QVERIFY(table()->isHidden() && !list()->isHidden() && button("BUTTON_EXPORT_CSV")->isHidden());
        QVERIFY(button("BUTTON_REVIEW_IMAGE")->styleSheet().contains("border-image: url(:/review/UI/review/reviewimage2.png)"));
        QTest::mouseClick(button("BUTTON_HOME"), Qt::LeftButton);
        // Home both reports screen 0 to the app and takes the dialog off the display.
        QCOMPARE(theApp.currentScreen, 0);
        QVERIFY(!dlg->isVisible());
    }

    // ---- the folder list ----

    void foldersWithATaggedImageAndThumbnailAreListed()
    {
        writeTagged(stick + "/A1/A1_TAG.tif", true);
        writeTagged(stick + "/A2/A2_RAW.tif", true);
        writeQcTiff(stick + "/A3/A3_TAG.tif");
        writeTagged(stick + "/B[1]/B[1]_TAG.tif", false, 960, 720);
        QVERIFY(rtest::writeAll(stick + "/C/C_TAG.tif", "not a tiff"));
        QVERIFY(rtest::writeAll(stick + "/loose.tif", ""));
        plugStick();
        rtest::PopupAnswerer answerer;
        open(answerer);
        QCOMPARE(answerer.types, QList<int>{16});
        QVERIFY(dlg->stickFound());
        QCOMPARE(listed(), (QStringList{"A1", "B[1]"}));
        QCOMPARE(list()->item(0)->sizeHint(), QSize(256, 40));

        select("A1");
        QVERIFY(dlg->thumbnailLoaded());
        QVERIFY(dlg->withTrypanBlue());
        QCOMPARE(dlg->imageStem(), stick.isEmpty() ? QString() : kplat::path(QStringLiteral("/mnt")) + "/A1/A1");
        const auto& lines = dlg->resultTexts();
        QCOMPARE(lines[0], QStringLiteral("5.04x10e6 cells/mL"));
        QCOMPARE(lines[1], QStringLiteral("4.10x10e6 cells/mL"));
        QCOMPARE(lines[2], QStringLiteral("9.40x10e5 cells/mL"));
        QCOMPARE(lines[3], QStringLiteral("81.3 %"));
        QCOMPARE(lines[4], QStringLiteral("12.4 um"));
        QCOMPARE(lines[5], QStringLiteral("245 cells"));
        QCOMPARE(lines[7], QStringLiteral("46 cells"));
        QCOMPARE(lines[8], QStringLiteral("2"));
        // The thumbnail at its place: every 27th pixel of the frame.
        const QImage shown = dlg->grab().toImage();
        QCOMPARE(QColor(shown.pixel(580 + 1, 393 + 2)), QColor(27, 54, 81));
        QCOMPARE(QColor(shown.pixel(580 + 10, 393 + 3)), QColor(270 % 256, 81, (270 + 81) % 256));

        select("B[1]");  // counted without trypan blue, a 960x720 image
        QVERIFY(dlg->thumbnailLoaded());
        QVERIFY(!dlg->withTrypanBlue());
        QCOMPARE(dlg->resultTexts()[0], QStringLiteral("3.50x10e5 cells/mL"));
        QCOMPARE(dlg->resultTexts()[8], QStringLiteral("4"));
    }

    // A folder renamed on a computer keeps its file: "<folder>_TAG.tif" is found
    // whatever the case of either name. The image itself must end in "_TAG.tif".
    void folderAndFileNamesCompareIgnoringCase()
    {
        writeTagged(stick + "/a1/A1_TAG.tif", true);
        writeTagged(stick + "/B2/b2_TAG.tif", false, 960, 720);
        writeTagged(stick + "/C3/c3_tag.tif", true);
        plugStick();
        rtest::PopupAnswerer answerer;
        open(answerer);
        QCOMPARE(listed(), (QStringList{"B2", "C3", "a1"}));

        const QString mnt = kplat::path(QStringLiteral("/mnt"));
        select("a1");
        QVERIFY(dlg->thumbnailLoaded());
        QCOMPARE(dlg->imageStem(), mnt + "/a1/A1");
        QCOMPARE(dlg->resultTexts()[5], QStringLiteral("245 cells"));
        select("B2");
        QVERIFY(dlg->thumbnailLoaded());
        QCOMPARE(dlg->imageStem(), mnt + "/B2/b2");
        QCOMPARE(dlg->resultTexts()[5], QStringLiteral("120 cells"));
        // Listed, but its name does not end in "_TAG.tif": no thumbnail, and none of
        // B2's results either.
        select("C3");
        QVERIFY(!dlg->thumbnailLoaded());
        for (const QString& line : dlg->resultTexts())
            QVERIFY2(line.isEmpty(), qPrintable(line));

        // The viewer opens the file the list found.
        select("a1");
        bool loaded = false;
        answerer.onScreen = [&](QWidget* w) {
            auto* viewer = qobject_cast<ReviewImageDlg*>(w);
            loaded = viewer && viewer->hasImage();
            QTest::mouseClick(w->findChild<QPushButton*>("BUTTON_CLOSE"), Qt::LeftButton);
        };
        QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, QPoint(620, 420));
        QTest::qWait(50);
        QVERIFY(loaded);
    }

    // A file of the instrument's earlier software counts its texts without the
    // terminating zero: read from the stick, every character stays.
    void earlierFileTextsReadWhole()
    {
        const QString file = stick + "/E1/E1_TAG.tif";
        {
            ImReaderWriter tiff;
            tiff.setCountedResults(5.04f, 6, 4.1f, 6, 9.4f, 5, 81.3f, 12.4f, 2, 245, 199, 46, 0, 0, 0, 0, 0, 0);
            QDir().mkpath(QFileInfo(file).path());
            QVERIFY(tiff._writeTiff(QFile::encodeName(file).toStdString(), const_cast<unsigned char*>(fullFrame().data()),
                                    "Serial number=KC-0042", 1, "1.2.3", "KC-0042", "0x069C", 1, 1, 1, 1, 2592, 1944));
        }
        QCOMPARE(tifflayout::dropTextTerminators(file), 3);
        QProcess dump;
        dump.start("tiffdump", {file});
        if (!dump.waitForFinished(30000) || dump.exitCode() != 0)
            QSKIP("tiffdump (libtiff-tools) is not installed");
        const QString out = QString::fromUtf8(dump.readAllStandardOutput());
        QVERIFY2(out.contains("33600 (0x8340) ASCII (2) 5<1.2.3>"), qPrintable(out));
        QVERIFY2(out.contains("33601 (0x8341) ASCII (2) 7<KC-0042>"), qPrintable(out));

        plugStick();
        rtest::PopupAnswerer answerer;
        open(answerer);
        QCOMPARE(listed(), QStringList{"E1"});
        select("E1");
        QVERIFY(dlg->thumbnailLoaded());
        QCOMPARE(dlg->resultTexts()[5], QStringLiteral("245 cells"));
        const ImReaderWriter* tiff = theApp.imReaderWriter;
        QCOMPARE(QString::fromStdString(tiff->versionText()), QStringLiteral("1.2.3"));
        QCOMPARE(QString::fromStdString(tiff->serialText()), QStringLiteral("KC-0042"));
        QCOMPARE(QString::fromStdString(tiff->calibrationText()), QStringLiteral("0x069C"));
    }

    void unreadableFileShowsNoResultsOfAnother()
    {
        writeTagged(stick + "/A1/A1_TAG.tif", true);
        writeTagged(stick + "/A2/A2_TAG.tif", false, 960, 720);
        plugStick();
        rtest::PopupAnswerer answerer;
        open(answerer);
        // A1 is selected first so that the dialog holds texts that could wrongly remain.
        select("A1");
        QCOMPARE(dlg->resultTexts()[5], QStringLiteral("245 cells"));
        // The file is damaged after the list was built; damaged earlier, the folder would not be
        // listed and could not be selected.
        QVERIFY(rtest::writeAll(stick + "/A2/A2_TAG.tif", "damaged since it was listed"));
        select("A2");
        QVERIFY(!dlg->thumbnailLoaded());
        for (const QString& line : dlg->resultTexts())
            QVERIFY2(line.isEmpty(), qPrintable(line));
        // Nothing to open either.
        bool opened = false;
        answerer.onScreen = [&](QWidget*) { opened = true; };
        QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, QPoint(620, 420));
        // Gives a viewer that opens late the time to appear before the check.
        QTest::qWait(100);
        QVERIFY(!opened);
    }

    void stickPulledEmptiesTheList()
    {
        writeTagged(stick + "/A1/A1_TAG.tif", true);
        plugStick();
        rtest::PopupAnswerer answerer;
        open(answerer);
        QCOMPARE(listed(), QStringList{"A1"});
        // Pulling changes the simulated stick, and the signal emitted by hand then tells the
        // dialog about it. Popup 17 marks the end of that handling, so the list is checked after
        // it.
        sim::usbStick().pull();
        emit theApp.mediaMonitor->detectSignal(1);
        QVERIFY(rtest::waitFor([&] { return answerer.types.contains(17); }));
        QVERIFY(!dlg->stickFound());
        QCOMPARE(list()->count(), 0);
        // A stick again: searched and listed anew.
        sim::usbStick().plug(stick);
        // Nothing is called on the dialog here: the list has to fill again through the monitor,
        // and the wait allows for the renewed search.
        theApp.mediaMonitor->initialize();
        QVERIFY(rtest::waitFor([&] { return list()->count() == 1; }));
    }

    // The thumbnail is 2592 / 27 = 96 by 1944 / 27 = 72 pixels and covers x 580 to 675 and y 393
    // to 464. Its outermost pixels do not count as a touch, which leaves x 581 to 674 and y 394 to
    // 463.
    void thumbnailTouchOpensTheViewer_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("opens");
        QTest::newRow("top row") << QPoint(620, 393) << false;
        QTest::newRow("bottom row") << QPoint(620, 464) << false;
        QTest::newRow("left column") << QPoint(580, 420) << false;
        QTest::newRow("right column") << QPoint(675, 420) << false;
        QTest::newRow("inside top left") << QPoint(581, 394) << true;
        QTest::newRow("inside bottom right") << QPoint(674, 463) << true;
    }

    void thumbnailTouchOpensTheViewer()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, opens);
        writeTagged(stick + "/A1/A1_TAG.tif", true);
        plugStick();
        rtest::PopupAnswerer answerer;
        open(answerer);
        select("A1");
        // The flags are set while the viewer is open and read after it has closed. menuOff has to
        // be taken in the callback, because the menu is enabled again afterwards.
        bool opened = false, loaded = false, menuOff = false;
        answerer.onScreen = [&](QWidget* w) {
            auto* viewer = qobject_cast<ReviewImageDlg*>(w);
            opened = viewer != nullptr;
            loaded = viewer && viewer->hasImage();
            menuOff = !button("BUTTON_HOME")->isEnabled() && !list()->isEnabled();
            // Closes the viewer from within the callback, which lets the test go on and check that
            // the menu is back.
            QTest::mouseClick(w->findChild<QPushButton*>("BUTTON_CLOSE"), Qt::LeftButton);
        };
        QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, at);
        QTest::qWait(50);
        // One flag from the data row serves three checks: an ignored touch must leave all three
        // false, a valid one must open the viewer, load the image and disable the menu.
        QCOMPARE(opened, opens);
        QCOMPARE(loaded, opens);
        QCOMPARE(menuOff, opens);
        QVERIFY(button("BUTTON_HOME")->isEnabled());
    }

    // ---- export and erase ----

    void exportTwiceThenReadBack()
    {
        addRecords(3);
        plugStick();
        rtest::PopupAnswerer answerer;
        open(answerer);
        QTest::mouseClick(button("BUTTON_PREVIOUS_COUNTS"), Qt::LeftButton);
        // Each export is named after the day it runs on, and a day may end between the two.
        const QDate firstDay = QDate::currentDate();
        QTest::mouseClick(button("BUTTON_EXPORT_CSV"), Qt::LeftButton);
        QTest::mouseClick(button("BUTTON_EXPORT_CSV"), Qt::LeftButton);
        const bool oneDay = QDate::currentDate() == firstDay;
        QCOMPARE(answerer.types, (QList<int>{16, 14, 14}));
        QStringList files = QDir(stick).entryList(QDir::Files);
        files.sort();
        QCOMPARE(files.size(), 2);
        const QRegularExpression plain("^Kesta_CountingResult_(\\d{8})\\.csv$");
        const auto m = plain.match(files[1]);
        QVERIFY2(m.hasMatch(), qPrintable(files.join(", ")));
        if (oneDay)
            QCOMPARE(files[0], "Kesta_CountingResult_" + m.captured(1) + " (1).csv");
        const QByteArray exported = rtest::readAll(stick + "/" + files[1]);
        QVERIFY(exported.startsWith(QByteArray(kHeader) + "\nS3,18/12/2026 10:02,"));
        QCOMPARE(rtest::readAll(stick + "/" + files[0]), exported);
        // Read by another program's CSV reader: header, then the newest record first.
        QProcess python;
        python.start("python3", {"-c",
                                 "import csv,sys\n"
                                 "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                 "print(len(rows), len(rows[0]), rows[1][0], rows[3][0], rows[3][2])",
                                 stick + "/" + files[1]});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("4 11 S3 S1 1.50E06"));
        // Written straight to the stick, nothing in the working or application directory.
        QVERIFY(!QFile::exists("Temp.csv"));
        QVERIFY(!QFile::exists(kplat::appDir() + "/Temp.csv"));
    }

    // An export or save cut off left its file under our work name: the next export
    // removes it (and a sample folder that held only that), nothing else.
    void exportRemovesWorkFilesOfCutWrites()
    {
        addRecords(1);
        QDir().mkpath(stick + "/A1");
        for (const char* f : {"/Kesta_CountingResult_01012026.csv", "/A1/A1_TAG.tif"})
            QVERIFY(rtest::writeAll(kio::workPathFor(stick + f), "half"));
        QVERIFY(rtest::writeAll(stick + "/B1/B1_TAG.tif", "whole"));
        plugStick();
        rtest::PopupAnswerer answerer;
        open(answerer);
        QTest::mouseClick(button("BUTTON_PREVIOUS_COUNTS"), Qt::LeftButton);
        QTest::mouseClick(button("BUTTON_EXPORT_CSV"), Qt::LeftButton);
        QCOMPARE(answerer.types, (QList<int>{16, 14}));
        QStringList left = QDir(stick).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QCOMPARE(left.size(), 2);
        QVERIFY2(left.contains("B1") && left.filter(QRegularExpression("^Kesta_CountingResult_\\d{8}\\.csv$")).size() == 1,
                 qPrintable(left.join(", ")));
        QCOMPARE(QDir(stick + "/B1").entryList(QDir::Files), QStringList{"B1_TAG.tif"});
    }

    void exportWithoutStickAsksForOne()
    {
        addRecords(1);
        rtest::PopupAnswerer answerer;
        open(answerer);
        QTest::mouseClick(button("BUTTON_PREVIOUS_COUNTS"), Qt::LeftButton);
        QTest::mouseClick(button("BUTTON_EXPORT_CSV"), Qt::LeftButton);
        // The first 17 comes from the search at opening, the second from the export button; no
        // popup 14 appears, as nothing was written.
        QCOMPARE(answerer.types, (QList<int>{16, 17, 17}));
    }

    void failedExportIsReported()
    {
        addRecords(1);
        plugStick();
        rtest::PopupAnswerer answerer;
        open(answerer);
        // The stick's file system goes away under the mount point.
        QVERIFY(QDir(stick).removeRecursively());
        QTest::mouseClick(button("BUTTON_PREVIOUS_COUNTS"), Qt::LeftButton);
        QTest::mouseClick(button("BUTTON_EXPORT_CSV"), Qt::LeftButton);
        // Popup 0 reports the failure in place of 14, the one for success.
        QCOMPARE(answerer.types, (QList<int>{16, 0}));
        const QStringList log = errLog();
        QCOMPARE(log.size(), 1);
        // The end of the line is compared because what stands before the message is not fixed by
        // this test.
        QVERIFY(log[0].endsWith(" CSV export fail(ReviewDlg::on_BUTTON_EXPORT_CSV_clicked())"));
    }

    void eraseLeavesTheHeaderOnly()
    {
        addRecords(2);
        rtest::PopupAnswerer answerer({true, false, true});  // OK on the no-stick popup, then CLOSE, then ERASE
        open(answerer);
        const QString file = QString::fromStdString(VUZIZERA_COUNTING_RESULT_CSV);
        const QByteArray before = rtest::readAll(file);
        QTest::mouseClick(button("BUTTON_PREVIOUS_COUNTS"), Qt::LeftButton);
        QTest::mouseClick(button("BUTTON_ERASE_ALL"), Qt::LeftButton);  // CLOSE: nothing changes
        QCOMPARE(rtest::readAll(file), before);
        QCOMPARE(table()->rowCount(), 4);
        QTest::mouseClick(button("BUTTON_ERASE_ALL"), Qt::LeftButton);
        // 15 is the question before erasing, asked on both presses whatever the first answer was.
        QCOMPARE(answerer.types, (QList<int>{16, 17, 15, 15}));
        // Equality with the bare header proves that neither a record nor a line end was left in
        // the file.
        QCOMPARE(rtest::readAll(file), QByteArray(kHeader));
        QCOMPARE(table()->rowCount(), 0);
        QVERIFY(!table()->showGrid());
        QVERIFY(!button("BUTTON_EXPORT_CSV")->isEnabled() && !button("BUTTON_ERASE_ALL")->isEnabled());
        // The copy in memory is cut to the header as well; otherwise the next write of the log
        // would bring the erased records back.
        QCOMPARE(theApp.csvReaderWriter->getCSV().size(), size_t(1));
    }

    // ---- the viewer ----

    void viewerZoomsPansAndShowsWhereItIs()
    {
        const QString file = root.path() + "/V_TAG.tif";
        writeTagged(file, true);
        ReviewImageDlg viewer(nullptr);
        QCOMPARE(viewer.geometry(), QRect(200, 2, 600, 478));
        QVERIFY(viewer.windowFlags() & Qt::X11BypassWindowManagerHint);
        viewer.LoadImage(QFile::encodeName(file).toStdString());
        QVERIFY(viewer.hasImage());
        // First display: columns 997.. and rows 773.. of the frame; navigator 24x14 at 38, 107.
        QImage shown = viewer.grab().toImage();
        // The picture starts 80 pixels below the window's top, so widget pixel (5, 85) is picture
        // pixel (5, 5) and shows frame pixel (1002, 778). Modulo 256 that is (234, 10, 244).
        QCOMPARE(QColor(shown.pixel(5, 85)), QColor((997 + 5) % 256, (773 + 5) % 256, (997 + 773 + 10) % 256));
        // The corner of the navigator's red frame, drawn over the picture at its top left.
        QCOMPARE(QColor(shown.pixel(0, 80)), QColor(255, 0, 0));
        QRect box;
        // Fills the rectangle passed by reference; the pixel check below proves that the box is
        // also painted there.
        viewer.SetNavigatorRect(box);
        QCOMPARE(box, QRect(38, 107, 24, 14));
        QCOMPARE(QColor(shown.pixel(38, 107)), QColor(255, 0, 0));

        auto* zoom = viewer.findChild<QPushButton*>("BUTTON_ZOOM");
        QVERIFY(zoom->styleSheet().contains("zoom 4x1.png"));
        // The cycle goes from 4 to 1, 2 and back to 4 with the first offsets, so the drags below
        // start from 997, 773. The button's picture names the zoom in use.
        const struct { int zoom, x, y; const char* picture; } cycle[] = {
            {1, 21, 41, "zoom 1x1.png"}, {2, 341, 281, "zoom 2x1.png"}, {4, 997, 773, "zoom 4x1.png"}};
        for (const auto& step : cycle) {
            QTest::mouseClick(zoom, Qt::LeftButton);
            QCOMPARE(viewer.view().zoom, step.zoom);
            QCOMPARE(QPoint(viewer.view().offsetX, viewer.view().offsetY), QPoint(step.x, step.y));
            QVERIFY(zoom->styleSheet().contains(step.picture));
        }

        // Dragging right by 50 moves the window 50 to the left; moves outside the
        // window are ignored and keep the drag; a press outside starts none.
        drag(&viewer, QPoint(300, 240), QPoint(350, 240));
        // 997 - 50 = 947.
        QCOMPARE(viewer.view().offsetX, 947);
        mouse(&viewer, QEvent::MouseButtonPress, QPoint(300, 240));
        mouse(&viewer, QEvent::MouseMove, QPoint(300, 40));
        mouse(&viewer, QEvent::MouseMove, QPoint(300, 200));
        mouse(&viewer, QEvent::MouseButtonRelease, QPoint(300, 200));
        // The move to y 40 lies above the picture and is skipped, so the next one is measured from
        // the press: 240 - 200 = 40. Had the skipped move merely replaced the last position, 40 -
        // 200 would have given 773 - 160 = 613.
        QCOMPARE(viewer.view().offsetY, 773 + 40);
        // The press at y 40 is above the picture, so the following move must have no effect even
        // though it ends inside.
        drag(&viewer, QPoint(300, 40), QPoint(100, 300));
        QCOMPARE(viewer.view().offsetX, 947);
        // Each drag takes up to 580 off the offset: 947 - 580 = 367, and the second would reach
        // -213 and stops at 0.
        drag(&viewer, QPoint(10, 240), QPoint(590, 240));
        drag(&viewer, QPoint(10, 240), QPoint(590, 240));
        QCOMPARE(viewer.view().offsetX, 0);
        drag(&viewer, QPoint(100, 240), QPoint(150, 240));
        QCOMPARE(viewer.view().offsetX, 0);
        shown = viewer.grab().toImage();
        // At offset 0 the widget column equals the frame column, so red is 5.
        QCOMPARE(QColor(shown.pixel(5, 85)).red(), 5);
    }

    void viewerRefusesAnythingButAFullFrame_data()
    {
        QTest::addColumn<int>("width");  // 0: no file
        QTest::newRow("960x720 image") << 960;
        QTest::newRow("missing file") << 0;
    }

    void viewerRefusesAnythingButAFullFrame()
    {
        QFETCH(int, width);
        const QString file = root.path() + "/S_TAG.tif";
        // Three quarters of the width keeps the 4:3 shape: 960 gives 720. A width of 0 writes
        // nothing and leaves the path without a file.
        if (width)
            writeTagged(file, true, width, width * 3 / 4);
        ReviewImageDlg viewer(nullptr);
        viewer.LoadImage(QFile::encodeName(file).toStdString());
        QVERIFY(!viewer.hasImage());
        // Zoom and drag are tried with no image loaded; both must get by without pixel data, and
        // so must the painting that follows.
        QTest::mouseClick(viewer.findChild<QPushButton*>("BUTTON_ZOOM"), Qt::LeftButton);
        drag(&viewer, QPoint(300, 240), QPoint(200, 200));
        const QImage shown = viewer.grab().toImage();  // title and navigator only
        QCOMPARE(QColor(shown.pixel(0, 80)), QColor(255, 0, 0));
    }
};

// Supplies main with the application object that the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(ReviewTest)
#include "test_review.moc"
