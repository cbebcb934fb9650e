// Devices through the exports: listing, opening (the open sequence), handles,
// identity, diagnostics and the small instrument operations.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "device_interface.h"
#include "sweep_support.h"

namespace {

using kvemu::Get;
using sweeptest::DeviceTest;

// Returns where the match starts, so feeding the result into the next call as `from` checks that
// entries appear in order. A miss is a non-fatal failure that returns npos, and a search starting
// at npos finds nothing, so the rest of such a chain fails as well.
size_t Find(const std::string& log, const std::string& what, size_t from = 0)
{
    const size_t at = log.find(what, from);
    EXPECT_NE(at, std::string::npos) << "'" << what << "' not in the command log after " << from;
    return at;
}

// The count works both ways: it goes in as the room in the array, 16, and comes back as the number
// of serials written. The set makes comparisons independent of listing order. Instruments that are
// already open are not in it.
std::set<int> Listed()
{
    int serials[16];
    int count = 16;
    EXPECT_EQ(vnaGetDeviceList(serials, &count), vnaNoError);
    return std::set<int>(serials, serials + count);
}

using OpenTest = DeviceTest;

TEST_F(OpenTest, SequenceDrainsStaleDataThenReadsFlashStartsUpAndReadsStatus)
{
    {
        // An earlier session left four captured blocks in the instrument.
        DeviceInterface earlier;
        ASSERT_EQ(earlier.Connect(10000001), vnaNoError);
        CommandList list;
        // Nothing here receives what the capture produces, so the blocks are still waiting when
        // the library opens the instrument.
        list.StartNewCommand();
        const uint32_t capture = 0x08000004;
        list.AddWords(&capture, 1);
        ASSERT_TRUE(earlier.SendCommands(list));
    }
    // The earlier session has already added to the emulator's counters, so the open is measured
    // against these two baselines. Commands are numbered from zero in the log: with n sent before,
    // the first one of the open is "cmd n".
    const long commandsBefore = long(Get(0, "commands"));
    const double receivesBefore = Get(0, "in_submitted");

    int h = -1;
    ASSERT_EQ(vnaOpenDevice(&h), vnaNoError);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(Get(0, "stream_bytes"), 0);
    // Four stale blocks, the time-out that ends the drain, 512 flash reads, the status block.
    EXPECT_EQ(Get(0, "in_submitted") - receivesBefore, 4 + 1 + 512 + 1);

    const std::string log = kvemu::CommandLog(0);
    // Pages 2048 to 3070 in steps of two are (3070 - 2048) / 2 + 1 = 512 reads, the number counted
    // above. Chaining the positions proves that start-up comes after the last flash read and the
    // status request after the reference is set.
    size_t at = Find(log, "cmd " + std::to_string(commandsBefore) + ": flash-read 2048");
    at = Find(log, "flash-read 2110", at);
    at = Find(log, "flash-read 2112", at);
    at = Find(log, "flash-read 3070", at);
    at = Find(log, "start-up", at);
    at = Find(log, "timebase-dac", at);
    at = Find(log, "reference internal", at);
    Find(log, "status-request", at);
    EXPECT_EQ(Get(0, "mode"), 0x10);

    // Starts at the value that is not expected, so the 0 below can only come from the call.
    VNAReference ref = static_cast<VNAReference>(1);
    EXPECT_EQ(vnaGetReference(h, &ref), vnaNoError);
    EXPECT_EQ(int(ref), 0);
    int version = -1;
    EXPECT_EQ(vnaGetFirmwareVersion(h, &version), vnaNoError);
    EXPECT_EQ(version, 0x0107);
    int serial = 0;
    EXPECT_EQ(vnaGetSerial(h, &serial), vnaNoError);
    EXPECT_EQ(serial, 10000001);
}

TEST_F(OpenTest, FlashAdjustmentDataIsReadAtOpen)
{
    // The adjustment block at page 2112: magic, a timebase DAC word, the
    // output power of port 1 at 1 GHz with 10 dB attenuation.
    std::vector<uint8_t> block(0x3C000, 0);
    const uint32_t magic = 0x87878787u;
    std::memcpy(block.data(), &magic, 4);
    const uint16_t dac[2] = {0x1234, 0xFFFF};
    // Two 16-bit words at byte 256 of the block. The first is the one expected back as the
    // timebase DAC setting.
    std::memcpy(block.data() + 256, dac, 4);
    const float dBm = -7.25f;
    // The table holds floats, hence the factor 4. Each frequency has a row of 31 attenuations, 0
    // to 30 dB; 1 GHz is row 9 and 10 dB is column 10, which gives float 780 + 279 + 10 = 1069, or
    // byte 4276.
    std::memcpy(block.data() + 4 * (780 + 9 * 31 + 10), &dBm, 4);
    // Pages are 256 bytes, so the 0x3C000 bytes cover 960 pages, 2112 to 3071. That is exactly up
    // to the end of the last read made by an open, which starts at page 3070.
    ASSERT_EQ(emu->flash_set(0, 2112L * 256, block.data(), long(block.size())), 0);
    int h = -1;
    ASSERT_EQ(vnaOpenDevice(&h), vnaNoError);
    float got = 0;
    // The interface counts ports from 0, so this asks for port 1. An exact comparison works
    // because -7.25 has an exact float representation and the request falls on a table entry, with
    // nothing to interpolate.
    EXPECT_EQ(vnaEstimatePowerFromAtten(h, 0, 1e9, 10, &got), vnaNoError);
    EXPECT_EQ(got, dBm);
    EXPECT_EQ(Get(0, "timebase_dac"), 0x1234);

    // Blank flash: the built-in defaults.
    ASSERT_EQ(vnaCloseDevice(h), vnaNoError);
    // With every byte 0xFF the magic word no longer matches. The device is closed first because
    // the flash is read during an open, so new contents only show after another one.
    std::vector<uint8_t> blank(block.size(), 0xFF);
    ASSERT_EQ(emu->flash_set(0, 2112L * 256, blank.data(), long(blank.size())), 0);
    ASSERT_EQ(vnaOpenDevice(&h), vnaNoError);
    EXPECT_EQ(vnaEstimatePowerFromAtten(h, 0, 1e9, 10, &got), vnaNoError);
    EXPECT_NE(got, dBm);
    EXPECT_EQ(Get(0, "timebase_dac"), 0x8000);
}

// Replaces the whole base configuration, so neither the ideal test set nor MoreConfig applies
// here. Emulator index 0 is serial 10000001 and index 1 is 20000002, whatever handles they are
// given.
class TwoDevices : public DeviceTest
{
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001;20000002\nKV7100_EMU_NOISE=0\n";
    }
};

