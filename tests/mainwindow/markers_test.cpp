// The window's marker operations and the "Markers" panel, offscreen and
// without an instrument: traces are seeded with imported channel data.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

#include "control_panel.h"
#include "entry_widgets.h"
#include "error_queue.h"
#include "kv_widgets.h"
#include "marker_control_panel.h"
#include "screenshot.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

using cplx = std::complex<double>;
// Given to the clamp, placing and stimulus rows. NaN compares unequal to itself, so those rows
// expect the finite value that must remain or be chosen, not the NaN.
const double kNaN = std::nan("");

// Magnitudes on channel 1's eleven points, 1 to 2 GHz: equal maxima at 2 and
// 5, equal minima at 7 and 9; peaks (3 dB excursion) at 2, 5 and 8.
const double kMags[] = {0.1, 0.5, 0.9, 0.5, 0.2, 0.9, 0.3, 0.05, 0.3, 0.05, 0.4};
// Must stay equal to the length of kMags, because Shape indexes that array with every k below the
// point count. Ten steps of kStep cover the span from 1 to 2 GHz.
constexpr int kPoints = 11;
constexpr double kStep = 1e8;

// Works out to a whole number of hertz that a double holds exactly, so the tests can compare with
// EXPECT_EQ; GridF(6) is 1.6e9.
double GridF(int k)
{
    return 1e9 + k * kStep;
}

// Channel data taken as they stand; value(k) at point k of start..stop.
void Import(MainWindow& w, int channel, double start, double stop, int points, const std::function<cplx(int)>& value)
{
    VNAChannel* ch = w.channels[channel];
    ch->Enabled = true;
    ch->Stimulus.StartFreq = start;
    ch->Stimulus.StopFreq = stop;
    // Centre and span are set together with start and stop, so that both descriptions of the sweep
    // agree: 1e9 to 2e9 gives a centre of 1.5e9 and a span of 1e9.
    ch->Stimulus.CenterFreq = (start + stop) / 2;
    ch->Stimulus.Span = stop - start;
    ch->Stimulus.SweepPoints = points;
    ch->IsImportedS2PData = true;
    // Has to come before the loop, which writes the four arrays by index up to points - 1. All
    // four parameters get the same value, so which one a trace measures makes no difference to the
    // data.
    ch->MeasCal.Resize(points);
    for (int k = 0; k < points; ++k)
        ch->MeasCal.S11[k] = ch->MeasCal.S21[k] = ch->MeasCal.S12[k] = ch->MeasCal.S22[k] = value(k);
}

// The phase is the same 0.5 rad at each point, so only the magnitude tells points apart. A search
// by magnitude on a Smith trace must therefore land on the same index as one on a log-magnitude
// trace.
cplx Shape(int k)
{
    return std::polar(kMags[k], 0.5);
}

// Fixture that opens a window with known data and lets a test write markers straight into the
// traces. Seeding this way runs no marker operation, so no coupling, clamp or panel refresh takes
// place until the test itself calls one.
class MarkersWindowTest : public WindowTest {
protected:
    // Four log-magnitude traces on channel 1 (slots 0 to 3, slot 0 active)
    // and one on channel 2 (slot 4), computed.
    MainWindow& OpenSeeded()
    {
        // The opened window already brings the trace in slot 0, which is why only three more are
        // created for channel 1 below.
        MainWindow& w = Open();
        Import(w, 0, 1e9, 2e9, kPoints, Shape);
        // Five points with magnitudes 0.1 to 0.5, 250 MHz apart. Indices above 4 don't exist here,
        // so Put on slot 4 must use a smaller k than it may on channel 1.
        Import(w, 1, 1e9, 2e9, 5, [](int k) { return cplx(0.1 * (k + 1), 0); });
        for (int i = 0; i < 3; ++i)
            w.core().CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 0);
        w.core().CreateTrace(1, VNATraceMeasS11, VNATraceFormatLogMag, 0);
        // Operations without a trace argument work on the active trace, so the tests depend on
        // this being slot 0.
        w.activeTraceIndex = 0;
        // Fills the x and y arrays from the imported data; Put reads them by index, so it can't be
        // used before this has run.
        w.UpdateAll();
        return w;
    }

    // Returns a live reference without a range check: a reference taken before an operation shows
    // the values after it, and the trace must exist and the marker number lie in 0..15.
    static VNAMarker& M(MainWindow& w, int trace, int marker) { return w.traces[trace]->Markers[size_t(marker)]; }

    // A marker shown at point k of its trace.
    static void Put(MainWindow& w, int trace, int marker, int k)
    {
        // Precondition: the trace has been computed and k is below its point count. Fixed, Delta
        // and the search settings keep whatever they held before.
        VNAMarker& m = M(w, trace, marker);
        m.Enabled = true;
        m.Index = k;
        // Both members take the trace's x, so point 6 of a log-magnitude trace gives 1.6e9 in
        // each.
        m.F = m.X = w.traces[trace]->x[k];
        m.Y = w.traces[trace]->y[k];
    }

    // A value the panel's refresh would overwrite.
    static void MarkPanel(MainWindow& w) { w.markerPanel->FreqField()->SetFrequency(Frequency(123.0)); }
    // Works because no marker in the tests using it stands at 123 Hz: a refresh puts another
    // number in the field, and an untouched field still reads exactly 123.
    static bool PanelRefreshed(MainWindow& w) { return w.markerPanel->FreqField()->GetFrequency().GetHz() != 123.0; }
};

// Compares flags and search settings as well as the position, exactly and without tolerance, since
// an unaffected marker must keep its values. A marker with a NaN in one of the compared numbers
// would differ even from itself.
bool SamePosition(const VNAMarker& a, const VNAMarker& b)
{
    return a.Enabled == b.Enabled && a.Index == b.Index && a.F == b.F && a.X == b.X && a.Y == b.Y && a.T == b.T
           && a.Delta == b.Delta && a.Fixed == b.Fixed && a.Tracking == b.Tracking && a.Threshold == b.Threshold
           && a.Excursion == b.Excursion;
}

// Copies the markers by value, so later operations don't alter the result.
std::vector<std::array<VNAMarker, kNumMarkers>> Snapshot(MainWindow& w)
{
    std::vector<std::array<VNAMarker, kNumMarkers>> out;
    // An empty slot contributes default markers instead of being skipped, which keeps the index in
    // the result equal to the trace slot.
    for (const VNATrace* t : w.traces)
        out.push_back(t ? t->Markers : std::array<VNAMarker, kNumMarkers>{});
    return out;
}

// --- Trace forms -----------------------------------------------------------------

