// kesta as a child process under Xvfb, writing to a simulated stick that is a FAT32
// image (mounted in user space with fusefat under the test's own folder), killed by
// strace in the middle of a save's copy or at an export's rename, as a cut would stop
// it: the stick holds nothing half-written under a name of the user's, and the next
// save or export removes what the cut left.
#include "AtomicFile.h"
#include "ImReaderWriter.h"
#include "UsbStick.h"
#include "install_fixture.h"
#include "xvfb_server.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QByteArray kHeader =
    "Name,Date,Total Cell,Live Cell,Dead Cell,Viability,Average Cell Size,Protocol,Total Num,Live Num,Dead Num";

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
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

class StickE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "strace", "fusefat", "fusermount", "mkfs.vfat", "fsck.vfat"})
            if (QStandardPaths::findExecutable(tool).isEmpty() &&
                QStandardPaths::findExecutable(tool, {"/sbin", "/usr/sbin"}).isEmpty())
                GTEST_SKIP() << tool << " is needed (scripts/install-deps.sh)";
        if (!QFileInfo(QStringLiteral("/dev/fuse")).isWritable())
            GTEST_SKIP() << "no /dev/fuse: the FAT image cannot be mounted in user space";
        ASSERT_TRUE(base.isValid());
        // The simulated stick's own paths (its mount of the image) lie under this root.
        qputenv("KESTA_ROOT", QFile::encodeName(root()));
        ASSERT_TRUE(itest::layOutInstallation(root()));
        QDir().mkpath(at("/root/Tovi"));
        QDir().mkpath(at("/etc/logrotate.d"));
        QDir().mkpath(tmp());
        QDir().mkpath(base.path() + "/run");
        QFile::setPermissions(base.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A 64 MiB FAT32 stick.
        QFile img(image());
        ASSERT_TRUE(img.open(QIODevice::WriteOnly) && img.resize(64 << 20));
        img.close();
        // No volume label: fusefat would list it as a file.
        ASSERT_EQ(run(tool("mkfs.vfat"), {"-F", "32", image()}), 0);
        ASSERT_TRUE(writeAll(at("/sim/usb-stick"), "image=" + image().toLocal8Bit() + "\nfree-mib=500\n"));
        display = xvfb.start();
        ASSERT_FALSE(display.isEmpty()) << "Xvfb did not come up";
    }
    void TearDown() override
    {
        stopKesta();
        // The image stays mounted while kesta is gone, as a stick stays in its port.
        sim::unmountStickImage();
        xvfb.stop();
    }

    static QString tool(const char* name)
    {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty() ? QStandardPaths::findExecutable(name, {"/sbin", "/usr/sbin"}) : found;
    }
    QString root() const { return base.path() + "/root"; }
    QString at(const QString& devicePath) const { return root() + devicePath; }
    QString image() const { return base.path() + "/stick.img"; }
    QString tmp() const { return base.path() + "/tmp"; }
    // The mounted image: what kesta sees on /mnt.
    QString stickDir() const { return at("/sim/stick-image"); }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KESTA_PLATFORM", "sim");
        env.insert("KESTA_ROOT", root());
        env.insert("KESTA_SIM_SPEED", "20");
        // Scratch files would land in TMPDIR; Qt's runtime folder is not one.
        env.insert("TMPDIR", tmp());
        env.insert("XDG_RUNTIME_DIR", base.path() + "/run");
        env.insert("LANG", "C.UTF-8");
        env.insert("LC_ALL", "C.UTF-8");
        kesta.setProcessEnvironment(env);
        kesta.setWorkingDirectory(at("/root/Kesta"));
        kesta.setProgram(QStringLiteral(KESTA_PROGRAM));
        kesta.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        kesta.start();
        ASSERT_TRUE(kesta.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return shown("HomeDlg") && !fullScreenDialog(); }, 30000)) << "no home screen";
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(stickDir() + "/."); }, 10000));
    }
    void stopKesta()
    {
        if (strace.state() != QProcess::NotRunning) {
            strace.kill();  // the strace this test started
            strace.waitForFinished(5000);
        }
        if (kesta.state() != QProcess::NotRunning) {
            kesta.kill();  // the program this test started, by its process
            kesta.waitForFinished(5000);
        }
    }

    // strace on the running kesta, which kills it at the call `inject` names; returns
    // once strace has attached.
    void killAt(const QStringList& traceArgs)
    {
        strace.setProcessChannelMode(QProcess::SeparateChannels);
        strace.start(tool("strace"), QStringList{"-f", "-o", "/dev/null", "-p", QString::number(kesta.processId())} +
                                         traceArgs);
        ASSERT_TRUE(strace.waitForStarted(10000));
        QByteArray said;
        ASSERT_TRUE(waitFor(
            [&] {
                strace.waitForReadyRead(20);
                said += strace.readAllStandardError();
                return said.contains("attached");
            },
            10000))
            << said.constData();
    }
    bool killed(int timeoutMs)
    {
        return kesta.waitForFinished(timeoutMs) && kesta.exitStatus() == QProcess::CrashExit;
    }

    QByteArray x(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    bool shown(const QString& title) { return !x({"search", "--onlyvisible", "--name", "^" + title + "$"}).trimmed().isEmpty(); }
    // A visible "Dialog" of the given size: the count screen (800 wide) or a popup (480).
    bool dialogOfWidth(int width)
    {
        for (const QByteArray& id : x({"search", "--onlyvisible", "--name", "^Dialog$"}).split('\n'))
            if (!id.trimmed().isEmpty() &&
                x({"getwindowgeometry", "--shell", QString::fromLatin1(id)}).contains("WIDTH=" + QByteArray::number(width)))
                return true;
        return false;
    }
    bool fullScreenDialog() { return dialogOfWidth(800); }
    bool popup() { return dialogOfWidth(480); }
    void click(int px, int py) { x({"mousemove", QString::number(px), QString::number(py), "click", "1"}); }

    // Home, REVIEW, PREVIOUS COUNTS: the log's table with EXPORT.
    void openPreviousCounts()
    {
        click(200 + 99, 97 + 187);  // home REVIEW (previous counts)
        ASSERT_TRUE(waitFor([&] { return fullScreenDialog(); }, 10000));
        // The stick search runs behind its popup; it finds the stick and closes it.
        QThread::msleep(500);
        ASSERT_TRUE(waitFor([&] { return !popup(); }, 10000));
        click(2 + 99, 160 + 40);  // PREVIOUS COUNTS
        QThread::msleep(500);
    }

    // Home COUNT, COUNT; true when the count is logged.
    bool count(int records)
    {
        click(2 + 98, 97 + 187);  // home COUNT
        if (!waitFor([&] { return fullScreenDialog(); }, 30000))
            return false;
        QThread::msleep(1500);
        click(2 + 99, 80 + 40);  // COUNT
        return waitFor([&] { return readAll(at("/root/Kesta/Kesta_CountingResult.csv")).count('\n') == records; },
                       240000);
    }
    // From the results: SAVE/PRINT, "A1" on the on-screen keyboard, TAGGED IMAGE.
    void saveDialogForA1Tagged()
    {
        click(2 + 99, 400 + 39);  // SAVE/PRINT
        QThread::msleep(1500);
        click(2 + 72, 345 + 33);  // SHIFT on
        click(2 + 35, 278 + 33);  // A
        click(2 + 72, 345 + 33);  // SHIFT off
        click(2 + 35, 144 + 33);  // 1
        click(201 + 99, 2 + 39);  // TAGGED IMAGE
        QThread::msleep(500);
    }

    // Everything on the stick, one blank between entries.
    std::string listing() { return entriesBelow(stickDir()).join(' ').toStdString(); }
    // The image unmounted and checked by the FAT tools: no damage to its file system.
    void expectCleanImage()
    {
        stopKesta();
        ASSERT_TRUE(sim::unmountStickImage());
        QByteArray said;
        EXPECT_EQ(run(tool("fsck.vfat"), {"-n", image()}, &said), 0) << said.constData();
    }

    QTemporaryDir base;
    XvfbServer xvfb;
    QProcess kesta;
    QProcess strace;
    QString display;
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
    ASSERT_TRUE(writeAll(at("/root/Kesta/Kesta_CountingResult.csv"), log));
    const QString exported = "Kesta_CountingResult_" + QLocale::c().toString(QDate::currentDate(), "ddMMyyyy") + ".csv";
    start();
    openPreviousCounts();
    // Nothing else of kesta renames while the table is shown: the first rename is the export's.
    const QString renames = "rename,renameat,renameat2";
    killAt({"-e", "trace=" + renames, "-e", "inject=" + renames + ":signal=KILL:when=1"});
    click(2 + 99, 241 + 40);  // EXPORT
    ASSERT_TRUE(killed(30000)) << "the export made no rename";
    EXPECT_EQ(listing(), QFileInfo(kio::workPathFor(stickDir() + "/" + exported)).fileName().toStdString());
    EXPECT_TRUE(QDir(tmp()).isEmpty()) << entriesBelow(tmp()).join(' ').toStdString();

    start();
    openPreviousCounts();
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
    start();
    ASSERT_TRUE(count(1)) << "no record logged";
    QThread::msleep(1500);
    saveDialogForA1Tagged();
    // kesta opens the work file through /mnt, a link to the mounted image; its writes
    // name the image's own path.
    const QString work = QFileInfo(kio::workPathFor(stickDir() + "/A1/A1_TAG.tif")).fileName();
    killAt({"-e", "trace=write", "-P", at("/mnt/A1/") + work, "-P", stickDir() + "/A1/" + work, "-e",
            "inject=write:signal=KILL:when=8"});
    click(654 + 72, 278 + 66);  // SAVE
    ASSERT_TRUE(killed(120000)) << "the copy to the stick was not cut";
    EXPECT_EQ(listing(), ("A1/ A1/" + work).toStdString());
    const qint64 partial = QFileInfo(stickDir() + "/A1/" + work).size();
    EXPECT_GT(partial, 0);

    start();
    ASSERT_TRUE(count(2)) << "no record logged";
    QThread::msleep(1500);
    saveDialogForA1Tagged();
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
