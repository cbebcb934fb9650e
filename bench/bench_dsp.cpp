#include <benchmark/benchmark.h>

#include <vector>

#include "platform_dsp/convert.h"

static void BM_ConvertToFloat(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<double> in(2 * n, 0.25);
    std::vector<float> out(2 * n);
    for (auto _ : state) {
        platform_dsp::ConvertToFloat(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_ConvertToFloat)->Arg(1601)->Arg(16001)->Arg(64001);

static void BM_ConvertToDouble(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<float> in(2 * n, 0.25f);
    std::vector<double> out(2 * n);
    for (auto _ : state) {
        platform_dsp::ConvertToDouble(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_ConvertToDouble)->Arg(1601)->Arg(16001)->Arg(64001);

#include <complex>

#include "platform_dsp/dft.h"

static void BM_ComplexDftForward(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    platform_dsp::ComplexDft dft(n);
    std::vector<std::complex<double>> in(n, {0.5, -0.25}), out(n);
    for (auto _ : state) {
        dft.Forward(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ComplexDftForward)->Arg(1601)->Arg(16001)->Arg(64001)->Arg(65521);

static void BM_ComplexDftPlanAndForward(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<std::complex<double>> in(n, {0.5, -0.25}), out(n);
    for (auto _ : state) {
        platform_dsp::ComplexDft dft(n);
        dft.Forward(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ComplexDftPlanAndForward)->Arg(1601)->Arg(16001)->Arg(64001)->Arg(65521);
