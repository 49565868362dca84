// Saving a count: the save and print dialog on the simulated stick, the TIFF and
// PDF outputs checked with tiffinfo, tiffdump, pdfinfo and pdftotext, and the
// printed report through a pseudo-terminal. Popups are seen as they are shown
// (popup_watch.h) and answered.
#include "AtomicFile.h"
#include "CSVReaderWriter.h"
#include "CellCounter.h"
#include "Environment.h"
#include "ImReaderWriter.h"
#include "Install.h"
#include "MediaMonitor.h"
#include "MessageDlg.h"
#include "Paths.h"
#include "PdfReport.h"
#include "Protocol.h"
#include "ReportPrinter.h"
#include "SavePrintDlg.h"
#include "SaveTexts.h"
#include "SavingDlg.h"
#include "SavingThread.h"
#include "SimPrinter.h"
#include "Serial.h"
#include "Sleep.h"
#include "UsbStick.h"
#include "VuziZera.h"
#include "key_recorder.h"
#include "popup_watch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as "<missing>", which no expected content equals. A failed
// comparison thus shows whether the file was absent or merely empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the parent folders first, so a test can write anywhere below its fresh root without
// preparing the path. The QVERIFY leaves this helper but not its caller: a failed open marks the
// test as failed while the calling test function runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Output of an outside tool; empty when it cannot run.
QString tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // The limit is 60 seconds. The wait also returns false when the program never started, so a
    // missing tool and a hanging one both give the empty string, and the caller's contains() check
    // then fails with that text.
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A frame whose pixels differ everywhere, so a wrong row or channel shows.
std::vector<unsigned char> patternFrame(int seed)
{
    // Neighbouring bytes differ by 7, so swapped channels show. A row is 2592 pixels of three
    // bytes, 7776 in all: with seed 1 byte 0 is 1, and byte 7776, the start of the second row, is
    // (54432 + 1) & 0xFF = 161. The seed shifts the whole pattern, which keeps the raw frame (1)
    // and the tagged frame (99) apart.
    std::vector<unsigned char> f(saving::kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<unsigned char>((i * 7 + (i / 7777) * 13 + seed) & 0xFF);
    return f;
}

// Answers every modal popup once: picture popups with their button (type 16
// closes itself), message boxes with OK; remembers what it saw, each popup as it
// is shown (the saving popup once per output), however briefly.
class PopupAnswerer {
public:
    PopupAnswerer()
        : watch_([this](QWidget* w) {
            if (auto* m = qobject_cast<MessageDlg*>(w)) {
                seen << QString::number(m->msgType());
                if (m->msgType() != 16)
                    twatch::answerLater(m, [](QWidget* p) { static_cast<QDialog*>(p)->accept(); });
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                seen << QStringLiteral("box:") + box->windowTitle();
                twatch::answerLater(box, [](QWidget* p) { static_cast<QDialog*>(p)->accept(); });
            } else if (qobject_cast<SavingDlg*>(w)) {
                seen << QStringLiteral("saving");
            }
        })
    {
    }
    QStringList seen;

private:
    twatch::ModalShowWatch watch_;
};

// Finds a button by its exact Qt object name. These names tie the tests to the dialog: a button
// renamed there has to be renamed in the tests too.
QPushButton* button(QWidget* w, const char* name)
{
    return w->findChild<QPushButton*>(QLatin1String(name));
}

QTextEdit* edit(QWidget* w)
{
    return w->findChild<QTextEdit*>(QStringLiteral("EDIT_FILENAME"));
}

// The count results a fixture puts into theApp.
void fillResults(bool withTrypanBlue)
{
    theApp.serialNumber = "KC-0042";
    theApp.softwareVersion = "1.2.3";
    theApp.calibrationValueText = "2026-12-01";
    theApp.dateText = "19/12/2026 10:11";
    // The two protocol names differ on purpose: the metadata, the PDF and the printed report must
    // show "Counted", and the PDF test also checks that "Selected" does not appear.
    theApp.protocolName = "Selected";
    theApp.countProtocolName = "Counted";
    theApp.lensCenter = 512;
    theApp.lensPosition = 530;
    theApp.volumeFactor = 1.25f;
    theApp.volumeOffset = 0.5f;
    theApp.lensMagnification = 4.0f;
    theApp.pixelSizeOffset = 0.0f;
    // The order matters, as the outputs pick the values by index: 5 comes out as noise reduction,
    // 1 as live cell sensitivity, 3 as minimum cell size, and the last one, 30, as declustering
    // level "Medium".
    const int params[7] = {2, 5, 1, 60, 3, 60, 30};
    std::copy(params, params + 7, theApp.countParameters);
    theApp.autofocusOn = true;
    theApp.withTrypanBlue = withTrypanBlue;
    theApp.countingOption = withTrypanBlue ? 0 : 1;
    theApp.autoExposure = true;
    // Mantissas are shown with two decimals, and these sit on a rounding edge: 2.345 must come out
    // as 2.35 and the live value 1.995 as 2.00. Viability and size have one decimal: 84.11 gives
    // 84.1 and 12.34 gives 12.3.
    theApp.totalMantissa = 2.345f;
    theApp.totalExponent = 6;
    theApp.totalNumber = 321;
    theApp.liveMantissa = withTrypanBlue ? 1.995f : -1.0f;
    theApp.liveExponent = withTrypanBlue ? 6 : -1;
    theApp.liveNumber = withTrypanBlue ? 270 : -1;
    theApp.deadMantissa = withTrypanBlue ? 3.5f : -1.0f;
    theApp.deadExponent = withTrypanBlue ? 5 : -1;
    theApp.deadNumber = withTrypanBlue ? 51 : -1;
    theApp.viability = withTrypanBlue ? 84.11f : -1.0f;
    theApp.averageSize = 12.34f;
    theApp.dilutionFactor = 2;
    theApp.gateMinSize = 4;
    theApp.gateMaxSize = 55;
}

// The fixture's current protocol "Selected" has no file: the printed report's own defaults.
const char* const kPrintedDefaults =
    "Noise reduction: 0\nLive cell sensitivity: 1\nRoundness: 0\nMin. cell size: 0\nMax. cell size: 0\n";

// A file of the current protocol as edited by hand: no [Roundness], numbers with a leading zero.
const char* const kHandEditedProtocol =
    "[Dilution Factor]\nFactor=07\n[Noise Reduction]\nReduction=07\n[Live Cell Detection]\nValue=3\n"
    "[Min Cell Size]\nSize=05\n[Max Cell Size]\nSize=45\n[Declustering Level]\nLevel=10\n";

// The report of the fixture's count named "S 1", with the lines of the results and of the
// protocol file's values given.
QByteArray reportText(const QByteArray& results, const QByteArray& protocol = kPrintedDefaults)
{
    return "Cell Count Report\n===========================\nFile name: S 1\n"
           "Date: 19/12/2026 10:11\n\nCell count results\n-----------------\n" +
           results +
           "Dil. factor: 2\n\nProtocol\n-----------------\nProtocol name: Selected\n" + protocol +
           "Size gating: 4 ~ 55 um\n===========================\n\n\n\n\n";
}

// Bytes the printer side of a pseudo-terminal receives; answers the status
// request with `status` (negative: no answer).
class FakePrinter {
public:
    // Opens the master side of a pseudo-terminal and publishes the path of its slave side, which a
    // test links to the serial port's name. A negative status makes a printer that takes bytes but
    // does not reply.
    explicit FakePrinter(int status)
        : status_(status)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // On failure the object stays usable but empty: slavePath() is an empty string and no
        // thread runs, which is why the destructor and received() test joinable() first.
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        slavePath_ = QString::fromLocal8Bit(ptsname(master_));
        // Held open so the printer side never sees a hang-up between opens.
        keep_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        // Started last, when master_ and the other members the loop uses are set.
        reader_ = std::thread([this] { readLoop(); });
    }
    ~FakePrinter()
    {
        // The thread is joined before the descriptors are closed, so the loop does not poll or
        // read a descriptor that is gone, or one whose number has been given out again.
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        if (keep_ >= 0)
            ::close(keep_);
        if (master_ >= 0)
            ::close(master_);
    }
    QString slavePath() const { return slavePath_; }
    // The bytes received once nothing more arrives for 300 ms.
    QByteArray received()
    {
        // Ends the reader for good, so this belongs after the last print of a test; a second call
        // returns the same bytes. The byte buffer has no lock: the join is what allows reading it
        // here.
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        return bytes_;
    }

private:
    void readLoop()
    {
        bool answered = false;
        QElapsedTimer quiet;
        quiet.start();
        // Stopping takes both the request and 300 ms of silence. If the last byte came 100 ms
        // before received() was called, the loop runs for about 200 ms more, so bytes still on
        // their way are not cut off.
        while (!(stop_ && quiet.elapsed() > 300)) {
            // The 20 ms limit on the wait lets the loop look at stop_ again even when nothing
            // arrives.
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                char buf[512];
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) {
                    bytes_.append(buf, static_cast<int>(n));
                    quiet.restart();
                }
                // The search covers everything received so far and not just the last read, because
                // the two bytes of the request may arrive in separate reads. The flag then keeps
                // later reads, which still contain the request, from sending the status again.
                if (!answered && status_ >= 0 && bytes_.contains("\x1b\x76")) {
                    const char s = static_cast<char>(status_);
                    if (::write(master_, &s, 1) == 1)
                        answered = true;
                }
            }
        }
    }
    int status_;
    int master_ = -1;
    int keep_ = -1;
    QString slavePath_;
    std::thread reader_;
    // Atomic because the test's thread sets it while the reader thread polls it.
    std::atomic<bool> stop_{false};
    QByteArray bytes_;
};

}  // namespace

