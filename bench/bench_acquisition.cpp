// The trace computation of one channel after a sweep update, which the
// measurement thread runs every 16 ms poll: corrections, port extension,
// log magnitude, limit and ripple tests and sixteen markers per trace; and
// the same with every stage of the computation switched on. The traces of a
// channel are computed on several threads: the CPU column is the process's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>

#include "acquisition_core.h"
#include "bench_env.h"
#include "cal_synthetic.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

// Channel 1 with a SOLT calibration and a line measured through its error
// boxes, over 1 to 6 GHz, and port extension on.
VNAChannel* MeasuredChannel(AcquisitionCore& core, int points)
{
    const VNAStimulus stim = synth::Linear(1e9, 6e9, points);
    const synth::Boxes boxes;
    VNAChannel* ch = core.channels[0];
    ch->Stimulus = stim;
    ch->calibration = synth::TwoPortRecord(VNACalTypeSOLT, boxes, stim);
    ch->calibration.BuildCorrections(stim);
    ch->MeasAvg = synth::RawOf(boxes, stim, synth::Line(2e-9));
    ch->portExtension.Enabled = true;
    ch->portExtension.Delay[0] = 0.1e-9;
    ch->portExtension.Delay[1] = 0.12e-9;
    return ch;
}

void BM_CalcTraces(benchmark::State& st)
{
    const int traceCount = int(st.range(0));
    const int points = int(st.range(1));
    AcquisitionCore core;
    MeasuredChannel(core, points);

    for (int k = 0; k < traceCount; ++k) {
        int index = -1;
        VNATrace* t = core.InternalCreateTrace(index);
        t->SetMeas(gTraceMeasList[k % gTraceMeasList.size()]);
        t->SetFormat(VNATraceFormatLogMag);
        t->LimitTest = true;
        t->LimitRanges = {{VNALimitTypeMax, 1e9, 3e9, 0, 1}, {VNALimitTypeMin, 3e9, 6e9, -80, -60}};
        t->RippleLimitTest = true;
        t->RippleLimitRanges = {{VNARippleLimitTypeAbsolute, 2e9, 5e9, 1.0}};
        t->RippleMeas.resize(1);
        for (int m = 0; m < kNumMarkers; ++m) {
            t->Markers[m].Enabled = true;
            t->Markers[m].F = 1e9 + (m + 0.5) * 5e9 / kNumMarkers;
        }
        t->Markers[0].Tracking = VNAMarkerTrackingFunctionMax;
    }
    // The first computation sizes the kept arrays; updates after it are timed.
    core.CalcTraces(0);
    for (auto _ : st) {
        core.CalcTraces(0);
        benchmark::DoNotOptimize(core.traces[0]->y.constData());
    }
    st.SetItemsProcessed(st.iterations() * traceCount * points);
}

BENCHMARK(BM_CalcTraces)
    ->ArgNames({"traces", "points"})
    ->ArgsProduct({{1, 4, 8}, {1601, 16001, 64001}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Eight traces with everything on: SOLT correction, port extension,
// de-embedding of both ports, an equation, data/memory math with the memory
// shown, a gate, smoothing, limit and ripple tests, statistics, a tracking
// bandwidth search and all sixteen markers (one following the maximum).
// The first `transformed` traces also run the time-domain transform; a
// transformed trace's limit rows (in Hz) then test nothing, as in the program.
void BM_CalcTracesEverything(benchmark::State& st)
{
    constexpr int kTraces = 8;
    const int transformed = int(st.range(0));
    const int points = int(st.range(1));
    AcquisitionCore core;
    VNAChannel* ch = MeasuredChannel(core, points);
    const VNAStimulus& stim = ch->Stimulus;
    // A short lossy line as the fixture of each port, on a coarser grid than
    // the sweep so that the de-embedding interpolates.
    const VNAStimulus fixtureGrid = synth::Linear(0.5e9, 7e9, 1601);
    SParameters fixture;
    fixture.Resize(fixtureGrid.SweepPoints);
    const QVector<double> fixtureFreqs = fixtureGrid.GetFreqVector();
    for (int k = 0; k < fixtureFreqs.size(); ++k) {
        const std::complex<double> thru = std::polar(0.98, -2.0 * M_PI * fixtureFreqs[k] * 50e-12);
        fixture.S11[k] = fixture.S22[k] = {0.01, 0.0};
        fixture.S21[k] = fixture.S12[k] = thru;
    }
    ch->deembedding.LoadP1(QStringLiteral("fixture1"), fixtureFreqs, fixture);
    ch->deembedding.LoadP2(QStringLiteral("fixture2"), fixtureFreqs, fixture);
    ch->deembedding.SetEnabled(true);

    for (int k = 0; k < kTraces; ++k) {
        int index = -1;
        VNATrace* t = core.InternalCreateTrace(index);
        t->SetMeas(gTraceMeasList[k % gTraceMeasList.size()]);
        t->SetFormat(VNATraceFormatLogMag);
        t->EquationEnabled = true;
        t->EquationString = QStringLiteral("S21/S11");
        t->Gate.Enabled = true;
        t->Gate.Start = -1e-9;
        t->Gate.Stop = 3e-9;
        t->TransformEnabled = k < transformed;
        t->SetSmoothing(true);
        t->SmoothPercent = 2.0;
        t->LimitTest = true;
        t->LimitRanges = {{VNALimitTypeMax, 1e9, 3e9, 0, 1}, {VNALimitTypeMin, 3e9, 6e9, -80, -60}};
        t->RippleLimitTest = true;
        t->RippleLimitRanges = {{VNARippleLimitTypeAbsolute, 2e9, 5e9, 1.0}};
        t->RippleMeas.resize(1);
        t->StatsEnabled = true;
        t->BWSearchEnabled = true;
        t->BWSearchTracking = true;
        for (int m = 0; m < kNumMarkers; ++m) {
            t->Markers[m].Enabled = true;
            t->Markers[m].F = 1e9 + (m + 0.5) * 5e9 / kNumMarkers;
        }
        t->Markers[0].Tracking = VNAMarkerTrackingFunctionMax;
    }
    // The memory is one earlier computation of the corrected data.
    core.CalcTraces(0);
    for (VNATrace* t : core.traces) {
        if (!t)
            continue;
        t->Mem = ch->MeasWork;
        t->MemStart = stim.StartFreq;
        t->MemStop = stim.StopFreq;
        t->HasMem = true;
        t->MathOp = VNATraceMathOpDivide;
        t->ShowMemTrace = true;
    }
    for (auto _ : st) {
        core.CalcTraces(0);
        benchmark::DoNotOptimize(core.traces[0]->y.constData());
    }
    if (!core.traces[0]->EquationValid || !core.traces[0]->HasMem)
        st.SkipWithError("a stage was switched off by the computation");
    st.SetItemsProcessed(st.iterations() * kTraces * points);
}

BENCHMARK(BM_CalcTracesEverything)
    ->ArgNames({"transformed", "points"})
    ->ArgsProduct({{0, 8}, {16001, 64001}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchenv::RunBenchmarks(argc, argv);
}
