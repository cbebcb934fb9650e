// Peak lists, marker moves and updates, bandwidth search and autoscale.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "vna_meas.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// The walk of the definition, literally: the oracle for the linear version.
QVector<int> WalkPeaks(const QVector<double>& v, double threshold, double excursion)
{
    // Candidates run from 1 to n - 2, so the two edge samples are never reported and fewer than
    // three samples give an empty list. Each candidate walks outward on its own, which can take
    // quadratic time on long flat data.
    QVector<int> out;
    const int n = v.size();
    for (int k = 1; k < n - 1; ++k) {
        const double P = v[k];
        // The negation matters for NaN: a NaN sample or NaN neighbour makes a comparison false, so
        // the candidate is dropped. Equality with a neighbour is accepted, which lets both points
        // of a flat top through, but a sample equal to the threshold is not.
        if (!(P >= v[k - 1] && P >= v[k + 1] && P > threshold))
            continue;
        bool left = false;
        // The walk starts at k itself, where the drop is 0, so an excursion of 0 or less is met at
        // once. In {0, 5, 3, 6, 0} with excursion 3, index 3 drops 6 - 3 = 3 on its first step
        // left and passes.
        for (int j = k;; --j) {
            if (P - v[j] >= excursion) {
                left = true;
                break;
            }
            // The edge is tested before v[j - 1] is read, so the walk cannot leave the data. Only
            // a strictly higher sample ends it: equal samples are crossed, and so are NaN samples,
            // because both comparisons with NaN are false.
            if (j == 0 || v[j - 1] > P)
                break;
        }
        bool right = false;
        // Index 1 of {0, 5, 3, 6, 0} fails here with excursion 3: it drops only 5 - 3 = 2 before
        // the 6 stops the walk. With excursion 1 that drop is enough.
        for (int j = k;; ++j) {
            if (P - v[j] >= excursion) {
                right = true;
                break;
            }
            if (j == n - 1 || v[j + 1] > P)
                break;
        }
        // One side is not enough. Because k only grows, the result is in ascending index order.
        if (left && right)
            out.append(k);
    }
    return out;
}

TEST(PeakList, Cases)
{
    // Each row holds the samples, the two limits and the indices expected from them. In the NaN
    // row both 4 and 6 touch the NaN, so neither can be shown to be at least as high as its
    // neighbours.
    const struct {
        const char* name;
        QVector<double> v;
        double threshold, excursion;
        QVector<int> peaks;
    } cases[] = {
        {"falls only 2 before a higher point", {0, 5, 3, 6, 0}, -100, 3, {3}},
        {"smaller excursion", {0, 5, 3, 6, 0}, -100, 1, {1, 3}},
        {"flat top", {0, 5, 5, 0}, -100, 3, {1, 2}},
        {"two points", {0, 5}, -100, 0, {}},
        {"empty", {}, -100, 0, {}},
        {"threshold excludes", {0, 5, 3, 6, 0}, 5, 1, {3}},
        {"threshold is strict", {0, 5, 0}, 5, 1, {}},
        {"excursion 0 passes at once", {1, 1, 1, 1}, -100, 0, {1, 2}},
        {"negative excursion", {3, 2, 3, 2, 3}, -100, -1, {2}},
        {"flat data with an excursion", {1, 1, 1, 1, 1}, -100, 0.5, {}},
        {"edges are never peaks", {9, 1, 9}, -100, 1, {}},
        {"NaN neighbours", {0, 4, kNaN, 6, 0}, -100, 3, {}},
        {"an infinite peak", {0, kInf, 0}, -100, 3, {1}},
    };
    for (const auto& c : cases) {
        // Both implementations are held to the handwritten answers, so the random comparison in
        // the next test does not rest on an unchecked oracle.
        EXPECT_EQ(GetPeakList(c.v, c.threshold, c.excursion), c.peaks) << c.name;
        EXPECT_EQ(WalkPeaks(c.v, c.threshold, c.excursion), c.peaks) << c.name << " (oracle)";
    }
}

