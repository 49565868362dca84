// Sensor registers, calibration files, liquid lens and frame tests of the camera
// object, against the simulated sensor and lens.
#include "param_names.h"
#include "LensMove.h"
#include "OV5642Camera.h"

#include "Log.h"
#include "devices_fixture.h"

#include <QFile>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Fixture for the tests that talk to a camera object over the simulated bus. The camera is put
// straight into mode 1 at 1280x960 by writing its fields, so the mode-dependent code has a known
// state to work from. The fault, crop and frame fixtures below derive from it and change mode,
// width or height where they need another case.
class CameraRegisters : public SimDevices {
protected:
    void SetUp() override
    {
        SimDevices::SetUp();
        cam.reset(new OV5642Camera(true));
        ASSERT_TRUE(sim::sensor().powered()) << "the camera object powers the sensor";
        // The mode picks the row of shadow and the section of the calibration file, so the tests
        // below look at shadow[1] and [1280] unless they change it.
        cam->mode = 1;
        cam->width = 1280;
        cam->height = 960;
        // Whatever the set-up put on the bus is dropped, so that a test can compare the whole
        // trace with its expected sequence.
        sim::i2c().clearTrace();
    }
    void TearDown() override
    {
        // The camera has to go before the base class takes down the simulated devices it was built
        // on.
        cam.reset();
        SimDevices::TearDown();
    }
    QStringList trace() const { return sim::i2c().traceLines(); }
    // Each call overwrites the same cal.ini. The QFile closes at the end of the function, which
    // flushes the text before the camera opens the path. EXPECT is used because ASSERT cannot
    // return from a function with a result.
    QString writeIni(const QByteArray& text)
    {
        const QString p = root.filePath("cal.ini");
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return p;
    }
    std::unique_ptr<OV5642Camera> cam;
};

// ---------------------------------------------------------------- get / set

TEST_F(CameraRegisters, SetSendsRegisterAndValueAfterTheAddressRequest)
{
    ASSERT_TRUE(cam->set(0x3501, 0x1A));
    // The register number goes out high byte first, then the value: 0x3501 and 0x1A become 35 01
    // 1A.
    EXPECT_EQ(trace(), QStringList({"open 1", "addr 1 3C", "write 1 3C: 35 01 1A", "close 1"}));
    EXPECT_EQ(sim::sensor().reg(0x3501), 0x1A);
    // Row 1 is the current mode, and column 0 is the index getRegIdx gives for 0x3501. A
    // successful set stores both the number and the value there.
    EXPECT_EQ(cam->shadow[1][0].reg, 0x3501);
    EXPECT_EQ(cam->shadow[1][0].value, 0x1A);
}

TEST_F(CameraRegisters, GetWritesTheRegisterNumberThenReadsOneByte)
{
    sim::sensor().setReg(0x5001, 0x7F);
    unsigned short v = 0;
    ASSERT_TRUE(cam->get(0x5001, v));
    EXPECT_EQ(v, 0x7F);
    // The register number and the read share one open descriptor. A close between them would let
    // another sequence on the bus change which register is read.
    EXPECT_EQ(trace(), QStringList({"open 1", "addr 1 3C", "write 1 3C: 50 01", "read 1 3C: 7F", "close 1"}));
}

// 0x3804 has no index in the calibration table, so a successful write to it must not land in a
// slot of any mode.
TEST_F(CameraRegisters, SetOfOtherRegisterLeavesShadowAlone)
{
    ASSERT_TRUE(cam->set(0x3804, 0x05));
    for (int m = 0; m < 3; ++m)
        for (int i = 0; i < OV5642Camera::kCalRegs; ++i)
            EXPECT_EQ(cam->shadow[m][i].value, 0);
}

// The order matters: busFaultName uses the numeric value as an index into its list of names.
enum class BusFault { BusMissing, AddressFails, Unpowered, NackWrite, NackRead };

// Runs each test once per fault. The tests call inject() after a successful set, so the shadow
// already holds a value when the bus starts to fail.
class CameraBusFault : public CameraRegisters, public ::testing::WithParamInterface<BusFault> {
protected:
    void inject()
    {
        switch (GetParam()) {
        case BusFault::BusMissing: sim::i2c().setBusMissing(1, true); break;
        case BusFault::AddressFails: sim::i2c().setAddressSelectFails(true); break;
        case BusFault::Unpowered: sim::sensor().setPowered(false); break;
        // This fault breaks get() as well as set(), because get() has to write the register number
        // before it can read.
        case BusFault::NackWrite: { sim::DeviceFaults f; f.nackWrite = true; sim::sensor().setFaults(f); break; }
        case BusFault::NackRead: { sim::DeviceFaults f; f.nackRead = true; sim::sensor().setFaults(f); break; }
        }
    }
};

