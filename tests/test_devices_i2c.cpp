// The I2C command protocol of the small peripherals, the simulated instrument's own
// behaviour (buses, power chip, slide motor, GPIO power line, command runner) and the
// Linux i2c-dev backend where it can run without hardware.
#include "param_names.h"
#include "I2CController.h"
#include "I2cSession.h"
#include "OV5642Camera.h"

#include "Commands.h"
#include "Environment.h"
#include "SimVideo.h"
#include "SimCommands.h"
#include "SimPrinter.h"
#include "SimSysfs.h"
#include "Sysfs.h"
#include "devices_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace i2c_consts;

namespace {

// Base for most tests here: the SimDevices fixture plus one controller and a shortcut to the
// recorded bus traffic. The trace grows with each bus call, so a test that compares whole lists in
// several steps clears it between them.
class Controller : public SimDevices {
protected:
    // Gives the recorded bus calls as text. Open and close lines carry the bus number; transfers
    // add the device address and the bytes in hex, so "write 0 34: 35 A3" is the bytes 0x35 and
    // 0xA3 sent to address 0x34 on bus 0.
    QStringList trace() const { return sim::i2c().traceLines(); }
    I2CController ctl;
};

// ---------------------------------------------------------------- byte traffic

TEST_F(Controller, PowerChipGetsRegisterAndValueOnBusZeroAndReadsItBack)
{
    EXPECT_EQ(ctl.setPMIC(0xA3), I2C_OK);
    EXPECT_EQ(trace(), QStringList({"open 0", "addr 0 34", "write 0 34: 35 A3", "close 0"}));
    sim::i2c().clearTrace();
    unsigned char v = 0;
    EXPECT_EQ(ctl.getPMIC(v), I2C_OK);
    EXPECT_EQ(v, 0xA3);
    // No register number is written before this read: getPMIC gets whatever register the chip's
    // pointer was left on, here 0x35 from the setPMIC call above.
    EXPECT_EQ(trace(), QStringList({"open 0", "addr 0 34", "read 0 34: A3", "close 0"}));
    EXPECT_EQ(sim::pmic().reg(0x35), 0xA3);
}

TEST_F(Controller, VersionQueryWritesTheTypeCharacterThenReads)
{
    unsigned char v = 0;
    // The version type travels as an ASCII digit and so does the answer: VERSION_MINOR sends 0x31
    // ('1') and the board returns 0x30 ('0'), the middle digit of its start version "1.0.3".
    EXPECT_EQ(ctl.getFirmwareVersion_1(VERSION_MINOR, v), I2C_OK);
    EXPECT_EQ(v, '0');
    EXPECT_EQ(trace(), QStringList({"open 1", "addr 1 41", "write 1 41: 31", "read 1 41: 30", "close 1"}));
    sim::i2c().clearTrace();
    EXPECT_EQ(ctl.getFirmwareVersion_2(VERSION_PATCH, v), I2C_OK);
    EXPECT_EQ(v, '3');
    EXPECT_EQ(trace(), QStringList({"open 1", "addr 1 60", "write 1 60: 32", "read 1 60: 33", "close 1"}));
}

TEST_F(Controller, PowerCommandIsEchoed)
{
    for (unsigned char cmd : {0x20, 0x21, 0x00}) {
        sim::i2c().clearTrace();
        // Starts at a value that is none of the commands, so the comparison below passes only if
        // the call really filled it in.
        unsigned char echo = 0x77;
        EXPECT_EQ(ctl.setControllerBoardPower2(cmd, echo), I2C_OK);
        EXPECT_EQ(echo, cmd);
        EXPECT_EQ(sim::board().powerState(), cmd);
        // arg() prints hex in lower case while the trace uses upper case. The two agree here
        // because none of the three commands has a letter digit; a command such as 0x2A would need
        // toUpper().
        const QString b = QString("%1").arg(cmd, 2, 16, QChar('0'));
        EXPECT_EQ(trace(), QStringList({"open 1", "addr 1 41", "write 1 41: " + b, "read 1 41: " + b, "close 1"}));
    }
    sim::board().setWrongEcho(true);
    unsigned char echo = 0;
    // The transfer itself works, so the result is still I2C_OK. The refusal shows only in the
    // echo, which the caller has to compare with what it sent. The state stays 0x00, the last
    // command of the loop.
    EXPECT_EQ(ctl.setControllerBoardPower2(0x20, echo), I2C_OK);
    EXPECT_NE(echo, 0x20);
    EXPECT_EQ(sim::board().powerState(), 0x00) << "a refused command leaves the state";
}

TEST_F(Controller, LensPositionUsesTheSameEncoding)
{
    // The 12-bit position is sent left-aligned in two bytes after a leading 0x78: 0xABC becomes AB
    // (upper eight bits) and C0 (lower four bits in the high half). Reading reverses this and
    // gives 0xABC = 2748.
    EXPECT_EQ(ctl.setLiquidLensPosition(0xABC), I2C_OK);
    EXPECT_EQ(trace(), QStringList({"open 1", "addr 1 60", "write 1 60: 78 AB C0", "close 1"}));
    unsigned p = 0;
    EXPECT_EQ(ctl.getLiquidLensPosition(p), I2C_OK);
    EXPECT_EQ(p, 2748u);
    // 4096 is the first value that needs a 13th bit. It is refused, and the lens stays at 2748.
    EXPECT_NE(ctl.setLiquidLensPosition(4096), I2C_OK);
    EXPECT_EQ(sim::lens().position(), 2748);
}

// ---------------------------------------------------------------- result codes

enum class Fault { None, BusMissing, AddressFails, NackWrite, NackRead };

// One row of the result-code table: a controller call, the device it talks to, the fault to inject
// and the code expected back. The device is held as a function, so the model is looked up when the
// test runs, not when the table is built.
struct CodeCase {
    const char* name;
    std::function<int(I2CController&)> op;
    int bus;
    std::function<sim::I2cDevice&()> device;
    Fault fault;
    int code;
};

// Lets gtest print a failing row as its name and fault number instead of a dump of the object's
// bytes.
std::ostream& operator<<(std::ostream& os, const CodeCase& c)
{
    return os << c.name << " fault " << static_cast<int>(c.fault);
}

class ResultCodes : public Controller, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ResultCodes, EachFailingStepHasItsCode)
{
    const CodeCase& c = GetParam();
    // Collects the faults that belong to one device. A missing bus and a failing address selection
    // are set on the bus itself, so for those rows this stays at its defaults.
    sim::DeviceFaults f;
    switch (c.fault) {
    case Fault::None: break;
    case Fault::BusMissing: sim::i2c().setBusMissing(c.bus, true); break;
    case Fault::AddressFails: sim::i2c().setAddressSelectFails(true); break;
    case Fault::NackWrite: f.nackWrite = true; break;
    case Fault::NackRead: f.nackRead = true; break;
    }
    c.device().setFaults(f);
    EXPECT_EQ(c.op(ctl), c.code);
    // closed on every path that opened the device
    int opens = 0, closes = 0;
    for (const sim::I2cEvent& e : sim::i2c().trace()) {
        // A failed open yields no descriptor and must not be matched by a close, so only results
        // of zero or more count. A missing bus gives 0 opens and 0 closes, a failed address
        // selection one of each.
        opens += e.kind == sim::I2cEvent::Open && e.result >= 0;
        closes += e.kind == sim::I2cEvent::Close;
    }
    EXPECT_EQ(opens, closes);
}

