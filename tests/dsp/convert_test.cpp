/*
 * Checks array conversion between double and float at the edges of the float range, and that
 * std::complex<double> values can be read through an Ipp64fc pointer. Outputs are sized beforehand
 * because the converters receive raw pointers and a count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "platform_dsp/convert.h"
#include "platform_dsp/ipp_types.h"

namespace {

TEST(PrecisionConversion, NarrowingRoundsOverflowsAndKeepsNaN)
{
    // 1e39 exceeds the largest float, about 3.4e38, and 1e-50 lies far below the smallest
    // subnormal.
    const std::vector<double> in = {0.0, -0.0, 1.0 / 3.0, 1e39, -1e39, 1e-50,
                                    std::numeric_limits<double>::quiet_NaN()};
    std::vector<float> out(in.size());
    platform_dsp::ConvertToFloat(in.data(), out.data(), in.size());
    EXPECT_EQ(out[0], 0.0f);
    // Equality treats -0.0 and 0.0 as the same, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(out[1]));
    EXPECT_EQ(out[2], 1.0f / 3.0f);
    EXPECT_EQ(out[3], std::numeric_limits<float>::infinity());
    EXPECT_EQ(out[4], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(out[5], 0.0f);
    EXPECT_TRUE(std::isnan(out[6]));
}

TEST(PrecisionConversion, WideningIsExact)
{
    const std::vector<float> in = {1.5f, -2.25f, 3.4e38f, 1e-45f};
    std::vector<double> out(in.size());
    platform_dsp::ConvertToDouble(in.data(), out.data(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(out[i], static_cast<double>(in[i]));
}

TEST(ComplexTypes, ShareTheLayoutOfStdComplex)
{
    std::vector<std::complex<double>> v = {{1, 2}, {3, 4}};
    const Ipp64fc* p = platform_dsp::AsIpp(v.data());
    EXPECT_EQ(p[1].re, 3.0);
    EXPECT_EQ(p[1].im, 4.0);
}

} // namespace