TEST_F(MarkersWindowTest, TraceFormsTable)
{
    // One row is one operation with the changes it may make. All markers not listed in touched are
    // compared before and after, so a side effect on another trace or marker fails the row.
    struct Row {
        const char* name;
        std::function<void(MainWindow&)> act;
        std::function<void(MainWindow&)> check; // besides: every other marker unchanged
        std::vector<std::pair<int, int>> touched; // (trace, marker) the row may change
    };
    // Covers the reference too, as it is the last of the kNumMarkers entries. The check doesn't
    // stop at the first failure, so each marker still on is named in the output.
    const auto allOff = [](MainWindow& w, int trace) {
        for (int i = 0; i < kNumMarkers; ++i)
            EXPECT_FALSE(M(w, trace, i).Enabled) << trace << "/" << i;
    };
    const std::vector<Row> rows = {
        {"enable", [](MainWindow& w) { w.markerEnable(w.traces[1], 3, true); },
         [](MainWindow& w) { EXPECT_TRUE(M(w, 1, 3).Enabled); }, {{1, 3}}},
        {"fixed", [](MainWindow& w) { w.markerFixed(w.traces[1], 3, true); },
         [](MainWindow& w) { EXPECT_TRUE(M(w, 1, 3).Fixed); }, {{1, 3}}},
        {"delta with the reference off: the reference takes the position, no flags",
         [](MainWindow& w) {
             Put(w, 0, 4, 6);
             // Fixed and T get values of their own so that the check can tell what is handed over:
             // T must reach the reference, Fixed must not.
             M(w, 0, 4).Fixed = true;
             M(w, 0, 4).T = 2e-9;
             w.markerDelta(w.traces[0], 4, true);
         },
         [](MainWindow& w) {
             // Marker 4 stood at point 6, so the reference has to show 1e9 + 6 * 1e8 = 1.6e9.
             const VNAMarker& ref = M(w, 0, kRefMarker);
             EXPECT_TRUE(M(w, 0, 4).Delta);
             EXPECT_TRUE(ref.Enabled);
             EXPECT_EQ(ref.Index, 6);
             EXPECT_EQ(ref.F, GridF(6));
             EXPECT_EQ(ref.X, GridF(6));
             EXPECT_EQ(ref.Y, w.traces[0]->y[6]);
             EXPECT_EQ(ref.T, 2e-9);
             EXPECT_FALSE(ref.Fixed);
             EXPECT_FALSE(ref.Delta);
         },
         {{0, 4}, {0, kRefMarker}}},
        {"delta on a disabled marker: only the flag", [](MainWindow& w) { w.markerDelta(w.traces[0], 4, true); },
         [](MainWindow& w) {
             EXPECT_TRUE(M(w, 0, 4).Delta);
             // A marker that isn't shown gives the reference no position, so the reference has to
             // stay off although the delta flag is taken.
             EXPECT_FALSE(M(w, 0, kRefMarker).Enabled);
         },
         {{0, 4}}},
        {"reference off clears every delta",
         [](MainWindow& w) {
             M(w, 0, kRefMarker).Enabled = true;
             // The first, a middle and the last ordinary marker; 14 is the one just before the
             // reference, so a loop ending too early would leave its flag set.
             for (int i : {0, 5, 14})
                 M(w, 0, i).Delta = true;
             w.markerEnable(w.traces[0], kRefMarker, false);
         },
         [](MainWindow& w) {
             for (int i = 0; i < kNumMarkers; ++i)
                 EXPECT_FALSE(M(w, 0, i).Delta) << i;
             EXPECT_FALSE(M(w, 0, kRefMarker).Enabled);
         },
         {{0, 0}, {0, 5}, {0, 14}, {0, kRefMarker}}},
        {"disable on trace",
         [](MainWindow& w) {
             // Trace 0 gets the same markers as trace 1 to prove that only the named trace is
             // cleared. Its markers appear in touched only because this seeding changes them after
             // the first snapshot.
             for (int t : {0, 1})
                 for (int i : {0, int(kRefMarker)})
                     Put(w, t, i, 1);
             w.markerDisableAllTrace(1);
         },
         [allOff](MainWindow& w) {
             allOff(w, 1);
             EXPECT_TRUE(M(w, 0, 0).Enabled);
             EXPECT_TRUE(M(w, 0, kRefMarker).Enabled);
         },
         {{0, 0}, {0, kRefMarker}, {1, 0}, {1, kRefMarker}}},
        {"disable on channel",
         [](MainWindow& w) {
             // Traces 0 and 2 are on the active trace's channel, trace 4 is on the other one and
             // has to keep its marker.
             for (int t : {0, 2, 4})
                 Put(w, t, 7, 1);
             w.markerDisableAllChannel();
         },
         [allOff](MainWindow& w) {
             allOff(w, 0);
             allOff(w, 2);
             EXPECT_TRUE(M(w, 4, 7).Enabled);
         },
         {{0, 7}, {2, 7}, {4, 7}}},
        {"disable all",
         [](MainWindow& w) {
             // Only reference markers are seeded, on traces of both channels, so the row fails if
             // the operation stops at the ordinary markers or at one channel.
             for (int t : {0, 3, 4})
                 Put(w, t, kRefMarker, 2);
             w.markerDisableAll();
         },
         [allOff](MainWindow& w) {
             for (int t = 0; t < 5; ++t)
                 allOff(w, t);
         },
         {{0, kRefMarker}, {3, kRefMarker}, {4, kRefMarker}}},
        {"tracking, panel row", [](MainWindow& w) { w.markerTrackingChanged(1); },
         [](MainWindow& w) { EXPECT_EQ(M(w, 0, 0).Tracking, VNAMarkerTrackingFunctionMax); }, {{0, 0}}},
        {"select the reference",
         [](MainWindow& w) {
             // The form of markerFixed without a trace works on the active trace's selected
             // marker, so the selection must come first for the flag to land on the reference.
             w.markerSelect(kRefMarker);
             w.markerFixed(true);
         },
         [](MainWindow& w) {
             EXPECT_EQ(w.traces[0]->SelectedMarker, kRefMarker);
             EXPECT_TRUE(M(w, 0, kRefMarker).Fixed);
             EXPECT_EQ(w.markerPanel->MarkerSelector()->currentText(), "Reference");
             EXPECT_TRUE(w.markerPanel->FixedBox()->isChecked());
         },
         {{0, kRefMarker}}},
        {"refused: marker outside 0..15, missing traces",
         [](MainWindow& w) {
             // 16 and -1 lie just outside the valid marker numbers; 7, 99 and -1 are slots without
             // a trace, since the seeded ones are 0 to 4. The empty touched list makes the row
             // compare all markers.
             w.markerSelect(16);
             w.markerSelect(-1);
             w.markerEnable(w.traces[0], 16, true);
             w.markerEnable(nullptr, 1, true);
             w.markerDelta(w.traces[0], -1, true);
             w.markerThresholdChanged(w.traces[0], 16, 5.0);
             w.markerDisableAllTrace(99);
             w.markerDisableAllTrace(-1);
             w.markerPeakMax(99, 0);
             w.markerPeakMax(0, 16);
             w.markerPlace(7, 0.5);
             w.markerSetX(0, 16, 1.5e9);
         },
         [](MainWindow& w) {
             EXPECT_EQ(w.traces[0]->SelectedMarker, 0);
             // These refusals are silent, unlike a delta on the reference marker, which puts an
             // entry in the error queue.
             EXPECT_EQ(SysErr::GetErrorCount(), 0);
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a newly opened window, closed at the end of the loop body, so no
        // marker seeded by one row reaches the next.
        MainWindow& w = OpenSeeded();
        // Taken before act, so markers a row seeds for itself count as changes and must be listed
        // in touched as well.
        const auto before = Snapshot(w);
        row.act(w); // may seed the row's markers before acting
        row.check(w);
        const auto after = Snapshot(w);
        for (size_t t = 0; t < after.size(); ++t) {
            for (int i = 0; i < kNumMarkers; ++i) {
                bool touched = false;
                // A pair matches only if both trace and marker agree; {0, 4} does not excuse a
                // change to marker 4 of trace 1.
                for (const auto& ti : row.touched)
                    touched = touched || (ti.first == int(t) && ti.second == i);
                if (!touched) {
                    EXPECT_TRUE(SamePosition(after[t][size_t(i)], before[t][size_t(i)])) << t << "/" << i;
                }
            }
        }
        Close();
    }
}

TEST_F(MarkersWindowTest, ClampsAndValuesThatAreNotNumbers)
{
    MainWindow& w = OpenSeeded();
    VNATrace* t = w.traces[0];
    const double inf = std::numeric_limits<double>::infinity();
    // The rows share one window and their order matters: a NaN or infinite value is refused,
    // leaving what the row before stored. The threshold NaN row expects -1000 because "threshold
    // low" has just stored it, and infinity isn't clamped to 1000 but ignored too.
    const struct {
        const char* name;
        std::function<void(double)> set;
        std::function<double()> get;
        double given, stored;
    } cases[] = {
        {"threshold high", [&](double v) { w.markerThresholdChanged(t, 0, v); }, [&] { return M(w, 0, 0).Threshold; },
         5000, 1000},
        {"threshold low", [&](double v) { w.markerThresholdChanged(t, 0, v); }, [&] { return M(w, 0, 0).Threshold; },
         -5000, -1000},
        {"threshold NaN", [&](double v) { w.markerThresholdChanged(t, 0, v); }, [&] { return M(w, 0, 0).Threshold; },
         kNaN, -1000},
        {"threshold infinite", [&](double v) { w.markerThresholdChanged(t, 0, v); },
         [&] { return M(w, 0, 0).Threshold; }, inf, -1000},
        {"excursion low", [&](double v) { w.markerExcursionChanged(v); }, [&] { return M(w, 0, 0).Excursion; }, -500,
         -100},
        {"excursion high", [&](double v) { w.markerExcursionChanged(v); }, [&] { return M(w, 0, 0).Excursion; }, 500,
         100},
        {"excursion NaN", [&](double v) { w.markerExcursionChanged(v); }, [&] { return M(w, 0, 0).Excursion; }, kNaN,
         100},
        {"BW level 0", [&](double v) { w.markerBWLimitChanged(t, v); }, [&] { return t->BWSearchLimit; }, 0, -1},
        {"BW level -200", [&](double v) { w.markerBWLimitChanged(v); }, [&] { return t->BWSearchLimit; }, -200, -100},
        {"BW level NaN", [&](double v) { w.markerBWLimitChanged(v); }, [&] { return t->BWSearchLimit; }, kNaN, -100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(c.given);
        EXPECT_EQ(c.get(), c.stored);
    }
    // The field has to show the stored level, not the -200 that was passed in; the last rows left
    // it at -100.
    EXPECT_EQ(w.markerPanel->BWLevelField()->LineEdit()->text().toDouble(), -100);
}

TEST_F(MarkersWindowTest, DeltaOnTheReferenceIsRefusedOnce)
{
    MainWindow& w = OpenSeeded();
    Put(w, 0, 3, 4);
    // Makes the reference the marker that the Delta button acts on.
    w.markerSelect(kRefMarker);
    // Taken after the seeding and the selection, so the click is the only thing that can cause a
    // difference.
    const auto before = Snapshot(w);
    QPushButton* delta = w.markerPanel->DeltaButton();
    QTest::mouseClick(delta, Qt::LeftButton);
    // The click itself toggles a checkable button before the operation refuses, so the refusal has
    // to bring the button back in line with the model.
    EXPECT_FALSE(delta->isChecked());
    ASSERT_EQ(SysErr::GetErrorCount(), 1);
    EXPECT_EQ(SysErr::GetNextErrorAsString(), "-6,Invalid operation;Cannot set delta on reference marker");
    const auto after = Snapshot(w);
    for (size_t t = 0; t < after.size(); ++t)
        for (int i = 0; i < kNumMarkers; ++i)
            EXPECT_TRUE(SamePosition(after[t][size_t(i)], before[t][size_t(i)])) << t << "/" << i;
}

// --- Searches --------------------------------------------------------------------

TEST_F(MarkersWindowTest, MaximumAndMinimumTakeTheFirstOfEquals)
{
    // The highest magnitude, 0.9, stands at points 2 and 5 and the lowest, 0.05, at 7 and 9.
    // Results of 2 and 7 show that a later equal value doesn't replace the first.
    const struct {
        const char* name;
        VNATraceFormat format;
        bool max;
        int index;
    } cases[] = {
        {"max, log mag", VNATraceFormatLogMag, true, 2},
        {"min, log mag", VNATraceFormatLogMag, false, 7},
        {"max, Smith by magnitude", VNATraceFormatSmithRX, true, 2},
        {"min, Smith G+jB", VNATraceFormatSmithGB, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = OpenSeeded();
        w.markerSetCoupling(MarkerCouplingMethodOff);
        // Changed before the seeding, because Put takes its values from the trace's current x and
        // y arrays.
        w.traceFormatChanged(1, c.format);
        Put(w, 1, 2, 0);
        M(w, 1, 2).Fixed = true; // searches move fixed markers
        if (c.max)
            w.markerPeakMax(1, 2);
        else
            w.markerPeakMin(1, 2);
        const VNAMarker& m = M(w, 1, 2);
        const VNATrace& t = *w.traces[1];
        EXPECT_TRUE(m.Enabled);
        EXPECT_EQ(m.Index, c.index);
        // Compared with the trace's own arrays in the format under test, whereas F is compared
        // with the sweep grid. The two sources differ on a Smith chart.
        EXPECT_EQ(m.X, t.x[c.index]);
        EXPECT_EQ(m.Y, t.y[c.index]);
        EXPECT_EQ(m.F, GridF(c.index)); // a frequency also on the Smith chart
        Close();
    }
}

TEST_F(MarkersWindowTest, PeakLeftRightAndNext)
{
    MainWindow& w = OpenSeeded();
    w.markerSetCoupling(MarkerCouplingMethodOff);
    // Point 6 is no peak itself: the nearest peak to the left is 5. From there the search to the
    // right has to pass 6 and 7 and stop at 8, whose 0.3 rises well over 3 dB above the 0.05 on
    // both sides.
    Put(w, 0, 0, 6);
    // Without arguments the search uses the active trace and its selected marker, here slot 0 and
    // marker 0, the same one the next call names.
    w.markerPeakLeft();
    EXPECT_EQ(M(w, 0, 0).Index, 5);
    w.markerPeakRight(0, 0);
    EXPECT_EQ(M(w, 0, 0).Index, 8);
    // Point 8 with 0.3 is the only peak strictly lower than this one, so a search that wanted a
    // strictly lower value would end there instead of at 2.
    Put(w, 0, 0, 5);
    w.markerPeakNext();
    EXPECT_EQ(M(w, 0, 0).Index, 2); // the equal peak counts as next lower
    EXPECT_EQ(M(w, 0, 0).F, GridF(2));
}

TEST_F(MarkersWindowTest, SearchesThatFindNothingChangeAndRefreshNothing)
{
    const struct {
        const char* name;
        VNATraceFormat format;
        bool empty;
        std::function<void(MainWindow&)> search;
        // Starting point of the marker. The last row uses 9: point 10 is higher, 0.4 against 0.05,
        // yet as the end of the trace it doesn't count as a peak, so nothing lies beyond.
        int from = 6;
    } cases[] = {
        {"left on Smith", VNATraceFormatSmithRX, false, [](MainWindow& w) { w.markerPeakLeft(0, 0); }},
        {"right on Smith", VNATraceFormatSmithRX, false, [](MainWindow& w) { w.markerPeakRight(0, 0); }},
        {"next on Smith", VNATraceFormatSmithGB, false, [](MainWindow& w) { w.markerPeakNext(0, 0); }},
        {"max, empty", VNATraceFormatLogMag, true, [](MainWindow& w) { w.markerPeakMax(0, 0); }},
        {"min, empty", VNATraceFormatLogMag, true, [](MainWindow& w) { w.markerPeakMin(); }},
        {"left, empty", VNATraceFormatLogMag, true, [](MainWindow& w) { w.markerPeakLeft(0, 0); }},
        {"right, none beyond", VNATraceFormatLogMag, false, [](MainWindow& w) { w.markerPeakRight(0, 0); }, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = OpenSeeded();
        // With the widest coupling, a search that found nothing but still coupled would change
        // markers on other traces, and the snapshots would show it.
        w.markerSetCoupling(MarkerCouplingMethodAll);
        w.traceFormatChanged(0, c.format);
        Put(w, 0, 0, c.from);
        // Emptied only after Put, which reads x and y at point 6.
        if (c.empty) {
            w.traces[0]->x.clear();
            w.traces[0]->y.clear();
        }
        const auto before = Snapshot(w);
        // Set last, directly before the search, so that no refresh caused by the preparation can
        // overwrite it.
        MarkPanel(w);
        c.search(w);
        EXPECT_FALSE(PanelRefreshed(w));
        const auto after = Snapshot(w);
        for (size_t t = 0; t < after.size(); ++t)
            for (int i = 0; i < kNumMarkers; ++i)
                EXPECT_TRUE(SamePosition(after[t][size_t(i)], before[t][size_t(i)])) << t << "/" << i;
        Close();
    }
}

TEST_F(MarkersWindowTest, SearchCouplesAcrossTheChannel)
{
    MainWindow& w = OpenSeeded();
    w.markerSetCoupling(MarkerCouplingMethodChannel);
    w.markerPeakMax(0, 1);
    // These markers were off before the search, so coupling has to switch them on as well as move
    // them to the maximum at point 2.
    for (int t : {1, 2, 3}) {
        EXPECT_TRUE(M(w, t, 1).Enabled) << t;
        EXPECT_EQ(M(w, t, 1).Index, 2) << t;
    }
    EXPECT_FALSE(M(w, 4, 1).Enabled); // another channel
}

// --- Placing ---------------------------------------------------------------------

TEST_F(MarkersWindowTest, PlaceAtRatios)
{
    // A ratio is scaled to the last index: 0.5 * 10 = 5. Values beyond the ends stop there, so 1.7
    // gives 10 and -3 gives 0, and NaN gives 0 too.
    const struct {
        double ratio;
        int index;
    } cases[] = {{0, 0}, {0.5, 5}, {1, 10}, {1.7, 10}, {-3, 0}, {kNaN, 0}};
    MainWindow& w = OpenSeeded();
    w.markerSetCoupling(MarkerCouplingMethodOff);
    // markerPlace takes no marker number and moves the trace's selected marker, so this decides
    // which one the rows check.
    w.markerSelect(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        w.markerPlace(0, c.ratio);
        const VNAMarker& m = M(w, 0, 3);
        EXPECT_TRUE(m.Enabled);
        EXPECT_EQ(m.Index, c.index);
        EXPECT_EQ(m.F, GridF(c.index));
        EXPECT_EQ(m.X, w.traces[0]->x[c.index]);
        EXPECT_EQ(m.Y, w.traces[0]->y[c.index]);
        EXPECT_EQ(w.markerPanel->FreqField()->GetFrequency().GetHz(), GridF(c.index));
    }
    // Fixed: kept only while enabled.
    M(w, 0, 3).Fixed = true;
    // The ratio would give 0.2 * 10 = 2, but the marker is enabled and fixed, so it stays at 0,
    // where the last row left it. Once disabled, the same call places it at 2 despite the flag.
    w.markerPlace(0, 0.2);
    EXPECT_EQ(M(w, 0, 3).Index, 0);
    M(w, 0, 3).Enabled = false;
    w.markerPlace(0, 0.2);
    EXPECT_TRUE(M(w, 0, 3).Enabled);
    EXPECT_EQ(M(w, 0, 3).Index, 2);
}

TEST_F(MarkersWindowTest, AddMarkerTakesTheFirstFreeOne)
{
    MainWindow& w = OpenSeeded();
    w.markerSetCoupling(MarkerCouplingMethodOff);
    Put(w, 0, 0, 1);
    Put(w, 0, 1, 1);
    // Leaves marker 2 as the first gap, between markers in use. The new marker is placed in the
    // middle of the eleven points, at 5, and the panel calls it "Marker 3" because its names count
    // from 1.
    Put(w, 0, 3, 1);
    w.markerAddMarker(0);
    EXPECT_EQ(w.traces[0]->SelectedMarker, 2);
    EXPECT_TRUE(M(w, 0, 2).Enabled);
    EXPECT_EQ(M(w, 0, 2).Index, 5);
    EXPECT_EQ(w.markerPanel->MarkerSelector()->currentText(), "Marker 3");

    // Stops before the reference, which stays off. With all ordinary markers taken, adding must
    // neither use the reference nor change the selection.
    for (int i = 0; i < kRefMarker; ++i)
        M(w, 0, i).Enabled = true;
    const auto before = Snapshot(w);
    w.markerAddMarker(0);
    EXPECT_EQ(w.traces[0]->SelectedMarker, 2);
    EXPECT_TRUE(SamePosition(Snapshot(w)[0][kRefMarker], before[0][kRefMarker]));
}

TEST_F(MarkersWindowTest, MoveStepsAndClamps)
{
    MainWindow& w = OpenSeeded();
    w.markerSetCoupling(MarkerCouplingMethodOff);
    const struct {
        const char* name;
        int from;
        bool left;
        int to;
    } cases[] = {{"left at 0", 0, true, 0}, {"right at the end", 10, false, 10}, {"right", 4, false, 5},
                 {"left", 4, true, 3},      {"index far off", 5000, true, 10}};
    // The marker is put at point 0 first and only its index is overwritten, because Put with 5000
    // would read past the arrays. That row shows that the step comes before the clamp: 5000 - 1 =
    // 4999 becomes 10, where clamping first would give 9.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(w, 0, 0, 0);
        M(w, 0, 0).Index = c.from;
        w.markerMove(0, c.left);
        EXPECT_EQ(M(w, 0, 0).Index, c.to);
        EXPECT_EQ(M(w, 0, 0).F, GridF(c.to));
    }

    // Refused: disabled, fixed, one point.
    Put(w, 0, 0, 4);
    // Each reason for a refusal is undone before the next is set, so exactly one can explain why
    // the index stays at 4. With one point left, even an index beyond the data is left alone.
    M(w, 0, 0).Enabled = false;
    w.markerMove(0, false);
    EXPECT_EQ(M(w, 0, 0).Index, 4);
    M(w, 0, 0).Enabled = true;
    M(w, 0, 0).Fixed = true;
    w.markerMove(0, false);
    EXPECT_EQ(M(w, 0, 0).Index, 4);
    M(w, 0, 0).Fixed = false;
    w.traces[0]->x.resize(1);
    w.traces[0]->y.resize(1);
    w.markerMove(0, true);
    EXPECT_EQ(M(w, 0, 0).Index, 4);

    // A transformed trace steps over its own points, more than the stimulus has.
    VNATrace& t = *w.traces[1];
    // The points are written by hand, 21 against the channel's 11. From 19 the first step reaches
    // 20 and the second is held there; a clamp by the stimulus would have given 10.
    t.TransformEnabled = true;
    t.x.resize(21);
    t.y.resize(21);
    for (int k = 0; k < 21; ++k) {
        t.x[k] = k * 1e-9;
        t.y[k] = -k;
    }
    Put(w, 1, 0, 19);
    w.markerMove(1, false);
    w.markerMove(1, false);
    EXPECT_EQ(M(w, 1, 0).Index, 20);
    EXPECT_EQ(M(w, 1, 0).X, 20e-9);
    EXPECT_EQ(M(w, 1, 0).Y, -20);
}

TEST_F(MarkersWindowTest, SetX)
{
    // On a log-magnitude trace the nearest point is taken, 1.33e9 giving 1.3e9 at index 3, and a
    // value outside the sweep is refused. On a Smith trace it is matched with the channel's
    // frequencies and limited instead, so 9e9 ends at 10.
    const struct {
        const char* name;
        VNATraceFormat format;
        double x;
        bool fixed;
        bool placed;
        int index;
    } cases[] = {
        {"log mag, inside", VNATraceFormatLogMag, 1.33e9, false, true, 3},
        {"log mag, below", VNATraceFormatLogMag, 0.9e9, false, false, 0},
        {"log mag, above", VNATraceFormatLogMag, 2.1e9, false, false, 0},
        {"Smith, nearest channel frequency", VNATraceFormatSmithRX, 1.66e9, false, true, 7},
        {"Smith, beyond the band", VNATraceFormatSmithRX, 9e9, false, true, 10},
        {"fixed, also disabled", VNATraceFormatLogMag, 1.33e9, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = OpenSeeded();
        w.markerSetCoupling(MarkerCouplingMethodOff);
        w.traceFormatChanged(0, c.format);
        // markerSetX refuses a fixed marker even while it is off; markerPlace differs here, since
        // it places a fixed marker that is disabled.
        M(w, 0, 5).Fixed = c.fixed;
        // A copy, while m below is a live reference; it is taken after Fixed is set so that the
        // flag doesn't count as a change.
        const VNAMarker before = M(w, 0, 5);
        w.markerSetX(0, 5, c.x);
        const VNAMarker& m = M(w, 0, 5);
        if (!c.placed) {
            EXPECT_TRUE(SamePosition(m, before));
        } else {
            EXPECT_TRUE(m.Enabled);
            EXPECT_EQ(m.Index, c.index);
            EXPECT_EQ(m.F, GridF(c.index));
            EXPECT_EQ(m.X, w.traces[0]->x[c.index]);
        }
        Close();
    }
}

// --- Stimulus and reference marker -----------------------------------------------

TEST_F(MarkersWindowTest, MarkerToStimulusGoesThroughTheStimulusClamps)
{
    // The limits are 40 MHz and 40 GHz. Centring at 39.9e9 leaves 0.1e9 to the upper limit, so the
    // span shrinks equally on both sides to 39.8e9..40e9. With the transform on, or F not a
    // number, the sweep stays as it was.
    const struct {
        const char* name;
        void (MainWindow::*op)();
        double f;
        bool transform;
        double start, stop;
    } cases[] = {
        {"start", &MainWindow::markerToStart, 1.5e9, false, 1.5e9, 2e9},
        {"start below the band", &MainWindow::markerToStart, 20e6, false, 40e6, 2e9},
        {"stop", &MainWindow::markerToStop, 1.2e9, false, 1e9, 1.2e9},
        {"stop above the band", &MainWindow::markerToStop, 50e9, false, 1e9, 40e9},
        {"center at the band edge", &MainWindow::markerToCenter, 39.9e9, false, 39.8e9, 40e9},
        {"start, transform on", &MainWindow::markerToStart, 1.5e9, true, 1e9, 2e9},
        {"center, transform on", &MainWindow::markerToCenter, 1.2e9, true, 1e9, 2e9},
        {"stop, F not a number", &MainWindow::markerToStop, kNaN, false, 1e9, 2e9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = OpenSeeded();
        Put(w, 0, 0, 3);
        // Set apart from Index, which stays at point 3 (1.3e9). The expected sweeps follow F, so
        // an operation that went by the index would fail.
        M(w, 0, 0).F = c.f;
        w.traces[0]->TransformEnabled = c.transform;
        (w.*c.op)();
        const VNAStimulus& s = w.channels[0]->Stimulus;
        EXPECT_EQ(s.StartFreq, c.start);
        EXPECT_EQ(s.StopFreq, c.stop);
        Close();
    }
}

TEST_F(MarkersWindowTest, MarkerToReference)
{
    MainWindow& w = OpenSeeded();
    Put(w, 0, 2, 7);
    // The two refusals come first, the reference itself and then a disabled marker. The reference
    // must still be off after both, so only the last call can have switched it on.
    w.markerSelect(kRefMarker);
    w.markerToRef();
    EXPECT_FALSE(M(w, 0, kRefMarker).Enabled);
    w.markerSelect(4); // disabled
    w.markerToRef();
    EXPECT_FALSE(M(w, 0, kRefMarker).Enabled);
    w.markerSelect(2);
    // Must not be carried over to the reference, which takes the position alone.
    M(w, 0, 2).Delta = true;
    w.markerToRef();
    const VNAMarker& ref = M(w, 0, kRefMarker);
    EXPECT_TRUE(ref.Enabled);
    EXPECT_EQ(ref.Index, 7);
    EXPECT_EQ(ref.F, GridF(7));
    EXPECT_EQ(ref.Y, w.traces[0]->y[7]);
    EXPECT_FALSE(ref.Delta);
}

// --- Bandwidth -------------------------------------------------------------------

TEST_F(MarkersWindowTest, BandwidthSearchEnableTrackAndDisable)
{
    // A single-pole band-pass, Q 10: half power where Q(f/f0 - f0/f) = +-1.
    constexpr double kQ = 10;
    // The 5 MHz step matches 201 points from 1 to 2 GHz. Both centres used fall on a point, 1.5e9
    // at k = 100 and 1.6e9 at k = 120, so the peak can be compared exactly.
    const auto bandPass = [](double f0) {
        return [f0](int k) {
            const double f = 1e9 + k * 5e6;
            return 1.0 / cplx(1.0, kQ * (f / f0 - f0 / f));
        };
    };
    // Solves the half-power equation for f: f0 * (sqrt(1 + 1 / (4Q^2)) -+ 1 / (2Q)). For Q = 10
    // and 1.5e9 this gives about 1.42687e9 and 1.57687e9, which are f0 / Q = 150 MHz apart.
    const auto edges = [](double f0) {
        const double r = std::sqrt(1 + 1 / (4 * kQ * kQ));
        return std::make_pair(f0 * (r - 1 / (2 * kQ)), f0 * (r + 1 / (2 * kQ)));
    };
    MainWindow& w = Open();
    Import(w, 0, 1e9, 2e9, 201, bandPass(1.5e9));
    w.UpdateAll();
    VNATrace* t = w.traces[0];
    // Half power as a level, about -3.0103 dB; the closed-form edges hold only for this level, not
    // for a rounded -3.
    w.markerBWLimitChanged(t, -10 * std::log10(2.0));

    // The search runs, then the channel is recomputed: new data show.
    Import(w, 0, 1e9, 2e9, 201, bandPass(1.5e9));
    // Raises the first point from about 0.12 to 0.5, after the trace was last computed, so y[0]
    // reaches about -6.02 dB only if enabling the search recalculates the channel. The value stays
    // below half power and doesn't disturb the edges.
    w.channels[0]->MeasCal.S11[0] = 0.5;
    w.markerBWEnable(true);
    EXPECT_TRUE(t->BWSearchEnabled);
    ASSERT_TRUE(t->BWFound);
    EXPECT_EQ(t->BWPeakX, 1.5e9);
    // The tolerance is far smaller than the 5 MHz grid. The nearest point to either edge is almost
    // 2 MHz away, so the search has to interpolate between points to pass.
    EXPECT_NEAR(t->BWLowerX, edges(1.5e9).first, 0.2e6);
    EXPECT_NEAR(t->BWUpperX, edges(1.5e9).second, 0.2e6);
    EXPECT_NEAR(t->y[0], 20 * std::log10(0.5), 1e-9);
    EXPECT_TRUE(w.markerPanel->BWEnabledBox()->isChecked());

    // Without tracking the result stays at the next recalculation; with it, it follows.
    Import(w, 0, 1e9, 2e9, 201, bandPass(1.6e9));
    // The peak now lies at 1.6e9, but a recalculation alone must not move the earlier result.
    w.CalcTraces(0);
    EXPECT_EQ(t->BWPeakX, 1.5e9);
    w.markerBWTrackingEnable(true);
    EXPECT_TRUE(w.markerPanel->BWTrackingBox()->isChecked());
    // The same data are calculated again, so the enabled tracking is the only thing that can move
    // the peak.
    w.CalcTraces(0);
    EXPECT_EQ(t->BWPeakX, 1.6e9);
    EXPECT_NEAR(t->BWUpperX, edges(1.6e9).second, 0.2e6);

    w.markerBWEnable(t, false);
    EXPECT_FALSE(t->BWSearchEnabled);
    EXPECT_FALSE(w.markerPanel->BWEnabledBox()->isChecked());
}

// --- Panel and wiring ------------------------------------------------------------

QStringList Items(const QComboBox* box, QList<int>* data = nullptr)
{
    // Returns the item texts in order. The item data are appended to the caller's list, not
    // assigned, so a list used again has to be cleared between calls.
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        out << box->itemText(i);
        if (data)
            data->append(box->itemData(i).toInt());
    }
    return out;
}

TEST_F(MarkersWindowTest, PanelRowsItemsAndFrame)
{
    MainWindow& w = OpenSeeded();
    ControlPanel* frame = w.panelPlaces->Frame(PANEL_MARKERS);
    ASSERT_NE(frame, nullptr);
    // The number is pinned because the same value serves as the index in the panel stack and as
    // the id in the button group; moving one without the others would open the wrong panel.
    EXPECT_EQ(PANEL_MARKERS, 6);
    EXPECT_EQ(w.panelStack->indexOf(frame), 6);
    EXPECT_EQ(frame->titleBar()->Title(), "Markers");
    EXPECT_TRUE(frame->isAncestorOf(w.markerPanel));
    ASSERT_NE(w.panelPlaces->Button(PANEL_MARKERS), nullptr);
    EXPECT_EQ(w.panelPlaces->Button(PANEL_MARKERS)->text(), "Markers");
    EXPECT_EQ(w.panelButtons->id(w.panelPlaces->Button(PANEL_MARKERS)), PANEL_MARKERS);

    auto* form = qobject_cast<QFormLayout*>(w.markerPanel->layout());
    ASSERT_NE(form, nullptr);
    QStringList labels, buttons;
    // A row whose label cell holds no QLabel adds an empty string, so the comparison also fixes
    // the number of rows and where the unlabelled ones stand.
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
        labels << (label && qobject_cast<QLabel*>(label->widget()) ? qobject_cast<QLabel*>(label->widget())->text()
                                                                     : QString());
    }
    EXPECT_EQ(labels, QStringList({"Marker", "Enabled", "Freq", "Fixed", "Threshold", "Excursion", "Tracking", "", "",
                                   "", "", "", "", "", "", "Coupling", "", "BW Enabled", "BW Level", "BW Tracking",
                                   "", "", "", "", ""}));
    for (QPushButton* b : w.markerPanel->findChildren<QPushButton*>())
        buttons << b->text();
    EXPECT_EQ(buttons, QStringList({"Peak Search", "Delta", "Peak Left", "Peak Right", "Min Peak", "Next Peak",
                                    "Mkr → Start", "Mkr → Stop", "Mkr → Center", "Mkr → Ref Mkr", "BW Search",
                                    "Disable Markers on Channel", "Disable Markers on Trace",
                                    "Disable All Markers"}));

    QList<int> data;
    QStringList expected{"Reference"};
    // The reference is the first item but carries the last marker number. Row and marker number
    // therefore differ: "Marker 4" is row 4 and carries 3.
    QList<int> expectedData{15};
    for (int i = 1; i <= 15; ++i) {
        expected << QString("Marker %1").arg(i);
        expectedData << i - 1;
    }
    EXPECT_EQ(Items(w.markerPanel->MarkerSelector(), &data), expected);
    EXPECT_EQ(data, expectedData);
    data.clear();
    EXPECT_EQ(Items(w.markerPanel->TrackingSelector(), &data), QStringList({"Off", "Max"}));
    EXPECT_EQ(data, QList<int>({0, 1}));
    data.clear();
    // The rows aren't in the order of their values, so a choice has to be translated through the
    // item data and not through the row.
    EXPECT_EQ(Items(w.markerPanel->CouplingSelector(), &data), QStringList({"Channel", "All", "Off"}));
    EXPECT_EQ(data, QList<int>({1, 2, 0}));
}

TEST_F(MarkersWindowTest, PanelShowsTheModelAndARefreshCallsNothing)
{
    MainWindow& w = OpenSeeded();
    MarkerControlPanel* p = w.markerPanel;
    // QSignalSpy can record an argument only if its type is known to the meta-type system, so this
    // precedes the spy on markerCouplingChanged.
    qRegisterMetaType<MarkerCouplingMethod>("MarkerCouplingMethod");
    // activated and clicked are sent for what an operator does, not when code sets a value. A
    // count above zero thus means that a refresh set off an operation. The pointers are needed
    // because a QSignalSpy can't be copied or moved.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QComboBox* c : p->findChildren<QComboBox*>())
        spies.push_back(std::make_unique<QSignalSpy>(c, qOverload<int>(&QComboBox::activated)));
    for (QAbstractButton* b : p->findChildren<QAbstractButton*>())
        spies.push_back(std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked));
    for (KVDoubleUnitLineEdit* e : p->findChildren<KVDoubleUnitLineEdit*>())
        spies.push_back(std::make_unique<QSignalSpy>(e, &KVDoubleUnitLineEdit::editUpdated));
    spies.push_back(std::make_unique<QSignalSpy>(p->FreqField(), &KVFrequencyLineEdit::editUpdated));
    spies.push_back(std::make_unique<QSignalSpy>(p, &MarkerControlPanel::markerCouplingChanged));

    const struct {
        VNATraceFormat format;
        QString unit;
    } units[] = {{VNATraceFormatLogMag, "dB"},
                 {VNATraceFormatPhaseDeg, QString(QChar(0x00B0))},
                 {VNATraceFormatSmithRX, ""},
                 {VNATraceFormatGroupDelay, "ns"}};
    for (const auto& u : units) {
        // The format is set on the trace directly, so the unit changes only through the
        // UpdateControls call that follows.
        w.traces[0]->SetFormat(u.format);
        p->UpdateControls();
        EXPECT_EQ(p->ThresholdField()->UnitsLabel()->text().trimmed(), u.unit);
        EXPECT_EQ(p->ExcursionField()->UnitsLabel()->text().trimmed(), u.unit);
    }

    VNAMarker& m = M(w, 0, 6);
    m.Enabled = m.Fixed = m.Delta = true;
    m.F = 1.25e9;
    m.Threshold = -42;
    m.Excursion = 7;
    m.Tracking = VNAMarkerTrackingFunctionMax;
    // The panel shows the selected marker only, so the values written to marker 6 appear once it
    // is selected.
    w.traces[0]->SelectedMarker = 6;
    w.traces[0]->BWSearchEnabled = w.traces[0]->BWSearchTracking = true;
    w.traces[0]->BWSearchLimit = -6;
    // Each method differs from the one before, so the selector has to move at every refresh.
    for (MarkerCouplingMethod method : {MarkerCouplingMethodAll, MarkerCouplingMethodOff, MarkerCouplingMethodChannel}) {
        w.markerCoupling = method;
        p->UpdateControls();
        EXPECT_EQ(p->CouplingSelector()->currentData().toInt(), int(method));
    }
    EXPECT_EQ(p->MarkerSelector()->currentText(), "Marker 7");
    EXPECT_TRUE(p->EnabledBox()->isChecked());
    EXPECT_TRUE(p->FixedBox()->isChecked());
    EXPECT_TRUE(p->DeltaButton()->isChecked());
    EXPECT_EQ(p->FreqField()->GetFrequency().GetHz(), 1.25e9);
    EXPECT_EQ(p->ThresholdField()->LineEdit()->text().toDouble(), -42);
    EXPECT_EQ(p->ExcursionField()->LineEdit()->text().toDouble(), 7);
    EXPECT_EQ(p->TrackingSelector()->currentText(), "Max");
    EXPECT_TRUE(p->BWEnabledBox()->isChecked());
    EXPECT_TRUE(p->BWTrackingBox()->isChecked());
    EXPECT_EQ(p->BWLevelField()->LineEdit()->text().toDouble(), -6);
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();

    // No active trace: exactly the three marker controls go grey, the rest
    // keep what they show.
    QList<QWidget*> others;
    // Collected while the trace still exists; the three controls expected to go grey are taken out
    // again in the loop below.
    for (QWidget* c : p->findChildren<QAbstractButton*>())
        others << c;
    for (QWidget* c : p->findChildren<QComboBox*>())
        others << c;
    for (QWidget* c : p->findChildren<QLineEdit*>())
        others << c;
    w.core().DeleteAllTraces();
    p->UpdateControls();
    for (QWidget* c : std::initializer_list<QWidget*>{p->MarkerSelector(), p->EnabledBox(), p->FreqField()}) {
        EXPECT_FALSE(c->isEnabled()) << c->metaObject()->className();
        others.removeAll(c);
    }
    // 14 push buttons, 3 check boxes besides Enabled, 2 selectors besides the marker one and 3
    // number fields make 22. Without this check, a search that found no widgets would let the loop
    // below pass without testing any.
    ASSERT_EQ(others.size(), 14 + 3 + 2 + 3); // buttons, selectors, check boxes, number fields
    for (QWidget* c : others)
        EXPECT_TRUE(c->isEnabled()) << c->metaObject()->className();
    EXPECT_EQ(p->ThresholdField()->LineEdit()->text().toDouble(), -42);
    w.markerPeakMax(); // nothing to act on
    w.markerEnable(true);
}

TEST_F(MarkersWindowTest, OperatorInputReachesTheOperations)
{
    MainWindow& w = OpenSeeded();
    MarkerControlPanel* p = w.markerPanel;
    w.markerSetCoupling(MarkerCouplingMethodOff);

    ChooseItem(p->MarkerSelector(), 4); // "Marker 4"
    EXPECT_EQ(w.traces[0]->SelectedMarker, 3);
    ASSERT_TRUE(PressButton(p, "Peak Search"));
    EXPECT_EQ(M(w, 0, 3).Index, 2);
    EXPECT_TRUE(p->EnabledBox()->isChecked());

    // Has to come before the click on Fixed, since a fixed marker refuses a new frequency. The
    // nearest point to 1.61 GHz is 1.6 GHz, index 6.
    ASSERT_TRUE(FillField(p, "Freq", "1.61 GHz"));
    EXPECT_EQ(M(w, 0, 3).Index, 6);
    QTest::mouseClick(p->FixedBox(), Qt::LeftButton);
    EXPECT_TRUE(M(w, 0, 3).Fixed);
    // The marker is on and the box checked after the search, so this click switches it off.
    QTest::mouseClick(p->EnabledBox(), Qt::LeftButton);
    EXPECT_FALSE(M(w, 0, 3).Enabled);
    p->ThresholdField()->LineEdit()->setText("-20");
    // setText doesn't send editingFinished, so the signal that ends an operator's entry is emitted
    // by hand.
    emit p->ThresholdField()->LineEdit()->editingFinished();
    EXPECT_EQ(M(w, 0, 3).Threshold, -20);
    ChooseItem(p->TrackingSelector(), 1);
    EXPECT_EQ(M(w, 0, 3).Tracking, VNAMarkerTrackingFunctionMax);
    ChooseItem(p->CouplingSelector(), 1); // "All"
    EXPECT_EQ(w.markerCoupling.load(), MarkerCouplingMethodAll);
    ChooseItem(p->CouplingSelector(), 2); // "Off"
    EXPECT_EQ(w.markerCoupling.load(), MarkerCouplingMethodOff);
    // Marker 3 was switched off above, so another one is shown to give the button something to
    // clear.
    Put(w, 0, 2, 1);
    ASSERT_TRUE(PressButton(p, "Disable Markers on Trace"));
    EXPECT_FALSE(M(w, 0, 2).Enabled);
}

TEST_F(MarkersWindowTest, PlotMarkerSignalsReachTheirOperations)
{
    MainWindow& w = OpenSeeded();
    w.markerSetCoupling(MarkerCouplingMethodOff);
    VNAPlot* plot = w.plots[0];
    ASSERT_NE(plot, nullptr);

    // The signals name the trace, 1, while slot 0 is active; a connection that used the active
    // trace instead would leave these markers unchanged.
    emit plot->markerPlaced(1, 1.0);
    EXPECT_EQ(M(w, 1, 0).Index, 10);
    emit plot->moveMarker(1, true);
    EXPECT_EQ(M(w, 1, 0).Index, 9);
    // Marker 0 is already shown on this trace, so the first free one is 1, placed in the middle at
    // point 5.
    emit plot->addMarker(1);
    EXPECT_EQ(w.traces[1]->SelectedMarker, 1);
    EXPECT_EQ(M(w, 1, 1).Index, 5);
    emit plot->markerPeakMin(1, 4);
    EXPECT_EQ(M(w, 1, 4).Index, 7);
    emit plot->markerPeakMax(1, 4);
    EXPECT_EQ(M(w, 1, 4).Index, 2);
    // Shows that the next signal clears one trace only, and then serves as the marker that the
    // channel signal has to clear.
    Put(w, 2, 0, 1);
    emit plot->markerDisableAllOnTrace(1);
    EXPECT_FALSE(M(w, 1, 4).Enabled);
    EXPECT_TRUE(M(w, 2, 0).Enabled);
    // The channel signal carries no trace number; the channel follows from the active trace.
    w.activeTraceIndex = 2;
    emit plot->markerDisableAllOnChannel();
    EXPECT_FALSE(M(w, 2, 0).Enabled);
}

TEST_F(MarkersWindowTest, MapperEntriesWithoutATraceAreSkippedByTheDisableButtons)
{
    MainWindow& w = OpenSeeded();
    ASSERT_TRUE(w.core().DeleteTrace(2));
    // Set again after the deletion, because markerDisableAllChannel takes its channel from the
    // active trace.
    w.activeTraceIndex = 0;
    w.traceChannelMapper.SetPos(0, 9, 2);   // a free slot
    w.traceChannelMapper.SetPos(0, 10, 77); // beyond the table
    w.traceChannelMapper.SetPos(3, 0, 78);
    // One marker on each channel: the first call may clear only that on channel 1, and the second
    // has to get past the entries without a trace to reach the other.
    Put(w, 1, 0, 1);
    Put(w, 4, 0, 1);
    w.markerDisableAllChannel();
    EXPECT_FALSE(M(w, 1, 0).Enabled);
    EXPECT_TRUE(M(w, 4, 0).Enabled);
    w.markerDisableAll();
    EXPECT_FALSE(M(w, 4, 0).Enabled);
}

TEST_F(MarkersWindowTest, PanelScreenshots)
{
    for (bool withTrace : {true, false}) {
        SCOPED_TRACE(withTrace);
        MainWindow& w = OpenSeeded();
        if (withTrace) {
            Put(w, 0, 0, 2);
            Put(w, 0, 1, 8);
            w.markerSelect(1);
            // Switches the reference on as well, so the picture shows a pressed Delta button with
            // a valid reference behind it.
            w.markerDelta(true);
        } else {
            w.core().DeleteAllTraces();
        }
        // Put and DeleteAllTraces are used without relying on a panel update of their own, so the
        // controls are refreshed before the picture.
        w.UpdateControlPanels();
        w.show();
        ControlPanel* frame = w.panelPlaces->Frame(PANEL_MARKERS);
        w.panelStack->setCurrentWidget(frame);
        // Lets the pending show, layout and paint events run, so that the frame has its final size
        // and content when it is captured.
        QApplication::processEvents();
        screenshot::SaveAndCheck(frame, withTrace ? "markers_panel_active" : "markers_panel_no_trace");
        Close();
    }
}

} // namespace
