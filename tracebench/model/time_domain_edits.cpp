/*
 * Window edits first refuse a value that is not finite, then compute new ends, then pass them
 * through Finite, which repairs an end inherited from a broken window. The centre and span edits
 * borrow the unclamped gate arithmetic and clamp its result afterwards. LowpassGridFor stands
 * apart: it turns a stimulus into a sweep whose start equals its step, keeping stop and point
 * count when the step is wide enough and otherwise counting 40 MHz harmonics.
 */
#include "time_domain_edits.h"

#include <algorithm>
#include <cmath>

#include "vna_stimulus.h"

namespace {

// The harmonic spacing of the low-pass grid, and the instrument's band.
constexpr double kLowpassStep = 40e6;  // Hz
constexpr double kMaxStop = 40e9;      // Hz
constexpr double kMaxStopCenter = 20.02e9;
constexpr double kMaxStopSpan = 39.96e9;
constexpr int kMaxPoints = 64001;
constexpr int kMinGridPoints = 2;
// Two grid points: 40 MHz and 80 MHz.
constexpr double kMinGridStop = kLowpassStep * kMinGridPoints;
constexpr double kFreqTolerance = 1.0; // Hz

// v into [lo, hi] (lo <= hi); NaN stays NaN.
double Within(double v, double lo, double hi)
{
    // v has to be the first argument of both calls: they return it when a comparison with NaN is
    // false, which lets Finite see the NaN later.
    return std::min(std::max(v, lo), hi);
}

// Non-finite ends replaced by the full range's.
TimeSpan Finite(TimeSpan w, TimeSpan full)
{
    if (!std::isfinite(w.start))
        w.start = full.start;
    if (!std::isfinite(w.stop))
        w.stop = full.stop;
    return w;
}

// Each end of w clamped into the full range on its own.
TimeSpan ClampedEnds(TimeSpan w, TimeSpan full)
{
    // An infinite end is already clamped to an edge here, so Finite has just NaN left to replace.
    return Finite({Within(w.start, full.start, full.stop), Within(w.stop, full.start, full.stop)}, full);
}

} // namespace

std::optional<TimeSpan> TimeWindowWithStart(TimeSpan window, TimeSpan full, double start)
{
    if (!std::isfinite(start))
        return std::nullopt;
    // A start past the stop collapses the window: 8 ns against 2 to 6 ns gives 6 to 6 ns.
    window.start = start < full.start ? full.start : std::min(start, window.stop);
    return Finite(window, full);
}

std::optional<TimeSpan> TimeWindowWithStop(TimeSpan window, TimeSpan full, double stop)
{
    if (!std::isfinite(stop))
        return std::nullopt;
    window.stop = stop < window.start ? window.start : std::min(stop, full.stop);
    return Finite(window, full);
}

std::optional<TimeSpan> TimeWindowWithCenter(TimeSpan window, TimeSpan full, double center)
{
    if (!std::isfinite(center))
        return std::nullopt;
    // With a full range of -10 to 10 ns, moving 0 to 8 ns to centre 8 ns gives 4 to 12, clamped to
    // 4 to 10 ns.
    return ClampedEnds(GateWithCenter(window, center), full);
}

std::optional<TimeSpan> TimeWindowWithSpan(TimeSpan window, TimeSpan full, double span)
{
    if (!std::isfinite(span))
        return std::nullopt;
    return ClampedEnds(GateWithSpan(window, span), full);
}

TimeSpan GateWithCenter(TimeSpan gate, double center)
{
    // The half span keeps its sign, so a reversed gate stays reversed: 6 to 2 ns centred on 10 ns
    // becomes 12 to 8 ns.
    const double half = (gate.stop - gate.start) / 2.0;
    return {center - half, center + half};
}

TimeSpan GateWithSpan(TimeSpan gate, double span)
{
    const double middle = (gate.start + gate.stop) / 2.0;
    // A negative span reverses the ends: -4 ns around 5 ns gives start 7 and stop 3 ns.
    return {middle - span / 2.0, middle + span / 2.0};
}

std::optional<LowpassGrid> LowpassGridFor(const VNAStimulus& stim)
{
    if (stim.IsTDLowpassCompatible() || std::fabs(stim.StartFreq - stim.StepSize()) < kFreqTolerance)
        return std::nullopt;
    const double f = stim.StopFreq;
    if (!std::isfinite(f) || stim.SweepPoints < 1)
        return std::nullopt;

    LowpassGrid grid;
    // With start equal to step, the last point lies at points * s, which is the old stop. For 8
    // GHz and 200 points s is 40 MHz, the centre 4.02 GHz and the span 7.96 GHz.
    const double s = f / stim.SweepPoints;
    if (s >= kLowpassStep) {
        grid.start = s;
        grid.stop = f;
        grid.center = (f + s) / 2.0;
        grid.span = f - s;
        grid.points = stim.SweepPoints;
        return grid;
    }

    grid.start = kLowpassStep;
    // Compared in double: a file's stop may give a count far beyond an int.
    const double n = std::trunc(f / kLowpassStep);
    // Zero and negative stops land here too, as does 79 MHz, where n is 1.
    if (!(n > 1.0)) {
        grid.points = kMinGridPoints;
        grid.stop = kMinGridStop;
    } else if (n > kMaxPoints) {
        grid.points = kMaxPoints;
        grid.stop = kMaxStop;
    } else {
        // The branches above leave 1 < n <= 64001, so the cast cannot overflow. A 1 GHz stop gives
        // 25 points.
        grid.points = static_cast<int>(n);
        grid.stop = std::min(n * kLowpassStep, kMaxStop);
    }
    // Exact comparison works because the capped stop is this very constant.
    if (grid.stop == kMaxStop) {
        grid.center = kMaxStopCenter;
        grid.span = kMaxStopSpan;
    } else {
        grid.center = (grid.stop + kLowpassStep) / 2.0;
        grid.span = grid.stop - kLowpassStep;
    }
    return grid;
}
