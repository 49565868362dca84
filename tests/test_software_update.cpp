// The software update on a temporary root, through the simulated command runner (tar
// really runs, confined to the root): a good package installs, every bad package or
// failing step leaves the installation as it was, and the wizard's pages follow.
#include "AtomicFile.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "Install.h"
#include "IniReaderWriter.h"
#include "Paths.h"
#include "Platform.h"
#include "Settings.h"
#include "RootCommands.h"
#include "SimCommands.h"
#include "Sleep.h"
#include "SoftwareUpdate.h"
#include "UpdateSoftwareDlg.h"
#include "UpdateSoftwareThread.h"
#include "VuziZera.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "install_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions k0755 = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther;

// Creates missing parent folders first, so a test can name a path in a tree that does not exist
// yet. Without a mode the file keeps what the umask gives it, which never includes the execute
// bits; programs that count as installed are therefore written with k0755.
bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // Opening for writing truncates, so a second call on the same path replaces the content. With
    // empty bytes the write returns 0, which equals the size, and an empty file counts as success.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return mode == QFileDevice::Permissions() || QFile::setPermissions(path, mode);
}

// A file that cannot be opened gives a marker text instead of empty bytes, so a missing file and
// an empty one compare as different.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Returns the text stored in the link without resolving it. readlink adds no terminating zero, so
// the length it returns has to be passed on. A missing path or one that is not a link gives an
// empty string.
QString linkText(const QString& path)
{
    char buf[1024];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
    return n > 0 ? QString::fromLocal8Bit(buf, static_cast<int>(n)) : QString();
}

// Uses lstat, so for a link it reports the link itself and not its target. A missing path gives 0,
// which no check for 0755 can mistake for a good file.
unsigned modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Everything under the folders, links not followed: kind, bytes or link text, mode.
QStringList snapshot(const QString& root, const QStringList& dirs)
{
    QStringList out;
    for (const QString& d : dirs) {
        // System is needed to list fifos and links whose target does not exist. The links in the
        // test root hold device paths such as /root/Tovi/tovi_1_0_0, which normally lead nowhere
        // on the test machine, and without this flag a lost or changed link would go unnoticed.
        QDirIterator it(root + d, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            const QFileInfo fi(p);
            // The root is cut off and the mode printed in octal, so the old program becomes
            // "/root/Kesta/kesta_1_2_3 755 6f6c642070726f6772616d". A change of name, mode or a
            // single byte changes the line.
            QString line = p.mid(root.size()) + QLatin1Char(' ') + QString::number(modeOf(p), 8) + QLatin1Char(' ');
            // The link test comes first because isDir and readFile follow links: a link to a
            // folder would otherwise be recorded as a plain folder.
            if (fi.isSymLink())
                line += "-> " + linkText(p);
            else if (fi.isDir())
                line += "dir";
            else
                line += QString::fromLatin1(readFile(p).toHex());
            out << line;
        }
    }
    // Directory order can change when a file is removed and put back, as a restore may do. Sorting
    // makes two snapshots equal whenever their entries are equal.
    out.sort();
    return out;
}

