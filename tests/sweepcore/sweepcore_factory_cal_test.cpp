// The factory calibration on the instrument's flash through the exports:
// presence and date, write with verify, read, clear, and headers that
// cannot be right.
#include <string>
#include <vector>

#include "flash_support.h"

namespace {

using flashtest::Blob;
using flashtest::Commands;
using flashtest::kFactoryCalByte;
using flashtest::OpsSince;
using flashtest::PageLines;
using flashtest::PlaceHeader;
using flashtest::Printed;
using kvemu::Get;
using sweeptest::DeviceTest;

using FactoryCal = DeviceTest;

constexpr unsigned long kUntouched = 0xDEADBEEFul;
constexpr uint64_t kDate = 1700000000ull;

TEST_F(FactoryCal, WriteReadClearAndWriteAgain)
{
    const int h = Open();
    bool present = true;
    unsigned long date = kUntouched;
    ASSERT_EQ(vnaFactoryCalGetDate(h, present, date), vnaNoError);
    EXPECT_FALSE(present);
    EXPECT_EQ(date, kUntouched);
    std::vector<uint8_t> buffer(2048, 0);
    EXPECT_EQ(vnaFactoryCalRead(h, buffer.data(), int(buffer.size())), vnaFactoryCalAbsent);

    // 1000 bytes pad to 1024: pages 3072..3075, every second one verified.
    const std::vector<uint8_t> blob = Blob(kDate, 32, 1000 - 48);
    const long first = Commands();
    VNAStatusCode s = vnaNoError;
    const std::string out = Printed([&] { s = vnaFactoryCalWriteData(h, blob); });
    ASSERT_EQ(s, vnaNoError);
    EXPECT_EQ(out, PageLines("Writing", 3072, 3075, 1) + PageLines("Verifying", 3072, 3074, 2));
    // The presence check, then the active word before the writes; nothing erased.
    const std::vector<std::string> expected = {"active",           "flash-read 3072",  "active",
                                               "flash-write 3072", "flash-write 3073", "flash-write 3074",
                                               "flash-write 3075", "flash-read 3072",  "flash-read 3074"};
    EXPECT_EQ(OpsSince(first), expected);

    std::vector<uint8_t> stored = kvemu::Flash(0, kFactoryCalByte, 1024);
    std::vector<uint8_t> padded = blob;
    padded.resize(1024, 0xFF);
    EXPECT_EQ(stored, padded);

    ASSERT_EQ(vnaFactoryCalGetDate(h, present, date), vnaNoError);
    EXPECT_TRUE(present);
    EXPECT_EQ(date, kDate);

    // (1000 / 512 + 1) chunks.
    EXPECT_EQ(vnaFactoryCalRead(h, buffer.data(), 1023), vnaParameterOutOfRange);
    ASSERT_EQ(vnaFactoryCalRead(h, buffer.data(), 1024), vnaNoError);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 1024), padded);
    EXPECT_EQ(vnaFactoryCalRead(h, nullptr, 1024), vnaNullPointer);

    const long beforeSecond = Commands();
    EXPECT_EQ(vnaFactoryCalWriteData(h, Blob(kDate + 1, 32, 10)), vnaFactoryCalPresent);
    EXPECT_EQ(OpsSince(beforeSecond), (std::vector<std::string>{"active", "flash-read 3072"}));

    const long beforeClear = Commands();
    ASSERT_EQ(vnaFactoryCalClear(h), vnaNoError);
    const std::vector<std::string> cleared = OpsSince(beforeClear);
    ASSERT_EQ(cleared.size(), 1u + 16 * 2);
    EXPECT_EQ(cleared[0], "active");
    for (int k = 0; k < 16; ++k) {
        const int page = 3072 + 1024 * k;
        EXPECT_EQ(cleared[size_t(1 + 2 * k)], "flash-erase " + std::to_string(page));
        EXPECT_EQ(cleared[size_t(2 + 2 * k)], "flash-read " + std::to_string(page));
    }
    date = kUntouched;
    ASSERT_EQ(vnaFactoryCalGetDate(h, present, date), vnaNoError);
    EXPECT_FALSE(present);
    EXPECT_EQ(date, kUntouched);

    Printed([&] { s = vnaFactoryCalWriteData(h, Blob(kDate + 2, 32, 3000)); });
    EXPECT_EQ(s, vnaNoError);
    ASSERT_EQ(vnaFactoryCalGetDate(h, present, date), vnaNoError);
    EXPECT_EQ(date, kDate + 2);
    EXPECT_EQ(Get(0, "mode"), 0); // left active
}

