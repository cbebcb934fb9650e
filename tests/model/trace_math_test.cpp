// Memory math, hold, smoothing and statistics.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "vna_meas.h"

namespace {

using C = std::complex<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

CplxVector Constant(int n, C v)
{
    return CplxVector(n, v);
}

// ---------------------------------------------------------------------------
// TraceMath

TEST(TraceMath, Compatibility)
{
    // Without interpolation, point count, start and stop must all match; a start 1 Hz away from 40
    // MHz is already refused. With interpolation, the memory's range must cover the data's range,
    // whatever the point counts. Empty data or memory never fits.
    const struct {
        const char* name;
        int dataN;
        double dataStart, dataStop;
        int memN;
        double memStart, memStop;
        bool interpolate;
        bool ok;
    } cases[] = {
        {"same sweep", 201, 4e7, 4e10, 201, 4e7, 4e10, false, true},
        {"other points, no interpolation", 401, 4e7, 4e10, 201, 4e7, 4e10, false, false},
        {"other points, interpolation", 401, 4e7, 4e10, 201, 4e7, 4e10, true, true},
        {"start differs", 201, 4.0000001e7, 4e10, 201, 4e7, 4e10, false, false},
        {"stop differs", 201, 4e7, 3.9e10, 201, 4e7, 4e10, false, false},
        {"inside the memory", 201, 1e9, 2e9, 201, 4e7, 4e10, true, true},
        {"memory misses the start", 201, 1e9, 2e9, 201, 1.5e9, 3e9, true, false},
        {"memory misses the stop", 201, 1e9, 2e9, 201, 0.5e9, 1.9e9, true, false},
        {"empty data", 0, 1e9, 2e9, 201, 4e7, 4e10, true, false},
        {"empty memory", 201, 1e9, 2e9, 0, 4e7, 4e10, true, false},
        {"one-point data", 1, 1e9, 1e9, 201, 4e7, 4e10, true, true},
        {"one-point memory covering", 1, 1e9, 1e9, 1, 1e9, 1e9, true, true},
        {"one-point memory not covering", 5, 1e9, 2e9, 1, 1e9, 1e9, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TraceMathFits(c.dataN, c.dataStart, c.dataStop, c.memN, c.memStart, c.memStop, c.interpolate),
                  c.ok);
        // The fit is reported even when the operation is off, so both operations must return the
        // same answer.
        for (VNATraceMathOp op : {VNATraceMathOpOff, VNATraceMathOpSubtract}) {
            // Data and memory hold the same constant, so subtraction gives zero wherever the
            // memory is sampled, between its points too.
            CplxVector data = Constant(c.dataN, {2, 1});
            const CplxVector before = data;
            const CplxVector mem = Constant(c.memN, {2, 1});
            EXPECT_EQ(TraceMath(data, c.dataStart, c.dataStop, mem, c.memStart, c.memStop, op, c.interpolate), c.ok);
            // A refused call must leave the data untouched, not partly processed.
            if (!c.ok || op == VNATraceMathOpOff) {
                EXPECT_EQ(data, before);
            } else {
                for (const C& v : data)
                    EXPECT_LT(std::abs(v), 1e-12);
            }
        }
    }
}

// A memory stored on the sweep it is compared with is taken point by point,
// interpolation on or off: the same numbers, data/memory of unchanged data 1.
TEST(TraceMath, MemoryOfTheSameSweepIsTakenPointByPoint)
{
    // The fixed seed keeps the run repeatable. Irregular values make small rounding differences
    // visible.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CplxVector mem(1601);
    for (C& v : mem)
        v = {u(rng), u(rng)};
    // Dividing a copy of the memory by the memory must give 1 at each point.
    CplxVector direct = mem;
    ASSERT_TRUE(TraceMath(direct, 40e6, 40e9, mem, 40e6, 40e9, VNATraceMathOpDivide, false));
    CplxVector interpolated = mem;
    ASSERT_TRUE(TraceMath(interpolated, 40e6, 40e9, mem, 40e6, 40e9, VNATraceMathOpDivide, true));
    // Exact equality is intended: converting to polar form and back could change the last bits, so
    // a matching sweep has to bypass interpolation.
    EXPECT_EQ(interpolated, direct);
    for (const C& v : interpolated)
        ASSERT_LT(std::abs(v - 1.0), 1e-15);
}

TEST(TraceMath, Operations)
{
    // With these values, d / m is -1+2i, d - m is 2+6i, d + m is 4+2i and d * m is 11-2i, so no
    // two operations can be confused. The Data operation returns the memory, and an unknown
    // operation value leaves the data as it was but still succeeds.
    const C d(3, 4), m(1, -2);
    const struct {
        VNATraceMathOp op;
        C result;
    } cases[] = {
        {VNATraceMathOpOff, d},      {VNATraceMathOpDivide, d / m},   {VNATraceMathOpSubtract, d - m},
        {VNATraceMathOpAdd, d + m},  {VNATraceMathOpMultiply, d * m}, {VNATraceMathOpData, m},
        {VNATraceMathOp(9), d},
    };
    for (const auto& c : cases) {
        // Both settings must agree because data and memory share one sweep.
        for (bool interpolate : {false, true}) {
            CplxVector data = {d, d};
            ASSERT_TRUE(TraceMath(data, 1, 2, {m, m}, 1, 2, c.op, interpolate));
            EXPECT_NEAR(std::abs(data[0] - c.result), 0, 1e-12) << c.op;
            EXPECT_NEAR(std::abs(data[1] - c.result), 0, 1e-12) << c.op;
        }
    }
    // Full complex division: a zero memory gives an infinity, not a refusal.
    CplxVector data = {{1, 0}};
    // The return value tells whether the sweeps fit, not whether the results are finite.
    ASSERT_TRUE(TraceMath(data, 1, 1, {{0, 0}}, 1, 1, VNATraceMathOpDivide, false));
    EXPECT_TRUE(std::isinf(std::abs(data[0])));
}

TEST(TraceMath, InterpolatesTheMemoryPolar)
{
    // Memory of 201 points over 40 MHz..40 GHz, data at 401 points: every
    // other data point lands on a memory point, the rest halfway in polar form.
    const int memN = 201, dataN = 401;
    // Memory points are 199.8 MHz apart and data points 99.9 MHz, so data point 2 falls on memory
    // point 1.
    CplxVector mem(memN);
    // The phase stays at or below 2 radians, so no wrap at pi disturbs the interpolation.
    for (int i = 0; i < memN; ++i)
        mem[i] = std::polar(1.0 + i, 0.01 * i);
    CplxVector data = Constant(dataN, {1, 0});
    ASSERT_TRUE(TraceMath(data, 4e7, 4e10, mem, 4e7, 4e10, VNATraceMathOpData, true));
    EXPECT_NEAR(std::abs(data[0] - mem[0]), 0, 1e-12);
    EXPECT_NEAR(std::abs(data[2] - mem[1]), 0, 1e-9);
    // Halfway between magnitudes 1 and 2 and phases 0 and 0.01 lies magnitude 1.5 at phase 0.005.
    // Averaging real and imaginary parts instead would be off by about 0.0025, far outside the
    // tolerance.
    EXPECT_NEAR(std::abs(data[1] - std::polar(1.5, 0.005)), 0, 1e-9);
    EXPECT_NEAR(std::abs(data[dataN - 1] - mem[memN - 1]), 0, 1e-9); // the last point takes mem[last]

    // Data inside a one-point memory's frequency take that point.
    CplxVector one = {{5, 5}};
    // A single memory point has no spacing to interpolate over, so its value must be used
    // directly.
    ASSERT_TRUE(TraceMath(one, 1e9, 1e9, {{2, 0}}, 1e9, 1e9, VNATraceMathOpData, true));
    EXPECT_EQ(one[0], C(2, 0));
}

// ---------------------------------------------------------------------------
// Hold

TEST(TraceHold, MaxAndMinHold)
{
    VNATrace t;
    t.SetHold(VNATraceHoldMax);
    // The first sweep after SetHold is stored as it is. The second is compared point by point:
    // max(1, 3) is 3 and max(5, 2) is 5.
    t.SetTrace({1, 2}, {1, 5});
    t.SetTrace({1, 2}, {3, 2});
    EXPECT_EQ(t.y, (QVector<double>{3, 5}));
    EXPECT_FALSE(t.HoldRestartFlag);

    // A format change restarts the hold with the next sweep's data.
    t.SetFormat(VNATraceFormatLinMag);
    // These values lie below the held 3 and 5, so seeing them stored proves the restart.
    t.SetTrace({1, 2}, {0, 1});
    EXPECT_EQ(t.y, (QVector<double>{0, 1}));

    // A different point count always restarts.
    t.SetTrace({1, 2, 3}, {-1, -1, -1});
    EXPECT_EQ(t.y, (QVector<double>{-1, -1, -1}));

    // Changing the hold type restarts too: otherwise the held -1 values would win over each later
    // minimum.
    t.SetHold(VNATraceHoldMin);
    t.SetTrace({1, 2, 3}, {4, 4, 4});
    t.SetTrace({1, 2, 3}, {5, 1, 4});
    EXPECT_EQ(t.y, (QVector<double>{4, 1, 4}));

    // SetPlot does not restart a running hold.
    t.SetPlot(2);
    // Only the last point is lower than the held 4, 1, 4, so only that one changes.
    t.SetTrace({1, 2, 3}, {9, 9, 0});
    EXPECT_EQ(t.y, (QVector<double>{4, 1, 0}));

    // The x axis is always replaced.
    t.SetTrace({7, 8, 9}, {9, 9, 9});
    EXPECT_EQ(t.x, (QVector<double>{7, 8, 9}));
}

TEST(TraceHold, NoHoldOnSmithOrTransform)
{
    // Hold is bypassed in two cases: a Smith format, and a trace with its transform enabled. In
    // both, the second, lower sweep replaces the first despite max hold.
    for (bool smith : {true, false}) {
        VNATrace t;
        t.SetHold(VNATraceHoldMax);
        if (smith)
            t.SetFormat(VNATraceFormatSmithRX);
        else
            t.TransformEnabled = true;
        t.SetTrace({1, 2}, {5, 5});
        t.SetTrace({1, 2}, {1, 1});
        EXPECT_EQ(t.y, (QVector<double>{1, 1}));
        // The restart flag is cleared even though no hold took place.
        EXPECT_FALSE(t.HoldRestartFlag);
    }
    // Empty y (a format the conversion does not know) stores empty y.
    VNATrace t;
    t.SetHold(VNATraceHoldMax);
    t.SetTrace({}, {});
    t.SetTrace({}, {});
    EXPECT_TRUE(t.y.isEmpty());
}

// ---------------------------------------------------------------------------
// Smoothing

// The windowed mean of the definition: narrowing on the outer side only.
QVector<double> PlainSmooth(const QVector<double>& v, int h)
{
    QVector<double> out(v.size());
    for (int c = 0; c < v.size(); ++c) {
        // The window is cut at the array's ends: with h = 5, point 0 averages points 0 to 5.
        const int lo = std::max(0, c - h), hi = std::min(v.size() - 1, c + h);
        double sum = 0;
        for (int i = lo; i <= hi; ++i)
            sum += v[i];
        // Divides by the number of points actually summed, so cut windows are still true means.
        out[c] = sum / (hi - lo + 1);
    }
    return out;
}

TEST(TraceSmoothing, MatchesPlainWindowedMean)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-80, 10);
    // The value h is half the aperture in points: 10 percent of 101 is about 10 points, so h is 5,
    // and 1 percent of 1601 is about 16, so h is 8. In the last row the aperture exceeds the
    // trace; any h of 4 or more covers all five points from each position.
    const struct {
        int n;
        double percent;
        int h;
    } cases[] = {{101, 10, 5}, {1601, 1, 8}, {64, 50, 16}, {20, 100, 10}, {5, 1000, 5}};
    for (const auto& c : cases) {
        VNATrace t;
        t.SmoothEnabled = true;
        t.SmoothPercent = c.percent;
        // Only the length of x matters here; the window is counted in points, not in x units.
        t.x = QVector<double>(c.n, 0);
        t.y.resize(c.n);
        for (double& v : t.y)
            v = dist(rng);
        // Must be computed first, because SmoothTrace overwrites y.
        const QVector<double> expected = PlainSmooth(t.y, c.h);
        t.SmoothTrace();
        // The tolerance allows for values being added in a different order.
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(t.y[i], expected[i], 1e-10) << c.n << " " << i;
    }
}

