// Cost of a SOLT calibration: building both twelve-term sets on the
// calibration's own stimulus, and correcting one raw sweep with HDR data;
// and of building a SOLR calibration, root choice included. All should grow
// linearly with the number of points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>

#include "bench_env.h"
#include "cal_sol.h"
#include "cal_solr.h"
#include "cal_solt.h"
#include "vna_calibration.h"

namespace {

using cplx = std::complex<double>;

CalKitStandardInfo Standard(int id, VNAStandard type, double delay, double loss)
{
    CalKitStandardInfo s;
    s.ID = id;
    s.Type = type;
    s.Delay = delay;
    s.Loss = loss;
    return s;
}

// A 40 MHz to 40 GHz SOLT record with offset model standards and every
// measured vector filled (isolation included), as a measurement leaves it.
VNACalibration Record(int n)
{
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOLT, 0);
    cal.stimulus.StartFreq = 40e6;
    cal.stimulus.StopFreq = 40e9;
    cal.stimulus.SweepPoints = n;

    CalKitStandardInfo shortStd = Standard(1, VNAStandardShort, 31.785, 2.36);
    shortStd.L0 = 2.0765;
    shortStd.L1 = -108.54;
    CalKitStandardInfo openStd = Standard(2, VNAStandardOpen, 29.243, 2.2);
    openStd.C0 = 49.433;
    openStd.C1 = -310.13;
    VNACalKit kit;
    kit.standards = {shortStd, openStd, Standard(3, VNAStandardLoad, 0, 0), Standard(4, VNAStandardThru, 50, 2.7)};
    cal.SetCalKit(kit);
    const int ids[7] = {1, 2, 3, 1, 2, 3, 4};
    for (int k = 0; k < 7; ++k)
        cal.StdMap[k].AddStd(ids[k], 0, 999e9);

    for (int k = 0; k < 12; ++k) {
        cal.MS[k].resize(n);
        cal.MS_HDR[k].resize(n);
        for (int i = 0; i < n; ++i) {
            cal.MS[k][i] = std::polar(0.2 + 0.05 * k, 0.01 * i * (k + 1));
            cal.MS_HDR[k][i] = cal.MS[k][i] * cplx(1.0, 0.001);
        }
    }
    cal.loaded = true;
    cal.valid = true;
    return cal;
}

SParametersRaw Sweep(int n)
{
    SParametersRaw raw;
    raw.Resize(n);
    for (int i = 0; i < n; ++i) {
        // Transmission from -10 to -50 dB so that every blend branch runs.
        const double level = std::pow(10.0, (-10.0 - 40.0 * i / n) / 20.0);
        raw.S11[i] = raw.S11HDR[i] = std::polar(0.3, 0.02 * i);
        raw.S22[i] = raw.S22HDR[i] = std::polar(0.25, -0.03 * i);
        raw.S21[i] = raw.S21HDR[i] = std::polar(level, -0.05 * i);
        raw.S12[i] = raw.S12HDR[i] = std::polar(level, -0.05 * i);
    }
    return raw;
}

// The same record as SOLR: switch terms added, the thru a reciprocal line
// whose phase turns about 20 degrees per point at 1601 points (less at more
// points), so that the root choice sees a realistic thru.
VNACalibration SOLRRecord(int n)
{
    VNACalibration cal = Record(n);
    cal.SetCalType(VNACalTypeSOLR, 0);
    const double step = (cal.stimulus.StopFreq - cal.stimulus.StartFreq) / (n - 1);
    cal.SwitchTermsFwd.resize(n);
    cal.SwitchTermsRev.resize(n);
    cal.GammaFwd.resize(n);
    cal.GammaRev.resize(n);
    for (int i = 0; i < n; ++i) {
        const double f = cal.stimulus.StartFreq + i * step;
        const cplx thru = std::polar(0.8, -2.0 * 3.14159265358979323846 * f * 2.2e-9);
        cal.MS[7][i] = cal.MS[8][i] = thru;
        cal.GammaFwd[i] = std::polar(0.1, 1e-10 * f);
        cal.GammaRev[i] = std::polar(0.12, -1e-10 * f);
        cal.SwitchTermsFwd[i] = cal.GammaFwd[i] * thru;
        cal.SwitchTermsRev[i] = cal.GammaRev[i] * thru;
    }
    return cal;
}

