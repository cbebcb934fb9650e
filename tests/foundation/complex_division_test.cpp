#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

// Scaled complex division: a naive (a*conj(b))/|b|^2 overflows to inf/inf = NaN here.
TEST(ComplexArithmetic, DividingEqualHugeValuesGivesOne)
{
    volatile double big = 1e300;
    const std::complex<double> a(big * 0.6, big * 0.8);
    const std::complex<double> q = a / a;
    EXPECT_DOUBLE_EQ(q.real(), 1.0);
    EXPECT_NEAR(q.imag(), 0.0, 1e-15);
}

TEST(ComplexArithmetic, InfinityRulesHold)
{
    volatile double inf = INFINITY;
    const std::complex<double> z = std::complex<double>(1.0, 0.0) / std::complex<double>(0.0, 0.0);
    EXPECT_TRUE(std::isinf(std::abs(z)));
    const std::complex<double> w = std::complex<double>(1.0, 1.0) / std::complex<double>(inf, 0.0);
    EXPECT_EQ(std::abs(w), 0.0);
}

} // namespace