TEST(PeakList, AgreesWithTheLiteralWalkOnRandomData)
{
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> level(0, 6); // few levels: many flat runs
    std::uniform_real_distribution<double> noise(-1, 1);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 3, the shortest that has an interior point, to 62.
        const int n = 3 + round % 60;
        QVector<double> v(n);
        for (double& x : v) {
            // Odd rounds draw whole numbers from 0 to 6, even rounds draw spread values between
            // -10 and 10, where ties are unlikely.
            x = round % 2 ? level(rng) : noise(rng) * 10;
            // Every seventh round turns about one sample in ten into NaN. Every eleventh round
            // adds infinities afterwards, which may overwrite a NaN; round 0 gets both kinds.
            if (round % 7 == 0 && noise(rng) > 0.8)
                x = kNaN;
            if (round % 11 == 0 && noise(rng) > 0.9)
                x = noise(rng) > 0 ? kInf : -kInf;
        }
        // -1 and 0 are met without leaving the peak, while 5 needs a real fall on both sides. The
        // threshold 2 cuts through both kinds of data and -100 lies below every finite sample.
        for (double exc : {-1.0, 0.0, 0.5, 2.0, 5.0}) {
            for (double thr : {-100.0, 2.0}) {
                ASSERT_EQ(GetPeakList(v, thr, exc), WalkPeaks(v, thr, exc)) << round << " " << exc << " " << thr;
            }
        }
    }
}

TEST(PeakList, SortedIsStable)
{
    // The peaks are 5 at index 1, 3 at 3, 5 at 5 and 4 at 7. Ascending by value gives 3, 4, 5, 5,
    // and the two equal fives keep their index order, 1 before 5.
    const QVector<double> v = {0, 5, 0, 3, 0, 5, 0, 4, 0};
    const QVector<Peak> peaks = GetSortedPeakList(v, -100, 1);
    // A wrong size has to end the test here, since the loop below indexes four entries.
    ASSERT_EQ(peaks.size(), 4);
    const int order[] = {3, 7, 1, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(peaks[i].index, order[i]);
        EXPECT_EQ(peaks[i].value, v[order[i]]);
    }
}

