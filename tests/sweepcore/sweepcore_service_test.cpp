// The service exports: flash regions (presence, VCO table, adjustment data,
// erase with check), what a reopen takes from them, the in-memory overrides,
// idle mode, timebase, synthesizer read-back, and what a running sweep
// refuses.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flash_support.h"

namespace {

using flashtest::Commands;
using flashtest::OpsSince;
using flashtest::PageLines;
using flashtest::Printed;
using flashtest::Put32;
using flashtest::PutFloat;
using kvemu::Get;
using sweeptest::DeviceTest;
using sweeptest::Outputs;

// The two sizes tile one stretch of flash in 256-byte pages. 16384 bytes are 64 pages, 2048 to
// 2111, and 245760 bytes are 960 pages, 2112 to 3071, so the adjustment data ends right where the
// region at 0xC0000 (page 3072) begins.
constexpr int kCBBBytes = 16384;
constexpr int kAdjustmentBytes = 245760;
constexpr float kLowBandPower = -3.5f;
constexpr uint16_t kTimebaseDac = 0x7F00;

// Table t, every entry: core t + 1, capacitor 0x50 + t, bias 0x100 + t.
uint32_t CBBWord(int t)
{
    // The core goes in the top byte, the capacitor in the next and the bias in the low 16 bits, so
    // t = 1 gives 0x02510101. Each table has a distinct word, so a test can tell which table a
    // value came from.
    return uint32_t(t + 1) << 24 | uint32_t(0x50 + t) << 16 | uint32_t(0x100 + t);
}

std::vector<uint8_t> CBBImage()
{
    // The magic and 3 x 750 words fill the first 9004 bytes (4 + 4 * 2250). The rest stays zero
    // but still belongs to the image, because the write call accepts only the full region length.
    std::vector<uint8_t> b(kCBBBytes, 0);
    Put32(b, 0, 0x67676767);
    // The tables follow the magic back to back: table 1 starts at byte 4 + 4 * 750 = 3004.
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 750; ++k)
            Put32(b, 4 + 4 * size_t(t * 750 + k), CBBWord(t));
    return b;
}

// Adjustment block: its own timebase DAC and one low-band power entry
// (port 1, 1 GHz, 10 dB).
std::vector<uint8_t> AdjustmentBlock()
{
    std::vector<uint8_t> b(kAdjustmentBytes, 0);
    Put32(b, 0, 0x87878787);
    // The DAC value is stored low byte first, so 0x7F00 becomes 0x00 then 0x7F.
    b[256] = kTimebaseDac & 0xFF;
    b[257] = kTimebaseDac >> 8;
    b[258] = 0xFF;
    b[259] = 0xFF;
    // Rows hold 31 floats, one per dB from 0 to 30, so row 9, column 10 is float 1069, at byte
    // 4276. FloatAt takes the same float index without the factor of 4.
    PutFloat(b, 4 * size_t(780 + 9 * 31 + 10), kLowBandPower);
    return b;
}

// The index counts floats, not bytes, and is not checked against the size. The memcpy avoids
// reading a float through a pointer to bytes that may not be aligned for it.
float FloatAt(const std::vector<unsigned char>& b, size_t index)
{
    float v = 0;
    std::memcpy(&v, b.data() + 4 * index, sizeof v);
    return v;
}

// Reads a register of device 0 as the emulator last recorded it. EXPECT is used because a fatal
// ASSERT cannot appear in a function that returns a value; a failed lookup is reported with its
// opcode and address in hex.
unsigned Reg(unsigned opcode, unsigned address)
{
    unsigned v = 0;
    EXPECT_EQ(kvemu::Emulator()->reg(0, opcode, address, &v), 0) << std::hex << opcode << " " << address;
    return v;
}