// On failure get() returns false but may still fill in the value: a calibration register yields
// its shadow, here 0x1A. The 0xBEEF start value tells a variable that was written from one that
// was left alone.
TEST_P(CameraBusFault, GetFallsBackToShadowForCalibrationRegisters)
{
    ASSERT_TRUE(cam->set(0x3501, 0x1A));
    inject();
    unsigned short v = 0xBEEF;
    EXPECT_FALSE(cam->get(0x3501, v));
    EXPECT_EQ(v, 0x1A);
    v = 0xBEEF;
    EXPECT_FALSE(cam->get(0x5001, v));
    EXPECT_EQ(v, 0xBEEF) << "other registers leave the caller's variable unchanged";
}

// The shadow must follow what the sensor accepted, not what was asked for. Slot 3 is 0x350B, so
// after a failed write of 0x20 it still holds 0x10.
TEST_P(CameraBusFault, FailedSetKeepsShadow)
{
    ASSERT_TRUE(cam->set(0x350B, 0x10));
    inject();
    if (GetParam() == BusFault::NackRead) {
        // Only reads fail: the write goes through and updates the shadow.
        EXPECT_TRUE(cam->set(0x350B, 0x20));
        EXPECT_EQ(cam->shadow[1][3].value, 0x20);
        return;
    }
    EXPECT_FALSE(cam->set(0x350B, 0x20));
    EXPECT_EQ(cam->shadow[1][3].value, 0x10);
}

// Gives each instance a readable name. A new BusFault value needs its name at the same position
// here, or the index runs past the array.
std::string busFaultName(const ::testing::TestParamInfo<BusFault>& i)
{
    static const char* const names[] = {"BusMissing", "AddressFails", "Unpowered", "NackWrite", "NackRead"};
    return names[static_cast<int>(i.param)];
}

INSTANTIATE_TEST_SUITE_P(Faults, CameraBusFault,
                         ::testing::Values(BusFault::BusMissing, BusFault::AddressFails, BusFault::Unpowered,
                                           BusFault::NackWrite, BusFault::NackRead),
    busFaultName);

TEST_F(CameraRegisters, RegIdxFollowsTheCalibrationTable)
{
    // The position in this list is the column used in shadow and regAddr, so changing the order
    // would move every stored value to another register.
    const unsigned short regs[] = {0x3501, 0x3502, 0x350A, 0x350B, 0x3400, 0x3401, 0x3402, 0x3403, 0x3404, 0x3405};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(cam->getRegIdx(regs[i]), i);
    // Includes the direct neighbours of the table's runs, such as 0x3500, 0x3503 and 0x3406, to
    // catch a range check that is off by one. The result for an unknown register is -1, which must
    // not be used as an index.
    for (unsigned short r : {0x0000, 0x3500, 0x3503, 0x3406, 0x3804, 0xFFFF})
        EXPECT_EQ(cam->getRegIdx(r), -1) << r;
}

// ---------------------------------------------------------------- set_registers

TEST_F(CameraRegisters, SetRegistersWritesTheListOnOneDescriptor)
{
    cam->writeList = {{0x3501, 0x01}, {0x3502, 0x80}, {0x350B, 0x20}};
    EXPECT_EQ(cam->set_registers(3), 3);
    // One open and one address request serve the whole list, unlike set(), which opens and closes
    // the bus for each register.
    EXPECT_EQ(trace(), QStringList({"open 1", "addr 1 3C", "write 1 3C: 35 01 01", "write 1 3C: 35 02 80",
                                    "write 1 3C: 35 0B 20", "close 1"}));
    EXPECT_EQ(sim::sensor().reg(0x3502), 0x80);
}

TEST_F(CameraRegisters, SetRegistersGoesOnAfterAFailedWrite)
{
    cam->writeList = {{0x3501, 0x01}, {0x3502, 0x80}, {0x350B, 0x20}};
    sim::DeviceFaults f;
    // The first write succeeds and the later ones fail, so the list breaks in the middle.
    f.writesBeforeNack = 1;
    sim::sensor().setFaults(f);
    // A single failed write turns the result into -1, although 0x3501 has already reached the
    // sensor. A caller must not take -1 to mean that nothing was changed.
    EXPECT_EQ(cam->set_registers(3), -1);
    EXPECT_EQ(trace(), QStringList({"open 1", "addr 1 3C", "write 1 3C: 35 01 01", "write 1 3C: 35 02 80 FAIL",
                                    "write 1 3C: 35 0B 20 FAIL", "close 1"}));
}

