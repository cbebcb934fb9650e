/*
 * Tests of the emulated instrument, driven through libusb calls as a program would make them, plus
 * the emulator's own control calls for set-up, faults and counters. A typical test submits
 * receives on endpoint 0x81, sends a block of 32-bit command words, waits for the receives to
 * finish, then compares the bytes or counters. Receives go in before the command, because replies
 * fill them in submission order. The fixtures share one emulator whose configuration a test may
 * replace with reset, before it opens a device. Strict mode counts misuse of the device, and the
 * virtual clock lets time-outs be checked exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "kvemu_client.h"
#include "test_env.h"
#include "usb_helpers.h"

namespace {

using emutest::Command;
using emutest::Send;
using emutest::Transfer;
using emutest::WaitFor;
using kvemu::Get;

// The reply to this request is a status block that starts with the letters AUXV. The last word is
// the one that asks for it; the tests use the whole sequence wherever they need a predictable
// reply.
constexpr uint32_t kStatusRequest[] = {0x00000000, 0xAAABACAD, 0x09000000};

std::vector<uint32_t> StatusRequest()
{
    return {std::begin(kStatusRequest), std::end(kStatusRequest)};
}

// Sets up the default libusb context and keeps the handles that Open returned, so that a test may
// leave at a failed assertion without closing anything itself. A handle opened by a direct
// libusb_open is not in that list, and the test must close it.
class Usb : public kvemu::EmulatorTest
{
protected:
    void SetUp() override
    {
        kvemu::EmulatorTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so its failure has to be
        // checked here before libusb is used.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(libusb_init(nullptr), 0);
    }

    void TearDown() override
    {
        // The handles go before the base class ends its own work, while the emulator they belong
        // to is still set up.
        for (libusb_device_handle* h : open)
            CloseHandle(h);
        open.clear();
        kvemu::EmulatorTest::TearDown();
    }

    // Opens the device at this position of the device list and claims interface 0.
    libusb_device_handle* Open(int index)
    {
        // The index counts the devices present now, not the configured ones. After device 0 is
        // unplugged, Open(0) returns configured device 1, while Get and the faults still call it
        // 1.
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(nullptr, &list);
        libusb_device_handle* h = nullptr;
        if (index < n && libusb_open(list[index], &h) == 0)
            libusb_claim_interface(h, 0);
        // Freeing the list drops its references to the devices; an opened handle holds its own, so
        // h stays valid. A negative n is an error code and there is no list to free.
        if (n >= 0)
            libusb_free_device_list(list, 1);
        // Only a handle that was really opened is remembered, so TearDown never closes null. The
        // caller gets null for a failed open or an index past the end, and has to check it.
        if (h)
            open.push_back(h);
        return h;
    }

    void CloseHandle(libusb_device_handle* h)
    {
        libusb_release_interface(h, 0);
        libusb_close(h);
    }

    // Index -1 addresses the emulator as a whole instead of one device. A test that misuses the
    // device on purpose resets the count here once it has checked it.
    void ClearViolations() { emu->set(-1, "violations", 0); }

    std::vector<libusb_device_handle*> open;
};

TEST_F(Usb, DescribesTheConfiguredDevices)
{
    // Three devices separated by semicolons: one with defaults, one with its own product id, and
    // one whose serial "-" means that it has none.
    ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n"
                         "KV7100_EMU_DEVICES=10000001;123x,pid=0x000E;-"),
              0);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(nullptr, &list), 3);
    const uint16_t pids[] = {0x000D, 0x000E, 0x000D};
    const char* serials[] = {"10000001", "123x", nullptr};
    for (int i = 0; i < 3; ++i) {
        libusb_device_descriptor desc{};
        ASSERT_EQ(libusb_get_device_descriptor(list[i], &desc), 0);
        EXPECT_EQ(desc.idVendor, 0x1209);
        EXPECT_EQ(desc.idProduct, pids[i]);
        libusb_device_handle* h = nullptr;
        ASSERT_EQ(libusb_open(list[i], &h), 0);
        // The handle leads back to the same device object as the list, so callers may compare the
        // pointers.
        EXPECT_EQ(libusb_get_device(h), list[i]);
        unsigned char text[255];
        const int n = libusb_get_string_descriptor_ascii(h, desc.iSerialNumber, text, sizeof text);
        if (serials[i]) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(text), size_t(n)), serials[i]);
        } else {
            // Descriptor index 0 means that there is no string, and the attempt to read it as a
            // serial must give an error, not an empty text.
            EXPECT_EQ(desc.iSerialNumber, 0);
            EXPECT_LT(n, 0);
        }
        libusb_close(h);
    }
    libusb_free_device_list(list, 1);
    // Closing the handles and freeing the list with unreference must leave nothing held; a count
    // above 0 here would be a leaked reference in the emulator.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Get(i, "refs"), 0);
        EXPECT_EQ(Get(i, "open_handles"), 0);
    }
}

TEST_F(Usb, RepliesFillReceivesInSubmissionOrder)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    std::vector<std::unique_ptr<Transfer>> in;
    // The lengths add up to 2560 bytes, exactly the five 512-byte captures sent below. The last
    // receive spans two captures, which shows that replies form one stream that is cut by receive
    // length and not by command.
    for (int len : {512, 512, 512, 1024})
        in.push_back(std::make_unique<Transfer>(h, 0x81, len, 2000));
    for (auto& t : in)
        ASSERT_EQ(t->Submit(), 0);
    // Five captures of one block each.
    ASSERT_EQ(Send(h, {0x08000001, 0x08000001, 0x08000001, 0x08000001, 0x08000001}), LIBUSB_TRANSFER_COMPLETED);
    for (auto& t : in)
        ASSERT_TRUE(WaitFor(t->done));
    // The high byte of every 16-bit word tells the capture it came from.
    EXPECT_EQ(in[0]->Word(0) >> 8, 1);
    EXPECT_EQ(in[1]->Word(0) >> 8, 2);
    EXPECT_EQ(in[2]->Word(0) >> 8, 3);
    EXPECT_EQ(in[3]->Word(0) >> 8, 4);
    // Word 256 is byte 512 of this receive, the first word of the fifth capture.
    EXPECT_EQ(in[3]->Word(256) >> 8, 5);
    for (auto& t : in) {
        EXPECT_EQ(t->t->status, LIBUSB_TRANSFER_COMPLETED);
        EXPECT_EQ(t->t->actual_length, t->t->length);
    }
    EXPECT_EQ(Get(0, "captures"), 5);
    // Nothing may be left over in the stream, otherwise a later receive would start in the middle
    // of old data.
    EXPECT_EQ(Get(0, "stream_bytes"), 0);
}

struct LostReplyCase
{
    const char* name;
    const char* fault;
    // True when the reply is only late and so lands in the following receive, shifting the stream
    // by one; false when it is gone and the following receive times out too.
    bool nextGetsTheReply;
};

// GoogleTest finds this by argument type and prints the case's name in messages, in place of the
// bytes of the struct.
void PrintTo(const LostReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class LostReply : public Usb, public ::testing::WithParamInterface<LostReplyCase>
{};

TEST_P(LostReply, FirstReceiveTimesOut)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    ASSERT_EQ(emu->inject(GetParam().fault), 0);
    // Both receives are waiting before the request is sent. The first has the shorter time-out, so
    // it ends first and the second shows what became of the reply.
    Transfer first(h, 0x81, 512, 100), second(h, 0x81, 512, 500);
    ASSERT_EQ(first.Submit(), 0);
    ASSERT_EQ(second.Submit(), 0);
    ASSERT_EQ(Send(h, StatusRequest()), LIBUSB_TRANSFER_COMPLETED);
    ASSERT_TRUE(WaitFor(first.done));
    ASSERT_TRUE(WaitFor(second.done));
    EXPECT_EQ(first.t->status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(first.t->actual_length, 0);
    if (GetParam().nextGetsTheReply) {
        EXPECT_EQ(second.t->status, LIBUSB_TRANSFER_COMPLETED);
        EXPECT_EQ(std::string(second.buf.begin(), second.buf.begin() + 4), "AUXV");
    } else {
        EXPECT_EQ(second.t->status, LIBUSB_TRANSFER_TIMED_OUT);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, LostReply,
                         ::testing::Values(LostReplyCase{"LateReplyMisaligns", "dev0.in_late=1", true},
                                           LostReplyCase{"TimeoutLosesTheReply", "dev0.in_timeout=1", false}),
                         [](const ::testing::TestParamInfo<LostReplyCase>& i) { return i.param.name; });

TEST_F(Usb, ShortAndStalledReceives)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    // The number says which transfer of that direction is hit: the first receive is short, the
    // second receive stalls, and the second command stalls.
    ASSERT_EQ(emu->inject("in_short=1,in_stall=2,out_stall=2"), 0);
    Transfer in(h, 0x81, 512, 500);
    ASSERT_EQ(in.Submit(), 0);
    ASSERT_EQ(Send(h, StatusRequest()), LIBUSB_TRANSFER_COMPLETED);
    ASSERT_TRUE(WaitFor(in.done));
    // A short receive still counts as completed. Only actual_length, 256 of 512 here, tells that
    // data is missing, so a reader has to check both.
    EXPECT_EQ(in.t->status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(in.t->actual_length, 256);

    ASSERT_EQ(in.Submit(), 0);
    ASSERT_TRUE(WaitFor(in.done));
    EXPECT_EQ(in.t->status, LIBUSB_TRANSFER_STALL);
    EXPECT_EQ(Send(h, StatusRequest()), LIBUSB_TRANSFER_STALL);
    EXPECT_EQ(Get(0, "commands"), 1); // the stalled command never arrived
}

TEST_F(Usb, BabblingDeviceKeepsEveryReceiveFull)
{
    ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_FAULTS=babble"), 0);
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    std::vector<std::unique_ptr<Transfer>> in;
    for (int i = 0; i < 4; ++i)
        in.push_back(std::make_unique<Transfer>(h, 0x81, 512 * (i + 1), 100));
    // The same four transfers of 512 to 2048 bytes are submitted again in each round without any
    // command, so whatever arrives is the device talking unasked. The last byte is checked because
    // it is reached only if the whole length was filled.
    for (int round = 0; round < 50; ++round) {
        for (auto& t : in)
            ASSERT_EQ(t->Submit(), 0);
        for (auto& t : in) {
            ASSERT_TRUE(WaitFor(t->done));
            ASSERT_EQ(t->t->status, LIBUSB_TRANSFER_COMPLETED);
            ASSERT_EQ(t->t->actual_length, t->t->length);
            ASSERT_EQ(t->buf.back(), 0xBA);
        }
    }
    EXPECT_EQ(Get(0, "clock_us"), 0) << "nothing had to wait";
}

TEST_F(Usb, UnplugEndsTransfersAndRefusesNewOnes)
{
    ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_DEVICES=10000001;20000002\n"
                         "KV7100_EMU_FAULTS=dev1.unplug_at=2"),
              0);
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    Transfer in(h, 0x81, 512, 2000);
    ASSERT_EQ(in.Submit(), 0);
    // The unplug comes while a receive is in flight: the receive has to end with a callback, and a
    // new submission is refused at once without one.
    ASSERT_EQ(emu->unplug(0), 0);
    ASSERT_TRUE(WaitFor(in.done));
    EXPECT_EQ(in.t->status, LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_EQ(in.Submit(), LIBUSB_ERROR_NO_DEVICE);

    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(nullptr, &list), 1);
    libusb_free_device_list(list, 1);

    // The second device goes away at its second submission.
    libusb_device_handle* h1 = Open(0);
    ASSERT_TRUE(h1);
    EXPECT_EQ(Send(h1, StatusRequest()), LIBUSB_TRANSFER_COMPLETED);
    // Send gives -1 instead of a transfer status, since the submission itself is refused. The
    // unplug fault counts submissions, so the first request still goes through.
    EXPECT_EQ(Send(h1, StatusRequest()), -1);
    EXPECT_EQ(Get(1, "present"), 0);
}

TEST_F(Usb, FailedInitAndDeviceListAreRetried)
{
    // The context is already initialised by SetUp, so these faults hit the next calls, and each is
    // used up by one failure.
    ASSERT_EQ(emu->inject("init_fail=1,list_fail=1"), 0);
    EXPECT_LT(libusb_init(nullptr), 0);
    EXPECT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    EXPECT_LT(libusb_get_device_list(nullptr, &list), 0);
    EXPECT_EQ(libusb_get_device_list(nullptr, &list), 1);
    libusb_free_device_list(list, 1);
    // Balances the successful second libusb_init above; the default context is counted, and the
    // one from SetUp remains.
    libusb_exit(nullptr);
}

TEST_F(Usb, EventHandlingFailsOnRequest)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    ASSERT_EQ(emu->inject("events_error=2"), 0);
    Transfer in(h, 0x81, 512, 50);
    ASSERT_EQ(in.Submit(), 0);
    // A zero time makes the call poll and return, so the receive cannot time out inside these two
    // calls.
    timeval tv{0, 0};
    EXPECT_EQ(libusb_handle_events_timeout_completed(nullptr, &tv, &in.done), 0);
    EXPECT_EQ(libusb_handle_events_timeout_completed(nullptr, &tv, &in.done), LIBUSB_ERROR_OTHER);
    // The failed event call must not have lost the receive: it is still in flight and ends in the
    // usual way when events are handled again.
    ASSERT_TRUE(WaitFor(in.done));
    EXPECT_EQ(in.t->status, LIBUSB_TRANSFER_TIMED_OUT);
}

TEST_F(Usb, CallbacksRunOnlyInTheSubmittingThread)
{
    ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_DEVICES=10000001;20000002"), 0);
    libusb_device_handle* h[2] = {Open(0), Open(1)};
    ASSERT_TRUE(h[0] && h[1]);

    // Another thread's event handling never completes this thread's transfer.
    Transfer mine(h[0], 0x81, 512, 1000);
    ASSERT_EQ(mine.Submit(), 0);
    ASSERT_EQ(Send(h[0], StatusRequest()), LIBUSB_TRANSFER_COMPLETED);
    std::thread other([] {
        timeval tv{0, 0};
        for (int i = 0; i < 5; ++i)
            libusb_handle_events_timeout_completed(nullptr, &tv, nullptr);
    });
    // The join comes before the counter is read, so the other thread's event calls are over and
    // there is no race on it.
    other.join();
    EXPECT_EQ(mine.callbacks, 0);
    ASSERT_TRUE(WaitFor(mine.done));
    EXPECT_EQ(mine.callbackThread, std::this_thread::get_id());
    EXPECT_EQ(mine.t->status, LIBUSB_TRANSFER_COMPLETED);

    // Two threads at once, each on its own device.
    bool ok[2] = {true, true};
    std::thread::id ids[2];
    // Each thread writes only its own element of ok and ids, and the main thread reads ok after
    // the joins, so no lock is needed. The loop stops at the first failed step. The last condition
    // tests the first letter of AUXV, which shows that the reply belongs to a status request.
    auto work = [&](int d) {
        ids[d] = std::this_thread::get_id();
        Transfer in(h[d], 0x81, 512, 1000);
        for (int i = 0; i < 200 && ok[d]; ++i) {
            ok[d] = in.Submit() == 0 && Send(h[d], StatusRequest()) == LIBUSB_TRANSFER_COMPLETED && WaitFor(in.done)
                    && in.callbackThread == ids[d] && in.buf[0] == 'A';
        }
    };
    std::thread t0(work, 0), t1(work, 1);
    t0.join();
    t1.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
}

TEST_F(Usb, FinishedTransferCannotBeCancelledAndASetFlagReturnsAtOnce)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    Transfer in(h, 0x81, 512, 50);
    ASSERT_EQ(in.Submit(), 0);
    const double start = Get(0, "clock_us");
    ASSERT_TRUE(WaitFor(in.done));
    EXPECT_EQ(in.t->status, LIBUSB_TRANSFER_TIMED_OUT);
    // A 50 ms time-out moves the emulator's clock by 50000 microseconds exactly. The start was
    // read after Submit, which takes no time on this clock.
    EXPECT_EQ(Get(0, "clock_us") - start, 50000) << "time-outs run from submission";

    EXPECT_EQ(libusb_cancel_transfer(in.t), LIBUSB_ERROR_NOT_FOUND);
    const double calls = Get(-1, "event_calls");
    timeval tv{2, 0};
    // The flag is already set, so the call returns before it handles events, despite the two
    // seconds allowed. The unchanged event_calls counter proves it.
    EXPECT_EQ(libusb_handle_events_timeout_completed(nullptr, &tv, &in.done), 0);
    EXPECT_EQ(Get(-1, "event_calls"), calls);
    EXPECT_EQ(in.callbacks, 1);
    EXPECT_EQ(Get(-1, "idle_waits"), 0);

    // Without the flag and with nothing in flight the call waits for nothing.
    EXPECT_EQ(libusb_handle_events_timeout_completed(nullptr, &tv, nullptr), 0);
    EXPECT_EQ(Get(-1, "idle_waits"), 1);

    // A transfer still waiting is cancelled with a callback.
    ASSERT_EQ(in.Submit(), 0);
    EXPECT_EQ(libusb_cancel_transfer(in.t), 0);
    // The first cancel only asks for the end of the transfer. A second one finds nothing left to
    // cancel, although the callback has not run yet; it runs in WaitFor, as the second callback
    // after the earlier time-out.
    EXPECT_EQ(libusb_cancel_transfer(in.t), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_TRUE(WaitFor(in.done));
    EXPECT_EQ(in.t->status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(in.callbacks, 2);
}

TEST_F(Usb, RealTimeClockWaitsForTheTimeout)
{
    ASSERT_EQ(emu->set(-1, "speed", 1), 0);
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    Transfer in(h, 0x81, 512, 30);
    // Taken before Submit, so the measured time includes the whole 30 ms time-out and cannot come
    // out shorter.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(in.Submit(), 0);
    ASSERT_TRUE(WaitFor(in.done));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    EXPECT_EQ(in.t->status, LIBUSB_TRANSFER_TIMED_OUT);
}

// Strict mode: each row misuses the device once and names the violation.
struct MisuseCase
{
    const char* name;
    // A part of the violation text that this misuse has to produce.
    const char* expected;
    // Gets an opened handle that holds the claim on interface 0 and has to leave it that way,
    // because TearDown releases and closes it.
    std::function<void(libusb_device_handle*)> misuse;
};

void PrintTo(const MisuseCase& c, std::ostream* os)
{
    *os << c.name;
}

class StrictMode : public Usb, public ::testing::WithParamInterface<MisuseCase>
{};

TEST_P(StrictMode, RecordsTheViolation)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    GetParam().misuse(h);
    // Exactly one violation is allowed, so each row must also clean up after itself: a receive
    // left in flight or a missing claim would add another.
    EXPECT_EQ(Get(-1, "violations"), 1);
    EXPECT_NE(kvemu::Violations().find(GetParam().expected), std::string::npos) << kvemu::Violations();
    ClearViolations();
}

INSTANTIATE_TEST_SUITE_P(
    Usb, StrictMode,
    ::testing::Values(
        MisuseCase{"UnknownOpcode", "unknown word 0x55000000",
                   [](libusb_device_handle* h) { Send(h, {0x00000000, 0x55000000}); }},
        MisuseCase{"WrongEndpoint", "endpoint 0x02",
                   [](libusb_device_handle* h) {
                       Transfer out(h, 0x02, 512, 100);
                       EXPECT_EQ(out.Submit(), LIBUSB_ERROR_NOT_FOUND);
                   }},
        MisuseCase{"ShortCommand", "256 bytes",
                   [](libusb_device_handle* h) {
                       std::vector<uint8_t> half = Command({0x09000000});
                       half.resize(256);
                       emutest::SendRaw(h, half);
                   }},
        MisuseCase{"SubmitWhileInFlight", "while still in flight",
                   [](libusb_device_handle* h) {
                       Transfer in(h, 0x81, 512, 100);
                       ASSERT_EQ(in.Submit(), 0);
                       EXPECT_EQ(libusb_submit_transfer(in.t), LIBUSB_ERROR_BUSY);
                       // Waits for the first submission to time out, since destroying the transfer
                       // in flight would be a second violation, the one of the next row.
                       WaitFor(in.done);
                   }},
        MisuseCase{"FreeWhileInFlight", "freed while in flight",
                   [](libusb_device_handle* h) {
                       auto* in = new Transfer(h, 0x81, 512, 100);
                       ASSERT_EQ(in->Submit(), 0);
                       delete in;
                   }},
        MisuseCase{"TransferWithoutTheClaim", "does not hold the claim",
                   [](libusb_device_handle* h) {
                       libusb_release_interface(h, 0);
                       Send(h, StatusRequest());
                       // The request was recorded as a violation but still carried out, so its
                       // reply is waiting. The claim is taken back first, so that collecting the
                       // reply is not a violation too.
                       libusb_claim_interface(h, 0);
                       Transfer in(h, 0x81, 512, 100);
                       in.Submit();
                       WaitFor(in.done); // the reply of the status request
                   }},
        MisuseCase{"CloseWithTransferInFlight", "closed with a transfer in flight",
                   [](libusb_device_handle* h) {
                       libusb_device_handle* second = nullptr;
                       ASSERT_EQ(libusb_open(libusb_get_device(h), &second), 0);
                       Transfer in(second, 0x81, 512, 100);
                       // An interface is claimed by one handle at a time, so h has to give it up
                       // before the second handle can take it. Closing the second handle frees it
                       // again for h.
                       libusb_release_interface(h, 0);
                       libusb_claim_interface(second, 0);
                       ASSERT_EQ(in.Submit(), 0);
                       libusb_close(second);
                       WaitFor(in.done);
                       EXPECT_EQ(in.t->status, LIBUSB_TRANSFER_CANCELLED);
                       libusb_claim_interface(h, 0);
                   }}),
    [](const ::testing::TestParamInfo<MisuseCase>& i) { return i.param.name; });

// Decoding of the status block as the device library reads it.
struct Status
{
    std::string mark;
    uint32_t firmware;
    double seconds, watts, degC, fanPercent;
    uint32_t readback;
};

// The block must hold at least 324 bytes, as the last field ends there; Read returns 512.
Status Decode(const std::vector<uint8_t>& b)
{
    Status s;
    s.mark.assign(b.begin(), b.begin() + 4);
    s.firmware = emutest::Le32(&b[8]);
    // One count is 85 ms, and the integer division drops the fraction: 1000 counts give 85
    // seconds, 1011 counts (85.935) still give 85.
    s.seconds = double(uint64_t(emutest::Le32(&b[20])) * 85 / 1000);
    s.watts = (emutest::Le16(&b[34]) / 333.3) * (emutest::Le16(&b[38]) / 200.0);
    s.degC = emutest::Le16(&b[40]) * 0.0625;
    // The raw value is a 13-bit signed number in sixteenths of a degree. For example 0x1FF0 is
    // 8176, times 0.0625 is 511, minus 512 gives -1.
    if (s.degC > 256)
        s.degC -= 512;
    // The count has an offset of 32, so step 31 is stored as 63 and gives (63 - 32) / 31 * 100 =
    // 100 percent.
    s.fanPercent = (double(emutest::Le32(&b[48])) - 32) / 31 * 100;
    s.readback = emutest::Le32(&b[320]);
    return s;
}

class StatusBlock : public Usb
{
protected:
    std::vector<uint8_t> Read(libusb_device_handle* h)
    {
        Transfer in(h, 0x81, 512, 2000);
        // These are EXPECT and not ASSERT because a fatal assertion can only be used in a function
        // that returns void.
        EXPECT_EQ(in.Submit(), 0);
        EXPECT_EQ(Send(h, StatusRequest()), LIBUSB_TRANSFER_COMPLETED);
        EXPECT_TRUE(WaitFor(in.done));
        return in.buf;
    }
};

TEST_F(StatusBlock, DecodesToTheInstrumentState)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    struct Case
    {
        double degC;
        uint16_t raw;
    };
    for (const Case c : {Case{25.0, 0x0190}, Case{-1.0, 0x1FF0}, Case{40.0, 0x0280}}) {
        ASSERT_EQ(emu->set(0, "temperature", c.degC), 0);
        const std::vector<uint8_t> b = Read(h);
        EXPECT_EQ(uint16_t(emutest::Le16(&b[40])), c.raw);
        EXPECT_DOUBLE_EQ(Decode(b).degC, c.degC);
    }
    ASSERT_EQ(emu->set(0, "power", 17.5), 0);
    ASSERT_EQ(emu->set(0, "firmware", 0x0203), 0);
    ASSERT_EQ(Send(h, {0x0F3F0000, 0x0F3F0000}), LIBUSB_TRANSFER_COMPLETED); // fan 31 of 31

    // 85 seconds pass while a receive times out.
    Transfer idle(h, 0x81, 512, 85000);
    // No command is sent, so no reply can arrive and the receive leaves the stream empty for the
    // Read below.
    ASSERT_EQ(idle.Submit(), 0);
    ASSERT_TRUE(WaitFor(idle.done));

    const Status s = Decode(Read(h));
    EXPECT_EQ(s.mark, "AUXV");
    EXPECT_EQ(s.firmware, 0x0203u);
    EXPECT_NEAR(s.watts, 17.5, 0.01);
    EXPECT_DOUBLE_EQ(s.fanPercent, 100.0);
    EXPECT_EQ(s.seconds, 85);
    EXPECT_EQ(Get(0, "fan"), 31);
}

TEST_F(StatusBlock, CarriesTheSynthesizerReadback)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    // Port-1 source: core 5 (R20), capacitor start 0x42 (R78), DAC current 0x123 (R17); then read back.
    ASSERT_EQ(Send(h, {0x00000000, 0xAAABACAD, 0x1114C048 + 5 * 0x800, 0x114E0085, 0x11110123, 0x00000000,
                       0xAAABACAD, 0x11002490, 0x11EE0000, 0x11EF0000, 0x11F00000, 0x11002494}),
              LIBUSB_TRANSFER_COMPLETED);
    // The three settings are packed into one word, here 0x05420123. The capacitor value 0x42 was
    // sent as 0x85, that is shifted left by one with the low bit set.
    EXPECT_EQ(Decode(Read(h)).readback, (5u << 24) | (0x42u << 16) | 0x123u);
    unsigned r20 = 0;
    EXPECT_EQ(emu->reg(0, 0x11, 20, &r20), 0);
    EXPECT_EQ(r20, 0xC048u + 5 * 0x800);
}

TEST_F(Usb, DataWordsAreNeverParsedAsCommands)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    // A page write whose data looks like unknown opcodes, then an FPGA block.
    std::vector<uint32_t> words{0xF1A50C00};
    for (int i = 0; i < 64; ++i)
        words.push_back(0x55000000u + uint32_t(i));
    words.push_back(0xF2EEEEEE);
    words.push_back(0xF2110002); // 32 bytes follow
    for (int i = 0; i < 8; ++i)
        words.push_back(0xEE000000u + uint32_t(i));
    words.push_back(0xF2FF0000);
    ASSERT_EQ(Send(h, words), LIBUSB_TRANSFER_COMPLETED);

    const std::vector<uint8_t> page = kvemu::Flash(0, 0x0C00 * 256, 256);
    EXPECT_EQ(emutest::Le32(&page[0]), 0x55000000u);
    EXPECT_EQ(emutest::Le32(&page[252]), 0x5500003Fu);
    std::vector<uint8_t> fpga(64);
    // The buffer is larger than the block, so the returned 32 shows that only the eight data words
    // were taken and not the word after them.
    ASSERT_EQ(emu->fpga_get(0, fpga.data(), long(fpga.size())), 32);
    EXPECT_EQ(emutest::Le32(&fpga[28]), 0xEE000007u);
    EXPECT_EQ(Get(0, "fpga_finished"), 1);
    EXPECT_EQ(Get(0, "fpga_clears"), 1);
    const std::string log = kvemu::CommandLog(0);
    EXPECT_NE(log.find("flash-write 3072"), std::string::npos) << log;
    EXPECT_NE(log.find("fpga-block 32"), std::string::npos) << log;
}

TEST_F(Usb, CapturesInEveryModeAndRecordsState)
{
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    // -1 stands for no mode word received yet, which keeps it apart from mode 0, set at the end of
    // this test.
    EXPECT_EQ(Get(0, "mode"), -1);
    ASSERT_EQ(Send(h, {0xA9000010}), LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(Get(0, "mode"), 0x10);
    ASSERT_EQ(Send(h, {0xA900000A, 0x0F000000 + 35 * 16, 0x0F000000 + 35 * 16}), LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(Get(0, "mode"), 0x0A);
    // The setpoint travels in sixteenths: 35 * 16 = 560 in the low half of the word reads back as
    // 35.
    EXPECT_EQ(Get(0, "setpoint"), 35.0);
    ASSERT_EQ(Send(h, {0x12009000, 1, 0xAAABACAD, 1, 0x04030001, 1}), LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(Get(0, "reference"), 1);
    EXPECT_EQ(Get(0, "timebase_dac"), 0x9000);

    Transfer in(h, 0x81, 1024, 2000);
    ASSERT_EQ(in.Submit(), 0);
    // The low digits carry the values checked below: type 7, and one capture of 2 blocks, which
    // fills the 1024-byte receive.
    ASSERT_EQ(Send(h, {0x00000000, 0xAAABACAD, 0x06000007, 0x08000002}), LIBUSB_TRANSFER_COMPLETED);
    ASSERT_TRUE(WaitFor(in.done));
    EXPECT_EQ(in.t->actual_length, 1024);
    EXPECT_EQ(Get(0, "acquisition_type"), 7);
    EXPECT_EQ(Get(0, "captured_blocks"), 2);
    ASSERT_EQ(Send(h, {0xA9000000}), LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(Get(0, "mode"), 0);
}

class FlashImage : public Usb
{
protected:
    void TearDown() override
    {
        std::remove(path.c_str());
        Usb::TearDown();
    }
    std::string path = (testenv::TempHome() + "/flash.bin").toStdString();
};

TEST_F(FlashImage, LoadsFromAFileAndWrapsAtTheEnd)
{
    {
        // The inner scope closes the file, so its 1000 bytes are written out before the emulator
        // loads it.
        std::ofstream f(path, std::ios::binary);
        for (int i = 0; i < 1000; ++i)
            f.put(char(i & 0x7F));
    }
    ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_FLASH=" + path).c_str()), 0)
        << emu->last_error();
    const std::vector<uint8_t> head = kvemu::Flash(0, 0, 1001);
    EXPECT_EQ(head[999], 999 & 0x7F);
    // Flash beyond the end of a shorter image reads as erased, 0xFF.
    EXPECT_EQ(head[1000], 0xFF);

    std::vector<uint8_t> last(256, 0x3C);
    ASSERT_EQ(emu->flash_set(0, 8 * 1024 * 1024 - 256, last.data(), 256), 0);
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    Transfer in(h, 0x81, 512, 2000);
    // The receive is two pages long, so its second half shows where reading goes on after the last
    // page. Bytes 0 and 1 of the image hold 0 and 1.
    ASSERT_EQ(in.Submit(), 0);
    ASSERT_EQ(Send(h, {0x0AA5FFFF}), LIBUSB_TRANSFER_COMPLETED); // page 65535
    ASSERT_TRUE(WaitFor(in.done));
    EXPECT_EQ(in.buf[0], 0x3C);
    EXPECT_EQ(in.buf[255], 0x3C);
    EXPECT_EQ(in.buf[256], 0); // page 0 follows
    EXPECT_EQ(in.buf[257], 1);

    // Erasing any page of the top sector clears the whole sector.
    ASSERT_EQ(Send(h, {0xF1EEFFFF}), LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(kvemu::Flash(0, 8 * 1024 * 1024 - 256 * 1024, 1), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(kvemu::Flash(0, 0, 1), std::vector<uint8_t>{0});

    EXPECT_NE(emu->reset("KV7100_EMU_FLASH=/nonexistent/flash.bin"), 0);
    EXPECT_NE(std::string(emu->last_error()).find("flash image"), std::string::npos);
}

TEST_F(Usb, ConfigurationFromTheEnvironmentAndErrors)
{
    ::setenv("KV7100_EMU_DEVICES", "33333333;44444444,noopen", 1);
    ::setenv("KV7100_EMU_SPEED", "0", 1);
    ::setenv("KV7100_EMU_STRICT", "1", 1);
    // A null configuration makes the emulator read the environment. The variables are removed
    // before the result is asserted, so that a failure does not leave them set for later tests.
    const int rc = emu->reset(nullptr);
    ::unsetenv("KV7100_EMU_DEVICES");
    ::unsetenv("KV7100_EMU_SPEED");
    ::unsetenv("KV7100_EMU_STRICT");
    ASSERT_EQ(rc, 0) << emu->last_error();
    EXPECT_EQ(Get(-1, "devices"), 2);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(nullptr, &list), 2);
    libusb_device_handle* h = nullptr;
    // A device marked noopen is still listed, and only opening it fails.
    EXPECT_EQ(libusb_open(list[1], &h), LIBUSB_ERROR_ACCESS);
    libusb_free_device_list(list, 1);

    for (const char* bad : {"KV7100_EMU_SPEED=fast", "KV7100_EMU_FAULTS=in_timeout=0",
                            "KV7100_EMU_FAULTS=dev7.in_stall=1", "KV7100_EMU_FAULTS=melt",
                            "KV7100_EMU_DEVICES=1,pid=0x10000", "KV7100_EMU_COLOUR=blue"}) {
        // One fault per entry: a speed that is no number, a count of 0 where counting starts at 1,
        // a device that is not configured, an unknown fault, a product id beyond 16 bits, and an
        // unknown setting. Each must be refused with a message.
        EXPECT_NE(emu->reset(bad), 0) << bad;
        EXPECT_STRNE(emu->last_error(), "") << bad;
    }
    // Ends on a valid configuration after the refused ones.
    ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1"), 0);
}

TEST_F(Usb, LogFileShowsWhatWasSent)
{
    const std::string path = (testenv::TempHome() + "/emu.log").toStdString();
    ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_LOG=" + path).c_str()), 0);
    libusb_device_handle* h = Open(0);
    ASSERT_TRUE(h);
    Transfer in(h, 0x81, 512, 2000);
    ASSERT_EQ(in.Submit(), 0);
    ASSERT_EQ(Send(h, StatusRequest()), LIBUSB_TRANSFER_COMPLETED);
    ASSERT_TRUE(WaitFor(in.done));
    // The log is read while the emulator still has it in use, so its lines must reach the file as
    // they are logged and not only at the end.
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("kv7100-emu: configured"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("command 0: status-request"), std::string::npos) << text.str();
    // Stop writing into the temporary folder.
    ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1"), 0);
}

} // namespace
