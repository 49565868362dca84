// Power cuts through the running programs: kesta and lensbench as child processes on
// the simulated instrument under Xvfb, killed by strace at the Nth rename of an action
// (the moment a replace would land), then started again. Each file the action writes
// is then wholly old or wholly new (in the action's order), the program comes up, and
// no work copy is left. And the start-up clean-up itself: it takes the work copies of
// the folders kesta writes, and nothing else.
#include "program_under_xvfb.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using ptest::readAll;
using ptest::waitFor;
using ptest::writeAll;
using ptest::ProgramUnderXvfb;

// ---------------------------------------------------------------- kesta

class Kesta : public ProgramUnderXvfb {
protected:
    // Started and idle on the home screen: the start-up's own writes are done (its
    // last is the shell-mode flag, "0").
    void startToHome()
    {
        writeAll(at("/root/Tovi/RiviRorod.ini"), "[ShellMode]\nOn=1\n");
        ASSERT_NO_FATAL_FAILURE(start(QStringLiteral(KESTA_PROGRAM)));
        ASSERT_TRUE(waitFor([&] { return shown("HomeDlg", 800, 480); }, 30000));
        ASSERT_TRUE(
            waitFor([&] { return readAll(at("/root/Tovi/RiviRorod.ini")) == "[ShellMode]\nOn=0\n"; }, 10000));
    }
    // Started again after the cut: it reaches the home screen and leaves no work copy.
    void restartsClean()
    {
        ASSERT_NO_FATAL_FAILURE(startToHome());
        EXPECT_EQ(workCopies(), QStringList());
        stopProgram();
    }
};

// The clean-up at start: the work copies of the folders kesta writes go, other
// names (old work names of other programs, folders, the package being installed) stay.
TEST_F(Kesta, StartRemovesTheWorkCopiesOfItsFoldersAndNothingElse)
{
    const QStringList work{"/root/Kesta/Kesta.ini.kesta-part", "/root/Kesta/Protocol_u_BF.ini.kesta-part",
                           "/root/Tovi/rivirorod.kesta-part", "/etc/profile.d/tovi.sh.kesta-part",
                           "/root/restore/kesta_1_0_1.ks2.kesta-part", "/root/kesta_update/kesta_1_0_1.kesta-part",
                           "/etc/logrotate.conf.kesta-part", "/etc/logrotate.d/rsyslog.kesta-part"};
    const QStringList kept{"/root/Kesta/Kesta.ini.tmp.aB3xYz", "/root/Kesta/notes.kesta-part.txt",
                           "/root/kesta_update/kesta_1_0_1", "/root/Kesta/SaveDrafts/A1.pdf.kesta-part",
                           "/mnt/S1/S1.pdf.kesta-part"};
    for (const QString& f : work + kept)
        writeAll(at(f), "left");
    const QByteArray mainIni = readAll(at("/root/Kesta/Kesta.ini"));
    ASSERT_NO_FATAL_FAILURE(startToHome());
    for (const QString& f : work)
        EXPECT_FALSE(QFile::exists(at(f))) << f.toStdString();
    for (const QString& f : kept)
        EXPECT_TRUE(QFile::exists(at(f))) << f.toStdString();
    EXPECT_EQ(readAll(at("/root/Kesta/Kesta.ini")), mainIni);
}