// A bus that cannot be opened and an address that cannot be selected both give 0, not -1. An empty
// list gives 0 too, so the result alone does not tell these cases apart.
TEST_F(CameraRegisters, SetRegistersReportsZeroWhenTheDeviceCannotBeReached)
{
    cam->writeList = {{0x3501, 0x01}};
    sim::i2c().setBusMissing(1, true);
    EXPECT_EQ(cam->set_registers(1), 0);
    sim::i2c().setBusMissing(1, false);
    sim::i2c().setAddressSelectFails(true);
    EXPECT_EQ(cam->set_registers(1), 0);
}

TEST_F(CameraRegisters, SetRegistersWithNothingToWriteLeavesTheBusAlone)
{
    cam->writeList.clear();
    EXPECT_EQ(cam->set_registers(0), 0);
    EXPECT_EQ(cam->set_registers(5), 0) << "a count beyond the list is cut to the list";
    EXPECT_TRUE(trace().isEmpty());
    cam->writeList = {{0x3501, 0x01}};
    // The count is a limit and not a promise: 4 asked, 1 in the list, 1 written.
    EXPECT_EQ(cam->set_registers(4), 1);
}

// ---------------------------------------------------------------- setCrop

struct CropCase {
    int mode;
    bool crop;
    std::vector<uint8_t> values;  // 0x3804..0x3807, 0x3824..0x3827
};

class CameraCrop : public CameraRegisters, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CameraCrop, WritesTheWindowRegistersInOrder)
{
    const CropCase& c = GetParam();
    // Width and height stay at 1280x960 for each case, so the expected values differ through the
    // mode and the flag alone.
    cam->mode = c.mode;
    cam->setCrop(c.crop);
    const unsigned short regs[8] = {0x3804, 0x3805, 0x3806, 0x3807, 0x3824, 0x3825, 0x3826, 0x3827};
    QStringList writes;
    for (const QString& l : trace())
        if (l.startsWith("write"))
            writes << l;
    QStringList expected;
    // For mode 2 the list is empty and the loop does not run, so the comparison after it demands
    // that setCrop writes nothing.
    for (size_t i = 0; i < c.values.size(); ++i) {
        // The trace has upper-case hex digits but a lower-case "write", so the whole line is
        // raised and the word is then put back.
        expected << QString("write 1 3C: %1 %2 %3")
                        .arg(regs[i] >> 8, 2, 16, QChar('0'))
                        .arg(regs[i] & 0xFF, 2, 16, QChar('0'))
                        .arg(c.values[i], 2, 16, QChar('0'))
                        .toUpper()
                        .replace("WRITE", "write");
        EXPECT_EQ(sim::sensor().reg(regs[i]), c.values[i]);
    }
    EXPECT_EQ(writes, expected);
}

// The bytes are pairs, high byte first. In the first case 0x02 0x80 is 640 and 0x01 0xE0 is 480;
// without the crop the same mode has 0x0500 by 0x03C0, which is 1280 by 960.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraCrop,
    ::testing::Values(CropCase{0, true, {0x02, 0x80, 0x01, 0xE0, 0x13, 0x08, 0x01, 0x00}},
                      CropCase{1, true, {0x05, 0x00, 0x03, 0xC0, 0x13, 0x06, 0x01, 0x06}},
                      CropCase{0, false, {0x05, 0x00, 0x03, 0xC0, 0x11, 0xB0, 0x00, 0x08}},
                      CropCase{1, false, {0x09, 0xFE, 0x07, 0x98, 0x11, 0xAC, 0x00, 0x0C}},
                      CropCase{2, true, {}}, CropCase{2, false, {}}));

// ---------------------------------------------------------------- calibration files

const QByteArray kCalFile = "[VGA]\n"
                            "0x3501=0x11\n0x3502=0x12\n"
                            "[1280]\n"
                            "0x3501=0x01\n0x3502=0x80\n"
                            "; no 0x350A in this section\n"
                            "0X350B=0x1f\n"  // capital X in the key, lower-case value
                            "0x3400=4\n"     // no prefix
                            "0x3401=zz\n"    // not hexadecimal
                            "0x3402=\n"      // no value
                            "0x3403=-1\n"    // signed: not hexadecimal either
                            "0x3404=0x04\n0x3405=0xFF\n"
                            "[5m]\n"
                            "0x3501=0x2A\n0x3502=0x3B\n"
                            "[SLIDE STEP]\nVALUE=108\n";

