/*
 * Checks KV7100Config by comparing the 32-bit words it builds with literal values, from single
 * divider and gain calculations up to whole step packets. Most packet tests go through Step, then
 * pick words by the opcode in the top byte with CountOpcodes and IndexOf. A KV7100Config object
 * remembers what its earlier packets programmed, so the order and the frequencies of the calls on
 * one object decide which words appear. Tests that call the block generators directly must first
 * set stepFreq and stepPort and run CalcVCOSettings, because the generators take no frequency or
 * port of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kv7100_config.h"
#include "vna_cal.h"

namespace {

using Words = std::vector<uint32_t>;

// Builds one step packet and returns just the words written. The object is passed by reference so
// that its memory carries over to the next call; a test that wants a packet without history needs
// a new object. The argument order differs from BuildCommandPacket: aux comes last here but goes
// before the attenuation there.
Words Step(KV7100Config& c, double freq, int port, int blocks = 16, int atten = 5,
           bool highGain = false, bool firstPoint = false, bool dodge = false, bool rf = true,
           bool aux = false)
{
    Words out(128, 0xDEADBEEF);
    int n = c.BuildCommandPacket(out.data(), freq, port, blocks, aux, atten, highGain, firstPoint,
                                 dodge, rf);
    // An EXPECT rather than an ASSERT, because ASSERT macros return without a value and so can't
    // be used in a function that returns one.
    EXPECT_LE(n, KV7100Config::kMaxStepWords);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Compares only the top byte, so a count covers an opcode whatever its register and data. Opcode
// 0x00 would also match the zero filler words.
int CountOpcodes(const Words& w, std::initializer_list<uint32_t> ops)
{
    return static_cast<int>(std::count_if(w.begin(), w.end(), [&](uint32_t x) {
        return std::find(ops.begin(), ops.end(), x >> 24) != ops.end();
    }));
}

// Finds the first match of the full word. The zero word and a few others occur several times in a
// packet, so position checks are meaningful only for words that appear once.
int IndexOf(const Words& w, uint32_t word)
{
    auto it = std::find(w.begin(), w.end(), word);
    return it == w.end() ? -1 : static_cast<int>(it - w.begin());
}

// ---------------------------------------------------------------- dividers

struct Bound {
    double f;
    int srcAt, srcAbove;             // source divider at the bound and 1 Hz above
    int loAt; bool dblAt;            // LO divider, doubled, at the bound
    int loAbove; bool dblAbove;      // ... and 1 Hz above
};

// A frequency equal to a bound takes the next (lower) row.
const Bound kBounds[] = {
    {7.5e9, 2, 1, 1, true, 1, false},
    {3.75e9, 4, 2, 2, true, 1, true},
    {1.875e9, 6, 4, 4, true, 2, true},
    {1.4375e9, 8, 6, 4, true, 4, true},
    {942.5e6, 12, 8, 12, false, 4, true},
    {640e6, 16, 12, 8, true, 12, false},
    {474e6, 24, 16, 12, true, 8, true},
    {320e6, 32, 24, 16, true, 12, true},
    {237e6, 48, 32, 24, true, 16, true},
    {160e6, 64, 48, 32, true, 24, true},
    {118.5e6, 96, 64, 48, true, 32, true},
    {80e6, 128, 96, 64, true, 48, true},
    {59.25e6, 192, 128, 96, true, 64, true},
    {40e6, 256, 192, 128, true, 96, true},
    {29.625e6, 384, 256, 192, true, 128, true},
    {20e6, 512, 384, 256, true, 192, true},
    {14.8125e6, 768, 512, 384, true, 256, true},
};

// The frequencies and offsets are whole numbers of hertz and the products stay far below 2^53, so
// doubles hold them exactly and EXPECT_EQ needs no tolerance. At 7.5 GHz with a high-side LO, the
// source runs at 7.5 x 2 = 15 GHz and the LO at 7.501 x 1 x 2 = 15.002 GHz; 1 Hz higher, both
// dividers are 1 and the doubling is gone.
TEST(VCOSettings, DividersAtEveryBound)
{
    KV7100Config c;
    for (const Bound& b : kBounds) {
        for (int above1Hz = 0; above1Hz < 2; ++above1Hz) {
            const double f = b.f + above1Hz;
            const int src = above1Hz ? b.srcAbove : b.srcAt;
            for (int lowSide = 0; lowSide < 2; ++lowSide) {
                for (int dodge = 0; dodge < 2; ++dodge) {
                    // Dodging shrinks the LO offset from 1 MHz to 0.95 MHz and must leave the
                    // dividers as they are.
                    const double d = dodge ? 0.95e6 : 1e6;
                    const double sign = lowSide ? -1.0 : 1.0;
                    // The side setting stays in the object, so it has to be set before the
                    // calculation on each pass, including back to the high side.
                    c.ForceLowSideLO(lowSide != 0);
                    SCOPED_TRACE(testing::Message() << "f=" << f << " low=" << lowSide << " dodge=" << dodge);

                    c.CalcVCOSettings(f, false, dodge != 0);
                    const int lo = above1Hz ? b.loAbove : b.loAt;
                    const bool dbl = above1Hz ? b.dblAbove : b.dblAt;
                    EXPECT_EQ(c.sourceDivider, src);
                    EXPECT_EQ(c.sourceVCOFreq, f * src);
                    EXPECT_EQ(c.loDivider, lo);
                    EXPECT_EQ(c.loDoubled, dbl);
                    EXPECT_EQ(c.loVCOFreq, (f + sign * d) * lo * (dbl ? 2 : 1));

                    // Upper band: the LO follows the source divider, a quarter offset.
                    c.CalcVCOSettings(f, true, dodge != 0);
                    // The frequency passed for the upper band is a quarter of the step frequency,
                    // so a quarter of the offset, 0.25 MHz or 0.2375 MHz with dodge, corresponds
                    // to the full offset at the step frequency.
                    EXPECT_EQ(c.sourceDivider, src);
                    EXPECT_EQ(c.loDivider, src);
                    EXPECT_FALSE(c.loDoubled);
                    EXPECT_EQ(c.loVCOFreq, (f + sign * d / 4) * src);
                }
            }
        }
    }
}

// Spot values that can be followed by hand: at 800 MHz the source divider 12 gives 9.6 GHz, and
// the LO, not doubled, gives 801 MHz x 12 = 9.612 GHz.
TEST(VCOSettings, RepresentativeSteps)
{
    KV7100Config c;
    c.CalcVCOSettings(10e9, false, false);
    EXPECT_EQ(c.sourceDivider, 1);
    EXPECT_EQ(c.sourceVCOFreq, 10e9);
    EXPECT_EQ(c.loDivider, 1);
    EXPECT_FALSE(c.loDoubled);
    EXPECT_EQ(c.loVCOFreq, 10.001e9);
    c.ForceLowSideLO(true);
    c.CalcVCOSettings(10e9, false, false);
    EXPECT_EQ(c.loVCOFreq, 9.999e9);
    // The same object serves the checks below, which expect the LO above the source again.
    c.ForceLowSideLO(false);

    c.CalcVCOSettings(5e9, false, false);
    EXPECT_EQ(c.sourceDivider, 2);
    EXPECT_EQ(c.sourceVCOFreq, 10e9);
    EXPECT_TRUE(c.loDoubled);
    EXPECT_EQ(c.loVCOFreq, 10.002e9);

    c.CalcVCOSettings(800e6, false, false);
    EXPECT_EQ(c.sourceDivider, 12);
    EXPECT_EQ(c.sourceVCOFreq, 9.6e9);
    EXPECT_EQ(c.loDivider, 12);
    EXPECT_FALSE(c.loDoubled);
    EXPECT_EQ(c.loVCOFreq, 9.612e9);

    c.CalcVCOSettings(10e9, true, false);  // a 40 GHz step
    EXPECT_EQ(c.sourceDivider, 1);
    EXPECT_EQ(c.loDivider, 1);
    EXPECT_EQ(c.loVCOFreq, 10e9 + 0.25e6);

    c.CalcVCOSettings(10e9, true, true);
    EXPECT_EQ(c.loVCOFreq, 10e9 + 0.2375e6);
}

// Start values fall along a straight line inside each core's range, and a frequency on a boundary
// belongs to the next core. For core 1 the capacitor start drops from 164 at 7.5 GHz to about 5 at
// 8.65 GHz, so 8 GHz gives 164 - 159 x 0.5 / 1.15 = 94.9, rounded to 95. The same line continued
// down to 7 GHz gives 233.
TEST(VCOSettings, CoreAndStartValues)
{
    struct { double f; int core, cap, dac; } rows[] = {
        {7.0e9, 1, 233, 326},      // below the range: the formula runs on
        {7.5e9, 1, 164, 299},
        {8e9, 1, 95, 272},
        {8.65e9 - 1, 1, 5, 237},
        {8.65e9, 2, 159, 351},
        {9.9e9 - 1, 2, 4, 238},
        {9.9e9, 3, 144, 314},
        {10e9, 3, 130, 304},
        {10.9e9, 4, 128, 371},
        {12.05e9, 5, 175, 202},
        {13e9, 6, 140, 234},
        {14e9, 7, 161, 316},
        {15e9, 7, 19, 244},
        {16e9, 7, 1, 172},         // capacitor start clamps at 1
        {1e9, 1, 255, 400},        // both clamp at the top
        {40e9, 7, 1, 120},         // both clamp at the bottom
    };
    for (auto& r : rows) {
        int core = 0, cap = 0, dac = 0;
        GetVCOCoreSettings(r.f, core, cap, dac);
        EXPECT_EQ(core, r.core) << r.f;
        EXPECT_EQ(cap, r.cap) << r.f;
        EXPECT_EQ(dac, r.dac) << r.f;
    }
}

// Codes rise by 0x40 from one ratio to the next with two exceptions: ratios 1 and 2 share 0x800,
// and 0xA80 is skipped between 64 and 96. A code therefore can't be computed from the ratio's
// position in the list alone.
TEST(VCOSettings, ChannelDividerCodes)
{
    struct { int ratio, value; } rows[] = {
        {1, 0x800}, {2, 0x800}, {4, 0x840}, {6, 0x880}, {8, 0x8C0}, {12, 0x900},
        {16, 0x940}, {24, 0x980}, {32, 0x9C0}, {48, 0xA00}, {64, 0xA40}, {96, 0xAC0},
        {128, 0xB00}, {192, 0xB40}, {256, 0xB80}, {384, 0xBC0}, {512, 0xC00}, {768, 0xC40},
    };
    for (auto& r : rows)
        EXPECT_EQ(GetCHDIV(r.ratio), r.value) << r.ratio;
}

// Bins are 100 MHz wide and the index is truncated, so 1.2 GHz up to 1 Hz below 1.3 GHz reads bin
// 12. Negative frequencies use bin 0 and high ones stop at bin 99. The first argument selects the
// port's row, which is why both ports get different values in bin 12.
TEST(VCOSettings, OutputPowerCode)
{
    KV7100Config c;
    c.roughGainLow[0][0] = 7;
    c.roughGainLow[0][12] = 32;
    c.roughGainLow[0][99] = 9;
    c.roughGainLow[1][12] = 33;
    EXPECT_EQ(c.GetVCOPowerSetting(false, -5e6), 7);
    EXPECT_EQ(c.GetVCOPowerSetting(false, 1.2e9), 50);        // 32 goes out as 50
    EXPECT_EQ(c.GetVCOPowerSetting(false, 1.3e9 - 1), 50);
    EXPECT_EQ(c.GetVCOPowerSetting(true, 1.25e9), 33);
    EXPECT_EQ(c.GetVCOPowerSetting(false, 25e9), 9);          // bin 99
}

// ------------------------------------------------------------ VCO table

uint32_t TableWord(int core, int cap, int bias)
{
    // The core sits in the top byte, the capacitor code in the next and the bias in the low 9
    // bits, giving it a range of 0 to 511.
    return static_cast<uint32_t>(core) << 24 | static_cast<uint32_t>(cap) << 16
           | 0x0000FE00u  // unused bits must not leak into the bias
           | static_cast<uint32_t>(bias);
}

// Rows are 10 MHz apart and begin at 7.505 GHz, with the index truncated and held to the table: 8
// GHz gives (8000 - 7505) / 10 = 49.5, so row 49. Core and bias identify the table that was read,
// and the capacitor code identifies the row modulo 256, since it has only one byte. The bias must
// come back unchanged, so a new object's temperature has to lie where no correction applies.
TEST(VCOTable, IndexAndFields)
{
    KV7100Config c;
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < KV7100Config::kCBBEntries; ++k)
            c.cbbTable[t][k] = TableWord(t + 1, k % 256, 100 + t);
    struct { double f; int k; } rows[] = {
        {7.0e9, 0}, {7.505e9, 0}, {7.515e9 - 1, 0}, {7.515e9, 1}, {8e9, 49},
        {7.505e9 + 749 * 10e6, 749}, {20e9, 749},
    };
    for (auto& r : rows) {
        int core, cap, bias;
        EXPECT_EQ(c.GetVCOCBBFromTable(2, r.f, core, cap, bias), 0);
        EXPECT_EQ(core, 3) << r.f;
        EXPECT_EQ(cap, r.k % 256) << r.f;
        EXPECT_EQ(bias, 102) << r.f;
    }
}

// The correction starts from e = (int)(temperature - 40) and counts only the part beyond 10
// degrees either way. At 55 degrees e is 15, which adds 5; at 0 degrees e is -40, which subtracts
// 30, so 100 becomes 70. With 80 degrees and 510 the sum would be 540 and is held at 511.
TEST(VCOTable, TemperatureBiasTruncatesAndClamps)
{
    struct { double temp; int tableBias; int bias; } rows[] = {
        {40.0, 5, 5}, {49.9, 5, 5}, {50.0, 5, 5}, {51.0, 5, 6}, {55.0, 5, 10},
        {30.5, 100, 100},  // e = (int)-9.5 = -9
        {29.5, 100, 100},  // e = (int)-10.5 = -10: truncation, not floor
        {29.0, 100, 99},
        {0.0, 100, 70},
        {0.0, 3, 0},       // cold with a small bias: clamped, not negative
        {80.0, 510, 511},  // hot with a large bias: clamped at 9 bits
    };
    for (auto& r : rows) {
        KV7100Config c;
        c.temperature = r.temp;
        c.cbbTable[0].fill(TableWord(2, 40, r.tableBias));
        int core, cap, bias;
        c.GetVCOCBBFromTable(0, 9e9, core, cap, bias);
        EXPECT_EQ(bias, r.bias) << r.temp << " " << r.tableBias;
    }
}

// Uses temperatures that push the bias well out of range: at -20 degrees, 2 - 50 = -48, and at 95
// degrees, 505 + 45 = 550. A negative value merged into a register word would alter the register
// number and the opcode above it, which the last check looks for as neighbouring opcodes.
TEST(VCOTable, ClampedBiasLeavesPrefixAndRegisterIntact)
{
    for (auto [temp, tableBias] : {std::pair<double, int>{-20.0, 2}, {95.0, 505}}) {
        KV7100Config c;
        c.useCBBTable = true;
        c.temperature = temp;
        for (auto& t : c.cbbTable)
            t.fill(TableWord(3, 0x44, tableBias));
        Words w = Step(c, 4e9, 1);
        int r16 = 0;
        for (uint32_t x : w) {
            // Register 16 carries the bias in table mode. It is written once for the port-2
            // source, opcode 0x21, and once for the LO, opcode 0x10, hence the count of two.
            if ((x >> 16 & 0xFF) == 16 && ((x >> 24) == 0x21 || (x >> 24) == 0x10)) {
                ++r16;
                EXPECT_EQ(x & 0xFFFF, temp < 0 ? 0u : 511u);
            }
        }
        EXPECT_EQ(r16, 2);
        EXPECT_EQ(CountOpcodes(w, {0x20, 0x0F, 0x22}), 0);  // nothing borrowed or carried
    }
}

// -------------------------------------------------------- synthesizer block

TEST(SynthesizerBlock, FormulaMode)
{
    KV7100Config c;
    // The generator reads these two fields and the results of CalcVCOSettings. The port decides
    // whether the source words go out with opcode 0x11 or 0x21, and the step frequency matters for
    // the power code in register 0x2C.
    c.stepFreq = 4e9;
    c.stepPort = 0;
    c.CalcVCOSettings(4e9, false, false);  // source VCO 8 GHz, LO 2 x 4.001 GHz
    Words w(26);
    // The VCO frequency is coded as a whole number in register 0x24 and a fraction over
    // 480,000,000 in 0x2A and 0x2B, counted in units of 160 MHz. The source's 8 GHz is exactly 50
    // units (0x32, fraction 0). The LO's 8.002 GHz is 50.0125 units, and 0.0125 x 480,000,000 =
    // 6,000,000 = 0x005B8D80. Registers 0x1F and 0x2D differ between the two halves because the
    // source divides by 2 here and the LO by 1.
    ASSERT_EQ(c.GenerateVCOSettings(w.data()), 26);
    const Words expected = {
        0x21002515, 0x11082000, 0x114E00BF, 0x1114C848, 0x11110110, 0x112C04A3, 0x112B0000,
        0x112A0000, 0x11250304, 0x11240032, 0x111F03EC, 0x112DC0C0, 0x114B0800, 0x1100251C,
        0x10082000, 0x104E00BF, 0x1014C848, 0x10110110, 0x102B8D80, 0x102A005B, 0x10250304,
        0x10240032, 0x101F43EC, 0x102DC8C0, 0x104B0800, 0x1000251C,
    };
    EXPECT_EQ(w, expected);

    // The step is 20 GHz while the calculation gets a quarter of it. Register 0x2C holds 0x32 =
    // 50, the default of the last low-band bin, where 20 GHz ends up; 5 GHz would have read bin 50
    // and given 8. The source's 10 GHz is 62.5 units, so its fraction is 240,000,000 = 0x0E4E1C00.
    c.stepFreq = 20e9;
    c.stepPort = 1;
    c.CalcVCOSettings(5e9, true, false);  // source VCO 10 GHz, LO 2 x 5.00025 GHz
    ASSERT_EQ(c.GenerateVCOSettings(w.data()), 26);
    const Words upper = {
        0x11002515, 0x21082000, 0x214E0105, 0x2114D848, 0x21110130, 0x212C32A3, 0x212B1C00,
        0x212A0E4E, 0x21250304, 0x2124003E, 0x211F03EC, 0x212DC0C0, 0x214B0800, 0x2100251C,
        0x10082000, 0x104E0105, 0x1014D848, 0x10110130, 0x102BFF60, 0x102A0E64, 0x10250404,
        0x1024003E, 0x101F03EC, 0x102DC0C0, 0x104B0800, 0x1000251C,
    };
    EXPECT_EQ(w, upper);
}

// Each table holds its own core, capacitor code and bias, so the words show which table was read:
// the LO takes table 0 and the port-1 source table 1. The block keeps its 26 words, but registers
// 0x13 and 0x10 carry the capacitor code and bias in place of 0x4E and 0x11.
TEST(SynthesizerBlock, TableMode)
{
    KV7100Config c;
    for (int t = 0; t < 3; ++t)
        c.cbbTable[t].fill(TableWord(t + 1, 0x10 + t, 0x100 + t));
    c.stepFreq = 4e9;
    c.stepPort = 0;
    c.CalcVCOSettings(4e9, false, false);
    Words w(26);
    ASSERT_EQ(c.GenerateVCOSettingsCBB(w.data()), 26);
    const Words expected = {
        0x21002515, 0x11086800, 0x1114D448, 0x11132711, 0x11100101, 0x112C04A3, 0x112B0000,
        0x112A0000, 0x11250304, 0x11240032, 0x111F03EC, 0x112DC0C0, 0x114B0800, 0x11002514,
        0x10086800, 0x1014CC48, 0x10132710, 0x10100100, 0x102B8D80, 0x102A005B, 0x10250304,
        0x10240032, 0x101F43EC, 0x102DC8C0, 0x104B0800, 0x10002514,
    };
    EXPECT_EQ(w, expected);

    // The frequencies are unchanged, so the earlier CalcVCOSettings results still apply and only
    // the source port is switched.
    c.stepPort = 1;  // the port-2 source reads table 2
    c.GenerateVCOSettingsCBB(w.data());
    EXPECT_EQ(w[0], 0x11002515u);
    EXPECT_EQ(w[2], 0x2114DC48u);
    EXPECT_EQ(w[3], 0x21132712u);
    EXPECT_EQ(w[4], 0x21100102u);
}

// ----------------------------------------------------------- VVA codes

TEST(VVACodes, PairsAndSinglePrecision)
{
    // The first word covers settings from 0 to 0.5 and the second from 0.5 to 1, each scaled to
    // 0xFFFF and rounded; values outside 0 to 1 are clamped. For 0.77 the first word is full and
    // the second gets (0.77 - 0.5) x 2 x 65535 = 35389 = 0x8A3D.
    struct { float v; uint32_t first, second; } rows[] = {
        {0.0f, 0, 0}, {-0.2f, 0, 0}, {0.25f, 0x8000, 0}, {0.1f, 0x3333, 0},
        {0.000885f, 0x74, 0},   // 115 if 4u - 2 were kept in double precision
        {0.5f, 0xFFFF, 0}, {0.75f, 0xFFFF, 0x8000}, {0.77f, 0xFFFF, 0x8A3D},
        {1.0f, 0xFFFF, 0xFFFF}, {1.7f, 0xFFFF, 0xFFFF},
    };
    KV7100Config c;
    for (auto& r : rows) {
        uint32_t w[4];
        ASSERT_EQ(c.SetVVA(w, r.v, 1.0f - r.v, 0.0), 4);
        EXPECT_EQ(w[0], 0x13180000u | r.first) << r.v;
        EXPECT_EQ(w[1], 0x13190000u | r.second) << r.v;
        EXPECT_EQ(w[2] >> 16, 0x2318u);
        EXPECT_EQ(w[3] >> 16, 0x2319u);
    }
    // The loop checks only the register numbers of the second port, so its data words are checked
    // here, with a different value on each port to show that the two don't mix.
    uint32_t w[4];
    c.SetVVA(w, 1.0f, 0.25f, 0.0);
    EXPECT_EQ(w[2], 0x23188000u);
    EXPECT_EQ(w[3], 0x23190000u);
}

// Bins are 100 MHz wide and count from 10 GHz: 20.05 GHz gives 100.5, truncated to bin 100, and 45
// GHz would give 350 but stops at the last bin, 300. The values are coded into the same kind of
// word pair as SetVVA uses, in registers 0x1A and 0x1B.
TEST(VVACodes, RoughGainFollowsTheUpperBandBin)
{
    KV7100Config c;
    c.roughGainHigh[0][0] = 0.25f;
    c.roughGainHigh[1][0] = 0.75f;
    c.roughGainHigh[0][100] = 0.1f;
    c.roughGainHigh[1][300] = 1.0f;
    uint32_t w[4];
    ASSERT_EQ(c.SetVVARoughGain(w, 2e9), 4);  // bin 0 at and below 10 GHz
    EXPECT_EQ(w[0], 0x131A8000u);
    EXPECT_EQ(w[1], 0x131B0000u);
    EXPECT_EQ(w[2], 0x231AFFFFu);
    EXPECT_EQ(w[3], 0x231B8000u);
    c.SetVVARoughGain(w, 20.05e9);
    EXPECT_EQ(w[0], 0x131A3333u);
    c.SetVVARoughGain(w, 45e9);
    EXPECT_EQ(w[3], 0x231BFFFFu);
}

// Shows which source wins. Without corrections the setting is 0.0333 per dB, with an attached
// VNACorrections object it is the attenuation over 30, and the override beats both even while
// corrections are attached.
TEST(VVACodes, AttenuationToSetting)
{
    KV7100Config c;
    EXPECT_EQ(c.Atten2VVA(0, 20e9, 10), static_cast<float>(10 * 0.0333));
    VNACorrections corr;
    c.corrections = &corr;
    EXPECT_EQ(c.Atten2VVA(1, 20e9, 10), 10.0f / 30.0f);
    c.SetVVAOverride(true, 0.4);
    EXPECT_EQ(c.Atten2VVA(1, 20e9, 10), 0.4f);
}

// Rows come in pairs holding the first and last bin of a run of equal values, so a run that begins
// or ends one bin off fails on one side.
TEST(RoughGainDefaults, BinEdges)
{
    uint8_t rgl[100];
    InitDefaultRGL(rgl);
    struct { int k; int v; } low[] = {
        {0, 3}, {13, 3}, {14, 8}, {18, 8}, {19, 6}, {23, 6}, {24, 2}, {29, 2}, {30, 1},
        {39, 1}, {40, 4}, {49, 4}, {50, 8}, {61, 8}, {62, 12}, {74, 12}, {75, 20},
        {79, 20}, {80, 50}, {99, 50},
    };
    for (auto& r : low)
        EXPECT_EQ(rgl[r.k], r.v) << r.k;

    float rgh[301];
    InitDefaultRGH(rgh);
    struct { int k; float v; } high[] = {
        {0, 0.5f}, {20, 0.5f}, {21, 0.57f}, {40, 0.57f}, {41, 0.62f}, {50, 0.62f},
        {51, 0.7f}, {75, 0.7f}, {76, 0.77f}, {115, 0.77f}, {116, 0.65f}, {125, 0.65f},
        {126, 0.5f}, {135, 0.5f}, {136, 0.4f}, {200, 0.4f}, {201, 0.3f}, {220, 0.3f},
        {221, 0.2f}, {240, 0.2f}, {241, 0.1f}, {260, 0.1f}, {261, 0.0f}, {300, 0.0f},
    };
    for (auto& r : high)
        EXPECT_EQ(rgh[r.k], r.v) << r.k;

    // Reads the second port's row, which would differ if only the first port had been filled.
    KV7100Config c;  // the constructor installs both per port
    EXPECT_EQ(c.roughGainLow[1][75], 20);
    EXPECT_EQ(c.roughGainHigh[1][76], 0.77f);
}

// --------------------------------------------------------- fixed packets

TEST(FixedPackets, StartUp)
{
    KV7100Config c;
    Words w(128);
    ASSERT_EQ(c.BuildInitPacket(w.data()), 81);
    const Words head = {
        0x00000000, 0xAAABACAD, 0x15000200, 0x25000200, 0x17000081, 0x17000106, 0x18000081,
        0x18000106, 0x1900201D, 0x1900230C, 0x1900240C, 0x19002540, 0x2900201D, 0x2900230C,
        0x2900240C, 0x29002540, 0x17002C11, 0x17002D11, 0x18002C11, 0x18002D11, 0xA9000010,
    };
    EXPECT_EQ(Words(w.begin(), w.begin() + 21), head);
    // Registers 0x26 and 0x27 hold 0x1C9C3800 = 480,000,000, the denominator for the fractions in
    // the synthesizer blocks. Those blocks don't write it themselves, so steps depend on this
    // packet having been sent.
    const uint32_t regs[20] = {
        0x002496, 0x002494, 0x4B08C0, 0x2E07FF, 0x2DC0C0, 0x2C0FA3, 0x2B0000,
        0x2A0000, 0x273800, 0x261C9C, 0x250304, 0x240032, 0x1F43EC, 0x0E1E70,
        0x091604, 0x0740B2, 0x041043, 0x010808, 0x002494, 0x00249C,
    };
    // Each register goes to the three synthesizers in turn before the next register starts, so 21
    // leading words and 20 x 3 register words make the 81.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(w[21 + 3 * i], 0x10000000u | regs[i]) << i;
        EXPECT_EQ(w[22 + 3 * i], 0x11000000u | regs[i]) << i;
        EXPECT_EQ(w[23 + 3 * i], 0x21000000u | regs[i]) << i;
    }
}

TEST(FixedPackets, SmallPackets)
{
    KV7100Config c;
    uint32_t w[16];
    ASSERT_EQ(c.BuildAuxRequest(w), 3);
    EXPECT_EQ(Words(w, w + 3), (Words{0x00000000, 0xAAABACAD, 0x09000000}));

    // The 16-bit value fills the low half of the first word and the flag is bit 0 of the fifth.
    // The value is passed unsigned so that a negative number can't spread its sign bits into the
    // opcode.
    ASSERT_EQ(c.BuildTimebasePacket(w, false, 0x8123), 6);
    EXPECT_EQ(Words(w, w + 6),
              (Words{0x12008123, 0x00000001, 0xAAABACAD, 0x00000001, 0x04030000, 0x00000001}));
    c.BuildTimebasePacket(w, true, static_cast<uint16_t>(-32768));  // a blank table's answer
    EXPECT_EQ(Words(w, w + 6),
              (Words{0x12008000, 0x00000001, 0xAAABACAD, 0x00000001, 0x04030001, 0x00000001}));

    ASSERT_EQ(c.BuildIdlePacket(w, true), 1);
    EXPECT_EQ(w[0], 0xA9000000u);
    c.BuildIdlePacket(w, false);
    EXPECT_EQ(w[0], 0xA900000Au);

    // Setpoints are in sixteenths of a degree and truncated: 45.3 x 16 = 724.8 becomes 724 =
    // 0x2D4. The word is sent twice.
    struct { float degC; uint32_t word; } setpoints[] = {
        {20.0f, 0x0F000140}, {45.3f, 0x0F0002D4}, {60.0f, 0x0F0003C0}, {33.99f, 0x0F00021F},
    };
    for (auto& s : setpoints) {
        ASSERT_EQ(c.WriteTemperatureSetpoint(w, s.degC), 2);
        EXPECT_EQ(w[0], s.word) << s.degC;
        EXPECT_EQ(w[1], s.word) << s.degC;
    }

    // The percentage maps to 0 to 31 above a base of 0x20 and, unlike the temperature, is rounded:
    // 1.6 % is 0.496 and gives 0, while 1.62 % is 0.502 and gives 1.
    struct { float percent; uint32_t word; } fans[] = {
        {0.0f, 0x0F200000}, {50.0f, 0x0F300000}, {100.0f, 0x0F3F0000},
        {1.6f, 0x0F200000}, {1.62f, 0x0F210000}, {48.3f, 0x0F2F0000},
    };
    for (auto& f : fans) {
        ASSERT_EQ(c.WriteFanSpeed(w, f.percent), 2);
        EXPECT_EQ(w[0], f.word) << f.percent;
        EXPECT_EQ(w[1], f.word) << f.percent;
    }

    // A synthesizer number other than 1 or 2 falls back to the LO's opcode 0x10, including
    // negative ones.
    struct { int synth; uint32_t p; } readbacks[] = {{0, 0x10}, {1, 0x11}, {2, 0x21}, {7, 0x10}, {-1, 0x10}};
    for (auto& r : readbacks) {
        ASSERT_EQ(c.BuildVCOReadbackPacket(w, r.synth), 7);
        const uint32_t P = r.p << 24;
        EXPECT_EQ(Words(w, w + 7), (Words{0x00000000, 0xAAABACAD, P | 0x002490, P | 0xEE0000,
                                          P | 0xEF0000, P | 0xF00000, P | 0x002494}))
            << r.synth;
    }

    ASSERT_EQ(c.Generate5960Settings(w, true, true), 8);
    EXPECT_EQ(w[7], 0x29002540u);
}

// ------------------------------------------------------------ path words

TEST(PathWords, ClassBit13SwitchAndAttenuator)
{
    // The fields of one path word: class in bits 8 to 15 apart from bit 13, which is kept
    // separately, the two-bit switch F in bits 6 and 7, and the attenuator code in bits 0 to 4.
    struct Field { uint32_t cls; int b13; uint32_t F; uint32_t att; };
    // Patterns to expect in the rows: bit 13 is 1 on both ports for source port 0 and 0 for source
    // port 1. The solr model flips it on the port opposite the source, or on the source port with
    // high gain. High gain changes the class of the opposite port alone. The attenuator code
    // leaves 0x1F only on the source port, in the lower band, with RF on.
    struct Row { bool above; int src; bool hg, solr, rf; Field p1, p2; };
    // Attenuation 5 on the source port: reversed 5-bit code 0x14 (bit 0 -> bit 4).
    const Row rows[] = {
        {false, 0, false, false, false, {0x56, 1, 0, 0x1F}, {0x56, 1, 3, 0x1F}},
        {false, 0, false, false, true, {0x56, 1, 2, 0x14}, {0x56, 1, 1, 0x1F}},
        {false, 0, false, true, false, {0x56, 1, 0, 0x1F}, {0x56, 0, 3, 0x1F}},
        {false, 0, false, true, true, {0x56, 1, 2, 0x14}, {0x56, 0, 1, 0x1F}},
        {false, 0, true, false, false, {0x56, 1, 0, 0x1F}, {0x9A, 1, 3, 0x1F}},
        {false, 0, true, false, true, {0x56, 1, 2, 0x14}, {0x9A, 1, 1, 0x1F}},
        {false, 0, true, true, false, {0x56, 0, 0, 0x1F}, {0x9A, 1, 3, 0x1F}},
        {false, 0, true, true, true, {0x56, 0, 2, 0x14}, {0x9A, 1, 1, 0x1F}},
        {false, 1, false, false, false, {0x56, 0, 0, 0x1F}, {0x56, 0, 3, 0x1F}},
        {false, 1, false, false, true, {0x56, 0, 2, 0x1F}, {0x56, 0, 1, 0x14}},
        {false, 1, false, true, false, {0x56, 1, 0, 0x1F}, {0x56, 0, 3, 0x1F}},
        {false, 1, false, true, true, {0x56, 1, 2, 0x1F}, {0x56, 0, 1, 0x14}},
        {false, 1, true, false, false, {0x9A, 0, 0, 0x1F}, {0x56, 0, 3, 0x1F}},
        {false, 1, true, false, true, {0x9A, 0, 2, 0x1F}, {0x56, 0, 1, 0x14}},
        {false, 1, true, true, false, {0x9A, 0, 0, 0x1F}, {0x56, 1, 3, 0x1F}},
        {false, 1, true, true, true, {0x9A, 0, 2, 0x1F}, {0x56, 1, 1, 0x14}},
        {true, 0, false, false, false, {0x87, 1, 0, 0x1F}, {0x86, 1, 3, 0x1F}},
        {true, 0, false, false, true, {0x87, 1, 1, 0x1F}, {0x86, 1, 3, 0x1F}},
        {true, 0, false, true, false, {0x87, 1, 0, 0x1F}, {0x86, 0, 3, 0x1F}},
        {true, 0, false, true, true, {0x87, 1, 1, 0x1F}, {0x86, 0, 2, 0x1F}},
        {true, 0, true, false, false, {0x87, 1, 0, 0x1F}, {0x82, 1, 3, 0x1F}},
        {true, 0, true, false, true, {0x87, 1, 1, 0x1F}, {0x82, 1, 0, 0x1F}},
        {true, 0, true, true, false, {0x87, 0, 0, 0x1F}, {0x82, 1, 3, 0x1F}},
        {true, 0, true, true, true, {0x87, 0, 1, 0x1F}, {0x82, 1, 0, 0x1F}},
        {true, 1, false, false, false, {0x86, 0, 0, 0x1F}, {0x87, 0, 3, 0x1F}},
        {true, 1, false, false, true, {0x86, 0, 0, 0x1F}, {0x87, 0, 2, 0x1F}},
        {true, 1, false, true, false, {0x86, 1, 0, 0x1F}, {0x87, 0, 3, 0x1F}},
        {true, 1, false, true, true, {0x86, 1, 1, 0x1F}, {0x87, 0, 2, 0x1F}},
        {true, 1, true, false, false, {0x82, 0, 0, 0x1F}, {0x87, 0, 3, 0x1F}},
        {true, 1, true, false, true, {0x82, 0, 3, 0x1F}, {0x87, 0, 2, 0x1F}},
        {true, 1, true, true, false, {0x82, 0, 0, 0x1F}, {0x87, 1, 3, 0x1F}},
        {true, 1, true, true, true, {0x82, 0, 3, 0x1F}, {0x87, 1, 2, 0x1F}},
    };
    // With class 0x56, bit 13 set, F = 2 and attenuator 0x14, opcode 0x15 gives 0x5600 + 0x2000 +
    // 0x80 + 0x14, that is 0x15007694. None of the classes used has its own bit in place 13, so OR
    // can't hide a wrong value.
    auto word = [](uint32_t op, const Field& f) {
        return op << 24 | f.cls << 8 | static_cast<uint32_t>(f.b13) << 13 | f.F << 6 | f.att;
    };
    for (const Row& r : rows) {
        KV7100Config c;
        c.solrModel = r.solr;
        Words w = Step(c, r.above ? 10e9 + 1 : 10e9, r.src, 16, 5, r.hg, false, false, r.rf);
        SCOPED_TRACE(testing::Message() << "above=" << r.above << " src=" << r.src << " hg=" << r.hg
                                        << " solr=" << r.solr << " rf=" << r.rf);
        EXPECT_EQ(CountOpcodes(w, {0x15}), 1);
        EXPECT_EQ(CountOpcodes(w, {0x25}), 1);
        const int i1 = IndexOf(w, word(0x15, r.p1));
        EXPECT_GE(i1, 0);
        EXPECT_EQ(IndexOf(w, word(0x25, r.p2)), i1 + 1);
    }
}

// Attenuation 1 sets the highest of the five bits and 16 the lowest; 30 is 11110 in binary and
// goes out as 01111 = 0x0F. The step uses port 2 in the lower band with RF on, the case in which
// its path word carries the requested attenuation.
TEST(PathWords, AttenuatorCodeIsBitReversed)
{
    struct { int atten; uint32_t code; } rows[] = {
        {0, 0x00}, {1, 0x10}, {2, 0x08}, {4, 0x04}, {8, 0x02}, {16, 0x01}, {30, 0x0F}, {31, 0x1F},
    };
    for (auto& r : rows) {
        KV7100Config c;
        Words w = Step(c, 2e9, 1, 16, r.atten);
        auto it = std::find_if(w.begin(), w.end(), [](uint32_t x) { return x >> 24 == 0x25; });
        ASSERT_NE(it, w.end());
        EXPECT_EQ(*it & 0x1F, r.code) << r.atten;
    }
}

// ------------------------------------------------------------ step packet

TEST(StepPacket, LowerBandFirstPointWordForWord)
{
    KV7100Config c;
    Words w = Step(c, 4e9, 0, 16, 5, false, true);
    // The expected block is generated separately from the same settings; its literal words are
    // checked in the FormulaMode test. It appears twice because a first point sends the
    // synthesizer words again after the first settling time.
    Words block(26);
    c.stepPort = 0;
    c.stepFreq = 4e9;
    c.CalcVCOSettings(4e9, false, false);
    c.GenerateVCOSettings(block.data());

    Words expected = {0x00000000, 0xAAABACAD};
    expected.insert(expected.end(), block.begin(), block.end());
    const Words middle = {
        0x131AFFFF, 0x131B0000, 0x231AFFFF, 0x231B0000,  // rough gain, bin 0 = 0.5
        0x1318553F, 0x13190000, 0x2318FFFF, 0x2319FFFF,  // 5 x 0.0333 on port 1, 1.0 on port 2
        0x17002B00, 0x17002E00, 0x18002B00, 0x18002E00,  // "2004" cleared: state unknown
        0x16480000, 0x16FF0000, 0x26480000, 0x26FF0000, 0x02000000,  // "2001" powered down
        0x15007694, 0x2500765F,                          // path words after the slow devices
        0x01000008, 0x00000000,
        0x00000000, 0x07000005,
    };
    expected.insert(expected.end(), middle.begin(), middle.end());
    expected.insert(expected.end(), block.begin(), block.end());
    const Words tail = {
        0x00000000, 0x07000005, 0x00000000, 0x01000008, 0x00000000,
        0x00000000, 0x0401003A, 0x00000000, 0x00000000,  // LO doubled: 59 - 1
        0x08000010, 0x00000000, 0x00000000, 0x07000001, 0x00000000,
    };
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(w, expected);
}

TEST(StepPacket, UpperBandOrderAndTheLargestPacket)
{
    KV7100Config c;
    // Combines what makes a packet long: a first point repeats the synthesizer block, a new object
    // in the upper band writes the full set of slow devices, and aux adds one word. This gives 101
    // words, so a new word in this path also means raising kMaxStepWords.
    Words w = Step(c, 20e9, 1, 16, 5, false, true, false, true, true);
    EXPECT_EQ(static_cast<int>(w.size()), KV7100Config::kMaxStepWords);
    // Above 10 GHz the path words follow the VVA words and precede the slow devices.
    const int vva = IndexOf(w, 0x2319FFFF);  // not used: port 1 is the source here
    EXPECT_EQ(vva, -1);
    // Locates the port-1 path word by opcode, and the neighbours are then checked relative to it.
    // The order matters here, not just the presence of the words.
    const int p1 = static_cast<int>(std::find_if(w.begin(), w.end(), [](uint32_t x) { return x >> 24 == 0x15; }) - w.begin());
    EXPECT_EQ(w[p1 - 1] >> 16, 0x2319u);
    EXPECT_EQ(w[p1 + 1] >> 24, 0x25u);
    const Words slow = {
        0x17002C00, 0x17002D00, 0x18002C00, 0x18002D00, 0x17002BEF, 0x18002BEF,
        0x17002E07, 0x18002E07, 0x17002F6E, 0x18002F6E,  // fS 5 GHz
        0x2600481F, 0x2600476E, 0x26004606, 0x26004530,  // port-2 "2001" on
        0x16004800, 0x16004700, 0x16004600, 0x16004500,  // port-1 "2001" cleared
        0x01010008,
    };
    EXPECT_EQ(Words(w.begin() + p1 + 2, w.begin() + p1 + 2 + static_cast<long>(slow.size())), slow);
    EXPECT_EQ(IndexOf(w, 0x0401002F), 92);  // port 2, LO not doubled above band
    EXPECT_EQ(Words(w.begin() + 95, w.end()),
              (Words{0x08000010, 0x09000000, 0x00000000, 0x00000000, 0x07000001, 0x00000000}));
}

// 10 GHz itself still runs undivided in the lower band, and 1 Hz more switches to a quarter
// frequency with divider 4, so both reach nearly the same VCO frequency by different routes. Two
// objects are used so that the second step doesn't depend on the first.
TEST(StepPacket, ExactlyTenGigahertzIsLowerBand)
{
    KV7100Config c;
    Words lower = Step(c, 10e9, 0);
    KV7100Config d;
    Words upper = Step(d, 10e9 + 1, 0);
    EXPECT_EQ(c.sourceVCOFreq, 10e9);           // no x4
    EXPECT_EQ(d.sourceVCOFreq, 10e9 + 1);       // fS = 2.5 GHz + 0.25 Hz, divider 4
    EXPECT_EQ(CountOpcodes(lower, {0x17, 0x18}), 4);   // cleared
    EXPECT_EQ(CountOpcodes(upper, {0x17, 0x18}), 10);  // programmed
    // Lower band: the path words come right before the settle word.
    EXPECT_EQ(lower[static_cast<size_t>(IndexOf(lower, 0x01000001)) - 1] >> 24, 0x25u);
    EXPECT_NE(upper[static_cast<size_t>(IndexOf(upper, 0x01000001)) - 1] >> 24, 0x25u);
}

TEST(StepPacket, OtherPortValuesBuildPortOneWords)
{
    for (int port : {-1, 2, 7}) {
        // Both sides need new objects, since a second step at the same frequency on one object
        // would omit words and the packets would differ.
        KV7100Config a, b;
        EXPECT_EQ(Step(a, 3e9, port), Step(b, 3e9, 0)) << port;
        KV7100Config x, y;
        EXPECT_EQ(Step(x, 30e9, port, 16, 3, true), Step(y, 30e9, 0, 16, 3, true)) << port;
    }
}

// The attenuation reaches the VVA words through the corrections or the override, while the port
// that isn't the source is set to 1.0, which fills both of its words.
TEST(StepPacket, LevelSourceForTheVVA)
{
    KV7100Config c;
    VNACorrections corr;
    c.corrections = &corr;
    Words w = Step(c, 20e9, 1, 16, 15);
    EXPECT_GE(IndexOf(w, 0x2318FFFF), 0);  // 15/30 = 0.5
    EXPECT_GE(IndexOf(w, 0x23190000), 0);
    EXPECT_GE(IndexOf(w, 0x1318FFFF), 0);  // the other port fully attenuated
    EXPECT_GE(IndexOf(w, 0x1319FFFF), 0);

    // Switching RF off replaces the requested 15 with the maximum, which is limited to 30 so that
    // the ratio is 30/30 = 1.0 and the second word fills as well.
    w = Step(c, 21e9, 1, 16, 15, false, false, false, false);  // RF off: 31 -> 30
    EXPECT_GE(IndexOf(w, 0x2319FFFF), 0);

    c.SetVVAOverride(true, 0.25);
    w = Step(c, 22e9, 0, 16, 15);
    EXPECT_GE(IndexOf(w, 0x13188000), 0);
}

// ------------------------------------------------------------ word memory

TEST(WordMemory, RepeatedStepOmitsSynthesizersAndSlowDevices)
{
    // One frequency from each band. The repeated step differs only in high gain, which affects the
    // path words, so the synthesizers and slow devices are left as they are while the VVA, path,
    // settle, receiver and capture words are sent again.
    for (double f : {3e9, 20e9}) {
        KV7100Config c;
        Words first = Step(c, f, 0);
        Words again = Step(c, f, 0, 16, 5, true);  // a high-dynamic-range pair
        EXPECT_EQ(CountOpcodes(first, {0x10, 0x11, 0x21}), 26) << f;
        EXPECT_EQ(CountOpcodes(again, {0x10, 0x11, 0x21}), 0) << f;
        EXPECT_EQ(CountOpcodes(again, {0x16, 0x26, 0x17, 0x18, 0x02}), 0) << f;
        EXPECT_EQ(CountOpcodes(again, {0x13, 0x23}), 8) << f;
        EXPECT_EQ(CountOpcodes(again, {0x15, 0x25}), 2) << f;
        EXPECT_EQ(CountOpcodes(again, {0x01}), 1) << f;
        EXPECT_EQ(CountOpcodes(again, {0x04, 0x08}), 2) << f;
        // The receiver word keeps the LO doubling of the last calculation.
        EXPECT_EQ(first[first.size() - 8], again[again.size() - 8]);
    }
}

TEST(WordMemory, UnchangedSlowDevicesAreNotRewritten)
{
    KV7100Config c;
    Step(c, 20e9, 0);
    // The frequencies in this test never fall, because a downward step clears the memory and would
    // make the slow devices be written again regardless of their values.
    Words up = Step(c, 21e9, 0);   // same "2004" and "2001" values as at 20 GHz
    EXPECT_EQ(CountOpcodes(up, {0x10, 0x11, 0x21}), 26);
    EXPECT_EQ(CountOpcodes(up, {0x16, 0x26, 0x17, 0x18}), 0);
    Words next = Step(c, 25e9, 0);  // fS 6.25 GHz: only 0x2F and the "2001" values change
    EXPECT_EQ(CountOpcodes(next, {0x17, 0x18}), 2);
    EXPECT_GE(IndexOf(next, 0x17002FEB), 0);
    EXPECT_EQ(CountOpcodes(next, {0x16, 0x26}), 8);
    Words other = Step(c, 25e9, 1);  // port change: "2001" swap, "2004" unchanged
    EXPECT_EQ(CountOpcodes(other, {0x17, 0x18}), 0);
    EXPECT_GE(IndexOf(other, 0x26004606), 0);
}

TEST(WordMemory, LowerFrequencyForgets)
{
    KV7100Config c;
    Step(c, 20e9, 0);
    // The drop of 1 GHz alone causes the rewrite: going up from 20 to 21 GHz sends none of these
    // words.
    Words down = Step(c, 19e9, 0);
    EXPECT_EQ(CountOpcodes(down, {0x17, 0x18}), 10);  // start-up registers cleared again
    EXPECT_EQ(CountOpcodes(down, {0x16, 0x26}), 8);

    Step(c, 2e9, 0);  // lower band after upper band: power-down
    Words below = Step(c, 1e9, 0);  // went down: forgotten, flags unknown count as set
    EXPECT_EQ(CountOpcodes(below, {0x17, 0x18}), 4);
    EXPECT_GE(IndexOf(below, 0x16480000), 0);
    // Rising from 1 GHz keeps the memory, so the cleared and powered-down states written just
    // before are known and needn't be sent.
    Words up = Step(c, 1.5e9, 0);   // remembered as cleared and powered down
    EXPECT_EQ(CountOpcodes(up, {0x16, 0x26, 0x17, 0x18, 0x02}), 0);
    c.ForgetSettings();
    // Goes up in frequency once more, so the rewritten words can only come from the explicit
    // ForgetSettings call and not from a downward step.
    Words forgot = Step(c, 1.6e9, 0);
    EXPECT_EQ(CountOpcodes(forgot, {0x10, 0x11, 0x21}), 26);
    EXPECT_GE(IndexOf(forgot, 0x16480000), 0);
    EXPECT_EQ(CountOpcodes(forgot, {0x17, 0x18}), 4);
}

TEST(WordMemory, PacketWithoutCaptureLeavesTheMemoryAlone)
{
    KV7100Config c;
    Step(c, 20e9, 0);
    // Zero blocks means no capture. 22 GHz is chosen above the next step's 21 GHz: had this packet
    // been remembered, that step would count as going down and the ten start-up register words
    // would be sent again.
    Words probe = Step(c, 22e9, 0, 0);
    EXPECT_EQ(CountOpcodes(probe, {0x08}), 0);
    EXPECT_EQ(probe.back(), 0x00000000u);
    // The sum follows the packet's parts: 2 header words, 26 synthesizer words, 8 VVA and rough
    // gain words, 2 path words, 2 settle words and 4 closing words.
    EXPECT_EQ(probe.size(), 2u + 26 + 8 + 2 + 2 + 4);  // slow devices already hold 5.5 GHz values
    // Memory still says 20 GHz: 21 GHz is not a step down, nothing is forgotten.
    Words next = Step(c, 21e9, 0);
    EXPECT_EQ(CountOpcodes(next, {0x10, 0x11, 0x21}), 26);
    EXPECT_EQ(CountOpcodes(next, {0x17, 0x18}), 0);
}

} // namespace
