// The automatic port extension on synthetic reflections: an open or a short
// behind a line of known one-way delay and loss, on the stimulus's grid.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "vna_port_extension.h"

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

VNAStimulus Grid(double start, double stop, int points)
{
    VNAStimulus s;
    s.StartFreq = start;
    s.StopFreq = stop;
    s.SweepPoints = points;
    return s;
}

// One-way loss of the line in dB: a * sqrt(f / 1 GHz).
double LineLoss(double a, double f)
{
    // The loss grows with the root of the frequency: with a = 0.3 it is 0.3 dB at 1 GHz and 0.6 dB
    // at 4 GHz.
    return a * std::sqrt(f / 1e9);
}

// Reflection of a standard (+1 open, -1 short) seen through the line: it
// crosses the line twice.
CplxVector Reflection(const VNAStimulus& stim, double sign, double delay, double lossA)
{
    CplxVector s(stim.SweepPoints);
    for (int i = 0; i < s.size(); ++i) {
        const double f = stim.StartFreq + i * stim.StepSize();
        // Twice the one-way loss, turned from dB into an amplitude ratio: 0.3 dB one way is 0.6 dB
        // in all, a magnitude of about 0.933.
        const double mag = std::pow(10.0, -2.0 * LineLoss(lossA, f) / 20.0);
        // The phase turns by frequency times twice the delay: 50 ps at 6 GHz gives 0.6 of a turn.
        s[i] = sign * std::polar(mag, -2.0 * kPi * f * 2.0 * delay);
    }
    return s;
}

// Every field, so that "nothing else changed" is one comparison.
std::vector<double> Fields(const VNAPortExtension& e)
{
    // A field added to VNAPortExtension has to be added here too, or the tests for unchanged
    // settings will not notice it.
    std::vector<double> v{double(e.Enabled), e.VelocityFactor, e.LossDC};
    for (int p = 0; p < 2; ++p) {
        v.insert(v.end(), {e.Delay[p], double(e.IncludePoint1[p]), e.FreqPoint1[p], e.LossPoint1[p],
                           double(e.IncludePoint2[p]), e.FreqPoint2[p], e.LossPoint2[p]});
    }
    return v;
}

// A working copy the operator has already edited.
VNAPortExtension Edited()
{
    // The values are nonzero and the delays differ by port (1 ps and 2 ps), so a reset or a write
    // to the wrong port shows up in Fields().
    VNAPortExtension e;
    e.VelocityFactor = 0.7;
    e.LossDC = 0.25;
    for (int p = 0; p < 2; ++p) {
        e.Delay[p] = 1e-12 * (p + 1);
        e.FreqPoint1[p] = 2e9;
        e.LossPoint1[p] = 0.5;
        e.FreqPoint2[p] = 3e9;
        e.LossPoint2[p] = 0.75;
    }
    return e;
}

// In every row the phase turns by less than half a turn between neighbouring points, beyond which
// the delay would be ambiguous. The largest step is in the 3 ns row: about 25 MHz times 6 ns, or
// 0.15 of a turn.
TEST(AutoPortExtension, LineBehindOpenOrShortGivesItsDelayAndLoss)
{
    // Point counts of 4k+1 put both loss frequencies on grid points.
    const struct {
        double delay;
        double lossA;
        int points;
        double start;
        double stop;
        int port;
        int standard;
    } cases[] = {
        {50e-12, 0.0, 201, 1e6, 6e9, 0, PortExtensionOpen},
        {50e-12, 0.0, 201, 1e6, 6e9, 0, PortExtensionShort},
        {1e-9, 0.3, 401, 10e6, 20e9, 0, PortExtensionOpen},
        {1e-9, 0.3, 401, 10e6, 20e9, 1, PortExtensionShort},
        {250e-12, 0.1, 5, 1e9, 1.4e9, 1, PortExtensionOpen},
        {3e-9, 1.5, 1601, 40e6, 40e9, 0, PortExtensionShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "delay " << c.delay << " points " << c.points << " span "
                                          << c.start << ".." << c.stop << " port " << c.port << " standard "
                                          << c.standard);
        const VNAStimulus stim = Grid(c.start, c.stop, c.points);
        const CplxVector s = Reflection(stim, c.standard == PortExtensionOpen ? 1.0 : -1.0, c.delay, c.lossA);
        // A new cache for each row; a standard left from an earlier one would be averaged into the
        // result.
        PortExtensionCache cache;
        VNAPortExtension ext;
        ASSERT_TRUE(MeasurePortExtension(s, stim, c.port, c.standard, true, cache, ext));

        // The loss is expected at one quarter and three quarters of the span. From 10 MHz to 20
        // GHz these are 5.0075 and 15.0025 GHz, points 100 and 300 of 401.
        const double f1 = c.start + (c.stop - c.start) / 4;
        const double f2 = c.start + 3 * (c.stop - c.start) / 4;
        EXPECT_NEAR(ext.Delay[c.port], c.delay, 1e-9 * c.delay);
        EXPECT_TRUE(ext.IncludePoint1[c.port]);
        EXPECT_TRUE(ext.IncludePoint2[c.port]);
        EXPECT_NEAR(ext.FreqPoint1[c.port], f1, 1e-3);
        EXPECT_NEAR(ext.FreqPoint2[c.port], f2, 1e-3);
        EXPECT_NEAR(ext.LossPoint1[c.port], LineLoss(c.lossA, f1), 1e-6);
        EXPECT_NEAR(ext.LossPoint2[c.port], LineLoss(c.lossA, f2), 1e-6);
        // The port that was not measured keeps its default delay and its loss points stay off.
        EXPECT_EQ(ext.Delay[1 - c.port], 0.0);
        EXPECT_FALSE(ext.IncludePoint1[1 - c.port]);
        EXPECT_TRUE(cache.entries[c.port][c.standard].measured);

        // Applied, the extension brings the standard back to the plane.
        {
            SParameters data;
            data.Resize(c.points);
            (c.port == 0 ? data.S11 : data.S22) = s;
            ApplyPortExtension(data, stim, ext);
            const CplxVector& back = c.port == 0 ? data.S11 : data.S22;
            const cplx ideal = c.standard == PortExtensionOpen ? 1.0 : -1.0;
            // Checked at every point and not just at the two loss frequencies, so the loss curve
            // drawn through them has to follow the line's square-root law over the whole span.
            for (int i = 0; i < c.points; ++i)
                ASSERT_NEAR(std::abs(back[i] - ideal), 0.0, 1e-6) << "point " << i;
        }
    }
}

