/*
 * Checks the aligned DSP::Vector, the integer and rounding helpers, and the conversion of 16-bit
 * samples to floating point. The tests are independent of each other and lean on boundary values:
 * the first index out of range, the largest power of two an int holds, and full-scale samples.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "dsp.h"
#include "dsp_vector.h"

namespace {

TEST(DspVector, StorageIsAlignedAndZeroed)
{
    DSP::Vector<Ipp64fc> v(5);
    ASSERT_EQ(v.size(), 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % 64, 0u);
    EXPECT_EQ(v[4].re, 0.0);
    v[4].im = 2.5;
    v.resize(9);  // keeps what fits
    EXPECT_EQ(v[4].im, 2.5);
    EXPECT_EQ(v[8].re, 0.0);
    v.clear();
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.data(), nullptr);
    v.clear();  // clearing an empty vector is harmless
}

TEST(DspVectorDeathTest, MisuseStopsWithTheCheckedCondition)
{
    // Runs each death statement in a freshly started copy of the test program rather than in a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DSP::Vector<float> v(4);
    EXPECT_DEATH(v[4] = 1.0f, "mem && pos < capacity");
    EXPECT_DEATH(v[-1] = 1.0f, "mem && pos < capacity");
    DSP::Vector<unsigned char> empty;
    EXPECT_DEATH(empty[0] = 1, "mem && pos < capacity");
    EXPECT_DEATH(v.resize(-1), "false");
    EXPECT_DEATH(DSP::IntLogBase2(12), "IsPowerOf2\\(n\\)");
    EXPECT_DEATH(DSP::IntLogBase2(0), "IsPowerOf2\\(n\\)");
}

TEST(DspIntegers, PowersOfTwoAndRounding)
{
    // Zero and negative input give 1, and exact powers stay as they are.
    struct { int n; int up; } ups[] = {
        {-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {1023, 1024}, {1024, 1024}, {1025, 2048},
        {(1 << 30) - 1, 1 << 30}, {1 << 30, 1 << 30},
    };
    for (auto c : ups)
        EXPECT_EQ(DSP::RoundUpPowerTwo(c.n), c.up) << c.n;

    EXPECT_EQ(DSP::IntLogBase2(1), 0);
    EXPECT_EQ(DSP::IntLogBase2(2), 1);
    EXPECT_EQ(DSP::IntLogBase2(1 << 30), 30);

    // Halves go towards positive infinity, like floor(x + 0.5): 2.5 gives 3, but -2.5 gives -2.
    struct { double x; int r; } rounds[] = {
        {0.5, 1}, {0.49999999, 0}, {-0.5, 0}, {-0.50000001, -1}, {-1.5, -1}, {2.5, 3},
        {-2.5, -2}, {12.4, 12}, {2147483646.4, 2147483646},
    };
    for (auto c : rounds)
        EXPECT_EQ(DSP::RoundToInt(c.x), c.r) << c.x;

    EXPECT_EQ(DSP::IsOdd(3), 1);
    EXPECT_EQ(DSP::IsOdd(-3), 1);
    EXPECT_EQ(DSP::IsOdd(0), 0);
    EXPECT_TRUE(DSP::IsPowerOf2(64));
    EXPECT_FALSE(DSP::IsPowerOf2(0));
    EXPECT_FALSE(DSP::IsPowerOf2(-8));
}

TEST(DspConvert, FullScaleSamples)
{
    // Samples are divided by 32768, so -32768 reaches exactly -1 while 32767 stays just below 1.
    const short in[] = {-32768, 32767, 0, 1};
    float f[4];
    double d[4];
    DSP::Convert_16s32f(in, f, 4);
    DSP::Convert_16s64f(in, d, 4);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 32767.0f / 32768.0f);
    EXPECT_EQ(f[3], 3.0517578125e-05f);
    EXPECT_EQ(d[0], -1.0);
    EXPECT_EQ(d[1], 0.999969482421875);
    EXPECT_EQ(d[3], 3.0517578125e-05);
}

TEST(DspConvert, NullOrEmptyInputWritesNothing)
{
    const short in[] = {100};
    // The 7.0 must survive null pointers and counts of zero or less.
    double out[1] = {7.0};
    DSP::Convert_16s64f(nullptr, out, 1);
    DSP::Convert_16s64f(in, out, 0);
    DSP::Convert_16s64f(in, out, -3);
    DSP::Convert_16s64f(in, nullptr, 1);
    EXPECT_EQ(out[0], 7.0);
}

} // namespace
