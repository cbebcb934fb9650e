// The per-update trace processing at the sweep sizes of the instrument: each
// step runs for every trace after every sweep update (every 16 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "vna_meas.h"

namespace {

constexpr double kPi = 3.141592653589793;

struct Sweep {
    QVector<double> f;
    CplxVector s;
};

// A band-pass response with a linear phase and a little noise.
Sweep MakeSweep(int n, unsigned seed = 3)
{
    Sweep w;
    w.f.resize(n);
    w.s.resize(n);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.002);
    for (int i = 0; i < n; ++i) {
        const double f = 1e9 + i * (1e9 / (n - 1));
        const double u = (f - 1.5e9) / 1e8;
        const double mag = 1.0 / std::sqrt(1.0 + std::pow(u, 6)) + noise(rng);
        w.f[i] = f;
        w.s[i] = std::polar(mag, -2.0 * kPi * f * 5e-9);
    }
    return w;
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1601, 16001, 64001})
        b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

void BM_LogMag(benchmark::State& st)
{
    const Sweep w = MakeSweep(int(st.range(0)));
    QVector<double> x, y;
    for (auto _ : st) {
        SParamToLogMag(w.f, w.s, x, y);
        benchmark::DoNotOptimize(y.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_LogMag)->Apply(Sizes);

void BM_UnwrappedPhase(benchmark::State& st)
{
    const Sweep w = MakeSweep(int(st.range(0)));
    QVector<double> x, y;
    for (auto _ : st) {
        SParamToUnwrappedPhaseDeg(w.f, w.s, x, y);
        benchmark::DoNotOptimize(y.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_UnwrappedPhase)->Apply(Sizes);

void BM_GroupDelay(benchmark::State& st)
{
    const Sweep w = MakeSweep(int(st.range(0)));
    QVector<double> x, y;
    for (auto _ : st) {
        SParamToGroupDelay(w.f, w.s, x, y, w.f[1] - w.f[0]);
        benchmark::DoNotOptimize(y.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_GroupDelay)->Apply(Sizes);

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
    LogMagOf(w, t.x, t.y);
    t.StatsAutoRange = false;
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
    for (unsigned seed = 0; seed < 16; ++seed) {
        QVector<double> x, y;
        LogMagOf(MakeSweep(int(st.range(0)), seed), x, y);
        traces.push_back(y);
    }
    size_t next = 0;
    for (auto _ : st) {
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

} // namespace