// The averages are built from the cached standards and not from the previous result. After 100 ps
// and 140 ps the delay is 120 ps; the new open of 180 ps gives (180 + 140) / 2 = 160 ps, where
// averaging with the earlier 120 ps would give 150 ps.
TEST(AutoPortExtension, StandardsOfAPortAreAveragedAndARemeasureReplacesOnlyItsOwn)
{
    const VNAStimulus stim = Grid(1e6, 8e9, 401);
    PortExtensionCache cache;
    VNAPortExtension ext;
    ASSERT_TRUE(MeasurePortExtension(Reflection(stim, 1, 100e-12, 0.2), stim, 0, PortExtensionOpen, true, cache, ext));
    ASSERT_TRUE(MeasurePortExtension(Reflection(stim, -1, 140e-12, 0.4), stim, 0, PortExtensionShort, true, cache, ext));
    const double f1 = 1e6 + (8e9 - 1e6) / 4;
    EXPECT_NEAR(ext.Delay[0], 120e-12, 1e-20);
    // The losses are averaged in dB: at about 2 GHz the two lines lose 0.283 and 0.566 dB, which
    // gives 0.424 dB.
    EXPECT_NEAR(ext.LossPoint1[0], (LineLoss(0.2, f1) + LineLoss(0.4, f1)) / 2, 1e-6);

    // The open again, now behind a longer line: averaged with the cached short.
    ASSERT_TRUE(MeasurePortExtension(Reflection(stim, 1, 180e-12, 0.2), stim, 0, PortExtensionOpen, true, cache, ext));
    EXPECT_NEAR(ext.Delay[0], 160e-12, 1e-20);
    EXPECT_NEAR(cache.entries[0][PortExtensionOpen].delay, 180e-12, 1e-20);
    EXPECT_NEAR(cache.entries[0][PortExtensionShort].delay, 140e-12, 1e-20);

    // The other port's cache is its own.
    ASSERT_TRUE(MeasurePortExtension(Reflection(stim, 1, 30e-12, 0.0), stim, 1, PortExtensionShort, true, cache, ext));
    EXPECT_NEAR(ext.Delay[1], 30e-12, 1e-20);
    // Measuring port 2 must leave the delay already found for port 1 as it was.
    EXPECT_NEAR(ext.Delay[0], 160e-12, 1e-20);
}

TEST(AutoPortExtension, WithoutLossOnlyTheDelayChanges)
{
    const VNAStimulus stim = Grid(1e6, 6e9, 201);
    PortExtensionCache cache;
    VNAPortExtension ext = Edited();
    // The line does have loss, but the false argument asks for the delay alone, so the operator's
    // loss points have to survive.
    ASSERT_TRUE(MeasurePortExtension(Reflection(stim, 1, 70e-12, 0.5), stim, 1, PortExtensionOpen, false, cache, ext));
    VNAPortExtension expected = Edited();
    // The measured delay is copied in so that the other fields can be compared exactly; its own
    // value is checked with a tolerance on the next line.
    expected.Delay[1] = ext.Delay[1];
    EXPECT_NEAR(ext.Delay[1], 70e-12, 1e-19);
    EXPECT_EQ(Fields(ext), Fields(expected));
}

// Covers indexes just outside 0 and 1, sweeps too short to show a phase slope, and 100 values
// against a stimulus of 201 points.
TEST(AutoPortExtension, InvalidPortStandardOrSweepChangesNothing)
{
    const VNAStimulus stim = Grid(1e6, 6e9, 201);
    const CplxVector good = Reflection(stim, 1, 70e-12, 0.5);
    const struct {
        const char* what;
        CplxVector s;
        VNAStimulus stim;
        int port;
        int standard;
    } cases[] = {
        {"port 2", good, stim, 2, PortExtensionOpen},
        {"port -1", good, stim, -1, PortExtensionOpen},
        {"standard 2", good, stim, 0, 2},
        {"standard -1", good, stim, 0, -1},
        {"one point", CplxVector{1.0}, Grid(1e9, 1e9, 1), 0, PortExtensionOpen},
        {"no point", CplxVector{}, Grid(1e9, 1e9, 0), 0, PortExtensionOpen},
        {"fewer points than the stimulus", good.mid(0, 100), stim, 0, PortExtensionOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PortExtensionCache cache;
        VNAPortExtension ext = Edited();
        EXPECT_FALSE(MeasurePortExtension(c.s, c.stim, c.port, c.standard, true, cache, ext));
        // A refused call must leave both the operator's settings and the cache untouched; a cached
        // entry would otherwise enter the average of a later valid measurement.
        EXPECT_EQ(Fields(ext), Fields(Edited()));
        for (const auto& port : cache.entries)
            for (const auto& entry : port)
                EXPECT_FALSE(entry.measured);
    }
}

} // namespace