// Whatever makes an open fail, nothing of it stays behind.
TEST_F(TwoDevices, FailedOpenLeavesNoTrace)
{
    struct Case
    {
        const char* name;
        // Null injects nothing.
        const char* fault;    // injected before the open
        bool unmarked;        // status block without its mark
        VNAStatusCode status;
    };
    // Each case fails at a different stage of the open: while draining, at the final status block,
    // and in between. Sends are counted from the injection, and the 512 flash-read requests come
    // first, so send 513 is the start-up packet.
    const Case cases[] = {
        {"babbling instrument", "dev0.babble", false, vnaDeviceKeepsSending},
        {"status block without mark", nullptr, true, vnaDataCheckFailed},
        {"start-up packet stalls", "dev0.out_stall=513", false, vnaTransferFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case from a fresh emulator, so the previous fault and a cleared mark are
        // gone. This must come before the injection and the mark setting below, which it would
        // otherwise wipe out.
        ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n" + Config()).c_str()), 0);
        if (c.fault) {
            ASSERT_EQ(emu->inject(c.fault), 0);
        }
        if (c.unmarked) {
            ASSERT_EQ(emu->set(0, "status_mark", 0), 0);
        }
        int h = -1;
        EXPECT_EQ(vnaOpenDeviceBySerial(&h, 10000001), c.status);
        // A failed open leaves the caller's variable as it was.
        EXPECT_EQ(h, -1);
        EXPECT_EQ(Get(0, "open_handles"), 0);
        EXPECT_EQ(Get(0, "claimed"), 0);
        EXPECT_EQ(Listed(), (std::set<int>{10000001, 20000002}));
        // The slot is free again.
        EXPECT_EQ(vnaOpenDeviceBySerial(&h, 20000002), vnaNoError);
        // The other instrument is opened because the fault belongs to device 0. Getting handle 0
        // shows that the failed open did not keep its slot.
        EXPECT_EQ(h, 0);
        EXPECT_EQ(vnaCloseDevice(0), vnaNoError);
    }
}

TEST_F(TwoDevices, OpenByMissingOrAlreadyOpenSerialIsRefused)
{
    int h = -1;
    EXPECT_EQ(vnaOpenDeviceBySerial(&h, 30000003), vnaDeviceNotFound);
    ASSERT_EQ(vnaOpenDeviceBySerial(&h, 20000002), vnaNoError);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(Listed(), std::set<int>{10000001});
    int other = -1;
    // An open instrument gets its own status, distinct from the "not found" of an unknown serial,
    // although neither appears in the list.
    EXPECT_EQ(vnaOpenDeviceBySerial(&other, 20000002), vnaNotAllowed);
    EXPECT_EQ(other, -1);
    // The first handle still works and keeps its claim.
    int serial = 0;
    EXPECT_EQ(vnaGetSerial(h, &serial), vnaNoError);
    EXPECT_EQ(serial, 20000002);
    EXPECT_EQ(Get(1, "open_handles"), 1);
    // Without a serial, the open takes the one instrument still free, 10000001, and the next free
    // handle.
    ASSERT_EQ(vnaOpenDevice(&other), vnaNoError);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(Listed(), std::set<int>{});
    // Handles are still available here, so running out of instruments is reported differently from
    // running out of handles.
    EXPECT_EQ(vnaOpenDevice(&other), vnaDeviceNotFound);

    EXPECT_EQ(vnaCloseDevice(0), vnaNoError);
    EXPECT_EQ(Listed(), std::set<int>{20000002});
    EXPECT_EQ(Get(1, "open_handles"), 0);
    EXPECT_EQ(vnaCloseDevice(0), vnaInvalidHandle);
}

// One instrument more than the library has handles: serials 10000001 to 10000009, with handles 0
// to 7.
class NineDevices : public DeviceTest
{
protected:
    std::string Config() const override
    {
        std::string list;
        for (int i = 1; i <= 9; ++i)
            list += (i > 1 ? ";" : "") + std::to_string(10000000 + i);
        return "KV7100_EMU_DEVICES=" + list + "\n";
    }
};

TEST_F(NineDevices, NinthOpenFindsNoHandleAndLeavesTheEightAlone)
{
    for (int i = 0; i < 8; ++i) {
        int h = -1;
        ASSERT_EQ(vnaOpenDevice(&h), vnaNoError);
        EXPECT_EQ(h, i);
    }
    // Index 8 is the ninth instrument. Its unchanged command count shows that the refused open
    // sent it nothing.
    const double commands = Get(8, "commands");
    int h = -1;
    EXPECT_EQ(vnaOpenDevice(&h), vnaNoFreeHandle);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(Get(8, "open_handles"), 0);
    EXPECT_EQ(Get(8, "commands"), commands);
    for (int i = 0; i < 8; ++i) {
        int serial = 0;
        EXPECT_EQ(vnaGetSerial(i, &serial), vnaNoError);
        EXPECT_EQ(serial, 10000001 + i);
        EXPECT_EQ(vnaGetDiagnostics(i, nullptr, nullptr, nullptr, nullptr), vnaNoError);
    }
    EXPECT_EQ(Listed(), std::set<int>{10000009});
}

TEST_F(DeviceTest, ListAndOpenCheckTheirPointers)
{
    int serials[4];
    // No room, or a negative count, is not an error: the call succeeds and sets the count to 0.
    int count = 0;
    EXPECT_EQ(vnaGetDeviceList(serials, &count), vnaNoError);
    EXPECT_EQ(count, 0);
    count = -3;
    EXPECT_EQ(vnaGetDeviceList(serials, &count), vnaNoError);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vnaGetDeviceList(nullptr, &count), vnaNullPointer);
    EXPECT_EQ(vnaGetDeviceList(serials, nullptr), vnaNullPointer);
    // The pointer check must come before any instrument is touched, so the emulator's count of
    // opens may not move.
    const double opens = Get(0, "opens");
    EXPECT_EQ(vnaOpenDevice(nullptr), vnaNullPointer);
    EXPECT_EQ(vnaOpenDeviceBySerial(nullptr, 10000001), vnaNullPointer);
    EXPECT_EQ(Get(0, "opens"), opens);
}

