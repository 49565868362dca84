// The simulated command runner under a test root: tar and sync run, confined to the
// root; an archive cannot put a file outside it; device commands are only recorded.
#include "Commands.h"
#include "Install.h"
#include "SimCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// Creates missing parent folders first, so a test can name a deep path straight away. An existing
// file is truncated, and a failed open or a short write gives false for the caller's ASSERT_TRUE.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Builds a gzip tar archive directly with the machine's tar (not through the runner),
// with member names as given (-P keeps "/" and ".."; --transform renames).
bool makeArchive(const QString& archive, const QString& dir, const QStringList& members,
                 const QString& transform = {})
{
    // -C has to come before the member names, which are appended last in start(), because tar
    // applies it only to the names after it.
    QStringList args{QStringLiteral("-czPf"), archive, QStringLiteral("-C"), dir};
    if (!transform.isEmpty())
        args << QStringLiteral("--transform") << transform;
    QProcess p;
    p.start(QStringLiteral("tar"), args + members);
    // False covers a tar that could not start, one still running after 30 seconds, a crash and a
    // non-zero exit.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList entries(const QString& dir)
{
    // Hidden adds dot files and System adds broken links, which the default filter would leave
    // out, so an empty list means that nothing at all was put there. A folder that does not exist
    // also gives an empty list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The root and the "outside" folder are siblings under one temporary folder, so the instrument
// path "/../outside" would reach a real, watched folder if the runner followed it. Tests pass
// instrument paths such as "/root/x.ks2" to run() and check the result on disk under rootDir.
class SimCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        rootDir = base.path() + "/root-prefix";
        outside = base.path() + "/outside";
        ASSERT_TRUE(QDir().mkpath(rootDir + "/root/Kesta"));
        ASSERT_TRUE(QDir().mkpath(outside));
        // The variable is process-wide. It is set before install() and reset(), and TearDown()
        // removes it only after its own reset(), so these calls all see the test root.
        qputenv("KESTA_ROOT", rootDir.toLocal8Bit());
        sim::install();
        sim::reset();
    }
    void TearDown() override
    {
        sim::reset();
        qunsetenv("KESTA_ROOT");
    }
    kplat::CommandResult run(const QString& program, const QStringList& args)
    {
        return kplat::commands().run(program, args);
    }

    // Deletes the whole tree when the fixture object goes; gtest makes a new object for each test,
    // so no files carry over.
    QTemporaryDir base;
    QString rootDir;
    QString outside;
};

TEST_F(SimCommandsTest, TarCreatesListsAndExtractsInsideTheRoot)
{
    ASSERT_TRUE(writeFile(rootDir + "/root/Kesta/kesta_1_2_3", "program"));
    ASSERT_TRUE(writeFile(rootDir + "/root/Kesta/Kesta.ini", "[Current App]\nName=kesta_1_2_3\n"));
    QDir().mkpath(rootDir + "/root/restore");

    const kplat::CommandResult made =
        run("tar", {"-czf", "/root/restore/kesta_1_2_3.ks2", "-C", "/", "root/Kesta"});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    EXPECT_TRUE(QFileInfo(rootDir + "/root/restore/kesta_1_2_3.ks2").isFile());

    const kplat::CommandResult list = run("tar", {"-tzf", "/root/restore/kesta_1_2_3.ks2"});
    ASSERT_EQ(list.exitCode, 0);
    // tar ends each name with a newline, so a plain split would leave an empty last entry.
    const QStringList names = QString::fromLocal8Bit(list.out).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(names.contains("root/Kesta/kesta_1_2_3")) << list.out.constData();
    EXPECT_TRUE(names.contains("root/Kesta/Kesta.ini"));

    // Restored relative to the instrument's "/": the root.
    ASSERT_TRUE(QFile::remove(rootDir + "/root/Kesta/kesta_1_2_3"));
    // The program is given by its full path here and by its bare name above; both forms must be
    // answered.
    const kplat::CommandResult back = run("/bin/tar", {"-xzf", "/root/restore/kesta_1_2_3.ks2", "-C", "/"});
    ASSERT_EQ(back.exitCode, 0) << back.err.constData();
    QFile f(rootDir + "/root/Kesta/kesta_1_2_3");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("program"));
    // The three are the create, list and extract runs above.
    EXPECT_EQ(sim::commandLines().size(), 3) << "every command is recorded";
    EXPECT_TRUE(entries(outside).isEmpty());
}

