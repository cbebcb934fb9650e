// FPGA programming through the exports: the process-wide connection, the
// command sequence and what the instrument records.
#include <string>
#include <vector>

#include "flash_support.h"

namespace {

using flashtest::Commands;
using flashtest::OpsSince;
using kvemu::Get;

// Joins the first four bytes of a command sent to device 0, lowest byte first, so bytes 10 00 11
// F2 read as 0xF2110010. Each byte is widened before its shift, because a byte of 0x80 or more
// shifted by 24 would not fit an int. A short command gives 0 after the failed size check, so
// nothing is read past the end.
uint32_t Word0(long command)
{
    const std::vector<uint8_t> raw = kvemu::RawCommand(0, command);
    EXPECT_EQ(raw.size(), 512u);
    return raw.size() < 4 ? 0 : uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16
                                    | uint32_t(raw[3]) << 24;
}

class FPGAUpdate : public kvemu::EmulatorTest
{
protected:
    std::string Config() const override { return "KV7100_EMU_DEVICES=10000001;20000002\n"; }
    // The connection belongs to the process, not to the fixture, so one left open would make the
    // next test's initialize fail. The status is ignored because a test may already have
    // finalized.
    void TearDown() override
    {
        vnaFPGAUpdateFinalize();
        kvemu::EmulatorTest::TearDown();
    }
};

TEST_F(FPGAUpdate, ChunksHeadersAndTheRecordedBitstream)
{
    std::vector<unsigned char> bits(1008);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<unsigned char>(i * 13 + 1);
    ASSERT_EQ(vnaFPGAUpdateInitialize(10000001), vnaNoError);
    // Connected without the open sequence: nothing has been sent yet.
    EXPECT_EQ(Commands(), 0);
    EXPECT_EQ(Get(0, "in_submitted"), 0);

    ASSERT_EQ(vnaFPGAUpdate(bits.data(), int(bits.size())), vnaNoError);
    EXPECT_EQ(OpsSince(0), (std::vector<std::string>{"fpga-clear", "fpga-block 256", "fpga-block 256",
                                                    "fpga-block 256", "fpga-block 240", "fpga-finish"}));
    // The low bits of a block's word count units of 16 bytes: 256 / 16 = 0x10, and the last 1008 -
    // 3 * 256 = 240 bytes give 0x0F.
    const uint32_t words[] = {0xF2EEEEEE, 0xF2110010, 0xF2110010, 0xF2110010, 0xF211000F, 0xF2FF0000};
    for (long c = 0; c < 6; ++c)
        EXPECT_EQ(Word0(c), words[c]) << c;
    // Larger than the bitstream, so the returned length would show any extra bytes recorded.
    std::vector<unsigned char> recorded(2048);
    ASSERT_EQ(emu->fpga_get(0, recorded.data(), long(recorded.size())), long(bits.size()));
    recorded.resize(bits.size());
    EXPECT_EQ(recorded, bits);
    EXPECT_EQ(Get(0, "fpga_clears"), 1);
    EXPECT_EQ(Get(0, "fpga_finished"), 1);
    EXPECT_EQ(vnaFPGAUpdateFinalize(), vnaNoError);
    EXPECT_EQ(Get(0, "open_handles"), 0);
}

TEST_F(FPGAUpdate, BadLengthsSendNothing)
{
    std::vector<unsigned char> bits(1024, 0x5A);
    ASSERT_EQ(vnaFPGAUpdateInitialize(10000001), vnaNoError);
    // 1000 is 62 * 16 + 8 and 8 is half a unit; -16 is a multiple of 16, so only its sign rules it
    // out.
    for (int length : {1000, 8, 0, -16, -1})
        EXPECT_EQ(vnaFPGAUpdate(bits.data(), length), vnaParameterOutOfRange) << length;
    EXPECT_EQ(vnaFPGAUpdate(nullptr, 16), vnaNullPointer);
    EXPECT_EQ(Commands(), 0);
    EXPECT_EQ(Get(0, "fpga_clears"), 0);
    // The smallest programme: one short chunk.
    ASSERT_EQ(vnaFPGAUpdate(bits.data(), 16), vnaNoError);
    // Command 0 is the clear, so the block is command 1.
    EXPECT_EQ(Word0(1), 0xF2110001u);
}

TEST_F(FPGAUpdate, OneConnectionAtATime)
{
    std::vector<unsigned char> bits(32, 1);
    EXPECT_EQ(vnaFPGAUpdate(bits.data(), 32), vnaInvalidHandle);
    EXPECT_EQ(vnaFPGAUpdateFinalize(), vnaInvalidHandle);
    EXPECT_EQ(vnaFPGAUpdateInitialize(12345678), vnaDeviceNotFound);
    // A failed initialize leaves no connection behind.
    EXPECT_EQ(vnaFPGAUpdate(bits.data(), 32), vnaInvalidHandle);
    ASSERT_EQ(vnaFPGAUpdateInitialize(20000002), vnaNoError);
    EXPECT_EQ(vnaFPGAUpdateInitialize(10000001), vnaInvalidHandle);
    // The connected instrument is not listed for opening meanwhile.
    int serials[4];
    // Holds the array's capacity going in and the number of serials found coming out.
    int count = 4;
    ASSERT_EQ(vnaGetDeviceList(serials, &count), vnaNoError);
    EXPECT_EQ(std::vector<int>(serials, serials + count), std::vector<int>{10000001});
    ASSERT_EQ(vnaFPGAUpdate(bits.data(), 32), vnaNoError);
    EXPECT_EQ(Get(1, "fpga_blocks"), 1);
    EXPECT_EQ(Get(0, "commands"), 0);
    EXPECT_EQ(vnaFPGAUpdateFinalize(), vnaNoError);
    EXPECT_EQ(vnaFPGAUpdateFinalize(), vnaInvalidHandle);
    EXPECT_EQ(vnaFPGAUpdateInitialize(10000001), vnaNoError);
    EXPECT_EQ(vnaFPGAUpdateFinalize(), vnaNoError);
}

// A failed transfer stops the sequence and is reported.
TEST_F(FPGAUpdate, TransferFailureStopsTheSequence)
{
    std::vector<unsigned char> bits(1024, 3);
    ASSERT_EQ(vnaFPGAUpdateInitialize(10000001), vnaNoError);
    // The clear and the first block pass and the third transfer stalls, so one of the four blocks
    // is recorded and no finish follows.
    ASSERT_EQ(emu->inject("dev0.out_stall=3"), 0);
    EXPECT_EQ(vnaFPGAUpdate(bits.data(), int(bits.size())), vnaTransferFailed);
    EXPECT_EQ(Get(0, "fpga_blocks"), 1);
    EXPECT_EQ(Get(0, "fpga_finished"), 0);
}

} // namespace