TEST(TraceSmoothing, EndsNarrowOnTheOuterSideOnly)
{
    VNATrace t;
    t.SmoothEnabled = true;
    t.SmoothPercent = 10;
    t.x = QVector<double>(101, 0);
    t.y.resize(101);
    for (int i = 0; i < 101; ++i)
        t.y[i] = i * i;
    t.SmoothTrace();
    EXPECT_DOUBLE_EQ(t.y[0], (0 + 1 + 4 + 9 + 16 + 25) / 6.0); // points 0..5
    EXPECT_DOUBLE_EQ(t.y[1], (0 + 1 + 4 + 9 + 16 + 25 + 36) / 7.0);
    double sum = 0;
    // The last point mirrors the first: it averages six points, 95 to 100.
    for (int i = 95; i <= 100; ++i)
        sum += i * i;
    EXPECT_DOUBLE_EQ(t.y[100], sum / 6);
}

TEST(TraceSmoothing, WhenNothingHappens)
{
    // Alternating values make even the smallest averaging window visible.
    const QVector<double> y = {1, 9, 1, 9, 1, 9, 1, 9, 1, 9};
    const struct {
        const char* why;
        bool enabled;
        VNATraceFormat f;
        double percent;
    } cases[] = {
        {"off", false, VNATraceFormatLogMag, 50},
        {"aperture of 1 on 10 points", true, VNATraceFormatLogMag, 10},
        {"Smith", true, VNATraceFormatSmithGB, 50},
        {"NaN percent", true, VNATraceFormatLogMag, std::nan("")},
        {"negative percent", true, VNATraceFormatLogMag, -50},
    };
    // Each row must leave y exactly as it was. Ten percent of ten points is an aperture of one,
    // which averages a point only with itself.
    for (const auto& c : cases) {
        VNATrace t;
        t.SmoothEnabled = c.enabled;
        t.SetFormat(c.f);
        t.SmoothPercent = c.percent;
        t.x = QVector<double>(10, 0);
        t.y = y;
        t.SmoothTrace();
        EXPECT_EQ(t.y, y) << c.why;
    }
    // A huge percentage averages everything, without overflow.
    VNATrace t;
    t.SmoothEnabled = true;
    // The aperture this asks for is far beyond the range of int, so it has to be limited before
    // conversion. Five ones and five nines then average to 5 at each point.
    t.SmoothPercent = 1e300;
    t.x = QVector<double>(10, 0);
    t.y = y;
    t.SmoothTrace();
    EXPECT_EQ(t.y, QVector<double>(10, 5.0));
    // Empty data.
    t.x.clear();
    t.y.clear();
    t.SmoothTrace();
    EXPECT_TRUE(t.y.isEmpty());
}