// Output targets for the table's lambdas, which receive only the controller. The values are not
// checked, since the table is about result codes.
unsigned char g_byte;
unsigned g_pos;

// Crosses nine controller calls with the five fault kinds, giving 45 rows.
std::vector<CodeCase> codeCases()
{
    using D = std::function<sim::I2cDevice&()>;
    // The return type is written out because a deduced one would drop the reference, and the
    // faults have to be set on the shared model rather than on a copy.
    const D board = [] () -> sim::I2cDevice& { return sim::board(); };
    const D lens = [] () -> sim::I2cDevice& { return sim::lens(); };
    const D pmic = [] () -> sim::I2cDevice& { return sim::pmic(); };
    // A controller call with the steps it performs. The two flags say whether it writes and
    // whether it reads, which decides whether a refused write or read can affect it.
    struct Op {
        const char* name;
        std::function<int(I2CController&)> op;
        int bus;
        D dev;
        bool writes, reads;
    };
    const std::vector<Op> ops = {
        {"version1", [](I2CController& c) { return c.getFirmwareVersion_1(VERSION_MAJOR, g_byte); }, 1, board, true, true},
        {"version2", [](I2CController& c) { return c.getFirmwareVersion_2(VERSION_MAJOR, g_byte); }, 1, lens, true, true},
        {"power2", [](I2CController& c) { return c.setControllerBoardPower2(0x21, g_byte); }, 1, board, true, true},
        {"setPower", [](I2CController& c) { return c.setControllerBoardPower(0x21); }, 1, board, true, false},
        {"getPower", [](I2CController& c) { return c.getControllerBoardPower(g_byte); }, 1, board, false, true},
        {"setLens", [](I2CController& c) { return c.setLiquidLensPosition(100); }, 1, lens, true, false},
        {"getLens", [](I2CController& c) { return c.getLiquidLensPosition(g_pos); }, 1, lens, false, true},
        {"setPMIC", [](I2CController& c) { return c.setPMIC(0xA3); }, 0, pmic, true, false},
        {"getPMIC", [](I2CController& c) { return c.getPMIC(g_byte); }, 0, pmic, false, true},
    };
    std::vector<CodeCase> cases;
    for (const Op& o : ops) {
        cases.push_back({o.name, o.op, o.bus, o.dev, Fault::None, I2C_OK});
        cases.push_back({o.name, o.op, o.bus, o.dev, Fault::BusMissing, I2C_OPEN_FAILED});
        cases.push_back({o.name, o.op, o.bus, o.dev, Fault::AddressFails, I2C_ADDRESS_FAILED});
        // A refused write matters only to a call that writes: setPMIC then reports
        // I2C_WRITE_FAILED, while getPMIC, which only reads, still returns I2C_OK. The read row
        // below follows the same rule the other way round.
        cases.push_back({o.name, o.op, o.bus, o.dev, Fault::NackWrite, o.writes ? I2C_WRITE_FAILED : I2C_OK});
        cases.push_back({o.name, o.op, o.bus, o.dev, Fault::NackRead, o.reads ? I2C_READ_FAILED : I2C_OK});
    }
    return cases;
}

