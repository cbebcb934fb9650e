#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include "platform_dsp/chirp_dft.h"
#include "platform_dsp/dft.h"

namespace {

using cd = std::complex<double>;

std::vector<cd> RandomVector(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<cd> v(n);
    for (auto& x : v)
        x = cd(d(gen), d(gen));
    return v;
}

// Direct evaluation, with the twiddle index reduced mod n so its phase stays exact.
std::vector<cd> NaiveDft(const std::vector<cd>& x, int sign)
{
    const std::size_t n = x.size();
    std::vector<cd> y(n);
    for (std::size_t k = 0; k < n; ++k) {
        cd acc = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const double ang = sign * 2.0 * M_PI * static_cast<double>((k * j) % n) / static_cast<double>(n);
            acc += x[j] * cd(std::cos(ang), std::sin(ang));
        }
        y[k] = acc;
    }
    return y;
}

double MaxAbs(const std::vector<cd>& v)
{
    double m = 0;
    for (const auto& x : v)
        m = std::max(m, std::abs(x));
    return m;
}

TEST(ComplexDft, MatchesDirectEvaluationForAnyLength)
{
    for (std::size_t n : {1u, 2u, 3u, 5u, 7u, 11u, 13u, 15u, 21u, 105u, 201u, 1601u, 1009u}) {
        SCOPED_TRACE(n);
        const auto x = RandomVector(n, static_cast<unsigned>(n));
        platform_dsp::ComplexDft dft(n);
        ASSERT_TRUE(dft.Valid());
        std::vector<cd> y(n);
        dft.Forward(x.data(), y.data());
        const auto ref = NaiveDft(x, -1);
        const double tol = 1e-12 * std::max(1.0, std::log2(static_cast<double>(n))) * MaxAbs(ref);
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_NEAR(std::abs(y[k] - ref[k]), 0.0, tol) << "bin " << k;
    }
}

// The reference of a length: direct evaluation where it is quick, FFTW's
// estimated plan (itself checked against direct evaluation above) beyond.
std::vector<cd> ReferenceDft(const std::vector<cd>& x, int sign)
{
    const std::size_t n = x.size();
    if (n <= 4096)
        return NaiveDft(x, sign);
    std::vector<cd> y(n);
    const platform_dsp::ComplexDft dft(n);
    if (sign < 0) {
        dft.Forward(x.data(), y.data());
    } else {
        dft.Inverse(x.data(), y.data());
        for (auto& v : y)
            v *= static_cast<double>(n);
    }
    return y;
}

// Largest error relative to the largest reference value.
double RelativeError(const cd* got, const std::vector<cd>& want, double scale)
{
    double err = 0;
    for (std::size_t k = 0; k < want.size(); ++k)
        err = std::max(err, std::abs(got[k] - want[k] * scale));
    return err / (MaxAbs(want) * scale);
}

// Measured plans (on aligned buffers, in and out of place) and the estimated
// plan they fall back to (any other array) give the direct evaluation, and
// the inverse divides by the length on either. Primes and lengths with large
// prime factors also time the chirp-z form, whichever wins.
TEST(ComplexDft, MeasuredPlansMatchDirectEvaluation)
{
    for (std::size_t n : {1u, 7u, 1009u, 1601u, 4099u, 32033u, 64001u}) {
        const auto x = RandomVector(n, static_cast<unsigned>(n) + 1);
        const platform_dsp::ComplexDft dft(n, platform_dsp::Planning::Measure);
        ASSERT_TRUE(dft.Valid());
        platform_dsp::ComplexBuffer in(n), out(n);
        std::vector<cd> unaligned(n + 1);
        for (int sign : {-1, 1}) {
            const auto ref = ReferenceDft(x, sign);
            const double scale = sign < 0 ? 1.0 : 1.0 / static_cast<double>(n);
            for (int placement = 0; placement < 3; ++placement) {
                SCOPED_TRACE(testing::Message() << n << " points, sign " << sign << ", placement " << placement);
                cd* src = placement == 2 ? unaligned.data() + 1 : in.data();
                cd* dst = placement == 0 ? out.data() : src;
                std::copy(x.begin(), x.end(), src);
                if (sign < 0)
                    dft.Forward(src, dst);
                else
                    dft.Inverse(src, dst);
                EXPECT_LT(RelativeError(dst, ref, scale), 1e-12);
                if (placement == 0) {
                    // An out-of-place transform leaves its input alone.
                    EXPECT_TRUE(std::equal(x.begin(), x.end(), src));
                }
            }
        }
    }
}

