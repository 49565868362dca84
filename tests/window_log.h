#pragma once
// Every top-level window created, moved, mapped and unmapped on a test's X display, kept from
// before the program starts: xev on the root window, its substructure events written to a file.
// No window manager runs on the test's Xvfb, so the program's top-level windows are the root's
// children. A popup that shows for a few milliseconds is in the log as its MapNotify and
// UnmapNotify, where a poll of the visible windows would miss it between two polls.
//
// The log is read up to a point with mark(): a window of xev's own (an unmapped marker) is
// moved to a place it has not been, and the log is read until it holds that move. The server
// sends a client its events in order, so everything the server did before the move is in the
// log by then. The first mark also shows that xev listens at all (it prints nothing until an
// event comes).
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <functional>

namespace ptest {

// Waits until `done` holds, looking every 50 ms; false when `timeoutMs` passed first.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs)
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

// Runs `program` on X display `display` and waits (bounded) for it to end; what it printed.
inline QByteArray runOnDisplay(const QString& display, const QString& program, const QStringList& args,
                               int timeoutMs = 10000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return p.readAllStandardOutput();
}

// A window's place and size; -1 where it does not matter (in a WindowMatch).
struct Geometry {
    int x = -1, y = -1, w = -1, h = -1;
};

struct WindowEvent {
    enum Kind { Create, Configure, Map, Unmap, Destroy, Other };
    Kind kind = Other;
    QByteArray id;  // as xev writes it: "0x400001"
    Geometry at;    // the window's geometry by this event (as far as the log knows it)
};

// What a window must be to match: its geometry where given (-1: any), its title where given.
struct WindowMatch {
    int w = -1, h = -1, x = -1, y = -1;
    QString title;
    bool fits(const Geometry& g) const
    {
        return (w < 0 || g.w == w) && (h < 0 || g.h == h) && (x < 0 || g.x == x) && (y < 0 || g.y == y);
    }
};

class WindowLog {
public:
    ~WindowLog() { stop(); }

    // Starts xev on `display`'s root, writing to `file`, and its marker window; returns once the
    // log holds the marker's first move (empty), or what failed.
    QString start(const QString& display, const QString& file)
    {
        display_ = display;
        file_ = file;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        xev_.setProcessEnvironment(env);
        xev_.setStandardOutputFile(file);
        xev_.setStandardErrorFile(QProcess::nullDevice());
        xev_.start("xev", {"-root", "-event", "substructure"});
        if (!xev_.waitForStarted(10000))
            return "xev did not start: " + xev_.errorString();
        // The marker: a window of a second xev, which reports none of its own events.
        const QString name = QStringLiteral("window-log-marker-%1").arg(xev_.processId());
        marker_.setProcessEnvironment(env);
        marker_.setStandardOutputFile(QProcess::nullDevice());
        marker_.setStandardErrorFile(QProcess::nullDevice());
        marker_.start("xev", {"-name", name, "-geometry", "1x1+0+0", "-event", "button"});
        if (!marker_.waitForStarted(10000))
            return "the marker's xev did not start: " + marker_.errorString();
        QElapsedTimer t;
        t.start();
        while (markerId_.isEmpty() && t.elapsed() < 20000) {
            const QByteArray found = xdotool({"search", "--name", "^" + name + "$"}).trimmed();
            if (!found.isEmpty())
                markerId_ = "0x" + QByteArray::number(found.split('\n').first().toULongLong(), 16);
            else
                QThread::msleep(20);
        }
        if (markerId_.isEmpty())
            return "the marker window did not come up";
        // Out of the way of the clicks and the screenshots: an unmapped window still reports moves.
        xdotool({"windowunmap", "--sync", markerId_});
        if (mark() < 0)
            return "xev on the root window reported nothing within 20 s";
        return {};
    }
    void stop()
    {
        for (QProcess* p : {&marker_, &xev_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();  // the xev this log started, by its process
                p->waitForFinished(5000);
            }
        }
    }