TEST_F(DeviceTest, BadHandlesAreRefusedBeforeAnythingElse)
{
    const int h = Open();
    ASSERT_EQ(h, 0);
    // -1 and 8 lie just outside the valid handles 0 to 7, 1000 lies far outside, and 3 is in range
    // but not open. Handle 0 is open throughout, so an instrument is there to be reached by
    // mistake.
    for (int bad : {-1, 8, 3, 1000}) {
        SCOPED_TRACE(bad);
        // Null pointers and bad values too: the handle is checked first.
        EXPECT_EQ(vnaCloseDevice(bad), vnaInvalidHandle);
        EXPECT_EQ(vnaGetSerial(bad, nullptr), vnaInvalidHandle);
        EXPECT_EQ(vnaGetDiagnostics(bad, nullptr, nullptr, nullptr, nullptr), vnaInvalidHandle);
        EXPECT_EQ(vnaSetReference(bad, 7), vnaInvalidHandle);
        EXPECT_EQ(vnaSweepSetPoints(bad, 10), vnaInvalidHandle);
        EXPECT_EQ(vnaSweepGetStartStop(bad, nullptr, nullptr), vnaInvalidHandle);
        EXPECT_EQ(vnaReconfigure(bad), vnaInvalidHandle);
        EXPECT_EQ(vnaGetSweepStatus(bad, nullptr, nullptr), vnaInvalidHandle);
        EXPECT_EQ(vnaAbortSweep(bad), vnaInvalidHandle);
        EXPECT_EQ(vnaSetGenerator(bad, 5, 0, 99), vnaInvalidHandle);
        EXPECT_EQ(vnaEstimatePowerFromAtten(bad, 0, 1e9, 0, nullptr), vnaInvalidHandle);
        // A mask of 0 makes all sixteen output pointers null.
        sweeptest::Outputs none(0, 0);
        EXPECT_EQ(sweeptest::Begin(bad, none), vnaInvalidHandle);
    }
}