// One raw sweep of two points driven by port 1.
void SweepPort1(int h, double start, double stop)
{
    // A failing ASSERT leaves only this helper, and the calling test carries on to its register
    // checks. Attenuation is not set here, so whatever the caller chose earlier stays in force.
    ASSERT_EQ(vnaSetDataType(h, vnaDataNetworkSweep), vnaNoError);
    // Accepts zero and positive statuses, unlike the exact checks around it.
    ASSERT_GE(vnaSweepSetStartStop(h, start, stop), 0);
    ASSERT_EQ(vnaSweepSetPoints(h, 2), vnaNoError);
    ASSERT_EQ(vnaSweepSetPorts(h, 1, 0), vnaNoError);
    ASSERT_EQ(vnaSweepSetHDR(h, 0, 0), vnaNoError);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    // The output buffers must match the two points set above.
    Outputs o(2);
    ASSERT_EQ(sweeptest::GetSweep(h, o), vnaNoError);
}

// Holds the four presence flags in flash order, so one comparison covers them all. The vector
// compared against must have at least four elements.
struct Fields
{
    // Starting from true makes an untouched flag visible: a flag that reads false must have been
    // written by the call.
    bool v[4] = {true, true, true, true};
    VNAStatusCode Read(int h) { return vnaHasFields(h, v[0], v[1], v[2], v[3]); }
    bool operator==(const std::vector<bool>& w) const
    {
        return v[0] == w[0] && v[1] == w[1] && v[2] == w[2] && v[3] == w[3];
    }
};

using FlashRegions = DeviceTest;

TEST_F(FlashRegions, PresenceOfEachRegion)
{
    const int h = Open();
    Fields f;
    ASSERT_EQ(f.Read(h), vnaNoError);
    EXPECT_TRUE(f == std::vector<bool>({false, false, false, false}));

    // One byte at the start of each region, in turn.
    const long starts[4] = {0, 0x80000, 0x84000, 0xC0000};
    // The expectation accumulates, since bytes set in earlier rounds stay in flash.
    std::vector<bool> want(4, false);
    for (int i = 0; i < 4; ++i) {
        const unsigned char zero = 0;
        // Erased flash reads 0xFF, so a single zero byte is enough to count as data.
        ASSERT_EQ(emu->flash_set(0, starts[i], &zero, 1), 0);
        want[size_t(i)] = true;
        const long first = Commands();
        ASSERT_EQ(f.Read(h), vnaNoError);
        EXPECT_TRUE(f == want) << i;
        // All four regions are probed each time, at pages 0x80000 / 256 = 2048, 0x84000 / 256 =
        // 2112 and so on, whatever the earlier probes found.
        EXPECT_EQ(OpsSince(first), (std::vector<std::string>{"active", "flash-read 0", "flash-read 2048",
                                                             "flash-read 2112", "flash-read 3072"}));
    }

    // A failed read returns at once; the later flags keep what they held.
    const unsigned char blank = 0xFF;
    // Blank the four bytes again, so the flags read before the failure must come back false and
    // differ from their initial true.
    for (long at : starts)
        ASSERT_EQ(emu->flash_set(0, at, &blank, 1), 0);
    // Page 2112 is the third of the four probes: two flags are already written when it fails, and
    // the last two keep their starting value.
    ASSERT_EQ(emu->inject("flash_read_fail=2112"), 0);
    Fields g;
    EXPECT_EQ(g.Read(h), vnaTransferFailed);
    EXPECT_TRUE(g == std::vector<bool>({false, false, true, true}));
}