class TestSave : public QObject {
    Q_OBJECT

private:
    // Stands in for the instrument's root directory. A device path is appended to it, so "/mnt/"
    // and "A1/A1.pdf" become <root>/mnt/A1/A1.pdf and the machine's own folders are not touched.
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<MediaMonitor> monitor_;
    std::unique_ptr<CSVReaderWriter> csv_;
    // Owned here, while theApp holds plain pointers to this object, the log and the monitor.
    // cleanup() sets those pointers to null before the objects go.
    std::unique_ptr<Corvane::CellCounter> engine_;
    // The frames handed to the engine in init(). They are members so that they outlast init(),
    // which passes their addresses, and so that a test can compare the saved file with them.
    std::vector<unsigned char> raw_;
    std::vector<unsigned char> tagged_;

    QString rootPath(const QString& devicePath) const { return root_->path() + devicePath; }
    QString stick(const QString& rel) const { return rootPath("/mnt/") + rel; }

    // The stick is plugged and given its free space before the monitor is made, so the search
    // finds it. Tests call this before they open the dialog and press save.
    void plugStick(qint64 freeMiB = 7000)
    {
        sim::usbStick().plug();
        sim::usbStick().setFreeSpaceMiB(freeMiB);
        monitor_ = std::make_unique<MediaMonitor>();
        theApp.mediaMonitor = monitor_.get();
        QVERIFY(monitor_->searchUSB());
    }

    // Names the sample, chooses outputs, presses the save key; returns the popups.
    QStringList save(SavePrintDlg& dlg, const QString& name, bool tag, bool raw, bool report)
    {
        edit(&dlg)->setPlainText(name);
        // A click flips an output button, so running this twice with the same choices brings the
        // buttons back to where they were.
        auto toggle = [&] {
            const std::pair<bool, const char*> outputs[] = {
                {tag, "BUTTON_ANALYZED_IMAGE_ON"}, {raw, "BUTTON_RAW_IMAGE_ON"}, {report, "BUTTON_REPORT_ON"}};
            for (const auto& o : outputs)
                if (o.first)
                    button(&dlg, o.second)->click();
        };
        toggle();
        // Has to exist before the key is pressed: the popups come up inside that click, and it
        // does not return until they are closed.
        PopupAnswerer answerer;
        button(&dlg, "BUTTON_KEY_ENTER")->click();
        toggle();  // choices stay for the next save: undo them
        return answerer.seen;
    }

    QString lastLogName() const
    {
        // The name is the first field of the last record. This relies on the log having no newline
        // at its end, since split() would then give an empty last line. The record init() writes
        // has an empty name, so an empty result means that no save has named it.
        const QList<QByteArray> lines = readFile(QString::fromStdString(VUZIZERA_COUNTING_RESULT_CSV)).split('\n');
        return QString::fromUtf8(lines.last().split(',').first());
    }

private slots:
    // Qt Test calls this before each test function, and for data-driven ones before each row, so
    // no row sees files or settings of another.
    void init()
    {
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
        // Set ahead of the simulator and path set-up below, so that they start with this test's
        // root already in place.
        qputenv("KESTA_ROOT", root_->path().toLocal8Bit());
        sim::install();
        sim::reset();
        // The divisor is a setting of the whole process and would carry over into the next test;
        // cleanup() puts it back to 1.
        kplat::setSleepDivisor(100.0);
        // Comes before the first use of the global path strings, such as BFN_CAL_INI further down.
        assignGlobalPaths();
        QDir().mkpath(rootPath("/root/Kesta"));
        QDir().mkpath(rootPath("/dev/disk/by-uuid"));
        QDir().mkpath(rootPath("/mnt"));
        QDir().rmdir(rootPath("/mnt"));  // the mount makes it a link to the stick
        fillResults(true);
        // The five register pairs written here all differ: 0x07D0 and 0x01F4 in this file, 0x069C
        // and 0x0210 in the next, 0x032A for auto exposure. A text taken from the wrong file or
        // section therefore shows up as a wrong number.
        writeFile(QString::fromStdString(BFN_CAL_INI),
                  "[1280]\n0x3501=0x07\n0x3502=0xD0\n[5M]\n0x3501=0x01\n0x3502=0xF4\n");
        writeFile(QString::fromStdString(CUS_CAL_INI),
                  "[1280]\n0x3501=0x06\n0x3502=0x9C\n[5M]\n0x3501=0x02\n0x3502=0x10\n");
        writeFile(rootPath("/root/Kesta/AutoExposure.ini"), "[5M]\n0x3501=0x03\n0x3502=0x2A\n");

        csv_ = std::make_unique<CSVReaderWriter>(1000);
        // The log starts with one record whose name is empty, as after a count that has not been
        // saved. lastLogName() then tells whether a save filled that name in.
        csv_->fillDataField("", "19/12/2026 10:11", 2.34f, 6, 321, 2.0f, 6, 270, 3.5f, 5, 51, 84.1f, 12.3f, "Counted",
                            0);
        csv_->write(VUZIZERA_COUNTING_RESULT_CSV.c_str());
        theApp.csvReaderWriter = csv_.get();

        engine_ = std::make_unique<Corvane::CellCounter>(3, 1944, 2592, 1.25f, 4.0f, 1.4f);
        QVERIFY(engine_->init());
        raw_ = patternFrame(1);
        tagged_ = patternFrame(99);
        // Image 19 is the colour frame that ends up in the RAW file, and 11 the one for the TAG
        // file; the full save test reads both back under the same numbers.
        engine_->setImageData(raw_.data(), 19, false);
        engine_->setImageData(tagged_.data(), 11, false);
        theApp.cellCounter = engine_.get();
    }

