// The marker operations: selecting, switching, placing, stepping, searching
// and coupling markers, the reference and delta markers, the stimulus taken
// from a marker, and the bandwidth search; the "Markers" panel and the
// plots' marker wishes.
//
// Refreshes: a marker refresh is the marker panel and the plots; a panel
// refresh all panels; a recalculation UpdateAll of the trace's channel.
// traceMutex is held from the first read of trace data to the end of the
// coupling and released before any refresh and any stimulus operation.
#include "main_window.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <functional>

#include "error_queue.h"
#include "marker_control_panel.h"
#include "marker_placement.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"

namespace {

// Applies marker operations to a trace and then brings the display up to date. Requests come from
// the panel, from the plots and from callers that name a trace; the forms without a trace fill in
// the active one, with its selected marker where one is needed, and hand over to the full forms.
// Placing by hand ends in PutMarkerOnPoint, which sets index, frequency and x together and then
// couples the marker. Searches run through MarkerSearch, which couples and refreshes only if the
// marker moved. Bandwidth searches and stimulus changes go further and lead to a recalculation.
constexpr double kThresholdLimit = 1000.0;
constexpr double kExcursionLimit = 100.0;
constexpr double kBWLevelMin = -100.0; // dB
constexpr double kBWLevelMax = -1.0;

// Must hold before a marker number is used as an index: the accesses cast to size_t, where -1
// would become a huge number instead of being refused.
bool ValidMarker(int marker)
{
    return marker >= 0 && marker < kNumMarkers;
}

// Compares exactly, without a tolerance, because the question is whether a search wrote anything
// new. Enabled is part of it, so a search that merely switches the marker on counts as a move. A
// NaN coordinate never equals itself and counts as a move too.
bool SamePlace(const VNAMarker& a, const VNAMarker& b)
{
    return a.Enabled == b.Enabled && a.Index == b.Index && a.F == b.F && a.X == b.X && a.Y == b.Y;
}

// Marker i to the trace's highest or lowest point; false when there is none.
bool MoveToExtreme(VNATrace& t, int i, bool highest, const VNAChannel* ch)
{
    bool ok = false;
    int index = 0;
    // p and index count only if ok is set; otherwise the marker is left untouched. Outside the
    // Smith case p.x() also becomes F, so on a transformed trace F takes the transformed x value,
    // which is why MarkerToStimulus refuses such traces.
    const QPointF p = highest ? t.GetMarkerPeak(ok, index) : t.GetMarkerMin(ok, index);
    if (!ok)
        return false;
    // On a Smith chart x is the reflection's real part; F stays a frequency.
    const double f = t.IsSmithFormat() && !t.TransformEnabled && ch ? GridFrequency(ch->Stimulus, index) : p.x();
    // Reports success even if the marker already stood on this point, so a repeated peak search
    // still couples and refreshes, unlike one that goes through MovedBy.
    PlaceMarker(t.Markers[size_t(i)], MarkerPlacement{index, f, p.x(), p.y()});
    return true;
}

// A search of the model; true when it moved marker i.
template <typename Search>
bool MovedBy(VNATrace& t, int i, Search search)
{
    // A copy, not a reference: the search changes the marker in place, and a reference would
    // compare the marker with itself.
    const VNAMarker before = t.Markers[size_t(i)];
    std::invoke(search, t, i);
    return !SamePlace(before, t.Markers[size_t(i)]);
}

} // namespace

void MainWindow::BuildMarkers()
{
    markerPanel = new MarkerControlPanel(this);
    panelPlaces->Place(PANEL_MARKERS, markerPanel);
    connect(markerPanel, &MarkerControlPanel::markerCouplingChanged, this, &MainWindow::markerSetCoupling);
}