TEST_F(CameraRegisters, LoadRegistersFillsTheModesShadowOnly)
{
    const QString path = writeIni(kCalFile);
    ASSERT_TRUE(cam->loadRegisters(path.toStdString()));
    // In table order: 0x350A is absent and gives 0, 0X350B is found despite the capital X, "4" is
    // read without a prefix, and "zz", the empty value and "-1" each give 0 without failing the
    // load.
    const unsigned short expected[10] = {0x01, 0x80, 0x00, 0x1F, 0x04, 0x00, 0x00, 0x00, 0x04, 0xFF};
    for (int i = 0; i < 10; ++i) {
        // The register number is filled in even for a missing or unreadable key, so the row can be
        // handed to set_registers as it stands.
        EXPECT_EQ(cam->shadow[1][i].reg, cam->regAddr[i]);
        EXPECT_EQ(cam->shadow[1][i].value, expected[i]) << i;
        EXPECT_EQ(cam->shadow[0][i].value, 0) << "other modes untouched";
    }
    EXPECT_TRUE(trace().isEmpty()) << "loading writes nothing to the sensor";
}

TEST_F(CameraRegisters, SectionNamesMatchWithoutCase)
{
    // Mode 2 finds its values under [5m], written in lower case in the file. 0x350A is missing
    // there too and stays 0.
    cam->mode = 2;
    ASSERT_TRUE(cam->loadRegisters(writeIni(kCalFile).toStdString()));
    EXPECT_EQ(cam->shadow[2][0].value, 0x2A);
    EXPECT_EQ(cam->shadow[2][1].value, 0x3B);
    EXPECT_EQ(cam->shadow[2][2].value, 0x00);
    cam->mode = 0;
    ASSERT_TRUE(cam->loadRegisters(writeIni(kCalFile).toStdString()));
    EXPECT_EQ(cam->shadow[0][0].value, 0x11);
}

TEST_F(CameraRegisters, LoadedRegistersReachTheSensorAsOpenWritesThem)
{
    // Non-zero start values make the later zeros meaningful: they can only come from a write, not
    // from a register that was 0 anyway.
    for (uint16_t r : {0x350A, 0x3401})
        sim::sensor().setReg(r, 0x77);
    ASSERT_TRUE(cam->loadRegisters(writeIni(kCalFile).toStdString()));
    // The full row of ten is copied, zeros included, so a key missing from the file overwrites
    // what the sensor held.
    cam->writeList.assign(std::begin(cam->shadow[1]), std::end(cam->shadow[1]));
    ASSERT_EQ(cam->set_registers(10), 10);
    EXPECT_EQ(sim::sensor().reg(0x3501), 0x01);
    EXPECT_EQ(sim::sensor().reg(0x3502), 0x80);
    EXPECT_EQ(sim::sensor().reg(0x350A), 0x00) << "a missing key is written as 0";
    EXPECT_EQ(sim::sensor().reg(0x350B), 0x1F);
    EXPECT_EQ(sim::sensor().reg(0x3401), 0x00);
    EXPECT_EQ(sim::sensor().reg(0x3405), 0xFF);
}

TEST_F(CameraRegisters, LoadRegistersFailsOnlyWithoutAReadableFile)
{
    EXPECT_FALSE(cam->loadRegisters(""));
    EXPECT_FALSE(cam->loadRegisters(root.filePath("missing.ini").toStdString()));
    // A syntax error does not stop the load.
    ASSERT_TRUE(cam->loadRegisters(writeIni("[1280]\n0x3501=0x05\nthis line is not ini\n0x3502=0x06\n").toStdString()));
    // The keys on both sides of the bad line are loaded, so the parser skips that line and does
    // not stop at it.
    EXPECT_EQ(cam->shadow[1][0].value, 0x05);
    EXPECT_EQ(cam->shadow[1][1].value, 0x06);
}

// loadRegisters feeds the same shadow that get() falls back to. The value 0x80 is returned
// although it was never written to the sensor; the false result is the sign that it was not read.
TEST_F(CameraRegisters, GetOnAFailingBusReturnsTheLoadedValue)
{
    ASSERT_TRUE(cam->loadRegisters(writeIni(kCalFile).toStdString()));
    sim::i2c().setBusMissing(1, true);
    unsigned short v = 0;
    EXPECT_FALSE(cam->get(0x3502, v));
    EXPECT_EQ(v, 0x80);
}

// ---------------------------------------------------------------- liquid lens

class Lens : public SimDevices {
protected:
    // No camera object is needed here because the lens functions are static. The sink collects log
    // lines as "level text", which is why the expected lines below start with 6.
    void SetUp() override
    {
        SimDevices::SetUp();
        kplat::setSyslogSink([this](kplat::SyslogLevel l, const QString& t) {
            log << QString("%1 %2").arg(static_cast<int>(l)).arg(t);
        });
    }
    void TearDown() override
    {
        // The sink holds a pointer to this fixture, so it must be removed before the fixture goes
        // away.
        kplat::setSyslogSink(nullptr);
        SimDevices::TearDown();
    }
    QStringList log;
};

