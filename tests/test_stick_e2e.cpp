// kesta as a child process under Xvfb, writing to a simulated stick that is a FAT32
// image (mounted in user space with fusefat under the test's own folder), killed by
// strace in the middle of a save's copy or at an export's rename, as a cut would stop
// it: the stick holds nothing half-written under a name of the user's, and the next
// save or export removes what the cut left.
#include "AtomicFile.h"
#include "ImReaderWriter.h"
#include "UsbStick.h"
#include "program_under_xvfb.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>

namespace {

using ptest::readAll;
using ptest::waitFor;

const QByteArray kHeader =
    "Name,Date,Total Cell,Live Cell,Dead Cell,Viability,Average Cell Size,Protocol,Total Num,Live Num,Dead Num";

QString tool(const char* name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {"/sbin", "/usr/sbin"}) : found;
}

int run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = p.readAll();
    return p.exitCode();
}

// Every entry below `dir`, relative, folders ending in "/".
QStringList entriesBelow(const QString& dir)
{
    QStringList out;
    const QDir top(dir);
    for (const QString& name : top.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (QFileInfo(top.filePath(name)).isDir()) {
            out << name + "/";
            for (const QString& inner : entriesBelow(top.filePath(name)))
                out << name + "/" + inner;
        } else {
            out << name;
        }
    }
    return out;
}

class StickE2e : public ptest::ProgramUnderXvfb {
protected:
    void SetUp() override
    {
        for (const char* name : {"fusefat", "fusermount", "mkfs.vfat", "fsck.vfat"})
            if (tool(name).isEmpty())
                GTEST_SKIP() << name << " is needed (scripts/install-deps.sh)";
        if (!QFileInfo(QStringLiteral("/dev/fuse")).isWritable())
            GTEST_SKIP() << "no /dev/fuse: the FAT image cannot be mounted in user space";
        ProgramUnderXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The simulated stick's own paths (its mount of the image) lie under this root.
        qputenv("KESTA_ROOT", QFile::encodeName(root.path()));
        // kesta inherits these: scratch files would land in TMPDIR (Qt's runtime folder
        // would too without a folder of its own).
        ASSERT_TRUE(QDir().mkpath(tmp()) && QDir().mkpath(runtime.path()));
        qputenv("TMPDIR", QFile::encodeName(tmp()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // A 64 MiB FAT32 stick, without a volume label (fusefat would list it as a file).
        QFile img(image());
        ASSERT_TRUE(img.open(QIODevice::WriteOnly) && img.resize(64 << 20));
        img.close();
        ASSERT_EQ(run(tool("mkfs.vfat"), {"-F", "32", image()}), 0);
        ptest::writeAll(at("/sim/usb-stick"), "image=" + QFile::encodeName(image()) + "\nfree-mib=500\n");
    }
    void TearDown() override
    {
        ProgramUnderXvfb::TearDown();
        // The image stays mounted while kesta is gone, as a stick stays in its port.
        sim::unmountStickImage();
        qunsetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("KESTA_ROOT");
    }

    QString image() const { return runtime.path() + "/stick.img"; }
    QString tmp() const { return runtime.path() + "/tmp"; }
    // The mounted image: what kesta sees on /mnt.
    QString stickDir() const { return at("/sim/stick-image"); }
    // Everything on the stick, one blank between entries.
    std::string listing() { return entriesBelow(stickDir()).join(' ').toStdString(); }

    void startKesta()
    {
        start(QStringLiteral(KESTA_PROGRAM));
        ASSERT_TRUE(waitFor([&] { return shown("HomeDlg", 800, 480) && !shown("Dialog", 800, 480); }, 30000))
            << "no home screen";
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(stickDir() + "/."); }, 10000));
    }

    // strace on the running kesta, killing it at its `nth` write to the stick's file
    // `file` (named as kesta opens it, through /mnt, and as the image's own path).
    void cutAtWrite(const QString& file, int nth)
    {
        traceProgram({"-e", "trace=write", "-P", at("/mnt/") + file, "-P", stickDir() + "/" + file, "-e",
                      QStringLiteral("inject=write:signal=KILL:when=%1").arg(nth)});
    }

    bool popup() { return shown("Dialog", 480, 299, 156, 90); }
    bool fullScreenDialog() { return shown("Dialog", 800, 480); }

    // Home, REVIEW, PREVIOUS COUNTS: the log's table with EXPORT.
    void openPreviousCounts()
    {
        const int before = mark();
        click(200 + 99, 97 + 187);  // home REVIEW (previous counts)
        ASSERT_TRUE(waitFor([&] { return fullScreenDialog(); }, 10000));
        // The stick search runs behind its popup; it finds the stick and closes it (however
        // briefly the popup showed, the log has it).
        ASSERT_TRUE(waitCameAndWent(before, kPopup)) << windowLog.text().toStdString();
        ASSERT_TRUE(waitFor([&] { return !popup(); }, 10000));
        click(2 + 99, 160 + 40);  // PREVIOUS COUNTS
        // The same window turns to the log's table: EXPORT shows, enabled (the log has records).
        ASSERT_TRUE(waitForPicture({2, 241, 199, 80}, "previous_counts/UI/previous_counts/export to1.png"))
            << "no EXPORT on the previous counts";
    }

    // Home COUNT, COUNT once the live view has its first frame; true when the count is logged.
    bool count(int records)
    {
        click(2 + 98, 97 + 187);  // home COUNT
        if (!waitFor([&] { return fullScreenDialog(); }, 30000) || !waitForLiveView())
            return false;
        click(2 + 99, 80 + 40);  // COUNT
        return waitFor([&] { return readAll(at("/root/Kesta/Kesta_CountingResult.csv")).count('\n') == records; },
                       240000);
    }
    // From the results: SAVE/PRINT, "A1" on the on-screen keyboard, TAGGED IMAGE (chosen once
    // its button shows so).
    void saveDialogForA1Tagged()
    {
        ASSERT_NO_FATAL_FAILURE(saveDialogWithNameA1());
        click(201 + 99, 2 + 39);  // TAGGED IMAGE
        ASSERT_TRUE(waitForPicture({201, 2, 198, 78}, "save_print/UI/save_print/analyzedimage-1.png"))
            << "TAGGED IMAGE not chosen";
    }

    // The image unmounted and checked by the FAT tools: no damage to its file system.
    void expectCleanImage()
    {
        stopProgram();
        ASSERT_TRUE(sim::unmountStickImage());
        QByteArray said;
        EXPECT_EQ(run(tool("fsck.vfat"), {"-n", image()}, &said), 0) << said.constData();
    }

    QTemporaryDir runtime;  // beside the root: the image and kesta's TMPDIR
};