void MainWindow::ConnectPlotMarkers(VNAPlot* plot)
{
    // Direct, as the plot's other wishes: a drag places before it goes on.
    constexpr Qt::ConnectionType direct = Qt::DirectConnection;
    using W = MainWindow;
    connect(plot, &VNAPlot::markerPlaced, this, &W::markerPlace, direct);
    connect(plot, &VNAPlot::moveMarker, this, &W::markerMove, direct);
    connect(plot, &VNAPlot::addMarker, this, &W::markerAddMarker, direct);
    // The plot names both the trace and the marker, so the form with two ints is chosen; the form
    // without arguments would act on the active trace instead.
    connect(plot, &VNAPlot::markerPeakMax, this, qOverload<int, int>(&W::markerPeakMax), direct);
    connect(plot, &VNAPlot::markerPeakMin, this, qOverload<int, int>(&W::markerPeakMin), direct);
    connect(plot, &VNAPlot::markerDisableAllOnTrace, this, qOverload<int>(&W::markerDisableAllTrace), direct);
    connect(plot, &VNAPlot::markerDisableAllOnChannel, this, &W::markerDisableAllChannel, direct);
}

void MainWindow::MarkerRefresh()
{
    // Without a panel the plots are still redrawn.
    if (markerPanel)
        markerPanel->UpdateControls();
    updatePlots();
}

// --- Flags and criteria --------------------------------------------------------

void MainWindow::markerSelect(int marker)
{
    VNATrace* t = GetActiveTrace();
    if (!t || !ValidMarker(marker))
        return;
    {
        MutexLocker lock(traceMutex);
        t->SelectedMarker = marker;
    }
    MarkerRefresh();
}

void MainWindow::markerEnable(VNATrace* trace, int marker, bool on)
{
    if (!trace || !ValidMarker(marker))
        return;
    {
        MutexLocker lock(traceMutex);
        // Deltas without their reference would read against nothing.
        if (marker == kRefMarker && !on)
            trace->DisableDeltaMarkers();
        trace->Markers[size_t(marker)].Enabled = on;
    }
    MarkerRefresh();
}

void MainWindow::markerFixed(VNATrace* trace, int marker, bool on)
{
    if (!trace || !ValidMarker(marker))
        return;
    {
        MutexLocker lock(traceMutex);
        // The flag is only stored here. PlaceSelectedMarker, markerMove and markerSetX read it and
        // refuse to shift the marker.
        trace->Markers[size_t(marker)].Fixed = on;
    }
    MarkerRefresh();
}

void MainWindow::markerDelta(VNATrace* trace, int marker, bool on)
{
    if (!trace || !ValidMarker(marker))
        return;
    // Refused before the lock is taken, since the reference cannot be measured against itself.
    if (marker == kRefMarker) {
        SysErr::AddSystemError(ERR_INVALID_OPERATION, QStringLiteral("Cannot set delta on reference marker"));
        // The "Delta" button shows the unchanged state again.
        if (markerPanel)
            markerPanel->UpdateControls();
        return;
    }
    {
        MutexLocker lock(traceMutex);
        VNAMarker& m = trace->Markers[size_t(marker)];
        m.Delta = on;
        VNAMarker& ref = *trace->GetReferenceMarker();
        // A delta needs something to be measured from. If the reference is off, it is switched on
        // at the marker's own position: with the marker at 2 GHz it lands at 2 GHz and the
        // difference starts at zero. A reference already on stays where it is, and a disabled
        // marker only gets its flag.
        if (on && m.Enabled && !ref.Enabled) {
            ref.Enabled = true;
            CopyMarkerPosition(m, ref);
        }
    }
    MarkerRefresh();
}

void MainWindow::markerDisableAllTrace(VNATrace* trace)
{
    if (!trace)
        return;
    {
        MutexLocker lock(traceMutex);
        trace->DisableAllMarkers();
    }
    MarkerRefresh();
}

void MainWindow::markerDisableAllTrace(int traceIndex)
{
    markerDisableAllTrace(GetTrace(traceIndex));
}

void MainWindow::markerDisableAllTrace()
{
    markerDisableAllTrace(GetActiveTrace());
}

void MainWindow::markerDisableAllChannel()
{
    const VNATrace* active = GetActiveTrace();
    if (!active)
        return;
    {
        MutexLocker lock(traceMutex);
        // The mapper may list free slots and indices beyond the table.
        for (int e : traceChannelMapper.GetTracesOnChannel(active->Channel))
            if (VNATrace* t = GetTrace(e))
                t->DisableAllMarkers();
    }
    MarkerRefresh();
}

