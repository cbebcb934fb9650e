// The per-update trace processing at the sweep sizes of the instrument: each
// step runs for every trace after every sweep update (every 16 ms), after
// the channel's correction and port extension (measured here too).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "cal_solt.h"
#include "vna_calibration.h"
#include "vna_meas.h"
#include "vna_port_extension.h"

namespace {

constexpr double kPi = 3.141592653589793;
using cplxv = std::complex<double>;

// Frequencies in Hz and the response at the same index; both arrays have the same length.
struct Sweep {
    QVector<double> f;
    CplxVector s;
};

// A band-pass response with a linear phase and a little noise.
Sweep MakeSweep(int n, unsigned seed = 3)
{
    // Needs at least two points, since the step divides by n - 1. The grid runs from 1 to 2 GHz
    // with both ends included: 201 points are 5 MHz apart.
    Sweep w;
    w.f.resize(n);
    w.s.resize(n);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.002);
    for (int i = 0; i < n; ++i) {
        const double f = 1e9 + i * (1e9 / (n - 1));
        const double u = (f - 1.5e9) / 1e8;
        // u is the distance from 1.5 GHz in units of 100 MHz. At 1.6 GHz it is 1 and the magnitude
        // 0.707, about -3 dB; at 2 GHz it is 5 and the magnitude 0.008, where the noise of 0.002
        // shows clearly in decibels.
        const double mag = 1.0 / std::sqrt(1.0 + std::pow(u, 6)) + noise(rng);
        w.f[i] = f;
        // A constant delay of 5 ns, so the phase turns five times over the sweep. Even at 201
        // points that is only 9 degrees per step, far below the 180 at which unwrapping becomes
        // ambiguous.
        w.s[i] = std::polar(mag, -2.0 * kPi * f * 5e-9);
    }
    return w;
}

// Shared by the benchmarks below, whose range(0) is therefore always the number of points.
void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {201, 1601, 16001, 64001})
        b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

using Conversion = void (*)(const QVector<double>& f, const CplxVector& s, QVector<double>& x, QVector<double>& y);

void BM_Conversion(benchmark::State& st, Conversion convert)
{
    const Sweep w = MakeSweep(int(st.range(0)));
    // Kept across passes, so after the first one the conversions can reuse the memory, as long as
    // they do not release it.
    QVector<double> x, y;
    for (auto _ : st) {
        convert(w.f, w.s, x, y);
        benchmark::DoNotOptimize(y.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK_CAPTURE(BM_Conversion, LogMag, SParamToLogMag)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Conversion, UnwrappedPhase, SParamToUnwrappedPhaseDeg)->Apply(Sizes);
// Adapts the five-argument function to the Conversion signature. The lambda captures nothing and
// so converts to a plain function pointer; the added argument is the grid's constant step, taken
// from the first two points.
BENCHMARK_CAPTURE(BM_Conversion, GroupDelay,
                  [](const QVector<double>& f, const CplxVector& s, QVector<double>& x, QVector<double>& y) {
                      SParamToGroupDelay(f, s, x, y, f[1] - f[0]);
                  })
    ->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Conversion, PhaseDeg, SParamToPhaseDeg)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Conversion, Smith, SParamToSmith)->Apply(Sizes);

// Converted data as the trace computation hands them to the trace.
void LogMagOf(const Sweep& w, QVector<double>& x, QVector<double>& y)
{
    SParamToLogMag(w.f, w.s, x, y);
}

