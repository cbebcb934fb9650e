// One spectrum step: windowed FFTs, video averaging, detectors and scales.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp.h"
#include "spectrum_processing.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The fixed seed makes the samples the same in each run, so a failing bin can be reproduced.
std::vector<float> Noise(size_t n, unsigned seed, float scale = 0.3f)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, scale);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(gen);
    return v;
}

// The arrays start with different fill values, 123 and 456. A bin the processor leaves unwritten
// in both therefore fails the tests that expect the two outputs to be equal, instead of passing by
// accident.
struct Outputs
{
    explicit Outputs(int N)
        : first(size_t(N / 2), 123.0f)
        , second(size_t(N / 2), 456.0f)
    {
    }
    std::vector<float> first, second;
};

Outputs Process(SweepProcessor& p, int N, const std::vector<float>& in)
{
    Outputs o(N);
    // Only pointers are passed, so the caller must size the input for its passes. They start N/4
    // samples apart and read N - P samples each, which takes N - P + (K - 1) * N / 4 in all.
    p.ProcessInput(in.data(), o.first.data(), o.second.data());
    return o;
}

// One transform in power units, as the processor's first pass sees it.
std::vector<float> PowerTransform(VNASAWindow w, int N, int P, const float* in)
{
    // Power units are used whatever units the test is about. The tests then take square roots or
    // logarithms themselves, so their expected values do not depend on the processor's own
    // conversion.
    SweepFFT fft(w, vnaSAVideoPower, N, P, false);
    std::vector<float> t(size_t(N / 2));
    fft.FwdTransform(in, t.data());
    return t;
}

TEST(SweepProcessor, AverageOfOneTransformGivesTwoEqualOutputs)
{
    const int N = 256, P = 40;
    const auto in = Noise(N - P, 1);
    SweepProcessor p(vnaSADetectorAverage, vnaSAWindowFlatTop, vnaSAVideoPower, vnaSAScaleLog, N, P, 1, 1.0);
    const Outputs o = Process(p, N, in);
    const auto t = PowerTransform(vnaSAWindowFlatTop, N, P, in.data());
    for (int k = 0; k < N / 2; ++k) {
        ASSERT_EQ(o.first[size_t(k)], o.second[size_t(k)]) << k;
        // 4.3429448 is 10 / ln 10 and turns a natural logarithm of power into decibels: a power of
        // 0.01 has ln = -4.605, which gives -20 dB.
        ASSERT_FLOAT_EQ(o.first[size_t(k)], std::log(t[size_t(k)]) * 4.3429448f) << k;
    }
}

TEST(SweepProcessor, AverageOverKOverlappingTransforms)
{
    const int N = 128, P = 28, K = 5;
    // 100 samples for the first pass and 32 more for each of the other four make 228. The last
    // pass starts at 128 and ends exactly at the end of the input.
    const auto in = Noise(size_t(N - P + (K - 1) * N / 4), 2);
    SweepProcessor p(vnaSADetectorAverage, vnaSAWindowNuttall, vnaSAVideoMagnitude, vnaSAScaleLinear, N, P, K, 0.2);
    const Outputs o = Process(p, N, in);
    // Magnitude units average the square roots, not the powers. Powers of 1 and 9 average to a
    // magnitude of 2, whereas the root of their mean power would be 2.236.
    std::vector<double> mean(size_t(N / 2), 0.0);
    for (int i = 0; i < K; ++i) {
        const auto t = PowerTransform(vnaSAWindowNuttall, N, P, in.data() + i * N / 4);
        for (size_t k = 0; k < mean.size(); ++k)
            mean[k] += std::sqrt(double(t[k])) / K;
    }
    for (size_t k = 0; k < mean.size(); ++k) {
        ASSERT_EQ(o.first[k], o.second[k]) << k;
        ASSERT_NEAR(o.first[k], mean[k] * 223.6, 1e-5 * (1 + mean[k] * 223.6)) << k;
    }
}