// Each call name occurs in five rows and gtest needs unique test names, so the name alone would
// not do as the suffix.
INSTANTIATE_TEST_SUITE_P(Table, ResultCodes, ::testing::ValuesIn(codeCases()),
    testnames::ByNameAndRow());

TEST_F(Controller, UnknownVersionTypeIsCodeFiveAndClosesTheDevice)
{
    // A marker value: it must survive both calls, showing that a rejected type leaves the output
    // untouched.
    unsigned char v = 0x55;
    EXPECT_EQ(ctl.getFirmwareVersion_1(static_cast<VersionType>(3), v), I2C_BAD_VERSION_TYPE);
    EXPECT_EQ(ctl.getFirmwareVersion_2(static_cast<VersionType>(-1), v), I2C_BAD_VERSION_TYPE);
    EXPECT_EQ(v, 0x55);
    // The type is checked only after the device has been opened and addressed, so each call leaves
    // an open and an address line. No write follows, and the close must still happen.
    EXPECT_EQ(trace(), QStringList({"open 1", "addr 1 41", "close 1", "open 1", "addr 1 60", "close 1"}));
}

// ---------------------------------------------------------------- getFirmwareVersion

TEST_F(Controller, VersionComesFromTheBoard)
{
    // Gives the lens a version the board does not have, so an answer taken from the wrong device
    // would show up in the text.
    sim::lens().setVersion("9.9.9");
    std::string v;
    EXPECT_EQ(ctl.getFirmwareVersion(v), I2C_OK);
    EXPECT_EQ(v, "1.0.3");
    sim::board().setVersion("2.4.1");
    EXPECT_EQ(ctl.getFirmwareVersion(v), I2C_OK);
    EXPECT_EQ(v, "2.4.1");
}

TEST_F(Controller, AbsentBoardFallsBackToTheLens)
{
    // An absent device acknowledges nothing, so the first version query to the board already fails
    // and the lens is asked instead.
    sim::DeviceFaults absent;
    absent.absent = true;
    sim::board().setFaults(absent);
    sim::lens().setVersion("1.2.7");
    std::string v = "old";
    EXPECT_EQ(ctl.getFirmwareVersion(v), I2C_OK);
    EXPECT_EQ(v, "1.2.7");
    int lensQueries = 0;
    for (const sim::I2cEvent& e : sim::i2c().trace())
        lensQueries += e.kind == sim::I2cEvent::Write && e.address == 0x60;
    // One query each for major, minor and patch: the lens supplies the whole version, not just the
    // part the board failed to give.
    EXPECT_EQ(lensQueries, 3);
    // Neither answers: the lens's failing write is reported, the text stays.
    sim::lens().setFaults(absent);
    // The successful call above overwrote the text, so the marker is set again before checking
    // that a failure leaves it alone.
    v = "old";
    EXPECT_EQ(ctl.getFirmwareVersion(v), I2C_WRITE_FAILED);
    EXPECT_EQ(v, "old");
}

