#pragma once
// One program of the instrument (kesta or lensbench) as a child process on the
// simulated instrument, under an X server of the test's own, in a fresh root (by
// default laid out as an instrument is installed); worked with xdotool, its screen
// taken with ImageMagick's import, and cut with strace: killed when it enters its Nth
// rename (the moment a replace would land), as the instrument switched off at the
// wall. Needs KESTA_SOURCE_DIR and KESTA_BINARY_DIR; tests skip without Xvfb, xdotool
// or the tools they name (strace for a cut; scripts/install-deps.sh). Every top-level window the
// program maps and unmaps is in a window log kept from before it starts (window_log.h): a test
// waits for the window its next click needs, or for a popup that came and went, and for the
// pictures of a screen's buttons where the window stays the same (a page of a screen, a button
// that is enabled only once the screen is ready).
#include "file_bytes.h"
#include "install_fixture.h"
#include "power_cut.h"
#include "window_log.h"
#include "xvfb_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace ptest {

using tfile::readAll;

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(tfile::writeAll(path, bytes)) << path.toStdString();
}

// One program of the instrument under an X server of the test's own, in a fresh root.
class ProgramUnderXvfb : public ::testing::Test {
protected:
    // `alsoNeeded`: the tools beyond Xvfb and xdotool that the test uses.
    explicit ProgramUnderXvfb(const QStringList& alsoNeeded = {"strace"})
        : needed_(QStringList{"Xvfb", "xdotool", "xev"} + alsoNeeded)
    {
    }

    void SetUp() override
    {
        for (const QString& tool : needed_)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool.toStdString() << " is needed (scripts/install-deps.sh)";
        ASSERT_TRUE(root.isValid());
        display = xvfb.start();
        ASSERT_FALSE(display.isEmpty()) << "Xvfb did not come up";
        ASSERT_TRUE(scratch.isValid());
        const QString logged = windowLog.start(display, scratch.filePath("windows.log"));
        ASSERT_TRUE(logged.isEmpty()) << logged.toStdString();
        ASSERT_NO_FATAL_FAILURE(layOutRoot());
    }
    void TearDown() override
    {
        stopStrace();
        stopProgram();
        windowLog.stop();
        xvfb.stop();
    }

    // The root the program starts in: an instrument as installed, with the folders of
    // the start-up's own files and the stick's mount point.
    virtual void layOutRoot()
    {
        ASSERT_NO_FATAL_FAILURE(layOutInstalled());
        QDir().mkpath(at("/mnt"));
    }
    // An instrument as installed (settings, protocols, calibration), with the folders
    // the start-up writes its shell-mode flag and the log rotation's files into.
    void layOutInstalled()
    {
        ASSERT_TRUE(itest::layOutInstallation(root.path()));
        QDir().mkpath(at("/root/Tovi"));
        QDir().mkpath(at("/etc/logrotate.d"));
    }

    QString at(const QString& devicePath) const { return root.path() + devicePath; }

