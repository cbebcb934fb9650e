/*
 * Checks the numeric helpers for curves sampled over frequency: interpolation between complex
 * points and in lists, the spacing test, smoothing, window functions and circle geometry.
 * InterpolateCplx is first tested against fixed values; later tests then use it to build their own
 * expected results, so a failure there should be looked at first. Results that must be a stored
 * point or repeat the same arithmetic are compared exactly, while those that pass through
 * trigonometry get a tolerance. Output buffers are prefilled with marker values to reveal writes
 * that are missing or go too far.
 */
#include "interpolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using cplx = std::complex<double>;
using RV = QVector<double>;
using CV = QVector<cplx>;
// Radians in one degree, so 45 * kDeg is the angle of 45 degrees that std::polar expects.
const double kDeg = 3.14159265358979323846 / 180.0;

// The tolerance applies to the real and imaginary parts separately, not to the distance between
// the two numbers.
void ExpectNear(cplx actual, cplx expected, const char* what, double tol = 1e-12)
{
    EXPECT_NEAR(actual.real(), expected.real(), tol) << what;
    EXPECT_NEAR(actual.imag(), expected.imag(), tol) << what;
}

// Magnitude and phase are interpolated separately. Halfway between 1 and j the magnitude stays 1
// and the phase is 45 degrees; averaging real and imaginary parts would give a magnitude of about
// 0.707 instead.
TEST(Interpolation, PolarBetweenTwoValues)
{
    const struct {
        const char* what;
        cplx a, b;
        // Not limited to 0..1. With t = 2 from 1 to j the 90 degree step is doubled to 180
        // degrees, which gives -1.
        double t;
        // From 170 to -170 degrees the plain difference is -340, but the step used is +20, so the
        // midpoint lies at 180 degrees. A zero has no phase of its own; taking it as 0 puts the
        // midpoint to 4j at magnitude 2 and 45 degrees.
        cplx expected;
    } cases[] = {
        {"midpoint of 1 and j is on the unit circle", 1.0, {0, 1}, 0.5, std::polar(1.0, 45 * kDeg)},
        {"magnitude is linear", 2.0, 4.0, 0.25, 2.5},
        {"t = 0 gives a", {3, 4}, 1.0, 0.0, {3, 4}},
        {"t = 1 gives b", {3, 4}, {0, -2}, 1.0, {0, -2}},
        {"phase goes the shorter way round", std::polar(1.0, 170 * kDeg),
         std::polar(1.0, -170 * kDeg), 0.5, -1.0},
        {"the other way across -180 degrees", std::polar(2.0, -170 * kDeg),
         std::polar(2.0, 170 * kDeg), 0.5, -2.0},
        {"extrapolates beyond b", 1.0, {0, 1}, 2.0, -1.0},
        {"extrapolates before a", 1.0, 2.0, -1.0, 0.0},
        {"zero counts as phase 0", 0.0, {0, 4}, 0.5, std::polar(2.0, 45 * kDeg)},
    };
    for (const auto& c : cases) {
        ExpectNear(InterpolateCplx(c.a, c.b, c.t), c.expected, c.what);
        // The same row goes through the variant that takes Ipp64fc values, so both must agree on
        // wrapping and extrapolation.
        const Ipp64fc r = InterpCplx({c.a.real(), c.a.imag()}, {c.b.real(), c.b.imag()}, c.t);
        ExpectNear({r.re, r.im}, c.expected, c.what);
    }
}