TEST(TraceSmoothing, NonFiniteValuesSpoilOnlyTheirWindows)
{
    VNATrace t;
    t.SmoothEnabled = true;
    t.SmoothPercent = 30; // a = 3, h = 1
    t.x = QVector<double>(10, 0);
    // With h = 1 the infinity reaches points 2 to 4 and the NaN points 6 to 8; point 5 sits
    // between them and stays 1. A running sum cannot simply subtract an infinity that leaves the
    // window, since infinity minus infinity is NaN, and every later point would be spoiled.
    t.y = {1, 1, 1, kInf, 1, 1, 1, std::nan(""), 1, 1};
    t.SmoothTrace();
    EXPECT_EQ(t.y[0], 1);
    EXPECT_EQ(t.y[1], 1);
    EXPECT_EQ(t.y[2], kInf);
    EXPECT_EQ(t.y[4], kInf);
    EXPECT_EQ(t.y[5], 1);
    EXPECT_TRUE(std::isnan(t.y[6]));
    EXPECT_TRUE(std::isnan(t.y[8]));
    EXPECT_EQ(t.y[9], 1);
    // Point 1 sees both infinities, whose sum is NaN. Point 4 averages only points 3 and 4, so it
    // recovers.
    t.y = {1, kInf, -kInf, 1, 1};
    t.x = QVector<double>(5, 0);
    t.SmoothPercent = 60;
    t.SmoothTrace();
    EXPECT_TRUE(std::isnan(t.y[1]));
    EXPECT_EQ(t.y[4], 1);
}