TEST_F(Controller, BoardFailingAfterTheMajorAnswerStopsThere)
{
    sim::DeviceFaults f;
    // The major number is read successfully and the read of the minor number fails. Having
    // answered once, the board counts as present, so the error is returned instead of mixing in
    // digits from the lens.
    f.readsBeforeNack = 1;
    sim::board().setFaults(f);
    std::string v = "old";
    EXPECT_EQ(ctl.getFirmwareVersion(v), I2C_READ_FAILED);
    EXPECT_EQ(v, "old");
    for (const sim::I2cEvent& e : sim::i2c().trace())
        EXPECT_NE(e.address, 0x60) << "the lens is asked only when the board's first answer fails";
    // Drops the read limit so that only the write limit applies. Two queries pass, for major and
    // minor, and the write asking for the patch number fails.
    f = {};
    f.writesBeforeNack = 2;
    sim::board().setFaults(f);
    EXPECT_EQ(ctl.getFirmwareVersion(v), I2C_WRITE_FAILED);
    EXPECT_EQ(v, "old");
}

// ---------------------------------------------------------------- simulated devices

TEST_F(Controller, SensorIsSilentUntilPoweredAndClearedAtPowerUp)
{
    // Register address 0x3501, high byte first, followed by the value 0x44.
    const uint8_t w[3] = {0x35, 0x01, 0x44};
    {
        kio::I2cSession s(1, 0x3C);
        EXPECT_FALSE(s.write(w, 3)) << "no acknowledge while unpowered";
    }
    sim::sensor().setPowered(true);
    {
        kio::I2cSession s(1, 0x3C);
        EXPECT_TRUE(s.write(w, 3));
    }
    EXPECT_EQ(sim::sensor().reg(0x3501), 0x44);
    // The generation grows with a power cycle, which lets an observer notice that register
    // contents were lost even if the sensor is powered again by the time it looks.
    const uint64_t g = sim::sensor().generation();
    sim::sensor().setPowered(false);
    sim::sensor().setPowered(true);
    EXPECT_GT(sim::sensor().generation(), g);
    EXPECT_EQ(sim::sensor().reg(0x3501), 0x00);
    // Power-up loads the register start values rather than zeroing everything: 0x3501 loses the
    // written 0x44, while 0x300A holds 0x56.
    EXPECT_EQ(sim::sensor().reg(0x300A), 0x56);
}

TEST_F(Controller, PowerChipHasNoAutoIncrement)
{
    // Neighbouring registers get different values, so a chip that advanced its pointer would
    // return 0x22 as the second byte of the read below.
    sim::pmic().setReg(0x35, 0x11);
    sim::pmic().setReg(0x36, 0x22);
    kio::I2cSession s(0, 0x34);
    const uint8_t p = 0x35;
    // A write of a single byte only sets the register pointer; no register is changed.
    ASSERT_TRUE(s.write(&p, 1));
    uint8_t b[3] = {0, 0, 0};
    ASSERT_TRUE(s.read(b, 3));
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[1], 0x11);
    EXPECT_EQ(b[2], 0x11);
}

TEST_F(Controller, SlideMotorTakesCommandsAndAnswersStatus)
{
    kio::I2cSession s(1, 0x14);
    // The first byte of each message is the command. The move carries three more bytes, and they
    // must go out in the same write to be taken as one command.
    const uint8_t in = 0x01, move[4] = {0x02, 0x01, 0x00, 108}, status = 0x04;
    ASSERT_TRUE(s.write(&in, 1));
    EXPECT_TRUE(sim::slide().slideIn());
    ASSERT_TRUE(s.write(move, 4));
    ASSERT_TRUE(s.write(&status, 1));
    uint8_t b = 0;
    ASSERT_TRUE(s.read(&b, 1));
    EXPECT_EQ(b, sim::SlideModel::kStartStatus);
    // Each write is recorded as one command with its bytes: slide in, move, status query. The
    // status read adds none, hence three.
    ASSERT_EQ(sim::slide().commands().size(), 3u);
    EXPECT_EQ(sim::slide().commands()[1], std::vector<uint8_t>({0x02, 0x01, 0x00, 108}));
}