TEST_F(Lens, PositionIsSentAsTwelveBitsAndReadBack)
{
    ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(0xABC));
    // The twelve bits are sent left-aligned in two bytes after the command byte: 0xABC becomes AB
    // C0.
    EXPECT_EQ(sim::i2c().traceLines(), QStringList({"open 1", "addr 1 60", "write 1 60: 78 AB C0", "close 1"}));
    EXPECT_EQ(sim::lens().position(), 2748);
    sim::i2c().clearTrace();
    unsigned p = 0;
    ASSERT_TRUE(OV5642Camera::getLiquidLensPosition(p));
    EXPECT_EQ(p, 2748u);
    // The reply has six bytes, and the position sits in the second and third with the same
    // alignment: AB C0 is 0xABC, or 2748.
    EXPECT_EQ(sim::i2c().traceLines(), QStringList({"open 1", "addr 1 60", "read 1 60: 00 AB C0 00 00 00", "close 1"}));
}

TEST_F(Lens, PositionsOutsideTwelveBitsAreRefused)
{
    ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(4095));
    EXPECT_EQ(sim::lens().position(), 4095);
    sim::i2c().clearTrace();
    const unsigned centre = 200;
    // The last value is 200 - 300 in unsigned arithmetic and wraps to 4294967196. It must be
    // refused, since cutting it to twelve bits would send the lens to an unrelated position.
    for (unsigned bad : {4096u, 0xFFFFu, centre - 300u}) {
        EXPECT_FALSE(OV5642Camera::setLiquidLensPosition(bad)) << bad;
    }
    // The range check comes before the bus is opened, so a refused position leaves no trace and
    // the lens stays at 4095.
    EXPECT_TRUE(sim::i2c().traceLines().isEmpty());
    EXPECT_EQ(sim::lens().position(), 4095);
}

// Nothing read is position 0, not the position last sent: a lens that cannot be read must not
// seem to stand where it was sent. The last position the lens took stays known apart.
TEST_F(Lens, FailedReadGivesZeroAndTheLastTargetStaysKnown)
{
    ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(1234));
    sim::DeviceFaults f;
    f.nackRead = true;
    sim::lens().setFaults(f);
    unsigned p = 99;
    EXPECT_FALSE(OV5642Camera::getLiquidLensPosition(p));
    EXPECT_EQ(p, 0u);
    unsigned target = 0;
    ASSERT_TRUE(OV5642Camera::lastLensTarget(target));
    EXPECT_EQ(target, 1234u);
    // A command the lens refuses is no target.
    f.nackRead = false;
    f.nackWrite = true;
    sim::lens().setFaults(f);
    EXPECT_FALSE(OV5642Camera::setLiquidLensPosition(777));
    ASSERT_TRUE(OV5642Camera::lastLensTarget(target));
    EXPECT_EQ(target, 1234u);
}

TEST_F(Lens, EnableSendsEnableThenPositionAndLogs)
{
    EXPECT_TRUE(OV5642Camera::enableLiquidLens(1000));
    // Enable and position are two separate open-to-close sequences, with the enable command first.
    // 1000 is 0x3E8 and is sent as 3E 80.
    EXPECT_EQ(sim::i2c().traceLines(), QStringList({"open 1", "addr 1 60", "write 1 60: 34 00 00", "close 1", "open 1",
                                                    "addr 1 60", "write 1 60: 78 3E 80", "close 1"}));
    EXPECT_TRUE(sim::lens().enabled());
    EXPECT_EQ(sim::lens().position(), 1000);
    EXPECT_EQ(log, QStringList({"6 Liquid Lens ENABLED! Restoring position: 1000."}));
}

TEST_F(Lens, DisableReadsThePositionFirstAndReturnsIt)
{
    ASSERT_TRUE(OV5642Camera::enableLiquidLens(1500));
    sim::i2c().clearTrace();
    log.clear();
    EXPECT_EQ(OV5642Camera::disableLiquidLens(), 1500u);
    // The position is read before the disable command, and the result goes back to the caller, who
    // can pass it to enableLiquidLens later. 1500 is 0x5DC, seen as 5D C0 in the reply.
    EXPECT_EQ(sim::i2c().traceLines(), QStringList({"open 1", "addr 1 60", "read 1 60: 01 5D C0 00 00 00", "close 1",
                                                    "open 1", "addr 1 60", "write 1 60: 33 00 00", "close 1"}));
    EXPECT_FALSE(sim::lens().enabled());
    EXPECT_EQ(log, QStringList({"6 Requesting to store position: 1500. Liquid Lens DISABLED!"}));
}