// The SOL record of port 1: the same kit, the reflect steps of Record.
VNACalibration OnePortRecord(int n)
{
    VNACalibration two = Record(n);
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOL, 0);
    cal.stimulus = two.stimulus;
    cal.SetCalKit(two.kit);
    for (int k = 0; k < 3; ++k) {
        cal.OnePortStdMap[k] = two.StdMap[k];
        cal.OnePortMS[k] = two.MS[k];
    }
    cal.loaded = true;
    cal.valid = true;
    return cal;
}

using RecordFn = VNACalibration (*)(int);
using BuildFn = bool (*)(VNACalibration&, const VNAStimulus&);
using ApplyFn = SParameters (*)(const VNACalibration&, const SParametersRaw&);

void BM_Build(benchmark::State& state, RecordFn record, BuildFn build)
{
    VNACalibration cal = record(static_cast<int>(state.range(0)));
    const VNAStimulus target = cal.stimulus;
    for (auto _ : state)
        benchmark::DoNotOptimize(build(cal, target));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Apply(benchmark::State& state, RecordFn record, BuildFn build, ApplyFn apply)
{
    const int n = static_cast<int>(state.range(0));
    VNACalibration cal = record(n);
    build(cal, cal.stimulus);
    const SParametersRaw raw = Sweep(n);
    for (auto _ : state) {
        SParameters s = apply(cal, raw);
        benchmark::DoNotOptimize(s.S11.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BuildSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1601)->Arg(16001)->Arg(64001)->Unit(benchmark::kMillisecond);
}

// Applying also at 201 points, where the per-call overhead shows.
void ApplySizes(benchmark::internal::Benchmark* b)
{
    b->Arg(201)->Arg(1601)->Arg(16001)->Arg(64001)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Build, SOL, OnePortRecord, BuildCorrectionsSOL)->Apply(BuildSizes);
BENCHMARK_CAPTURE(BM_Apply, SOL, OnePortRecord, BuildCorrectionsSOL, ApplyCorrectionsSOL)->Apply(ApplySizes);
BENCHMARK_CAPTURE(BM_Build, SOLT, Record, BuildCorrectionsSOLT)->Apply(BuildSizes);
BENCHMARK_CAPTURE(BM_Apply, SOLT, Record, BuildCorrectionsSOLT, ApplyCorrectionsSOLT)->Apply(ApplySizes);
BENCHMARK_CAPTURE(BM_Build, SOLR, SOLRRecord, BuildCorrectionsSOLR)->Apply(BuildSizes);
BENCHMARK_CAPTURE(BM_Apply, SOLR, SOLRRecord, BuildCorrectionsSOLR, ApplyCorrectionsSOLR)->Apply(ApplySizes);

// A 40 MHz to 40 GHz calibration used by a channel sweeping 10 to 20 GHz in
// as many points: every measured standard is interpolated onto the target.
void BM_SOLTBuildNarrower(benchmark::State& state)
{
    VNACalibration cal = Record(static_cast<int>(state.range(0)));
    VNAStimulus target = cal.stimulus;
    target.StartFreq = 10e9;
    target.StopFreq = 20e9;
    for (auto _ : state) {
        cal.BuildCorrections(target);
        benchmark::DoNotOptimize(cal.ErrTerms[0].data());
    }
    if (!cal.valid || !cal.interpolating)
        state.SkipWithError("the calibration did not interpolate");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SOLTBuildNarrower)->Apply(BuildSizes);

} // namespace

int main(int argc, char** argv)
{
    return benchenv::RunBenchmarks(argc, argv);
}
