// The inline complex division against the compiler's division, bit for bit,
// over operands from the whole double range and the special values.
#include "complex_division.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using cplx = std::complex<double>;

std::uint64_t Bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Equal bits, or both NaN (the payload is not specified).
bool Same(double x, double y)
{
    return (std::isnan(x) && std::isnan(y)) || Bits(x) == Bits(y);
}

::testing::AssertionResult DividesAsTheCompiler(cplx num, cplx den)
{
    const cplx expected = num / den;
    const cplx got = Divide(num, den);
    if (Same(got.real(), expected.real()) && Same(got.imag(), expected.imag()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << num << " / " << den << ": " << got << " instead of "
                                         << expected;
}

TEST(ComplexDivisionTest, RandomOperandsOverTheWholeRange)
{
    std::mt19937_64 rng(43);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    // Exponents concentrated on the working range, with the extremes often
    // enough to reach every branch of the runtime routine.
    std::uniform_int_distribution<int> wide(-1074, 1023);
    std::uniform_int_distribution<int> narrow(-60, 60);
    std::bernoulli_distribution sign(0.5), useWide(0.2), zero(0.03);
    auto draw = [&] {
        if (zero(rng))
            return sign(rng) ? 0.0 : -0.0;
        const double m = std::ldexp(mantissa(rng), useWide(rng) ? wide(rng) : narrow(rng));
        return sign(rng) ? -m : m;
    };
    for (int i = 0; i < 2000000; ++i) {
        const cplx num(draw(), draw());
        const cplx den(draw(), draw());
        ASSERT_TRUE(DividesAsTheCompiler(num, den));
    }
}

TEST(ComplexDivisionTest, SpecialValuesAndRangeEnds)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0,      -0.0,      1.0,     -1.0,    0.5,       3.0,       DBL_MIN,  -DBL_MIN,
                             DBL_MAX,  -DBL_MAX,  DBL_EPSILON,       DBL_TRUE_MIN,        inf,      -inf,
                             nan,      0x1p-400,  0x1p400, 0x1p-401, 0x1p401,   0x1.8p-400, 1e-300,  1e300,
                             DBL_MAX / 2, -0x1p-52};
    for (double a : values)
        for (double b : values)
            for (double c : values)
                for (double d : values)
                    ASSERT_TRUE(DividesAsTheCompiler({a, b}, {c, d}));
}

// Equal magnitudes of the divisor's parts and a divisor whose ratio of
// parts falls below the range: the branch choice and the fallback.
TEST(ComplexDivisionTest, BranchBoundaries)
{
    for (double c : {1.0, -1.0, 0x1p-300, 0x1p300})
        for (double s : {1.0, -1.0})
            EXPECT_TRUE(DividesAsTheCompiler({0.3, -0.7}, {c, s * c}));
    EXPECT_TRUE(DividesAsTheCompiler({0.3, -0.7}, {0x1p-399, 0x1p399}));
    EXPECT_TRUE(DividesAsTheCompiler({0.3, -0.7}, {0x1p399, 0x1p-399}));
    EXPECT_TRUE(DividesAsTheCompiler({1.0, 0.0}, {0x1p-200, 0x1p201}));
}

} // namespace