    // Reads the log up to everything the server did before now; the number of events by then,
    // -1 when the log did not catch up within 20 s.
    int mark()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            // A place the marker has not been: its move is told apart from every earlier one.
            const int y = ++moves_;
            xdotool({"windowmove", markerId_, "0", QString::number(y)});
            QElapsedTimer one;
            one.start();
            while (one.elapsed() < 1000) {
                read();
                for (int i = events_.size() - 1; i >= scanned_; --i)
                    if (events_[i].kind == WindowEvent::Configure && events_[i].id == markerId_ && events_[i].at.y == y) {
                        scanned_ = events_.size();
                        return i + 1;
                    }
                QThread::msleep(10);
            }
            // The first moves may come before xev listens; a later one then shows that it does.
        }
        return -1;
    }

    // The index of the first MapNotify at or after `from` of a window that matches `m` while
    // mapped, -1 when there is none yet.
    int mappedSince(int from, const WindowMatch& m)
    {
        read();
        for (int i = std::max(from, 0); i < events_.size(); ++i)
            if (events_[i].kind == WindowEvent::Map && events_[i].id != markerId_ && matchesWhileMapped(i, m))
                return i;
        return -1;
    }
    // Whether a window that matches `m` was mapped at or after `from` and unmapped again.
    bool mappedAndUnmappedSince(int from, const WindowMatch& m)
    {
        for (int i = mappedSince(from, m); i >= 0; i = mappedSince(i + 1, m))
            if (unmapAfter(i) >= 0)
                return true;
        return false;
    }
    // Whether a window that matches `m` was mapped at or after `from` and is mapped still.
    bool mappedSinceAndStill(int from, const WindowMatch& m)
    {
        for (int i = mappedSince(from, m); i >= 0; i = mappedSince(i + 1, m))
            if (unmapAfter(i) < 0)
                return true;
        return false;
    }
    // Whether a window that matched `m` while mapped was unmapped (or destroyed) at or after `from`.
    bool unmappedSince(int from, const WindowMatch& m)
    {
        read();
        for (int i = std::max(from, 0); i < events_.size(); ++i)
            if ((events_[i].kind == WindowEvent::Unmap || events_[i].kind == WindowEvent::Destroy) &&
                events_[i].id != markerId_ && m.fits(events_[i].at))
                return true;
        return false;
    }
    // Whether windows that match `m` were mapped at or after `from` and each is unmapped again.
    bool cameAndAllWentSince(int from, const WindowMatch& m)
    {
        int i = mappedSince(from, m);
        if (i < 0)
            return false;
        for (; i >= 0; i = mappedSince(i + 1, m))
            if (unmapAfter(i) < 0)
                return false;
        return true;
    }
    // Bounded waits for the above; `timeoutMs` bounds a program that hangs.
    bool waitMappedSince(int from, const WindowMatch& m, int timeoutMs)
    {
        return waitFor([&] { return mappedSince(from, m) >= 0; }, timeoutMs);
    }
    bool waitMappedAndUnmappedSince(int from, const WindowMatch& m, int timeoutMs)
    {
        return waitFor([&] { return mappedAndUnmappedSince(from, m); }, timeoutMs);
    }
    bool waitMappedSinceAndStill(int from, const WindowMatch& m, int timeoutMs)
    {
        return waitFor([&] { return mappedSinceAndStill(from, m); }, timeoutMs);
    }
    bool waitUnmappedSince(int from, const WindowMatch& m, int timeoutMs)
    {
        return waitFor([&] { return unmappedSince(from, m); }, timeoutMs);
    }
    bool waitCameAndAllWentSince(int from, const WindowMatch& m, int timeoutMs)
    {
        return waitFor([&] { return cameAndAllWentSince(from, m); }, timeoutMs);
    }

    // The log as xev wrote it, for a failure's message.
    QByteArray text() const
    {
        QFile f(file_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    const QList<WindowEvent>& events()
    {
        read();
        return events_;
    }

private:
    QByteArray xdotool(const QStringList& args) const { return runOnDisplay(display_, "xdotool", args); }

    // The index of the UnmapNotify of the window mapped at event `mapped`, -1 while it is mapped.
    int unmapAfter(int mapped) const
    {
        for (int i = mapped + 1; i < events_.size(); ++i)
            if (events_[i].id == events_[mapped].id &&
                (events_[i].kind == WindowEvent::Unmap || events_[i].kind == WindowEvent::Destroy))
                return i;
        return -1;
    }
    // Whether the window mapped at event `mapped` has `m`'s geometry at some time while mapped,
    // and its title where `m` gives one (asked of the server: a window gone has none).
    bool matchesWhileMapped(int mapped, const WindowMatch& m) const
    {
        const QByteArray& id = events_[mapped].id;
        bool fits = m.fits(events_[mapped].at);
        for (int i = mapped + 1; !fits && i < events_.size(); ++i) {
            if (events_[i].id != id)
                continue;
            if (events_[i].kind == WindowEvent::Unmap || events_[i].kind == WindowEvent::Destroy)
                break;
            fits = events_[i].kind == WindowEvent::Configure && m.fits(events_[i].at);
        }
        if (!fits || m.title.isEmpty())
            return fits;
        return QString::fromUtf8(xdotool({"getwindowname", QString::number(id.mid(2).toULongLong(nullptr, 16))}).trimmed()) ==
               m.title;
    }

    // Parses what xev has written since the last read. An event is taken only when whole: xev
    // writes one at a time and starts each with a blank line; the last one in the file is whole
    // once its last field is there.
    void read()
    {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(offset_))
            return;
        pending_ += f.readAll();
        for (;;) {
            int start = 0;
            while (start < pending_.size() && pending_[start] == '\n')
                ++start;
            const int next = pending_.indexOf("\n\n", start);
            const QByteArray block = next < 0 ? pending_.mid(start) : pending_.mid(start, next + 1 - start);
            if (block.isEmpty() || (next < 0 && !whole(block)))
                break;
            const int used = next < 0 ? pending_.size() : next + 1;
            pending_.remove(0, used);
            offset_ += used;
            take(QString::fromLatin1(block));
        }
    }
    static bool whole(const QByteArray& block)
    {
        if (!block.endsWith('\n'))
            return false;
        if (block.startsWith("DestroyNotify"))
            return block.count('\n') >= 2;
        if (block.startsWith("CreateNotify") || block.startsWith("ConfigureNotify") || block.startsWith("MapNotify"))
            return block.contains("override ");
        if (block.startsWith("UnmapNotify"))
            return block.contains("from_configure ");
        return true;
    }
    void take(const QString& block)
    {
        static const QRegularExpression child(QStringLiteral("(?:parent|event) 0x[0-9a-f]+, window (0x[0-9a-f]+)"));
        static const QRegularExpression geometry(QStringLiteral("\\((-?\\d+),(-?\\d+)\\), width (\\d+), height (\\d+)"));
        WindowEvent e;
        const QString type = block.section(' ', 0, 0);
        e.kind = type == "CreateNotify"      ? WindowEvent::Create
                 : type == "ConfigureNotify" ? WindowEvent::Configure
                 : type == "MapNotify"       ? WindowEvent::Map
                 : type == "UnmapNotify"     ? WindowEvent::Unmap
                 : type == "DestroyNotify"   ? WindowEvent::Destroy
                                             : WindowEvent::Other;
        const QRegularExpressionMatch c = child.match(block);
        e.id = c.hasMatch() ? c.captured(1).toLatin1() : QByteArray();
        const QRegularExpressionMatch g = geometry.match(block);
        if (g.hasMatch())
            geometries_[e.id] = {g.captured(1).toInt(), g.captured(2).toInt(), g.captured(3).toInt(), g.captured(4).toInt()};
        e.at = geometries_.value(e.id);
        events_ << e;
    }

    QString display_, file_;
    QProcess xev_, marker_;
    QByteArray markerId_;
    int moves_ = 0;
    int scanned_ = 0;
    qint64 offset_ = 0;
    QByteArray pending_;
    QList<WindowEvent> events_;
    QHash<QByteArray, Geometry> geometries_;
};

}  // namespace ptest