TEST(Interpolation, RealOverFrequencyList)
{
    const QVector<double> f = {0, 3, 10};
    const QVector<double> v = {0, 1, -1};
    const struct {
        const char* what;
        double x;
        // For x = 1 the fraction (1 - 0) / (3 - 0) is narrowed to a float before use, which is why
        // the expected value differs from 1/3 in the eighth decimal. For 6.5 the fraction is
        // exactly 0.5, so 1 and -1 meet at 0.
        double expected;
    } cases[] = {
        {"fraction rounded to single precision", 1, 0.3333333432674408},
        {"halfway", 6.5, 0.0},
        {"on a point", 3, 1},
        {"below the list holds the first value", -5, 0},
        {"above the list holds the last value", 11, -1},
        {"at the last point", 10, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InterpolateArray(f, v, c.x), c.expected) << c.what;

    // 0.5 is exact in single precision, so nothing is lost here.
    EXPECT_EQ(InterpolateArray(RV{0, 1}, RV{0, 1}, 0.5), 0.5);
    // A fraction that rounds to 0 or 1 in single precision gives the point itself.
    EXPECT_EQ(InterpolateArray(RV{0, 1e9}, RV{0.1, 0.7}, 1e9 - 1), 0.7);
    // 1e-50 is below the smallest positive float and becomes 0. In the line above, 0.999999999 is
    // nearer to 1 than to the next float below it.
    EXPECT_EQ(InterpolateArray(RV{0, 1}, RV{0.1, 0.7}, 1e-50), 0.1);
}

// A single point holds for every x tried. Empty lists, or lists of different lengths, give zero
// instead of an element read past the shorter one.
TEST(Interpolation, DegenerateLists)
{
    const CV one = {{2, 3}};
    // These values lie on both sides of the only frequency, 7, and far away from it.
    for (double x : {-1e12, 0.0, 5.0, 1e12}) {
        EXPECT_EQ(InterpolateArray(RV{7}, RV{4.5}, x), 4.5);
        EXPECT_EQ(InterpolateArray(RV{7}, one, x), one[0]);
        EXPECT_EQ(InterpolateArrayWithBandBreak(RV{7}, one, x), one[0]);
    }
    EXPECT_EQ(InterpolateArray(RV{0, 1}, RV{4.5}, 0.5), 0.0);
    EXPECT_EQ(InterpolateArray(RV{}, RV{}, 0.5), 0.0);
    EXPECT_EQ(InterpolateArray(RV{0, 1}, CV{1.0}, 0.5), cplx(0.0));
    EXPECT_EQ(InterpolateArray(RV{}, CV{}, 0.5), cplx(0.0));
    // Here the values outnumber the frequencies, the reverse of the mismatch above.
    EXPECT_EQ(InterpolateArrayWithBandBreak(RV{0}, CV{1.0, 2.0}, 0.5), cplx(0.0));
}

TEST(Interpolation, ComplexOverFrequencyList)
{
    const QVector<double> f = {0, 10, 20};
    const QVector<cplx> v = {1.0, {0, 1}, {0, 3}};
    ExpectNear(InterpolateArray(f, v, 5), std::polar(1.0, 45 * kDeg), "polar midpoint");
    // Both neighbours, j and 3j, have a phase of 90 degrees, so only the magnitude moves: (1 + 3)
    // / 2 = 2.
    ExpectNear(InterpolateArray(f, v, 15), {0, 2}, "magnitude only");
    EXPECT_EQ(InterpolateArray(f, v, -1), v[0]);
    EXPECT_EQ(InterpolateArray(f, v, 25), v[2]);

    // Starts with ten elements of 9 + 9j for five requested points, so the list form has to shrink
    // it and overwrite what remains.
    QVector<cplx> out(10, {9, 9});
    const QVector<double> at = {-1, 5, 15, 20, 99};
    InterpolateArray(f, v, at, out);
    ASSERT_EQ(out.size(), at.size());
    // The list form must give exactly what single lookups give, including the held ends at -1 and
    // 99.
    for (int i = 0; i < at.size(); ++i)
        EXPECT_EQ(out[i], InterpolateArray(f, v, at[i])) << i;

    // With nothing requested the five earlier results must go as well.
    InterpolateArray(f, v, {}, out);
    EXPECT_TRUE(out.isEmpty());
}

// The break is at 10 GHz. When the points around x lie on opposite sides of it, the nearest pair
// on x's own side is extended to x; without a usable pair there, the points across the break are
// interpolated.
TEST(Interpolation, BandBreak)
{
    // Each value is a point on a line of magnitude and phase, different below
    // and above the break, so the expected values show which pair was used.
    const auto below = [](double ghz) { return std::polar(ghz, ghz * 10 * kDeg); };
    // At 10 GHz this line gives magnitude 20 at -200 degrees, while the one below gives 10 at 100
    // degrees, so a mix-up cannot pass within the tolerance.
    const auto above = [](double ghz) { return std::polar(30 - ghz, -ghz * 20 * kDeg); };
    const auto value = [&](double ghz) { return ghz <= 10 ? below(ghz) : above(ghz); };
    // Takes frequencies in GHz and stores them in Hz, clearing both lists first so they stay the
    // same length.
    const auto list = [&](std::vector<double> ghz, QVector<double>& f, QVector<cplx>& v) {
        f.clear();
        v.clear();
        for (double g : ghz) {
            f << g * 1e9;
            v << value(g);
        }
    };
    const struct {
        const char* what;
        std::vector<double> ghz;
        // In GHz, scaled to Hz at the call. For 9.95 the pair 9.8 and 9.9 is extended to t = 1.5,
        // which lands on the line below the break. With 9.9 as the only point below, the pair 9.9
        // and 10.1 is used with t = 0.05 / 0.2 = 0.25. Two points both at 9.9 have no width to
        // divide by, so they end up in that same case.
        double x;
        cplx expected;
    } cases[] = {
        {"below the break, pair below", {9.8, 9.9, 10.1, 10.2}, 9.95, below(9.95)},
        {"above the break, pair above", {9.8, 9.9, 10.1, 10.2}, 10.05, above(10.05)},
        {"at the break counts as below", {9.8, 9.9, 10.1, 10.2}, 10.0, below(10.0)},
        {"no pair below: across the break", {9.9, 10.1, 10.2}, 9.95,
         InterpolateCplx(below(9.9), above(10.1), 0.25)},
        {"no pair above: across the break", {9.8, 9.9, 10.1}, 10.05,
         InterpolateCplx(below(9.9), above(10.1), 0.75)},
        {"bracket on one side: plain", {9.8, 9.9, 10.1, 10.2}, 10.15,
         InterpolateCplx(above(10.1), above(10.2), 0.5)},
        {"a point on the break splits nothing", {9.9, 10.0, 10.1}, 10.05,
         InterpolateCplx(below(10.0), above(10.1), 0.5)},
        {"pair of equal frequencies is not used", {9.9, 9.9, 10.1, 10.2}, 9.95,
         InterpolateCplx(below(9.9), above(10.1), 0.25)},
        {"held below the list", {9.8, 9.9, 10.1, 10.2}, 1.0, below(9.8)},
        {"held above the list", {9.8, 9.9, 10.1, 10.2}, 20.0, above(10.2)},
    };
    for (const auto& c : cases) {
        QVector<double> f;
        QVector<cplx> v;
        list(c.ghz, f, v);
        // The looser tolerance absorbs the rounding from scaling to Hz and from taking small
        // differences of large frequencies.
        ExpectNear(InterpolateArrayWithBandBreak(f, v, c.x * 1e9), c.expected, c.what, 1e-9);
    }
}

// The bracket is the first pair with f[j] <= x < f[j+1]; the reference scans
// for it, the library bisects.
TEST(Interpolation, BracketSearch)
{
    // The ends are dealt with first, so the loop sees x strictly inside the list. The half-open
    // test then passes over pairs of zero width: in {1, 2, 2, 3} with x = 2 the first two pairs
    // fail and the third matches with a fraction of 0.
    const auto scanned = [](const QVector<double>& f, const QVector<cplx>& v, double x) {
        const int n = f.size();
        if (x <= f[0])
            return v[0];
        if (x >= f[n - 1])
            return v[n - 1];
        for (int j = 0; j + 1 < n; ++j) {
            if (f[j] <= x && x < f[j + 1])
                return InterpolateCplx(v[j], v[j + 1], (x - f[j]) / (f[j + 1] - f[j]));
        }
        // Not reached for an ascending list; the value matches no point of the curve, so arriving
        // here would fail the comparison.
        return cplx(99.0);
    };
    const QVector<QVector<double>> ascending = {
        {0, 1},
        {0, 1, 2, 3, 4, 5, 6, 7, 8},
        {1, 2, 2, 3},          // a repeated frequency
        {1, 1, 1, 5, 5, 9},
        {2, 4, 4, 4, 4, 4, 4, 6},
    };
    for (const auto& f : ascending) {
        QVector<cplx> v;
        for (int i = 0; i < f.size(); ++i)
            v << std::polar(1.0 + i, 0.3 * i);
        // Steps x by 0.5 from -1 to one past the last frequency, so it falls on points, between
        // them and outside both ends.
        for (int k = -2; k <= 2 * static_cast<int>(f.last()) + 2; ++k) {
            const double x = 0.5 * k;
            // Exact equality works because both sides pass the same pair and the same fraction to
            // the same interpolation.
            EXPECT_EQ(InterpolateArray(f, v, x), scanned(f, v, x)) << f.size() << " x=" << x;
        }
    }

    // Lists that are not ascending: some pair around x, never outside the list.
    const QVector<QVector<double>> unordered = {
        {5, 1, 3, 2, 8},
        {3, 2, 1},
        {0, 9, 1, 8, 2, 7},
        {1, std::nan(""), 4},
    };
    for (const auto& f : unordered) {
        QVector<cplx> v;
        for (int i = 0; i < f.size(); ++i)
            v << std::polar(1.0 + i, 0.3 * i);
        for (double x : {-1.0, 0.5, 1.5, 2.5, 3.5, 4.5, 6.0, 10.0, std::nan("")}) {
            // These frequencies are a few hertz, far below the 10 GHz break, so the band break
            // version has to behave like the plain lookup.
            const cplx r = InterpolateArrayWithBandBreak(f, v, x);
            const bool nanIn = std::isnan(x) || std::any_of(f.begin(), f.end(), [](double g) { return std::isnan(g); });
            // A NaN equals nothing, so it needs its own clause, and it is accepted only if the
            // list or x contained one.
            bool fromAPair = r == v.first() || r == v.last() || (nanIn && std::isnan(r.real()));
            // Any neighbouring pair will do, even one that does not surround x. What this rules
            // out is a result built from elements that are not neighbours or not in the list.
            for (int j = 0; j + 1 < f.size(); ++j)
                fromAPair = fromAPair || r == InterpolateCplx(v[j], v[j + 1], (x - f[j]) / (f[j + 1] - f[j]));
            EXPECT_TRUE(fromAPair) << f.size() << " x=" << x;
        }
    }
}

TEST(Interpolation, LinearSpacing)
{
    const struct {
        // Up to two points there is at most one step, so nothing can differ. In the row ending in
        // 1000030 the last step is 1000010 against a first step of 10, a difference of exactly
        // 1000000, which still passes; one more hertz does not. Descending lists count as well.
        QVector<double> f;
        bool linear;
    } cases[] = {
        {{}, true},
        {{5}, true},
        {{0, 7e9}, true},
        {{0, 1e9, 2e9, 3e9}, true},
        {{0, 1e9, 2.001e9}, true},      // 1 MHz off the first step
        {{0, 1e9, 2.0010001e9}, false}, // just over
        {{0, 10, 20, 1000030}, true},    // the tolerance is absolute
        {{0, 10, 20, 1000031}, false},
        {{3e9, 2e9, 1e9}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLinearSpacing(c.f), c.linear) << c.f.size() << " " << c.f.value(c.f.size() - 1);
}

// The window reaches width / 2 points to each side, in whole numbers, but no further than the
// nearer end allows. In {1, 2, 10, 2, 1} with width 100 the second point averages three values, 13
// / 3, and the middle one all five, 16 / 5. The ends keep their value, and because the window
// stays symmetric a straight line is unchanged.
TEST(Interpolation, MovingAverageNarrowsSymmetrically)
{
    const struct {
        const char* what;
        QVector<double> in;
        int width;
        QVector<double> out;
    } cases[] = {
        {"linear data are kept", {1, 2, 3, 4, 5, 6}, 5, {1, 2, 3, 4, 5, 6}},
        {"even width averages width + 1", {0, 0, 3, 0, 0}, 2, {0, 1, 1, 1, 0}},
        {"odd width averages width", {0, 0, 3, 0, 0}, 3, {0, 1, 1, 1, 0}},
        {"wider than the data", {1, 2, 10, 2, 1}, 100, {1, 13.0 / 3, 16.0 / 5, 13.0 / 3, 1}},
        {"width 1 is the data", {1, 5, 2}, 1, {1, 5, 2}},
        {"width 0 is the data", {1, 5, 2}, 0, {1, 5, 2}},
        {"a negative width is the data", {1, 5, 2}, -4, {1, 5, 2}},
        {"empty", {}, 5, {}},
    };
    for (const auto& c : cases) {
        const QVector<double> out = MovingAverage(c.in, c.width);
        ASSERT_EQ(out.size(), c.out.size()) << c.what;
        for (int i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-12) << c.what << " at " << i;
    }

    // Complex values are averaged by their parts, not in polar form: the second result is (1 + j -
    // 1) / 3 = j / 3.
    const QVector<cplx> z = MovingAverage(QVector<cplx>{1.0, {0, 1}, -1.0, {0, 6}}, 3);
    ASSERT_EQ(z.size(), 4);
    ExpectNear(z[0], 1.0, "end");
    ExpectNear(z[1], {0, 1.0 / 3}, "middle");
    ExpectNear(z[2], {-1.0 / 3, 7.0 / 3}, "middle");
    ExpectNear(z[3], {0, 6}, "end");
}

TEST(Interpolation, BesselSeriesIsTruncated)
{
    EXPECT_EQ(mbf(0), 1.0);
    // For an argument this small the terms left out do not matter.
    EXPECT_NEAR(mbf(1), std::cyl_bessel_i(0.0, 1.0), 1e-15);
    EXPECT_EQ(mbf(-3), mbf(3));
    // At 13 the thirteen terms fall about 0.1 % short of I0.
    const double shortfall = 1 - mbf(13) / std::cyl_bessel_i(0.0, 13.0);
    // Both bounds count: a series with more terms would come too close to I0, one with fewer would
    // fall too far short.
    EXPECT_GT(shortfall, 0.0005);
    EXPECT_LT(shortfall, 0.002);
}

TEST(Interpolation, KaiserWindow)
{
    // The -7 marks elements that have not been written.
    double w[6] = {-7, -7, -7, -7, -7, -7};
    // Four points sit at -1, -1/3, 1/3 and 1, and each value is mbf(beta * sqrt(1 - p * p)) /
    // mbf(beta). The ends become mbf(0) = 1 over mbf(6), and the inner points have 1 - 1/9 = 8/9
    // under the root.
    GetKaiserWindow_64f(w, 4, 6);
    EXPECT_DOUBLE_EQ(w[0], 1 / mbf(6));
    EXPECT_DOUBLE_EQ(w[3], 1 / mbf(6));
    EXPECT_DOUBLE_EQ(w[1], mbf(6 * std::sqrt(8.0 / 9)) / mbf(6));
    EXPECT_DOUBLE_EQ(w[2], w[1]);
    EXPECT_EQ(w[4], -7); // nothing past n

    // An odd count has a point at the centre, where both arguments equal beta and the quotient is
    // exactly 1. Its neighbours at one half give 1 - 0.25 = 0.75 under the root.
    GetKaiserWindow_64f(w, 5, 8);
    EXPECT_EQ(w[2], 1.0);
    EXPECT_DOUBLE_EQ(w[1], mbf(8 * std::sqrt(0.75)) / mbf(8));
    EXPECT_EQ(w[0], w[4]);
    EXPECT_EQ(w[1], w[3]);
    EXPECT_LT(w[0], w[1]);

    // With beta 0 both arguments are 0, so each value is 1.
    GetKaiserWindow_64f(w, 6, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(w[i], 1.0) << i;

    w[0] = w[1] = -7;
    // One point has no spacing, as n - 1 is 0, so it must come out as 1 and not as a division by
    // zero.
    GetKaiserWindow_64f(w, 1, 6);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(w[1], -7);
    GetKaiserWindow_64f(w, 0, 6);
    EXPECT_EQ(w[1], -7);
}

TEST(Interpolation, NuttallWindow)
{
    double w[6] = {-7, -7, -7, -7, -7, -7};
    // The ends are checked with a tolerance because there the cosine terms cancel to zero only up
    // to rounding.
    GetNutallWindow(w, 5);
    EXPECT_NEAR(w[0], 0.0, 1e-12);
    EXPECT_NEAR(w[2], 1.0, 1e-12);
    EXPECT_NEAR(w[1], w[3], 1e-12);
    EXPECT_NEAR(w[0], w[4], 1e-12);
    EXPECT_EQ(w[5], -7);

    GetNutallWindow(w, 1);
    EXPECT_EQ(w[0], 1.0);
    // Marked again, since the call before wrote 1 here and a length of 0 must write nothing.
    w[0] = -7;
    GetNutallWindow(w, 0);
    EXPECT_EQ(w[0], -7);
}

TEST(Interpolation, NormalisationAndNoiseBandwidth)
{
    double w[3] = {1, 2, 3};
    // Dividing by the mean, 2 here, makes the average of the window 1.
    NormalizeWindow(w, 3);
    EXPECT_DOUBLE_EQ(w[0], 0.5);
    EXPECT_DOUBLE_EQ(w[1], 1.0);
    EXPECT_DOUBLE_EQ(w[2], 1.5);

    // The sum is 0, so there is no mean to divide by and the data must stay as they are.
    double zeroSum[3] = {1, -2, 1};
    NormalizeWindow(zeroSum, 3);
    EXPECT_EQ(zeroSum[0], 1);
    EXPECT_EQ(zeroSum[1], -2);
    EXPECT_EQ(zeroSum[2], 1);

    const double rect[4] = {2, 2, 2, 2};
    // The result is n * sum(w * w) / (sum(w) * sum(w)): 4 * 16 / 64 = 1 for the flat window and 3
    // * 1 / 1 = 3 for the spike. Scaling the window does not change it.
    EXPECT_DOUBLE_EQ(GetWindowENBW(rect, 4), 1.0);
    const double spike[3] = {0, 1, 0};
    EXPECT_DOUBLE_EQ(GetWindowENBW(spike, 3), 3.0);
    EXPECT_EQ(GetWindowENBW(zeroSum, 3), 0.0);
    EXPECT_EQ(GetWindowENBW(rect, 0), 0.0);
    // With length 0 the pointer must not be read, so null is accepted.
    EXPECT_EQ(GetWindowENBW(nullptr, 0), 0.0);

    // A Kaiser window with beta 0 is rectangular.
    double k[8];
    GetKaiserWindow_64f(k, 8, 0);
    EXPECT_DOUBLE_EQ(GetWindowENBW(k, 8), 1.0);
}

TEST(Interpolation, TriangleAndCircle)
{
    EXPECT_DOUBLE_EQ(TriangleArea(0.0, 1.0, {0, 1}), 0.5);
    // The same corners in the opposite order give the same positive area, so the sign of the
    // orientation is dropped.
    EXPECT_DOUBLE_EQ(TriangleArea({0, 1}, 1.0, 0.0), 0.5);
    EXPECT_EQ(TriangleArea(0.0, 1.0, 2.0), 0.0);

    const struct {
        const char* what;
        cplx a, b, c;
        // 0 when a centre was found, -1 when the points do not define a circle.
        int result;
        cplx centre;
    } cases[] = {
        {"unit circle", 1.0, {0, 1}, -1.0, 0, 0.0},
        {"shifted", 0.0, 2.0, {0, 2}, 0, {1, 1}},
        {"clockwise order", {0, 2}, 2.0, 0.0, 0, {1, 1}},
        {"collinear", 0.0, {1, 1}, {2, 2}, -1, {42, 42}},
        {"two equal points", 1.0, 1.0, {0, 1}, -1, {42, 42}},
        {"nearly collinear", 0.0, {1, 1e-13}, 2.0, -1, {42, 42}},
    };
    for (const auto& c : cases) {
        // Prefilled with 42 + 42j, which the failing rows expect back: the output is written only
        // on success. In the nearly collinear row the exact centre would lie about 5e12 away, so
        // the points count as collinear.
        cplx centre(42, 42);
        EXPECT_EQ(Circumcenter(c.a, c.b, c.c, centre), c.result) << c.what;
        ExpectNear(centre, c.centre, c.what);
    }
}

// The elements become zero and the vector keeps its three places; it is not emptied.
TEST(Interpolation, ZeroArrayKeepsSize)
{
    QVector<cplx> v = {{1, 2}, {3, 4}, {5, 6}};
    ZeroArray(v);
    EXPECT_EQ(v, QVector<cplx>(3, 0.0));
}

} // namespace