// A lens that does not answer: the enable still sends both commands (a refused enable does not
// skip the position) and logs as on a lens that answers; its callers go on (it returns true
// whatever the lens did).
TEST_F(Lens, EnableOnASilentLensSendsBothCommandsAndLogs)
{
    sim::DeviceFaults f;
    f.absent = true;
    sim::lens().setFaults(f);
    OV5642Camera::enableLiquidLens(10);
    EXPECT_EQ(sim::i2c().traceLines(),
              QStringList({"open 1", "addr 1 60", "write 1 60: 34 00 00 FAIL", "close 1", "open 1", "addr 1 60",
                           "write 1 60: 78 00 A0 FAIL", "close 1"}));
    EXPECT_EQ(log, QStringList({"6 Liquid Lens ENABLED! Restoring position: 10."}));
}

TEST_F(Lens, DisableOnASilentLensSaysNothingWasRead)
{
    ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(2100));
    sim::DeviceFaults f;
    f.nackRead = true;
    sim::lens().setFaults(f);
    // The screen saver then keeps the position it stored (it would restore 0 otherwise).
    bool read = true;
    EXPECT_EQ(OV5642Camera::disableLiquidLens(&read), 0u);
    EXPECT_FALSE(read);
}

TEST_F(Lens, SlowSettlingShowsTheOldPositionForSomeReads)
{
    ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(100));
    sim::lens().setSettleReads(2);
    ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(900));
    std::vector<unsigned> seen;
    // Two settling reads give the old 100 twice, then 900. A caller that needs the lens in place
    // has to read until the target appears.
    for (int i = 0; i < 4; ++i) {
        unsigned p = 0;
        ASSERT_TRUE(OV5642Camera::getLiquidLensPosition(p));
        seen.push_back(p);
    }
    EXPECT_EQ(seen, std::vector<unsigned>({100, 100, 900, 900}));
}

// The waits re-send the target before each read: a lens told the target it is already moving
// to keeps moving (only a new target starts the settling again).
TEST_F(Lens, SameTargetAgainKeepsSettling)
{
    ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(100));
    sim::lens().setSettleReads(3);
    std::vector<unsigned> seen;
    // With three settling reads the fourth shows 900. If the repeated command restarted the
    // settling, 100 would still be there in the fourth read.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(900));
        unsigned p = 0;
        ASSERT_TRUE(OV5642Camera::getLiquidLensPosition(p));
        seen.push_back(p);
    }
    EXPECT_EQ(seen, std::vector<unsigned>({100, 100, 100, 900}));
    ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(1200));
    unsigned p = 0;
    ASSERT_TRUE(OV5642Camera::getLiquidLensPosition(p));
    EXPECT_EQ(p, 900u) << "a new target settles anew";
}

// The lens moves of both programs (io/LensMove.h) go to the lens microcontroller: a position
// command, and a status read until it reports the position.
TEST_F(Lens, AConfirmedMoveWritesAndReadsTheLensOverTheBus)
{
    ASSERT_TRUE(OV5642Camera::setLiquidLensPosition(100));
    sim::lens().setSettleReads(1);
    sim::i2c().clearTrace();
    kio::LensMoveOptions move;
    // One settling read means the first read still gives 100 and the second gives 900. The target
    // is sent again in between, one matching read is enough, and the limit of five is not reached.
    move.rewrite = kio::LensMoveOptions::Rewrite::AfterEachRead;
    move.confirmations = 1;
    move.maxReads = 5;
    const kio::LensMoveResult r = kio::moveLensConfirmed(900, move);
    EXPECT_TRUE(r.confirmed());
    EXPECT_EQ(r.reads, 2);
    EXPECT_EQ(r.lastRead, 900u);
    // The filter keeps the lens reads and writes and drops the open, address and close lines. 100
    // is 0x064, shown as 06 40, and 900 is 0x384, shown as 38 40.
    EXPECT_EQ(sim::i2c().traceLines().filter(" 60: "),
              QStringList({"write 1 60: 78 38 40", "read 1 60: 00 06 40 00 00 00", "write 1 60: 78 38 40",
                           "read 1 60: 00 38 40 00 00 00"}));
}

