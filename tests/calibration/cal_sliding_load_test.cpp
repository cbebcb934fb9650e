/*
 * Checks the two steps that handle load measurements: MergeCalMeas, which copies a frequency band
 * of one sweep into another, and SolveSlidingLoad, which replaces the first slide's reflection
 * with the centre of the circle through the slides. Both work in place, so the tests start from
 * fresh data for each case and compare with a copy or a table of expected values. What must stay
 * unchanged is checked as closely as what must change.
 */
#include "cal_sliding_load.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;

// A point is copied when its frequency lies within fmin to fmax, both ends included, and when src,
// dst and freqs all reach it. dst never changes length: with six source points it still ends up
// with five.
TEST(MergeCalMeas, CopiesTheBandOnly)
{
    // NaN compares false with both bounds, so its point must keep the old -2.0 even in a band from
    // 0 to 1e12. A test written as "below fmin or above fmax" would wrongly copy it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CVector src = {1.0, 2.0, 3.0, 4.0, 5.0};
    // The negatives of src, so the sign of each element shows whether it was copied or kept.
    const CVector old = {-1.0, -2.0, -3.0, -4.0, -5.0};
    const struct {
        const char* what;
        CVector src;
        QVector<double> freqs;
        double fmin, fmax;
        CVector expected;
    } cases[] = {
        {"both ends inclusive", src, {0.5e9, 1e9, 1.5e9, 2e9, 2.5e9}, 1e9, 2e9, {-1.0, 2.0, 3.0, 4.0, -5.0}},
        {"fmin above fmax", src, {0.5e9, 1e9, 1.5e9, 2e9, 2.5e9}, 2e9, 1e9, old},
        {"whole list", src, {0.5e9, 1e9, 1.5e9, 2e9, 2.5e9}, 0.0, 1e12, src},
        {"a frequency that is not a number", src, {0.5e9, nan, 1.5e9, 2e9, 2.5e9}, 0.0, 1e12,
         {1.0, -2.0, 3.0, 4.0, 5.0}},
        {"src shorter: tail unchanged", {1.0, 2.0, 3.0}, {0.5e9, 1e9, 1.5e9, 2e9, 2.5e9}, 0.0, 1e12,
         {1.0, 2.0, 3.0, -4.0, -5.0}},
        {"freqs shorter: tail unchanged", src, {0.5e9, 1e9}, 0.0, 1e12, {1.0, 2.0, -3.0, -4.0, -5.0}},
        {"src longer than dst", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, {0.5e9, 1e9, 1.5e9, 2e9, 2.5e9, 3e9}, 0.0, 1e12,
         src},
    };
    for (const auto& c : cases) {
        CVector dst = old;
        MergeCalMeas(c.src, dst, c.freqs, c.fmin, c.fmax);
        EXPECT_EQ(dst, c.expected) << c.what;
    }
}

// n-point slides whose S11 (and HDR twin, negated) hold the given values at
// every point.
std::vector<SParametersRaw> Slides(const CVector& values, int n = 3)
{
    std::vector<SParametersRaw> slides(values.size());
    for (int s = 0; s < values.size(); ++s) {
        slides[s].Resize(n);
        // Point i is scaled by 1 + 0.1 i, so a value of 2.0 becomes 2.0, 2.2, 2.4. A non-zero
        // centre then differs from point to point, which shows up a result stored at the wrong
        // one.
        for (int i = 0; i < n; ++i) {
            slides[s].S11[i] = values[s] * (1.0 + 0.1 * i);
            slides[s].S22[i] = values[s] * (1.0 + 0.1 * i);
            slides[s].S11HDR[i] = -values[s] * (1.0 + 0.1 * i);
            slides[s].S22HDR[i] = -values[s] * (1.0 + 0.1 * i);
            // A marker that the solver must leave alone.
            slides[s].S21[i] = 7.0;
        }
    }
    return slides;
}