TEST_F(FlashRegions, VCOTableAndAdjustmentWritesCheckTheirLength)
{
    const int h = Open();
    // One byte longer than the largest valid length, so even the oversized request stays inside
    // the buffer.
    const std::vector<uint8_t> big(kAdjustmentBytes + 1, 0);
    const long first = Commands();
    for (int length : {0, -1, kCBBBytes - 1, kCBBBytes + 1, 1024})
        EXPECT_EQ(vnaAdminMemWriteCBB(h, big.data(), length), vnaParameterOutOfRange) << length;
    // The VCO table's length is tried here too, because a size valid for one region must not pass
    // for the other.
    for (int length : {0, kAdjustmentBytes - 1, kAdjustmentBytes + 1, kCBBBytes})
        EXPECT_EQ(vnaAdminMemWriteCal(h, big.data(), length), vnaParameterOutOfRange) << length;
    EXPECT_EQ(vnaAdminMemWriteCBB(h, nullptr, kCBBBytes), vnaNullPointer);
    EXPECT_EQ(vnaAdminMemWriteCal(h, nullptr, kAdjustmentBytes), vnaNullPointer);
    EXPECT_EQ(vnaAdminMemWriteCBB(h + 1, big.data(), kCBBBytes), vnaInvalidHandle);
    EXPECT_EQ(Commands(), first); // nothing sent
}

TEST_F(FlashRegions, VCOTableWriteVerifyAndRead)
{
    const int h = Open();
    auto table = std::make_unique<VNACalCBBData>();
    EXPECT_EQ(vnaAdminReadCBBFromFlash(h, table.get()), vnaDataCheckFailed); // blank: no magic
    EXPECT_EQ(vnaAdminReadCBBFromFlash(h, nullptr), vnaNullPointer);

    const std::vector<uint8_t> image = CBBImage();
    VNAStatusCode s = vnaNoError;
    const std::string out = Printed([&] { s = vnaAdminMemWriteCBB(h, image.data(), kCBBBytes); });
    ASSERT_EQ(s, vnaNoError);
    // Writing goes page by page, while verifying reads two pages at a time: its last line is 2110,
    // which covers 2110 and 2111.
    EXPECT_EQ(out, PageLines("Writing", 2048, 2111, 1) + PageLines("Verifying", 2048, 2110, 2));
    EXPECT_EQ(kvemu::Flash(0, 0x80000, kCBBBytes), image);

    // Exactly the table's size: the region's remaining bytes stay out of it.
    ASSERT_EQ(vnaAdminReadCBBFromFlash(h, table.get()), vnaNoError);
    EXPECT_EQ(table->magic, 0x67676767u);
    for (int t = 0; t < 3; ++t) {
        // Checking the first and last entry of each table catches a shift between tables, as
        // neighbouring tables hold different words.
        EXPECT_EQ(table->table[t][0], CBBWord(t));
        EXPECT_EQ(table->table[t][749], CBBWord(t));
    }
}

// Every way a verify can go wrong is an error, never success.
TEST_F(FlashRegions, VerifyFailures)
{
    struct Case
    {
        const char* fault;
        VNAStatusCode status;
    };
    // The faults hit different verify reads: 2048 is the first, 2050 the second and 2110 the last,
    // so an error must be noticed wherever it falls.
    const Case cases[] = {
        {"flash_read_corrupt=2050", vnaDataCheckFailed}, // other bytes
        {"flash_read_short=2048", vnaDataCheckFailed},   // half a block: nothing copied
        {"flash_read_fail=2110", vnaTransferFailed},     // no reply
    };
    const std::vector<uint8_t> image = CBBImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case resets the emulator and opens its own handle, which is why the handle is
        // closed at the end of the loop body.
        ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n" + Config()).c_str()), 0);
        const int h = Open();
        ASSERT_EQ(emu->inject(c.fault), 0);
        VNAStatusCode s = vnaNoError;
        // The progress text is captured only to keep it out of the test log; the status is what
        // counts.
        Printed([&] { s = vnaAdminMemWriteCBB(h, image.data(), kCBBBytes); });
        EXPECT_EQ(s, c.status);
        ASSERT_EQ(vnaCloseDevice(h), vnaNoError);
    }
}

