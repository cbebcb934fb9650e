// The trace computation of one channel after a sweep update, which the
// measurement thread runs every 16 ms poll: corrections, port extension,
// log magnitude, limit and ripple tests and sixteen markers per trace.
#include <benchmark/benchmark.h>

#include "acquisition_core.h"
#include "bench_env.h"
#include "cal_synthetic.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

void BM_CalcTraces(benchmark::State& st)
{
    const int traceCount = int(st.range(0));
    const int points = int(st.range(1));
    AcquisitionCore core;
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
    for (auto _ : st) {
        core.CalcTraces(0);
        benchmark::DoNotOptimize(core.traces[0]->y.constData());
    }
    st.SetItemsProcessed(st.iterations() * traceCount * points);
}

BENCHMARK(BM_CalcTraces)
    ->ArgNames({"traces", "points"})
    ->ArgsProduct({{1, 4, 8}, {1601, 16001, 64001}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchenv::RunBenchmarks(argc, argv);
}