// Two threads (screen saver and counting thread) on bus 1: every open..close sequence
// stays whole, so no thread's read can take another thread's answer.
TEST_F(Lens, SequencesOnOneBusDoNotInterleave)
{
    OV5642Camera cam(true);
    cam.mode = 1;
    std::atomic<bool> wrong{false};
    std::thread sensorThread([&] {
        for (int i = 0; i < 60; ++i) {
            cam.set(0x3502, static_cast<unsigned short>(i));
            unsigned short v = 0;
            // The return value is checked as well as the number, because a failed get() would hand
            // back the shadow, which already equals i.
            if (!cam.get(0x3502, v) || v != i)
                wrong = true;
        }
    });
    std::thread lensThread([&] {
        for (unsigned i = 0; i < 60; ++i) {
            OV5642Camera::enableLiquidLens(i * 10);
            OV5642Camera::disableLiquidLens();
        }
    });
    sensorThread.join();
    lensThread.join();
    EXPECT_FALSE(wrong);
    // Replays the trace after both threads have ended. An open raises the depth to 1 and a close
    // lowers it, so a second open before the close gives 2 and fails.
    int depth = 0;
    for (const sim::I2cEvent& e : sim::i2c().trace()) {
        if (e.bus != 1)
            continue;
        if (e.kind == sim::I2cEvent::Open) {
            ASSERT_EQ(++depth, 1) << "another sequence opened inside a running one";
        }
        if (e.kind == sim::I2cEvent::Close)
            --depth;
    }
}

// ---------------------------------------------------------------- frame tests

struct Frame {
    // A picture with three bytes per pixel and no padding between rows. The channels are named by
    // their byte offset, since the camera methods below work by position too.
    int w, h;
    std::vector<unsigned char> px;
    Frame(int w_, int h_, unsigned char c0, unsigned char c1, unsigned char c2) : w(w_), h(h_), px(size_t(w_) * h_ * 3)
    {
        for (size_t i = 0; i < px.size(); i += 3) {
            px[i] = c0;
            px[i + 1] = c1;
            px[i + 2] = c2;
        }
    }
    void set(int x, int y, unsigned char c0, unsigned char c1, unsigned char c2)
    {
        // For example, pixel (1, 2) in a frame 4 wide starts at byte (2 * 4 + 1) * 3 = 27.
        unsigned char* p = &px[(size_t(y) * w + x) * 3];
        p[0] = c0;
        p[1] = c1;
        p[2] = c2;
    }
};

class FrameTests : public CameraRegisters {};

struct Counts {
    int green, pink, black;
};

// The counts start at -1, so an output the camera method leaves unset shows up as a wrong result.
Counts check1(OV5642Camera& cam, Frame& f)
{
    Counts c{-1, -1, -1};
    cam.checkGreenPinkBlackImage1(f.px.data(), c.green, c.pink, c.black);
    return c;
}

TEST_F(FrameTests, UniformFramesInEachMode)
{
    for (int mode = 0; mode < 3; ++mode) {
        // Mode, width and height are set together from the camera's own table, and the frames take
        // the same size, because the method gets a bare pointer and relies on these fields for the
        // layout.
        cam->mode = mode;
        cam->width = OV5642Camera::desc[mode].width;
        cam->height = OV5642Camera::desc[mode].height;
        const int h = cam->height;
        Frame black(cam->width, h, 0, 0, 0), green(cam->width, h, 0, 200, 0), pink(cam->width, h, 255, 0, 255);
        Counts c = check1(*cam, black);
        // A uniform frame counts height pixels, not width, because that is how many pixels of the
        // one row are examined.
        EXPECT_EQ(c.black, h);
        EXPECT_EQ(c.green, 0);
        EXPECT_EQ(c.pink, 0);
        c = check1(*cam, green);
        EXPECT_EQ(c.green, h);
        EXPECT_EQ(c.black, 0);
        c = check1(*cam, pink);
        EXPECT_EQ(c.pink, h);
    }
}

TEST_F(FrameTests, OnlyTheFirstHeightPixelsOfRowHalfWidthCount)
{
    Frame f(1280, 960, 128, 128, 128);
    // Row 640, pixels 0..959 are examined; mark classes there and decoys elsewhere.
    for (int x = 0; x < 300; ++x)
        f.set(x, 640, 0, 0, 0);
    for (int x = 300; x < 500; ++x)
        f.set(x, 640, 0, 101, 0);
    for (int x = 500; x < 600; ++x)
        f.set(x, 640, 255, 127, 255);
    for (int x = 960; x < 1280; ++x)
        f.set(x, 640, 0, 0, 0);  // beyond the first 960 pixels
    // Decoys in the rows above and below: picking row 639 or 641 would change the black or green
    // count at once. Pixels 600 to 959 of row 640 stay grey and belong to no class.
    for (int x = 0; x < 1280; ++x) {
        f.set(x, 639, 0, 0, 0);
        f.set(x, 641, 0, 200, 0);
    }
    const Counts c = check1(*cam, f);
    EXPECT_EQ(c.black, 300);
    EXPECT_EQ(c.green, 200);
    EXPECT_EQ(c.pink, 100);
}