    // Runs after a failed test too. theApp's pointers are cleared before their objects are
    // destroyed, and the temporary folder goes last, when nothing that may still use it is left.
    void cleanup()
    {
        theApp.cellCounter = nullptr;
        theApp.csvReaderWriter = nullptr;
        theApp.mediaMonitor = nullptr;
        monitor_.reset();
        engine_.reset();
        csv_.reset();
        sim::reset();
        kplat::setSleepDivisor(1.0);
        qunsetenv("KESTA_ROOT");
        root_.reset();
    }

    // The expected text is written out in full, as the order of the fields is part of the format.
    // The rows cover three declustering values: 30 is Medium, 100 is High and 20 counts as None.
    void metadataText_data()
    {
        QTest::addColumn<bool>("tb");
        QTest::addColumn<bool>("autoExposure");
        QTest::addColumn<int>("decluster");
        QTest::addColumn<QString>("expected");
        const QString head = "Serial number=KC-0042,Software version=1.2.3,Reference position=512,"
                             "Calibration value=0x07D0 0x069C,Volume factor=1.25,Lens magnification=4,"
                             "Protocol name=Counted,Dilution factor=2,Noise reduction=5,Live cell sensitivity=1,"
                             "Roundness=60,Min. cell size=3,Max. cell size=60,";
        const QString tbTail = "[Total]=2.35 x 10e6 cells/mL,[Live]=2.00 x 10e6 cells/mL,[Dead]=3.50 x 10e5 cells/mL,"
                               "Viability=84.1 %,Average cell size=12.3 um,Total cell number=321 cells,"
                               "Live cell number=270 cells,Dead cell number=51 cells";
        QTest::newRow("trypan blue, auto exposure, medium")
            << true << true << 30
            << head + "Declustering level=Medium,Focusing method=Autofocus,Counting Z Position=530,"
                      "Counting option=Auto exposure(0x032A),Staining option=With TB," + tbTail;
        QTest::newRow("trypan blue, calibrated, high")
            << true << false << 100
            << head + "Declustering level=High,Focusing method=Autofocus,Counting Z Position=530,"
                      "Counting option=Calibrated value(0x0210),Staining option=With TB," + tbTail;
        // Auto exposure is switched on here and must still not be reported: without trypan blue
        // the text names the calibrated value 0x01F4 from the [5M] section of BFN_CAL_INI. The
        // live, dead and viability fields are left out altogether.
        QTest::newRow("without trypan blue, auto exposure on, level 20")
            << false << true << 20
            << head + "Declustering level=None,Focusing method=Autofocus,Counting Z Position=530,"
                      "Counting option=Calibrated value(0x01F4),Staining option=Without TB,"
                      "[Total]=2.35 x 10e6 cells/mL,Average cell size=12.3 um,Total cell number=321 cells";
    }

    void metadataText()
    {
        QFETCH(bool, tb);
        QFETCH(bool, autoExposure);
        QFETCH(int, decluster);
        QFETCH(QString, expected);
        // Comes first, because it also sets autoExposure and the declustering parameter, which the
        // next two lines then replace with the row's values.
        fillResults(tb);
        theApp.autoExposure = autoExposure;
        theApp.countParameters[6] = decluster;
        const QString text = saving::createMetaData(saving::valuesFromApp());
        QCOMPARE(text, expected);
        // The comma separates the fields, so none may hold a comma of its own. There are 18
        // general fields, and 8 results with trypan blue or 3 without make 26 or 21.
        QCOMPARE(text.split(',').size(), tb ? 26 : 21);
    }

    // The high byte 0x06 and the low byte 0x9C join to 0x069C. A section with just one of the
    // registers gives that register's text alone, and an unknown section gives an empty string.
    void exposureTextJoinsTheRegisters()
    {
        writeFile(rootPath("/x.ini"), "[5M]\n0x3501=0x06\n0x3502=0x9C\n[one]\n0x3502=0x9C\n");
        const std::string file = rootPath("/x.ini").toStdString();
        QCOMPARE(saving::exposureText(file, "5M"), QString("0x069C"));
        QCOMPARE(saving::exposureText(file, "one"), QString("0x9C"));
        QCOMPARE(saving::exposureText(file, "none"), QString());
    }

    // With "A1" and "A1 (1)" taken, the next folder is "A1 (2)". A typed name that already ends in
    // a number gets another one behind it and is not counted up. Case is ignored because a FAT
    // file system treats "A1" and "a1" as one name.
    void folderNamesCountEveryEntryIgnoringCase()
    {
        const QString dir = rootPath("/names");
        QDir().mkpath(dir + "/A1");
        QDir().mkpath(dir + "/A1 (1)");
        QCOMPARE(saving::uniqueFolderName(dir, "A1"), QString("A1 (2)"));
        QCOMPARE(saving::uniqueFolderName(dir, "a1 (1)"), QString("a1 (1) (1)"));
        // A plain file blocks a name just as a folder does.
        writeFile(dir + "/b2", "a file");
        QCOMPARE(saving::uniqueFolderName(dir, "B2"), QString("B2 (1)"));
        // No wildcard: "A?" and "A*" are names like any other.
        QCOMPARE(saving::uniqueFolderName(dir, "A"), QString("A"));
    }