TEST(SweepProcessor, SingleTransformUnitsIgnoreK)
{
    const int N = 64, P = 8;
    // Only the first N - P samples may matter.
    auto in = Noise(size_t(N - P + 9 * N / 4), 3);
    SweepProcessor one(vnaSADetectorMinMax, vnaSAWindowFlatTop, vnaSAVideoSingle, vnaSAScaleLog, N, P, 1, 1.0);
    SweepProcessor ten(vnaSADetectorMinMax, vnaSAWindowFlatTop, vnaSAVideoSingle, vnaSAScaleLog, N, P, 10, 0.1);
    const Outputs a = Process(one, N, in);
    // Everything behind the first 56 samples is overwritten between the two runs. Had the ten-pass
    // processor gone on to a second transform, the huge values would show in b; the exact
    // comparison with a proves that it stopped after one.
    for (size_t i = size_t(N - P); i < in.size(); ++i)
        in[i] = 1e6f;
    const Outputs b = Process(ten, N, in);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.first, a.second);
    EXPECT_EQ(b.first, b.second);
}

TEST(SweepProcessor, MinMaxAtTheChosenPassCountGivesTheVideoFilteredValue)
{
    // K = ceil(RBW / VBW): the min/max stage is reached only on the last pass.
    struct Case { int K; double r; };
    // The ratios are both whole and fractional: 1 / 0.5 is exactly 2, while 1 / 0.4 = 2.5 is
    // rounded up to 3. In that last case the first two transforms weigh 0.3 each and the third
    // 0.4.
    for (Case c : {Case{1, 1.0}, Case{4, 0.3}, Case{100, 100.0 / 10000.0}, Case{3, 0.4}, Case{2, 0.5}}) {
        SCOPED_TRACE(c.K);
        const int N = 64, P = 10;
        const auto in = Noise(size_t(N - P + (c.K - 1) * N / 4), unsigned(c.K));
        SweepProcessor p(vnaSADetectorMinMax, vnaSAWindowFlatTop, vnaSAVideoPower, vnaSAScaleLog, N, P, c.K, c.r);
        const Outputs o = Process(p, N, in);
        // Running mean of the first K - 1 transforms, then weight r for the last.
        std::vector<double> mean(size_t(N / 2), 0.0);
        // With K = 1 this loop does not run, so nothing is divided by zero. The mean stays 0 and r
        // = 1 leaves just the one transform.
        for (int i = 0; i < c.K - 1; ++i) {
            const auto t = PowerTransform(vnaSAWindowFlatTop, N, P, in.data() + i * N / 4);
            for (size_t k = 0; k < mean.size(); ++k)
                mean[k] += double(t[k]) / (c.K - 1);
        }
        const auto last = PowerTransform(vnaSAWindowFlatTop, N, P, in.data() + (c.K - 1) * N / 4);
        for (size_t k = 0; k < mean.size(); ++k) {
            ASSERT_EQ(o.first[k], o.second[k]) << k;
            const double v = mean[k] * (1 - c.r) + double(last[k]) * c.r;
            ASSERT_NEAR(o.first[k], 10 * std::log10(v), 1e-3) << k;
        }
    }
}