// The chirp-z form on each fast length it may be given, the shortest
// allowed included (2n - 2: the chirp's two ends share a place), both
// directions, in place and not, with a scale.
TEST(ChirpDft, MatchesDirectEvaluation)
{
    struct Case {
        std::size_t n, m;
    };
    const std::vector<Case> cases = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {17, 32}, {17, 50}, {67, 132},
                                     {67, 256}, {1009, 2016}, {1009, 2048}, {1601, 3200}, {4099, 8196}};
    for (const Case& c : cases) {
        const auto t = platform_dsp::ChirpDft::Get(c.n, c.m);
        ASSERT_TRUE(t) << c.n << " on " << c.m;
        const auto x = RandomVector(c.n, static_cast<unsigned>(c.m));
        for (int sign : {-1, 1}) {
            SCOPED_TRACE(testing::Message() << c.n << " on " << c.m << ", sign " << sign);
            const auto ref = NaiveDft(x, sign);
            std::vector<cd> out(c.n), inplace = x;
            t->Transform(x.data(), out.data(), sign > 0);
            EXPECT_LT(RelativeError(out.data(), ref, 1.0), 1e-12);
            t->Transform(inplace.data(), inplace.data(), sign > 0, 0.5);
            EXPECT_LT(RelativeError(inplace.data(), ref, 0.5), 1e-12);
        }
    }
}

// At large lengths the chirp's phase pi k^2 / n must be reduced exactly, or
// its error grows with k^2; compared with FFTW's own plan of the length.
TEST(ChirpDft, EqualsFftwAtLongAwkwardLengths)
{
    for (std::size_t n : {32033u, 64001u, 65521u}) {
        const auto lengths = platform_dsp::ChirpDft::CandidateLengths(n);
        ASSERT_FALSE(lengths.empty()) << n;
        const auto x = RandomVector(n, 11);
        for (std::size_t m : lengths) {
            const auto t = platform_dsp::ChirpDft::Get(n, m);
            ASSERT_TRUE(t);
            for (int sign : {-1, 1}) {
                SCOPED_TRACE(testing::Message() << n << " on " << m << ", sign " << sign);
                std::vector<cd> y(n);
                t->Transform(x.data(), y.data(), sign > 0);
                EXPECT_LT(RelativeError(y.data(), ReferenceDft(x, sign), 1.0), 1e-12);
            }
        }
    }
}