TEST_F(DeviceTest, IdentityAndTextsNeedNoDevice)
{
    EXPECT_STREQ(vnaGetAPIVersion(), "1.0.4");
    EXPECT_STREQ(vnaGetErrorString(vnaNoError), "No error");
    const VNAStatusCode codes[] = {vnaValueClamped,     vnaNullPointer,        vnaDeviceNotFound,
                                   vnaNoFreeHandle,     vnaInvalidHandle,      vnaParameterOutOfRange,
                                   vnaDataCheckFailed,  vnaFlashWriteFailed,   vnaDeviceKeepsSending,
                                   vnaNotAllowed,       vnaTransferFailed,     vnaSweepStateConflict,
                                   vnaFactoryCalTooLarge, vnaFactoryCalPresent, vnaFactoryCalAbsent,
                                   vnaEraseCheckFailed};
    // Seeded with the success text, so an error code that reuses it fails like any other repeat:
    // insert reports false for a text already in the set.
    std::set<std::string> texts{"No error"};
    for (VNAStatusCode c : codes)
        EXPECT_TRUE(texts.insert(vnaGetErrorString(c)).second) << c << " shares its text";
    EXPECT_STREQ(vnaGetErrorString(static_cast<VNAStatusCode>(-77)), "Unknown error");
}