TEST(SweepProcessor, MinMaxKeepsTheExtremesOfTheVideoFilter)
{
    // More passes than the running mean needs: the filter goes on and the
    // outputs spread to its minimum and maximum.
    const int N = 64, P = 0, K = 12;
    // The weights run 1, 1/2, 1/3 and then stay at 0.25. After three passes a equals r, the test a
    // > r fails, and passes 3 to 11 feed the minimum and maximum.
    const double r = 0.25;
    const auto in = Noise(size_t(N - P + (K - 1) * N / 4), 9);
    SweepProcessor p(vnaSADetectorMinMax, vnaSAWindowNuttall, vnaSAVideoPower, vnaSAScaleLinear, N, P, K, r);
    const Outputs o = Process(p, N, in);
    std::vector<double> filter(size_t(N / 2), 0.0), lo(filter.size(), 1e300), hi(filter.size(), -1e300);
    double a = 1.0;
    for (int i = 0; i < K; ++i) {
        const auto t = PowerTransform(vnaSAWindowNuttall, N, P, in.data() + i * N / 4);
        const bool mean = a > r;
        const double w = mean ? a : r;
        for (size_t k = 0; k < filter.size(); ++k) {
            // The weight 1 of the first pass discards the initial zero, so the filter needs no
            // separate start value.
            filter[k] = filter[k] * (1 - w) + double(t[k]) * w;
            if (!mean) {
                lo[k] = std::min(lo[k], filter[k]);
                hi[k] = std::max(hi[k], filter[k]);
            }
        }
        if (mean)
            a = 1.0 / (i + 2);
    }
    int spread = 0;
    for (size_t k = 0; k < filter.size(); ++k) {
        // The extremes are tracked in power and converted at the end. The square root keeps the
        // order of its arguments, so the smallest power is also the smallest linear value.
        ASSERT_NEAR(o.first[k], std::sqrt(lo[k]) * 223.6, 1e-4 * std::sqrt(lo[k]) * 223.6) << k;
        ASSERT_NEAR(o.second[k], std::sqrt(hi[k]) * 223.6, 1e-4 * std::sqrt(hi[k]) * 223.6) << k;
        ASSERT_LE(o.first[k], o.second[k]);
        spread += o.first[k] < o.second[k];
    }
    // Equal outputs would satisfy the check of first against second above. More than 16 of the 32
    // bins must really differ.
    EXPECT_GT(spread, N / 4);
}

TEST(SweepProcessor, LinearScaleIsTheLogValueInMillivolts)
{
    // A tone centred on bin 32 with amplitude 2/223.6: -46.9897 dB in that bin.
    const int N = 256;
    // A real tone has half its amplitude in its bin, here 1 / 223.6. That reads 1.0 on the linear
    // scale and 20 * log10(1 / 223.6) = -46.9897 on the log scale.
    const double A = 2.0 / 223.6;
    std::vector<float> in(N);
    for (int j = 0; j < N; ++j)
        in[size_t(j)] = static_cast<float>(A * std::cos(2 * M_PI * 32 * j / N + 0.3));
    std::vector<float> lin[3];
    const VNASAVideoUnits units[3] = {vnaSAVideoDB, vnaSAVideoMagnitude, vnaSAVideoPower};
    for (int u = 0; u < 3; ++u) {
        SweepProcessor log(vnaSADetectorAverage, vnaSAWindowFlatTop, units[u], vnaSAScaleLog, N, 0, 1, 1.0);
        SweepProcessor linear(vnaSADetectorAverage, vnaSAWindowFlatTop, units[u], vnaSAScaleLinear, N, 0, 1, 1.0);
        const Outputs l = Process(log, N, in);
        const Outputs m = Process(linear, N, in);
        // Within the leakage of the tone's image through the window's far side lobes.
        EXPECT_NEAR(l.first[32], -46.9897f, 1e-3) << u;
        EXPECT_NEAR(m.first[32], 1.0f, 1.2e-4) << u;
        if (units[u] == vnaSAVideoDB) {
            // In dB units the linear value is computed from the dB value, and the test repeats the
            // same float expression to compare exactly. 0.1151293 is ln 10 / 20, so -46.9897 dB
            // gives exp(0) = 1.
            for (int k = 0; k < N / 2; ++k)
                ASSERT_EQ(m.first[size_t(k)], std::exp((l.first[size_t(k)] + 46.9897f) * 0.1151293f)) << k;
        }
        lin[u] = m.first;
    }
    // The three units agree on the linear scale.
    for (int k = 0; k < N / 2; ++k) {
        // With one transform there is nothing to average, so the order of averaging and conversion
        // cannot separate the units. The 1e-3 in the tolerance keeps it above zero for bins that
        // are almost empty.
        const double ref = double(lin[2][size_t(k)]);
        ASSERT_NEAR(lin[0][size_t(k)], ref, 1e-4 * (1e-3 + ref)) << k;
        ASSERT_NEAR(lin[1][size_t(k)], ref, 1e-4 * (1e-3 + ref)) << k;
    }
}