TEST(ClosestIndex, Cases)
{
    bool ok = false;
    // 2.5 is 0.5 away from both 2 and 3, and the earlier index wins the tie.
    EXPECT_EQ(GetClosestIndex(2.5, {1, 2, 3}, ok), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(GetClosestIndex(2.6, {1, 2, 3}, ok), 2);
    EXPECT_EQ(GetClosestIndex(-9, {1, 2, 3}, ok), 0);
    // The list need not be sorted: 9 is nearest to the 3, which stands first.
    EXPECT_EQ(GetClosestIndex(9, {3, 1, 2}, ok), 0);
    // An empty list gives index 0, which is also a valid answer for a filled list, so only ok
    // tells the two apart.
    EXPECT_EQ(GetClosestIndex(1, {}, ok), 0);
    EXPECT_FALSE(ok);
}

// ---------------------------------------------------------------------------
// Minimum, maximum and marker moves

VNATrace MakeTrace(const QVector<double>& y)
{
    // Point i lies at 1 GHz + i MHz, so index 2 is 1.002e9. These are whole numbers that a double
    // holds exactly, which is why the tests can compare frequencies for equality.
    VNATrace t;
    t.y = y;
    t.x.resize(y.size());
    for (int i = 0; i < y.size(); ++i)
        t.x[i] = 1e9 + i * 1e6;
    return t;
}

TEST(MarkerSearch, MinimumAndMaximum)
{
    VNATrace t = MakeTrace({3, 1, 7, 1, 7});
    bool ok = false;
    // -1 is no valid index, so the checks below show that the search wrote it.
    int index = -1;
    EXPECT_EQ(t.GetMarkerPeak(ok, index), QPointF(1.002e9, 7));
    EXPECT_TRUE(ok);
    EXPECT_EQ(index, 2); // first of equals
    EXPECT_EQ(t.GetMarkerMin(ok, index), QPointF(1.001e9, 1));
    EXPECT_EQ(index, 1);

    // Smith formats compare magnitudes and return the point itself.
    t.SetFormat(VNATraceFormatSmithRX);
    t.x = {0.5, -0.1, 0, 0.9};
    // The magnitudes are 0.5, about 0.14, 0.95 and 0.9. The largest y alone would pick index 1 as
    // the peak, and the smallest y would pick index 2 as the minimum, the reverse of what is
    // expected.
    t.y = {0, 0.1, -0.95, 0};
    t.GetMarkerPeak(ok, index);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(t.GetMarkerMin(ok, index), QPointF(-0.1, 0.1));
    EXPECT_EQ(index, 1);

    // y is now one shorter than x. The lookup must report failure through ok and return the origin
    // instead of pairing points that do not match.
    t.y.removeLast();
    EXPECT_EQ(t.GetMarkerPeak(ok, index), QPointF(0, 0));
    EXPECT_FALSE(ok);
    VNATrace empty;
    empty.GetMarkerMin(ok, index);
    EXPECT_FALSE(ok);
}

TEST(MarkerSearch, LeftRightAndNext)
{
    //                      0  1  2  3  4  5  6  7  8
    VNATrace t = MakeTrace({0, 5, 0, 9, 0, 7, 0, 2, 0});
    // A reference into the trace, so the moves made through slot 4 show up in m.
    VNAMarker& m = t.Markers[4];
    m.Threshold = -100;
    m.Excursion = 1;
    // Only Index and Y are set; F and X keep their old values, so the checks after the first move
    // show that the move itself writes them.
    const auto place = [&](int index) {
        m.Index = index;
        m.Y = t.y[index];
    };

    // Index 5 is a peak itself. A move must leave it and take the nearest peak on the left, index
    // 3, whatever its height.
    place(5);
    t.MarkerPeakLeft(4);
    EXPECT_EQ(m.Index, 3);
    EXPECT_TRUE(m.Enabled);
    EXPECT_EQ(m.F, t.x[3]);
    EXPECT_EQ(m.X, t.x[3]);
    EXPECT_EQ(m.Y, 9);
    t.MarkerPeakLeft(4);
    EXPECT_EQ(m.Index, 1);
    t.MarkerPeakLeft(4); // no peak left of 1
    EXPECT_EQ(m.Index, 1);

    t.MarkerPeakRight(4);
    EXPECT_EQ(m.Index, 3);
    // The marker may also start between peaks: from index 6 the next peak on the right is 7.
    place(6);
    t.MarkerPeakRight(4);
    EXPECT_EQ(m.Index, 7);
    t.MarkerPeakRight(4);
    EXPECT_EQ(m.Index, 7);

    // Next: from the highest to the next lower peak, down to the lowest.
    place(3);
    // By value the peaks are 9 at 3, 7 at 5, 5 at 1 and 2 at 7, so the marker visits 3, 5, 1, 7
    // and crosses the trace in both directions.
    t.MarkerPeakNext(4);
    EXPECT_EQ(m.Index, 5);
    t.MarkerPeakNext(4);
    EXPECT_EQ(m.Index, 1);
    t.MarkerPeakNext(4);
    EXPECT_EQ(m.Index, 7);
    t.MarkerPeakNext(4); // the lowest peak: nothing lower
    EXPECT_EQ(m.Index, 7);

    // The marker's own excursion and threshold decide.
    m.Excursion = 8;
    // With excursion 8 only the 9 falls far enough on both sides, so the 5 at index 1 is passed
    // over.
    place(0);
    t.MarkerPeakRight(4);
    EXPECT_EQ(m.Index, 3);

    // Smith formats, slots out of range, inconsistent data: nothing.
    t.SetFormat(VNATraceFormatSmithGB);
    // From index 0 the same call moved to 3 a moment ago, so staying at 0 shows that the format
    // alone stopped it.
    place(0);
    t.MarkerPeakRight(4);
    EXPECT_EQ(m.Index, 0);
    t.SetFormat(VNATraceFormatLogMag);
    t.MarkerPeakRight(16);
    t.MarkerPeakLeft(-1);
    // x and y now differ in length, which must stop the move although the slot and the format are
    // valid.
    t.y.removeLast();
    t.MarkerPeakRight(4);
    EXPECT_EQ(m.Index, 0);
}

TEST(MarkerSearch, NextPrefersTheHighestIndexAmongEqualValues)
{
    VNATrace t = MakeTrace({0, 5, 0, 5, 0, 9, 0});
    VNAMarker& m = t.Markers[0];
    // Threshold keeps its default here, and Index and Y are set by hand to stand on the 9 at index
    // 5.
    m.Excursion = 1;
    m.Index = 5;
    m.Y = 9;
    t.MarkerPeakNext(0);
    // The ascending stable order is 5 at 1, 5 at 3, 9 at 5. Stepping down from the 9 meets index 3
    // first, then index 1.
    EXPECT_EQ(m.Index, 3);
    t.MarkerPeakNext(0); // equal value, other index
    EXPECT_EQ(m.Index, 1);
}

// ---------------------------------------------------------------------------
// Marker update

TEST(MarkerUpdate, RulesInOrder)
{
    VNATrace t = MakeTrace({0, 1, 8, 3, 2});
    // The pointers lead into the trace's own markers, one for each rule, so every check reads what
    // UpdateMarkers left there.
    VNAMarker* tracking = &t.Markers[0];
    VNAMarker* fixedTracking = &t.Markers[1];
    VNAMarker* byFrequency = &t.Markers[2];
    VNAMarker* disabled = &t.Markers[3];
    VNAMarker* outside = &t.Markers[4];
    VNAMarker* badIndex = &t.Markers[5];
    for (VNAMarker* m : {tracking, fixedTracking, byFrequency, outside, badIndex})
        m->Enabled = true;
    tracking->Tracking = VNAMarkerTrackingFunctionMax;
    fixedTracking->Tracking = VNAMarkerTrackingFunctionMax;
    // This marker both tracks the maximum and is fixed. Index 4 is not the maximum, so tracking it
    // by mistake would show as a jump to 2.
    fixedTracking->Fixed = true;
    fixedTracking->Index = 4;
    // 0.1 MHz from point 3 and 0.9 MHz from point 4, so the nearest point is 3.
    byFrequency->F = 1.0031e9;
    disabled->F = 1.001e9;
    // The axis ends at 1.004e9. Clamping to the last point would change Index to 4, so the
    // untouched 1 and -7 show that a frequency outside is skipped.
    outside->F = 2e9;
    outside->Index = 1;
    outside->Y = -7;
    badIndex->F = 1.004e9;

    t.UpdateMarkers();
    EXPECT_EQ(tracking->Index, 2);
    EXPECT_EQ(tracking->F, 1.002e9);
    EXPECT_EQ(tracking->X, 1.002e9);
    EXPECT_EQ(tracking->Y, 8);
    EXPECT_EQ(fixedTracking->Index, 4); // fixed is skipped before anything else
    EXPECT_EQ(fixedTracking->Y, 0);
    EXPECT_EQ(byFrequency->Index, 3);
    EXPECT_EQ(byFrequency->Y, 3);
    EXPECT_EQ(byFrequency->F, 1.0031e9); // keeps its frequency
    EXPECT_EQ(byFrequency->X, 1e9);       // the frequency rule leaves X alone
    // Its frequency is exactly that of point 1, so Index would be 1 if the enabled flag were not
    // checked.
    EXPECT_EQ(disabled->Index, 0);
    EXPECT_EQ(outside->Index, 1);
    EXPECT_EQ(outside->Y, -7);
    EXPECT_EQ(badIndex->Index, 4);

    // Transform on: the marker keeps its point and reads its value.
    t.TransformEnabled = true;
    t.y = {5, 6, 7, 8, 9};
    // F still points to index 3. Staying at 1 shows that the stored index, not the frequency,
    // decides while the transform is on.
    byFrequency->Index = 1;
    badIndex->Index = 99; // out of range: left as it is
    badIndex->Y = -1;
    t.UpdateMarkers();
    EXPECT_EQ(byFrequency->Index, 1);
    EXPECT_EQ(byFrequency->Y, 6);
    EXPECT_EQ(badIndex->Y, -1);
    EXPECT_EQ(tracking->Index, 4); // tracking applies with the transform on

    // Smith: X and Y of the marker's point; tracking still applies.
    t.TransformEnabled = false;
    t.SetFormat(VNATraceFormatSmithRX);
    t.x = {0.1, 0.2, 0.9, 0.3, 0.4};
    // Point 2 has the largest magnitude, 0.9, although y alone would pick point 4, whose magnitude
    // is about 0.41.
    t.y = {0, 0, 0, 0, 0.1};
    byFrequency->Index = 3;
    t.UpdateMarkers();
    EXPECT_EQ(byFrequency->X, 0.3);
    EXPECT_EQ(byFrequency->Y, 0);
    EXPECT_EQ(tracking->Index, 2);
    // Tracking copies the point's x into F, so in a Smith format F holds a chart coordinate and
    // not a frequency.
    EXPECT_EQ(tracking->F, 0.9);

    // Inconsistent data: every lookup fails, nothing moves.
    t.SetFormat(VNATraceFormatLogMag);
    t.y.removeLast();
    byFrequency->Index = 3;
    t.UpdateMarkers();
    EXPECT_EQ(byFrequency->Index, 3);
    EXPECT_EQ(tracking->Index, 2);
}

TEST(MarkerUpdate, FrequencyRuleAgreesWithTheNearestPointScan)
{
    const QVector<double> axes[] = {
        {1, 2, 2, 3},          // repeated x: the first of a tie wins
        {1, 5, 2, 6},          // not ascending
        {0, 1, 2, 3, 4, 5, 6}, // plain
        {1, std::nan(""), 3},  // NaN in the axis
    };
    std::mt19937 rng(5);
    for (const QVector<double>& axis : axes) {
        VNATrace t;
        t.x = axis;
        t.y.resize(axis.size());
        // Ten times the index, so every point has its own value.
        for (int i = 0; i < axis.size(); ++i)
            t.y[i] = 10 * i;
        // The range reaches half a unit beyond the first and last x, so frequencies outside the
        // axis are tried as well.
        std::uniform_real_distribution<double> pick(axis.first() - 0.5, axis.last() + 0.5);
        for (int round = 0; round < 200; ++round) {
            // Halfway points and exact hits as well as random ones.
            const double f = round % 3 == 0 ? std::floor(pick(rng) * 2) / 2 : pick(rng);
            VNAMarker& m = t.Markers[0];
            m.Enabled = true;
            m.F = f;
            // -5 marks "not moved". GetMarkerPos below starts from the same value, so a frequency
            // that both refuse still compares equal and ok needs no check.
            m.Index = -5;
            t.UpdateMarkers();
            int expected = -5;
            bool ok = false;
            t.GetMarkerPos(f, expected, ok);
            ASSERT_EQ(m.Index, expected) << f;
        }
    }
}

// ---------------------------------------------------------------------------
// Bandwidth search

TEST(BandwidthSearch, KnownCrossings)
{
    // A triangle peaking at 0 dB, 1 dB per point on each side.
    VNATrace t = MakeTrace({-6, -5, -4, -3, -2, -1, 0, -1, -2, -3, -4, -5, -6});
    // -2.5 lies midway between -3 at point 3 and -2 at point 4, and again between points 8 and 9.
    // Interpolation therefore gives 3.5 and 8.5 steps of 1 MHz above 1 GHz.
    t.BWSearchLimit = -2.5;
    t.PerformBandwidthSearch();
    EXPECT_TRUE(t.BWSearchEnabled);
    ASSERT_TRUE(t.BWFound);
    EXPECT_EQ(t.BWPeakX, t.x[6]);
    EXPECT_EQ(t.BWPeakY, 0);
    EXPECT_NEAR(t.BWLowerX, 1.0035e9, 1e-3);
    EXPECT_NEAR(t.BWLowerY, -2.5, 1e-12);
    EXPECT_NEAR(t.BWUpperX, 1.0085e9, 1e-3);
    EXPECT_NEAR(t.BWUpperY, -2.5, 1e-12);

    // Not LogMag: not found, nothing else touched.
    t.SetFormat(VNATraceFormatLinMag);
    t.PerformBandwidthSearch();
    // The old crossings stay in place after a failed search, so BWFound has to be read before any
    // of them.
    EXPECT_FALSE(t.BWFound);
    EXPECT_NEAR(t.BWLowerX, 1.0035e9, 1e-3);
}

TEST(BandwidthSearch, NotFoundCases)
{
    // The rows with {-9, 0, -9} and a limit of 0, 3 or NaN fall by 9 on both sides, so there the
    // limit alone makes the search fail.
    const struct {
        const char* name;
        QVector<double> y;
        double limit;
    } cases[] = {
        {"peak at the first point", {0, -1, -2, -5, -9}, -3},
        {"peak at the last point", {-9, -5, -2, -1, 0}, -3},
        {"never falls far enough", {-1, 0, -1}, -3},
        {"limit 0", {-9, 0, -9}, 0},
        {"positive limit", {-9, 0, -9}, 3},
        {"NaN limit", {-9, 0, -9}, kNaN},
        {"infinite peak", {-9, kInf, -9}, -3},
        {"empty", {}, -3},
    };
    for (const auto& c : cases) {
        VNATrace t = MakeTrace(c.y);
        // Set beforehand, so the false expected below must come from the search and not from a
        // default.
        t.BWFound = true;
        t.BWSearchLimit = c.limit;
        t.PerformBandwidthSearch();
        EXPECT_FALSE(t.BWFound) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Autoscale

TEST(AutoScale, PerFormat)
{
    // lo and hi are the data's extremes; div and ref are the scale expected from them. Real and
    // Imag use the same data and must give the same scale.
    const struct {
        const char* name;
        VNATraceFormat f;
        double lo, hi;
        double div, ref;
    } cases[] = {
        {"LogMag, small span", VNATraceFormatLogMag, -0.4, 0.3, 0.2, 1},
        {"LogMag, large span", VNATraceFormatLogMag, -37.2, -3.1, 4, 0},
        {"SWR", VNATraceFormatSWR, 1.02, 1.87, 0.1, 2.0},
        {"LinMag, bottom below 0", VNATraceFormatLinMag, 0, 0.93, 0.1, 1.0},
        {"LinMag, positive", VNATraceFormatLinMag, 0.31, 0.93, 0.08, 1.0},
        {"Phase(deg)", VNATraceFormatPhaseDeg, -170, 170, 40.5, 0},
        {"Unwrapped", VNATraceFormatUnwrappedPhase, -1000, 10, 108, 45 - 108 * 5},
        {"Phase(rad)", VNATraceFormatPhaseRad, -1, 1, 3.141592653589793 / 10, 0},
        {"Real", VNATraceFormatReal, -0.52, 0.52, 0.12, 0},
        {"Imag", VNATraceFormatImag, -0.52, 0.52, 0.12, 0},
        {"GroupDelay", VNATraceFormatGroupDelay, 1.01, 1.19, 0.04, 1.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The middle point is the mean of the two, so it cannot widen the range.
        VNATrace t = MakeTrace({c.lo, (c.lo + c.hi) / 2, c.hi});
        // The format has to be set first, because the rule that AutoScale applies and the scale
        // that is read back depend on it.
        t.SetFormat(c.f);
        t.AutoScale();
        EXPECT_NEAR(t.CurrentScale().Div, c.div, 1e-9);
        EXPECT_NEAR(t.CurrentScale().Ref, c.ref, 1e-9);
    }
}

TEST(AutoScale, NegativeZeroCaptionAndWildData)
{
    // ceil(-0.62 / 5) x 5 is -0.0: the caption still reads 0.00.
    VNATrace t = MakeTrace({-20, -10, -0.62 - 2.5});
    t.AutoScale();
    // -0.0 compares equal to 0.0, so this check cannot see the sign; only the two caption checks
    // can.
    EXPECT_EQ(t.CurrentScale().Ref, 0.0);
    EXPECT_TRUE(t.GetRefDivString().startsWith("0.00dB / "));
    EXPECT_FALSE(t.GetRefDivString().startsWith("-"));

    // Data near the end of the double range, or infinite, return at once.
    VNATrace huge = MakeTrace({1e300, 1e300});
    huge.AutoScale();
    // Only a finite reference is required here, not a particular scale.
    EXPECT_TRUE(std::isfinite(huge.CurrentScale().Ref));
    VNATrace mixed = MakeTrace({kInf, -3, kNaN, -1.5});
    mixed.AutoScale();
    EXPECT_NEAR(mixed.CurrentScale().Div, 1.5, 1e-12); // the finite values only
    VNATrace allInf = MakeTrace({kInf, -kInf, kNaN});
    allInf.AutoScale();
    // Without a single finite sample there is no range to fit, and the scale reads 20 and 10.
    EXPECT_EQ(allInf.CurrentScale().Ref, 20);
    EXPECT_EQ(allInf.CurrentScale().Div, 10);

    // Nothing for empty data or the Smith formats.
    VNATrace empty;
    empty.AutoScale();
    EXPECT_EQ(empty.CurrentScale().Div, 10);
    VNATrace smith = MakeTrace({0.1, 0.2});
    smith.SetFormat(VNATraceFormatSmithGB);
    smith.AutoScale();
    EXPECT_EQ(smith.CurrentScale().Ref, 1);
}

} // namespace