// The inverse of a centred spectrum onto a centred axis, weighted: through
// the rotations on FFTW's plans, and on the chirp-z form, which reads its
// chirp at the shifted places instead; odd and even lengths.
TEST(ComplexDft, CentredInverseMatchesDirectEvaluation)
{
    const auto weights = [](std::size_t n) {
        std::vector<double> w(n);
        for (std::size_t k = 0; k < n; ++k)
            w[k] = 0.25 + static_cast<double>(k % 7) / 8.0;
        return w;
    };
    const auto direct = [](const std::vector<cd>& x, const std::vector<double>& w) {
        const long n = static_cast<long>(x.size());
        const long h = n / 2;
        std::vector<cd> y(x.size());
        for (long i = 0; i < n; ++i) {
            cd acc = 0;
            for (long k = 0; k < n; ++k) {
                long r = ((k - h) * (i - h)) % n;
                if (r < 0)
                    r += n;
                const double ang = 2.0 * M_PI * static_cast<double>(r) / static_cast<double>(n);
                acc += x[static_cast<std::size_t>(k)] * w[static_cast<std::size_t>(k)] * cd(std::cos(ang), std::sin(ang));
            }
            y[static_cast<std::size_t>(i)] = acc / static_cast<double>(n);
        }
        return y;
    };
    for (std::size_t n : {1u, 2u, 7u, 64u, 67u, 1000u, 1009u}) {
        const auto x = RandomVector(n, static_cast<unsigned>(n));
        const auto w = weights(n);
        const auto ref = direct(x, w);
        std::vector<cd> out(n);
        for (auto planning : {platform_dsp::Planning::Estimate, platform_dsp::Planning::Measure}) {
            SCOPED_TRACE(testing::Message() << n << " points, planning " << static_cast<int>(planning));
            const platform_dsp::ComplexDft dft(n, planning);
            dft.CentredInverse(x.data(), w.data(), out.data());
            EXPECT_LT(RelativeError(out.data(), ref, 1.0), 1e-12);
        }
        for (std::size_t m : {std::max<std::size_t>(1, 2 * n - 2), std::size_t(2048)}) {
            SCOPED_TRACE(testing::Message() << n << " on " << m);
            const auto t = platform_dsp::ChirpDft::Get(n, m);
            ASSERT_TRUE(t);
            t->CentredInverse(x.data(), w.data(), out.data(), 1.0 / static_cast<double>(n));
            EXPECT_LT(RelativeError(out.data(), ref, 1.0), 1e-12);
        }
    }
    // A long awkward length: the chirp-z form against the rotations on FFTW.
    const std::size_t n = 64001;
    const auto x = RandomVector(n, 5);
    const auto w = weights(n);
    std::vector<cd> ref(n), out(n);
    platform_dsp::ComplexDft(n).CentredInverse(x.data(), w.data(), ref.data());
    for (std::size_t m : platform_dsp::ChirpDft::CandidateLengths(n)) {
        SCOPED_TRACE(m);
        platform_dsp::ChirpDft::Get(n, m)->CentredInverse(x.data(), w.data(), out.data(), 1.0 / static_cast<double>(n));
        EXPECT_LT(RelativeError(out.data(), ref, 1.0), 1e-12);
    }
}

TEST(ChirpDft, FastLengthsAndRefusals)
{
    // Lengths FFTW's kernels cover get no candidate; others the 7-smooth
    // length and the power of two at or above 2n - 2.
    EXPECT_TRUE(platform_dsp::ChirpDft::CandidateLengths(1600).empty());
    EXPECT_TRUE(platform_dsp::ChirpDft::CandidateLengths(13 * 11 * 7).empty());
    EXPECT_TRUE(platform_dsp::ChirpDft::CandidateLengths(17).empty());  // short: FFTW is quick anyway
    EXPECT_EQ(platform_dsp::ChirpDft::CandidateLengths(64001), (std::vector<std::size_t>{128000, 131072}));
    EXPECT_EQ(platform_dsp::ChirpDft::CandidateLengths(1601), (std::vector<std::size_t>{3200, 4096}));
    EXPECT_EQ(platform_dsp::ChirpDft::CandidateLengths(65537), (std::vector<std::size_t>{131072}));

    EXPECT_FALSE(platform_dsp::ChirpDft::Get(0, 8));
    EXPECT_FALSE(platform_dsp::ChirpDft::Get(100, 197));  // would wrap around
    // One table per (n, m), shared.
    EXPECT_EQ(platform_dsp::ChirpDft::Get(100, 198), platform_dsp::ChirpDft::Get(100, 198));
}