TEST_F(DeviceTest, DiagnosticsDecodeTheStatusBlock)
{
    const int h = Open();
    struct Case
    {
        double temperature, watts;
        int fan;
    };
    // Negative temperatures travel as t + 8192 sixteenths.
    const Case cases[] = {{25.0, 12.0, 31}, {-1.0, 0.0, 0}, {-20.5, 30.5, 16}, {255.0, 90.0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temperature);
        ASSERT_EQ(emu->set(0, "temperature", c.temperature), 0);
        ASSERT_EQ(emu->set(0, "power", c.watts), 0);
        ASSERT_EQ(emu->set(0, "fan", c.fan), 0);
        double watts = -1, degC = -1, percent = -1;
        unsigned seconds = 99;
        ASSERT_EQ(vnaGetDiagnostics(h, &watts, &degC, &percent, &seconds), vnaNoError);
        // Every temperature in the table is a whole number of sixteenths (-20.5 is -328 of them),
        // so it survives the encoding exactly.
        EXPECT_DOUBLE_EQ(degC, c.temperature);
        EXPECT_NEAR(watts, c.watts, 0.002); // the readings are whole counts of 1/333.3 W
        // The fan has levels 0 to 31, reported as a percentage: level 16 reads as about 51.6.
        EXPECT_NEAR(percent, c.fan / 31.0 * 100.0, 1e-9);
        // The emulator's clock counts microseconds while the call returns whole seconds, hence the
        // tolerance of one.
        EXPECT_NEAR(double(seconds), Get(0, "clock_us") / 1e6, 1.0);
    }
    // A block without its mark: -6, the stored values stay.
    ASSERT_EQ(emu->set(0, "status_mark", 0), 0);
    ASSERT_EQ(emu->set(0, "temperature", 44.0), 0);
    double degC = 0;
    EXPECT_EQ(vnaGetDiagnostics(h, nullptr, &degC, nullptr, nullptr), vnaDataCheckFailed);
    // degC was 0 before the call, so the last good reading, 255.0 from the table, was delivered
    // even though the call returned an error.
    EXPECT_DOUBLE_EQ(degC, 255.0);
    ASSERT_EQ(emu->set(0, "status_mark", 1), 0);
    EXPECT_EQ(vnaGetDiagnostics(h, nullptr, nullptr, nullptr, nullptr), vnaNoError);
    EXPECT_EQ(vnaGetDiagnostics(h, nullptr, &degC, nullptr, nullptr), vnaNoError);
    EXPECT_DOUBLE_EQ(degC, 44.0);

    ASSERT_EQ(emu->set(0, "firmware", 0x0203), 0);
    // The version getter is asked only after a diagnostics call, which is what brings in the
    // changed version.
    EXPECT_EQ(vnaGetDiagnostics(h, nullptr, nullptr, nullptr, nullptr), vnaNoError);
    int version = 0;
    EXPECT_EQ(vnaGetFirmwareVersion(h, &version), vnaNoError);
    EXPECT_EQ(version, 0x0203);
}