TEST(SolveSlidingLoad, CentreOfTheLargestTriangle)
{
    // Away from zero, so a solved centre cannot be confused with the 0 given when there is no
    // triangle.
    const cplx c0(0.5, 0.1);
    const struct {
        const char* what;
        CVector values;
        cplx centre; // of the values as given (point 0)
    } cases[] = {
        {"unit circle", {1.0, cplx(0.0, 1.0), -1.0}, 0.0},
        {"circle about 0.5+0.1j",
         {c0 + std::polar(0.2, 0.0), c0 + std::polar(0.2, 2.0), c0 + std::polar(0.2, 4.0)}, c0},
        // Triples (0,1,2) and (0,1,3) both span area 4; the first is kept.
        {"equal areas keep the first triple", {0.0, 4.0, cplx(1.0, 2.0), cplx(3.5, 2.0)}, cplx(2.0, 0.25)},
        {"two slides", {1.0, cplx(0.0, 1.0)}, 0.0},
        {"one slide", {0.3}, 0.0},
        {"collinear slides", {0.1, 0.2, 0.3, 0.4}, 0.0},
        // The collinear triples come first; the centre is the proper one's.
        {"collinear then a circle", {-1.0, 0.0, 1.0, cplx(0.0, 1.0)}, 0.0},
        {"five slides on a circle",
         {c0 + std::polar(0.2, 0.1), c0 + std::polar(0.2, 0.3), c0 + std::polar(0.2, 1.9), c0 + std::polar(0.2, 3.0),
          c0 + std::polar(0.2, 4.4)},
         c0},
    };
    for (const auto& c : cases) {
        // Port 0 solves S11 and any other port here solves S22, so 2 must act like 1.
        for (int port : {0, 1, 2}) {
            for (bool hdr : {false, true}) {
                std::vector<SParametersRaw> slides = Slides(c.values);
                // Copied before the call, because the result overwrites slide 0.
                const SParametersRaw before = slides[0];
                SolveSlidingLoad(slides.data(), static_cast<int>(slides.size()), port, hdr);
                const SParametersRaw& out = slides[0];
                const CVector& solved = port == 0 ? out.S11 : out.S22;
                const CVector& solvedHdr = port == 0 ? out.S11HDR : out.S22HDR;
                for (int i = 0; i < 3; ++i) {
                    // Every slide at point i is scaled by 1 + 0.1 i, the centre with it.
                    const cplx want = c.centre * (1.0 + 0.1 * i);
                    EXPECT_LT(std::abs(solved[i] - want), 1e-12) << c.what << " port " << port << " at " << i;
                    if (hdr) {
                        // The HDR samples are negated, so their centre is -want and the sum must
                        // vanish.
                        EXPECT_LT(std::abs(solvedHdr[i] + want), 1e-12) << c.what << " HDR at " << i;
                    }
                }
                // Without the flag, even the solved port's HDR vector must keep its measured
                // samples.
                if (!hdr) {
                    EXPECT_EQ(out.S11HDR, before.S11HDR) << c.what;
                    EXPECT_EQ(out.S22HDR, before.S22HDR) << c.what;
                }
                // The other port and every other vector are untouched.
                EXPECT_EQ(port == 0 ? out.S22 : out.S11, port == 0 ? before.S22 : before.S11) << c.what;
                EXPECT_EQ(port == 0 ? out.S22HDR : out.S11HDR, port == 0 ? before.S22HDR : before.S11HDR) << c.what;
                EXPECT_EQ(out.S21, before.S21) << c.what;
                // Starts at 1, since slide 0 carries the result; the other slides are only read.
                for (size_t s = 1; s < slides.size(); ++s) {
                    EXPECT_EQ(slides[s].S11, Slides(c.values)[s].S11) << c.what;
                }
            }
        }
    }
}

TEST(SolveSlidingLoad, EmptyOrShortSlides)
{
    // Passes by returning: a null pointer must not be read, even with a count of 3.
    SolveSlidingLoad(nullptr, 3, 0, true);
    std::vector<SParametersRaw> none(3);
    SolveSlidingLoad(none.data(), 3, 0, true);
    EXPECT_TRUE(none[0].S11.isEmpty());

    // A slide shorter than the first one: the points it lacks stay as they were.
    std::vector<SParametersRaw> slides = Slides({1.0, cplx(0.0, 1.0), -1.0}, 4);
    // Slide 2 now has 2 of the 4 points. Points 0 and 1 still solve to the centre 0, while points
    // 2 and 3 have only two slides left and must keep 1.2 and 1.3, not become 0.
    slides[2].S11.resize(2);
    // Used by the port 1 call further down; the port 0 call does not touch S22HDR, so the copy in
    // before stays good for both.
    slides[1].S22HDR.clear();
    const SParametersRaw before = slides[0];
    SolveSlidingLoad(slides.data(), 3, 0, true);
    EXPECT_LT(std::abs(slides[0].S11[0]), 1e-12);
    EXPECT_LT(std::abs(slides[0].S11[1]), 1e-12);
    EXPECT_EQ(slides[0].S11[2], before.S11[2]);
    EXPECT_EQ(slides[0].S11[3], before.S11[3]);
    // With slide 1 lacking the whole HDR vector, no point can be solved and slide 0 keeps all of
    // its S22HDR.
    SolveSlidingLoad(slides.data(), 3, 1, true);
    EXPECT_EQ(slides[0].S22HDR, before.S22HDR);
}

} // namespace
