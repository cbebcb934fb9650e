// The spectrum windows with their bandwidths and normalisation, and the
// toolbox functions nothing in the library calls: properties, not values
// copied from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "dsp.h"

namespace {

// A reference written apart from the library. Dividing by N - 1 makes the window symmetric, with
// both end points included: the terms cancel to 0 at n = 0 and add up to 4.636 in the middle.
double FlatTopFormula(int n, int N)
{
    const double x = M_PI * n / (N - 1);
    return 1.0 - 1.93 * std::cos(2 * x) + 1.29 * std::cos(4 * x) - 0.388 * std::cos(6 * x) + 0.028 * std::cos(8 * x);
}

// Same symmetric form as above; here the coefficients cancel to 0 at the ends and add up to 1 in
// the middle.
double NuttallFormula(int n, int N)
{
    const double x = M_PI * n / (N - 1);
    return 0.355768 - 0.487396 * std::cos(2 * x) + 0.144232 * std::cos(4 * x) - 0.012604 * std::cos(6 * x);
}

TEST(SpectrumWindows, FollowTheirFormulasAndBandwidths)
{
    struct Case
    {
        VNASAWindow window;
        double (*formula)(int, int);
        double bandwidth;
    };
    const Case cases[] = {{vnaSAWindowFlatTop, FlatTopFormula, 3.7702}, {vnaSAWindowNuttall, NuttallFormula, 2.0212}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(DSP::GetWindowBandwidth(c.window), c.bandwidth);
        for (int N : {14, 502, 808, 4096}) {
            SCOPED_TRACE(N);
            std::vector<double> d(static_cast<size_t>(N));
            std::vector<float> f(static_cast<size_t>(N));
            DSP::buildWindowFunction(c.window, d.data(), N);
            DSP::BuildWindowFunction(c.window, f.data(), N);
            double sum = 0, sum2 = 0;
            for (int n = 0; n < N; ++n) {
                // Single-precision cosines: within a few float steps.
                ASSERT_NEAR(d[size_t(n)], c.formula(n, N), 1e-6) << n;
                // Exact equality: the float window must be the double one rounded, not a separate
                // calculation.
                ASSERT_EQ(f[size_t(n)], static_cast<float>(d[size_t(n)])) << n;
                ASSERT_NEAR(d[size_t(n)], d[size_t(N - 1 - n)], 3e-6) << "symmetric at " << n;
                sum += d[size_t(n)];
                sum2 += d[size_t(n)] * d[size_t(n)];
            }
            // The equivalent noise bandwidth in bins is what the plan uses.
            if (N == 4096) {
                // A rectangular window would give N * N / (N * N) = 1. Because the window is
                // symmetric, with zeros at its ends, the ratio comes out too large by N / (N - 1).
                // For the flat top that is about 0.0009 at 4096, but 0.0047 at 808, beyond the
                // tolerance, so only the longest length is compared.
                EXPECT_NEAR(N * sum2 / (sum * sum), c.bandwidth, 2e-3);
            }
        }
        // The complex forms carry the window in their real parts.
        std::vector<Ipp32fc> c32(64);
        std::vector<Ipp64fc> c64(64);
        std::vector<double> d(64);
        DSP::BuildWindowFunction(c.window, c32.data(), 64);
        DSP::BuildWindowFunction(c.window, c64.data(), 64);
        DSP::buildWindowFunction(c.window, d.data(), 64);
        for (size_t n = 0; n < 64; ++n) {
            EXPECT_EQ(c64[n].re, d[n]);
            EXPECT_EQ(c64[n].im, 0.0);
            EXPECT_EQ(c32[n].re, static_cast<float>(d[n]));
            EXPECT_EQ(c32[n].im, 0.0f);
        }
    }
}

TEST(SpectrumWindows, NormalisedToSumToTheirLength)
{
    for (int N : {16, 100, 1024, 262144}) {
        SCOPED_TRACE(N);
        // A window of N - P values followed by P zeros, as the FFT uses it.
        const int P = N / 5;
        // The tail must be zero beforehand, since the window is written only to the first N - P
        // values. For N = 100 that is 80 values and 20 zeros, and normalising over all 100 makes
        // the sum 100, not 80.
        std::vector<float> w(size_t(N), 0.0f);
        DSP::BuildWindowFunction(vnaSAWindowNuttall, w.data(), N - P);
        DSP::NormalizeWindow(w.data(), N);
        double sum = 0;
        for (float v : w)
            sum += double(v);
        EXPECT_NEAR(sum, N, 1e-5 * N);
        EXPECT_EQ(w[size_t(N - 1)], 0.0f);

        std::vector<double> d(static_cast<size_t>(N));
        DSP::GetHammingWindow(d.data(), N);
        DSP::NormalizeWindow(d.data(), N);
        sum = 0;
        for (double v : d)
            sum += v;
        EXPECT_NEAR(sum, N, 1e-9 * N);

        // For complex data only the real parts are summed and scaled: they add up to 2N, so each
        // is halved to 1, while the imaginary parts keep their 0.5.
        std::vector<Ipp32fc> c(size_t(N), Ipp32fc{2.0f, 0.5f});
        DSP::NormalizeWindow(c.data(), N);
        EXPECT_FLOAT_EQ(c[0].re, 1.0f);
        EXPECT_EQ(c[0].im, 0.5f);
    }
}

TEST(SpectrumWindowsDeathTest, UnknownWindowStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    double w[4];
    // Neither 2 nor -1 is a window these functions handle, and both must stop the program rather
    // than return a default.
    EXPECT_DEATH(DSP::GetWindowBandwidth(static_cast<VNASAWindow>(2)), "false");
    EXPECT_DEATH(DSP::buildWindowFunction(static_cast<VNASAWindow>(-1), w, 4), "false");
}

TEST(DspToolbox, OtherWindowsHaveTheirShapes)
{
    // An odd length puts a sample exactly in the middle, at index 16.
    const int N = 33;
    std::vector<double> w(N);
    struct Case
    {
        const char* name;
        void (*build)(double*, int);
        double ends, middle;
    };
    // For a cosine-sum window the terms alternate in sign at the ends and all add in the middle,
    // which is how the two Blackman figures are built.
    const Case cases[] = {
        {"hann", DSP::GetHannWindow, 0.0, 1.0},
        {"hamming", DSP::GetHammingWindow, 0.08, 1.0},
        {"blackman", DSP::GetBlackmanWindow, 0.42659 - 0.49656 + 0.076849, 0.42659 + 0.49656 + 0.076849},
        {"rect", DSP::GetRectWindow, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.build(w.data(), N);
        EXPECT_NEAR(w[0], c.ends, 1e-12);
        EXPECT_NEAR(w[N - 1], c.ends, 1e-12);
        EXPECT_NEAR(w[N / 2], c.middle, 1e-12);
        for (int n = 0; n < N; ++n)
            ASSERT_NEAR(w[size_t(n)], w[size_t(N - 1 - n)], 1e-12);
    }
    // The float Hann is the periodic one, sampled between the points.
    std::vector<float> h(8);
    DSP::GetHannWindow(h.data(), 8);
    // Points lie at (n + 0.5) / 8 of the period, so the first and last are equally far from the
    // ends and the first is about 0.038 rather than 0.
    EXPECT_NEAR(h[0], 0.5 * (1 - std::cos(2 * M_PI * 0.5 / 8)), 1e-7);
    EXPECT_FLOAT_EQ(h[0], h[7]);

    // The confined Gaussian is symmetric, peaks in the middle and nearly
    // vanishes at its ends.
    DSP::GetGaussian6dBWindow(w.data(), 0.1, N);
    EXPECT_NEAR(w[0], w[N - 1], 1e-12);
    EXPECT_GT(w[N / 2], 0.99);
    EXPECT_LT(std::fabs(w[0]), 0.02);
    // Strictly rising up to the middle; the end comparison above only ties the first value to the
    // last.
    for (int n = 1; n <= N / 2; ++n)
        ASSERT_GT(w[size_t(n)], w[size_t(n - 1)]);
}

TEST(DspToolbox, NumbersAndLevels)
{
    EXPECT_EQ(DSP::IntPow2(0), 1);
    EXPECT_EQ(DSP::IntPow2(10), 1024);
    // A negative exponent gives 0, as an integer cannot hold the fraction.
    EXPECT_EQ(DSP::IntPow2(-1), 0);
    EXPECT_DOUBLE_EQ(DSP::Log2(1024.0), 10.0);
    // The result lies beyond 32 bits, and halves go upwards here too.
    EXPECT_EQ(DSP::RoundToInt64(4294967296.5), 4294967297LL);
    EXPECT_EQ(DSP::RoundToInt64(-2.5), -2);

    struct IntCase { int a, m, r; };
    // A tie goes up: 12 lies midway between 8 and 16 and gives 16, whereas 11 gives 8.
    for (IntCase c : {IntCase{7, 5, 5}, IntCase{8, 5, 10}, IntCase{10, 5, 10}, IntCase{12, 8, 16},
                      IntCase{11, 8, 8}, IntCase{0, 3, 0}}) {
        EXPECT_EQ(DSP::RoundToClosestMultiple(c.a, c.m), c.r) << c.a << " " << c.m;
    }
    EXPECT_DOUBLE_EQ(DSP::RoundToClosestMultiple(7.4, 2.0), 8.0);
    EXPECT_DOUBLE_EQ(DSP::RoundToClosestMultiple(6.9, 2.0), 6.0);
    // The third argument is the wanted remainder: 10 = 2 * 4 + 2 already fits and is returned
    // unchanged, while 9 with remainder 0 moves up to 12.
    EXPECT_DOUBLE_EQ(DSP::NextMultipleOf(10.0, 4.0, 2.0), 10.0); // already at the residue
    EXPECT_DOUBLE_EQ(DSP::NextMultipleOf(9.0, 4.0, 0.0), 12.0);

    // Amplitude decibels, 10^(x / 20), converted in place: 20 gives 10 and -40 gives 0.01.
    float x[3] = {20.0f, 0.0f, -40.0f};
    DSP::DBCalToLin_32f(x, 3);
    EXPECT_NEAR(x[0], 10.0f, 1e-5);
    EXPECT_NEAR(x[1], 1.0f, 1e-6);
    EXPECT_NEAR(x[2], 0.01f, 1e-7);
    // 0 dBm is 1 mW, which across 50 ohms is sqrt(0.001 * 50) V, or 223.6 mV; 46.9897 dB less is 1
    // mV.
    float dbm[2] = {0.0f, -46.9897f};
    DSP::DBMtoMV(dbm, 2);
    EXPECT_NEAR(dbm[0], 223.6f, 0.01f); // the rounded constants
    EXPECT_FLOAT_EQ(dbm[1], 1.0f);

    // Both samples have power 1, so the sum is 2 and the result 3.01 dB; a true average would give
    // 0 dB. With no samples the logarithm of zero gives minus infinity.
    Ipp32fc iq[2] = {{0.6f, 0.8f}, {0.0f, 1.0f}};
    EXPECT_NEAR(DSP::GetIQAveragePower(iq, 2), 10 * std::log10(2.0), 1e-6); // summed, not averaged
    EXPECT_EQ(DSP::GetIQAveragePower(iq, 0), -std::numeric_limits<float>::infinity());
    Ipp32fc scaled[2];
    DSP::MulC32f_32fc(iq, -2.0f, scaled, 2);
    EXPECT_EQ(scaled[0].re, -1.2f);
    EXPECT_EQ(scaled[1].im, -2.0f);

    DSP::InitIpps();
    DSP::InitIpps(); // once only
    EXPECT_EQ(DSP::AVX2Supported(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"));
}

TEST(DspToolbox, ComplexConversionsRoundAndSaturate)
{
    const float q = 1.0f / 32768.0f;
    // Values are scaled by 32768, rounded with ties to even, then limited to 16 bits. So 1.0
    // becomes 32768 and is cut to 32767, both 1.5 and 2.5 steps give 2, and NaN gives 0.
    const Ipp32fc in[] = {{1.0f, -1.0f}, {0.5f, -0.5f}, {1.5f * q, 2.5f * q}, {-1.5f * q, 3.0f},
                          {std::nanf(""), -2.0f}};
    const Ipp16sc want[] = {{32767, -32768}, {16384, -16384}, {2, 2}, {-2, 32767}, {0, -32768}};
    Ipp16sc out[5];
    DSP::Convert_32fc16sc(in, out, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].re, want[i].re) << i;
        EXPECT_EQ(out[i].im, want[i].im) << i;
    }
    const Ipp16sc s[] = {{16384, -32768}, {1, -1}};
    Ipp32fc f[2];
    DSP::Convert_16sc32fc(s, f, 2);
    EXPECT_EQ(f[0].re, 0.5f);
    EXPECT_EQ(f[0].im, -1.0f);
    EXPECT_EQ(f[1].re, q);
    // The scale factor replaces the division by 32768 with one by 2^4: 16384 / 16 = 1024.
    DSP::Convert_16sc32fc_Sfs(s, f, 2, 4);
    EXPECT_EQ(f[0].re, 1024.0f);
    EXPECT_EQ(f[1].im, -1.0f / 16.0f);
}

// Transforms fixed-seed random data forward and back under each scaling flag for one complex type,
// then checks the in-place transform and a known spectrum. The tolerance follows the precision of
// the type.
template <typename C>
void ExpectFftRoundTrip()
{
    using R = decltype(C::re);
    const int order = 7, n = 1 << order;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<C> x(n), y(n), z(n), w(n);
    for (auto& v : x)
        v = C{static_cast<R>(d(gen)), static_cast<R>(d(gen))};
    const double tol = sizeof(R) == 4 ? 2e-5 : 1e-12;
    // The first three flags divide by n in total over the two directions, so the input returns at
    // its own size. Without division it comes back n = 128 times larger, and the tolerance grows
    // with it.
    struct Flag { int flag; double roundTrip; };
    for (Flag f : {Flag{IPP_FFT_DIV_FWD_BY_N, 1.0}, Flag{IPP_FFT_DIV_INV_BY_N, 1.0}, Flag{IPP_FFT_DIV_BY_SQRTN, 1.0},
                   Flag{IPP_FFT_NODIV_BY_ANY, double(n)}}) {
        SCOPED_TRACE(f.flag);
        DSP::FFT_c<C> fft(order, f.flag, ippAlgHintFast);
        fft.FwdFFT(x.data(), y.data());
        fft.InvFFT(y.data(), z.data());
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(double(z[size_t(i)].re), f.roundTrip * double(x[size_t(i)].re), tol * f.roundTrip) << i;
            ASSERT_NEAR(double(z[size_t(i)].im), f.roundTrip * double(x[size_t(i)].im), tol * f.roundTrip) << i;
        }
        // The in-place transform must give exactly the values of the out-of-place one, so x is
        // copied first and stays intact for the next flag.
        w = x;
        fft.FwdFFT_I(w.data());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(w[size_t(i)].re, y[size_t(i)].re);
    }
    // Forward of a constant is one bin; divided by N it is the constant.
    DSP::FFT_c<C> fft(order, IPP_FFT_DIV_FWD_BY_N, ippAlgHintNone);
    std::vector<C> one(n, C{1, 0});
    fft.FwdFFT_I(one.data());
    EXPECT_NEAR(double(one[0].re), 1.0, tol);
    EXPECT_NEAR(double(one[1].re), 0.0, tol);
}

TEST(DspToolbox, ComplexFftForwardThenInverseReturnsTheInput)
{
    ExpectFftRoundTrip<Ipp32fc>();
    ExpectFftRoundTrip<Ipp64fc>();
}

template <typename T>
T Val(double v)
{
    return static_cast<T>(v);
}
// The non-zero imaginary part makes the complex run exercise the cross terms of the
// multiplication, which purely real values would leave at zero.
template <>
Ipp32fc Val<Ipp32fc>(double v)
{
    return Ipp32fc{static_cast<float>(v), static_cast<float>(-v / 2)};
}
// These overloads let one test template compare real and complex results; a real number reports an
// imaginary part of 0.
double Re(float v) { return v; }
double Re(double v) { return v; }
double Re(const Ipp32fc& v) { return v.re; }
double Im(float) { return 0; }
double Im(double) { return 0; }
double Im(const Ipp32fc& v) { return v.im; }

template <typename T>
void ExpectFirProperties()
{
    const std::vector<T> taps = {Val<T>(0.5), Val<T>(-0.25), Val<T>(0.125), Val<T>(1.0)};
    DSP::FIR_t<T> fir;
    fir.SetTaps(taps.data(), 4);
    // The impulse response is the taps, then zeros.
    std::vector<T> impulse(6, Val<T>(0.0)), out(6);
    impulse[0] = Val<T>(1.0);
    // Val would give 1 - 0.5i, and the response would then be the taps times that factor instead
    // of the taps themselves.
    if constexpr (std::is_same<T, Ipp32fc>::value)
        impulse[0] = Ipp32fc{1.0f, 0.0f};
    fir.Filter(impulse.data(), out.data(), 6);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(Re(out[i]), Re(taps[i]), 1e-7) << i;
        EXPECT_NEAR(Im(out[i]), Im(taps[i]), 1e-7) << i;
    }
    EXPECT_EQ(Re(out[5]), 0.0);