void MainWindow::markerDisableAll()
{
    {
        // One lock spans all channels, so the measurement thread cannot get in between with some
        // traces cleared and others not.
        MutexLocker lock(traceMutex);
        for (int c = 0; c < AcquisitionCore::NumChannels; ++c)
            for (int e : traceChannelMapper.GetTracesOnChannel(c))
                if (VNATrace* t = GetTrace(e))
                    t->DisableAllMarkers();
    }
    MarkerRefresh();
}

void MainWindow::markerThresholdChanged(VNATrace* trace, int marker, double v)
{
    // NaN and infinity are refused before the clamp: a NaN fails every comparison, so qBound could
    // not be relied on to bring it into range. Finite values are clamped instead of refused, so
    // 1500 is stored as 1000.
    if (!trace || !ValidMarker(marker) || !std::isfinite(v))
        return;
    {
        MutexLocker lock(traceMutex);
        trace->Markers[size_t(marker)].Threshold = qBound(-kThresholdLimit, v, kThresholdLimit);
    }
    // No search is run here: the marker stays where it is, and only the panels have something new
    // to show.
    UpdateControlPanels();
}

void MainWindow::markerExcursionChanged(VNATrace* trace, int marker, double v)
{
    if (!trace || !ValidMarker(marker) || !std::isfinite(v))
        return;
    {
        MutexLocker lock(traceMutex);
        trace->Markers[size_t(marker)].Excursion = qBound(-kExcursionLimit, v, kExcursionLimit);
    }
    UpdateControlPanels();
}

void MainWindow::markerTrackingChanged(VNATrace* trace, int marker, VNAMarkerTrackingFunction f)
{
    if (!trace || !ValidMarker(marker))
        return;
    {
        MutexLocker lock(traceMutex);
        // Storing the function does not move the marker, so the panels are all that is refreshed.
        trace->Markers[size_t(marker)].Tracking = f;
    }
    UpdateControlPanels();
}

// --- Bandwidth search ------------------------------------------------------------

void MainWindow::markerBWLimitChanged(VNATrace* trace, double v)
{
    if (!trace || !std::isfinite(v))
        return;
    {
        MutexLocker lock(traceMutex);
        // The level has to stay below zero, so a positive entry does not have its sign turned but
        // ends at the upper bound: 3 is stored as -1, and -200 as -100.
        trace->BWSearchLimit = qBound(kBWLevelMin, v, kBWLevelMax);
    }
    UpdateControlPanels();
}

void MainWindow::markerBWTrackingEnable(VNATrace* trace, bool on)
{
    if (!trace)
        return;
    {
        MutexLocker lock(traceMutex);
        trace->BWSearchTracking = on;
    }
    UpdateControlPanels();
}

void MainWindow::markerBWSearch(VNATrace* trace)
{
    if (!trace)
        return;
    {
        MutexLocker lock(traceMutex);
        trace->PerformBandwidthSearch();
    }
    UpdateAll(trace->Channel);
}

void MainWindow::markerBWEnable(VNATrace* trace, bool on)
{
    if (!trace)
        return;
    // Switching on means running a search, so this path does not write BWSearchEnabled itself.
    // Switching off needs no search and only clears the flag before the recalculation.
    if (on) {
        markerBWSearch(trace);
        return;
    }
    {
        MutexLocker lock(traceMutex);
        trace->BWSearchEnabled = false;
    }
    UpdateAll(trace->Channel);
}

// --- Searches ---------------------------------------------------------------------

void MainWindow::MarkerSearch(int traceIndex, int marker, const std::function<bool(VNATrace&, int)>& search)
{
    VNATrace* t = GetTrace(traceIndex);
    if (!t || !ValidMarker(marker))
        return;
    bool moved = false;
    {
        MutexLocker lock(traceMutex);
        // The callback runs with traceMutex held, so it must not refresh or change the stimulus.
        // The coupling follows under the same lock, so that the measurement thread cannot change
        // the marker between the move and the coupling. A search that finds nothing leaves coupled
        // markers alone too.
        moved = search(*t, marker);
        if (moved)
            m_core->markerCouple(t->Channel, traceIndex, marker);
    }
    if (moved)
        MarkerRefresh();
}

