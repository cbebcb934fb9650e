// ProcessInput at the heaviest spectrum settings, next to the capture time
// of its step at 4 MS/s: with one step in flight, processing adds to the
// sweep time, so it should stay well below the capture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "spectrum_processing.h"

namespace {

struct Setting
{
    int N, P, K, samples; // samples = the step's capture, whole blocks of 256
    double r;
};

// Flat-top: RBW 100 kHz with VBW 100 Hz (K = 1000, N = 256), and RBW 100 Hz
// (the largest N); Nuttall at RBW 100 Hz.
const Setting kSettings[] = {
    {256, 106, 1000, 251 * 256, 0.001},
    {262144, 111336, 1, 590 * 256, 1.0},
    {131072, 50224, 1, 316 * 256, 1.0},
};

void BM_ProcessInput(benchmark::State& state)
{
    const Setting& s = kSettings[state.range(0)];
    const auto detector = static_cast<VNASADetector>(state.range(1));
    const auto window = s.N == 131072 ? vnaSAWindowNuttall : vnaSAWindowFlatTop;
    SweepProcessor p(detector, window, vnaSAVideoPower, vnaSAScaleLog, s.N, s.P, s.K, s.r);
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> in(size_t(s.samples));
    for (auto& x : in)
        x = noise(gen);
    std::vector<float> first(size_t(s.N / 2)), second(size_t(s.N / 2));
    for (auto _ : state) {
        p.ProcessInput(in.data(), first.data(), second.data());
        benchmark::DoNotOptimize(first.data());
        benchmark::ClobberMemory();
    }
    state.counters["N"] = s.N;
    state.counters["K"] = s.K;
    state.counters["capture_ms"] = s.samples / 4000.0;
}

BENCHMARK(BM_ProcessInput)
    ->ArgNames({"setting", "detector"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