// ---------------------------------------------------------------------------
// Statistics

TEST(TraceStatisticsFn, Ranges)
{
    const QVector<double> v = {1, 2, 3, 4};
    // The -1 start values reveal whether a call wrote its outputs.
    double mn = -1, mx = -1, mean = -1, sd = -1;
    ASSERT_TRUE(TraceStatistics(v, 0, 3, mn, mx, mean, sd));
    EXPECT_EQ(mn, 1);
    EXPECT_EQ(mx, 4);
    EXPECT_EQ(mean, 2.5);
    // The squared deviations add up to 5 and are divided by all 4 values, not by 3: this is the
    // population deviation.
    EXPECT_DOUBLE_EQ(sd, std::sqrt(1.25));

    // Start and stop are inclusive indices. A range needs at least three points, in rising order
    // and inside the array, so index 4 of four values is refused. A refused call leaves its
    // outputs alone.
    const struct {
        int start, stop;
    } invalid[] = {{0, 1}, {2, 2}, {3, 0}, {-1, 3}, {1, 4}, {0, 100}};
    for (const auto& c : invalid) {
        mn = mx = mean = sd = -1;
        EXPECT_FALSE(TraceStatistics(v, c.start, c.stop, mn, mx, mean, sd)) << c.start << ".." << c.stop;
        EXPECT_EQ(mn, -1);
        EXPECT_EQ(sd, -1);
    }
    // Three points, the values 2, 3 and 4, are just enough.
    ASSERT_TRUE(TraceStatistics(v, 1, 3, mn, mx, mean, sd));
    EXPECT_EQ(mean, 3);
}