TEST_F(Controller, NothingAnswersAtOtherAddresses)
{
    // Selecting an address does not probe for a device. Its absence is noticed only at the first
    // transfer, so a good session is no proof that something is there.
    kio::I2cSession s(1, 0x50);
    EXPECT_TRUE(s.ok()) << "selecting an address succeeds as on i2c-dev";
    const uint8_t b = 0;
    EXPECT_FALSE(s.write(&b, 1));
}

TEST_F(Controller, ResetRestoresTheStartState)
{
    // Disturbs several parts of the simulation at once, so that the checks after reset() would
    // catch any of them being left over.
    sim::sensor().setPowered(true);
    sim::lens().setFocalPosition(100);
    sim::board().setVersion("2.0.0");
    sim::i2c().setBusMissing(1, true);
    sim::DeviceFaults f;
    f.nackRead = true;
    sim::pmic().setFaults(f);
    sim::setCommandHandler("hwclock", [](const QString&, const QStringList&) { return kplat::CommandResult(); });
    kplat::commands().run("hwclock", {});
    sim::reset();
    EXPECT_FALSE(sim::sensor().powered());
    EXPECT_EQ(sim::lens().focalPosition(), sim::LensModel::kStartFocalPosition);
    EXPECT_FALSE(sim::pmic().faults().nackRead);
    // The two empty-record checks have to come before the calls below, which run a command and use
    // the bus and so record entries of their own.
    EXPECT_TRUE(sim::i2c().trace().empty());
    EXPECT_TRUE(sim::commandLines().isEmpty());
    EXPECT_EQ(kplat::commands().run("hwclock", {}).exitCode, 0);
    std::string v;
    // Also shows that bus 1 is back: with it still missing, this call would return
    // I2C_OPEN_FAILED.
    EXPECT_EQ(ctl.getFirmwareVersion(v), I2C_OK);
    EXPECT_EQ(v, "1.0.3");
}

// ---------------------------------------------------------------- GPIO power line

TEST_F(Controller, GpioValueWritesPowerTheSensorAndLandUnderTheRoot)
{
    auto& fs = kplat::sysfs();
    EXPECT_FALSE(fs.writeFile("/sys/class/gpio/gpio21_ph13/value", "1")) << "not exported yet";
    EXPECT_FALSE(sim::sensor().powered());
    // Exporting the pin makes its direction and value files usable; before that, the value write
    // above is refused and the sensor stays off.
    EXPECT_TRUE(fs.writeFile("/sys/class/gpio/export", "21"));
    EXPECT_FALSE(fs.writeFile("/sys/class/gpio/export", "21")) << "already exported";
    EXPECT_TRUE(fs.writeFile("/sys/class/gpio/gpio21_ph13/direction", "out"));
    EXPECT_TRUE(fs.writeFile("/sys/class/gpio/gpio21_ph13/value", "1"));
    EXPECT_TRUE(sim::sensor().powered());
    // The simulated kernel files are real files at the same path below the fixture's root
    // directory, so the content can be checked without going through the backend.
    QFile value(root.filePath("sys/class/gpio/gpio21_ph13/value"));
    ASSERT_TRUE(value.open(QIODevice::ReadOnly));
    EXPECT_EQ(value.readAll(), "1");
    EXPECT_TRUE(fs.writeFile("/sys/class/gpio/gpio21_ph13/value", "0"));
    EXPECT_FALSE(sim::sensor().powered());
    EXPECT_TRUE(fs.writeFile("/sys/class/gpio/unexport", "21"));
    EXPECT_FALSE(sim::sysfs().exported(21));
    // Refused writes are recorded too: the early value write, the two exports, the direction, the
    // values 1 and 0, and the unexport make seven. The direction is therefore at index 3.
    EXPECT_EQ(sim::sysfs().trace().size(), 7);
    EXPECT_EQ(sim::sysfs().trace().at(3), "/sys/class/gpio/gpio21_ph13/direction out");
    // Other kernel parameter files are simply written.
    EXPECT_TRUE(fs.writeFile("/sys/module/display/parameters/x", "7\n"));
    EXPECT_TRUE(QFileInfo::exists(root.filePath("sys/module/display/parameters/x")));
}