// Run under the tsan preset: one table transformed by several threads at
// once, each with its own work array, gives the single-thread result.
TEST(ChirpDft, ThreadsShareOneTable)
{
    const std::size_t n = 1009;
    const auto x = RandomVector(n, 5);
    const auto table = platform_dsp::ChirpDft::Get(n, 2048);
    std::vector<cd> expected(n);
    table->Transform(x.data(), expected.data(), false);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                std::vector<cd> y(n);
                platform_dsp::ChirpDft::Get(n, 2048)->Transform(x.data(), y.data(), false);
                if (y != expected)
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

TEST(ComplexDft, InverseDividesByLengthAndUndoesForward)
{
    for (std::size_t n : {4u, 201u, 64001u, 65521u}) {
        SCOPED_TRACE(n);
        const auto x = RandomVector(n, 7);
        platform_dsp::ComplexDft dft(n);
        std::vector<cd> y(n), z(n);
        dft.Forward(x.data(), y.data());
        dft.Inverse(y.data(), z.data());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(std::abs(z[i] - x[i]), 0.0, 1e-12) << i;

        // A single tone lands in one bin; the inverse of a unit bin has magnitude 1/n.
        const std::size_t bin = n / 3;
        std::vector<cd> tone(n);
        for (std::size_t i = 0; i < n; ++i)
            tone[i] = std::polar(1.0, 2.0 * M_PI * static_cast<double>((bin * i) % n) / static_cast<double>(n));
        dft.Forward(tone.data(), y.data());
        for (std::size_t k = 0; k < n; ++k) {
            if (k == bin)
                ASSERT_NEAR(std::abs(y[k]), static_cast<double>(n), 1e-6 * static_cast<double>(n));
            else
                ASSERT_LT(std::abs(y[k]), 1e-7) << k;
        }
        std::vector<cd> unit(n);
        unit[0] = 1.0;
        dft.Inverse(unit.data(), z.data());
        EXPECT_NEAR(z[n - 1].real(), 1.0 / static_cast<double>(n), 1e-18);
    }
}

TEST(ComplexDft, InPlaceEqualsOutOfPlace)
{
    for (std::size_t n : {1u, 6u, 17u, 1601u}) {
        SCOPED_TRACE(n);
        const auto x = RandomVector(n, 3);
        platform_dsp::ComplexDft dft(n);
        std::vector<cd> out(n), inplace = x;
        // Both placements compute the same transform; FFTW may order the
        // arithmetic differently, so compare to rounding.
        dft.Forward(x.data(), out.data());
        dft.Forward(inplace.data(), inplace.data());
        const double tol = 1e-12 * MaxAbs(out);
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_NEAR(std::abs(out[k] - inplace[k]), 0.0, tol) << k;
        dft.Inverse(out.data(), out.data());
        std::vector<cd> back(n);
        dft.Inverse(inplace.data(), back.data());
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_NEAR(std::abs(out[k] - back[k]), 0.0, 1e-12) << k;
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_NEAR(std::abs(back[k] - x[k]), 0.0, 1e-12) << k;
    }
}

TEST(ComplexDft, InvalidLengthDoesNothing)
{
    platform_dsp::ComplexDft dft(0);
    EXPECT_FALSE(dft.Valid());
    cd x(1, 2);
    dft.Forward(&x, &x);
    EXPECT_EQ(x, cd(1, 2));
}

// Run under the tsan preset: planning from several threads must be safe.
TEST(ComplexDft, ThreadsPlanExecuteAndDestroyConcurrently)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t n = static_cast<std::size_t>(31 + 17 * t + round);
                const auto x = RandomVector(n, static_cast<unsigned>(t * 100 + round));
                platform_dsp::ComplexDft dft(n);
                std::vector<cd> y(n), z(n);
                dft.Forward(x.data(), y.data());
                dft.Inverse(y.data(), z.data());
                for (std::size_t i = 0; i < n; ++i)
                    if (std::abs(z[i] - x[i]) > 1e-12)
                        ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

} // namespace
