// Format conversions: one table of cases per function.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "format_conversion.h"

namespace {

using C = std::complex<double>;
constexpr double kPi = 3.141592653589793;
const double kNaN = std::nan("");

using Conversion = void (*)(const QVector<double>&, const CplxVector&, QVector<double>&, QVector<double>&);

// NaN compares unequal to everything, so an expected NaN is tested with isnan. A size mismatch
// leaves only this helper, before the loop could index past the shorter vector; the calling test
// continues.
void ExpectVectorNear(const QVector<double>& actual, const QVector<double>& expected, double tol)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << i;
        else
            EXPECT_NEAR(actual[i], expected[i], tol) << i;
    }
}

TEST(ScalarHelpers, LogMagPhaseAndCexp)
{
    EXPECT_DOUBLE_EQ(ToLogMag({0.1, 0}), -20);
    // The scalar helper has no floor and returns minus infinity for zero, unlike SParamToLogMag,
    // which gives -200.
    EXPECT_EQ(ToLogMag({0, 0}), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(Phase({0, 1}), kPi / 2);
    EXPECT_DOUBLE_EQ(Phase({-1, 0}), kPi);
    const C c = GetCexp(kPi / 2);
    // kPi / 2 is rounded, so its cosine is about 6e-17 and not 0.
    EXPECT_NEAR(c.real(), 0, 1e-16);
    EXPECT_DOUBLE_EQ(c.imag(), 1);
}

TEST(Conversions, PointValues)
{
    const QVector<double> x = {1, 2, 3, 4, 5};
    // The points are exact zero, a tiny value, a negative real, a unit imaginary and a NaN. In
    // LogMag only the exact zero becomes -200, while 1e-12 gives its true -240, below that floor.
    // In SWR 1e-12 gives 1 + 2e-12, which the 1e-12 tolerance still tells from 1.
    const CplxVector s = {{0, 0}, {1e-12, 0}, {-0.5, 0}, {0, 1}, {kNaN, 0}};
    const struct {
        const char* name;
        Conversion fn;
        QVector<double> y;
    } cases[] = {
        {"LinMag", SParamToLinMag, {0, 1e-12, 0.5, 1, kNaN}},
        {"LogMag", SParamToLogMag, {-200, -240, 20 * std::log10(0.5), 0, kNaN}},
        {"PhaseRad", SParamToPhaseRad, {0, 0, kPi, kPi / 2, kNaN}},
        {"PhaseDeg", SParamToPhaseDeg, {0, 0, 180, 90, kNaN}},
        {"SWR", SParamToSWR, {1, 1 + 2e-12, 3, 1000, kNaN}},
        {"Real", SParamToReal, {0, 1e-12, -0.5, 0, kNaN}},
        {"Imag", SParamToImag, {0, 0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<double> xo, yo;
        c.fn(x, s, xo, yo);
        EXPECT_EQ(xo, x);
        ExpectVectorNear(yo, c.y, 1e-12);
    }
    // Negative zeros count as zero for the -200 dB floor.
    QVector<double> xo, yo;
    SParamToLogMag(x, {{-0.0, -0.0}}, xo, yo);
    EXPECT_EQ(yo, QVector<double>{-200});
}

TEST(Conversions, SWRRule)
{
    // The ratio is (1 + m) / (1 - m), capped at 1000: 0.998 gives 1.998 / 0.002 = 999 and stays,
    // 0.999 would give 1999 and is capped. At 1 the division has no finite result and above 1 it
    // turns negative, so both give 1000 too.
    const struct {
        double m;
        double swr;
    } cases[] = {{0, 1}, {0.5, 3}, {1, 1000}, {1.2, 1000}, {0.999, 1000}, {0.998, 999}};
    for (const auto& c : cases) {
        QVector<double> xo, yo;
        SParamToSWR({0}, {{c.m, 0}}, xo, yo);
        EXPECT_NEAR(yo[0], c.swr, 1e-9) << c.m;
    }
}

TEST(Conversions, Smith)
{
    // xo starts longer than the data, so the call has to shrink it. The x argument plays no part:
    // the real parts go to xo and the imaginary parts to yo.
    QVector<double> xo = {9, 9, 9, 9}, yo;
    SParamToSmith({}, {{0.25, -0.5}, {-1, 0}}, xo, yo);
    EXPECT_EQ(xo, (QVector<double>{0.25, -1}));
    EXPECT_EQ(yo, (QVector<double>{-0.5, 0}));
    SParamToSmith({1, 2}, {}, xo, yo);
    EXPECT_TRUE(xo.isEmpty());
    EXPECT_TRUE(yo.isEmpty());
}

TEST(Conversions, EmptyInputs)
{
    const QVector<double> x = {1, 2, 3};
    const Conversion all[] = {SParamToLinMag, SParamToPhaseRad,          SParamToPhaseDeg, SParamToUnwrappedPhaseRad,
                              SParamToUnwrappedPhaseDeg, SParamToSWR, SParamToReal,     SParamToImag};
    for (Conversion fn : all) {
        // Both outputs start with a stale value, so an early return that left them alone would
        // fail.
        QVector<double> xo = {7}, yo = {7};
        fn(x, {}, xo, yo);
        EXPECT_TRUE(xo.isEmpty());
        EXPECT_TRUE(yo.isEmpty());
    }
    // LogMag copies the whole x axis even without data.
    QVector<double> xo, yo = {7};
    SParamToLogMag(x, {}, xo, yo);
    EXPECT_EQ(xo, x);
    EXPECT_TRUE(yo.isEmpty());
    // An x axis shorter than the data is never read past.
    SParamToLinMag({5}, {{1, 0}, {2, 0}}, xo, yo);
    // The output follows the data length, and the missing second x value becomes 0.
    EXPECT_EQ(xo, (QVector<double>{5, 0}));
    EXPECT_EQ(yo, (QVector<double>{1, 2}));
}

TEST(Conversions, Unwrapping)
{
    // A raw step beyond pi in size shifts the rest by 2 * pi. From 3 to -3 the step is -6, so the
    // second value becomes about 3.283. In the fourth case the later step from -3 to 0.5 is +3.5,
    // which cancels that offset.
    const struct {
        QVector<double> wrapped;
        QVector<double> unwrapped;
    } cases[] = {
        {{3.0, -3.0}, {3.0, -3.0 + 2 * kPi}},
        {{0, 3.14159265}, {0, 3.14159265}},          // a step just below pi stays
        {{-3.0, 3.0}, {-3.0, 3.0 - 2 * kPi}},        // downward
        {{0, 3.0, -3.0, 0.5}, {0, 3.0, -3.0 + 2 * kPi, 0.5}}, // the offset is taken back
        {{0}, {0}},
    };
    for (const auto& c : cases) {
        CplxVector s;
        for (double p : c.wrapped)
            s.append(std::polar(1.0, p));
        QVector<double> xo, yo;
        SParamToUnwrappedPhaseRad(QVector<double>(s.size(), 0), s, xo, yo);
        ExpectVectorNear(yo, c.unwrapped, 1e-12);
        ExpectVectorNear(UnwrapPhase(s), c.unwrapped, 1e-12);
        SParamToUnwrappedPhaseDeg(QVector<double>(s.size(), 0), s, xo, yo);
        QVector<double> deg = c.unwrapped;
        for (double& d : deg)
            d *= 180 / kPi;
        ExpectVectorNear(yo, deg, 1e-9);
    }
    // A difference of exactly pi is kept as it is.
    CplxVector s = {{1, 0}, {-1, 0}};
    QVector<double> xo, yo;
    SParamToUnwrappedPhaseRad({0, 0}, s, xo, yo);
    // Only a step larger than pi is corrected; otherwise this value would become -pi.
    EXPECT_EQ(yo[1], kPi);
}

TEST(Conversions, GroupDelay)
{
    // -36 degrees per 1 MHz step is 100 ns everywhere, the first point included.
    const int n = 21;
    QVector<double> f(n);
    CplxVector s(n);
    for (int i = 0; i < n; ++i) {
        f[i] = 1e9 + i * 1e6;
        // The phase reaches -720 degrees at the last point but std::polar keeps it only modulo
        // 360, so the delay needs unwrapped phase. A step of 36 / 360 turns over 1 MHz is 1e-7 s,
        // shown as 100 in nanoseconds.
        s[i] = std::polar(0.5, -36.0 * i * kPi / 180);
    }
    QVector<double> xo, yo;
    SParamToGroupDelay(f, s, xo, yo, 1e6);
    EXPECT_EQ(xo, f);
    ExpectVectorNear(yo, QVector<double>(n, 100.0), 1e-9);

    // One point shows 0; none shows nothing.
    SParamToGroupDelay({1e9}, {{1, 0}}, xo, yo, 1e6);
    EXPECT_EQ(yo, QVector<double>{0});
    EXPECT_EQ(xo, QVector<double>{1e9});
    SParamToGroupDelay({}, {}, xo, yo, 1e6);
    EXPECT_TRUE(yo.isEmpty());
    EXPECT_TRUE(xo.isEmpty());

    // Two points: the first repeats the second.
    SParamToGroupDelay({0, 1e6}, {std::polar(1.0, 0.0), std::polar(1.0, -kPi / 2)}, xo, yo, 1e6);
    // A quarter turn over 1 MHz is 0.25 / 1e6 s = 250 ns.
    ExpectVectorNear(yo, {250, 250}, 1e-9);
}

TEST(Conversions, WriteIntoExistingVectors)
{
    const CplxVector s = {{3, 4}, {0, -2}};
    // The conversion writes into the caller's vector and never resizes it. The -1 fill shows
    // whether anything was written: with a length that differs from the data, or with real and
    // imaginary lists of different lengths, the output stays as it was.
    QVector<double> out(2, -1);
    ConvertLinMag(s, out);
    EXPECT_EQ(out, (QVector<double>{5, 2}));

    QVector<double> wrong(3, -1);
    ConvertLinMag(s, wrong);
    EXPECT_EQ(wrong, QVector<double>(3, -1));
    QVector<double> none;
    ConvertLinMag(CplxVector{}, none);
    EXPECT_TRUE(none.isEmpty());

    QVector<double> re = {3, 0}, im = {4, 0};
    out = {-1, -1};
    ConvertLinMag(re, im, out);
    EXPECT_EQ(out, (QVector<double>{5, 0}));
    QVector<double> shortIm = {4};
    out = {-1, -1};
    ConvertLinMag(re, shortIm, out);
    EXPECT_EQ(out, (QVector<double>{-1, -1}));

    // Log magnitude into an output at least as long; the rest stays.
    QVector<double> longer(3, 7);
    ConvertLogMagValid(CplxVector{{0.1, 0}, {0, 0}}, longer);
    EXPECT_DOUBLE_EQ(longer[0], -20);
    EXPECT_EQ(longer[1], -200);
    EXPECT_EQ(longer[2], 7);
    // One slot for two points is too few, so not even the first is written.
    QVector<double> shorter(1, 7);
    ConvertLogMagValid(CplxVector{{0.1, 0}, {0, 0}}, shorter);
    EXPECT_EQ(shorter[0], 7);
    ConvertLogMagValid(re, im, longer);
    EXPECT_DOUBLE_EQ(longer[0], 20 * std::log10(5));
    EXPECT_EQ(longer[1], -200);
}

TEST(Conversions, CalStdSmoothing)
{
    // Constant magnitude and a linear phase survive smoothing unchanged.
    CplxVector s(30);
    // The phase runs to -0.3 * 29 = -8.7 rad, past -pi, so averaging wrapped values at aperture 9
    // would spoil the points near a jump.
    for (int i = 0; i < 30; ++i)
        s[i] = std::polar(0.8, -0.3 * i);
    for (int phaseAperture : {1, 9}) {
        const CplxVector out = CalStdSmoothing(s, 9, phaseAperture);
        ASSERT_EQ(out.size(), s.size());
        for (int i = 0; i < 30; ++i) {
            EXPECT_NEAR(out[i].real(), s[i].real(), 1e-12) << i;
            EXPECT_NEAR(out[i].imag(), s[i].imag(), 1e-12) << i;
        }
    }
    // Phase kept, magnitude smoothed: the middle of {1, 4, 1} at aperture 3 is 2.
    const CplxVector steps = {{0, 1}, {0, -4}, {1, 0}};
    const CplxVector out = CalStdSmoothing(steps, 3, 1);
    // The magnitude becomes (1 + 4 + 1) / 3 = 2. Phase aperture 1 leaves the middle point at -90
    // degrees, so the result is -2 on the imaginary axis.
    EXPECT_NEAR(out[1].imag(), -2, 1e-12);
    EXPECT_NEAR(out[1].real(), 0, 1e-12);
    // A point of zero magnitude takes the smoothed magnitude at phase 0.
    const CplxVector zero = CalStdSmoothing({{0, 1}, {0, 0}, {0, 1}}, 3, 1);
    EXPECT_NEAR(zero[1].real(), 2.0 / 3, 1e-12);
    EXPECT_EQ(zero[1].imag(), 0);
    EXPECT_TRUE(CalStdSmoothing({}, 71, 71).isEmpty());
}

} // namespace
