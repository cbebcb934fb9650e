#pragma once
// The arithmetic behind the time-domain and gating controls: edits of a
// displayed time window against the transform's full range, edits of a
// gate's centre and span, and the linear grid the low-pass transforms
// accept. Plain values in, plain values out; callers store the results.
#include <optional>

class VNAStimulus;

// A span of time in seconds, [start, stop]; stop may lie below start.
struct TimeSpan {
    double start = 0.0;
    double stop = 0.0;
};

// The four edits of a transform's displayed window. Each answers nothing for
// a value that is not finite. A window end that cannot be computed (the
// current window came from a file with a non-finite end) falls back to that
// end of the full range, so the result is always finite.
//
// A start below the full start becomes the full start, else the smaller of
// it and the current stop.
std::optional<TimeSpan> TimeWindowWithStart(TimeSpan window, TimeSpan full, double start);
// A stop below the current start becomes the start, else the smaller of it
// and the full stop.
std::optional<TimeSpan> TimeWindowWithStop(TimeSpan window, TimeSpan full, double stop);
// The current span moved to centre, then each end clamped into the full
// range on its own: near an edge the span shrinks.
std::optional<TimeSpan> TimeWindowWithCenter(TimeSpan window, TimeSpan full, double center);
// The current centre kept with the new span, each end then clamped into the
// full range on its own.
std::optional<TimeSpan> TimeWindowWithSpan(TimeSpan window, TimeSpan full, double span);

// A gate's edits: nothing clamped, nothing ordered.
TimeSpan GateWithCenter(TimeSpan gate, double center);
TimeSpan GateWithSpan(TimeSpan gate, double span);

// A linear sweep whose start equals its step, so that it lies on the
// harmonic grid of the low-pass transforms.
struct LowpassGrid {
    double start = 0.0;
    double stop = 0.0;
    double center = 0.0;
    double span = 0.0;
    int points = 0;
};

// The grid that replaces stim's frequencies and points; nothing when stim is
// already low-pass compatible, when its start lies within 1 Hz of its step,
// or when its stop is not finite or it has no points (no grid can be built
// from those). In the 40 MHz-step branch a stop beyond the instrument's
// 40 GHz (only files bring one) is cut back to 40 GHz.
std::optional<LowpassGrid> LowpassGridFor(const VNAStimulus& stim);