void MainWindow::markerPeakLeft(int traceIndex, int marker)
{
    // What the model's search returns is not used; MovedBy finds out by comparing the marker
    // before and after.
    MarkerSearch(traceIndex, marker, [](VNATrace& t, int i) { return MovedBy(t, i, &VNATrace::MarkerPeakLeft); });
}

void MainWindow::markerPeakRight(int traceIndex, int marker)
{
    MarkerSearch(traceIndex, marker, [](VNATrace& t, int i) { return MovedBy(t, i, &VNATrace::MarkerPeakRight); });
}

void MainWindow::markerPeakNext(int traceIndex, int marker)
{
    MarkerSearch(traceIndex, marker, [](VNATrace& t, int i) { return MovedBy(t, i, &VNATrace::MarkerPeakNext); });
}

void MainWindow::markerPeakMax(int traceIndex, int marker)
{
    // Captures this because the channel's stimulus is needed to turn a point index into a
    // frequency on a Smith chart.
    MarkerSearch(traceIndex, marker, [this](VNATrace& t, int i) { return MoveToExtreme(t, i, true, GetChannel(t.Channel)); });
}

void MainWindow::markerPeakMin(int traceIndex, int marker)
{
    MarkerSearch(traceIndex, marker,
                 [this](VNATrace& t, int i) { return MoveToExtreme(t, i, false, GetChannel(t.Channel)); });
}

void MainWindow::markerPeakLeft()
{
    // SelectedMarker is passed on unchecked; MarkerSearch refuses it if it is out of range.
    if (const VNATrace* t = GetActiveTrace())
        markerPeakLeft(activeTraceIndex, t->SelectedMarker);
}

void MainWindow::markerPeakRight()
{
    if (const VNATrace* t = GetActiveTrace())
        markerPeakRight(activeTraceIndex, t->SelectedMarker);
}

void MainWindow::markerPeakNext()
{
    if (const VNATrace* t = GetActiveTrace())
        markerPeakNext(activeTraceIndex, t->SelectedMarker);
}

void MainWindow::markerPeakMax()
{
    if (const VNATrace* t = GetActiveTrace())
        markerPeakMax(activeTraceIndex, t->SelectedMarker);
}

void MainWindow::markerPeakMin()
{
    if (const VNATrace* t = GetActiveTrace())
        markerPeakMin(activeTraceIndex, t->SelectedMarker);
}

// --- Placing ----------------------------------------------------------------------

void MainWindow::PutMarkerOnPoint(int traceIndex, VNATrace& t, const VNAStimulus& stimulus, int marker, int p)
{
    // The caller holds traceMutex and has made sure that marker is valid and that p lies within
    // t.x. Placing also enables the marker, so a caller that must not switch one on has to refuse
    // beforehand.
    VNAMarker& m = t.Markers[size_t(marker)];
    m.Enabled = true;
    m.Index = p;
    // F comes from the stimulus grid and X from the display data. They are separate values: on a
    // Smith chart X is not a frequency at all.
    m.F = GridFrequency(stimulus, p);
    m.X = t.x[p];
    // Has to come before the coupling, so that the other markers follow one that is already up to
    // date.
    t.UpdateMarkers();
    m_core->markerCouple(t.Channel, traceIndex, marker);
}

bool MainWindow::PlaceSelectedMarker(int traceIndex, double ratio)
{
    VNATrace* t = GetTrace(traceIndex);
    // ch is null both without a trace and without a channel, so the single test below covers both.
    const VNAChannel* ch = t ? GetChannel(t->Channel) : nullptr;
    if (!ch || !ValidMarker(t->SelectedMarker))
        return false;
    MutexLocker lock(traceMutex);
    const int i = t->SelectedMarker;
    const VNAMarker& m = t->Markers[size_t(i)];
    // Fixed holds only an enabled marker here. A disabled one can still be placed even if its flag
    // is set, which lets markerAddMarker bring it back.
    if (m.Enabled && m.Fixed)
        return false;
    bool ok = false;
    const int p = t->GetMarkerIndex(ratio, ok);
    if (!ok)
        return false;
    PutMarkerOnPoint(traceIndex, *t, ch->Stimulus, i, p);
    return true;
}

