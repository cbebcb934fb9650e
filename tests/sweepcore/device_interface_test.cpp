/*
 * Drives DeviceInterface and the serial-number functions against an emulated USB instrument,
 * checking both what the caller sees and what the emulator counted. A fixture's Config text sets
 * up the bus, faults are injected through emu, and Get reads counters by a device's place on the
 * bus, or with -1 for those not tied to one device. LinkTest is the common base; its TearDown
 * inspects the open set shared by the whole process, so links must be closed when a test body
 * ends. Injected faults are used up as calls fail, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "device_interface.h"
#include "kvemu_client.h"
#include "system_time.h"

namespace {

using kvemu::Get;

TEST(SerialNumberText, OnlyEightAsciiDigitsCount)
{
    struct Case
    {
        const char* text;
        bool valid;
        int value;
    };
    // Leading zeros do not mean octal: "00000042" gives 42. The rows with a sign or a blank are
    // eight characters long, so the length alone cannot reject them.
    const Case cases[] = {
        {"12345678", true, 12345678}, {"00000042", true, 42},  {"99999999", true, 99999999},
        {"1234567", false, 0},        {"123456789", false, 0}, {"1234x678", false, 0},
        {"+1234567", false, 0},       {"-1234567", false, 0},  {" 1234567", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // The odd starting value shows that a rejected text leaves the output argument untouched.
        int serial = -7;
        const bool ok = ParseSerialNumberText(reinterpret_cast<const unsigned char*>(c.text), int(std::strlen(c.text)),
                                              serial);
        EXPECT_EQ(ok, c.valid) << c.text;
        EXPECT_EQ(serial, c.valid ? c.value : -7) << c.text;
    }
    int serial = 0;
    // The length is a valid 8, so only the null pointer can cause the refusal.
    EXPECT_FALSE(ParseSerialNumberText(nullptr, 8, serial));
}

// Every test here talks to the emulated instrument and must leave the
// process-wide open set empty.
class LinkTest : public kvemu::EmulatorTest
{
protected:
    void TearDown() override
    {
        // Runs after the test body's local links have been destroyed, so an entry left here means
        // a link did not take itself out of the set.
        EXPECT_TRUE(ManageDevices::openDeviceList.empty());
        kvemu::EmulatorTest::TearDown();
    }
};

TEST_F(LinkTest, EmulatorStandsInForLibusb)
{
    // With the real libusb every open here would give -2.
    EXPECT_TRUE(kvemu::Loaded());
    DeviceInterface link;
    EXPECT_EQ(link.Connect(10000001), vnaNoError);
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(link.GetSerialNumber(), 10000001);
    // The emulator, started with KV7100_EMU_SLEEP_SCALE=0, makes the fixed waits free.
    EXPECT_EQ(SystemSleepScale(), 0.0);
}

// Devices on the bus in enumeration order, and whether each is an instrument.
struct BusDevice
{
    const char* spec;
    bool instrument;
};

// The position in this table is the device index passed to Get, so reordering rows breaks the
// literal index 3 used for 10000001 below.
const BusDevice kBus[] = {
    {"20000002", true},
    {"30000003,pid=0x000E", false}, // a relative of the instrument
    {"1234567", false},
    {"10000001", true},
    {"123456789", false},
    {"1234x678", false},
    {"-", false},                   // no serial-number string
    {"40000004,noopen", false},
    {"50000005,vid=0x1208", false},
};

class EnumerationTest : public LinkTest
{
protected:
    std::string Config() const override
    {
        std::string devices;
        for (const BusDevice& d : kBus)
            devices += std::string(devices.empty() ? "" : ";") + d.spec;
        return "KV7100_EMU_DEVICES=" + devices + "\n";
    }

    void ExpectNoHandleOpenExcept(int device)
    {
        // Passing -1 matches no index and so demands that everything is closed. References are
        // checked beside handles because libusb counts them separately.
        for (int i = 0; i < int(std::size(kBus)); ++i) {
            EXPECT_EQ(Get(i, "open_handles"), i == device ? 1 : 0) << kBus[i].spec;
            EXPECT_EQ(Get(i, "refs"), i == device ? 1 : 0) << kBus[i].spec;
        }
    }
};

TEST_F(EnumerationTest, ListsInstrumentsInBusOrderAndOpensBySerial)
{
    const std::vector<uint16_t> instrument{KV7100_PRODUCT_ID};
    EXPECT_EQ(GetAvailableVNASerialNumbers(instrument), (std::vector<int>{20000002, 10000001}));
    ExpectNoHandleOpenExcept(-1);
    // One listing opens each device once, even those it then rejects, except the one that refuses
    // to open. This must come before the next listing, which would raise the counts.
    for (int i = 0; i < int(std::size(kBus)); ++i)
        EXPECT_EQ(Get(i, "opens"), std::strstr(kBus[i].spec, "noopen") ? 0 : 1) << kBus[i].spec;

    // A product list matches any of its entries.
    EXPECT_EQ(GetAvailableVNASerialNumbers({KV7100_PRODUCT_ID, 0x000E}),
              (std::vector<int>{20000002, 30000003, 10000001}));

    DeviceInterface link;
    ASSERT_EQ(link.Connect(10000001), vnaNoError);
    ExpectNoHandleOpenExcept(3);
    EXPECT_EQ(Get(3, "claimed"), 1);
    EXPECT_TRUE(ManageDevices::IsOpen(10000001));
    // A serial number this process already holds open is left out of the list until Disconnect.
    EXPECT_EQ(GetAvailableVNASerialNumbers(instrument), (std::vector<int>{20000002}));

    // In turn: another product, a seven-digit serial, a number that is only the start of
    // "123456789", a device that cannot be opened, and another vendor. None may disturb the link
    // already open or leave a handle behind.
    for (int absent : {30000003, 1234567, 12345678, 40000004, 50000005}) {
        DeviceInterface other;
        EXPECT_EQ(other.Connect(absent), vnaDeviceNotFound) << absent;
        EXPECT_FALSE(other.IsConnected());
    }
    ExpectNoHandleOpenExcept(3);

    link.Disconnect();
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.GetSerialNumber(), -1);
    EXPECT_EQ(Get(3, "claimed"), 0);
    ExpectNoHandleOpenExcept(-1);
    EXPECT_EQ(GetAvailableVNASerialNumbers(instrument), (std::vector<int>{20000002, 10000001}));
}

TEST_F(EnumerationTest, FailedInitOrDeviceListFindsNothing)
{
    // Two failures are armed: the listing uses the first and the first Connect the second, so the
    // second Connect succeeds.
    ASSERT_EQ(emu->inject("list_fail=2"), 0);
    EXPECT_TRUE(GetAvailableVNASerialNumbers({KV7100_PRODUCT_ID}).empty());
    DeviceInterface link;
    EXPECT_EQ(link.Connect(20000002), vnaDeviceNotFound);
    EXPECT_EQ(link.Connect(20000002), vnaNoError); // the fault is spent
}

// Transport failures: each row sets a fault on a connected link, acts, checks.
struct FailureCase
{
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // An empty string injects nothing; such a row makes its own trouble in run.
    const char* faults;
    std::function<void(DeviceInterface&)> run;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransportFailures : public LinkTest, public ::testing::WithParamInterface<FailureCase>
{};

CommandList ThreeCommands()
{
    CommandList list;
    for (int i = 0; i < 3; ++i) {
        list.StartNewCommand();
        list.AddAcquisitionType(false, 0);
    }
    return list;
}

TEST_P(TransportFailures, Table)
{
    auto link = std::make_unique<DeviceInterface>();
    ASSERT_EQ(link->Connect(10000001), vnaNoError);
    // Injected only after Connect, so that opening the link cannot use up the fault.
    if (*GetParam().faults) {
        ASSERT_EQ(emu->inject(GetParam().faults), 0) << emu->last_error();
    }
    GetParam().run(*link);
    link.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Link, TransportFailures,
    ::testing::Values(
        FailureCase{"DataTimeoutIsStickyAndLimitsSendCommands", "dev0.in_timeout=1",
                    [](DeviceInterface& link) {
                        const XferResult r = link.FullDataXfer(0, 512, 100);
                        EXPECT_TRUE(r.failed);
                        EXPECT_EQ(link.GetStickyError(), vnaTransferFailed);
                        // Once the error is sticky, SendCommands puts just one of the three
                        // commands on the wire and returns false. The second round shows that a
                        // failed call does not clear the error.
                        for (int round = 0; round < 2; ++round) {
                            const long before = kvemu::Emulator()->command_count(0);
                            EXPECT_FALSE(link.SendCommands(ThreeCommands()));
                            EXPECT_EQ(kvemu::Emulator()->command_count(0) - before, 1);
                        }
                        EXPECT_EQ(link.GetStickyError(), vnaTransferFailed);
                    }},
        FailureCase{"ShortFlashReadLeavesBufferAlone", "dev0.in_short=1",
                    [](DeviceInterface& link) {
                        // The fill pattern is neither erased flash (0xFF) nor zero, so any write
                        // would show. The short read returns vnaNoError and sets no sticky error,
                        // leaving the untouched buffer as its only sign; the next read, with the
                        // fault spent, fills it.
                        std::vector<uint8_t> out(512, 0x5A);
                        EXPECT_EQ(link.ReadFlashPage(3072, out.data()), vnaNoError);
                        EXPECT_EQ(out, std::vector<uint8_t>(512, 0x5A));
                        EXPECT_EQ(link.GetStickyError(), vnaNoError);
                        EXPECT_EQ(link.ReadFlashPage(3072, out.data()), vnaNoError);
                        EXPECT_EQ(out, std::vector<uint8_t>(512, 0xFF));
                    }},
        FailureCase{"SubmitRefusedFailsAtOnce", "",
                    [](DeviceInterface& link) {
                        ASSERT_EQ(kvemu::Emulator()->unplug(0), 0);
                        // An unchanged count at the end proves that a refused submission never
                        // enters libusb's event loop to wait for a completion that cannot come.
                        const double calls = Get(-1, "event_calls");
                        CommandList list = ThreeCommands();
                        const XferResult r = link.FullCommandXfer(0, list.GetCommand(0));
                        EXPECT_TRUE(r.failed);
                        EXPECT_EQ(r.lengthRequested, 512);
                        EXPECT_EQ(link.GetStickyError(), vnaTransferFailed);
                        EXPECT_EQ(Get(-1, "event_calls"), calls);
                        EXPECT_EQ(Get(0, "commands"), 0);
                    }},
        FailureCase{"TimedOutWaitCostsOneTimeout", "dev0.in_timeout=1",
                    [](DeviceInterface& link) {
                        // The emulated clock counts microseconds, so a 2000 ms timeout must
                        // advance it by exactly 2000000; waiting twice would give 4000000.
                        const double start = Get(0, "clock_us");
                        const XferResult r = link.FullDataXfer(0, 512, 2000);
                        EXPECT_TRUE(r.failed);
                        EXPECT_EQ(r.lengthReceived, 0);
                        EXPECT_EQ(Get(0, "clock_us") - start, 2000000);
                        EXPECT_EQ(Get(-1, "idle_waits"), 0) << "an event round waited for nothing";
                    }},
        FailureCase{"EventErrorTakesTheTransferBack", "events_error=1",
                    [](DeviceInterface& link) {
                        // When event handling fails, FinishDataXfer must still get the transfer
                        // back before it returns, or libusb would go on using a slot that the next
                        // read needs.
                        link.BeginDataXfer(0, 512, 2000);
                        const XferResult r = link.FinishDataXfer(0);
                        EXPECT_TRUE(r.failed);
                        EXPECT_EQ(link.GetStickyError(), vnaTransferFailed);
                        EXPECT_EQ(Get(-1, "in_flight"), 0);
                        // The slot is usable again.
                        std::vector<uint8_t> out(512, 0);
                        link.ReadFlashPage(0, out.data());
                        EXPECT_EQ(out, std::vector<uint8_t>(512, 0xFF));
                    }},
        FailureCase{"TransferLibusbKeepsIsNeverFreed", "events_error=1+",
                    [](DeviceInterface& link) {
                        link.BeginDataXfer(0, 512, 2000);
                        EXPECT_TRUE(link.FinishDataXfer(0).failed);
                        link.Disconnect();
                        EXPECT_EQ(Get(-1, "violations"), 0) << kvemu::Violations();
                        // The transfer is still pending after Disconnect, and that is the wanted
                        // result: its memory is left allocated because libusb may still call back
                        // into it.
                        EXPECT_EQ(Get(-1, "in_flight"), 1);
                        // Let the emulator give it back: its callback must find live memory.
                        ASSERT_EQ(kvemu::Emulator()->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1"), 0);
                        // A zero timeout polls once without blocking, and the null context selects
                        // libusb's default one.
                        timeval tv{0, 0};
                        libusb_handle_events_timeout_completed(nullptr, &tv, nullptr);
                        EXPECT_EQ(Get(-1, "in_flight"), 0);
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return i.param.name; });

TEST_F(LinkTest, FlashPagesWriteReadEraseAndAnd)
{
    DeviceInterface link;
    ASSERT_EQ(link.Connect(10000001), vnaNoError);
    std::vector<uint8_t> a(256), b(256), out(512, 0);
    for (int i = 0; i < 256; ++i) {
        a[size_t(i)] = uint8_t(i);
        // The upper four bits are the inverse of those in a, so the AND keeps only the lower four:
        // for i = 0x35, 0x35 & 0xC5 = 0x05.
        b[size_t(i)] = uint8_t(0xF0 ^ i);
    }
    const uint16_t page = 3073;

    ASSERT_EQ(link.WriteFlashPage(page, a.data()), vnaNoError);
    ASSERT_EQ(link.ReadFlashPage(page, out.data()), vnaNoError);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 256, out.end()), std::vector<uint8_t>(256, 0xFF));

    // Over unerased data the flash keeps the AND of old and new.
    ASSERT_EQ(link.WriteFlashPage(page, b.data()), vnaNoError);
    // A read returns 512 bytes, two 256-byte pages, so starting one page earlier puts the written
    // page in the second half of the buffer.
    ASSERT_EQ(link.ReadFlashPage(page - 1, out.data()), vnaNoError);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(out[size_t(256 + i)], a[size_t(i)] & b[size_t(i)]) << i;

    ASSERT_EQ(link.ClearFlash(page), vnaNoError);
    ASSERT_EQ(link.ReadFlashPage(page, out.data()), vnaNoError);
    EXPECT_EQ(out, std::vector<uint8_t>(512, 0xFF));
    EXPECT_NE(kvemu::CommandLog(0).find("flash-erase 3073"), std::string::npos);
}

TEST_F(LinkTest, CommandsGoOnTheWireLittleEndianInListOrder)
{
    DeviceInterface link;
    ASSERT_EQ(link.Connect(10000001), vnaNoError);
    CommandList list;
    list.StartNewCommand();
    list.AddAcquisitionType(true, 1);
    list.StartNewCommand();
    list.AddClearFlash(0x1234);
    ASSERT_TRUE(link.SendCommands(list));
    ASSERT_EQ(emu->command_count(0), 2);
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> want(CMD_BYTES);
        PackCommandBytes(list.GetCommand(i), want.data());
        EXPECT_EQ(kvemu::RawCommand(0, i), want) << "command " << i;
    }
    const std::vector<uint8_t> erase = kvemu::RawCommand(0, 1);
    // PackCommandBytes produced the expected bytes above, so these literals pin the layout
    // independently of it: 0x1234 goes out as 0x34, 0x12.
    EXPECT_EQ(std::vector<uint8_t>(erase.begin(), erase.begin() + 8),
              (std::vector<uint8_t>{0x34, 0x12, 0xEE, 0xF1, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Get(0, "acquisition_type"), 5);
}

class TwoInstruments : public LinkTest
{
protected:
    std::string Config() const override { return "KV7100_EMU_DEVICES=10000001;20000002\n"; }
};

TEST_F(TwoInstruments, TransferAtOnceFromTwoThreads)
{
    DeviceInterface links[2];
    const int serials[2] = {10000001, 20000002};
    for (int d = 0; d < 2; ++d) {
        // Each device gets its own fill, 0x11 or 0x22, so data delivered to the wrong link would
        // fail the comparison.
        std::vector<uint8_t> page(512, uint8_t(0x11 * (d + 1)));
        ASSERT_EQ(emu->flash_set(d, 100 * 256, page.data(), long(page.size())), 0);
        ASSERT_EQ(links[d].Connect(serials[d]), vnaNoError);
    }
    // Each thread touches only its own element, and the main thread reads them after both joins,
    // so no lock is needed.
    bool ok[2] = {true, true};
    auto work = [&](int d) {
        std::vector<uint8_t> out(512);
        for (int i = 0; i < 100 && ok[d]; ++i) {
            ok[d] = links[d].ReadFlashPage(100, out.data()) == vnaNoError
                    && out == std::vector<uint8_t>(512, uint8_t(0x11 * (d + 1))) && links[d].SendCommands(ThreeCommands());
        }
    };
    std::thread t0(work, 0), t1(work, 1);
    t0.join();
    t1.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    // 100 rounds of one flash-read command plus three acquisition commands.
    EXPECT_EQ(emu->command_count(0), 400);
    EXPECT_EQ(emu->command_count(1), 400);
}

} // namespace