TEST_F(DeviceTest, FanSetpointAndReferenceReachTheInstrument)
{
    const int h = Open();
    // Finite values out of range are clamped and still return vnaNoError: 150 % becomes level 31
    // and -5 % level 0. The setpoint is likewise held to 20 to 60. NaN and infinity are refused
    // instead, and the instrument keeps its last setting.
    EXPECT_EQ(vnaSetFanSpeed(h, 150.0f), vnaNoError);
    EXPECT_EQ(Get(0, "fan"), 31);
    EXPECT_EQ(vnaSetFanSpeed(h, -5.0f), vnaNoError);
    EXPECT_EQ(Get(0, "fan"), 0);
    EXPECT_EQ(vnaSetFanSpeed(h, std::nanf("")), vnaParameterOutOfRange);
    EXPECT_EQ(Get(0, "fan"), 0);
    EXPECT_EQ(vnaSetTempSetpoint(h, 70.0f), vnaNoError);
    EXPECT_EQ(Get(0, "setpoint"), 60.0);
    EXPECT_EQ(vnaSetTempSetpoint(h, 10.0f), vnaNoError);
    EXPECT_EQ(Get(0, "setpoint"), 20.0);
    EXPECT_EQ(vnaSetTempSetpoint(h, INFINITY), vnaParameterOutOfRange);
    EXPECT_EQ(Get(0, "setpoint"), 20.0);

    const double commands = Get(0, "commands");
    EXPECT_EQ(vnaSetReference(h, 2), vnaParameterOutOfRange);
    EXPECT_EQ(vnaSetReference(h, -1), vnaParameterOutOfRange);
    EXPECT_EQ(Get(0, "commands"), commands);
    EXPECT_EQ(vnaSetReference(h, 1), vnaNoError);
    EXPECT_EQ(Get(0, "reference"), 1);
    VNAReference ref = static_cast<VNAReference>(0);
    EXPECT_EQ(vnaGetReference(h, &ref), vnaNoError);
    EXPECT_EQ(int(ref), 1);
    // Always sent, also when nothing changes.
    EXPECT_EQ(vnaSetReference(h, 1), vnaNoError);
    // One command for each of the two accepted calls. The two refused values and the getter sent
    // none.
    EXPECT_EQ(Get(0, "commands"), commands + 2);
    EXPECT_EQ(vnaGetReference(h, nullptr), vnaNullPointer);
}

TEST_F(DeviceTest, GeneratorChecksItsArgumentsAndDrivesOnePort)
{
    const int h = Open();
    struct Bad
    {
        int port;
        double hz;
        int atten;
    };
    // Each entry has exactly one bad argument, so every check is tested alone: 39 MHz is too low,
    // 40.1 GHz too high, attenuation must be 0 to 30 and the port 0 or 1.
    const Bad bad[] = {{0, 39e6, 10}, {1, 1e9, 31}, {2, 1e9, 0}, {-1, 1e9, 0},   {0, 40.1e9, 0},
                       {0, 1e9, -1},  {0, NAN, 0},  {0, INFINITY, 0}, {1, -INFINITY, 0}};
    const double commands = Get(0, "commands");
    for (const Bad& b : bad)
        EXPECT_EQ(vnaSetGenerator(h, b.port, b.hz, b.atten), vnaParameterOutOfRange) << b.port << " " << b.hz;
    EXPECT_EQ(Get(0, "commands"), commands);

    EXPECT_EQ(vnaSetGenerator(h, 1, 2.5e9, 10), vnaNoError);
    EXPECT_EQ(Get(0, "mode"), 0);
    // Steps are recorded in order, so the last index belongs to the call just made.
    const kvemu_step s = sweeptest::Step(0, sweeptest::StepCount(0) - 1);
    EXPECT_EQ(s.port, 1);
    EXPECT_DOUBLE_EQ(s.rf, 2.5e9);
    EXPECT_EQ(s.attenuation, 10);
    EXPECT_TRUE(s.rf_on);
    EXPECT_FALSE(s.high_gain);
    EXPECT_EQ(s.problems, 0);
    EXPECT_EQ(Get(0, "stream_bytes"), 0);
    // The upper band too.
    EXPECT_EQ(vnaSetGenerator(h, 0, 40e9, 0), vnaNoError);
    // 40 GHz itself is accepted, while 40.1 GHz was refused above.
    EXPECT_DOUBLE_EQ(sweeptest::Step(0, sweeptest::StepCount(0) - 1).rf, 40e9);

    // An implausible starting value, so a call that returned success without writing a result
    // would be noticed.
    float dBm = 1234.0f;
    EXPECT_EQ(vnaEstimatePowerFromAtten(h, 0, 1e9, 10, &dBm), vnaNoError);
    EXPECT_NE(dBm, 1234.0f);
    EXPECT_TRUE(std::isfinite(dBm));
    EXPECT_EQ(vnaEstimatePowerFromAtten(h, 0, 1e9, 10, nullptr), vnaNullPointer);
}

} // namespace