struct CutCase {
    const char* name;
    int rename;  // the rename the cut falls on; beyond the action's last, the action ends whole
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string cutCaseName(const ::testing::TestParamInfo<CutCase>& i)
{
    return i.param.name;
}

class KestaCut : public Kesta, public ::testing::WithParamInterface<CutCase> {};
// An action of one rename.
class KestaOneRenameCut : public KestaCut {};

// LOAD of a user protocol whose file lacks six of its keys: the protocol's file,
// then the current name in Kesta.ini. Each cut leaves both old, the file new with
// the old name (the old protocol stays current, its file untouched), or both new.
TEST_P(KestaCut, LoadOnTheProtocolScreen)
{
    const QString protocol = at("/root/Kesta/Protocol_u_BF.ini");
    const QString mainIni = at("/root/Kesta/Kesta.ini");
    writeAll(protocol, "[Noise Reduction]\nReduction=8\n");
    const QByteArray protocolBefore = readAll(protocol);
    const QByteArray mainBefore = readAll(mainIni);
    ASSERT_TRUE(mainBefore.contains("[Protocol Name]\nName=DEFAULT\n"));
    ASSERT_NO_FATAL_FAILURE(startToHome());
    click(400 + 98, 97 + 187);  // PROTOCOL
    ASSERT_TRUE(waitFor([&] { return shown("Dialog", 800, 480); }, 10000));
    click(2 + 99, 116 + 2 * 40 + 20);  // the third row: u
    ASSERT_NO_FATAL_FAILURE(cutAtRename(GetParam().rename));
    click(2 + 99, 400 + 39);  // LOAD
    // Uncut, LOAD ends with its popup, shown once both files are written.
    const bool killed = killedByTheCut(30000, [&] { return shown("Dialog", 480, 299, 156, 90); });
    EXPECT_EQ(killed, GetParam().rename <= 2);
    stopProgram();

    const QByteArray protocolNow = readAll(protocol);
    const QByteArray mainNow = readAll(mainIni);
    const bool protocolNew = protocolNow.contains("[Dilution Factor]\nFactor=2\n") &&
                             protocolNow.contains("[Noise Reduction]\nReduction=8\n") &&
                             protocolNow.contains("[Max Cell Size]\nSize=60\n");
    const bool mainNew = mainNow == QByteArray(mainBefore).replace("Name=DEFAULT", "Name=u");
    EXPECT_TRUE(protocolNew || protocolNow == protocolBefore) << protocolNow.constData();
    EXPECT_TRUE(mainNew || mainNow == mainBefore) << mainNow.constData();
    EXPECT_EQ(protocolNew, GetParam().rename >= 2);
    EXPECT_EQ(mainNew, GetParam().rename >= 3);
    ASSERT_NO_FATAL_FAILURE(restartsClean());
}

// The autofocus calibration's time and both lens centres: one rename.
TEST_P(KestaOneRenameCut, AutofocusCalibration)
{
    const QString mainIni = at("/root/Kesta/Kesta.ini");
    const QByteArray before = readAll(mainIni);
    ASSERT_TRUE(before.contains("[Liquid Lens Center Position2]\nValue=1500\n"));
    ASSERT_NO_FATAL_FAILURE(startToHome());
    click(600 + 98, 97 + 187);  // SETUP
    ASSERT_TRUE(waitFor([&] { return shown("Dialog", 800, 480); }, 10000));
    click(2 + 99, 324 + 40);  // CALIBRATE AUTOFOCUS
    ASSERT_TRUE(waitFor([&] { return shown("Dialog", 480, 299, 156, 90); }, 10000));
    ASSERT_NO_FATAL_FAILURE(cutAtRename(GetParam().rename));
    click(156 + 20 + 66, 90 + 214 + 21);  // COUNTING
    // Uncut, the one replace is the calibration's last step.
    const bool killed = killedByTheCut(30000, [&] { return readAll(mainIni) != before; });
    EXPECT_EQ(killed, GetParam().rename == 1);
    stopProgram();

    // The lens stands where start-up put it, at the centre of before: the time tells.
    const QByteArray now = readAll(mainIni);
    if (GetParam().rename == 1) {
        EXPECT_EQ(now, before);
    } else {
        EXPECT_TRUE(now.startsWith("[Autofocus Update Time]\nTime=\"")) << now.constData();
        EXPECT_TRUE(now.contains("[Liquid Lens Center Position]\nValue=1500\n")) << now.constData();
        EXPECT_TRUE(now.contains("[Liquid Lens Center Position2]\nValue=1500\n")) << now.constData();
    }
    ASSERT_NO_FATAL_FAILURE(restartsClean());
}

// DELETE of the current user protocol: DEFAULT is stored as current first, then the
// file goes. A cut at the rename leaves the protocol and its name as they were, never
// a current protocol without its file.
TEST_P(KestaOneRenameCut, DeleteOnTheProtocolScreen)
{
    const QString protocol = at("/root/Kesta/Protocol_u_BF.ini");
    const QString mainIni = at("/root/Kesta/Kesta.ini");
    writeAll(protocol, "[Noise Reduction]\nReduction=8\n");
    const QByteArray mainBefore = readAll(mainIni).replace("Name=DEFAULT", "Name=u");
    writeAll(mainIni, mainBefore);
    ASSERT_NO_FATAL_FAILURE(startToHome());
    click(400 + 98, 97 + 187);  // PROTOCOL: u is current, so selected
    ASSERT_TRUE(waitFor([&] { return shown("Dialog", 800, 480); }, 10000));
    click(400 + 99, 400 + 39);  // DELETE
    ASSERT_TRUE(waitFor([&] { return shown("Dialog", 480, 299, 156, 90); }, 10000));
    ASSERT_NO_FATAL_FAILURE(cutAtRename(GetParam().rename));
    click(156 + 53 + 66, 90 + 214 + 21);  // OK
    // Uncut, the file goes after the replace.
    const bool killed = killedByTheCut(30000, [&] { return !QFile::exists(protocol); });
    EXPECT_EQ(killed, GetParam().rename == 1);
    stopProgram();

    if (GetParam().rename == 1) {
        EXPECT_TRUE(QFile::exists(protocol));
        EXPECT_EQ(readAll(mainIni), mainBefore);
    } else {
        EXPECT_FALSE(QFile::exists(protocol));
        EXPECT_EQ(readAll(mainIni), QByteArray(mainBefore).replace("Name=u", "Name=DEFAULT"));
    }
    ASSERT_NO_FATAL_FAILURE(restartsClean());
}

INSTANTIATE_TEST_SUITE_P(Renames, KestaCut,
                         ::testing::Values(CutCase{"AtRename1", 1}, CutCase{"AtRename2", 2}, CutCase{"AtRename3", 3}),
                         cutCaseName);
INSTANTIATE_TEST_SUITE_P(Renames, KestaOneRenameCut,
                         ::testing::Values(CutCase{"AtRename1", 1}, CutCase{"AtRename2", 2}), cutCaseName);

// ---------------------------------------------------------------- lensbench

class LensbenchCut : public ProgramUnderXvfb, public ::testing::WithParamInterface<CutCase> {
protected:
    void startWindow()
    {
        ASSERT_NO_FATAL_FAILURE(start(QStringLiteral(LENSBENCH_PROGRAM)));
        ASSERT_TRUE(waitFor([&] { return shown("LensbenchDlg", 800, 480); }, 30000));
    }
};

// Save INI: the ten registers of the mode and the slide step, one rename.
TEST_P(LensbenchCut, SaveIni)
{
    // The file lensbench opens with (trypan blue), short of eight registers and the step.
    const QString cal = at("/root/Kesta/Calibration_CUS.ini");
    const QByteArray before = "[1280]\n0x3501=0x07\n0x3502=0xD0\n; factory run 7\n";
    writeAll(cal, before);
    ASSERT_NO_FATAL_FAILURE(startWindow());
    click(720, 55);  // CAMERA
    ASSERT_NO_FATAL_FAILURE(cutAtRename(GetParam().rename));
    click(760, 391);  // Save INI
    const bool killed = killedByTheCut(30000, [&] { return readAll(cal) != before; });
    EXPECT_EQ(killed, GetParam().rename == 1);
    stopProgram();

    const QByteArray now = readAll(cal);
    if (GetParam().rename == 1)
        EXPECT_EQ(now, before);
    else
        EXPECT_EQ(now.toStdString(), "[1280]\n0x3501=0x07\n0x3502=0xD0\n; factory run 7\n0x350A=0x00\n0x350B=0x00\n"
                                     "0x3400=0x00\n0x3401=0x00\n0x3402=0x00\n0x3403=0x00\n0x3404=0x00\n0x3405=0x00\n"
                                     "[SLIDE STEP]\nVALUE=108\n");
    ASSERT_NO_FATAL_FAILURE(startWindow());
    EXPECT_EQ(workCopies(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Renames, LensbenchCut,
                         ::testing::Values(CutCase{"AtRename1", 1}, CutCase{"AtRename2", 2}), cutCaseName);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
