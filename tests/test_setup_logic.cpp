// The rules of the setup screens without a display: date checks and the date
// command, the lens-centre sweep, the checked copy of stick programs, the
// processor count and the menu's value text. The background calibration's
// arithmetic is tested with io's (test_exposure_calibration).
#include "SetupLogic.h"
#include "AtomicFile.h"
#include "WorkerCamera.h"

#include "VuziZera.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// QtTest stores column values in QVariant, which needs the enum registered as a metatype. The
// macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(ksetup::DateField)

namespace {

// Creates missing parent folders and replaces existing content. A failing QVERIFY returns from
// this helper alone: the test is marked as failed, but its caller runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that can't be opened apart from an empty one in a comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// QtTest pairs each slot with the one of the same name plus _data and runs it once per row.
class SetupLogicTest : public QObject {
    Q_OBJECT

private slots:
    void dateFields_data();
    void dateFields();
    void fieldValues_data();
    void fieldValues();
    void dateCommandIsMonthFirstFromNumbers();

    void sweep_data();
    void sweep();
    void sweepCentreRange_data();
    void sweepCentreRange();
    void sweepEndsWhenAMeasureFails();

    void programCopy();
    void cpuEntries();
    void calibrationValueText();
    void lensBusyScopeNests();
};

// Each row names the first wrong field. Rows with several errors fix the order: year before month,
// month before day, and the date before the time.
void SetupLogicTest::dateFields_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<ksetup::DateField>("wrong");
    using F = ksetup::DateField;
    QTest::newRow("29/2/2024 leap year") << 29 << 2 << 2024 << 10 << 30 << F::None;
    QTest::newRow("29/2/2000 divisible by 400") << 29 << 2 << 2000 << 10 << 30 << F::None;
    QTest::newRow("29/2/2023") << 29 << 2 << 2023 << 10 << 30 << F::Day;
    // 2100 divides by 100 but not by 400, so February ends on the 28th and the day is at fault.
    QTest::newRow("29/2/2100 divisible by 100") << 29 << 2 << 2100 << 10 << 30 << F::Day;
    QTest::newRow("28/2/2023") << 28 << 2 << 2023 << 10 << 30 << F::None;
    QTest::newRow("31/4") << 31 << 4 << 2024 << 10 << 30 << F::Day;
    QTest::newRow("30/4") << 30 << 4 << 2024 << 10 << 30 << F::None;
    QTest::newRow("31/12") << 31 << 12 << 2024 << 10 << 30 << F::None;
    QTest::newRow("day 0") << 0 << 5 << 2024 << 10 << 30 << F::Day;
    QTest::newRow("year 1999") << 1 << 1 << 1999 << 10 << 30 << F::Year;
    QTest::newRow("year 2000") << 1 << 1 << 2000 << 10 << 30 << F::None;
    QTest::newRow("year 9999") << 1 << 1 << 9999 << 10 << 30 << F::None;
    // Both 1900 (below 2000) and month 13 are wrong; the year is reported.
    QTest::newRow("year 1900 before the month") << 29 << 13 << 1900 << 10 << 30 << F::Year;
    QTest::newRow("month 0") << 1 << 0 << 2024 << 10 << 30 << F::Month;
    QTest::newRow("month 13 before the day") << 40 << 13 << 2024 << 10 << 30 << F::Month;
    QTest::newRow("hour 23 minute 59") << 1 << 1 << 2024 << 23 << 59 << F::None;
    QTest::newRow("hour 24") << 1 << 1 << 2024 << 24 << 0 << F::Hour;
    QTest::newRow("minute 60") << 1 << 1 << 2024 << 0 << 60 << F::Minute;
    QTest::newRow("a wrong date before a wrong time") << 31 << 4 << 2024 << 24 << 60 << F::Day;
}

void SetupLogicTest::dateFields()
{
    QFETCH(int, day);
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(ksetup::DateField, wrong);
    QCOMPARE(ksetup::firstInvalidField(day, month, year, hour, minute), wrong);
}

void SetupLogicTest::fieldValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("empty") << "" << 0;
    // Read as decimal: an octal reading would stop at the 9 and give 0.
    QTest::newRow("leading zero") << "09" << 9;
    QTest::newRow("year") << "2024" << 2024;
    // Digits count up to the first other character; with none in front, as in the next row, the
    // value is 0.
    QTest::newRow("trailing text") << "12ab" << 12;
    QTest::newRow("no digits") << "ab" << 0;
}

void SetupLogicTest::fieldValues()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(ksetup::fieldValue(text), value);
}