TEST_F(Controller, CameraObjectPowerCyclesTheSensor)
{
    {
        // The object's lifetime is the power cycle: constructing it powers the sensor, so the
        // register write is acknowledged, and leaving the block powers it off and gives the pin
        // back.
        OV5642Camera cam(true);
        EXPECT_TRUE(sim::sensor().powered());
        EXPECT_TRUE(cam.set(0x3501, 0x10));
    }
    EXPECT_FALSE(sim::sensor().powered());
    EXPECT_FALSE(sim::sysfs().exported(21));
}

// ---------------------------------------------------------------- command runner

TEST_F(Controller, CommandsAreRecordedAndAnsweredPerProgram)
{
    // Handlers are found by the program's name without its directory, so this one answers both
    // "/bin/df" and "df" below.
    sim::setCommandHandler("df", [](const QString&, const QStringList& args) {
        kplat::CommandResult r;
        r.started = true;
        r.exitCode = args.contains("/mnt") ? 0 : 1;
        r.out = "free";
        return r;
    });
    const kplat::CommandResult a = kplat::commands().run("/bin/df", {"-k", "/mnt"});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.out, "free");
    EXPECT_EQ(kplat::commands().run("df", {"/"}).exitCode, 1);
    // A program without a handler counts as started and successful.
    const kplat::CommandResult other = kplat::commands().run("sync", {});
    EXPECT_TRUE(other.started);
    EXPECT_EQ(other.exitCode, 0);
    // The record keeps the program as the caller wrote it, path included, with the arguments
    // joined by spaces.
    EXPECT_EQ(sim::commandLines(), QStringList({"/bin/df -k /mnt", "df /", "sync"}));
    // A null handler removes the registered one; df then gets the default answer, which has no
    // output.
    sim::setCommandHandler("df", nullptr);
    EXPECT_TRUE(kplat::commands().run("df", {}).out.isEmpty());
}

TEST(SimInstall, SleepDivisorFromTheEnvironment)
{
    qputenv("KESTA_SIM_SPEED", "50");
    sim::install();
    EXPECT_DOUBLE_EQ(kplat::sleepDivisor(), 50.0);
    qputenv("KESTA_SIM_SPEED", "nonsense");
    sim::install();
    EXPECT_DOUBLE_EQ(kplat::sleepDivisor(), 1.0);
    qunsetenv("KESTA_SIM_SPEED");
    sim::install();
    EXPECT_DOUBLE_EQ(kplat::sleepDivisor(), 1.0);
}

// ---------------------------------------------------------------- whole-program fault switches

// Each switch of KESTA_SIM_FAULTS, seen through what the program's own code
// then meets.
struct FaultSwitchCase {
    const char* name;
    // Returns true when the fault is visible. It runs once before the switch and once after, so it
    // must return false on healthy devices and must not be misled by what its own first run left
    // behind.
    std::function<bool(I2CController&)> seen;
};

class FaultSwitch : public SimDevices, public ::testing::WithParamInterface<FaultSwitchCase> {};

TEST_P(FaultSwitch, ReachesTheDevice)
{
    I2CController ctl;
    // Without this check a probe that is always true would pass for any switch, even one that does
    // nothing.
    ASSERT_FALSE(GetParam().seen(ctl)) << "seen before the switch";
    ASSERT_TRUE(sim::applyFaults(QString::fromLatin1(GetParam().name)));
    EXPECT_TRUE(GetParam().seen(ctl));
}

bool pmicFails(I2CController& c)
{
    unsigned char v = 0;
    return c.getPMIC(v) != I2C_OK;
}

// Asks one device for its major number. The board starts at "1.0.3" and answers '1', so '2'
// appears only once the firmware switch has taken effect.
bool version2(I2CController& c, bool board)
{
    unsigned char v = 0;
    return (board ? c.getFirmwareVersion_1(VERSION_MAJOR, v) : c.getFirmwareVersion_2(VERSION_MAJOR, v)) == I2C_OK &&
           v == '2';
}