struct PixelCase {
    unsigned char c0, c1, c2;
    int green, pink, black;
};

class PixelThresholds : public FrameTests, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelThresholds, ClassifiesOnePixel)
{
    const PixelCase& p = GetParam();
    cam->width = 4;
    cam->height = 3;  // row 2, first 3 pixels
    Frame f(4, 3, 128, 128, 128);
    // Width 4 selects row 2 and height 3 limits the check to pixels 0 to 2, so this pixel is
    // examined. The others are grey and add nothing.
    f.set(1, 2, p.c0, p.c1, p.c2);
    const Counts c = check1(*cam, f);
    EXPECT_EQ(c.green, p.green);
    EXPECT_EQ(c.pink, p.pink);
    EXPECT_EQ(c.black, p.black);
}

// The limits are tested from both sides. Black needs three zeros, green needs channel 1 above 100
// with the others at 0, and pink needs 255 in the outer channels with channel 1 below 128: 127
// counts, 128 does not.
INSTANTIATE_TEST_SUITE_P(Table, PixelThresholds,
                         ::testing::Values(PixelCase{0, 0, 0, 0, 0, 1}, PixelCase{1, 0, 0, 0, 0, 0},
                                           PixelCase{0, 0, 1, 0, 0, 0}, PixelCase{0, 100, 0, 0, 0, 0},
                                           PixelCase{0, 101, 0, 1, 0, 0}, PixelCase{0, 255, 0, 1, 0, 0},
                                           PixelCase{0, 101, 1, 0, 0, 0}, PixelCase{255, 127, 255, 0, 1, 0},
                                           PixelCase{255, 0, 255, 0, 1, 0}, PixelCase{255, 128, 255, 0, 0, 0},
                                           PixelCase{254, 0, 255, 0, 0, 0}, PixelCase{255, 0, 254, 0, 0, 0}));

// This variant averages each channel over a row and then classifies the row, so the counts are
// rows and not pixels. In row 1 half the pixels are at 100, too dark for green on their own, but
// the mean of 102 passes. Row 5 stays grey and is not counted.
TEST_F(FrameTests, RowAverageVariantClassifiesEveryRow)
{
    cam->width = 8;
    cam->height = 6;
    Frame f(8, 6, 128, 128, 128);
    for (int x = 0; x < 8; ++x) {
        f.set(x, 0, 0, 0, 0);                       // black row
        f.set(x, 1, 0, x < 4 ? 100 : 104, 0);       // mean 102: green
        f.set(x, 2, 255, x < 4 ? 0 : 250, 255);     // mean 125: pink
        f.set(x, 3, 255, x < 4 ? 0 : 255, 255);     // mean 127 (truncated): pink
        f.set(x, 4, x == 0 ? 8 : 0, 0, 0);          // mean 1: not black
    }
    int green = -1, pink = -1, black = -1;
    cam->checkGreenPinkBlackImage(f.px.data(), green, pink, black);
    EXPECT_EQ(black, 1);
    EXPECT_EQ(green, 1);
    EXPECT_EQ(pink, 2);
}

TEST_F(FrameTests, MeansComeInChannelOrderTwoOneZero)
{
    cam->width = 10;
    cam->height = 4;
    Frame f(10, 4, 10, 20, 30);
    // The two upper rows get 120 in channel 1 and the two lower ones keep 20, so the mean is 70
    // and each pixel is 50 away from it.
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 2; ++y)
            f.set(x, y, 10, 120, 30);  // channel 1: half 20, half 120
    float m2 = 0, m1 = 0, m0 = 0;
    cam->getIntensityMean(f.px.data(), m2, m1, m0);
    EXPECT_FLOAT_EQ(m2, 30.0f);
    EXPECT_FLOAT_EQ(m1, 70.0f);
    EXPECT_FLOAT_EQ(m0, 10.0f);
    float s2 = -1, s1 = -1, s0 = -1;
    // The outputs are the three means and then the three deviations, both in the order 2, 1, 0.
    // The deviation divides by the number of pixels: exactly 50 here, where dividing by 39 instead
    // of 40 would give about 50.6.
    cam->getIntensityMeanStd(f.px.data(), m2, m1, m0, s2, s1, s0);
    EXPECT_FLOAT_EQ(m1, 70.0f);
    EXPECT_FLOAT_EQ(s2, 0.0f);
    EXPECT_FLOAT_EQ(s1, 50.0f);
    EXPECT_FLOAT_EQ(s0, 0.0f);
}

}  // namespace