TEST_F(FactoryCal, SizeLimitIsTheRegion)
{
    const int h = Open();
    // One byte over pads past 4 MiB: refused before anything is written.
    const long first = Commands();
    EXPECT_EQ(vnaFactoryCalWriteData(h, Blob(kDate, 32, 0x400000 - 48 + 1)), vnaFactoryCalTooLarge);
    EXPECT_EQ(OpsSince(first), (std::vector<std::string>{"active", "flash-read 3072"}));

    // Exactly the region writes and reads back through a 4 MiB buffer.
    const std::vector<uint8_t> blob = Blob(kDate, 32, 0x400000 - 48);
    VNAStatusCode s = vnaNoError;
    const std::string out = Printed([&] { s = vnaFactoryCalWriteData(h, blob); });
    ASSERT_EQ(s, vnaNoError);
    EXPECT_EQ(out.size(), PageLines("Writing", 3072, 19455, 1).size() + PageLines("Verifying", 3072, 19454, 2).size());
    EXPECT_NE(out.find("Verifying Page 19454\n"), std::string::npos);
    std::vector<uint8_t> buffer(0x400000, 0);
    EXPECT_EQ(vnaFactoryCalRead(h, buffer.data(), int(buffer.size()) - 1), vnaParameterOutOfRange);
    ASSERT_EQ(vnaFactoryCalRead(h, buffer.data(), int(buffer.size())), vnaNoError);
    EXPECT_TRUE(buffer == blob);
}

// Stored lengths decide how much is read: 3 chunks for 16 + 32 + 1000 bytes,
// and still 3 when the blob ends on a chunk boundary.
TEST_F(FactoryCal, ReadLengthFollowsTheStoredHeader)
{
    struct Case
    {
        uint32_t payload;
        int needed;
    };
    const Case cases[] = {{1000, 1536}, {1024 - 48, 1536}, {0, 512}, {0x400000 - 48 - 512, 0x400000}};
    const int h = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        PlaceHeader(kDate, 32, c.payload);
        std::vector<uint8_t> buffer(size_t(c.needed), 0);
        EXPECT_EQ(vnaFactoryCalRead(h, buffer.data(), c.needed - 1), vnaParameterOutOfRange);
        const long first = Commands();
        EXPECT_EQ(vnaFactoryCalRead(h, buffer.data(), c.needed), vnaNoError);
        // active, the header, then every chunk.
        EXPECT_EQ(Commands() - first, 2 + c.needed / 512);
    }
}

// Headers that cannot be right: an error, and the caller's buffer is not
// written past its length.
TEST_F(FactoryCal, ImpossibleHeadersAreRefused)
{
    struct Case
    {
        const char* name;
        uint32_t hash;
        uint32_t payload;
    };
    const Case cases[] = {
        {"hash length 31", 31, 100},
        {"hash length 33", 33, 100},
        {"hash length 0", 0, 100},
        {"payload one byte beyond the region", 32, 0x400000 - 48 + 1},
        {"payload wraps 32 bits to a small blob", 32, 0xFFFFFFFFu - 47},
        {"hash length wraps 32 bits", 0xFFFFFFF0u, 0x20},
        {"both at the maximum", 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    const int h = Open();
    constexpr int kLength = 1024;
    constexpr size_t kGuard = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceHeader(kDate, c.hash, c.payload);
        std::vector<uint8_t> buffer(kLength + kGuard, 0xA5);
        EXPECT_EQ(vnaFactoryCalRead(h, buffer.data(), kLength), vnaDataCheckFailed);
        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
        // Presence and date do not depend on the lengths.
        bool present = false;
        unsigned long date = 0;
        EXPECT_EQ(vnaFactoryCalGetDate(h, present, date), vnaNoError);
        EXPECT_TRUE(present);
    }
}

// A verify that cannot be trusted is not success, and any write or verify
// failure is reported as a failed write.
TEST_F(FactoryCal, FailedVerifyIsAFailedWrite)
{
    struct Case
    {
        const char* fault;
        VNAStatusCode status;
    };
    const Case cases[] = {
        {"flash_read_corrupt=3074", vnaFlashWriteFailed}, // other bytes
        {"flash_read_short=3074", vnaFlashWriteFailed},   // half a block: nothing copied
        {"flash_read_fail=3074", vnaFlashWriteFailed},    // no reply
        {"out_stall=4", vnaFlashWriteFailed},             // the first page write
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n" + Config()).c_str()), 0);
        const int h = Open();
        ASSERT_EQ(emu->inject(c.fault), 0);
        VNAStatusCode s = vnaNoError;
        Printed([&] { s = vnaFactoryCalWriteData(h, Blob(kDate, 32, 2000)); });
        EXPECT_EQ(s, c.status);
        ASSERT_EQ(vnaCloseDevice(h), vnaNoError);
    }
}

// The presence check's own failure: the write then meets the link's failure.
TEST_F(FactoryCal, UnreadableDateReportsTheLinkFailure)
{
    const int h = Open();
    ASSERT_EQ(emu->inject("flash_read_fail=3072"), 0);
    bool present = true;
    unsigned long date = kUntouched;
    EXPECT_EQ(vnaFactoryCalGetDate(h, present, date), vnaTransferFailed);
    EXPECT_EQ(date, kUntouched);
    const long first = Commands();
    EXPECT_EQ(vnaFactoryCalWriteData(h, Blob(kDate, 32, 100)), vnaTransferFailed);
    // Each step sends its active word and meets the sticky error.
    EXPECT_EQ(OpsSince(first), (std::vector<std::string>{"active", "active"}));
}

} // namespace
