// Cost of storing sweeps in settings files: the complex blob encoding (with its
// precision conversion) and a whole write of one blob to disk.
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include <QTemporaryDir>
#include <QVector>

#include "application_settings.h"
#include "platform_dsp/convert.h"

namespace {

// Magnitude and phase both move from point to point, so the blob is not a run of equal values; at
// 64001 points the magnitude has fallen from 1 to 0.936.
QVector<std::complex<double>> Sweep(int n)
{
    QVector<std::complex<double>> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = std::polar(1.0 - i * 1e-6, i * 0.01);
    return v;
}

// Bytes are counted as 8 per point, two 4-byte floats, also where the other side of the conversion
// holds 16-byte complex doubles.
void SetCounters(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 8);
}

void BM_ComplexBlobSave(benchmark::State& state)
{
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first, while its directory still exists.
    ApplicationSettings s(dir.filePath("bench.ini"));
    const auto data = Sweep(static_cast<int>(state.range(0)));
    for (auto _ : state)
        s.Save("S11", data);
    SetCounters(state);
}

void BM_ComplexBlobLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    ApplicationSettings s(dir.filePath("bench.ini"));
    // Saved through the same store that the loop loads from, so no pass opens a file anew.
    s.Save("S11", Sweep(static_cast<int>(state.range(0))));
    QVector<std::complex<double>> out;
    for (auto _ : state) {
        s.Load("S11", out);
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state);
}

// Save, write the file (with its read-back check) and load through a fresh store.
void BM_ComplexBlobFileRoundTrip(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ini");
    auto data = Sweep(static_cast<int>(state.range(0)));
    QVector<std::complex<double>> out;
    for (auto _ : state) {
        // The first value starts at 1, so the passes store 2, 3, 4 and so on; whole steps stay
        // distinct in a float up to 16777216.
        data[0] += 1.0;  // a changed value, so every pass writes
        {
            // The writer must be gone before r opens the path, because nothing here calls Sync.
            ApplicationSettings s(path);
            s.Save("S11", data);
        }
        ApplicationSettings r(path);
        r.Load("S11", out);
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state);
}

void BM_NarrowToFloat(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    // Real and imaginary parts are laid out as plain scalars, so 1601 points make 3202 values, and
    // in.size() passes that count. 0.25 is exact in both types.
    std::vector<double> in(2 * n, 0.25);
    std::vector<float> out(2 * n);
    for (auto _ : state) {
        platform_dsp::ConvertToFloat(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state);
}

void BM_WidenToDouble(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<float> in(2 * n, 0.25f);
    std::vector<double> out(2 * n);
    for (auto _ : state) {
        platform_dsp::ConvertToDouble(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state);
}

} // namespace

BENCHMARK(BM_ComplexBlobSave)->Arg(1601)->Arg(16001)->Arg(64001);
BENCHMARK(BM_ComplexBlobLoad)->Arg(1601)->Arg(16001)->Arg(64001);
// Shown in milliseconds; the others keep the library's default of nanoseconds.
BENCHMARK(BM_ComplexBlobFileRoundTrip)->Arg(1601)->Arg(16001)->Arg(64001)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NarrowToFloat)->Arg(1601)->Arg(16001)->Arg(64001);
BENCHMARK(BM_WidenToDouble)->Arg(1601)->Arg(16001)->Arg(64001);
