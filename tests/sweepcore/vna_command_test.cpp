/*
 * Checks the words that CommandList writes against literal expected words, and the bytes
 * PackCommandBytes makes of them. The table-driven suite starts one command per case, lets the
 * case's lambda append to it and compares the full fixed-size block, padding included. Separate
 * tests cover the layout of consecutive commands, opcode packing and byte order. The death tests
 * at the end fix the calling rules: a command must be started before words are added, and what is
 * added must fit in its block.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "vna_command.h"

namespace {

// The value of each byte equals its position, so a swapped, shifted or missing byte in a packed
// page shows up as a wrong word.
std::vector<uint8_t> Bytes0To255()
{
    std::vector<uint8_t> b(256);
    for (int i = 0; i < 256; ++i)
        b[size_t(i)] = uint8_t(i);
    return b;
}

// Little-endian words of bytes 0..255: 0x03020100, 0x07060504, ...
std::vector<uint32_t> WordsOf(const std::vector<uint8_t>& b)
{
    // The bytes are widened to uint32_t before the shift; as plain int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit. The condition i + 3 < size drops an incomplete last
    // word and also holds up for an empty vector.
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        w.push_back(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
    return w;
}

std::vector<uint32_t> Cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the table. The name also becomes the suffix of the test's name, so it has to be
// unique and made of letters, digits and underscores.
struct BuilderCase
{
    const char* name;
    std::function<void(CommandList&)> build;
    std::vector<uint32_t> leading; // the rest of the command is pad words
};

// GoogleTest uses this to show a parameter; without it the struct would be printed as raw bytes.
void PrintTo(const BuilderCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandBuilders : public ::testing::TestWithParam<BuilderCase>
{};

TEST_P(CommandBuilders, WritesItsWordsAndPadsTheRest)
{
    const BuilderCase& c = GetParam();
    CommandList list;
    list.StartNewCommand();
    c.build(list);
    // An ASSERT, because GetCommand(0) on a list without a command would stop the process and hide
    // the cause.
    ASSERT_EQ(list.GetCommandCount(), 1);
    const uint32_t* cmd = list.GetCommand(0);
    // Goes through the whole block and not just the leading words, so a builder that writes too
    // much or leaves a word unpadded fails at that index.
    for (size_t i = 0; i < size_t(CMD_WORDS); ++i) {
        const uint32_t want = i < c.leading.size() ? c.leading[i] : CMD_PAD_WORD;
        ASSERT_EQ(cmd[i], want) << "word " << i;
    }
}

// Has static storage, so the lambdas in the table can use it without a capture and its data is
// still there when the tests run.
const std::vector<uint8_t> kPage = Bytes0To255();

// The FPGA write header carries the length in units of 16 bytes: 256 / 16 = 0x10 and 240 / 16 =
// 0x0F. The last acquisition word is 0x06000000 plus, when enabled, 4 and the channel: channel 2
// gives 6 and channel 3 gives 7. When disabled the channel is ignored, so (false, 3) gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandBuilders,
    ::testing::Values(
        BuilderCase{"Empty", [](CommandList&) {}, {}},
        BuilderCase{"WriteFlashPage", [](CommandList& l) { l.AddWriteFlashPage(0x0C00, kPage.data()); },
                    Cat({0xF1A50C00}, WordsOf(kPage))},
        BuilderCase{"ReadFlashPage", [](CommandList& l) { l.AddReadFlashPage(0x0800); }, {0x0AA50800}},
        BuilderCase{"ClearFlash", [](CommandList& l) { l.AddClearFlash(0x0400); }, {0xF1EE0400}},
        BuilderCase{"AcquisitionTypeOff", [](CommandList& l) { l.AddAcquisitionType(false, 3); },
                    {0x00000000, 0xAAABACAD, 0x06000000}},
        BuilderCase{"AcquisitionTypeIfChannel2", [](CommandList& l) { l.AddAcquisitionType(true, 2); },
                    {0x00000000, 0xAAABACAD, 0x06000006}},
        BuilderCase{"AcquisitionTypeSpectrum", [](CommandList& l) { l.AddAcquisitionType(true, 3); },
                    {0x00000000, 0xAAABACAD, 0x06000007}},
        BuilderCase{"ClearFPGA", [](CommandList& l) { l.AddClearFPGAProgram(); }, {0xF2EEEEEE}},
        BuilderCase{"WriteFPGA256", [](CommandList& l) { l.AddWriteFPGAProgram(kPage.data(), 256); },
                    Cat({0xF2110010}, WordsOf(kPage))},
        BuilderCase{"WriteFPGA240", [](CommandList& l) { l.AddWriteFPGAProgram(kPage.data(), 240); },
                    Cat({0xF211000F}, WordsOf(std::vector<uint8_t>(kPage.begin(), kPage.begin() + 240)))},
        BuilderCase{"FinalizeFPGA", [](CommandList& l) { l.AddFinalizeFPGAProgram(); }, {0xF2FF0000}},
        BuilderCase{"SeveralAddsInOneCommand",
                    [](CommandList& l) {
                        // Adds append at the current end of the command: this word takes index 0,
                        // the three acquisition words follow at 1 to 3, and padding starts at 4.
                        const uint32_t active = 0xA9000000;
                        l.AddWords(&active, 1);
                        l.AddAcquisitionType(false, 0);
                    },
                    {0xA9000000, 0x00000000, 0xAAABACAD, 0x06000000}}),
    [](const ::testing::TestParamInfo<BuilderCase>& i) { return i.param.name; });

TEST(CommandList, TwoCommandsAreConsecutiveBlocksOf128Words)
{
    CommandList list;
    EXPECT_EQ(list.GetCommandCount(), 0);
    list.StartNewCommand();
    list.AddReadFlashPage(2);
    list.StartNewCommand();
    list.AddClearFlash(7);
    ASSERT_EQ(list.GetCommandCount(), 2);
    // Callers may walk the list as one array, because the second block begins right where the
    // first one ends.
    EXPECT_EQ(list.GetCommand(1), list.GetCommand(0) + CMD_WORDS);
    EXPECT_EQ(list.GetCommand(0)[0], 0x0AA50002u);
    EXPECT_EQ(list.GetCommand(0)[1], CMD_PAD_WORD);
    EXPECT_EQ(list.GetCommand(1)[0], 0xF1EE0007u);
}

TEST(CommandList, PackOpPlacesOpcodeAboveThePayload)
{
    // The opcode fills the top 8 bits and the payload the lower 24: 0x08 shifted left by 24, plus
    // 16, is 0x08000010.
    EXPECT_EQ(PackOp(0x08, 16), 0x08000010u);
    EXPECT_EQ(PackOp(0xF2, 0xFFFFFF), 0xF2FFFFFFu);
}

TEST(CommandList, WireBytesAreLittleEndian)
{
    CommandList list;
    list.StartNewCommand();
    list.AddAcquisitionType(true, 0);
    uint8_t bytes[CMD_BYTES];
    PackCommandBytes(list.GetCommand(0), bytes);
    // Four words, low byte first: 0, 0xAAABACAD, 0x06000004 (enabled, channel 0) and then the
    // first pad word, whose value is 1.
    const uint8_t head[] = {0, 0, 0, 0, 0xAD, 0xAC, 0xAB, 0xAA, 0x04, 0, 0, 0x06, 0x01, 0, 0, 0};
    for (size_t i = 0; i < sizeof head; ++i)
        EXPECT_EQ(bytes[i], head[i]) << "byte " << i;
}

using CommandListDeathTest = ::testing::Test;

TEST_F(CommandListDeathTest, MisuseStopsTheProcess)
{
    // The threadsafe style runs the test binary again for each death check instead of continuing
    // in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One word longer than a command, so the oversized add below has enough source data and fails
    // on the room in the command alone.
    const uint32_t words[CMD_WORDS + 1] = {};
    // 0x01000000 is the smallest payload that needs a 25th bit and would spill into the opcode.
    EXPECT_DEATH(PackOp(0x01, 0x01000000), "payload < 0x01000000");
    EXPECT_DEATH(
        {
            CommandList l;
            l.AddWords(words, 1); // no command started
        },
        "");
    EXPECT_DEATH(
        {
            CommandList l;
            l.StartNewCommand();
            l.AddWords(words, CMD_WORDS + 1);
        },
        "");
    EXPECT_DEATH(
        {
            CommandList l;
            l.StartNewCommand();
            l.AddWords(nullptr, 1);
        },
        "source != nullptr");
    EXPECT_DEATH(
        {
            CommandList l;
            l.StartNewCommand();
            l.GetCommand(1);
        },
        "");
    EXPECT_DEATH(
        {
            CommandList l;
            l.StartNewCommand();
            l.AddWriteFPGAProgram(kPage.data(), 8);
        },
        "len % 16 == 0");
    EXPECT_DEATH(
        {
            CommandList l;
            l.StartNewCommand();
            l.AddWords(words, 64);
            l.AddWriteFlashPage(0, kPage.data()); // 65 words do not fit in the 64 left
        },
        "");
}

} // namespace