    // The delay line carries across calls: two pieces give one whole.
    std::vector<T> x(20);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = Val<T>(std::sin(0.7 * double(i)) + 0.1 * double(i));
    std::vector<T> whole(20), pieces(20);
    fir.SetTaps(taps.data(), 4); // zeroes the delay line
    fir.Filter(x.data(), whole.data(), 20);
    // Clears the delay line but keeps the taps, so the piecewise run starts from the same state as
    // the whole one.
    fir.Flush();
    // The first call overwrites 7 values from x; the other 13 still hold input and are filtered in
    // place. The empty call between them must not disturb the delay line.
    pieces = x;
    fir.Filter(x.data(), pieces.data(), 7);
    fir.Filter_I(pieces.data() + 7, 0);
    fir.Filter_I(pieces.data() + 7, 13);
    for (size_t i = 0; i < 20; ++i) {
        ASSERT_NEAR(Re(pieces[i]), Re(whole[i]), 1e-6) << i;
        ASSERT_NEAR(Im(pieces[i]), Im(whole[i]), 1e-6) << i;
    }
    const auto kept = fir.GetTaps();
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(Re(kept[3]), 1.0);
}

TEST(DspToolbox, FirImpulseResponseIsItsTapsAndStateCarriesOver)
{
    ExpectFirProperties<float>();
    ExpectFirProperties<double>();
    ExpectFirProperties<Ipp32fc>();
}