INSTANTIATE_TEST_SUITE_P(
    Names, FaultSwitch,
    ::testing::Values(
        FaultSwitchCase{"pmic-absent", pmicFails}, FaultSwitchCase{"no-pmic", pmicFails},
        FaultSwitchCase{"pmic-nack-read", pmicFails},
        FaultSwitchCase{"pmic-nack-write", [](I2CController& c) { return c.setPMIC(0xA3) == I2C_WRITE_FAILED; }},
        FaultSwitchCase{"i2c-bus0-missing", [](I2CController& c) {
                            unsigned char v = 0;
                            return c.getPMIC(v) == I2C_OPEN_FAILED;
                        }},
        FaultSwitchCase{"i2c-address-fails", [](I2CController& c) {
                            unsigned char v = 0;
                            return c.getPMIC(v) == I2C_ADDRESS_FAILED;
                        }},
        FaultSwitchCase{"board-firmware-2", [](I2CController& c) { return version2(c, true); }},
        FaultSwitchCase{"lens-firmware-2", [](I2CController& c) { return version2(c, false); }},
        FaultSwitchCase{"board-absent", [](I2CController& c) {
                            unsigned char v = 0;
                            return c.getFirmwareVersion_1(VERSION_MAJOR, v) != I2C_OK;
                        }},
        FaultSwitchCase{"board-wrong-echo", [](I2CController& c) {
                            unsigned char echo = 0;
                            return c.setControllerBoardPower2(0x20, echo) == I2C_OK && echo != 0x20;
                        }},
        FaultSwitchCase{"lens-nack-write", [](I2CController& c) { return c.setLiquidLensPosition(700) != I2C_OK; }},
        FaultSwitchCase{"lens-slow", [](I2CController& c) {
                            // A new position each time: the read still shows the one before.
                            static unsigned target = 700;
                            ++target;
                            unsigned p = 0;
                            return c.setLiquidLensPosition(target) == I2C_OK && c.getLiquidLensPosition(p) == I2C_OK &&
                                   p != target;
                        }},
        FaultSwitchCase{"sensor-absent", [](I2CController&) {
                            sim::sensor().setPowered(true);
                            kio::I2cSession bus(1, 0x3C);
                            const uint8_t reg[2] = {0x30, 0x0A};
                            return !bus.write(reg, sizeof reg);
                        }},
        FaultSwitchCase{"no-camera", [](I2CController&) { return sim::video().faults().noDevice; }},
        FaultSwitchCase{"video-green-frames", [](I2CController&) { return sim::video().faults().zeroFrames; }},
        FaultSwitchCase{"video-stall-after-30",
                        [](I2CController&) { return sim::video().faults().stallAfterFrames == 30; }},
        FaultSwitchCase{"video-no-buffers", [](I2CController&) { return sim::video().faults().grantBuffers == 0; }},
        // The printer's status answer with its paper bit; "printer-busy" is the older name.
        FaultSwitchCase{"printer-no-paper", [](I2CController&) { return sim::printer().faults().noPaper; }},
        FaultSwitchCase{"printer-busy", [](I2CController&) { return sim::printer().faults().noPaper; }}),
    [](const ::testing::TestParamInfo<FaultSwitchCase>& i) {
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == '-')
                ch = '_';
        return n;
    });

TEST_F(SimDevices, EveryFaultNameIsKnownAndAnUnknownOneIsNamed)
{
    const QStringList names = sim::faultNames();
    EXPECT_GE(names.size(), 35);
    QStringList unique = names;
    // removeDuplicates() returns how many entries it removed and changes the list, so it works on
    // a copy.
    EXPECT_EQ(unique.removeDuplicates(), 0);
    for (const QString& n : names) {
        // Starts each name from healthy devices, so faults do not pile up over the loop.
        sim::reset();
        EXPECT_TRUE(sim::applyFaults(n)) << n.toStdString();
    }
    sim::reset();
    QString error;
    // The list is separated by commas, and spaces around a name are ignored. An unknown name makes
    // the result false, and the error text names it along with all the valid ones.
    EXPECT_FALSE(sim::applyFaults(" no-camera , no-such-fault,pmic-absent", &error));
    EXPECT_TRUE(error.contains("no-such-fault")) << error.toStdString();
    for (const QString& n : names)
        EXPECT_TRUE(error.contains(n)) << n.toStdString();
    // The known names around the unknown one still apply.
    EXPECT_TRUE(sim::video().faults().noDevice);
    EXPECT_TRUE(sim::pmic().faults().absent);
}