    // Covers the whole path of a save: the popups, the files on the stick, the drafts cleared
    // away, the name in the log and the pixels in the TIFF files.
    void savesAllThreeOutputsAndNumbersTheNextFolder()
    {
        plugStick();
        SavePrintDlg dlg;
        const QStringList popups = save(dlg, "A1", true, true, true);
        QCOMPARE(popups, QStringList({"16", "saving", "saving", "saving"}));
        QCOMPARE(dlg.folderName(), QString("A1"));
        for (const char* f : {"A1/A1_TAG.tif", "A1/A1_RAW.tif", "A1/A1.pdf"})
            QVERIFY2(QFile::exists(stick(f)), f);
        // Both places a draft could be left in are searched, the application directory and the
        // drafts folder. After a complete save nothing may remain in either.
        QStringList left = QDir(rootPath("/root/Kesta")).entryList({"*.tif", "*.pdf"}, QDir::Files);
        left += QDir(SavingThread::draftsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        QCOMPARE(lastLogName(), QString("A1"));

        // The raw file holds the engine's colour frame, the tagged one its overlay.
        ImReaderWriter reader;
        const unsigned char* px = reader.imread(stick("A1/A1_RAW.tif").toStdString());
        QVERIFY(px);
        QVERIFY(std::equal(raw_.begin(), raw_.end(), px));
        // Saving must not alter the engine's own frame either, since the same count can be saved
        // again from the open dialog.
        QVERIFY(std::equal(raw_.begin(), raw_.end(), engine_->getImageData(19, false, 2)));
        px = reader.imread(stick("A1/A1_TAG.tif").toStdString());
        QVERIFY(px);
        // The tagged file is compared with what the engine returns for image 11 and not with
        // tagged_, as it is the engine's overlay that gets saved.
        const unsigned char* overlay = engine_->getImageData(11, false, 2);
        QVERIFY(std::equal(overlay, overlay + saving::kFrameBytes, px));

        // The dialog stays open: the same name again makes the next folder.
        const QStringList again = save(dlg, "A1", true, false, false);
        QCOMPARE(again, QStringList({"16", "saving"}));
        // The number goes into the file names too, so folder and file keep matching names, and the
        // log takes the numbered name.
        QVERIFY(QFile::exists(stick("A1 (1)/A1 (1)_TAG.tif")));
        QCOMPARE(lastLogName(), QString("A1 (1)"));
    }

    // Reads the file with libtiff's own tools, so that a mistake shared by the program's writer
    // and its reader cannot hide.
    void tiffFilesReadWithOutsideTools()
    {
        if (QStandardPaths::findExecutable("tiffinfo").isEmpty())
            QSKIP("tiffinfo is not installed");
        plugStick();
        SavePrintDlg dlg;
        save(dlg, "T1", true, false, false);
        const QString file = stick("T1/T1_TAG.tif");
        const QString info = tool("tiffinfo", {file});
        QVERIFY2(info.contains("Image Width: 2592 Image Length: 1944"), qPrintable(info));
        // The second image is the preview, the full picture reduced by 27 in both directions: 2592
        // / 27 = 96 and 1944 / 27 = 72. The LZW count of 2 on the next line covers both images.
        QVERIFY(info.contains("Image Width: 96 Image Length: 72"));
        QCOMPARE(info.count("Compression Scheme: LZW"), 2);
        QVERIFY(info.contains("Photometric Interpretation: RGB color"));
        const QString expected = saving::createMetaData(saving::valuesFromApp());
        // The newline after the text makes sure that the description ends there, with nothing
        // added behind it.
        QVERIFY2(info.contains("ImageDescription: " + expected + "\n"), qPrintable(info));
        const QString dump = tool("tiffdump", {file});
        // tiffdump prints a tag without a known name as its decimal number followed by the
        // hexadecimal one in brackets, which is the form searched for here.
        for (const char* tag : {"33600", "33601", "33602", "33603", "33604", "33605"})
            QVERIFY2(dump.contains(QString("%1 (0x").arg(tag)), tag);
    }

    // Each row ends in one refusal or in a save. The first one has no stick, no output and no name
    // at once and must report only the missing stick. The last two fix the space limit: 19 MiB
    // free is refused, 20 MiB is enough.
    void stickAndSpaceChecks_data()
    {
        QTest::addColumn<bool>("plugged");
        QTest::addColumn<int>("freeMiB");
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("popups");
        QTest::newRow("no stick comes first") << false << 7000 << false << "" << QStringList({"16", "17"});
        QTest::newRow("no output") << true << 7000 << false << "A1" << QStringList({"16", "3"});
        QTest::newRow("empty name") << true << 7000 << true << "" << QStringList({"16", "1"});
        QTest::newRow("blank name") << true << 7000 << true << "   " << QStringList({"16", "1"});
        QTest::newRow("19 MiB free") << true << 19 << true << "A1" << QStringList({"16", "2"});
        QTest::newRow("20 MiB free") << true << 20 << true << "A1" << QStringList({"16", "saving"});
    }

    void stickAndSpaceChecks()
    {
        QFETCH(bool, plugged);
        QFETCH(int, freeMiB);
        QFETCH(bool, choose);
        QFETCH(QString, name);
        QFETCH(QStringList, popups);
        if (plugged) {
            plugStick(freeMiB);
        } else {
            // Without a stick the dialog still needs a monitor; this one simply has not found
            // anything.
            monitor_ = std::make_unique<MediaMonitor>();
            theApp.mediaMonitor = monitor_.get();
        }
        SavePrintDlg dlg;
        QCOMPARE(save(dlg, name, choose, false, false), popups);
        // The file must exist in the one case where the save began. A refused save has to leave
        // the stick without it.
        QCOMPARE(QFile::exists(stick("A1/A1_TAG.tif")), popups.last() == "saving");
    }

    // Three outputs are chosen but "saving" appears once: after the first failure the raw image
    // and the report are not tried. The log still gets the name, because the sample's folder had
    // been made by then; compare the next test, where it never was.
    void failedWriteIsReportedAndSkipsTheRest()
    {
        plugStick();
        // The draft of the tagged image cannot be made: a folder holds its name.
        QDir().mkpath(SavingThread::localPath("F1", 0));
        SavePrintDlg dlg;
        QCOMPARE(save(dlg, "F1", true, true, true), QStringList({"16", "saving", "0"}));
        // The sample's folder, left empty, goes again.
        QVERIFY(!QFileInfo::exists(stick("F1")));
        QCOMPARE(lastLogName(), QString("F1"));
    }

    // The instrument's own storage refuses the drafts (the drafts folder, or the application
    // directory's draft names, are taken by something that is not a writable folder): nothing
    // reaches the stick, not even the sample's folder.
    void refusedLocalStorageMakesNoFolder()
    {
        plugStick();
        // A plain file where the drafts folder should be keeps that folder from being made. The
        // folders below take the draft names in the application directory, so that is no way out
        // either.
        writeFile(SavingThread::draftsDir(), "not a folder");
        for (const char* blocked : {"/root/Kesta/L1_TAG.tif", "/root/Kesta/L1_RAW.tif", "/root/Kesta/L1.pdf"})
            QDir().mkpath(rootPath(blocked));
        SavePrintDlg dlg;
        // No "saving" entry: the storage is checked before the popup opens and before the stick is
        // written to.
        QCOMPARE(save(dlg, "L1", true, true, true), QStringList({"16", "0"}));
        QVERIFY(QDir(stick("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QCOMPARE(lastLogName(), QString());  // no record named after a folder never made
        QVERIFY(!QFile::exists(stick("L1")));
    }

    // Drafts live in a folder of their own; what a killed save left there goes at the next start,
    // and nothing else does.
    void staleDraftsGoAtStartUp()
    {
        const QString drafts = SavingThread::draftsDir();
        QVERIFY(drafts.startsWith(rootPath("/root/Kesta/")));
        // The kinds are 0 for the tagged image, 1 for the raw image and 2 for the report. The
        // failure tests block a draft by making a folder at the path this function returns for its
        // kind.
        for (int kind = 0; kind < 3; ++kind)
            QCOMPARE(QFileInfo(SavingThread::localPath("A1", kind)).absolutePath(), drafts);
        // The check makes the drafts folder if needed and tries a write in it. The next line makes
        // sure that the trial file is gone again.
        QVERIFY(SavingThread::draftsWritable());
        QVERIFY(QDir(drafts).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());  // the probe goes
        const char* stale[] = {"A1_TAG.tif", "A1_RAW.tif", "A1.pdf", "B (2)_RAW.tif"};
        for (const char* f : stale)
            writeFile(drafts + "/" + f, "half");
        const char* kept[] = {"notes.txt", "A1_RAW.tif.keep"};
        for (const char* f : kept)
            writeFile(drafts + "/" + f, "kept");
        QDir().mkpath(drafts + "/C1.pdf");  // a folder, not a draft
        writeFile(rootPath("/root/Kesta/U1_RAW.tif"), "the application directory's own file");
        // Four files match the draft names. The text file, the name with a further ending and the
        // folder called C1.pdf stay, and so does a draft-like file outside the drafts folder.
        QCOMPARE(SavingThread::removeStaleDrafts(), 4);
        QCOMPARE(QDir(drafts).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"A1_RAW.tif.keep", "C1.pdf", "notes.txt"}));
        QVERIFY(QFile::exists(rootPath("/root/Kesta/U1_RAW.tif")));
        QCOMPARE(SavingThread::removeStaleDrafts(), 0);
    }

    // A save or export cut off (pulled stick, switched off) leaves its file under our work
    // name; the next save removes every such file on the stick's top level and in the
    // sample folders, a folder that held only that, and nothing else.
    void workFilesOfCutSavesGoAtTheNextSave()
    {
        plugStick();
        const char* ours[] = {"Z9/Z9_TAG.tif", "W1/W1_RAW.tif", "Kesta_CountingResult_01012026.csv"};
        for (const char* f : ours)
            writeFile(kio::workPathFor(stick(f)), "half");
        writeFile(stick("W1/W1_TAG.tif"), "whole");
        const char* kept[] = {"Y1/qt_temp.AbC123", "notes.txt.tmp", "Y1/Y1_TAG.tif"};
        for (const char* f : kept)
            writeFile(stick(f), "not ours");
        // Deeper than a sample folder, or behind a link: not where a save writes.
        const QString deeper = kio::workPathFor(stick("V1/sub/V1_TAG.tif"));
        writeFile(deeper, "kept");
        const QString linked = root_->path() + "/elsewhere";
        writeFile(kio::workPathFor(linked + "/L1_TAG.tif"), "kept");
        QVERIFY(QFile::link(linked, stick("L1")));

        SavePrintDlg dlg;
        QCOMPARE(save(dlg, "Z9", true, false, false), QStringList({"16", "saving"}));
        // The folder that held only a work file went: its name is free for this save.
        QCOMPARE(QDir(stick("Z9")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList{"Z9_TAG.tif"});
        QCOMPARE(QDir(stick("W1")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList{"W1_TAG.tif"});
        QVERIFY(!QFileInfo::exists(kio::workPathFor(stick("Kesta_CountingResult_01012026.csv"))));
        for (const char* f : kept)
            QVERIFY2(QFile::exists(stick(f)), f);
        QVERIFY(QFile::exists(deeper));
        QVERIFY(QFile::exists(kio::workPathFor(linked + "/L1_TAG.tif")));
    }

    void folderThatCannotBeMadeIsReported()
    {
        // The stick's file system went away under the mount: no folder, nothing saved.
        plugStick();
        // The stick still counts as plugged, so the save passes the stick check and fails later,
        // at making the folder. That is why popup 0 is expected here and not 17.
        QVERIFY(QDir(sim::usbStick().folder()).removeRecursively());
        SavePrintDlg dlg;
        QCOMPARE(save(dlg, "M1", true, false, false), QStringList({"16", "0"}));
        QCOMPARE(lastLogName(), QString());
    }

    void failedCopyIsReportedAndTheDraftRemoved()
    {
        // No folder on the stick for the sample: the copy fails.
        plugStick();
        // The worker is run without the dialog, which would have made the folder first. The job
        // and the name with its kind have to be given before start().
        SavingThread thread;
        thread.setJob(std::make_shared<const saving::SaveJob>(saving::jobFromApp()));
        thread.ReceiveSavingInfo("Nowhere", 1);
        QSignalSpy done(&thread, &SavingThread::SendSavingCompleted);
        thread.start();
        // No event loop is needed: when wait() returns the thread has ended, and the spy has
        // recorded the signal by then.
        QVERIFY(thread.wait(60000));
        QCOMPARE(done.count(), 1);
        // The signal's argument tells whether the save succeeded.
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QVERIFY(!QFile::exists(SavingThread::localPath("Nowhere", 1)));
    }

    void pdfReportTexts_data()
    {
        QTest::addColumn<bool>("tb");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QByteArray>("protocolFile");  // the current protocol's; empty: none
        const QStringList common = {"S/N: KC-0042", "S/W version: 1.2.3", "19/12/2026 10:11",
                                    "Total cell concentration: 2.35 x 10", "Average cell size: 12.3",
                                    "Total cell number: 321", "Protocol name: Selected", "Size gating: 4 ~ 55",
                                    "Focusing method: Autofocus"};
        // The file's texts as they stand, the sizes and the declustering level as numbers, the
        // PDF report's own defaults for what the file lacks.
        QTest::newRow("with trypan blue, hand-edited protocol file")
            << true << "R1"
            << common + QStringList{"R1", "Live cell concentration: 2.00 x 10", "Dead cell concentration: 3.50 x 10",
                                    "Viability: 84.1 %", "Live cell number: 270", "Dead cell number: 51",
                                    "Staining option: With TB", "Counting option: Auto exposure(0x032A)",
                                    "cells/mL", "(Average intensity: ", "Dilution factor: 07",
                                    "Min. cell size: 5 ", "Max. cell size: 45 ", "Noise reduction: 07",
                                    "Live cell sensitivity: 3", "Roundness: 60 %", "Declustering level: Low"}
            << QStringList{"Counted", "Min. cell size: 05"} << QByteArray(kHandEditedProtocol);
        QTest::newRow("without trypan blue, long name, no protocol file")
            << false << "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd"
            << common + QStringList{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\n", "789abcd", "Live cell concentration:",
                                    "Dead cell concentration:", "Viability:", "Live cell number:",
                                    "Dead cell number:", "Staining option: Without TB",
                                    "Counting option: Calibrated value(0x01F4)", "Dilution factor: 0",
                                    "Min. cell size: 3 ", "Max. cell size: 60 ", "Noise reduction: 5",
                                    "Live cell sensitivity: 1", "Roundness: 60 %", "Declustering level: None"}
            << QStringList{"Live cell number: 270", "Viability: 84"} << QByteArray();
    }

    void pdfReportTexts()
    {
        QFETCH(bool, tb);
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, absent);
        QFETCH(QByteArray, protocolFile);
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("poppler-utils are not installed");
        fillResults(tb);
        if (!protocolFile.isEmpty())
            writeFile(QString::fromStdString(kproto::protocolIniPath("Selected")), protocolFile);
        const QString path = rootPath("/root/Kesta/") + name + ".pdf";
        int boxes = 0;
        QVERIFY(saving::writePdfReport(path, saving::jobFromApp(), [&](const QString&, const QString&) { ++boxes; }));
        QCOMPARE(boxes, 0);
        const QString info = tool("pdfinfo", {path});
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+2\\n")), qPrintable(info));
        QVERIFY2(info.contains("595.276 x 841.89 pts (A4)"), qPrintable(info));
        const QString text = tool("pdftotext", {"-raw", path, "-"});
        for (const QString& t : texts)
            QVERIFY2(text.contains(t), qPrintable(t + "\n---\n" + text));
        for (const QString& t : absent)
            QVERIFY2(!text.contains(t), qPrintable(t));
        // The micro sign comes out as a Greek mu from the Symbol font.
        QVERIFY2(text.contains(QString::fromUtf8("\u03bcm")) || text.contains(QString::fromUtf8("\u00b5m")),
                 qPrintable(text));
    }

    void pdfImagesAtTheirPlaces()
    {
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("poppler-utils are not installed");
        saving::SaveJob job = saving::jobFromApp();
        job.tagged.assign(saving::kFrameBytes, 0);
        // Pixels are stored as red, green, blue, so starting at byte 1 and stepping by 3 sets the
        // green channel.
        for (size_t i = 1; i < job.tagged.size(); i += 3)
            job.tagged[i] = 255;  // green everywhere
        // The seven shades run from 100 to 220 in steps of 20, well over the tolerance of 3 used
        // below, so two swapped charts are noticed.
        for (int c = 0; c < 7; ++c) {
            job.charts[c].assign(saving::kChartBytes, 0);
            for (size_t i = 2; i < job.charts[c].size(); i += 3)
                job.charts[c][i] = static_cast<unsigned char>(100 + 20 * c);  // blue, one shade per chart
        }
        const QString path = rootPath("/root/Kesta/P1.pdf");
        QVERIFY(saving::writePdfReport(path, job, nullptr));
        // One pixel per point: PDF (x, y) is image (x, 842 - y).
        QVERIFY(QProcess::execute("pdftoppm", {"-r", "72", "-png", path, rootPath("/page")}) == 0);
        const QImage page1(rootPath("/page-1.png"));
        const QImage page2(rootPath("/page-2.png"));
        QVERIFY(!page1.isNull() && !page2.isNull());
        const int H = page1.height();
        // PDF counts y from the bottom of the page and the image from its top, hence the H - y.
        auto at = [H](const QImage& img, int x, int y) { return img.pixelColor(x, H - y); };
        // The renderer's colour conversion may be one step off.
        auto near = [](const QColor& a, const QColor& b) {
            return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
        };
        // A failed check leaves this lambda but not the test, so the remaining points are still
        // examined and each wrong one is reported with its place and colour.
        auto expect = [&](const QImage& img, int x, int y, const QColor& c) {
            const QString found = QString("(%1, %2): %3").arg(x).arg(y).arg(at(img, x, y).name());
            QVERIFY2(near(at(img, x, y), c), qPrintable(found));
        };
        // Reduced tagged image (27, 120) 262x190 and the crop (302, 120) 262x190.
        expect(page1, 27 + 131, 120 + 95, QColor(0, 255, 0));
        // The crop's 524 pixels cover 262 points, two pixels a point. This spot is crop pixel 400,
        // well to the right of the red navigator in its corner.
        expect(page1, 302 + 200, 120 + 95, QColor(0, 255, 0));
        // The image's top edge is at 120 + 190 = 310. A point at 315 must not be green, or the
        // picture is too tall or too high up.
        QVERIFY(!near(at(page1, 27 + 131, 120 + 195), QColor(0, 255, 0)));
        // The navigator's filled mark: crop pixels 48..71 x 32..47 of 524x380 in 262x190 points.
        expect(page1, 302 + 30, 120 + 190 - 20, QColor(255, 0, 0));
        // Lower left corners of the charts in points, three in a row. The point tested lies 90 to
        // the right and 75 up, inside the chart. For chart 5 that is (480, 345), where blue must
        // be 200.
        const int places[7][2] = {{24, 500}, {207, 500}, {390, 500}, {24, 270}, {207, 270}, {390, 270}, {24, 80}};
        for (int c = 0; c < 7; ++c)
            expect(page2, places[c][0] + 90, places[c][1] + 75, QColor(0, 0, 100 + 20 * c));
    }

    void pdfErrorShowsOneBoxAndFails()
    {
        int boxes = 0;
        QString title;
        // The folder does not exist, so the report cannot be written. One failure may show one
        // box, however many steps of the report follow it.
        const bool ok = saving::writePdfReport(rootPath("/no/such/dir/X.pdf"), saving::jobFromApp(),
                                               [&](const QString& t, const QString&) {
                                                   ++boxes;
                                                   title = t;
                                               });
        QVERIFY(!ok);
        QCOMPARE(boxes, 1);
        QVERIFY2(title.contains(':'), qPrintable(title));
    }

    void pdfErrorBoxComesFromTheGuiThreadOnce()
    {
        // The report's draft cannot be saved: a folder holds its name. The worker
        // asks the GUI thread for the box and waits until it is answered.
        QDir().mkpath(SavingThread::localPath("E1", 2));
        SavingThread thread;
        thread.setJob(std::make_shared<const saving::SaveJob>(saving::jobFromApp()));
        thread.ReceiveSavingInfo("E1", 2);
        QSignalSpy done(&thread, &SavingThread::SendSavingCompleted);
        PopupAnswerer answerer;
        thread.start();
        // Waiting on the spy comes first because it runs the event loop, which the box needs.
        // Going straight to thread.wait() would block the GUI thread while the worker waits for
        // the GUI thread's answer, and neither would go on. The wait on the thread afterwards
        // makes sure that it has ended before it is destroyed.
        QVERIFY(done.wait(60000));
        QVERIFY(thread.wait(60000));
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(answerer.seen.size(), 1);
        // Titled with libharu's error and detail numbers.
        QVERIFY2(answerer.seen.first().contains(QRegularExpression("^box:[0-9]+:[0-9]+$")),
                 qPrintable(answerer.seen.join(' ')));
    }

    // The line limit is 33: that many characters stay on one line, and the 34th starts a second.
    void pdfPieces()
    {
        QCOMPARE(saving::sampleNameLines(QString(33, 'a')), QStringList({QString(33, 'a')}));
        QCOMPARE(saving::sampleNameLines(QString(33, 'a') + "b"), QStringList({QString(33, 'a'), "b"}));
        // The green values are 10, 11, 12 and 12; their sum of 45 over 4 pixels is 11.25.
        const unsigned char px[] = {0, 10, 0, 0, 11, 0, 0, 12, 0, 0, 12, 0};
        QCOMPARE(saving::averageGreen(px, 4), 11);  // 11.25 truncated
        std::vector<unsigned char> grey(saving::kFrameBytes, 200);
        const QImage crop = saving::centreCrop(grey.data());
        QCOMPARE(crop.size(), QSize(524, 380));
        // On a plain grey frame any red comes from the navigator. Its outline reaches from (0, 0)
        // to (119, 79), with (120, 80) just outside. The filled mark begins at x = 48 and y = 32,
        // so (47, 40) and (60, 20) are still the grey inside of the outline.
        QCOMPARE(crop.pixelColor(0, 0), QColor(255, 0, 0));
        QCOMPARE(crop.pixelColor(119, 79), QColor(255, 0, 0));
        QCOMPARE(crop.pixelColor(120, 80), QColor(200, 200, 200));
        QCOMPARE(crop.pixelColor(60, 40), QColor(255, 0, 0));
        QCOMPARE(crop.pixelColor(47, 40), QColor(200, 200, 200));
        QCOMPARE(crop.pixelColor(60, 20), QColor(200, 200, 200));
    }

    void keyboard()
    {
        SavePrintDlg dlg;
        QTextEdit* e = edit(&dlg);
        QVERIFY(!button(&dlg, "BUTTON_KEY_CLEAR")->isEnabled());
        button(&dlg, "BUTTON_KEY_A")->click();
        button(&dlg, "BUTTON_KEY_1")->click();
        button(&dlg, "BUTTON_KEY_BAR")->click();
        // Shift stays on until it is pressed again: B, the bar key and C are typed shifted, D is
        // not. The bar key gives "-" unshifted and "_" shifted.
        button(&dlg, "BUTTON_KEY_SHIFT")->click();
        button(&dlg, "BUTTON_KEY_B")->click();
        button(&dlg, "BUTTON_KEY_BAR")->click();
        button(&dlg, "BUTTON_KEY_C")->click();
        button(&dlg, "BUTTON_KEY_SHIFT")->click();
        button(&dlg, "BUTTON_KEY_D")->click();
        button(&dlg, "BUTTON_KEY_SPACE")->click();
        QCOMPARE(e->toPlainText(), QString("a1-B_Cd "));
        QVERIFY(button(&dlg, "BUTTON_KEY_CLEAR")->isEnabled());
        button(&dlg, "BUTTON_KEY_DEL")->click();
        QCOMPARE(e->toPlainText(), QString("a1-B_Cd"));

        // The 24th character goes again at once.
        e->setPlainText(QString(23, 'x'));
        e->moveCursor(QTextCursor::End);
        button(&dlg, "BUTTON_KEY_Q")->click();
        QCOMPARE(e->toPlainText(), QString(23, 'x'));
        // The date text after an 18-character name: its first 5 characters stay.
        e->setPlainText(QString(18, 'n'));
        e->moveCursor(QTextCursor::End);
        button(&dlg, "BUTTON_ADD_DATETIME")->click();
        // 18 characters leave room for 5 of the 23. The kept ones are digits from the start of the
        // date text, and the name typed before is untouched.
        QCOMPARE(e->toPlainText().size(), 23);
        QVERIFY(e->toPlainText().startsWith(QString(18, 'n')));
        QVERIFY(e->toPlainText().mid(18).contains(QRegularExpression("^[0-9]{5}$")));

        // A long paste is cut back before the cursor in one edit, not in one edit per removed
        // character (each of which copied the whole text: 20,000 characters froze the screen).
        QString paste;
        for (int i = 0; i < 500; ++i)
            paste += QStringLiteral("0123456789");
        e->setPlainText("ABC");
        QTextCursor at = e->textCursor();
        // The cursor goes between B and C. Three characters are there, so 20 of the 5000 pasted
        // ones fit: "AB", 20 digits, "C". The cursor ends behind the last digit that was kept, at
        // 2 + 20 = 22.
        at.setPosition(2);
        e->setTextCursor(at);
        int changes = 0;
        const QMetaObject::Connection counting =
            connect(e->document(), &QTextDocument::contentsChange, [&changes] { ++changes; });
        e->insertPlainText(paste);
        // The lambda counts into a local variable, and the document is edited again below; those
        // edits are not part of this count.
        disconnect(counting);
        QCOMPARE(e->toPlainText(), QString("AB01234567890123456789C"));
        QCOMPARE(e->textCursor().position(), 22);
        QVERIFY2(changes <= 3, qPrintable(QString::number(changes)));

        // What a USB keyboard or a paste brings beyond the name characters is dropped.
        e->setPlainText("../a,b%c\nd/e.f");
        QCOMPARE(e->toPlainText(), QString("abcdef"));
        button(&dlg, "BUTTON_KEY_CLEAR")->click();
        QCOMPARE(e->toPlainText(), QString());
        QVERIFY(!button(&dlg, "BUTTON_KEY_CLEAR")->isEnabled());
    }

    void keyboardSendsTheCharactersCode()
    {
        // As the other on-screen keyboards: a letter's key code is the letter's
        // own code, lower or upper case as it is typed.
        SavePrintDlg dlg;
        KeyRecorder keys(edit(&dlg));
        button(&dlg, "BUTTON_KEY_A")->click();
        button(&dlg, "BUTTON_KEY_SHIFT")->click();
        button(&dlg, "BUTTON_KEY_A")->click();
        button(&dlg, "BUTTON_KEY_DEL")->click();
        // The lower case letter is sent as 'a', which is 97, and not as Qt::Key_A, which is 65 and
        // equals 'A'. The two presses thus have different codes, unlike those of a real keyboard
        // under Qt.
        QCOMPARE(keys.lines, keyLines('a', "a") + keyLines(Qt::Key_A, "A") + keyLines(Qt::Key_Backspace, ""));
        QCOMPARE(edit(&dlg)->toPlainText(), QString("a"));
    }

    // The protocol block is the current protocol's file as it stands, with the printed
    // report's own defaults for what it lacks.
    void printedReportBytes_data()
    {
        QTest::addColumn<bool>("tb");
        QTest::addColumn<QByteArray>("results");
        QTest::addColumn<QByteArray>("protocolFile");  // empty: none
        QTest::addColumn<QByteArray>("protocol");
        QTest::newRow("with trypan blue, hand-edited protocol file")
            << true
            << QByteArray("[Total]: 2.35x10e6 cells/mL\n[Live]: 2.00x10e6 cells/mL\n[Dead]: 3.50x10e5 cells/mL\n"
                          "Viability: 84.1 %\nAvg. size: 12.3 um\nTotal #: 321 cells\nLive #: 270 cells\n"
                          "Dead #: 51 cells\n")
            << QByteArray(kHandEditedProtocol)
            << QByteArray("Noise reduction: 07\nLive cell sensitivity: 3\nRoundness: 0\nMin. cell size: 05\n"
                          "Max. cell size: 45\n");
        QTest::newRow("without trypan blue, no protocol file")
            << false
            << QByteArray("[Total]: 2.35x10e6 cells/mL\n[Live]:\n[Dead]:\nViability:\nAvg. size: 12.3 um\n"
                          "Total #: 321 cells\nLive #:\nDead #:\n")
            << QByteArray() << QByteArray(kPrintedDefaults);
    }

    void printedReportBytes()
    {
        QFETCH(bool, tb);
        QFETCH(QByteArray, results);
        QFETCH(QByteArray, protocolFile);
        QFETCH(QByteArray, protocol);
        fillResults(tb);
        if (!protocolFile.isEmpty())
            writeFile(QString::fromStdString(kproto::protocolIniPath("Selected")), protocolFile);
        FakePrinter printer(0x00);
        QVERIFY(!printer.slavePath().isEmpty());
        QDir().mkpath(rootPath("/dev"));
        QVERIFY(QFile::link(printer.slavePath(), rootPath("/dev/ttyS1")));
        SavePrintDlg dlg;
        edit(&dlg)->setPlainText("S 1");
        PopupAnswerer answerer;
        button(&dlg, "BUTTON_PRINT")->click();
        QCOMPARE(answerer.seen, QStringList());
        QCOMPARE(printer.received(), QByteArray("\x1b\x76\x1b\x25\x01\x1b\x33\x09", 8) + reportText(results, protocol));
    }

    void printerOutOfPaperPrintsNothing()
    {
        FakePrinter printer(0x04);
        QDir().mkpath(rootPath("/dev"));
        QVERIFY(QFile::link(printer.slavePath(), rootPath("/dev/ttyS1")));
        SavePrintDlg dlg;
        PopupAnswerer answerer;
        button(&dlg, "BUTTON_PRINT")->click();
        QCOMPARE(answerer.seen, QStringList({"20"}));
        // The bytes end with the status request: after this answer neither the set-up commands nor
        // any text may be sent.
        QCOMPARE(printer.received(), QByteArray("\x1b\x76", 2));
    }

    // The simulated instrument's receipt printer at the port: a ready printer prints the
    // report's text into its paper file (the status request and set-up commands are taken as
    // commands); its switches make it answer that it cannot print (popup 20, nothing printed)
    // or leave nothing at the port (popup 18). On a two-core board it sits at ttyS2.
    void simulatedPrinter_data()
    {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<QStringList>("cpus");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("popups");
        QTest::newRow("ready") << "" << QStringList{} << "/dev/ttyS1" << QStringList{};
        QTest::newRow("ready, two cores") << "" << QStringList{"cpu0", "cpu1"} << "/dev/ttyS2" << QStringList{};
        QTest::newRow("printer-busy") << "printer-busy" << QStringList{} << "/dev/ttyS1" << QStringList{"20"};
        QTest::newRow("printer-absent") << "printer-absent" << QStringList{} << "/dev/ttyS1" << QStringList{"18"};
    }

    void simulatedPrinter()
    {
        QFETCH(QString, faults);
        QFETCH(QStringList, cpus);
        QFETCH(QString, port);
        QFETCH(QStringList, popups);
        for (const QString& cpu : cpus)
            QDir().mkpath(rootPath("/sys/bus/cpu/devices/") + cpu);
        // A link a killed earlier run left behind is replaced (or, absent, removed).
        QDir().mkpath(rootPath("/dev"));
        // The link points to nothing, like one whose pseudo-terminal has gone. start() has to cope
        // with the port's name already being taken.
        QVERIFY(QFile::link(rootPath("/nowhere"), rootPath(port)));
        QVERIFY(sim::applyFaults(faults));
        QVERIFY(sim::printer().start());
        QCOMPARE(sim::SimPrinter::portPath(), rootPath(port));
        // exists() follows the link, so it is true only when start() has put a live port in place
        // of the dead one. With the printer absent nothing may be there.
        QCOMPARE(QFileInfo(rootPath(port)).exists(), popups.isEmpty() || popups.first() != "18");
        SavePrintDlg dlg;
        edit(&dlg)->setPlainText("S 1");
        {
            // The answerer lives for this one print, so its list holds just the popups of the
            // click above the comparison.
            PopupAnswerer answerer;
            button(&dlg, "BUTTON_PRINT")->click();
            QCOMPARE(answerer.seen, popups);
        }
        const QString paper = sim::SimPrinter::paperFile();
        QCOMPARE(paper, rootPath("/sim/printer.txt"));
        if (popups.isEmpty()) {
            const QByteArray text = reportText(
                "[Total]: 2.35x10e6 cells/mL\n[Live]: 2.00x10e6 cells/mL\n[Dead]: 3.50x10e5 cells/mL\n"
                "Viability: 84.1 %\nAvg. size: 12.3 um\nTotal #: 321 cells\nLive #: 270 cells\nDead #: 51 cells\n");
            // The simulated printer writes its paper file on its own time, so the test polls for
            // the full text, for up to 5 seconds, instead of reading it once.
            QVERIFY(QTest::qWaitFor([&] { return readFile(paper) == text; }, 5000));
            // A second print comes out below the first, as on a paper roll.
            button(&dlg, "BUTTON_PRINT")->click();
            QVERIFY(QTest::qWaitFor([&] { return readFile(paper) == text + text; }, 5000));
        } else {
            // Gives text that should not be printed the time to turn up before the file's absence
            // is checked.
            QTest::qWait(200);
            QVERIFY(!QFile::exists(paper));
        }
        sim::printer().stop();
        // Asks about the link itself: exists() would also be false for a link left behind that
        // points to nothing.
        QVERIFY(!QFileInfo(rootPath(port)).isSymLink());
    }

    void printerPortMissing()
    {
        SavePrintDlg dlg;
        PopupAnswerer answerer;
        button(&dlg, "BUTTON_PRINT")->click();
        QCOMPARE(answerer.seen, QStringList({"18"}));
    }

    // Two CPU entries mean ttyS2, and the other counts tested mean ttyS1. The row with a file has
    // two entries but one core, so plain files must not be counted, while links to folders must
    // be, as Linux lists its CPUs that way.
    void printerPortByCpuCount_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("port");
        QTest::newRow("two cores") << QStringList{"cpu0", "cpu1"} << "/dev/ttyS2";
        QTest::newRow("four cores") << QStringList{"cpu0", "cpu1", "cpu2", "cpu3"} << "/dev/ttyS1";
        QTest::newRow("one core and a file") << QStringList{"cpu0", "file:cpufreq"} << "/dev/ttyS1";
        QTest::newRow("two core links") << QStringList{"link:cpu0", "link:cpu1"} << "/dev/ttyS2";
        QTest::newRow("none") << QStringList{} << "/dev/ttyS1";
    }

    void printerPortByCpuCount()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, port);
        const QString dir = rootPath("/sys/bus/cpu/devices/");
        QDir().mkpath(dir);
        QDir().mkpath(rootPath("/sys/devices/system/cpu"));
        for (const QString& e : entries) {
            if (e.startsWith("file:")) {
                // Both prefixes, "file:" and "link:", are five characters long, so mid(5) leaves
                // the entry's name.
                writeFile(dir + e.mid(5), "x");
            } else if (e.startsWith("link:")) {
                const QString target = rootPath("/sys/devices/system/cpu/") + e.mid(5);
                // The target has to exist, or the link would not lead to a folder and would not
                // count as a core.
                QDir().mkpath(target);
                QVERIFY(QFile::link(target, dir + e.mid(5)));
            } else {
                QDir().mkpath(dir + e);
            }
        }
        QCOMPARE(kplat::printerPort(), port);
    }
};

// Makes the QApplication that the dialogs and popups need and runs the private slots as tests. The
// class is declared in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(TestSave)
#include "test_save.moc"