// True only for a program that started, ended by itself within 30 seconds and returned 0;
// waitForFinished also gives false when the program could not be started.
bool runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Lists member names as tar stores them, relative and without a leading slash. A failed call is
// not reported separately: the list is then short or empty, and the caller's check for a member
// fails.
QStringList tarList(const QString& archive)
{
    QProcess p;
    p.start("tar", {"-tzf", archive});
    p.waitForFinished(30000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The digits d of a Name "kesta_1_2_<d sevens>" whose backup in the making,
// the work name of "<Name>.ks2" in /root/restore, is `bytes` long.
int digitsForBackupName(int bytes)
{
    const int overhead = QFileInfo(kio::workPathFor("/root/restore/N.ks2")).fileName().size() - 1;
    return bytes - overhead - int(strlen("kesta_1_2_"));
}

// kesta 1.2.3 installed under the root `r`, its launcher and launcher-side program 1.0.0.
void layOutRelease(const QString& r)
{
    QVERIFY(writeFile(r + "/root/Kesta/kesta_1_2_3", "old program", k0755));
    QVERIFY(writeFile(r + "/root/Kesta/lensbench", "old lensbench", k0755));
    QVERIFY(writeFile(r + "/root/Kesta/Kesta.ini",
                      "[Current Version]\nVersion=1.2.3\n[Current App]\nName=kesta_1_2_3\n"
                      "[Software Update Time]\nTime=01-01-2026 08:00\n"
                      // the instrument's constants, so that start-up warns of nothing
                      "[Volume Factor]\nFactor=0.000495\n[Lens Magnification]\nMagnification=1.41\n"
                      "[Liquid Lens Center Position]\nValue=1500\n[Liquid Lens Center Position2]\nValue=1500\n"));
    QVERIFY(writeFile(r + "/root/Kesta/Calibration_CUS.ini", "[5M]\n0x3501=0x01\n"));
    QVERIFY(writeFile(r + "/root/Kesta/Kesta_CountingResult.csv", "a,b\n"));
    QVERIFY(writeFile(r + "/root/Tovi/rivirorod", "old launcher", k0755));
    QVERIFY(writeFile(r + "/root/Tovi/tovi_1_0_0", "old tovi", k0755));
    QVERIFY(writeFile(r + "/root/Tovi/tovi_0_9_0", "older tovi", k0755));
    QVERIFY(QFile::link("/root/Tovi/tovi_1_0_0", r + "/root/Tovi/tovi"));
    QVERIFY(writeFile(r + "/etc/profile.d/tovi.sh", "old profile", k0755));
}

QString iniValue(const QString& r, const char* section, const char* key)
{
    std::string out;
    ReadPrivateProfileString(section, key, "", out, (r + "/root/Kesta/Kesta.ini").toStdString());
    return QString::fromStdString(out);
}

// What a cut update may leave and the instrument still starts with: the program
// [Current App] Name names, of the release [Current Version] Version names, with that
// release's update time; the launcher, the link on a launcher-side program and the
// login script, each old or new (all new once the keys are new, as they are written
// last). `isNew` says which release the keys name. Returns what is wrong, or nothing.
QStringList unstartable(const QString& r, bool& isNew)
{
    QStringList faults;
    auto expect = [&](bool ok, const QString& what) {
        if (!ok)
            faults << what;
    };
    const QString version = iniValue(r, "Current Version", "Version");
    const QString name = iniValue(r, "Current App", "Name");
    const QString time = iniValue(r, "Software Update Time", "Time");
    isNew = version == "1.2.4";
    const QString release = QString("Version=%1 Name=%2 Time=%3").arg(version, name, time);
    if (isNew)
        expect(name == "kesta_1_2_4" && time == "19-12-2026 10:01", release);
    else
        expect(version == "1.2.3" && name == "kesta_1_2_3" && time == "01-01-2026 08:00", release);
    const QString program = r + "/root/Kesta/" + name;
    expect(readFile(program) == (isNew ? "new program" : "old program") && modeOf(program) == 0755u,
           "no program " + name);

    const QByteArray launcher = readFile(r + "/root/Tovi/rivirorod");
    expect((launcher == "new launcher" || (!isNew && launcher == "old launcher")) &&
               modeOf(r + "/root/Tovi/rivirorod") == 0755u,
           "launcher " + launcher);
    const QString target = linkText(r + "/root/Tovi/tovi");
    expect(QFileInfo(r + "/root/Tovi/tovi").isSymLink() &&
               (target == "/root/Tovi/tovi_1_0_1" || (!isNew && target == "/root/Tovi/tovi_1_0_0")),
           "link to \"" + target + "\"");
    if (!target.isEmpty())
        expect(readFile(r + target) == (target.endsWith("1_0_1") ? "new tovi" : "old tovi") &&
                   modeOf(r + target) == 0755u,
               "link target " + readFile(r + target));
    const QByteArray profile = readFile(r + "/etc/profile.d/tovi.sh");
    expect(profile == "new profile" || (!isNew && profile == "old profile"), "login script " + profile);
    return faults;
}

// Names of work copies and set-aside files in a folder of the installation.
QStringList workCopiesIn(const QString& dir)
{
    QStringList out;
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (kio::isWorkName(name) || name.endsWith(".temp") || name.endsWith(".new") || name.endsWith(".part") ||
            name.startsWith("qt_temp.") || name.contains(".tmp."))
            out << dir + "/" + name;
    }
    return out;
}

// kesta started on the root `r` reaches the end of its start-up, where it writes the
// launcher's shell-mode file.
bool kestaStarts(const QString& r)
{
    QFile::remove(r + "/root/Tovi/RiviRorod.ini");
    QProcess kesta;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_PLATFORM", "sim");
    env.insert("KESTA_ROOT", r);
    env.insert("KESTA_SIM_SPEED", "20");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    kesta.setProcessEnvironment(env);
    kesta.setWorkingDirectory(r + "/root/Kesta");
    kesta.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kesta.start(QStringLiteral(KESTA_PROGRAM), QStringList());
    if (!kesta.waitForStarted(10000))
        return false;
    const bool started = QTest::qWaitFor(
        [&] { return readFile(r + "/root/Tovi/RiviRorod.ini").contains("On=0") || kesta.state() == QProcess::NotRunning; },
        60000);
    const bool up = started && kesta.state() == QProcess::Running;
    kesta.kill();  // the program this test started, by its process
    kesta.waitForFinished(10000);
    return up;
}

}  // namespace

class SoftwareUpdateTest : public QObject {
    Q_OBJECT

private:
    // Owns the whole temporary tree; resetting it deletes the root, the packages and the folder
    // beside the root together.
    QScopedPointer<QTemporaryDir> base;
    QString root;     // KESTA_ROOT
    QString outside;  // beside the root: must stay empty
    QString src;      // where packages are put together

    // Turns a device path into the path on the test machine by plain joining, so the argument must
    // begin with a slash. Installer arguments and link texts stay device paths and are compared
    // without it.
    QString fs(const QString& devicePath) const { return root + devicePath; }

    // Calls tar directly and not through the simulated runner, so a handler set to make tar fail
    // does not affect packing. The -C option makes the members bare names such as kesta_1_2_4. A
    // failed check in here records the failure but returns only from this helper; the calling test
    // goes on.
    void makePackage(const QString& name, const QStringList& members, const QStringList& extraTarArgs = {})
    {
        QStringList args{"-czf", fs("/mnt/" + name)};
        args << extraTarArgs << "-C" << src << members;
        QVERIFY(runTool("tar", args));
    }

    // The files are written without execute permission on purpose: when a test later finds 0755 on
    // them, the installer must have set it, since the archive did not carry it.
    void standardPackage()
    {
        QVERIFY(writeFile(src + "/kesta_1_2_4", "new program"));
        QVERIFY(writeFile(src + "/tovi_1_0_1", "new tovi"));
        QVERIFY(writeFile(src + "/rivirorod", "new launcher"));
        QVERIFY(writeFile(src + "/tovi.sh", "new profile"));
        makePackage("kesta_1_2_4.ks2", {"kesta_1_2_4", "tovi_1_0_1", "rivirorod", "tovi.sh"});
    }

    bool runInstaller(const QString& package = "/mnt/kesta_1_2_4.ks2", const QString& version = "1.2.4")
    {
        kupdate::Installer installer(package, version);
        const bool ok = installer.run([] { return QString("19-12-2026 10:01"); });
        if (!ok)
            qInfo("installer: %s", qPrintable(installer.failure()));
        return ok;
    }

    // Leaves out /root/restore, because an update that fails later may already have written its
    // backup there. Tests that must also prove the backups untouched take a snapshot of all of
    // /root instead.
    QStringList installation() const
    {
        return snapshot(root, {"/root/Kesta", "/root/Tovi", "/etc", "/usr"});
    }