TEST_F(FlashRegions, EraseWithCheck)
{
    const int h = Open();
    // The VCO table and the adjustment data share one sector.
    Printed([&] {
        ASSERT_EQ(vnaAdminMemWriteCBB(h, CBBImage().data(), kCBBBytes), vnaNoError);
        ASSERT_EQ(vnaAdminMemWriteCal(h, AdjustmentBlock().data(), kAdjustmentBytes), vnaNoError);
    });
    Fields f;
    ASSERT_EQ(f.Read(h), vnaNoError);
    EXPECT_TRUE(f == std::vector<bool>({false, true, true, false}));
    long first = Commands();
    ASSERT_EQ(vnaAdminClearAdjustmentData(h), vnaNoError);
    // The erase starts at page 2048, not at the adjustment data's own page 2112, because a sector
    // spans 1024 pages. Clearing the adjustment data therefore removes the VCO table as well, as
    // the flags below confirm.
    EXPECT_EQ(OpsSince(first), (std::vector<std::string>{"active", "flash-erase 2048", "flash-read 2048"}));
    ASSERT_EQ(f.Read(h), vnaNoError);
    EXPECT_TRUE(f == std::vector<bool>({false, false, false, false}));

    first = Commands();
    ASSERT_EQ(vnaAdminMemClearFW(h), vnaNoError);
    // Each sector is erased and checked before the next one is touched, which is what lets a
    // failure stop the clear early.
    EXPECT_EQ(OpsSince(first), (std::vector<std::string>{"active", "flash-erase 0", "flash-read 0", "flash-erase 1024",
                                                        "flash-read 1024"}));

    // An erase that leaves data: -1005, and the clear stops there.
    ASSERT_EQ(emu->inject("flash_erase_stuck=2048,flash_erase_stuck=4096,flash_erase_stuck=0"), 0);
    EXPECT_EQ(vnaAdminClearAdjustmentData(h), vnaEraseCheckFailed);
    first = Commands();
    EXPECT_EQ(vnaFactoryCalClear(h), vnaEraseCheckFailed);
    EXPECT_EQ(OpsSince(first), (std::vector<std::string>{"active", "flash-erase 3072", "flash-read 3072",
                                                        "flash-erase 4096 (leaves data)", "flash-read 4096"}));
    first = Commands();
    EXPECT_EQ(vnaAdminMemClearFW(h), vnaEraseCheckFailed);
    // Three operations are the activation, the erase of page 0 and its check; the sector at 1024
    // is not reached.
    EXPECT_EQ(OpsSince(first).size(), 3u);
}

