/*
 * Checks complex arithmetic at the edges of the double range, with infinities, and when a pair is
 * narrowed to float.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

// Scaled complex division: a naive (a*conj(b))/|b|^2 overflows to inf/inf = NaN here.
TEST(ComplexArithmetic, DividingEqualHugeValuesGivesOne)
{
    // The magnitude is 1e300, and its square, 1e600, exceeds the double range. volatile keeps the
    // division from being computed at compile time.
    volatile double big = 1e300;
    const std::complex<double> a(big * 0.6, big * 0.8);
    const std::complex<double> q = a / a;
    EXPECT_DOUBLE_EQ(q.real(), 1.0);
    EXPECT_NEAR(q.imag(), 0.0, 1e-15);
}

TEST(ComplexArithmetic, InfinityRulesHold)
{
    volatile double inf = INFINITY;
    // A nonzero number over zero must give an infinity, and a finite one over infinity must give
    // zero, rather than NaN.
    const std::complex<double> z = std::complex<double>(1.0, 0.0) / std::complex<double>(0.0, 0.0);
    EXPECT_TRUE(std::isinf(std::abs(z)));
    const std::complex<double> w = std::complex<double>(1.0, 1.0) / std::complex<double>(inf, 0.0);
    EXPECT_EQ(std::abs(w), 0.0);
}

} // namespace

namespace {

// Kept out of line so that the conversion works on passed values, not on constants known at the
// call.
__attribute__((noinline)) std::complex<double> NarrowPair(std::complex<double> x)
{
    return std::complex<double>(static_cast<float>(x.real()), static_cast<float>(x.imag()));
}

// Guards the build flags: some optimisers fold the narrowing away.
TEST(ComplexArithmetic, NarrowingAPairToFloatRounds)
{
    // Neither third is exact in binary, so float and double differ and a skipped narrowing shows.
    const std::complex<double> x(1.0 / 3.0, 2.0 / 3.0);
    const std::complex<double> y = NarrowPair(x);
    EXPECT_EQ(y.real(), static_cast<double>(static_cast<float>(1.0 / 3.0)));
    EXPECT_EQ(y.imag(), static_cast<double>(static_cast<float>(2.0 / 3.0)));
}

} // namespace
