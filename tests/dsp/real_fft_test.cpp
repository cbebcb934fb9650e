/*
 * Checks a single-precision real transform, scaled by 1/n, against a direct double-precision sum
 * and against signals whose spectrum is known by hand. Random input goes through both the
 * transform and the reference, which packs its bins the same way so that the arrays compare
 * element by element. Other tests cover the placement of input and output, lengths that are
 * refused, and concurrent plan creation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "platform_dsp/real_fft.h"

namespace {

std::vector<float> RandomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(gen);
    return v;
}

// Plain DFT in double, divided by n, packed as the transform packs it.
std::vector<double> ReferencePerm(const std::vector<float>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // Reducing k * j mod n keeps the angle within one turn, so rounding does not grow with
            // the product.
            const double ang = -2.0 * M_PI * static_cast<double>((k * j) % n) / static_cast<double>(n);
            re += double(x[j]) * std::cos(ang);
            im += double(x[j]) * std::sin(ang);
        }
        re /= static_cast<double>(n);
        im /= static_cast<double>(n);
        // Bins 0 and n / 2 are purely real for real input, so they share the first pair. With n =
        // 16, bins 1 to 7 fill elements 2 to 15.
        if (k == 0)
            out[0] = re;
        else if (k == n / 2)
            out[1] = re;
        else {
            out[2 * k] = re;
            out[2 * k + 1] = im;
        }
    }
    return out;
}

TEST(RealFft, MatchesAPlainDftScaledByOneOverN)
{
    for (std::size_t n : {2u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 4096u, 24u, 1000u}) {
        SCOPED_TRACE(n);
        const auto x = RandomSignal(n, static_cast<unsigned>(n));
        platform_dsp::RealFft fft(n);
        ASSERT_TRUE(fft.Valid());
        EXPECT_EQ(fft.Length(), n);
        // No scaled bin of this input can come near -99, so an element left unwritten fails the
        // comparison.
        std::vector<float> y(n, -99.0f);
        fft.Forward(x.data(), y.data());
        const auto ref = ReferencePerm(x);
        // Single-precision rounding of values of size about 1/sqrt(n).
        const double tol = 4e-7 * std::log2(static_cast<double>(n)) + 1e-7;
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(y[i], ref[i], tol) << "value " << i;
    }
}

TEST(RealFft, PackingPutsDcAndNyquistInTheFirstElement)
{
    const std::size_t n = 16;
    platform_dsp::RealFft fft(n);
    std::vector<float> x(n), y(n);
    // 0.25 + 0.5 (-1)^j + 0.75 cos(2 pi 3 j / n)
    for (std::size_t j = 0; j < n; ++j)
        x[j] = 0.25f + (j % 2 ? -0.5f : 0.5f) + 0.75f * static_cast<float>(std::cos(2 * M_PI * 3 * j / n));
    fft.Forward(x.data(), y.data());
    EXPECT_NEAR(y[0], 0.25f, 1e-7);
    EXPECT_NEAR(y[1], 0.5f, 1e-7);
    // Bin 3 starts at element 2 * 3 = 6; the cosine's 0.75 splits evenly between bins 3 and n - 3.
    EXPECT_NEAR(y[6], 0.375f, 1e-7); // half the amplitude in bin 3
    EXPECT_NEAR(y[7], 0.0f, 1e-7);
    for (std::size_t i = 2; i < n; ++i) {
        if (i != 6) {
            EXPECT_NEAR(y[i], 0.0f, 1e-7) << i;
        }
    }

    // In place, and through the plan's own input array: the same values.
    std::vector<float> z = x;
    fft.Forward(z.data(), z.data());
    EXPECT_EQ(z, y);
    std::copy(x.begin(), x.end(), fft.Input());
    std::vector<float> w(n);
    fft.Forward(fft.Input(), w.data());
    EXPECT_EQ(w, y);
}

TEST(RealFft, OddOrTinyLengthsGiveAnInertObject)
{
    for (std::size_t n : {0u, 1u, 3u, 15u}) {
        platform_dsp::RealFft fft(n);
        EXPECT_FALSE(fft.Valid()) << n;
        // Sixteen elements cover the longest length tried, 15; the 7 must survive the call.
        float in[16] = {1.0f}, out[16] = {7.0f};
        fft.Forward(in, out);
        EXPECT_EQ(out[0], 7.0f);
    }
}

// Plans made and dropped in several threads at once (also run under the
// thread sanitizer): every transform still matches.
TEST(RealFft, PlansInManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &bad] {
            for (int round = 0; round < 20; ++round) {
                // Lengths run from 16 to 4096, and different threads reach the same length in
                // different rounds.
                const std::size_t n = std::size_t(16) << ((t + round) % 9);
                platform_dsp::RealFft fft(n);
                std::vector<float> x(n, 1.0f), y(n);
                fft.Forward(x.data(), y.data());
                // Constant ones sum to n, giving 1 after scaling, while the alternating sum in
                // y[1] cancels exactly.
                if (!fft.Valid() || std::fabs(y[0] - 1.0f) > 1e-6f || y[1] != 0.0f)
                    ++bad[size_t(t)];
            }
        });
    }
    // Each thread writes only its own counter, so the counts need no lock once all are joined.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(bad[size_t(t)], 0) << t;
}

} // namespace
