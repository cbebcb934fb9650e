// Where markers land: the bisection against the scan it replaces, the
// nearest frequency of a channel's list, and the coupling rule.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "marker_placement.h"
#include "vna_stimulus.h"

namespace {

const double kNaN = std::nan("");

TEST(ClosestIndexAscending, AgreesWithTheScan)
{
    // A fixed seed repeats the same lists on each run of one build, so the round number printed
    // with a failure is enough to reproduce it.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> length(1, 12), stepKind(0, 2);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 2000; ++round) {
        // Ascending lists with runs of equal values.
        QVector<double> v(length(rng));
        // The start is a whole number from 0 to 3 and the steps below are multiples of 0.5, so the
        // values are exact doubles and equal neighbours are truly equal.
        double value = std::floor(unit(rng) * 4);
        for (double& e : v) {
            e = value;
            // A step of 0 makes a duplicate; otherwise the step is 0, 1 or 2 plus 0, 0.5 or 1. The
            // second stepKind(rng) is a fresh draw, independent of the one that chose the branch.
            value += stepKind(rng) == 0 ? 0.0 : std::floor(unit(rng) * 3) + 0.5 * stepKind(rng);
        }
        // The queries are below the list, above it, on an element, anywhere in the range, on a
        // grid of quarters, and NaN. The quarters hit exact ties: 1.25 is equally far from 1.0 and
        // 1.5, so the bisection must break ties as the scan does.
        for (double x : {v.first() - 1, v.last() + 1, v[int(v.size() / 2)], v.first() + unit(rng) * (v.last() - v.first()),
                         std::floor((v.first() + unit(rng) * (v.last() - v.first() + 1)) * 4) / 4, kNaN}) {
            bool ok = false;
            const int scan = GetClosestIndex(x, v, ok);
            // The bisection reads its values through a callable and a count instead of a vector.
            // The index must match even for NaN, where comparisons are false; ok is not checked
            // here.
            ASSERT_EQ(GetClosestIndexAscending(x, v.size(), [&v](int k) { return v[k]; }), scan)
                << "x " << x << " round " << round;
        }
    }
}

TEST(NearestFrequencyPoint, LinearGridAgreesWithItsListAndOtherKindsUseTheirs)
{
    std::mt19937 rng(3);
    VNAStimulus s;
    s.StartFreq = 40e6;
    s.StopFreq = 40e9;
    s.SweepPoints = 1601;
    // This is the reference list for the linear grid: 1601 points, 39.96 GHz / 1600 = 24.975 MHz
    // apart.
    const QVector<double> list = s.GetFreqVector();
    std::uniform_real_distribution<double> pick(0.0, 41e9);
    for (int round = 0; round < 500; ++round) {
        // Each fifth query lies half a step above a list point, where rounding decides which
        // neighbour is nearer. The others run from 0 to 41 GHz and so also fall outside both ends
        // of the sweep.
        const double f = round % 5 == 0 ? list[round % list.size()] + s.StepSize() / 2 : pick(rng);
        int index = -1;
        double frequency = 0;
        ASSERT_TRUE(NearestFrequencyPoint(s, f, index, frequency));
        bool ok = false;
        ASSERT_EQ(index, GetClosestIndex(f, list, ok)) << f;
        // The comparison is exact: the frequency worked out for the grid must be the same double
        // as the list holds.
        ASSERT_EQ(frequency, list[index]);
    }

    int index = -1;
    double frequency = 0;
    EXPECT_FALSE(NearestFrequencyPoint(s, kNaN, index, frequency));

    s.SweepType = VNASweepTypeSegment;
    // The list is 2, 2.5, 3 and then 1 GHz. For 1.2 GHz the nearest is the last entry, index 3,
    // which a search that relies on ascending order could miss.
    s.Segments = {{2e9, 3e9, 3}, {1e9, 1e9, 1}}; // not ascending
    ASSERT_TRUE(NearestFrequencyPoint(s, 1.2e9, index, frequency));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(frequency, 1e9);

    s.SweepType = VNASweepTypeLog; // no list
    EXPECT_FALSE(NearestFrequencyPoint(s, 1.2e9, index, frequency));
}