    // What the program is started with: the simulated instrument in this root, on this
    // test's display, its hardware waits shortened. No device trace: the simulated
    // instrument replaces its trace file by a rename of its own, which a cut would count.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KESTA_PLATFORM", "sim");
        env.insert("KESTA_ROOT", root.path());
        env.insert("KESTA_SIM_SPEED", "20");
        return env;
    }
    void start(const QString& program) { start(program, environment()); }
    void start(const QString& program, const QProcessEnvironment& env)
    {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(at("/root/Kesta"));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    void stopProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();  // the program this test started, by its process
            process.waitForFinished(10000);
        }
    }

    // From now on, the program is killed when it enters its `nth` rename.
    void cutAtRename(int nth)
    {
        traceProgram({"-e", "trace=rename", "-e", QStringLiteral("inject=rename:signal=KILL:when=%1").arg(nth)});
    }
    // strace on the running program, following its threads, with `what` saying which calls
    // it traces and what it does at them; returns once strace has attached.
    void traceProgram(const QStringList& what)
    {
        strace.setProcessChannelMode(QProcess::SeparateChannels);
        strace.start("strace", QStringList{"-f", "-p", QString::number(process.processId()), "-o", "/dev/null"} + what);
        ASSERT_TRUE(strace.waitForStarted(10000));
        QByteArray said;
        ASSERT_TRUE(waitFor(
            [&] {
                strace.waitForReadyRead(50);
                said += strace.readAllStandardError();
                return said.contains("attached");
            },
            10000))
            << said.constData();
    }
    void stopStrace()
    {
        if (strace.state() != QProcess::NotRunning) {
            strace.terminate();  // detaches from the program
            if (!strace.waitForFinished(10000))
                strace.kill();  // the tracer this test started, by its process
            strace.waitForFinished(5000);
        }
    }
    // Waits until the cut has killed the program, or until `over` holds: what the action
    // leaves once it has ended without the cut (a file's final bytes, the popup it ends
    // with). True when the cut killed it. `timeoutMs` bounds a program that hangs; a slow
    // machine only waits longer.
    bool killedByTheCut(int timeoutMs, const std::function<bool()>& over = [] { return false; })
    {
        const auto ended = [&] { return process.state() == QProcess::NotRunning || process.waitForFinished(50); };
        waitFor([&] { return ended() || over(); }, timeoutMs);
        stopStrace();
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::CrashExit;
    }

    QByteArray x(const QStringList& args) { return runOnDisplay(display, "xdotool", args); }
    // The visible top-level windows titled `title`, with their geometry.
    QList<Geometry> windows(const QString& title)
    {
        QList<Geometry> out;
        for (const QByteArray& id : x({"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            Geometry g;
            for (const QByteArray& line : x({"getwindowgeometry", "--shell", QString::fromLatin1(id)}).split('\n')) {
                const QList<QByteArray> kv = line.split('=');
                if (kv.size() != 2)
                    continue;
                if (kv[0] == "X")
                    g.x = kv[1].toInt();
                if (kv[0] == "Y")
                    g.y = kv[1].toInt();
                if (kv[0] == "WIDTH")
                    g.w = kv[1].toInt();
                if (kv[0] == "HEIGHT")
                    g.h = kv[1].toInt();
            }
            out << g;
        }
        return out;
    }
    // A visible top-level window titled `title`, of the given width and height and at the
    // given place where they are given (-1: any).
    bool shown(const QString& title, int w = -1, int h = -1, int x0 = -1, int y0 = -1)
    {
        for (const Geometry& g : windows(title))
            if ((w < 0 || g.w == w) && (h < 0 || g.h == h) && (x0 < 0 || g.x == x0) && (y0 < 0 || g.y == y0))
                return true;
        return false;
    }
    void click(int px, int py) { x({"mousemove", QString::number(px), QString::number(py), "click", "1"}); }

    // A picture of the whole screen as <build>/screenshots/<file> (a picture of an
    // earlier run there goes first); its path, where nothing is when none could be taken.
    QString screenshot(const QString& file)
    {
        const QString dir = QStringLiteral(KESTA_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        const QString shot = dir + "/" + file;
        QFile::remove(shot);
        runOnDisplay(display, "import", {"-window", "root", shot}, 20000);
        return shot;
    }

    // Where the log stands now: what the program maps after this is at or after it.
    int mark()
    {
        const int m = windowLog.mark();
        EXPECT_GE(m, 0) << "the window log did not catch up";
        return m;
    }
    // Waits until a window matching `m` has been mapped since `from` and is mapped still.
    bool waitMappedSince(int from, const ptest::WindowMatch& m, int timeoutMs = 30000)
    {
        return windowLog.waitMappedSinceAndStill(from, m, timeoutMs);
    }
    // Waits until a window matching `m` has been mapped since `from` and unmapped again,
    // however briefly it showed.
    bool waitCameAndWent(int from, const ptest::WindowMatch& m, int timeoutMs = 30000)
    {
        return windowLog.waitMappedAndUnmappedSince(from, m, timeoutMs);
    }

    // The screen as it stands, for a look at its pixels (null when none could be taken).
    QImage screen()
    {
        const QString shot = scratch.filePath("screen.png");
        QFile::remove(shot);
        runOnDisplay(display, "import", {"-window", "root", shot}, 20000);
        return QImage(shot).convertToFormat(QImage::Format_RGB888);
    }
    // Whether the screen shows kesta's picture `picture` (a button's face, as the screens name
    // it after ":/") in `box`: the picture's opaque pixels (its rounded corners let the screen's
    // background through) as the screen shows them, but for one in 400. A face drawn at its
    // button's size is shown pixel for pixel; the faces of one button's states may differ in a
    // glyph of 1.5 % of the pixels ("4x" and "1x").
    static bool showsPicture(const QImage& shot, const QRect& box, const QString& picture)
    {
        QImage face = QImage(QStringLiteral(KESTA_BINARY_DIR "/resources/kestapics/") + picture)
                          .convertToFormat(QImage::Format_ARGB32);
        if (shot.isNull() || face.isNull() || !shot.rect().contains(box))
            return false;
        if (face.size() != box.size())
            face = face.scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        qint64 opaque = 0, off = 0;
        for (int y = 0; y < box.height(); ++y) {
            const uchar* a = shot.constScanLine(box.y() + y) + 3 * box.x();
            const QRgb* b = reinterpret_cast<const QRgb*>(face.constScanLine(y));
            for (int x = 0; x < box.width(); ++x, a += 3) {
                if (qAlpha(b[x]) != 255)
                    continue;
                ++opaque;
                if (std::abs(a[0] - qRed(b[x])) > 24 || std::abs(a[1] - qGreen(b[x])) > 24 ||
                    std::abs(a[2] - qBlue(b[x])) > 24)
                    ++off;
            }
        }
        // Most of a button's face is opaque; a picture that is not leaves nothing to tell by.
        return opaque * 2 > qint64(box.width()) * box.height() && off * 400 <= opaque;
    }
    // Waits until windows matching `m` were mapped since `from` and each is unmapped again.
    bool waitAllWent(int from, const ptest::WindowMatch& m, int timeoutMs = 30000)
    {
        return windowLog.waitCameAndAllWentSince(from, m, timeoutMs);
    }
    // Waits until a window matching `m` was unmapped since `from`.
    bool waitUnmappedSince(int from, const ptest::WindowMatch& m, int timeoutMs = 30000)
    {
        return windowLog.waitUnmappedSince(from, m, timeoutMs);
    }

    // Waits until the screen shows `picture` in `box`: a page drawn, a button enabled.
    bool waitForPicture(const QRect& box, const QString& picture, int timeoutMs = 30000)
    {
        return waitFor([&] { return showsPicture(screen(), box, picture); }, timeoutMs);
    }

    // kesta's count screen, ready to count: COUNT enabled, which it is once the live view has
    // its first frame (while the camera starts it shows disabled).
    bool waitForLiveView(int timeoutMs = 60000)
    {
        return waitForPicture({2, 80, 199, 79}, "before_count/UI/before_count/count1.png", timeoutMs);
    }
    // kesta's count screen with a count's results: NEXT COUNT enabled where COUNT was.
    bool waitForResults(int timeoutMs = 60000)
    {
        return waitForPicture({2, 80, 199, 79}, "after_count/UI/after_count/next count 1.png", timeoutMs);
    }

    // The lines of the error log the program keeps in the root; none while there is none.
    QStringList errLog()
    {
        if (!QFile::exists(at("/root/errlog")))
            return {};
        return QString::fromLocal8Bit(readAll(at("/root/errlog"))).split('\n', Qt::SkipEmptyParts);
    }
    QStringList workCopies() const { return ptest::workCopies(root.path()); }

    // kesta, from its results screen: SAVE/PRINT, then "A1" typed on the on-screen keyboard.
    void saveDialogWithNameA1()
    {
        ASSERT_TRUE(waitForResults()) << "no results shown";
        const int before = mark();
        click(2 + 99, 400 + 39);  // SAVE/PRINT
        // The keys' clicks go to the save screen once its window is mapped, and it takes them
        // in order.
        ASSERT_TRUE(waitMappedSince(before, kSaveScreen)) << windowLog.text().toStdString();
        click(2 + 72, 345 + 33);  // SHIFT on
        click(2 + 35, 278 + 33);  // A
        click(2 + 72, 345 + 33);  // SHIFT off
        click(2 + 35, 144 + 33);  // 1
    }

    // kesta's save screen: a full-screen window of its own over the count screen.
    const ptest::WindowMatch kSaveScreen{800, 480, 0, 0, {}};
    // kesta's popups (questions, messages, the saving and searching popups).
    const ptest::WindowMatch kPopup{480, 299, 156, 90, {}};

    QTemporaryDir root;
    QTemporaryDir scratch;  // beside the root: the window log, the screens looked at
    ptest::WindowLog windowLog;
    XvfbServer xvfb;
    QString display;
    QProcess process;
    QProcess strace;

private:
    QStringList needed_;
};

}  // namespace ptest