void MainWindow::markerPlace(int traceIndex, double ratio)
{
    // A drag calls this on every mouse move: nothing more than the placing.
    if (PlaceSelectedMarker(traceIndex, ratio))
        MarkerRefresh();
}

void MainWindow::markerAddMarker(int traceIndex)
{
    VNATrace* t = GetTrace(traceIndex);
    if (!t)
        return;
    {
        // The measurement thread's coupling enables markers.
        MutexLocker lock(traceMutex);
        const int free = t->GetNextInactiveMarker();
        // A negative number means that all markers are in use; the selection then stays as it is.
        if (free < 0)
            return;
        // Selected first, because PlaceSelectedMarker works on the selection. That call takes
        // traceMutex itself, so this block has to end before it.
        t->SelectedMarker = free;
    }
    constexpr double kMidPlot = 0.5;
    PlaceSelectedMarker(traceIndex, kMidPlot);
    // Refreshes even if the placing failed, because the selection has changed in any case.
    MarkerRefresh();
}

void MainWindow::markerMove(int traceIndex, bool left)
{
    VNATrace* t = GetTrace(traceIndex);
    const VNAChannel* ch = t ? GetChannel(t->Channel) : nullptr;
    if (!ch || !ValidMarker(t->SelectedMarker))
        return;
    {
        MutexLocker lock(traceMutex);
        const int i = t->SelectedMarker;
        const VNAMarker& m = t->Markers[size_t(i)];
        // The display points: a transformed trace has its own count.
        const int points = t->HasConsistentData() ? t->x.size() : 0;
        // Inconsistent data was given a count of 0 above, so this also keeps PutMarkerOnPoint from
        // reading x out of range. With a single point there is nowhere to step.
        if (!m.Enabled || m.Fixed || points < 2)
            return;
        // The index comes unchecked from state files.
        const qint64 moved = qint64(m.Index) + (left ? -1 : 1);
        // With 201 points, a step right from index 200 gives 201 and is clamped back to 200. A
        // stray index of 5000 stepped left gives 4999 and also ends at 200, so the marker returns
        // to the trace.
        const int p = int(std::clamp<qint64>(moved, 0, points - 1));
        PutMarkerOnPoint(traceIndex, *t, ch->Stimulus, i, p);
    }
    MarkerRefresh();
}

void MainWindow::markerSetX(int traceIndex, int marker, double x)
{
    VNATrace* t = GetTrace(traceIndex);
    const VNAChannel* ch = t ? GetChannel(t->Channel) : nullptr;
    if (!ch || !ValidMarker(marker))
        return;
    {
        MutexLocker lock(traceMutex);
        // Refused also for a disabled marker: setting it would enable it.
        if (t->Markers[size_t(marker)].Fixed || !t->HasConsistentData() || t->x.size() < 2)
            return;
        int p = 0;
        // On a Smith chart the display x is the real part of the reflection, so the x passed in is
        // taken as a frequency and looked up in the stimulus grid. Other formats search the
        // trace's own x values.
        if (t->IsSmithFormat()) {
            double frequency = 0.0;
            // The grid belongs to the channel and may have more points than the trace currently
            // holds, so a p beyond the data is refused.
            if (!NearestFrequencyPoint(ch->Stimulus, x, p, frequency) || p >= t->x.size())
                return;
        } else if (!NearestTracePoint(*t, x, p)) {
            return;
        }
        PutMarkerOnPoint(traceIndex, *t, ch->Stimulus, marker, p);
    }
    MarkerRefresh();
}

