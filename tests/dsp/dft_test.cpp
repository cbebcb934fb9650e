#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <random>
#include <thread>
#include <vector>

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

// Measured plans (on aligned buffers, in and out of place) and the estimated
// plan they fall back to (any other array) give the direct evaluation, and
// the inverse divides by the length on either.
TEST(ComplexDft, MeasuredPlansMatchDirectEvaluation)
{
    for (std::size_t n : {1u, 7u, 1009u, 1601u}) {
        SCOPED_TRACE(n);
        const auto x = RandomVector(n, static_cast<unsigned>(n) + 1);
        const auto ref = NaiveDft(x, 1);
        const double tol = 1e-12 * std::max(1.0, std::log2(static_cast<double>(n))) * MaxAbs(ref) / n;
        const platform_dsp::ComplexDft dft(n, platform_dsp::Planning::Measure);
        ASSERT_TRUE(dft.Valid());
        platform_dsp::ComplexBuffer in(n), out(n);
        std::vector<cd> unaligned(n + 1);
        for (int placement = 0; placement < 3; ++placement) {
            SCOPED_TRACE(placement);
            cd* src = placement == 2 ? unaligned.data() + 1 : in.data();
            cd* dst = placement == 0 ? out.data() : src;
            std::copy(x.begin(), x.end(), src);
            dft.Inverse(src, dst);
            for (std::size_t k = 0; k < n; ++k)
                ASSERT_NEAR(std::abs(dst[k] - ref[k] / static_cast<double>(n)), 0.0, tol) << "bin " << k;
        }
    }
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
