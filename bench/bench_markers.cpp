// Marker coupling after a trace update: one trace's fifteen tracking markers
// coupled onto seven other traces of its channel (five log magnitude, two
// Smith), as the trace computation does after every 16 ms poll.
#include <benchmark/benchmark.h>

#include <cmath>

#include "acquisition_core.h"
#include "bench_env.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

void BM_MarkerCouple(benchmark::State& st)
{
    const int points = int(st.range(0));
    AcquisitionCore core;
    VNAChannel* ch = core.channels[0];
    ch->Stimulus.StartFreq = 1e9;
    ch->Stimulus.StopFreq = 6e9;
    ch->Stimulus.SweepPoints = points;
    ch->IsImportedS2PData = true;
    ch->MeasCal.Resize(points);
    for (int k = 0; k < points; ++k) {
        // g runs from 0 to just under 1, so sin(40 * g) goes through about 6.4 periods and the
        // magnitude swings between 0.1 and 0.9. That gives the trace several peaks, and it never
        // reaches zero, where the logarithm would be infinite.
        const double g = double(k) / points;
        ch->MeasCal.S11[k] = ch->MeasCal.S21[k] = ch->MeasCal.S12[k] = ch->MeasCal.S22[k] =
            std::polar(0.5 + 0.4 * std::sin(40 * g), 60 * g);
    }
    core.markerCoupling = MarkerCouplingMethodChannel;
    const int source = core.CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, 0);
    for (int k = 0; k < 7; ++k)
        core.CreateTrace(0, VNATraceMeasS21, k < 5 ? VNATraceFormatLogMag : VNATraceFormatSmithRX, 0);
    // Has to come before the markers are placed, because they take their frequencies from t.x.
    core.CalcTraces(0);
    VNATrace& t = *core.traces[source];
    for (int m = 0; m < kRefMarker; ++m) {
        VNAMarker& marker = t.Markers[size_t(m)];
        marker.Enabled = true;
        // Spreads the markers evenly and keeps them inside the sweep: with 1601 points the first
        // lands on 1601 / 17 = 94 and the fifteenth on 24015 / 17 = 1412.
        marker.Index = (m + 1) * points / 17;
        marker.F = marker.X = t.x[marker.Index];
        marker.Tracking = VNAMarkerTrackingFunctionMax;
    }
    for (auto _ : st) {
        // Taken once per pass and held over all the couplings, so its cost is part of the figure.
        MutexLocker lock(core.traceMutex);
        for (int m = 0; m < kRefMarker; ++m)
            core.markerCouple(0, source, m);
        benchmark::DoNotOptimize(core.traces[1]->Markers.data());
    }
    st.SetItemsProcessed(st.iterations() * kRefMarker * 7);
}

BENCHMARK(BM_MarkerCouple)->ArgName("points")->Arg(1601)->Arg(16001)->Arg(64001)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return benchenv::RunBenchmarks(argc, argv);
}