// New tables written to flash are used from the next open on; until then the
// device keeps what it read at open.
TEST_F(FlashRegions, ReopenUsesTheNewTables)
{
    int h = Open();
    const std::vector<uint8_t> block = AdjustmentBlock();
    Printed([&] {
        ASSERT_EQ(vnaAdminMemWriteCBB(h, CBBImage().data(), kCBBBytes), vnaNoError);
        ASSERT_EQ(vnaAdminMemWriteCal(h, block.data(), kAdjustmentBytes), vnaNoError);
    });
    std::vector<unsigned char> inMemory;
    // This returns the device's copy in memory, not the flash contents, so it still shows the
    // defaults although the write has succeeded.
    ASSERT_EQ(vnaAdminMemReadCal(h, inMemory), vnaNoError);
    ASSERT_EQ(inMemory.size(), size_t(kAdjustmentBytes));
    EXPECT_EQ(FloatAt(inMemory, 780 + 9 * 31 + 10), -10.0f); // the built-in default
    float dBm = 0;
    // Port index 0 is port 1. The default table gives -10 dBm at 10 dB, clearly apart from the
    // -3.5 written to flash.
    ASSERT_EQ(vnaEstimatePowerFromAtten(h, 0, 1e9, 10, &dBm), vnaNoError);
    EXPECT_EQ(dBm, -10.0f);

    ASSERT_EQ(vnaCloseDevice(h), vnaNoError);
    h = Open();
    // The DAC value comes from the adjustment block, so opening the device has already applied it.
    EXPECT_EQ(Get(0, "timebase_dac"), kTimebaseDac);
    ASSERT_EQ(vnaEstimatePowerFromAtten(h, 0, 1e9, 10, &dBm), vnaNoError);
    EXPECT_EQ(dBm, kLowBandPower);
    ASSERT_EQ(vnaAdminMemReadCal(h, inMemory), vnaNoError);
    EXPECT_TRUE(inMemory == block);

    // Table mode: the synthesizers get the table's core, capacitor and bias.
    SweepPort1(h, 1e9, 2e9);
    // The 0x11 registers match table 1 (core 2, capacitor 0x51, bias 0x101) and the 0x10 registers
    // match table 0 (0x50, 0x100). The core sits at bit 11, so register 20 reads 0xC448 | 0x1000 =
    // 0xD448.
    EXPECT_EQ(Reg(0x11, 8), 0x6800u);
    EXPECT_EQ(Reg(0x11, 20), 0xC448u | 2u << 11);
    EXPECT_EQ(Reg(0x11, 19), 0x2700u + 0x51);
    EXPECT_EQ(Reg(0x11, 16), 0x101u);
    EXPECT_EQ(Reg(0x10, 19), 0x2700u + 0x50);
    EXPECT_EQ(Reg(0x10, 16), 0x100u);

    // The read-back word is the one the emulator composes for each synthesizer.
    for (int synth = 0; synth < 3; ++synth) {
        unsigned word = 0;
        // Any index would give the same word, since a table's entries are all equal; synthesizer 2
        // returns 0x03520102.
        ASSERT_EQ(vnaAdminReadCoreBandBias(h, synth, 100, &word), vnaNoError);
        EXPECT_EQ(word, CBBWord(synth)) << synth;
        EXPECT_EQ(word, unsigned(Get(0, "readback")));
    }
    EXPECT_EQ(vnaAdminReadCoreBandBias(h, 0, 0, nullptr), vnaNullPointer);
}

