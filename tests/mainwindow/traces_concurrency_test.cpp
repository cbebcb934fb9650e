// The trace and plot operations while the measurement thread sweeps the
// emulated instrument at its real pace: many rounds of adding, changing,
// moving, storing and deleting traces and closing plots end without a crash
// or a deadlock (and, in the sanitizer builds, without a report).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <random>

#include "dialog_driver.h"
#include "kv_sub_plot.h"
#include "kv_widgets.h"
#include "multi_plot_splitter_area.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"
#include "window_fixture.h"

namespace {

// Each round draws one of eleven operations, runs it on the test thread, lets the event loop turn
// and carries out deferred deletes, while the thread begun by MeasStart goes on sweeping two
// channels. A fresh trace at the end shows that data still arrive, which the measRunning flag
// alone would not.
TEST_F(SweepingWindowTest, TraceAndPlotOperationsWhileSweeping)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    w.MeasStop();
    w.channels[1]->Enabled = true;
    for (VNAChannel* ch : {w.channels[0], w.channels[1]}) {
        ch->Stimulus.SweepPoints = 101;
        ch->Stimulus.IFBW = 100e3;
    }
    w.MeasStart();
    ASSERT_TRUE(w.measRunning);

    // The fixed seed repeats the same draws on each run with the same standard library; only the
    // timing against the sweep varies.
    std::mt19937 random(7);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // With three slots pick(4) - 1 gives -1 to 2, so the operations also meet the index -1 and
    // slots emptied earlier.
    auto anyTrace = [&] { return w.traces.isEmpty() ? 0 : pick(w.traces.size() + 1) - 1; };
    auto closeAPlot = [&] {
        const int n = pick(MainWindow::NumPlots);
        if (!w.plots[n])
            return;
        for (KVSubPlot* sub : w.channelWidget->findChildren<KVSubPlot*>())
            if (sub->plot == w.plots[n]) {
                // The click can clear w.plots[n], so the loop must not compare further frames with
                // it.
                sub->closeButton->click();
                return;
            }
    };

    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        // Draws run from 0 to 10, so only 10 reaches the default branch.
        switch (pick(11)) {
        case 0: {
            QVector<VNATraceMeas> meas;
            for (VNATraceMeas m : gTraceMeasList)
                if (pick(2))
                    meas << m;
            w.addTraces(pick(2), meas, gTraceFormatList[pick(gTraceFormatList.size())], pick(3) - 1);
            break;
        }
        case 1: w.traceDelete(anyTrace()); break;
        case 2: w.traceMeasChanged(anyTrace(), gTraceMeasList[pick(4)]); break;
        case 3: w.traceFormatChanged(anyTrace(), gTraceFormatList[pick(gTraceFormatList.size())]); break;
        case 4:
            w.selectedTraceChanged(anyTrace());
            w.traceChannelChanged(pick(2));
            break;
        case 5: w.tracePlotChanged(anyTrace(), pick(5) - 1); break;
        case 6: w.traceStoreMem(w.GetTrace(anyTrace())); break;
        case 7: closeAPlot(); break;
        case 8: w.addPlot(); break;
        case 9:
            w.traceAutoScaleAll();
            w.traceRefChanged(anyTrace(), -10.0);
            break;
        default:
            // True for rounds 10, 60, 110 and so on, so deleting everything stays rare and traces
            // can pile up in between.
            if (round % 50 == 10)
                w.traceDeleteAll();
            else
                w.addTraces(0, {VNATraceMeasS11, VNATraceMeasS21}, VNATraceFormatLogMag, -1);
            break;
        }
        QTest::qWait(2);
        // Widgets given up in this round are destroyed here, with the sweep still running, not at
        // the end of the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(w.measRunning);

    // The thread still computes: a new trace gets data.
    const int last = w.GetNextTraceIndex();
    w.addTraces(0, {VNATraceMeasS11}, VNATraceFormatLogMag, -1);
    ASSERT_NE(w.GetTrace(last), nullptr);
    {
        // Emptied under the lock, so points found later were computed after this. The scope ends
        // before the wait, since holding the mutex would keep the thread from filling the trace.
        MutexLocker lock(w.traceMutex);
        w.traces[last]->y.clear();
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
            MutexLocker lock(w.traceMutex);
            return !w.traces[last]->y.isEmpty();
        },
        120000));
}

} // namespace
