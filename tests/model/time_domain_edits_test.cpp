// The time-window, gate and low-pass grid arithmetic behind the time-domain
// controls. Expected values are worked out by hand from the rules: the
// asymmetric start and stop clamps, centre and span edits that clamp each end
// on its own, and the 40 MHz harmonic grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "linear_stimulus.h"
#include "time_domain_edits.h"
#include "vna_stimulus.h"

namespace {

constexpr double ns = 1e-9;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Names the edited control, so that one case table can drive the four window functions through
// Apply.
enum class Edit { Start, Stop, Center, Span };

std::optional<TimeSpan> Apply(Edit edit, TimeSpan window, TimeSpan full, double v)
{
    // No default label, so a compiler can warn when an enumerator has no case. The return after
    // the switch is reached only by a value outside the enumeration.
    switch (edit) {
    case Edit::Start:
        return TimeWindowWithStart(window, full, v);
    case Edit::Stop:
        return TimeWindowWithStop(window, full, v);
    case Edit::Center:
        return TimeWindowWithCenter(window, full, v);
    case Edit::Span:
        return TimeWindowWithSpan(window, full, v);
    }
    return std::nullopt;
}

TEST(TimeWindowEdits, ClampIntoTheFullRange)
{
    // Deliberately lopsided: with ends at -10 and 20 ns, a clamp against the wrong end or a
    // mirrored sign changes the expected result.
    const TimeSpan full{-10 * ns, 20 * ns};
    const TimeSpan window{-5 * ns, 5 * ns};
    const TimeSpan none{0, 0};
    struct Case {
        const char* what;
        Edit edit;
        TimeSpan window;
        TimeSpan full;
        double value;
        TimeSpan expected;
    };
    // Centre edits keep the width, then clamp each end alone. The window is 10 ns wide, so centre
    // -8 ns asks for -13 to -3 ns and gets -10 to -3 ns; centre 18 ns asks for 13 to 23 ns and
    // gets 13 to 20 ns. Span 100 ns about centre 0 asks for -50 to 50 ns and becomes the full
    // range. On the broken window 5 ns minus NaN has no finite width, so both ends are expected
    // from the full range although the stop itself was finite.
    const Case cases[] = {
        {"start inside", Edit::Start, window, full, -2 * ns, {-2 * ns, 5 * ns}},
        {"start below the full start", Edit::Start, window, full, -50 * ns, {-10 * ns, 5 * ns}},
        {"start above the stop", Edit::Start, window, full, 8 * ns, {5 * ns, 5 * ns}},
        {"stop inside", Edit::Stop, window, full, 3 * ns, {-5 * ns, 3 * ns}},
        {"stop below the start", Edit::Stop, window, full, -7 * ns, {-5 * ns, -5 * ns}},
        {"stop above the full stop", Edit::Stop, window, full, 50 * ns, {-5 * ns, 20 * ns}},
        {"centre inside", Edit::Center, window, full, 2 * ns, {-3 * ns, 7 * ns}},
        {"centre near the start shrinks the span", Edit::Center, window, full, -8 * ns, {-10 * ns, -3 * ns}},
        {"centre near the stop shrinks the span", Edit::Center, window, full, 18 * ns, {13 * ns, 20 * ns}},
        {"span inside", Edit::Span, window, full, 4 * ns, {-2 * ns, 2 * ns}},
        {"span beyond the full range", Edit::Span, window, full, 100 * ns, {-10 * ns, 20 * ns}},
        // A transform that cannot be computed has the range (0, 0).
        {"no range: start", Edit::Start, none, none, 3 * ns, {0, 0}},
        {"no range: stop", Edit::Stop, none, none, -3 * ns, {0, 0}},
        {"no range: centre", Edit::Center, window, none, 2 * ns, {0, 0}},
        {"no range: span", Edit::Span, window, none, 4 * ns, {0, 0}},
        // The start clamp looks at the present stop only, as the rule says.
        {"no range: start below a stop outside it", Edit::Start, window, none, 3 * ns, {3 * ns, 5 * ns}},
        // A window end a file made non-finite falls back to the full range's.
        {"centre on a broken window", Edit::Center, {kNaN, 5 * ns}, full, 0, {-10 * ns, 20 * ns}},
        {"span on an endless window", Edit::Span, {-kInf, kInf}, full, 4 * ns, {-10 * ns, 20 * ns}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TimeSpan> got = Apply(c.edit, c.window, c.full, c.value);
        // Each value in the table is finite, so a result is required even for a broken window or
        // an empty range; it also guards the dereferences below.
        ASSERT_TRUE(got);
        // The tolerance is a 1e-12 part of a nanosecond, enough for the rounding of products such
        // as -5 * ns and far below any step between cases.
        EXPECT_NEAR(got->start, c.expected.start, 1e-21);
        EXPECT_NEAR(got->stop, c.expected.stop, 1e-21);
    }
}

TEST(TimeWindowEdits, NonFiniteValuesStoreNothing)
{
    // Range and window are both valid here, so an empty result can come only from the edited
    // value.
    const TimeSpan full{-10 * ns, 20 * ns};
    const TimeSpan window{-5 * ns, 5 * ns};
    for (Edit edit : {Edit::Start, Edit::Stop, Edit::Center, Edit::Span})
        for (double v : {kNaN, kInf, -kInf}) {
            // A scoped enumeration has no stream output of its own, hence the cast to int.
            SCOPED_TRACE(testing::Message() << "edit " << int(edit) << " value " << v);
            EXPECT_FALSE(Apply(edit, window, full, v));
        }
}

TEST(GateEdits, KeepSpanOrCentreWithoutClampingOrOrdering)
{
    struct Case {
        const char* what;
        bool center; // else span
        TimeSpan gate;
        double value;
        TimeSpan expected;
    };
    // Gates may lie anywhere and run backwards. Moving the reversed gate 5 to -5 ns to centre 10
    // ns keeps its span of -10 ns and gives 15 to 5 ns. A span of -2 ns about centre 5 ns gives 6
    // to 4 ns, while a span of 4 ns turns the reversed gate into the ordered -2 to 2 ns.
    const Case cases[] = {
        {"centre keeps the span", true, {-5 * ns, 5 * ns}, 100 * ns, {95 * ns, 105 * ns}},
        {"centre keeps a negative span", true, {5 * ns, -5 * ns}, 10 * ns, {15 * ns, 5 * ns}},
        {"span keeps the centre", false, {0, 10 * ns}, 40 * ns, {-15 * ns, 25 * ns}},
        {"span of a reversed gate", false, {5 * ns, -5 * ns}, 4 * ns, {-2 * ns, 2 * ns}},
        {"negative span", false, {0, 10 * ns}, -2 * ns, {6 * ns, 4 * ns}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The gate functions return a plain TimeSpan, not an optional as the window edits do, so
        // there is no refused edit to check.
        const TimeSpan got = c.center ? GateWithCenter(c.gate, c.value) : GateWithSpan(c.gate, c.value);
        EXPECT_NEAR(got.start, c.expected.start, 1e-21);
        EXPECT_NEAR(got.stop, c.expected.stop, 1e-21);
    }
}

TEST(LowpassGrid, EveryBranch)
{
    constexpr double MHz = 1e6;
    constexpr double GHz = 1e9;
    struct Case {
        const char* what;
        VNAStimulus stim;
        std::optional<LowpassGrid> expected;
        // Enables the rebuild check at the end of the loop. It has no effect where no grid is
        // expected, because the loop moves on before using it.
        bool compatible; // the result lies on the low-pass grid
    };
    // About 199 MHz. Used as both start and step it puts harmonic 201 exactly on 40 GHz.
    const double s201 = 40 * GHz / 201;
    // Where stop / points is under 40 MHz the step is 40 MHz and the count is the whole steps in
    // the stop: 1.01 GHz / 40 MHz = 25.25 gives 25 points ending at 1 GHz. Counts of 0 or 1 are
    // raised to 2, hence 80 MHz. For a 50 GHz stop the count is 50 GHz / 40 MHz = 1250 while the
    // stop is cut to 40 GHz, which is harmonic 1000, so the result is off the grid. For 3000 GHz
    // the count of 75000 is capped at 64001.
    const Case cases[] = {
        {"already compatible", LinearStimulus(40 * MHz, 40 * GHz, 1000), std::nullopt, false},
        {"start within 1 Hz of the step", LinearStimulus(40 * MHz + 0.5, 40 * GHz, 1000), std::nullopt, false},
        // The first worked example: the step of at least 40 MHz becomes the start.
        {"40 GHz, 201 points", LinearStimulus(40 * MHz, 40 * GHz, 201),
         LowpassGrid{s201, 40 * GHz, (40 * GHz + s201) / 2, 40 * GHz * 200 / 201, 201}, true},
        {"below 40 MHz, n of 1", LinearStimulus(10.1 * MHz, 50 * MHz, 201),
         LowpassGrid{40 * MHz, 80 * MHz, 60 * MHz, 40 * MHz, 2}, true},
        {"below 40 MHz, n of 0", LinearStimulus(1 * MHz, 30 * MHz, 11), LowpassGrid{40 * MHz, 80 * MHz, 60 * MHz, 40 * MHz, 2},
         true},
        // The second worked example.
        {"1 GHz, 201 points", LinearStimulus(40 * MHz, 1 * GHz, 201),
         LowpassGrid{40 * MHz, 1 * GHz, 520 * MHz, 960 * MHz, 25}, true},
        {"1.01 GHz cut to 25 harmonics", LinearStimulus(40 * MHz, 1.01 * GHz, 401),
         LowpassGrid{40 * MHz, 1 * GHz, 520 * MHz, 960 * MHz, 25}, true},
        // Only files bring these stops; the sweep is cut back to 40 GHz.
        {"stop beyond 40 GHz", LinearStimulus(100 * MHz, 50 * GHz, 2001),
         LowpassGrid{40 * MHz, 40 * GHz, 20.02 * GHz, 39.96 * GHz, 1250}, false},
        {"beyond 64001 harmonics", LinearStimulus(100 * MHz, 3000 * GHz, 100000),
         LowpassGrid{40 * MHz, 40 * GHz, 20.02 * GHz, 39.96 * GHz, 64001}, false},
        {"stop not finite", LinearStimulus(100 * MHz, kInf, 201), std::nullopt, false},
        {"stop NaN", LinearStimulus(100 * MHz, kNaN, 201), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<LowpassGrid> got = LowpassGridFor(c.stim);
        // Both must hold a grid or both be empty; after this, testing got alone is enough to
        // dereference either.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got)
            continue;
        // A thousandth of a hertz, on frequencies up to 40 GHz.
        EXPECT_NEAR(got->start, c.expected->start, 1e-3);
        EXPECT_NEAR(got->stop, c.expected->stop, 1e-3);
        EXPECT_NEAR(got->center, c.expected->center, 1e-3);
        EXPECT_NEAR(got->span, c.expected->span, 1e-3);
        EXPECT_EQ(got->points, c.expected->points);
        if (c.compatible) {
            // Only start, stop and points go into the new sweep, because centre and span follow
            // from start and stop.
            VNAStimulus rebuilt = LinearStimulus(got->start, got->stop, got->points);
            EXPECT_TRUE(rebuilt.IsTDLowpassCompatible());
            EXPECT_FALSE(LowpassGridFor(rebuilt)) << "a rebuilt grid needs no second pass";
        }
    }
}

} // namespace