void MainWindow::markerSetFreq(Frequency f)
{
    if (const VNATrace* t = GetActiveTrace())
        markerSetX(activeTraceIndex, t->SelectedMarker, f.GetHz());
}

// --- Reference marker and the stimulus ----------------------------------------------

void MainWindow::markerToRef()
{
    VNATrace* t = GetActiveTrace();
    // With the reference itself selected there is nothing to copy.
    if (!t || !ValidMarker(t->SelectedMarker) || t->RefMarkerSelected())
        return;
    {
        MutexLocker lock(traceMutex);
        const VNAMarker& m = t->Markers[size_t(t->SelectedMarker)];
        if (!m.Enabled)
            return;
        // Unlike markerDelta, this also moves a reference that is already on: it jumps to the
        // selected marker.
        VNAMarker& ref = *t->GetReferenceMarker();
        ref.Enabled = true;
        CopyMarkerPosition(m, ref);
    }
    updatePlots();
}

void MainWindow::MarkerToStimulus(void (MainWindow::*change)(int, double))
{
    const VNATrace* t = GetActiveTrace();
    // After a search on a transformed trace F holds a time.
    if (!t || t->TransformEnabled || !ValidMarker(t->SelectedMarker))
        return;
    double f = 0.0;
    {
        MutexLocker lock(traceMutex);
        // Only the number is taken out of the lock, so the stimulus change below can run after
        // traceMutex has been released.
        f = t->Markers[size_t(t->SelectedMarker)].F;
    }
    // F comes unchecked from state files; the stimulus would take a NaN.
    if (!std::isfinite(f))
        return;
    // It stops the measurement thread: never with traceMutex held.
    (this->*change)(t->Channel, f);
}

void MainWindow::markerToStart()
{
    MarkerToStimulus(&MainWindow::stimStartFreqChanged);
}

void MainWindow::markerToStop()
{
    MarkerToStimulus(&MainWindow::stimStopFreqChanged);
}

void MainWindow::markerToCenter()
{
    MarkerToStimulus(&MainWindow::stimCenterFreqChanged);
}

// --- Panel forms ------------------------------------------------------------------

void MainWindow::markerEnable(bool on)
{
    // Does nothing without an active trace. The range of SelectedMarker is checked in the full
    // form, as for the other panel forms of single markers.
    if (VNATrace* t = GetActiveTrace())
        markerEnable(t, t->SelectedMarker, on);
}

void MainWindow::markerFixed(bool on)
{
    if (VNATrace* t = GetActiveTrace())
        markerFixed(t, t->SelectedMarker, on);
}

void MainWindow::markerDelta(bool on)
{
    if (VNATrace* t = GetActiveTrace())
        markerDelta(t, t->SelectedMarker, on);
}

void MainWindow::markerThresholdChanged(double v)
{
    if (VNATrace* t = GetActiveTrace())
        markerThresholdChanged(t, t->SelectedMarker, v);
}

void MainWindow::markerExcursionChanged(double v)
{
    if (VNATrace* t = GetActiveTrace())
        markerExcursionChanged(t, t->SelectedMarker, v);
}

void MainWindow::markerTrackingChanged(int row)
{
    // The row is compared with the enum values before the cast, so only Off and Max get through
    // and any other row leaves the setting unchanged.
    if (row != VNAMarkerTrackingFunctionOff && row != VNAMarkerTrackingFunctionMax)
        return;
    if (VNATrace* t = GetActiveTrace())
        markerTrackingChanged(t, t->SelectedMarker, VNAMarkerTrackingFunction(row));
}

void MainWindow::markerBWLimitChanged(double v)
{
    // A null active trace is passed on as it is, since the full form tests for it; the other
    // bandwidth forms below do the same.
    markerBWLimitChanged(GetActiveTrace(), v);
}

void MainWindow::markerBWTrackingEnable(bool on)
{
    markerBWTrackingEnable(GetActiveTrace(), on);
}

void MainWindow::markerBWSearch()
{
    markerBWSearch(GetActiveTrace());
}

void MainWindow::markerBWEnable(bool on)
{
    markerBWEnable(GetActiveTrace(), on);
}