TEST_F(DeviceTest, RoughGainOverridesLastUntilClose)
{
    int h = Open();
    SweepPort1(h, 1e9, 1.05e9);
    // The gain code is in the high byte: the built-in 3 gives 0x03A3, and the override of 20 below
    // gives 0x14A3.
    EXPECT_EQ(Reg(0x11, 44), 0x00A3u + 3 * 0x100u); // the built-in code at 1 GHz

    // The low band takes 100 byte codes and the high band 301 fractions. The calls receive bare
    // pointers without a length, so the arrays must have the full size.
    const std::vector<unsigned char> low(100, 20);
    const std::vector<float> high(301, 0.25f);
    EXPECT_EQ(vnaAdminOverrideRoughGainLowBand(h, 0, low.data()), vnaNoError);
    EXPECT_EQ(vnaAdminOverrideRoughGainHighBand(h, 0, high.data()), vnaNoError);
    // Port indexes are 0 and 1, so 2 and -1 are the nearest values outside the range.
    EXPECT_EQ(vnaAdminOverrideRoughGainLowBand(h, 2, low.data()), vnaParameterOutOfRange);
    EXPECT_EQ(vnaAdminOverrideRoughGainHighBand(h, -1, high.data()), vnaParameterOutOfRange);
    EXPECT_EQ(vnaAdminOverrideRoughGainLowBand(h, 0, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaAdminOverrideRoughGainHighBand(h, 0, nullptr), vnaNullPointer);

    // The override shows in the registers only after another configure and sweep.
    SweepPort1(h, 1e9, 1.05e9);
    EXPECT_EQ(Reg(0x11, 44), 0x00A3u + 20 * 0x100u);
    SweepPort1(h, 20e9, 20.05e9);
    // The two registers act as one range, with the first filled before the second. A quarter of
    // the whole is half of the first, 0x8000, and leaves the second at 0.
    EXPECT_EQ(Reg(0x13, 0x1A), 0x8000u); // 0.25 of the VVA range
    EXPECT_EQ(Reg(0x13, 0x1B), 0u);

    ASSERT_EQ(vnaCloseDevice(h), vnaNoError);
    h = Open();
    // The reopened device is back on the built-in code, so the override did not outlive the
    // handle.
    SweepPort1(h, 1e9, 1.05e9);
    EXPECT_EQ(Reg(0x11, 44), 0x00A3u + 3 * 0x100u);
}

TEST_F(DeviceTest, IdleVVAAndTimebaseServices)
{
    const int h = Open();
    EXPECT_EQ(vnaSetIdleMode(h, true), vnaNoError);
    EXPECT_EQ(Get(0, "mode"), 0x0A);
    EXPECT_EQ(vnaSetIdleMode(h, false), vnaNoError);
    EXPECT_EQ(Get(0, "mode"), 0x00);
    EXPECT_EQ(vnaSetIdleMode(8, true), vnaInvalidHandle);

    EXPECT_EQ(vnaOverrideTimebase(h, 0x1234), vnaNoError);
    EXPECT_EQ(Get(0, "timebase_dac"), 0x1234);
    // Overriding the DAC must leave the reference selection as it was.
    EXPECT_EQ(Get(0, "reference"), 0);

    EXPECT_EQ(vnaSetPostSweepIdle(h, true), vnaNoError);

    // Port 1 at 20 GHz, 15 dB: the level VVA pair of port 1.
    ASSERT_EQ(vnaSweepSetAtten(h, 15), vnaNoError);
    EXPECT_EQ(vnaSetVVAManual(h, 0.25), vnaNoError);
    SweepPort1(h, 20e9, 20.05e9);
    EXPECT_EQ(Reg(0x13, 0x18), 0x8000u);
    EXPECT_EQ(Reg(0x13, 0x19), 0u);
    // Clamping is reported but the value still takes effect: 1.5 is used as 1, which fills both
    // registers, and -0.5 as 0, which empties them.
    EXPECT_EQ(vnaSetVVAManual(h, 1.5), vnaValueClamped);
    SweepPort1(h, 20e9, 20.05e9);
    EXPECT_EQ(Reg(0x13, 0x18), 0xFFFFu);
    EXPECT_EQ(Reg(0x13, 0x19), 0xFFFFu);
    EXPECT_EQ(vnaSetVVAManual(h, -0.5), vnaValueClamped);
    SweepPort1(h, 20e9, 20.05e9);
    EXPECT_EQ(Reg(0x13, 0x18), 0u);
    // Back to the adjustment data: 15 of 30 dB is half the range.
    EXPECT_EQ(vnaSetVVAAuto(h), vnaNoError);
    SweepPort1(h, 20e9, 20.05e9);
    // Half of the combined range is the first register full and the second at zero.
    EXPECT_EQ(Reg(0x13, 0x18), 0xFFFFu);
    EXPECT_EQ(Reg(0x13, 0x19), 0u);
}

TEST_F(DeviceTest, FirmwareWritingAndBootstrapAreNotSupported)
{
    const int h = Open();
    const long first = Commands();
    EXPECT_EQ(vnaAdminMemWriteFW(h, "firmware.img", 0), vnaFlashWriteFailed);
    EXPECT_EQ(vnaAdminMemWriteFW(h, nullptr, 0), vnaNullPointer);
    EXPECT_EQ(vnaAdminMemWriteFW(-1, "firmware.img", 0), vnaInvalidHandle);
    int handle = -1;
    EXPECT_EQ(vnaAdminBootstrap(&handle, "boot.img"), vnaDeviceNotFound);
    // A failed bootstrap must leave the caller's handle untouched.
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(vnaAdminBootstrap(nullptr, "boot.img"), vnaNullPointer);
    EXPECT_EQ(vnaAdminBootstrap(&handle, nullptr), vnaNullPointer);
    EXPECT_EQ(Commands(), first);
}

// While a sweep runs the worker owns the link: every service that talks to
// the instrument is refused and sends nothing; the store-only setters work.
TEST_F(DeviceTest, RunningSweepRefusesInstrumentServices)
{
    const int h = Open();
    Setup(h, 1e9, 2e9, 5);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    Outputs o(5);
    // Starts the sweep without finishing it, so it stays active until vnaFinishSweep near the end
    // of the test.
    ASSERT_EQ(sweeptest::Begin(h, o), vnaNoError);
    // Done but not finished: still active, and the worker sends no more.
    int f = 0, r = 0;
    const auto deadline = std::chrono::steady_clock::now() + sweeptest::kHangGuard;
    // Both directions must reach 5 points and no transfer may be pending. Otherwise the worker's
    // own traffic could raise the command count taken below and be mistaken for a refused call
    // getting through.
    while (f != 5 || r != 5 || Get(-1, "in_flight") != 0) {
        // The deadline turns a stalled sweep into a test failure instead of an endless loop.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        ASSERT_EQ(vnaGetSweepStatus(h, &f, &r), vnaNoError);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const long first = Commands();

    bool a = false, b = false, c = false, d = false;
    unsigned long date = 0;
    unsigned word = 0;
    // Sized for the largest request, so each call gets a valid buffer and length and the running
    // sweep is the reason left for refusing it.
    std::vector<uint8_t> buffer(kAdjustmentBytes, 0);
    auto table = std::make_unique<VNACalCBBData>();
    // The calls run here, in the order written, while the list is built; the loop below only
    // compares the stored results.
    const std::pair<const char*, VNAStatusCode> refused[] = {
        {"idle", vnaSetIdleMode(h, true)},
        {"timebase", vnaOverrideTimebase(h, 0x1000)},
        {"fields", vnaHasFields(h, a, b, c, d)},
        {"date", vnaFactoryCalGetDate(h, a, date)},
        {"read", vnaFactoryCalRead(h, buffer.data(), int(buffer.size()))},
        {"write", vnaFactoryCalWriteData(h, std::vector<unsigned char>(512, 1))},
        {"clear", vnaFactoryCalClear(h)},
        {"clear firmware", vnaAdminMemClearFW(h)},
        {"write VCO table", vnaAdminMemWriteCBB(h, buffer.data(), kCBBBytes)},
        {"write adjustment", vnaAdminMemWriteCal(h, buffer.data(), kAdjustmentBytes)},
        {"read VCO table", vnaAdminReadCBBFromFlash(h, table.get())},
        {"clear adjustment", vnaAdminClearAdjustmentData(h)},
        {"read-back", vnaAdminReadCoreBandBias(h, 1, 0, &word)},
    };
    for (const auto& call : refused)
        EXPECT_EQ(call.second, vnaNotAllowed) << call.first;
    // One comparison covers the whole list: a refused call that sent even one command would change
    // the count.
    EXPECT_EQ(Commands(), first);

    const std::vector<unsigned char> low(100, 1);
    const std::vector<float> high(301, 0.5f);
    std::vector<unsigned char> copy;
    EXPECT_EQ(vnaSetVVAManual(h, 0.3), vnaNoError);
    EXPECT_EQ(vnaSetVVAAuto(h), vnaNoError);
    EXPECT_EQ(vnaSetPostSweepIdle(h, true), vnaNoError);
    EXPECT_EQ(vnaAdminOverrideRoughGainLowBand(h, 0, low.data()), vnaNoError);
    EXPECT_EQ(vnaAdminOverrideRoughGainHighBand(h, 1, high.data()), vnaNoError);
    // Allowed during a sweep because it copies from memory and needs no transfer.
    EXPECT_EQ(vnaAdminMemReadCal(h, copy), vnaNoError);
    EXPECT_EQ(copy.size(), size_t(kAdjustmentBytes));
    EXPECT_EQ(vnaFinishSweep(h), vnaNoError);
    // The same call that was refused above now succeeds, so finishing the sweep has released the
    // instrument.
    EXPECT_EQ(vnaSetIdleMode(h, true), vnaNoError);
}

} // namespace
