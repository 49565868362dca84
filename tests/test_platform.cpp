#include "Commands.h"
#include "Log.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct RootGuard {
    explicit RootGuard(const QString& r) { qputenv("KESTA_ROOT", r.toLocal8Bit()); }
    ~RootGuard() { qunsetenv("KESTA_ROOT"); }
};

TEST(Paths, PrefixesAbsolutePathsOnly)
{
    {
        RootGuard g("/tmp/instrument/");
        EXPECT_EQ(kplat::path(QString("/root/Kesta/Kesta.ini")), "/tmp/instrument/root/Kesta/Kesta.ini");
        EXPECT_EQ(kplat::path(std::string("/mnt")), "/tmp/instrument/mnt");
        EXPECT_EQ(kplat::path(QString("relative/file")), "relative/file");
        EXPECT_EQ(kplat::appDir(), "/tmp/instrument/root/Kesta");
    }
    qunsetenv("KESTA_ROOT");
    EXPECT_EQ(kplat::path(QString("/root/errlog")), "/root/errlog");
}

TEST(ErrorLog, AppendsStampedLinesWithShellSpecialCharacters)
{
    QTemporaryDir dir;
    RootGuard g(dir.path());
    QDir().mkpath(dir.path() + "/root");
    kplat::appendErrorLog(" Camera open fail(HomeDlg::openCamera())");
    kplat::appendErrorLog(" !!! $HOME `x` \"q\"");
    QFile f(dir.path() + "/root/errlog");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_EQ(lines[0].size(), 15 + 40);
    EXPECT_EQ(lines[0].mid(8, 1), "_");
    EXPECT_TRUE(lines[0].endsWith(" Camera open fail(HomeDlg::openCamera())"));
    EXPECT_TRUE(lines[1].endsWith(" !!! $HOME `x` \"q\""));
}

TEST(Commands, RecordingRunnerRecordsAndAnswers)
{
    auto rec = std::make_shared<kplat::RecordingRunner>();
    rec->setHandler([](const QString& p, const QStringList&) {
        kplat::CommandResult r;
        r.started = true;
        r.exitCode = p == "false" ? 1 : 0;
        r.out = "answer";
        return r;
    });
    kplat::setCommandRunner(rec);
    EXPECT_EQ(kplat::commands().run("mount", {"/dev/sda1", "/mnt"}).out, "answer");
    EXPECT_EQ(kplat::commands().run("false", {}).exitCode, 1);
    EXPECT_EQ(rec->callLines(), (QStringList{"mount /dev/sda1 /mnt", "false"}));
    kplat::setCommandRunner(kplat::makeProcessRunner());
}

TEST(Commands, ProcessRunnerPassesArgumentsVerbatim)
{
    auto r = kplat::makeProcessRunner()->run("/bin/echo", {"a b", "$(x)", ";"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "a b $(x) ;\n");
    EXPECT_FALSE(kplat::makeProcessRunner()->run("/nonexistent/program", {}).started);
}

}  // namespace