// The export killed at its rename, the one that would give the file its name: the
// stick holds it only under our work name, no scratch folder is left, and the next
// export removes it and writes the file whole.
TEST_F(StickE2e, ExportCutAtItsRenameIsRemovedByTheNextExport)
{
    QByteArray log = kHeader;
    for (int i = 1; i <= 3; ++i)
        log += "\nS" + QByteArray::number(i) + ",18/12/2026 10:0" + QByteArray::number(i) +
               ",1.23E06,1.00E06,2.30E05,81.3%,12.4,DEFAULT,245,199,46";
    ptest::writeAll(at("/root/Kesta/Kesta_CountingResult.csv"), log);
    const QString exported = "Kesta_CountingResult_" + QLocale::c().toString(QDate::currentDate(), "ddMMyyyy") + ".csv";
    startKesta();
    ASSERT_NO_FATAL_FAILURE(openPreviousCounts());
    // Nothing else of kesta renames while the table is shown: the first rename is the export's.
    cutAtRename(1);
    click(2 + 99, 241 + 40);  // EXPORT
    ASSERT_TRUE(killedByTheCut(30000)) << "the export made no rename";
    EXPECT_EQ(listing(), QFileInfo(kio::workPathFor(stickDir() + "/" + exported)).fileName().toStdString());
    EXPECT_TRUE(QDir(tmp()).isEmpty()) << entriesBelow(tmp()).join(' ').toStdString();

    startKesta();
    ASSERT_NO_FATAL_FAILURE(openPreviousCounts());
    click(2 + 99, 241 + 40);  // EXPORT
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(stickDir() + "/" + exported); }, 30000));
    EXPECT_EQ(listing(), exported.toStdString());
    const QByteArray back = readAll(stickDir() + "/" + exported);
    EXPECT_TRUE(back.startsWith(kHeader + "\nS3,18/12/2026 10:03,")) << back.constData();
    EXPECT_TRUE(back.endsWith("\nS1,18/12/2026 10:01,1.23E06,1.00E06,2.30E05,81.3%,12.4,DEFAULT,245,199,46"));
    EXPECT_TRUE(QDir(tmp()).isEmpty());
    expectCleanImage();
}

// A save killed in the middle of its tagged image's copy to the stick: the part
// written so far lies only under our work name in the sample's folder; the next save
// removes it with the folder it alone held and saves the sample there whole.
TEST_F(StickE2e, SaveCutInItsCopyIsRemovedByTheNextSave)
{
    startKesta();
    ASSERT_TRUE(count(1)) << "no record logged";
    ASSERT_NO_FATAL_FAILURE(saveDialogForA1Tagged());
    // kesta opens the work file through /mnt, a link to the mounted image; its writes
    // name the image's own path.
    const QString work = QFileInfo(kio::workPathFor(stickDir() + "/A1/A1_TAG.tif")).fileName();
    cutAtWrite("A1/" + work, 8);
    click(654 + 72, 278 + 66);  // SAVE
    ASSERT_TRUE(killedByTheCut(120000)) << "the copy to the stick was not cut";
    EXPECT_EQ(listing(), ("A1/ A1/" + work).toStdString());
    const qint64 partial = QFileInfo(stickDir() + "/A1/" + work).size();
    EXPECT_GT(partial, 0);

    startKesta();
    ASSERT_TRUE(count(2)) << "no record logged";
    ASSERT_NO_FATAL_FAILURE(saveDialogForA1Tagged());
    click(654 + 72, 278 + 66);  // SAVE
    const QString tagged = stickDir() + "/A1/A1_TAG.tif";
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(tagged); }, 120000)) << "nothing saved";
    EXPECT_EQ(listing(), "A1/ A1/A1_TAG.tif");
    EXPECT_GT(QFileInfo(tagged).size(), partial);
    ImReaderWriter reader;
    EXPECT_EQ(reader.getTiffDirectoryCounts(tagged.toStdString()), 1);  // the image and its thumbnail
    expectCleanImage();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