void SetupLogicTest::dateCommandIsMonthFirstFromNumbers()
{
    // Day 17 cannot pass for a month, so swapped fields would show. Hour 9 and minute 5 are padded
    // to two digits, and the seconds are fixed at 00.
    QCOMPARE(ksetup::dateSetArguments(17, 12, 2024, 9, 5), QStringList{"--set=12/17/2024 09:05:00"});
    // An empty minute field has the value 0: the argument says 00, never "".
    QCOMPARE(ksetup::dateSetArguments(1, 2, 2030, 0, ksetup::fieldValue("")), QStringList{"--set=02/01/2030 00:00:00"});
    QCOMPARE(ksetup::checkLeapMonth(2024), 1);
    // The leap rule itself has no lower limit: 1900 gets an answer here, although
    // firstInvalidField() refuses that year.
    QCOMPARE(ksetup::checkLeapMonth(1900), 0);
    QCOMPARE(ksetup::checkLeapMonth(2000), 1);
}

// Focus values by step; the sweep around `centre`.
void SetupLogicTest::sweep_data()
{
    // Step k measures at centre - 500 + 50 * k, and the final position is that of the best step.
    // For centre 2000 and step 8 this is 1500 + 400 = 1900.
    QTest::addColumn<int>("centre");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("measured");
    QTest::addColumn<int>("bestStep");
    QTest::addColumn<int>("finalPosition");
    QTest::addColumn<bool>("stored");
    // After the peak of 200, the value 160 is 40 lower and the sweep goes on; 140 is 60 lower and
    // ends it, after 11 measurements.
    QTest::newRow("best at k=8 around 2000")
        << 2000 << QList<double>{10, 20, 30, 40, 50, 60, 70, 80, 200, 160, 140} << 11 << 8 << 1900 << true;
    // 200 - 150 is exactly 50, which does not end the sweep. 149 is 51 below the best and does, as
    // the fifth value.
    QTest::newRow("a drop of exactly 50 goes on")
        << 2000 << QList<double>{100, 200, 150, 150, 149} << 5 << 1 << 1550 << true;
    // Steps 1 and 2 both reach 200 and the later one wins, so the result is 1500 + 100 = 1600.
    QTest::newRow("a tie moves the best to the later step")
        << 2000 << QList<double>{100, 200, 200, 149} << 4 << 2 << 1600 << true;
    // The best value is at step 0, the lower end of the sweep: 1500 - 500 = 1000. With the next
    // row this puts the storing limit between 1000 and 1050.
    QTest::newRow("best position 1000 is not stored")
        << 1500 << QList<double>{300, 10} << 2 << 0 << 1000 << false;
    QTest::newRow("best position 1050 is stored")
        << 1500 << QList<double>{100, 300, 10} << 3 << 1 << 1050 << true;
    // The peak at 1550 is clear, yet equal first and last values alone keep the result from being
    // stored.
    QTest::newRow("first and last value equal")
        << 2000 << QList<double>{100, 300, 100} << 3 << 1 << 1550 << false;
    // An empty list makes the test supply rising values, so no drop ends the sweep. It covers 1000
    // in steps of 50, both ends included: 21 positions, the last at 2500.
    QTest::newRow("a full sweep measures 21 positions")
        << 2000 << QList<double>{} << 21 << 20 << 2500 << true;
}

void SetupLogicTest::sweep()
{
    QFETCH(int, centre);
    QFETCH(QList<double>, values);
    QFETCH(int, measured);
    QFETCH(int, bestStep);
    QFETCH(int, finalPosition);
    QFETCH(bool, stored);
    QList<int> positions;
    // The callback stands in for the camera: it writes the focus value and returns whether the
    // measurement worked. Past the end of the list it yields 0.0, so a sweep that runs too long
    // fails on the count and not on an index.
    const ksetup::SweepResult r = ksetup::runSweep(centre, [&](int k, int position, double& focus) {
        positions << position;
        focus = values.isEmpty() ? 10.0 * k : values.value(k, 0.0);
        return true;
    });
    QVERIFY(r.measured);
    QCOMPARE(int(r.values.size()), measured);
    QCOMPARE(positions.first(), centre - 500);
    // Checks the step width through the last position: 11 measurements around 2000 end at 1500 +
    // 50 * 10 = 2000.
    QCOMPARE(positions.last(), centre - 500 + 50 * (measured - 1));
    QVERIFY(positions.last() <= centre + 500);
    QCOMPARE(r.bestStep, bestStep);
    QCOMPARE(r.finalPosition, finalPosition);
    QCOMPARE(ksetup::sweepResultStored(r), stored);
}

void SetupLogicTest::sweepCentreRange_data()
{
    QTest::addColumn<int>("centre");
    QTest::addColumn<bool>("inRange");
    QTest::newRow("0 (missing key)") << 0 << false;
    QTest::newRow("499") << 499 << false;
    // The sweep reaches 500 to either side, so 500 is the smallest centre whose first position is
    // not negative. The upper limit 3545 gives a last position of 4045.
    QTest::newRow("500") << 500 << true;
    QTest::newRow("3545") << 3545 << true;
    QTest::newRow("3546") << 3546 << false;
}

void SetupLogicTest::sweepCentreRange()
{
    QFETCH(int, centre);
    QFETCH(bool, inRange);
    QCOMPARE(ksetup::sweepCentreInRange(centre), inRange);
}