void BM_SetTraceMaxHold(benchmark::State& st)
{
    const Sweep w = MakeSweep(int(st.range(0)));
    QVector<double> x, y;
    LogMagOf(w, x, y);
    VNATrace t;
    t.SetHold(VNATraceHoldMax);
    // Set once before timing, so that the first timed pass already meets held data like the later
    // ones. The same values come in each time, so the maximum stays as it is.
    t.SetTrace(x, y);
    for (auto _ : st) {
        t.SetTrace(x, y);
        benchmark::DoNotOptimize(t.y.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_SetTraceMaxHold)->Apply(Sizes);

void BM_Smooth(benchmark::State& st, double percent)
{
    const Sweep w = MakeSweep(int(st.range(0)));
    QVector<double> x, y;
    LogMagOf(w, x, y);
    VNATrace t;
    t.SmoothEnabled = true;
    t.SmoothPercent = percent;
    for (auto _ : st) {
        st.PauseTiming();
        // Puts the unsmoothed values back, since otherwise each pass would smooth the result of
        // the one before. Only SmoothTrace is timed.
        t.SetTrace(x, y);
        st.ResumeTiming();
        t.SmoothTrace();
        benchmark::DoNotOptimize(t.y.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK_CAPTURE(BM_Smooth, 1pct, 1.0)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Smooth, 10pct, 10.0)->Apply(Sizes);

void BM_Statistics(benchmark::State& st)
{
    const Sweep w = MakeSweep(int(st.range(0)));
    VNATrace t;
    // Fills the trace's arrays directly, without SetTrace, so no hold is involved.
    LogMagOf(w, t.x, t.y);
    t.StatsAutoRange = false;
    // Covers the middle 60 percent of the 1 to 2 GHz sweep, roughly 121 of 201 points. The items
    // counted below are still all points of the sweep.
    t.StatsRangeStart = 1.2e9;
    t.StatsRangeStop = 1.8e9;
    for (auto _ : st) {
        const TraceStats s = t.GetStatistics(w.f);
        benchmark::DoNotOptimize(s);
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_Statistics)->Apply(Sizes);

void BM_SortedPeakList(benchmark::State& st)
{
    // Several noise draws in turn: one repeated trace would let the branch
    // predictor learn it and flatter the small sizes.
    std::vector<QVector<double>> traces;
    // All sixteen traces are converted before the loop, so neither the noise nor the logarithm is
    // timed.
    for (unsigned seed = 0; seed < 16; ++seed) {
        QVector<double> x, y;
        LogMagOf(MakeSweep(int(st.range(0)), seed), x, y);
        traces.push_back(y);
    }
    size_t next = 0;
    for (auto _ : st) {
        // Takes the traces in turn: pass 17 uses the first one again.
        const QVector<Peak> peaks = GetSortedPeakList(traces[next++ % traces.size()], -100.0, 0.01);
        benchmark::DoNotOptimize(peaks.constData());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_SortedPeakList)->Apply(Sizes);

// Flat data: every interior point is a candidate, the worst case for a walk.
void BM_SortedPeakListFlat(benchmark::State& st)
{
    const QVector<double> y(int(st.range(0)), 0.0);
    for (auto _ : st) {
        const QVector<Peak> peaks = GetSortedPeakList(y, -100.0, 3.0);
        benchmark::DoNotOptimize(peaks.constData());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_SortedPeakListFlat)->Apply(Sizes);

// Places marker i at 1 GHz plus i times 62.5 MHz, which puts the sixteenth at 1.9375 GHz, still
// inside the sweep. Markers 0, 4, 8 and 12 search for the maximum.
void SixteenMarkers(VNATrace& t)
{
    for (int i = 0; i < kNumMarkers; ++i) {
        VNAMarker& m = t.Markers[size_t(i)];
        m.Enabled = true;
        m.F = 1e9 + i * 6.25e7;
        // A few track the maximum, the rest follow their frequency.
        m.Tracking = i % 4 == 0 ? VNAMarkerTrackingFunctionMax : VNAMarkerTrackingFunctionOff;
    }
}

void BM_UpdateMarkers16(benchmark::State& st)
{
    const Sweep w = MakeSweep(int(st.range(0)));
    VNATrace t;
    LogMagOf(w, t.x, t.y);
    SixteenMarkers(t);
    for (auto _ : st) {
        // The markers keep their state between passes, so each update starts from the positions
        // the last one left.
        t.UpdateMarkers();
        benchmark::DoNotOptimize(t.Markers.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_UpdateMarkers16)->Apply(Sizes);

// The chain for one trace after one update: conversion, hold, smoothing,
// bandwidth search, statistics and sixteen markers.
void BM_WholeChain(benchmark::State& st)
{
    const Sweep w = MakeSweep(int(st.range(0)));
    VNATrace t;
    t.SetHold(VNATraceHoldMax);
    t.SmoothEnabled = true;
    t.SmoothPercent = 1.0;
    t.StatsEnabled = true;
    t.BWSearchEnabled = true;
    SixteenMarkers(t);
    QVector<double> x, y;
    for (auto _ : st) {
        SParamToLogMag(w.f, w.s, x, y);
        // The order matters from here on: SetTrace brings in new data, SmoothTrace changes them,
        // and the bandwidth search, statistics and markers then work on the smoothed trace.
        t.SetTrace(x, y);
        t.SmoothTrace();
        t.PerformBandwidthSearch();
        t.Stats = t.GetStatistics(w.f);
        t.UpdateMarkers();
        benchmark::DoNotOptimize(t.y.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_WholeChain)->Apply(Sizes);

// ---------------------------------------------------------------------------
// The channel's part of an update, once per sweep update whatever the number
// of traces: the SOLT correction (both sets, HDR blend) and port extension.

VNAStimulus ChannelStimulus(int n)
{
    // The same 1 to 2 GHz grid as MakeSweep, so a sweep and a calibration of equal n match point
    // for point.
    VNAStimulus s;
    s.StartFreq = 1e9;
    s.StopFreq = 2e9;
    s.SweepPoints = n;
    return s;
}

// A built SOLT calibration: ideal standards measured through a fixed error
// box, so the terms are those of a real build.
VNACalibration BuiltSOLT(int n)
{
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOLT, 0);
    cal.SetStimulus(ChannelStimulus(n));
    // Reflection coefficients of the ideal short, open and load, in that order.
    const cplxv ideal[3] = {-1.0, 1.0, 0.0};
    // What a port with errors reads for a true reflection a: an offset of 0.05k, a gain of 0.9 and
    // a mismatch of 0.1k on the imaginary axis. The load (a = 0) reads just the offset, 0.05 on
    // the first port and 0.1 on the second; the short on the first port reads about -0.84 + 0.09i.
    const auto port = [&](cplxv a, double k) { return 0.05 * k + 0.9 * a / (1.0 - cplxv(0.0, 0.1 * k) * a); };
    // Sets 0 to 2 are the first port's standards and 3 to 5 the second's. Each is constant over
    // frequency, and the HDR sets get the same values.
    for (int k = 0; k < 3; ++k) {
        cal.MS[k] = cal.MS_HDR[k] = CplxVector(n, port(ideal[k], 1.0));
        cal.MS[3 + k] = cal.MS_HDR[3 + k] = CplxVector(n, port(ideal[k], 2.0));
    }
    // The last four of the ten sets: two small values and two near 0.8, as the reflections and
    // transmissions of a connection between the ports would read.
    cal.MS[6] = cal.MS_HDR[6] = CplxVector(n, cplxv(0.05, 0.0));
    cal.MS[7] = cal.MS_HDR[7] = CplxVector(n, cplxv(0.8, 0.1));
    cal.MS[8] = cal.MS_HDR[8] = CplxVector(n, cplxv(0.8, -0.1));
    cal.MS[9] = cal.MS_HDR[9] = CplxVector(n, cplxv(0.1, 0.0));
    cal.loaded = true;
    // Comes last because it works from the type, stimulus and measurements set above.
    cal.BuildCorrections(cal.stimulus);
    return cal;
}

// All eight arrays carry the same response, so the HDR blend has a full second set to work on.
SParametersRaw RawSweep(const Sweep& w)
{
    SParametersRaw raw;
    raw.Resize(w.s.size());
    raw.S11 = raw.S11HDR = w.s;
    raw.S21 = raw.S21HDR = w.s;
    raw.S12 = raw.S12HDR = w.s;
    raw.S22 = raw.S22HDR = w.s;
    return raw;
}

// The two ports differ on purpose of coverage: the first has two loss points, the second only one,
// and both share the loss at DC. A delay of 120 ps is 86.4 degrees of phase at 2 GHz, counted one
// way.
VNAPortExtension Extension()
{
    VNAPortExtension ext;
    ext.Enabled = true;
    ext.Delay[0] = 120e-12;
    ext.Delay[1] = 95e-12;
    ext.IncludePoint1[0] = ext.IncludePoint1[1] = true;
    ext.LossPoint1[0] = 0.4;
    ext.LossPoint1[1] = 0.3;
    ext.IncludePoint2[0] = true;
    ext.FreqPoint2[0] = 2e9;
    ext.LossPoint2[0] = 0.6;
    ext.LossDC = 0.05;
    return ext;
}

void BM_PortExtension(benchmark::State& st, bool losses)
{
    const int n = int(st.range(0));
    const Sweep w = MakeSweep(n);
    SParameters s;
    s.S11 = s.S21 = s.S12 = s.S22 = w.s;
    const VNAStimulus stim = ChannelStimulus(n);
    VNAPortExtension ext = Extension();
    if (!losses) {
        ext.IncludePoint1[0] = ext.IncludePoint1[1] = false;
        ext.LossDC = 0.0;
    }
    for (auto _ : st) {
        // The extension changes its argument, so each pass starts from a new copy; applied again
        // to its own output, the phase shift would add up. The copy is part of the time.
        SParameters work = s;
        ApplyPortExtension(work, stim, ext);
        benchmark::DoNotOptimize(work.S21.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK_CAPTURE(BM_PortExtension, delays, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_PortExtension, delays_and_losses, true)->Apply(Sizes);

void BM_ChannelCorrection(benchmark::State& st)
{
    const int n = int(st.range(0));
    const Sweep w = MakeSweep(n);
    const VNACalibration cal = BuiltSOLT(n);
    const SParametersRaw raw = RawSweep(w);
    const VNAPortExtension ext = Extension();
    for (auto _ : st) {
        // Returns a new set of arrays on every pass, so their allocation is included, unlike in
        // the variant below that keeps them.
        SParameters s = cal.ApplyCorrections(raw, true);
        ApplyPortExtension(s, cal.stimulus, ext);
        benchmark::DoNotOptimize(s.S21.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_ChannelCorrection)->Apply(Sizes);

// The same into arrays kept from update to update, as the trace computation
// does it (there in parts on several threads; here on one).
void BM_ChannelCorrectionKept(benchmark::State& st)
{
    const int n = int(st.range(0));
    const Sweep w = MakeSweep(n);
    const VNACalibration cal = BuiltSOLT(n);
    const SParametersRaw raw = RawSweep(w);
    const VNAPortExtension ext = Extension();
    SParameters s;
    // Must be sized beforehand, because the range 0 to s.Size() is taken from it: an empty s would
    // leave nothing to correct.
    s.Resize(cal.CorrectedPoints(raw, true));
    for (auto _ : st) {
        // Writes the whole range from raw again, which is why the extension on the next line does
        // not pile up from pass to pass.
        cal.ApplyCorrections(raw, s, 0, s.Size());
        ApplyPortExtension(s, cal.stimulus, ext, 0, s.Size());
        benchmark::DoNotOptimize(s.S21.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_ChannelCorrectionKept)->Apply(Sizes);

// One update with a single trace on the channel: correction, port
// extension and the trace's whole chain.
void BM_UpdateOneTrace(benchmark::State& st)
{
    // Calibration, raw data and trace settings are prepared once; the loop holds only what an
    // update repeats.
    const int n = int(st.range(0));
    const Sweep w = MakeSweep(n);
    const VNACalibration cal = BuiltSOLT(n);
    const SParametersRaw raw = RawSweep(w);
    const VNAPortExtension ext = Extension();
    VNATrace t;
    t.SetHold(VNATraceHoldMax);
    t.SmoothEnabled = true;
    t.SmoothPercent = 1.0;
    t.StatsEnabled = true;
    t.BWSearchEnabled = true;
    SixteenMarkers(t);
    QVector<double> x, y;
    for (auto _ : st) {
        SParameters s = cal.ApplyCorrections(raw, true);
        ApplyPortExtension(s, cal.stimulus, ext);
        // Only S21 goes on to the trace, though the correction and extension have worked on the
        // whole set. The frequencies of w fit because the calibration uses the same grid.
        SParamToLogMag(w.f, s.S21, x, y);
        t.SetTrace(x, y);
        t.SmoothTrace();
        t.PerformBandwidthSearch();
        t.Stats = t.GetStatistics(w.f);
        t.UpdateMarkers();
        benchmark::DoNotOptimize(t.y.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_UpdateOneTrace)->Apply(Sizes);

} // namespace
