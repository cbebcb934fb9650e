/*
 * Times gating and the time-domain transform on pseudo-random sweeps. The gate runs with fixed
 * settings, with a stop time that moves on every pass, and through LiteralGateConv with the fixed
 * settings again, so the three figures can be set side by side. Gate passes each work on a copy of
 * the data, while the transform reads one input and writes into arrays kept between passes.
 */
#include <benchmark/benchmark.h>

#include <complex>
#include <random>

#include <QVector>

#include "gate_oracle.h"
#include "time_domain.h"
#include "vna_meas.h"
#include "vna_stimulus.h"

namespace {

// The fixed seed gives the same values on every run, and the same sweep to each benchmark of equal
// size.
QVector<std::complex<double>> Data(int n)
{
    std::mt19937 gen(1);
    std::normal_distribution<double> d;
    QVector<std::complex<double>> v(n);
    for (auto& x : v)
        x = {d(gen), d(gen)};
    return v;
}

// The start equals the step, so the grid is 10 MHz times 1, 2, ... n and would reach zero one step
// below its start. With 1601 points it ends at 16.01 GHz, and the step is 16 GHz / 1600 = 10 MHz.
VNAStimulus LowpassStimulus(int n)
{
    VNAStimulus s;
    s.SweepPoints = n;
    s.StartFreq = 10e6;
    s.StopFreq = 10e6 * n;
    s.Span = s.StopFreq - s.StartFreq;
    s.CenterFreq = (s.StartFreq + s.StopFreq) / 2;
    return s;
}

void BM_GateSParamConv(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto data = Data(n);
    for (auto _ : state) {
        // The gate works in place, so without a new copy each pass would gate the previous result.
        // The copying is timed too.
        auto s = data;
        GateSParamConv(s, 1e9, 1e6, -2e-9, 2e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_GateSParamConv)->Arg(1601)->Arg(16001)->Arg(64001)->Unit(benchmark::kMillisecond);

// A gate that changes on every call: the kernel is rebuilt each time.
void BM_GateSParamConvNewGate(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto data = Data(n);
    double stop = 2e-9;
    for (auto _ : state) {
        auto s = data;
        stop += 1e-12;
        GateSParamConv(s, 1e9, 1e6, -2e-9, stop, VNAGateTypeBandpass, VNAGateShapeNormal);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_GateSParamConvNewGate)->Arg(1601)->Arg(16001)->Arg(64001)->Unit(benchmark::kMillisecond);

void BM_LiteralGate(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto data = Data(n);
    for (auto _ : state) {
        auto s = data;
        LiteralGateConv(s, 1e9, 1e6, -2e-9, 2e-9, VNAGateTypeBandpass, VNAGateShapeNormal);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_LiteralGate)->Arg(1601)->Arg(16001)->Unit(benchmark::kMillisecond);

void BM_Transform(benchmark::State& state, VNATransformType type)
{
    const int n = static_cast<int>(state.range(0));
    const auto stim = LowpassStimulus(n);  // o = 1
    VNATransformSettings settings;
    settings.Type = type;
    const auto data = Data(n);
    QVector<double> x;
    QVector<std::complex<double>> y;
    for (auto _ : state) {
        TransformSParam(stim, settings, data, x, y);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK_CAPTURE(BM_Transform, bandpass, VNATransformTypeBandpass)->Arg(1601)->Arg(16001)->Arg(64001)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Transform, lowpass_step, VNATransformTypeLowpassStep)->Arg(1601)->Arg(16001)->Arg(64001)->Unit(benchmark::kMillisecond);

} // namespace