void SetupLogicTest::sweepEndsWhenAMeasureFails()
{
    // Steps 0 to 2 succeed and step 3 fails. Its focus value of 103 was already written but must
    // not be kept, so three values remain and the result may not be stored.
    const ksetup::SweepResult r = ksetup::runSweep(2000, [](int k, int, double& focus) {
        focus = 100.0 + k;
        return k < 3;
    });
    QVERIFY(!r.measured);
    QCOMPARE(int(r.values.size()), 3);
    QVERIFY(!ksetup::sweepResultStored(r));
}

void SetupLogicTest::programCopy()
{
    QTemporaryDir dir;
    const QString stick = dir.path() + "/mnt";
    const QString app = dir.path() + "/app";
    QDir().mkpath(app);
    writeFile(stick + "/kesta-demo", "#!/bin/sh\necho demo\n");
    QVERIFY(QFile::link(stick + "/kesta-demo", stick + "/linked"));
    QDir().mkpath(stick + "/folder");

    QVERIFY(ksetup::isPlainFile(stick + "/kesta-demo"));
    QVERIFY(!ksetup::isPlainFile(stick + "/linked"));
    QVERIFY(!ksetup::isPlainFile(stick + "/folder"));
    QVERIFY(!ksetup::isPlainFile(stick + "/missing"));

    QVERIFY(!ksetup::copyProgramChecked(stick + "/linked", app + "/from-link"));
    QVERIFY(!QFile::exists(app + "/from-link"));
    QVERIFY(!ksetup::copyProgramChecked(stick + "/folder", app + "/from-folder"));
    QVERIFY(!ksetup::copyProgramChecked(stick + "/missing", app + "/from-missing"));
    QCOMPARE(QDir(app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden), QStringList());

    writeFile(app + "/kesta-demo", "old");
    QVERIFY(ksetup::copyProgramChecked(stick + "/kesta-demo", app + "/kesta-demo"));
    QCOMPARE(readFile(app + "/kesta-demo"), QByteArray("#!/bin/sh\necho demo\n"));
    const QFileDevice::Permissions p = QFileInfo(app + "/kesta-demo").permissions();
    const QFileDevice::Permissions want = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther;
    QCOMPARE(int(p & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)), int(want));
    QVERIFY(!QFile::exists(kio::workPathFor(app + "/kesta-demo")));
}

void SetupLogicTest::cpuEntries()
{
    QTemporaryDir dir;
    const QString devices = dir.path() + "/devices";
    QDir().mkpath(devices + "/cpu0");
    // The real directory lies outside the counted folder, so cpu1 can be counted through its link
    // alone.
    QDir().mkpath(dir.path() + "/real/cpu1");
    QVERIFY(QFile::link(dir.path() + "/real/cpu1", devices + "/cpu1"));  // links to directories count
    QDir().mkpath(devices + "/CPU2");                                      // case-sensitive
    writeFile(devices + "/cpu3", "a file");                               // not a directory
    QDir().mkpath(devices + "/memory0");
    // cpu0 and the linked cpu1 make two; the upper-case name, the plain file and memory0 are left
    // out. A folder that does not exist counts as 0.
    QCOMPARE(ksetup::countCpuEntries(devices), 2);
    QCOMPARE(ksetup::countCpuEntries(dir.path() + "/none"), 0);
}

void SetupLogicTest::calibrationValueText()
{
    QTemporaryDir dir;
    const QString bfn = dir.path() + "/Calibration_BFN.ini";
    const QString cus = dir.path() + "/Calibration_CUS.ini";
    // Neither file exists yet: both values are empty and just the separator remains.
    QCOMPARE(ksetup::calibrationValueText(bfn.toStdString(), cus.toStdString()), QStringLiteral(", "));
    writeFile(bfn, "[1280]\n0x3501=0x01\n0x3502=0x80\n");
    writeFile(cus, "[1280]\n0x3501=0x02\n0x3502=0x1A\n");
    // The value at 0x3501 is the high byte and the one at 0x3502 the low byte: 0x01 and 0x80 give
    // 0x0180, 0x02 and 0x1A give 0x021A.
    QCOMPARE(ksetup::calibrationValueText(bfn.toStdString(), cus.toStdString()), QStringLiteral("0x0180, 0x021A"));
    QCOMPARE(ksetup::stainingText(0), QStringLiteral("With TB"));
    QCOMPARE(ksetup::stainingText(1), QStringLiteral("Without TB"));
}

void SetupLogicTest::lensBusyScopeNests()
{
    QVERIFY(!theApp.lensBusy);
    {
        const ksetup::LensBusyScope outer;
        QVERIFY(theApp.lensBusy);
        {
            const ksetup::LensBusyScope inner;
            QVERIFY(theApp.lensBusy);
        }
        // The end of the inner scope must not clear the flag while the outer one lives; a
        // destructor that simply set it to false would fail here.
        QVERIFY(theApp.lensBusy);
    }
    QVERIFY(!theApp.lensBusy);
}

// Builds a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(SetupLogicTest)
#include "test_setup_logic.moc"