// A desktop run that writes no trace file keeps no bus trace: through a day of counts it held
// up to 100,000 calls (several megabytes) that nothing read. With a trace file, or after a reset
// (the in-process tests), every call is recorded.
TEST_F(SimDevices, RunWithoutATraceFileRecordsNoBusCalls)
{
    // The variable must be gone before applyEnvironment() reads it, as that call decides whether
    // bus calls are recorded.
    qunsetenv("KESTA_SIM_TRACE");
    sim::applyEnvironment();
    for (int i = 0; i < 50; ++i)
        OV5642Camera::setLiquidLensPosition(100 + i);
    EXPECT_TRUE(sim::i2c().trace().empty());
    unsigned p = 0;
    EXPECT_TRUE(OV5642Camera::getLiquidLensPosition(p));
    // The loop ends at i = 49, so the last position sent is 100 + 49 = 149.
    EXPECT_EQ(p, 149u) << "the bus itself still works";
    sim::reset();
    OV5642Camera::setLiquidLensPosition(300);
    EXPECT_FALSE(sim::i2c().trace().empty());
}

// ---------------------------------------------------------------- Linux backend

// Routes every bus to the real i2c-dev backend's calls on harmless descriptors: the
// open goes to /dev/i2c-9 (absent on machines without that adapter), or to a plain
// file whose slave-address request the kernel refuses.
class LinuxRoute : public kplat::I2cBackend {
public:
    // A descriptor of zero or more selects the plain-file route; -1 selects the device route. The
    // descriptor remains the caller's to close.
    explicit LinuxRoute(int fileFd) : fileFd_(fileFd) {}
    // Each open hands out a duplicate, because the controller closes what it opened. Returning the
    // descriptor itself would let the first call close it and make the next one fail at open
    // instead of at the address.
    int open(int) override { return fileFd_ >= 0 ? ::dup(fileFd_) : linux_->open(9); }
    int forceSlave(int fd, int address) override { return linux_->forceSlave(fd, address); }
    int write(int fd, const uint8_t* d, size_t n) override { return linux_->write(fd, d, n); }
    int read(int fd, uint8_t* d, size_t n) override { return linux_->read(fd, d, n); }
    void close(int fd) override { linux_->close(fd); }

private:
    std::shared_ptr<kplat::I2cBackend> linux_ = kplat::makeLinuxI2c();
    int fileFd_;
};

TEST_F(Controller, LinuxBackendWithoutTheBusDevice)
{
    // With a real adapter the open would succeed, so the expected failure would not occur and the
    // calls below could reach actual hardware.
    if (QFileInfo::exists("/dev/i2c-9"))
        GTEST_SKIP() << "this machine has an i2c-9 adapter";
    EXPECT_LT(kplat::makeLinuxI2c()->open(9), 0);
    kplat::setI2cBackend(std::make_shared<LinuxRoute>(-1));
    unsigned char v = 0;
    std::string text;
    EXPECT_EQ(ctl.getPMIC(v), I2C_OPEN_FAILED);
    // A missing bus stops the board and the lens alike, so falling back to the lens cannot help
    // and the open error is what comes back.
    EXPECT_EQ(ctl.getFirmwareVersion(text), I2C_OPEN_FAILED);
    EXPECT_EQ(ctl.setControllerBoardPower2(0x20, v), I2C_OPEN_FAILED);
    // These helpers return only success or failure, so the same open error reaches their callers
    // as plain false.
    EXPECT_FALSE(OV5642Camera::setLiquidLensPosition(100));
    EXPECT_FALSE(_ll_ctrl(true));
}

TEST_F(Controller, LinuxBackendRefusesTheAddressOnANonBusDevice)
{
    const QString file = root.filePath("not-a-bus");
    // An ordinary file opens without trouble, which takes the calls past the open step. The
    // slave-address request is meant for I2C devices, so the kernel rejects it here and nothing is
    // read or written.
    const int fd = ::open(file.toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    kplat::setI2cBackend(std::make_shared<LinuxRoute>(fd));
    unsigned char v = 0;
    EXPECT_EQ(ctl.getPMIC(v), I2C_ADDRESS_FAILED);
    // The second call gets as far as the address step again, which shows that the first one closed
    // only its own duplicate.
    EXPECT_EQ(ctl.setPMIC(0xA3), I2C_ADDRESS_FAILED);
    ::close(fd);
}

}  // namespace
