/*
 * Times the signal-processing primitives one at a time: converting sample arrays between double
 * and float, and complex Fourier transforms at several lengths. Each function takes its length
 * from the registered argument, allocates its buffers before the timed loop and repeats one call
 * inside it. The transform cases differ in what the loop contains: the transform alone,
 * construction plus transform, or a refill plus an in-place transform.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform_dsp/chirp_dft.h"
#include "platform_dsp/convert.h"

static void BM_ConvertToFloat(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    // Two values per point: at 1601 points each pass converts 3202 values, while the item rate
    // below counts 1601.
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
    // Built once outside the loop, so the timing covers only Forward; input and output are
    // separate buffers, so the input needs no refill.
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
        // Constructed and destroyed in every pass, so the difference from BM_ComplexDftForward at
        // the same length is the cost of setting the transform up.
        platform_dsp::ComplexDft dft(n);
        dft.Forward(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ComplexDftPlanAndForward)->Arg(1601)->Arg(16001)->Arg(64001)->Arg(65521);

// The measured mode as the time-domain transform uses it: in place on an
// aligned buffer. The first call of a length pays for the planning.
static void BM_ComplexDftMeasuredInverseInPlace(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const platform_dsp::ComplexDft dft(n, platform_dsp::Planning::Measure);
    platform_dsp::ComplexBuffer a(n);
    // This untimed call takes the first-call planning cost out of the loop.
    dft.Inverse(a.data(), a.data());
    for (auto _ : state) {
        // The transform overwrites its own input, so without this refill each pass would work on
        // the previous result. The fill is part of the measured time.
        std::fill(a.data(), a.data() + n, std::complex<double>(0.5, -0.25));
        dft.Inverse(a.data(), a.data());
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_ComplexDftMeasuredInverseInPlace)
    ->Arg(1601)->Arg(3203)->Arg(16001)->Arg(32033)->Arg(64001)->Arg(65521)->Arg(96040)
    ->Unit(benchmark::kMicrosecond);

// The chirp-z form alone on each of its fast lengths.
static void BM_ChirpDft(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const auto lengths = platform_dsp::ChirpDft::CandidateLengths(n);
    const auto which = static_cast<size_t>(state.range(1));
    // The second argument is an index into the candidate lengths, whose number can vary with n; an
    // index past the end is reported as skipped before lengths[which] is read.
    if (which >= lengths.size()) {
        state.SkipWithError("no such fast length");
        return;
    }
    const auto t = platform_dsp::ChirpDft::Get(n, lengths[which]);
    // The label shows the chosen length, since the benchmark's name carries only its index.
    state.SetLabel("m=" + std::to_string(lengths[which]));
    platform_dsp::ComplexBuffer a(n);
    for (auto _ : state) {
        std::fill(a.data(), a.data() + n, std::complex<double>(0.5, -0.25));
        t->Transform(a.data(), a.data(), true);
        benchmark::DoNotOptimize(a.data());
    }
}
// Runs all eight pairs of four transform lengths and candidate indices 0 and 1.
BENCHMARK(BM_ChirpDft)->ArgsProduct({{16001, 32033, 64001, 65521}, {0, 1}})->Unit(benchmark::kMicrosecond);