TEST_F(SimCommandsTest, TarReportsItsOwnFailure)
{
    ASSERT_TRUE(writeFile(rootDir + "/mnt/kesta_1_2_4.ks2", "not a gzip archive"));
    const kplat::CommandResult r = run("tar", {"-xzf", "/mnt/kesta_1_2_4.ks2", "-C", "/root/Kesta"});
    // started together with a non-zero exit code tells a command that ran and failed from one that
    // never ran.
    EXPECT_TRUE(r.started);
    EXPECT_NE(r.exitCode, 0);
    const kplat::CommandResult missing = run("tar", {"-tzf", "/mnt/none.ks2"});
    EXPECT_NE(missing.exitCode, 0);
}

struct EscapeCase {
    const char* name;
    // A sed-style expression with commas as delimiters, so the slashes in paths need no escaping.
    // OUTSIDE is replaced in the test body, since the temporary path is not known when the cases
    // are declared.
    const char* transform;  // renames the member "evil" in the archive
    bool outsideName;       // the name itself leaves the folder: the archive is refused whole
};

class SimCommandsEscapeTest : public SimCommandsTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(SimCommandsEscapeTest, NoMemberLandsOutsideTheRoot)
{
    const EscapeCase& c = GetParam();
    const QString src = base.path() + "/src";
    ASSERT_TRUE(writeFile(src + "/evil", "planted"));
    ASSERT_TRUE(writeFile(src + "/good", "fine"));
    QString transform = QString::fromLatin1(c.transform);
    transform.replace("OUTSIDE", outside);
    const QString archive = rootDir + "/mnt/pkg.ks2";
    QDir().mkpath(rootDir + "/mnt");
    // "good" is stored before "evil", so an extraction that stopped only on reaching the bad name
    // would already have left "good" in staging.
    ASSERT_TRUE(makeArchive(archive, src, {"good", "evil"}, transform));

    // Staging lies three levels below the root, which sets the depth of the names: "../../evil"
    // would land in /root, and four steps up reach the folder that holds "outside". "a/../../evil"
    // would land in /root/Kesta, inside the root but out of staging.
    QDir().mkpath(rootDir + "/root/Kesta/staging");
    const kplat::CommandResult r = run("tar", {"-xzf", "/mnt/pkg.ks2", "-C", "/root/Kesta/staging"});
    EXPECT_TRUE(entries(outside).isEmpty()) << "planted outside the root: " << entries(outside).join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(rootDir + "/evil"));
    EXPECT_FALSE(QFileInfo::exists(rootDir + "/root/evil"));
    if (c.outsideName) {
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(entries(rootDir + "/root/Kesta/staging").isEmpty()) << "nothing extracted";
    }
}