TEST(DspToolboxDeathTest, FirMisuseStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ipp32fc t{1, 0}, x{1, 0}, y{};
    // Each filter is a fresh temporary, so the Filter call below runs without any taps set and
    // stops on the missing spec.
    EXPECT_DEATH(DSP::FIR_32fc().SetTaps(nullptr, 3), "taps");
    EXPECT_DEATH(DSP::FIR_32fc().SetTaps(&t, 0), "tapsLen > 0");
    EXPECT_DEATH(DSP::FIR_32fc().Filter(&x, &y, 1), "spec != nullptr");
    Ipp32fc c[9];
    // Frequencies are fractions of the sample rate, so 0.5 is the Nyquist limit and is itself
    // excluded.
    EXPECT_DEATH(DSP::GetLowpassFIRTaps_32fc(c, 9, 0.5f, ippWinHann, ippTrue), "cutoff < 0.5");
    EXPECT_DEATH(DSP::FFT_32fc(3, 99, ippAlgHintNone), "status == ippStsNoErr");
}

// |H(e^{j 2 pi f})| of taps b0..bN, a0..aN.
double Gain(const std::vector<float>& taps, int order, double f)
{
    std::complex<double> num, den;
    for (int i = 0; i <= order; ++i) {
        const std::complex<double> z = std::polar(1.0, -2 * M_PI * f * i);
        num += double(taps[size_t(i)]) * z;
        // The denominator follows the order + 1 numerator taps: for order 4, b0..b4 sit at 0 to 4
        // and a0..a4 at 5 to 9.
        den += double(taps[size_t(order + 1 + i)]) * z;
    }
    return std::abs(num / den);
}

