// The marker operations while the measurement thread sweeps the emulated
// instrument at its real pace and couples a tracking marker onto every
// channel: no deadlock, and (in the sanitizer builds) no report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <random>

#include "dialog_driver.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "window_fixture.h"

namespace {

TEST_F(SweepingWindowTest, MarkerOperationsWhileSweeping)
{
    MainWindow& w = OpenSweepingTwoChannels();
    ASSERT_TRUE(w.measRunning);
    w.addTraces(0, {VNATraceMeasS21, VNATraceMeasS22}, VNATraceFormatLogMag, 0);
    w.addTraces(1, {VNATraceMeasS11}, VNATraceFormatSmithRX, 0);
    w.addTraces(1, {VNATraceMeasS11}, VNATraceFormatLogMag, -1);
    w.markerSetCoupling(MarkerCouplingMethodAll);
    VNATrace* tracking = w.GetTrace(0);
    ASSERT_NE(tracking, nullptr);
    w.markerEnable(tracking, 0, true);
    w.markerTrackingChanged(tracking, 0, VNAMarkerTrackingFunctionMax);

    std::mt19937 random(11);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    constexpr MarkerCouplingMethod kMethods[] = {MarkerCouplingMethodOff, MarkerCouplingMethodChannel,
                                                 MarkerCouplingMethodAll};
    constexpr int kRounds = 400;
    for (int round = 0; round < kRounds; ++round) {
        const int t = pick(w.traces.size());
        const int m = 1 + pick(kNumMarkers - 1);
        switch (pick(10)) {
        case 0: w.markerPlace(t, pick(101) / 100.0); break;
        case 1: w.markerMove(t, pick(2) == 0); break;
        case 2: w.markerPeakMax(t, m); break;
        case 3: w.markerPeakMin(t, m); break;
        case 4:
            w.markerPeakLeft(t, m);
            w.markerPeakRight(t, m);
            w.markerPeakNext(t, m);
            break;
        case 5: w.markerSetCoupling(kMethods[pick(3)]); break;
        case 6: w.markerSetX(t, m, 40e6 + pick(1000) * 40e6); break;
        case 7:
            w.selectedTraceChanged(t);
            w.markerSelect(m);
            w.markerDelta(true);
            w.markerToRef();
            break;
        case 8: w.markerAddMarker(t); break;
        default:
            if (round % 40 == 9)
                w.markerDisableAll();
            else if (pick(2))
                w.markerDisableAllChannel();
            else
                w.markerBWEnable(w.GetTrace(t), pick(2) == 0);
            break;
        }
        QTest::qWait(2);
    }
    EXPECT_TRUE(w.measRunning);

    // The thread still computes and couples: the tracking marker's number
    // comes back on the other traces once they were switched off.
    w.markerSetCoupling(MarkerCouplingMethodAll);
    w.markerDisableAll();
    w.markerEnable(tracking, 0, true);
    EXPECT_TRUE(WaitUntil(
        [&] {
            MutexLocker lock(w.traceMutex);
            return w.traces[1]->Markers[0].Enabled;
        },
        120000));
}

} // namespace