TEST(TraceStatisticsFn, TraceRanges)
{
    VNATrace t;
    t.x = {1, 2, 3, 4, 5, 6};
    t.y = {10, 20, 30, 40, 50, 60};
    // Range limits are compared with this axis, not with t.x, whose values 1 to 6 lie far below
    // them.
    const QVector<double> axis = {1e9, 2e9, 3e9, 4e9, 5e9, 6e9};
    // The limits select the points lying inside them: 2e9 to 4.5e9 takes the points at 2, 3 and 4
    // GHz, so the maximum is 40. A range holding fewer than three points gives an invalid result
    // with min and max at 0.
    const struct {
        const char* name;
        bool autoRange;
        double lo, hi;
        bool valid;
        double min, max;
    } cases[] = {
        {"whole trace", true, 0, 0, true, 10, 60},
        {"inner range", false, 2e9, 4.5e9, true, 20, 40},
        {"range wider than the trace", false, 0, 1e12, true, 10, 60},
        {"wholly above", false, 7e9, 8e9, false, 0, 0},
        {"wholly below", false, 0, 0.5e9, false, 0, 0},
        {"two points", false, 2e9, 3e9, false, 0, 0},
    };
    for (const auto& c : cases) {
        t.StatsAutoRange = c.autoRange;
        t.StatsRangeStart = c.lo;
        t.StatsRangeStop = c.hi;
        const TraceStats st = t.GetStatistics(axis);
        EXPECT_EQ(st.valid, c.valid) << c.name;
        EXPECT_EQ(st.min, c.min) << c.name;
        EXPECT_EQ(st.max, c.max) << c.name;
    }
}

TEST(TraceStatisticsFn, SmithUsesLogMagnitudes)
{
    VNATrace t;
    t.SetFormat(VNATraceFormatSmithRX);
    // In a Smith format x and y are the real and imaginary parts. The magnitudes 0.1, 0.01 and 1
    // become -20, -40 and 0 dB. The mean is taken over the dB values; averaging the magnitudes
    // first would give about -8.6 dB instead of -20.
    t.x = {0.1, 0, 1};
    t.y = {0, 0.01, 0};
    const TraceStats st = t.GetStatistics({1, 2, 3});
    ASSERT_TRUE(st.valid);
    EXPECT_DOUBLE_EQ(st.min, -40);
    EXPECT_DOUBLE_EQ(st.max, 0);
    EXPECT_DOUBLE_EQ(st.mean, -20);
}

TEST(TraceStatisticsFn, BadAxesStayInvalid)
{
    VNATrace t;
    t.x = {1, 2, 3};
    t.y = {1, 2, 3};
    EXPECT_FALSE(t.GetStatistics({}).valid);
    EXPECT_FALSE(t.GetStatistics({1, 2, 3, 4, 5}).valid); // longer than y
    // The format is set directly to an unknown value and the trace emptied, so the three-point
    // axis has no y values to match.
    t.Format = VNATraceFormat(11);
    t.x.clear();
    t.y.clear();
    EXPECT_FALSE(t.GetStatistics({1, 2, 3}).valid);
    t.SetFormat(VNATraceFormatSmithGB);
    // Smith statistics need both parts of each point, so a y shorter than x must be refused.
    t.x = {1, 2, 3};
    t.y = {1};
    EXPECT_FALSE(t.GetStatistics({1, 2, 3}).valid);
    // An invalid result still has defined contents: mean and deviation are 0.
    const TraceStats st = t.GetStatistics({});
    EXPECT_EQ(st.mean, 0);
    EXPECT_EQ(st.stdDev, 0);
}

} // namespace