TEST(DspToolbox, ChebyshevDesignsRippleInThePassBandAndCutWhereAsked)
{
    struct Case
    {
        bool highpass;
        double cutoff, ripple;
        int order;
    };
    const Case cases[] = {{false, 0.1, 0.5, 4}, {false, 0.2, 1.0, 5}, {true, 0.3, 0.5, 4}, {true, 0.05, 0.1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highpass << " " << c.cutoff << " " << c.ripple << " " << c.order);
        std::vector<float> taps(size_t(2 * (c.order + 1)));
        (c.highpass ? DSP::GetHighpassIIRTaps_32f : DSP::GetLowpassIIRTaps_32f)(c.cutoff, c.ripple, c.order,
                                                                                 taps.data());
        EXPECT_FLOAT_EQ(taps[size_t(c.order + 1)], 1.0f);
        // The lowest gain allowed in the pass band; a ripple of 0.5 dB gives about 0.944.
        const double floor = std::pow(10.0, -c.ripple / 20);
        // The pass band stays within the ripple and reaches both of its edges.
        double lo = 2, hi = 0;
        for (int k = 0; k <= 400; ++k) {
            // Sweeps the pass band only, from zero up to the cutoff for a low-pass and from the
            // cutoff up to 0.5 for a high-pass.
            const double f = c.highpass ? c.cutoff + (0.5 - c.cutoff) * k / 400 : c.cutoff * k / 400;
            const double g = Gain(taps, c.order, f);
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
        EXPECT_NEAR(hi, 1.0, 2e-3);
        EXPECT_NEAR(lo, floor, 2e-3);
        // The cutoff is where the gain leaves the ripple band, not the usual 3 dB point.
        EXPECT_NEAR(Gain(taps, c.order, c.cutoff), floor, 2e-3);
        // Beyond the cutoff the gain falls away.
        const double stop = c.highpass ? c.cutoff / 2 : std::min(0.49, c.cutoff * 2);
        // Measured at half the cutoff for a high-pass and at twice the cutoff for a low-pass, held
        // below the Nyquist limit.
        EXPECT_LT(Gain(taps, c.order, stop), 0.5 * floor);
    }
}

TEST(DspToolbox, IirFilterStreamsItsDesign)
{
    DSP::IIR_32f iir;
    iir.SetTaps(0.1, 0.5, 3, DSP::Lowpass);
    // An odd order has unit gain at DC: a step settles at 1.
    std::vector<float> step(400, 1.0f), y(400);
    iir.Filter(step.data(), y.data(), 200);
    // Filters the second half in place, so from index 200 on step holds output, not input.
    iir.Filter_I(step.data() + 200, 200);
    EXPECT_NEAR(step[399], 1.0f, 1e-4);
    // ... and its state carried across the two calls.
    DSP::IIR_32f again;
    again.SetTaps(0.1, 0.5, 3, DSP::Lowpass);
    std::vector<float> ones(400, 1.0f), whole(400);
    // A single call over all 400 samples must match the two halves bit for bit.
    again.Filter(ones.data(), whole.data(), 400);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(y[size_t(i)], whole[size_t(i)]);
    for (int i = 200; i < 400; ++i)
        ASSERT_EQ(step[size_t(i)], whole[size_t(i)]);
}

TEST(DspToolbox, WindowedSincLowpassHasUnitDcGain)
{
    for (IppWinType win : {ippWinBartlett, ippWinBlackman, ippWinHamming, ippWinHann, ippWinRect}) {
        SCOPED_TRACE(win);
        // An odd length gives a centre tap, at 15, about which the taps mirror.
        const int len = 31;
        std::vector<double> d(len);
        std::vector<float> f(len);
        std::vector<Ipp32fc> c(len);
        DSP::GetLowpassFIRTaps_64f(d.data(), len, 0.15f, win, ippTrue);
        DSP::GetLowpassFIRTaps_32f(f.data(), len, 0.15f, win, ippTrue);
        DSP::GetLowpassFIRTaps_32fc(c.data(), len, 0.15f, win, ippTrue);
        double sum = 0;
        for (int n = 0; n < len; ++n) {
            sum += d[size_t(n)];
            ASSERT_NEAR(d[size_t(n)], d[size_t(len - 1 - n)], 1e-15); // linear phase
            ASSERT_EQ(f[size_t(n)], static_cast<float>(d[size_t(n)]));
            ASSERT_EQ(c[size_t(n)].re, f[size_t(n)]);
            ASSERT_EQ(c[size_t(n)].im, 0.0f);
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        // Pass band near 1, stop band small (the rectangular window rings most).
        std::complex<double> pass, stop;
        // Evaluates the frequency response at 0.02 and 0.4 of the sample rate, well to either side
        // of the 0.15 cutoff.
        for (int n = 0; n < len; ++n) {
            pass += d[size_t(n)] * std::polar(1.0, -2 * M_PI * 0.02 * n);
            stop += d[size_t(n)] * std::polar(1.0, -2 * M_PI * 0.4 * n);
        }
        EXPECT_NEAR(std::abs(pass), 1.0, 0.1);
        EXPECT_LT(std::abs(stop), 0.1);
    }
    // Without normalisation the centre tap is the ideal filter's 2 fc.
    std::vector<double> raw(11);
    DSP::GetLowpassFIRTaps_64f(raw.data(), 11, 0.25f, ippWinRect, ippFalse);
    // Index 5 is the centre of the 11 taps, where 2 * 0.25 = 0.5.
    EXPECT_DOUBLE_EQ(raw[5], 0.5);
}

} // namespace