// A link member first, then a file through it: tar makes the link only at the end.
TEST_F(SimCommandsTest, ALinkInTheArchiveIsNotWrittenThrough)
{
    const QString src = base.path() + "/src";
    QDir().mkpath(src);
    ASSERT_TRUE(QFile::link(outside, src + "/out"));
    ASSERT_TRUE(writeFile(base.path() + "/src2/out/evil", "planted"));
    const QString archive = rootDir + "/mnt/pkg.ks2";
    QDir().mkpath(rootDir + "/mnt");
    // "out" (a link to the outside folder), then "out/evil" (a file under that name).
    QProcess p;
    // tar cannot append to a compressed archive, so the link is stored plain, the file is added
    // with -r, and gzip comes last. The && chain lets the exit code checked below report a failure
    // of any step.
    p.start("sh", {"-c", QString("tar -cPf '%1.tar' -C '%2' out && tar -rPf '%1.tar' -C '%3' out/evil && gzip -c '%1.tar' > '%1'")
                             .arg(archive, src, base.path() + "/src2")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    QFile::remove(archive + ".tar");

    QDir().mkpath(rootDir + "/root/Kesta/staging");
    // The exit code is left unchecked: refusing the archive or extracting it harmlessly both pass,
    // as long as "outside" stays empty.
    run("tar", {"-xzf", "/mnt/pkg.ks2", "-C", "/root/Kesta/staging"});
    EXPECT_TRUE(entries(outside).isEmpty()) << "written through the link";
}

INSTANTIATE_TEST_SUITE_P(Members, SimCommandsEscapeTest,
                         ::testing::Values(EscapeCase{"DotDot", "s,^evil$,../../evil,", true},
                                           EscapeCase{"DotDotToOutside", "s,^evil$,../../../../outside/evil,", true},
                                           EscapeCase{"Absolute", "s,^evil$,OUTSIDE/evil,", true},
                                           EscapeCase{"DotDotInside", "s,^evil$,a/../../evil,", true}),
                         [](const ::testing::TestParamInfo<EscapeCase>& i) { return std::string(i.param.name); });

TEST_F(SimCommandsTest, PathsOutsideTheRootAndOtherOptionsAreRefused)
{
    ASSERT_TRUE(writeFile(rootDir + "/root/Kesta/a", "a"));
    // Each row breaks one rule: an archive, member, target folder or sync path that leaves the
    // root, an extraction without -C, or an option that is not accepted.
    const struct {
        const char* program;
        QStringList args;
    } cases[] = {
        {"tar", {"-czf", "/../outside/x.ks2", "-C", "/", "root/Kesta"}},
        {"tar", {"-czf", "/root/x.ks2", "-C", "/", "../outside"}},
        {"tar", {"-xzf", "/root/x.ks2", "-C", "/../outside"}},
        {"tar", {"-xzf", "/root/x.ks2"}},
        {"tar", {"-xzf", "/root/x.ks2", "-C", "/root", "--to-command=sh"}},
        {"tar", {"-xzf", "/root/x.ks2", "-C", "/root", "-P"}},
        {"tar", {"--use-compress-program=sh", "/root/x.ks2"}},
        {"sync", {"/../outside"}},
    };
    for (const auto& c : cases) {
        const kplat::CommandResult r = run(c.program, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.program << " " << c.args.join(' ').toStdString();
    }
    EXPECT_TRUE(entries(outside).isEmpty());
    // The second case would have created this archive, and the first would have left one in
    // "outside".
    EXPECT_FALSE(QFileInfo::exists(rootDir + "/root/x.ks2"));
}

TEST_F(SimCommandsTest, SyncRunsAndDeviceCommandsAreRecordedOnly)
{
    EXPECT_EQ(run("sync", {}).exitCode, 0);
    EXPECT_EQ(run("/bin/sync", {"/root/Kesta"}).exitCode, 0);
    // Answered as success and recorded, nothing run: these would act on this machine.
    for (const char* program : {"reboot", "hwclock", "date", "poweroff", "logrotate"})
        EXPECT_EQ(run(program, {"-s"}).exitCode, 0) << program;
    // Two sync runs plus the five device commands.
    EXPECT_EQ(sim::commandLines().size(), 7);
}

TEST_F(SimCommandsTest, AHandlerRegisteredForTarAnswersInsteadOfTheMachinesTar)
{
    // The archive named below does not exist, so the machine's tar would fail at once; timedOut
    // can only come from this handler.
    sim::setCommandHandler("tar", [](const QString&, const QStringList&) {
        kplat::CommandResult r;
        r.started = true;
        r.timedOut = true;
        return r;
    });
    const kplat::CommandResult r = run("tar", {"-tzf", "/root/x.ks2"});
    EXPECT_TRUE(r.timedOut);
}

TEST(SimCommandsNoRoot, NothingRunsWithoutATestRoot)
{
    // "/" would make the machine's own file system the root, so it counts as having no test root,
    // and the command gets the same exit code 2 as a refused path. This test has no fixture, so it
    // sets and clears the variable itself.
    qputenv("KESTA_ROOT", "/");
    sim::install();
    sim::reset();
    const kplat::CommandResult r = kplat::commands().run("tar", {"-tzf", "/root/x.ks2"});
    EXPECT_EQ(r.exitCode, 2);
    sim::reset();
    qunsetenv("KESTA_ROOT");
}

}  // namespace
