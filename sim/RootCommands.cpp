/*
 * Starts the machine's tar and sync with argument lists it has rebuilt itself. runInRoot() picks
 * the command by file name; runTar() or runSync() then maps paths through inRoot(), turns down
 * what it does not recognise through refuse(), and hands the new list to execute(). Nothing is
 * kept between calls, but path mapping depends on kplat's root and, for relative paths, on the
 * current directory.
 */
#include "RootCommands.h"

#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace sim {

namespace {

constexpr int kTimeoutMs = 30000;

// Builds the result of a program that ran and exited with 2, its reason on standard error,
// although no process was started.
kplat::CommandResult refuse(const QString& program, const QString& why)
{
    kplat::CommandResult r;
    r.started = true;
    r.exitCode = 2;
    r.err = (program + QStringLiteral(": ") + why + QLatin1Char('\n')).toLocal8Bit();
    return r;
}

kplat::CommandResult execute(const QString& program, const QStringList& args, const QString& workDir = {})
{
    kplat::CommandResult r;
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    // Returns before started is set, which is how runTar() tells a listing that never launched
    // from one that ran.
    if (!p.waitForStarted(kTimeoutMs))
        return r;
    r.started = true;
    if (!p.waitForFinished(kTimeoutMs)) {
        r.timedOut = true;
        p.kill();
        // kill() does not wait, so the process gets up to a second to end before its output is
        // read and p is destroyed.
        p.waitForFinished(1000);
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // A crash or a timeout gives -1, since exitCode() is only meaningful when the process exited
    // by itself.
    r.exitCode = (p.exitStatus() == QProcess::NormalExit && !r.timedOut) ? p.exitCode() : -1;
    return r;
}

QString cleanRoot()
{
    return QDir::cleanPath(QFileInfo(kplat::root()).absoluteFilePath());
}

bool under(const QString& path, const QString& dir)
{
    // The added slash matters: with /tmp/root as dir, /tmp/root/a is under it and /tmp/root2 is
    // not.
    return path == dir || path.startsWith(dir + QLatin1Char('/'));
}

// An instrument path (absolute) or one relative to the working directory, as a file
// system path; empty when it leaves the root, by its text or (for what is written,
// `resolveLinks`) through links of the part that exists.
QString inRoot(const QString& given, bool resolveLinks)
{
    if (given.isEmpty())
        return {};
    const QString mapped = given.startsWith(QLatin1Char('/')) ? kplat::path(given) : QDir::current().absoluteFilePath(given);
    // Cleaning folds ".." before the comparison, so ROOT/a/../../x is judged as the path beside
    // the root that it names.
    const QString clean = QDir::cleanPath(mapped);
    const QString root = cleanRoot();
    if (!under(clean, root))
        return {};
    if (resolveLinks) {
        // The longest part that exists, with its links resolved, must stay in the root.
        QString existing = clean;
        // A file about to be created has no canonical path yet, so the walk goes up to the nearest
        // parent that exists. For ROOT/new/a.tar without a folder "new", the root itself is
        // checked.
        while (!QFileInfo::exists(existing) && existing != root)
            existing = QFileInfo(existing).path();
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        // Both sides are canonical because the root may itself lie behind a link; compared with
        // the plain root, everything in it would then be refused.
        if (canonicalRoot.isEmpty() || canonical.isEmpty() || !under(canonical, canonicalRoot))
            return {};
    }
    return clean;
}

// Compares whole components: "a/../b" is turned down although it stays inside, while "a..b"
// passes.
bool safeMemberName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return false;
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

kplat::CommandResult runTar(const QString& program, const QStringList& args)
{
    // One mode letter, then any mix of z and v, then f last: "-czf" and "tvf" match, "-cfz" does
    // not.
    static const QRegularExpression cluster(QStringLiteral("^-?([ctx])([zv]*)f$"));
    if (args.size() < 2)
        return refuse(program, QStringLiteral("an option cluster and an archive are needed"));
    const QRegularExpressionMatch m = cluster.match(args[0]);
    if (!m.hasMatch())
        return refuse(program, QStringLiteral("option \"%1\" is not run here").arg(args[0]));
    const QChar mode = m.captured(1).at(0);
    const bool writesArchive = mode == QLatin1Char('c');
    const QString archive = inRoot(args[1], writesArchive);
    if (archive.isEmpty())
        return refuse(program, QStringLiteral("\"%1\" is outside the root").arg(args[1]));

    QString dir;
    QStringList members;
    for (int i = 2; i < args.size(); ++i) {
        // Taken once and only with a value after it; a second -C falls to the next branch and is
        // refused as an option. That branch also keeps a member name with a leading dash from
        // reaching tar as an option.
        if (args[i] == QLatin1String("-C") && i + 1 < args.size() && dir.isEmpty()) {
            dir = inRoot(args[++i], mode == QLatin1Char('x'));
            if (dir.isEmpty() || !QFileInfo(dir).isDir())
                return refuse(program, QStringLiteral("folder \"%1\" is not a folder in the root").arg(args[i]));
        } else if (args[i].startsWith(QLatin1Char('-'))) {
            return refuse(program, QStringLiteral("option \"%1\" is not run here").arg(args[i]));
        } else if (writesArchive && safeMemberName(args[i])) {
            members << args[i];
        } else {
            return refuse(program, QStringLiteral("\"%1\" is not run here").arg(args[i]));
        }
    }
    const QString options = QLatin1Char('-') + m.captured(1) + m.captured(2) + QLatin1Char('f');
    if (mode == QLatin1Char('c')) {
        if (members.isEmpty())
            return refuse(program, QStringLiteral("nothing to archive"));
        QStringList a{options, archive};
        if (!dir.isEmpty())
            a << QStringLiteral("-C") << dir;
        // Member names stay relative to dir or, without -C, to the root, which is the working
        // directory of the process.
        return execute(program, a + members, cleanRoot());
    }
    if (mode == QLatin1Char('t')) {
        if (!dir.isEmpty())
            return refuse(program, QStringLiteral("a listing takes no folder"));
        return execute(program, {options, archive}, cleanRoot());
    }
    // Extraction: into a folder of the root, after every member name has been checked.
    if (dir.isEmpty())
        return refuse(program, QStringLiteral("an extraction needs -C and a folder in the root"));
    const bool gzip = m.captured(2).contains(QLatin1Char('z'));
    // Leaves out v even if the caller gave it: verbose lines carry more than the name, and the
    // check below takes each line as one name.
    const kplat::CommandResult list =
        execute(program, {gzip ? QStringLiteral("-tzf") : QStringLiteral("-tf"), archive}, cleanRoot());
    // A failed listing goes back as tar reported it, before anything is extracted.
    if (!list.started || list.timedOut || list.exitCode != 0)
        return list;
    for (const QString& name : QString::fromLocal8Bit(list.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!safeMemberName(name))
            return refuse(program, QStringLiteral("member \"%1\" would land outside the folder; nothing extracted").arg(name));
    }
    // Without --no-same-owner, tar run by the superuser would try to give the files the owners
    // stored in the archive.
    return execute(program, {options, archive, QStringLiteral("--no-same-owner"), QStringLiteral("-C"), dir}, cleanRoot());
}

kplat::CommandResult runSync(const QString& program, const QStringList& args)
{
    // Flushes the file system of the root only (sync -f), not every disk of this machine.
    QStringList files;
    for (const QString& a : args) {
        if (a == QLatin1String("-f") || a == QLatin1String("--file-system"))
            continue;
        const QString p = inRoot(a, true);
        if (p.isEmpty() || a.startsWith(QLatin1Char('-')))
            return refuse(program, QStringLiteral("\"%1\" is not run here").arg(a));
        files << p;
    }
    // A plain "sync" becomes "sync -f ROOT". The caller's own -f was skipped above because it is
    // added here.
    if (files.isEmpty())
        files << cleanRoot();
    return execute(program, QStringList{QStringLiteral("-f")} + files);
}

QString nameOf(const QString& program)
{
    return QFileInfo(program).fileName();
}

}  // namespace

bool runsInRoot(const QString& program)
{
    // Only the file name counts, so "/bin/tar" matches as well as "tar".
    const QString n = nameOf(program);
    return n == QLatin1String("tar") || n == QLatin1String("sync");
}

kplat::CommandResult runInRoot(const QString& program, const QStringList& args)
{
    // Comes first because inRoot() confines paths to whatever kplat::root() names, which means
    // little unless that is a separate tree.
    if (!kplat::rootIsPrefixed())
        return refuse(program, QStringLiteral("runs only under a test root"));
    // The machine's own program: a program path from the caller is not taken.
    const QString n = nameOf(program);
    if (n == QLatin1String("tar"))
        return runTar(QStringLiteral("tar"), args);
    if (n == QLatin1String("sync"))
        return runSync(QStringLiteral("sync"), args);
    return refuse(program, QStringLiteral("not run here"));
}

}  // namespace sim
