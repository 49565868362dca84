#pragma once
// A power cut in the middle of an action, stood for by the one atomic writer's test
// seam (io/AtomicFile.h): from the cut-th replace on, every replace fails before its
// rename and leaves its work copy, as the instrument switched off at that moment
// leaves the files. And what a test checks afterwards: each file the action writes
// is wholly old or wholly new, the files having landed in the action's order.
#include "AtomicFile.h"
#include "file_bytes.h"

#include <QByteArray>
#include <QDirIterator>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace ptest {

class PowerCut {
public:
    // cut 0: no cut; the replaces are only counted.
    explicit PowerCut(int cut = 0)
    {
        kio::setReplaceGate([this, cut](const QString&) { return ++replaces_ < cut || cut <= 0; });
    }
    ~PowerCut() { kio::setReplaceGate(nullptr); }
    PowerCut(const PowerCut&) = delete;
    PowerCut& operator=(const PowerCut&) = delete;
    // The replaces tried so far (the cut one and those after it included).
    int replaces() const { return replaces_; }

private:
    int replaces_ = 0;
};

// The bytes of each file; "<missing>" for one that is not there.
inline QList<QByteArray> contents(const QStringList& files)
{
    QList<QByteArray> out;
    for (const QString& path : files)
        out << tfile::readAll(path);
    return out;
}

// True when the first k files hold their new bytes and the others their old ones,
// for some k: no file half-written, none ahead of a file written before it.
inline bool landedInOrder(const QList<QByteArray>& before, const QList<QByteArray>& after,
                          const QList<QByteArray>& now)
{
    int k = 0;
    while (k < now.size() && now[k] == after[k])
        ++k;
    for (int i = k; i < now.size(); ++i)
        if (now[i] != before[i])
            return false;
    return now.size() == before.size() && now.size() == after.size();
}

// The work copies anywhere below `folder`.
inline QStringList workCopies(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (kio::isWorkName(it.fileName()))
            out << path;
    }
    return out;
}

// Runs `act` once uncut (after `reset`) to learn its replaces and the files it
// leaves, then once cut at each of those replaces (after `reset` again), each cut
// followed by `restart` (the program's clean-up at start). Empty when every cut
// left the files old or new in order, left a work copy, and the restart left no
// work copy below `root`; otherwise what went wrong. `replaces` gets the count.
inline QString cutAtEveryReplace(const QStringList& files, const std::function<void()>& reset,
                                 const std::function<void()>& act, const std::function<void()>& restart,
                                 const QString& root, int* replaces = nullptr)
{
    reset();
    const QList<QByteArray> before = contents(files);
    int count = 0;
    {
        PowerCut power;
        act();
        count = power.replaces();
    }
    const QList<QByteArray> after = contents(files);
    if (replaces)
        *replaces = count;
    for (int cut = 1; cut <= count; ++cut) {
        reset();
        {
            PowerCut power(cut);
            act();
        }
        const QString at = QStringLiteral("cut at replace %1 of %2: ").arg(cut).arg(count);
        if (!landedInOrder(before, after, contents(files)))
            return at + QStringLiteral("a file neither old nor new, or one ahead of the one before it");
        if (workCopies(root).isEmpty())
            return at + QStringLiteral("no work copy left by the cut");
        restart();
        if (!workCopies(root).isEmpty())
            return at + QStringLiteral("work copies after the restart: ") + workCopies(root).join(QLatin1Char(' '));
    }
    return QString();
}

}  // namespace ptest