    // Runs tar as the runner would, except for calls whose arguments hold `match`.
    void failTarWhen(const QString& match, int exitCode, bool timeout)
    {
        // The handler outlives this call, so it copies its captures. The match is tested against
        // the arguments joined by blanks, for example "-xzf /mnt/kesta_1_2_4.ks2". A matching call
        // never runs tar and carries no output, so exit code 0 here means a tar that claims
        // success without having done anything.
        sim::setCommandHandler("tar", [=](const QString& program, const QStringList& args) {
            if (args.join(' ').contains(match)) {
                kplat::CommandResult r;
                r.started = true;
                r.timedOut = timeout;
                r.exitCode = timeout ? -1 : exitCode;
                return r;
            }
            return sim::runInRoot(program, args);
        });
    }

private slots:
    void init()
    {
        base.reset(new QTemporaryDir);
        QVERIFY(base->isValid());
        root = base->path() + "/root-prefix";
        outside = base->path() + "/outside";
        src = base->path() + "/src";
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(src));
        QVERIFY(QDir().mkpath(root + "/mnt"));
        qputenv("KESTA_ROOT", root.toLocal8Bit());
        sim::install();
        sim::reset();
        kplat::setSleepDivisor(100);
        assignGlobalPaths();

        layOutRelease(root);
        theApp.softwareVersion = "1.2.3";
        theApp.dateText = "19-12-2026 10:00";
    }

    void cleanup()
    {
        sim::reset();
        qunsetenv("KESTA_ROOT");
        base.reset();
    }

    void updateInstallsThePackage()
    {
        standardPackage();
        QVERIFY(runInstaller());
        QCOMPARE(QString::fromStdString(ksettings::read(ksettings::kVersion)), QString("1.2.4"));
        QCOMPARE(QString::fromStdString(ksettings::read(ksettings::kCurrentApp)), QString("kesta_1_2_4"));
        QCOMPARE(QString::fromStdString(ksettings::read(ksettings::kSoftwareUpdateTime)), QString("19-12-2026 10:01"));
        QCOMPARE(readFile(fs("/root/Kesta/kesta_1_2_4")), QByteArray("new program"));
        QCOMPARE(modeOf(fs("/root/Kesta/kesta_1_2_4")), 0755u);
        QCOMPARE(readFile(fs("/root/Kesta/kesta_1_2_3")), QByteArray("old program"));
        // The launcher side: the link on the new program, the only tovi_* left.
        QCOMPARE(linkText(fs("/root/Tovi/tovi")), QString("/root/Tovi/tovi_1_0_1"));
        QStringList tovi = QDir(fs("/root/Tovi")).entryList({"tovi_*"}, QDir::AllEntries | QDir::System);
        QCOMPARE(tovi, QStringList{"tovi_1_0_1"});
        QCOMPARE(readFile(fs("/root/Tovi/tovi_1_0_1")), QByteArray("new tovi"));
        QCOMPARE(modeOf(fs("/root/Tovi/tovi_1_0_1")), 0755u);
        QCOMPARE(readFile(fs("/root/Tovi/rivirorod")), QByteArray("new launcher"));
        QCOMPARE(modeOf(fs("/root/Tovi/rivirorod")), 0755u);
        QCOMPARE(readFile(fs("/etc/profile.d/tovi.sh")), QByteArray("new profile"));
        QCOMPARE(modeOf(fs("/etc/profile.d/tovi.sh")), 0755u);
        // Nothing left behind: no staging folder, no temporary or saved files.
        QVERIFY(!QFileInfo::exists(fs(kupdate::kStagingDir)));
        QStringList left;
        for (const char* d : {"/root/Kesta", "/root/Tovi", "/etc/profile.d", "/root/restore"})
            left += workCopiesIn(fs(d));
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        // The backup holds the old program.
        const QStringList backup = QDir(fs("/root/restore")).entryList(QDir::Files);
        QCOMPARE(backup, QStringList{"kesta_1_2_3.ks2"});
        const QStringList members = tarList(fs("/root/restore/kesta_1_2_3.ks2"));
        QVERIFY(members.contains("root/Kesta/kesta_1_2_3"));
        QVERIFY(members.contains("root/Kesta/Kesta.ini"));
        QVERIFY(QDir(outside).isEmpty());
    }

    void badPackageLeavesTheInstallationAsItWas_data()
    {
        // The kind picks the branch that builds the package in the test below. Keep the two in
        // step: a kind without a branch builds no package at all, and the refusal the test then
        // sees would say nothing about the case.
        QTest::addColumn<QString>("kind");
        QTest::newRow("without its own program") << "noOwnProgram";
        QTest::newRow("symlink member") << "symlink";
        QTest::newRow("directory member") << "directory";
        QTest::newRow("fifo member") << "fifo";
        QTest::newRow("dot-dot member") << "dotdot";
        QTest::newRow("absolute member") << "absolute";
        QTest::newRow("not an archive") << "garbage";
        QTest::newRow("tar fails extracting") << "tarFails";
        QTest::newRow("tar times out extracting") << "tarTimeout";
        QTest::newRow("launcher missing after install") << "noLauncher";
        QTest::newRow("profile folder blocked mid-install") << "profileBlocked";
        QTest::newRow("line feed ending the package name") << "lineFeedPackage";
        QTest::newRow("line feed ending a member name") << "lineFeedMember";
        QTest::newRow("empty program") << "emptyProgram";
    }

    void badPackageLeavesTheInstallationAsItWas()
    {
        QFETCH(QString, kind);
        QVERIFY(writeFile(src + "/kesta_1_2_4", "new program"));
        QVERIFY(writeFile(src + "/rivirorod", "new launcher"));
        QVERIFY(writeFile(src + "/tovi_1_0_1", "new tovi"));
        QVERIFY(writeFile(src + "/tovi.sh", "new profile"));
        QVERIFY(writeFile(src + "/evil", "planted"));
        const QStringList good{"kesta_1_2_4", "rivirorod", "tovi_1_0_1", "tovi.sh"};
        QString package = "/mnt/kesta_1_2_4.ks2";
        QString version = "1.2.4";
        if (kind == "noOwnProgram") {
            // An older program does not stand in for the package's own.
            QVERIFY(writeFile(src + "/kesta_1_2_2", "older program"));
            makePackage("kesta_1_2_4.ks2", {"kesta_1_2_2", "rivirorod", "tovi_1_0_1"});
        } else if (kind == "symlink") {
            // The link carries the name of the settings file and points beside the root.
            // Installing it would replace Kesta.ini, and writing through it would leave traces in
            // the folder that must stay empty.
            QVERIFY(QFile::link(outside, src + "/Kesta.ini"));
            makePackage("kesta_1_2_4.ks2", QStringList(good) << "Kesta.ini");
        } else if (kind == "directory") {
            QVERIFY(QDir().mkpath(src + "/protocols"));
            makePackage("kesta_1_2_4.ks2", QStringList(good) << "protocols");
        } else if (kind == "fifo") {
            // Some file systems cannot hold a fifo; the row is then skipped, because the package
            // it needs cannot be built there.
            if (::mkfifo(QFile::encodeName(src + "/fifo").constData(), 0644) != 0)
                QSKIP("no fifo on this file system");
            makePackage("kesta_1_2_4.ks2", QStringList(good) << "fifo");
        } else if (kind == "dotdot") {
            // The member is renamed while packing, as a file called ../../evil cannot be put in
            // the folder directly. The -P option keeps tar from stripping the leading dots, and
            // the anchors in the pattern leave the other members' names alone.
            makePackage("kesta_1_2_4.ks2", QStringList(good) << "evil", {"-P", "--transform", "s,^evil$,../../evil,"});
        } else if (kind == "absolute") {
            makePackage("kesta_1_2_4.ks2", QStringList(good) << "evil",
                        {"-P", "--transform", "s,^evil$," + outside + "/evil,"});
        } else if (kind == "garbage") {
            QVERIFY(writeFile(fs("/mnt/kesta_1_2_4.ks2"), "this is no archive"));
        } else if (kind == "tarFails" || kind == "tarTimeout") {
            makePackage("kesta_1_2_4.ks2", good);
            // Only unpacking the package fails. The backup and the restore name other options or
            // paths, so they still reach the real tar and the installation can be brought back.
            failTarWhen("-xzf /mnt/kesta_1_2_4.ks2", 2, kind == "tarTimeout");
        } else if (kind == "profileBlocked") {
            // Whatever moved in before tovi.sh (directory order) is rolled back.
            QVERIFY(QDir(fs("/etc/profile.d")).removeRecursively());
            // The blocking file is in place before the snapshot is taken, so it counts as part of
            // the installation and must survive the rollback as well.
            QVERIFY(writeFile(fs("/etc/profile.d"), "a file where the folder belongs"));
            makePackage("kesta_1_2_4.ks2", good);
        } else if (kind == "noLauncher") {
            // Everything else moves in before the check finds no launcher.
            QVERIFY(QFile::remove(fs("/root/Tovi/rivirorod")));
            makePackage("kesta_1_2_4.ks2", {"kesta_1_2_4", "tovi_1_0_1", "tovi.sh"});
        } else if (kind == "lineFeedPackage") {
            // Its name and its program both end in a line feed: version "1.2.4\n".
            QVERIFY(writeFile(src + "/kesta_1_2_4\n", "new program"));
            // A pattern that ends in a dollar sign also matches just before a final line feed, so
            // such a name can slip through a check. The search does offer this package, with the
            // line feed kept in the version, and it is the installer that has to refuse it.
            makePackage("kesta_1_2_4\n.ks2", {"kesta_1_2_4\n", "rivirorod", "tovi_1_0_1", "tovi.sh"});
            QString found;
            QVERIFY(kupdate::findPackage("1.2.3", package, found));
            QCOMPARE(package, QString("/mnt/kesta_1_2_4\n.ks2"));
            QCOMPARE(found, QString("1.2.4\n"));
            version = found;
        } else if (kind == "lineFeedMember") {
            QVERIFY(writeFile(src + "/tovi_1_0_2\n", "new tovi"));
            makePackage("kesta_1_2_4.ks2", QStringList(good) << "tovi_1_0_2\n");
        } else if (kind == "emptyProgram") {
            // The launcher could not start it.
            QVERIFY(writeFile(src + "/kesta_1_2_4", ""));
            makePackage("kesta_1_2_4.ks2", good);
        }
        // Taken after the branches above, because some of them alter the installation itself, such
        // as by removing the launcher.
        const QStringList before = installation();
        const QByteArray ini = readFile(fs("/root/Kesta/Kesta.ini"));

        QVERIFY(!runInstaller(package, version));
        QCOMPARE(installation(), before);
        QCOMPARE(readFile(fs("/root/Kesta/Kesta.ini")), ini);
        QVERIFY(QDir(outside).isEmpty());
        // Where ../../evil would land depends on how deep the unpacking folder lies: from /root/x
        // it is /evil, from /root/Kesta/x it is /root/evil. Both places are checked.
        QVERIFY(!QFileInfo::exists(fs("/evil")) && !QFileInfo::exists(fs("/root/evil")));
        QVERIFY(!QFileInfo::exists(fs(kupdate::kStagingDir)));
        // Runnable: the program the launcher starts is there and executable.
        QCOMPARE(modeOf(fs("/root/Kesta/kesta_1_2_3")), 0755u);
        QCOMPARE(QString::fromStdString(ksettings::read(ksettings::kCurrentApp)), QString("kesta_1_2_3"));
    }

    void failedBackupChangesNothing()
    {
        standardPackage();
        QVERIFY(writeFile(fs("/root/restore/kesta_1_2_2.ks2"), "the last good backup"));
        // The package is already packed by now, so the one call this stops is the installer's own
        // backup. The snapshot covers /root/restore, so the earlier backup must still be there
        // unchanged.
        failTarWhen("-czf", 2, false);
        const QStringList before = snapshot(root, {"/root", "/etc"});
        QVERIFY(!runInstaller());
        QCOMPARE(snapshot(root, {"/root", "/etc"}), before);
        // A backup that tar reports as made but that does not hold the program is no backup.
        failTarWhen("-tzf /root/restore", 0, false);
        // This time the backup is really written and only its listing comes back empty. The equal
        // snapshot below therefore also demands that the rejected archive is removed again and the
        // earlier one kept.
        QVERIFY(!runInstaller());
        QCOMPARE(snapshot(root, {"/root", "/etc"}), before);
    }

    void installedLauncherSideProgramIsLeftAlone()
    {
        QVERIFY(QFile::remove(fs("/root/Tovi/tovi")));
        // Same name as the program in the package but different bytes, so the content read at the
        // end tells which of the two was kept.
        QVERIFY(writeFile(fs("/root/Tovi/tovi_1_0_1"), "installed tovi", k0755));
        QVERIFY(QFile::link("/root/Tovi/tovi_1_0_1", fs("/root/Tovi/tovi")));
        standardPackage();
        QVERIFY(runInstaller());
        QCOMPARE(linkText(fs("/root/Tovi/tovi")), QString("/root/Tovi/tovi_1_0_1"));
        QCOMPARE(readFile(fs("/root/Tovi/tovi_1_0_1")), QByteArray("installed tovi"));
    }

    void oldLinkTargetOutsideTheLauncherFolderIsNotDeleted()
    {
        QVERIFY(QFile::remove(fs("/root/Tovi/tovi")));
        // The name fits the tovi_* pattern on purpose: the folder, not the name, must decide
        // whether an old link target may be deleted.
        QVERIFY(writeFile(fs("/usr/lib/tovi_9_9_9"), "not ours", k0755));
        QVERIFY(QFile::link("/usr/lib/tovi_9_9_9", fs("/root/Tovi/tovi")));
        standardPackage();
        QVERIFY(runInstaller());
        QCOMPARE(linkText(fs("/root/Tovi/tovi")), QString("/root/Tovi/tovi_1_0_1"));
        QCOMPARE(readFile(fs("/usr/lib/tovi_9_9_9")), QByteArray("not ours"));
    }

    void aPlainLauncherFileIsReplacedByTheLink()
    {
        QVERIFY(QFile::remove(fs("/root/Tovi/tovi")));
        QVERIFY(writeFile(fs("/root/Tovi/tovi"), "a copy, not a link", k0755));
        standardPackage();
        QVERIFY(runInstaller());
        QCOMPARE(linkText(fs("/root/Tovi/tovi")), QString("/root/Tovi/tovi_1_0_1"));
        QVERIFY(!QFileInfo::exists(fs("/root/Tovi/tovi.temp")));
    }

    // /root/Tovi holds exactly one launcher-side program after every successful update:
    // the link's target, whether or not the package brings one.
    void onlyTheLinkTargetIsLeftInTheLauncherFolder_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("target");
        QTest::newRow("a new launcher-side program") << QStringList{"kesta_1_2_4", "tovi_1_0_1"} << "tovi_1_0_1";
        QTest::newRow("none in the package") << QStringList{"kesta_1_2_4"} << "tovi_1_0_0";
        QTest::newRow("the installed one") << QStringList{"kesta_1_2_4", "tovi_1_0_0"} << "tovi_1_0_0";
    }

    void onlyTheLinkTargetIsLeftInTheLauncherFolder()
    {
        QFETCH(QStringList, members);
        QFETCH(QString, target);
        QVERIFY(writeFile(src + "/kesta_1_2_4", "new program"));
        QVERIFY(writeFile(src + "/tovi_1_0_1", "new tovi"));
        QVERIFY(writeFile(src + "/tovi_1_0_0", "the same tovi"));
        makePackage("kesta_1_2_4.ks2", members);
        QVERIFY(runInstaller());
        QCOMPARE(linkText(fs("/root/Tovi/tovi")), "/root/Tovi/" + target);
        QCOMPARE(QDir(fs("/root/Tovi")).entryList({"tovi_*"}, QDir::AllEntries | QDir::System), QStringList{target});
        // Holds for two rows. Where the package brings its own tovi_1_0_0, its bytes are "the same
        // tovi", so "old tovi" proves that the installed file was not overwritten.
        if (target == "tovi_1_0_0")
            QCOMPARE(readFile(fs("/root/Tovi/tovi_1_0_0")), QByteArray("old tovi"));
    }

    // The restore gets the room the extracted package took, and a package that cannot
    // even be listed changes nothing, not even leftovers of earlier updates.
    void restoreRunsWithoutTheExtractedPackage()
    {
        QVERIFY(writeFile(src + "/kesta_1_2_2", "older program"));
        makePackage("kesta_1_2_4.ks2", {"kesta_1_2_2"});
        bool restored = false;
        bool stagingThen = true;
        // Watches for the moment the backup is unpacked and notes whether the staging folder still
        // exists, then lets tar run. stagingThen starts as true and restored as false, so a run
        // without any restore cannot pass. The captures are references to locals, which live until
        // the installer has returned.
        sim::setCommandHandler("tar", [&](const QString& program, const QStringList& args) {
            if (args.join(' ').startsWith("-xzf /root/restore/")) {
                restored = true;
                stagingThen = QFileInfo::exists(fs(kupdate::kStagingDir));
            }
            return sim::runInRoot(program, args);
        });
        QVERIFY(!runInstaller());
        QVERIFY(restored);
        QVERIFY(!stagingThen);
    }

    void anUnreadablePackageLeavesLeftoversAlone()
    {
        QVERIFY(writeFile(fs("/root/Kesta/tovi_0_0_9"), "left from an earlier package", k0755));
        QVERIFY(writeFile(fs("/root/Kesta/rivirorod"), "left from an earlier package", k0755));
        QVERIFY(writeFile(fs("/root/Kesta/lensbench.temp"), "left from an earlier run"));
        QVERIFY(writeFile(fs("/mnt/kesta_1_2_4.ks2"), "this is no archive"));
        // Even with a restore that fails, nothing of the installation has moved.
        failTarWhen("-xzf /root/restore/", 2, false);
        // With the restore made to fail, equal snapshots cannot be the work of a rollback; they
        // show that the run stopped before it touched anything.
        const QStringList before = installation();
        QVERIFY(!runInstaller());
        QCOMPARE(installation(), before);
    }

    // Every name the update derives from [Current App] Name must fit in one file name
    // (255 bytes), the longest being the backup in the making, the work name of
    // "<Name>.ks2"; a version whose name would not is refused, and an installed Name
    // that does not is not used.
    void theProgramNameMustFitTheBackup_data()
    {
        QTest::addColumn<int>("digits");
        QTest::addColumn<bool>("installs");
        QTest::newRow("backup work name of 255 bytes") << digitsForBackupName(255) << true;
        QTest::newRow("backup work name of 256 bytes") << digitsForBackupName(256) << false;
    }

    void theProgramNameMustFitTheBackup()
    {
        QFETCH(int, digits);
        QFETCH(bool, installs);
        const QString tail = QString(digits, QLatin1Char('7'));
        const QString program = "kesta_1_2_" + tail;
        QVERIFY(writeFile(src + "/" + program, "long program"));
        QVERIFY(writeFile(src + "/kesta_1_2_5", "next program"));
        makePackage(program + ".ks2", {program});
        const QStringList before = snapshot(root, {"/root", "/etc"});
        QCOMPARE(runInstaller("/mnt/" + program + ".ks2", "1.2." + tail), installs);
        if (!installs) {
            QCOMPARE(snapshot(root, {"/root", "/etc"}), before);
            return;
        }
        QCOMPARE(QString::fromStdString(ksettings::read(ksettings::kCurrentApp)), program);
        // The next update backs it up under its name.
        QVERIFY(QFile::remove(fs("/mnt/" + program + ".ks2")));
        makePackage("kesta_1_2_5.ks2", {"kesta_1_2_5"});
        QVERIFY(runInstaller("/mnt/kesta_1_2_5.ks2", "1.2.5"));
        // The first update left kesta_1_2_3.ks2 here. Finding just the long name shows that a good
        // new backup replaces the previous one.
        QCOMPARE(QDir(fs("/root/restore")).entryList(QDir::Files), QStringList{program + ".ks2"});
    }

    void anInstalledNameTooLongForTheBackupIsNotUsed()
    {
        const QString name = "kesta_1_2_" + QString(digitsForBackupName(256), QLatin1Char('7'));
        QVERIFY(writeFile(fs("/root/Kesta/" + name), "old program", k0755));
        ksettings::write(ksettings::kCurrentApp, name.toStdString());
        standardPackage();
        QVERIFY(runInstaller());
        QCOMPARE(QDir(fs("/root/restore")).entryList(QDir::Files), QStringList{"kesta_backup.ks2"});
        QVERIFY(tarList(fs("/root/restore/kesta_backup.ks2")).contains("root/Kesta/" + name));
    }

    // With the instrument's own command runner under a test root (KESTA_PLATFORM=linux),
    // every path tar is given lies below the root: a fake tar first on PATH records the
    // arguments and hands them to the machine's tar only then.
    void linuxBackendHandsTarOnlyPathsBelowTheRoot()
    {
        // Has to come before PATH is changed: packing uses src, which is not below the root, and
        // the fake tar would refuse it.
        standardPackage();
        const QString bin = base->path() + "/bin";
        const QString calls = base->path() + "/tar-calls.txt";
        // Looked up while PATH is still the original one; later the search would find the script
        // itself, which would then start itself without end.
        const QString realTar = QStandardPaths::findExecutable("tar");
        QVERIFY(!realTar.isEmpty());
        // Arguments are written down first and judged second, so a refused path still shows up in
        // the record. An argument containing two dots, or an absolute one not below the root, ends
        // the script with 2 before the real tar is started.
        const QString script = QString("#!/bin/sh\n"
                                       "cd '%1' || exit 2\n"
                                       "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%2'; done\n"
                                       "for a in \"$@\"; do\n"
                                       "  case \"$a\" in *..*) exit 2;; /*) case \"$a\" in '%3'/*) ;; *) exit 2;; esac;; esac\n"
                                       "done\n"
                                       "exec '%4' \"$@\"\n")
                                   .arg(base->path(), calls, root, realTar);
        QVERIFY(writeFile(bin + "/tar", script.toLocal8Bit(), k0755));
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toLocal8Bit() + ":" + oldPath);
        kplat::installLinux();
        const bool ok = runInstaller();
        // PATH and the simulated runner are put back before the first check, because a failing
        // check leaves the function at once and the following tests would inherit the fake tar.
        // The result is kept in ok until then.
        qputenv("PATH", oldPath);
        sim::install();

        const QStringList args = QString::fromLocal8Bit(readFile(calls)).split('\n', Qt::SkipEmptyParts);
        for (const QString& a : args)
            QVERIFY2(!a.startsWith('/') || a.startsWith(root + "/"), qPrintable(a));
        // Guards the loop above, which would also pass if the script had never been called and
        // nothing had been recorded.
        QVERIFY(args.contains("-czf") && args.contains("-xzf"));
        QVERIFY(ok);
        QCOMPARE(readFile(fs("/root/Kesta/kesta_1_2_4")), QByteArray("new program"));
        QVERIFY(tarList(fs("/root/restore/kesta_1_2_3.ks2")).contains("root/Kesta/kesta_1_2_3"));
        QVERIFY(QDir(outside).isEmpty());
    }

    // The update as its own process, stopped at each rename it makes (strace stops it at
    // the call, before the rename is carried out) or with that one rename failing: killed,
    // the instrument still starts with one release's launcher files and keys, and its
    // start-up leaves no work copy; failed, everything is as it was.
    void killedOrFailedAtEveryRename_data()
    {
        QTest::addColumn<bool>("kill");
        QTest::newRow("killed") << true;
        QTest::newRow("rename fails") << false;
    }

    void killedOrFailedAtEveryRename()
    {
        QFETCH(bool, kill);
        const QString strace = QStandardPaths::findExecutable("strace");
        if (strace.isEmpty())
            QSKIP("strace is needed (scripts/install-deps.sh)");
        QVERIFY(writeFile(src + "/kesta_1_2_4", "new program"));
        QVERIFY(writeFile(src + "/lensbench", "new lensbench"));
        QVERIFY(writeFile(src + "/tovi_1_0_1", "new tovi"));
        QVERIFY(writeFile(src + "/rivirorod", "new launcher"));
        QVERIFY(writeFile(src + "/tovi.sh", "new profile"));
        const QString package = base->path() + "/kesta_1_2_4.ks2";
        QVERIFY(runTool("tar", {"-czf", package, "-C", src, "kesta_1_2_4", "lensbench", "tovi_1_0_1", "rivirorod",
                                "tovi.sh"}));
        const QString renames = "rename,renameat,renameat2";
        QStringList faults;
        int newAfter = 0;
        int n = 1;
        for (;; ++n) {
            QVERIFY2(n < 100, "the update never ran to its end");
            const QString r = base->path() + QString("/cut-%1").arg(n);
            layOutRelease(r);
            QVERIFY(itest::layOutInstallation(r));
            QVERIFY(QDir().mkpath(r + "/mnt"));
            QVERIFY(QFile::copy(package, r + "/mnt/kesta_1_2_4.ks2"));
            const QStringList before = snapshot(r, {"/root/Kesta", "/root/Tovi", "/etc"});
            const QString log = base->path() + QString("/strace-%1.txt").arg(n);
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("KESTA_ROOT", r);
            env.insert("KESTA_PLATFORM", "sim");
            // The leak check of a sanitizer build cannot run under ptrace (it fails the exit).
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(strace, {"-f", "-o", log, "-e", "trace=" + renames, "-e",
                             QString("inject=%1:%2:when=%3").arg(renames, kill ? "signal=KILL" : "error=EIO").arg(n),
                             UPDATE_INSTALLER, "/mnt/kesta_1_2_4.ks2", "1.2.4", "19-12-2026 10:01"});
            QVERIFY(p.waitForFinished(120000));
            const QByteArray trace = readFile(log);
            const bool killed = p.exitStatus() == QProcess::CrashExit || trace.contains("killed by SIGKILL");
            if (!killed && !trace.contains("INJECTED")) {
                // The nth rename never came: every one before it was a cut point.
                QCOMPARE(p.exitStatus(), QProcess::NormalExit);
                QCOMPARE(p.exitCode(), 0);
                bool isNew = false;
                QCOMPARE(unstartable(r, isNew), QStringList());
                QVERIFY(isNew);
                break;
            }
            QStringList wrong;
            QByteArray at;
            for (const QByteArray& line : trace.split('\n'))
                if (line.contains("INJECTED") || line.endsWith(" = ?"))
                    at = line.mid(line.indexOf("rename"));
            if (kill) {
                bool isNew = false;
                wrong = unstartable(r, isNew);
                if (isNew && newAfter == 0)
                    newAfter = n;
                if (!kestaStarts(r))
                    wrong << "kesta does not start";
                // The staging folder may hold the extracted package: the next update
                // removes it before anything else.
                for (const char* d : {"/root/Kesta", "/root/Tovi", "/etc/profile.d", "/root/restore",
                                      kupdate::kStagingDir})
                    wrong += workCopiesIn(r + d);
            } else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 1) {
                wrong << "the update went on";
            } else {
                // The settings writer's lock file stays once a write has begun.
                QStringList after;
                for (const QString& line : snapshot(r, {"/root/Kesta", "/root/Tovi", "/etc"}))
                    if (!line.startsWith("/root/Kesta/.Kesta.ini.lock "))
                        after << line;
                for (const QString& line : after)
                    if (!before.contains(line))
                        wrong << "now " + line.left(120);
                for (const QString& line : before)
                    if (!after.contains(line))
                        wrong << "gone " + line.left(120);
            }
            if (!wrong.isEmpty())
                faults << QString("rename %1 (%2): %3").arg(n).arg(QString::fromLocal8Bit(at), wrong.join("; "));
            QVERIFY(QDir(r).removeRecursively());
        }
        for (const QString& f : faults)
            qInfo("%s", qPrintable(f));
        QVERIFY2(faults.isEmpty(), qPrintable(QString("%1 of %2 cut points").arg(faults.size()).arg(n - 1)));
        QVERIFY2(n > 5, "fewer renames than files installed");
        // The keys are the update's last rename: every cut before it leaves the old release.
        QCOMPARE(newAfter, 0);
        qInfo("%d cut points", n - 1);
    }

    void findPackageOffersOnlyAnotherVersion_data()
    {
        // Versions are compared as exact text, not by order: a lower version is offered as readily
        // as a higher one, and "1.2.4 " with a trailing blank counts as different from "1.2.4".
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("offered");
        QTest::newRow("same version") << "1.2.4" << false;
        QTest::newRow("older running") << "1.2.3" << true;
        QTest::newRow("downgrade") << "1.2.5" << true;
        QTest::newRow("case differs") << "1.2.4 " << true;
    }

    void findPackageOffersOnlyAnotherVersion()
    {
        QFETCH(QString, running);
        QFETCH(bool, offered);
        // One letter is enough content, since the search goes by the file name and does not open
        // the package.
        QVERIFY(writeFile(fs("/mnt/kesta_1_2_4.ks2"), "x"));
        QVERIFY(writeFile(fs("/mnt/readme.txt"), "x"));
        QString path, version;
        QCOMPARE(kupdate::findPackage(running, path, version), offered);
        if (offered) {
            QCOMPARE(path, QString("/mnt/kesta_1_2_4.ks2"));
            QCOMPARE(version, QString("1.2.4"));
        }
    }

    void findPackageTakesTheFirstInDirectoryOrder()
    {
        QString path, version;
        QVERIFY(!kupdate::findPackage("1.2.3", path, version));
        for (const char* name : {"kesta_2_0_0.ks2", "kesta_1_9_0.ks2", "kesta_3_1_0.ks2"})
            QVERIFY(writeFile(fs(QString("/mnt/") + name), "x"));
        // Unsorted order depends on the file system, so the expected name is read from the same
        // folder and not written down. Neither the highest version nor the alphabet decides.
        const QString first = QDir(fs("/mnt")).entryList({"kesta_*.ks2"}, QDir::Files, QDir::Unsorted).first();
        QVERIFY(kupdate::findPackage("1.2.3", path, version));
        QCOMPARE(path, "/mnt/" + first);
        QCOMPARE(kupdate::versionFromPackageName("kesta_1_2_3.ks2"), QString("1.2.3"));
        QCOMPARE(kupdate::programNameForVersion("1.2.3"), QString("kesta_1_2_3"));
        QVERIFY(kupdate::matchesVersioned("kesta_1_2_3", "kesta_"));
        // The parts between the underscores may be empty, but their number counts: "kesta___" has
        // two separators after the prefix, "kesta_1_2" only one.
        QVERIFY(kupdate::matchesVersioned("kesta___", "kesta_"));
        QVERIFY(!kupdate::matchesVersioned("kesta_1_2", "kesta_"));
    }

    void aVersionThatNamesNoProgramIsRefusedBeforeAnythingChanges()
    {
        standardPackage();
        const QStringList before = snapshot(root, {"/root", "/etc"});
        // The package is good in both calls, so the version alone causes the refusal: the first
        // has too few parts, the second has enough dots but also slashes. The snapshot includes
        // /root/restore, so not even a backup may have been made.
        QVERIFY(!runInstaller("/mnt/kesta_1_2_4.ks2", "1.2"));
        QVERIFY(!runInstaller("/mnt/kesta_1_2_4.ks2", "../../x.y.z"));
        QCOMPARE(snapshot(root, {"/root", "/etc"}), before);
    }

    // The wizard: its pages and buttons, the thread's result, theApp for the setup menu.
    void wizardPages_data()
    {
        // As the test uses them, page 1 means nothing to install, 2 asks for confirmation, 3 is
        // the running update, 4 its success and 5 its failure. The bad package still reaches page
        // 2, because the search does not look inside it.
        QTest::addColumn<QString>("stick");
        QTest::addColumn<int>("firstPage");
        QTest::addColumn<int>("lastPage");
        QTest::newRow("no package") << "none" << 1 << 1;
        QTest::newRow("same version") << "same" << 1 << 1;
        QTest::newRow("good package") << "good" << 2 << 4;
        QTest::newRow("bad package") << "bad" << 2 << 5;
    }

    void wizardPages()
    {
        QFETCH(QString, stick);
        QFETCH(int, firstPage);
        QFETCH(int, lastPage);
        if (stick == "same") {
            QVERIFY(writeFile(src + "/kesta_1_2_3", "same"));
            makePackage("kesta_1_2_3.ks2", {"kesta_1_2_3"});
        } else if (stick == "good") {
            standardPackage();
        } else if (stick == "bad") {
            QVERIFY(writeFile(fs("/mnt/kesta_1_2_4.ks2"), "this is no archive"));
        }
        UpdateSoftwareDlg dlg;
        dlg.show();
        auto* start = dlg.findChild<QPushButton*>("BUTTON_START");
        auto* cancel = dlg.findChild<QPushButton*>("BUTTON_CANCEL");
        auto* exitButton = dlg.findChild<QPushButton*>("BUTTON_EXIT");
        auto* restart = dlg.findChild<QPushButton*>("BUTTON_RESTART");
        QVERIFY(start && cancel && exitButton && restart);
        QCOMPARE(dlg.geometry(), QRect(156, 90, 480, 299));
        QCOMPARE(dlg.currentPage(), 0);
        QVERIFY(start->isVisible() && cancel->isVisible() && !exitButton->isVisible() && !restart->isVisible());

        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(dlg.currentPage(), firstPage);
        if (firstPage == 1) {
            QVERIFY(!start->isVisible() && !cancel->isVisible() && exitButton->isVisible());
            QCOMPARE(theApp.softwareVersion, QString("1.2.3"));
            return;
        }
        QVERIFY(start->isVisible() && cancel->isVisible() && !exitButton->isVisible());
        QVERIFY(start->styleSheet().contains("popup_ok_on.png"));

        // The clock turns to the next minute while the update runs (at its unpacking, well
        // before the files are in): the time recorded is the one when it ends.
        sim::setCommandHandler("tar", [](const QString& program, const QStringList& args) {
            theApp.setDateText("19-12-2026 10:01");
            return sim::runInRoot(program, args);
        });
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(dlg.currentPage(), 3);
        QVERIFY(!start->isVisible() && !cancel->isVisible() && !exitButton->isVisible() && !restart->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return dlg.currentPage() != 3; }, 60000));
        QCOMPARE(dlg.currentPage(), lastPage);
        if (lastPage == 4) {
            QVERIFY(restart->isVisible() && !exitButton->isVisible());
            QCOMPARE(theApp.softwareVersion, QString("1.2.4"));
            QCOMPARE(theApp.softwareUpdateTime, QString("19-12-2026 10:01"));
            QCOMPARE(QString::fromStdString(ksettings::read(ksettings::kSoftwareUpdateTime)),
                     QString("19-12-2026 10:01"));
            // RESTART: the reboot page, which ends kesta with the reboot status.
            int status = -1;
            kapp::setExitHandler([&](int s) {
                status = s;
                if (auto* page = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    page->done(0);
            });
            QTest::mouseClick(restart, Qt::LeftButton);
            kapp::setExitHandler(nullptr);
            QCOMPARE(status, int(kapp::ExitReboot));
            QVERIFY(!restart->isEnabled());
        } else {
            QVERIFY(exitButton->isVisible() && !restart->isVisible());
            QCOMPARE(theApp.softwareVersion, QString("1.2.3"));
            QCOMPARE(QString::fromStdString(ksettings::read(ksettings::kVersion)), QString("1.2.3"));
            QCOMPARE(QString::fromStdString(ksettings::read(ksettings::kSoftwareUpdateTime)),
                     QString("01-01-2026 08:00"));
        }
    }
};

// Supplies main with the application object that the wizard's widgets need. The class is declared
// in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(SoftwareUpdateTest)
#include "test_software_update.moc"