TEST(SweepProcessor, ZeroPowerIsMinusInfinityOnTheLogScale)
{
    const int N = 32;
    // 32 + 3 * 8 = 56 samples are what four passes read.
    const std::vector<float> zeros(N + 3 * N / 4, 0.0f);
    for (VNASAVideoUnits u : {vnaSAVideoDB, vnaSAVideoMagnitude, vnaSAVideoPower, vnaSAVideoSingle}) {
        for (VNASADetector d : {vnaSADetectorAverage, vnaSADetectorMinMax}) {
            SweepProcessor log(d, vnaSAWindowNuttall, u, vnaSAScaleLog, N, 0, 4, 0.25);
            SweepProcessor lin(d, vnaSAWindowNuttall, u, vnaSAScaleLinear, N, 0, 4, 0.25);
            const Outputs l = Process(log, N, zeros);
            const Outputs m = Process(lin, N, zeros);
            for (int k = 0; k < N / 2; ++k) {
                // The comparison also catches NaN, which equals nothing. An averaging step that
                // multiplied minus infinity by a zero weight would produce one.
                ASSERT_EQ(l.first[size_t(k)], -kInf) << u << " " << d << " " << k;
                ASSERT_EQ(l.second[size_t(k)], -kInf);
                ASSERT_EQ(m.first[size_t(k)], 0.0f);
            }
        }
    }
}

TEST(SweepProcessor, BinZeroCombinesDcAndNyquist)
{
    const int N = 64, P = 6;
    // DC 0.3 and Nyquist 0.2 before the window.
    std::vector<float> in(N - P);
    // The input alternates between 0.5 and 0.1: a constant 0.3 plus 0.2 with changing sign, the
    // highest frequency the transform can hold.
    for (int j = 0; j < N - P; ++j)
        in[size_t(j)] = 0.3f + (j % 2 ? -0.2f : 0.2f);
    // The window spans the N - P input samples, and the padding behind it stays zero. Normalizing
    // takes the full length N, as the sums below divide by N.
    std::vector<float> w(N, 0.0f);
    DSP::BuildWindowFunction(vnaSAWindowFlatTop, w.data(), N - P);
    DSP::NormalizeWindow(w.data(), N);
    double dc = 0, nyq = 0;
    // These are the transform's coefficients 0 and N/2, written out as plain sums. With N/2
    // outputs there is no bin of its own for the second, so the expected bin 0 holds the sum of
    // both squares.
    for (int j = 0; j < N - P; ++j) {
        dc += double(in[size_t(j)] * w[size_t(j)]) / N;
        nyq += double(in[size_t(j)] * w[size_t(j)]) * (j % 2 ? -1 : 1) / N;
    }
    SweepProcessor p(vnaSADetectorAverage, vnaSAWindowFlatTop, vnaSAVideoPower, vnaSAScaleLog, N, P, 1, 1.0);
    const Outputs o = Process(p, N, in);
    EXPECT_NEAR(o.first[0], 10 * std::log10(dc * dc + nyq * nyq), 1e-4);
    EXPECT_GT(nyq * nyq, 0.01); // both parts really count
    EXPECT_GT(dc * dc, 0.01);
}

TEST(SweepProcessorDeathTest, SizeMustBeAPowerOfTwo)
{
    // The threadsafe style starts the test program afresh for the child instead of continuing in a
    // fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 48 is 3 * 16. The child has to die with the text of the size check on its error output; the
    // parentheses are escaped because the expected text is a regular expression.
    EXPECT_DEATH(SweepFFT(vnaSAWindowFlatTop, vnaSAVideoPower, 48, 0, false), "IsPowerOf2\\(n\\)");
}

} // namespace