TEST(CoupledMarkerPlacement, Rule)
{
    // Target data on 1..2 GHz, five points; the Smith target's channel list
    // is finer than its data so a point can lie beyond them.
    VNAStimulus grid;
    grid.StartFreq = 1e9;
    grid.StopFreq = 2e9;
    grid.SweepPoints = 5;
    VNAStimulus fine = grid;
    fine.SweepPoints = 9;
    VNAStimulus logSweep = grid;
    logSweep.SweepType = VNASweepTypeLog;

    // The rows show two rules. On a log magnitude or phase trace the source frequency is matched
    // to the trace's own x, and one outside 1..2 GHz is refused. On a Smith trace it is matched to
    // the stimulus, where 9 GHz is held at the last point. With the fine list, 125 MHz apart, 1.9
    // GHz is nearest to 1.875 GHz at index 7, which five data points do not have, so nothing is
    // placed.
    const struct {
        const char* name;
        VNATraceFormat format;
        const VNAStimulus* stimulus;
        double sourceF;
        bool placed;
        int index;
        double f;
    } cases[] = {
        {"log mag, between points", VNATraceFormatLogMag, &grid, 1.3e9, true, 1, 1.25e9},
        {"log mag, halfway: the lower point", VNATraceFormatLogMag, &grid, 1.375e9, true, 1, 1.25e9},
        {"log mag, last point", VNATraceFormatLogMag, &grid, 2e9, true, 4, 2e9},
        {"log mag, below the range", VNATraceFormatLogMag, &grid, 0.99e9, false, 0, 0},
        {"log mag, above the range", VNATraceFormatLogMag, &grid, 2.01e9, false, 0, 0},
        {"log mag needs no stimulus", VNATraceFormatPhaseDeg, nullptr, 1.6e9, true, 2, 1.5e9},
        {"Smith, nearest channel frequency", VNATraceFormatSmithRX, &grid, 1.8e9, true, 3, 1.75e9},
        {"Smith, beyond the channel's list", VNATraceFormatSmithGB, &grid, 9e9, true, 4, 2e9},
        {"Smith, point beyond the data", VNATraceFormatSmithRX, &fine, 1.9e9, false, 0, 0},
        {"Smith, empty list", VNATraceFormatSmithRX, &logSweep, 1.5e9, false, 0, 0},
        {"Smith, no stimulus", VNATraceFormatSmithRX, nullptr, 1.5e9, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VNATrace target;
        target.SetFormat(c.format);
        for (int k = 0; k < 5; ++k) {
            // Smith data: x is the real part, nothing like a frequency.
            target.x.append(target.IsSmithFormat() ? 0.1 * k : 1e9 + k * 0.25e9);
            // The value is minus the index, so p.y shows which point was read.
            target.y.append(-k);
        }
        VNAMarker source;
        source.F = c.sourceF;
        MarkerPlacement p;
        ASSERT_EQ(CoupledMarkerPlacement(source, target, c.stimulus, p), c.placed);
        if (!c.placed)
            continue;
        EXPECT_EQ(p.index, c.index);
        EXPECT_EQ(p.f, c.f);
        // For a Smith target p.x is the real part from the data while p.f is the channel
        // frequency: at index 3 they are about 0.3 and 1.75 GHz.
        EXPECT_EQ(p.x, target.x[c.index]);
        EXPECT_EQ(p.y, -c.index);
    }

    VNATrace broken;
    broken.x = {1e9, 2e9};
    // With two x values and one y the trace is refused, even though the source sits exactly on the
    // first x.
    broken.y = {0};
    VNAMarker source;
    source.F = 1e9;
    MarkerPlacement p;
    EXPECT_FALSE(CoupledMarkerPlacement(source, broken, &grid, p));
}

TEST(MarkerPosition, CopyTakesThePositionNeverTheFlags)
{
    VNAMarker from;
    // The three flags, the threshold and the tracking mode are set in the source so that copying
    // them by mistake would show in the target. The position values all differ, so swapped fields
    // would show too.
    from.Enabled = from.Fixed = from.Delta = true;
    from.Index = 7;
    from.F = 2e9;
    from.X = 3e9;
    from.T = 4e-9;
    from.Y = -5;
    from.Threshold = 1;
    from.Tracking = VNAMarkerTrackingFunctionMax;
    VNAMarker to;
    CopyMarkerPosition(from, to);
    EXPECT_EQ(to.Index, 7);
    EXPECT_EQ(to.F, 2e9);
    EXPECT_EQ(to.X, 3e9);
    EXPECT_EQ(to.T, 4e-9);
    EXPECT_EQ(to.Y, -5);
    EXPECT_FALSE(to.Enabled || to.Fixed || to.Delta);
    EXPECT_EQ(to.Threshold, VNAMarker().Threshold);
    EXPECT_EQ(to.Tracking, VNAMarkerTrackingFunctionOff);
}

} // namespace
