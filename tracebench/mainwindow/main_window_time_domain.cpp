// Time domain and gating: the "Time Domain" and "Time Gating" side panels and
// the operations that set a trace's transform, its displayed time window and
// its gate, with the channel-wide gate coupling.
#include "main_window.h"

#include <cmath>

#include "error_queue.h"
#include "hidden.h"
#include "message_boxes.h"
#include "mutex_locker.h"
#include "time_domain.h"
#include "time_domain_edits.h"
#include "time_domain_panel.h"
#include "time_gating_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

TimeSpan Window(const VNATransformSettings& t)
{
    return {t.Start, t.Stop};
}

// Computed afresh from the channel's stimulus and the trace's transform settings, because the full
// range depends on both.
TimeSpan FullScale(const VNAChannel& channel, const VNATransformSettings& t)
{
    const QPair<double, double> full = GetTimeDomainFullScale(channel.Stimulus, t);
    return {full.first, full.second};
}

void SetWindow(VNATransformSettings& t, TimeSpan w)
{
    t.Start = w.start;
    t.Stop = w.stop;
}

// One of the four window edits: nothing stored when it answers nothing.
using WindowEdit = std::optional<TimeSpan> (*)(TimeSpan, TimeSpan, double);
// Wraps a window edit as a store function for StoreTimeSetting. The edit sees the current window,
// the full scale and the requested value; when it returns nothing, the closure answers false and
// the trace keeps its window. Both captures are copies, so the closure stays valid after this
// function has returned.
std::function<bool(VNATrace&, VNAChannel&)> EditWindow(WindowEdit edit, double value)
{
    return [edit, value](VNATrace& t, VNAChannel& ch) {
        const std::optional<TimeSpan> w = edit(Window(t.Transform), FullScale(ch, t.Transform), value);
        if (w)
            SetWindow(t.Transform, *w);
        return w.has_value();
    };
}

} // namespace

void MainWindow::BuildTimeDomain()
{
    timeDomainPanel = new TimeDomainPanel(this);
    panelPlaces->Place(PANEL_TIME_DOMAIN, timeDomainPanel);
    timeGatingPanel = new TimeGatingPanel(this);
    panelPlaces->Place(PANEL_TIME_GATING, timeGatingPanel);

    TimeDomainPanel* td = timeDomainPanel;
    // Each of these slots exists twice: with a trace, and without one for the active trace. The
    // panel signals carry no trace, so qOverload picks the second form; a bare member pointer
    // would be ambiguous.
    connect(td, &TimeDomainPanel::transformEnabled, this, qOverload<bool>(&MainWindow::transformEnabled));
    connect(td, &TimeDomainPanel::transformTypeChanged, this,
            qOverload<VNATransformType>(&MainWindow::transformTypeChanged));
    connect(td, &TimeDomainPanel::transformWindowChanged, this,
            qOverload<VNATransformWindow>(&MainWindow::transformWindowChanged));
    connect(td, &TimeDomainPanel::transformWindowBetaChanged, this,
            qOverload<double>(&MainWindow::transformWindowBetaChanged));
    connect(td, &TimeDomainPanel::transformMarkerModeChanged, this,
            qOverload<VNATransformMarkerMode>(&MainWindow::transformMarkerModeChanged));
    connect(td, &TimeDomainPanel::transformUnitsChanged, this,
            qOverload<VNATransformUnits>(&MainWindow::transformUnitsChanged));
    connect(td, &TimeDomainPanel::transformVFChanged, this, qOverload<double>(&MainWindow::transformVFChanged));
    connect(td, &TimeDomainPanel::transformAutoScaleChanged, this,
            qOverload<bool>(&MainWindow::transformAutoScaleChanged));
    connect(td, &TimeDomainPanel::transformStartChanged, this, qOverload<double>(&MainWindow::transformStartChanged));
    connect(td, &TimeDomainPanel::transformStopChanged, this, qOverload<double>(&MainWindow::transformStopChanged));
    connect(td, &TimeDomainPanel::transformCenterChanged, this,
            qOverload<double>(&MainWindow::transformCenterChanged));
    connect(td, &TimeDomainPanel::transformSpanChanged, this, qOverload<double>(&MainWindow::transformSpanChanged));
    // The empty qOverload<> selects the form without arguments.
    connect(td, &TimeDomainPanel::transformSetLPFreqs, this, qOverload<>(&MainWindow::transformSetLPFreqs));

    TimeGatingPanel* tg = timeGatingPanel;
    connect(tg, &TimeGatingPanel::gatingEnabled, this, qOverload<bool>(&MainWindow::gatingEnabled));
    connect(tg, &TimeGatingPanel::gatingStartChanged, this, qOverload<double>(&MainWindow::gatingStartChanged));
    connect(tg, &TimeGatingPanel::gatingStopChanged, this, qOverload<double>(&MainWindow::gatingStopChanged));
    connect(tg, &TimeGatingPanel::gatingCenterChanged, this, qOverload<double>(&MainWindow::gatingCenterChanged));
    connect(tg, &TimeGatingPanel::gatingSpanChanged, this, qOverload<double>(&MainWindow::gatingSpanChanged));
    connect(tg, &TimeGatingPanel::gatingTypeChanged, this, qOverload<VNAGateType>(&MainWindow::gatingTypeChanged));
    connect(tg, &TimeGatingPanel::gatingShapeChanged, this, qOverload<VNAGateShape>(&MainWindow::gatingShapeChanged));
    connect(tg, &TimeGatingPanel::gatingCoupledSettingsEnabled, this,
            qOverload<bool>(&MainWindow::gatingCoupledSettingsEnabled));

    // Queued also from the GUI thread: the trace computation emits it after
    // unlocking traceMutex, but a refresh must never run inside a caller's lock.
    connect(this, &MainWindow::updateTransformAutoScaleSignal, this, &MainWindow::updateTransformAutoScaleSlot,
            Qt::QueuedConnection);
}

// The common path for changes to a trace's transform or gate. It resolves the trace's channel,
// runs the store function under traceMutex and refreshes the channel if something was stored. The
// result is false for a null trace, an unknown channel or a refused edit, and in these cases
// nothing is refreshed.
bool MainWindow::StoreTimeSetting(VNATrace* trace, const std::function<bool(VNATrace&, VNAChannel&)>& store)
{
    if (!trace)
        return false;
    // A trace's channel number comes from state files unchecked.
    const int index = trace->Channel;
    VNAChannel* channel = GetChannel(index);
    if (!channel)
        return false;
    bool stored = false;
    {
        // The inner scope releases the lock before UpdateAll. Refresh code may want the same lock,
        // as CalibrationLabelText does, and must not meet it already held by its caller.
        MutexLocker lock(traceMutex);
        stored = store(*trace, *channel);
    }
    if (stored)
        UpdateAll(index);
    return stored;
}

// Adds the gate coupling to StoreTimeSetting: the edit changes this trace's gate, then the
// coupling is applied from that trace within the same locked section, so the measurement thread
// cannot see one without the other.
void MainWindow::StoreGate(VNATrace* trace, const std::function<void(VNAGateSettings&)>& store)
{
    // Capturing store by reference is sound because StoreTimeSetting calls the closure before it
    // returns.
    StoreTimeSetting(trace, [this, &store](VNATrace& t, VNAChannel&) {
        store(t.Gate);
        // Still under traceMutex: the coupling copies without locking.
        m_core->TimeGateCouplingApplyToChannel(&t);
        // A gate edit has no way to refuse, so a refresh always follows.
        return true;
    });
}

// ---------------------------------------------------------------- transform

void MainWindow::transformEnabled(VNATrace* trace, bool enabled)
{
    // Like most setters below, this supplies only the assignment; the null check, channel lookup,
    // locking and refresh come from StoreTimeSetting.
    StoreTimeSetting(trace, [enabled](VNATrace& t, VNAChannel&) {
        t.TransformEnabled = enabled;
        return true;
    });
}

// Bandpass is accepted with any stimulus, while the other types need a lowpass-compatible one. An
// incompatible request is not dropped: bandpass is stored in its place, and the refresh that
// follows shows it.
void MainWindow::transformTypeChanged(VNATrace* trace, VNATransformType type)
{
    if (!trace)
        return;
    // The channel is needed here already for the compatibility test, so the trace must be checked
    // before StoreTimeSetting gets to do it.
    const VNAChannel* channel = GetChannel(trace->Channel);
    if (!channel)
        return;
    if (type != VNATransformTypeBandpass && !channel->Stimulus.IsTDLowpassCompatible()) {
        type = VNATransformTypeBandpass;
        const QString text = tr("The current stimulus settings are not lowpass compatible. Reverting");
        if (Hidden::Get()) {
            // Nobody could close the box; a remote client reads the queue.
            SysErr::AddSystemError(ERR_OPERATION_FAILED, text);
        } else {
            // Read before the box opens, because afterwards the pointer may no longer be valid.
            const quint64 number = trace->CreationNumber();
            ShowMessageBoxWarning(this, tr("Warning"), text);
            // The box's loop runs remote input: the trace may be gone, or its
            // slot reused.
            VNATrace* same = nullptr;
            // The old pointer is only compared, not followed, until it matches an entry of the
            // live list. The creation number then tells the original trace from a newer one at the
            // same address.
            for (VNATrace* t : qAsConst(traces))
                if (t == trace && t->CreationNumber() == number)
                    same = t;
            // Null if the trace has gone, in which case StoreTimeSetting does nothing.
            trace = same;
        }
    }
    StoreTimeSetting(trace, [type](VNATrace& t, VNAChannel&) {
        t.Transform.Type = type;
        return true;
    });
}

void MainWindow::transformWindowChanged(VNATrace* trace, VNATransformWindow window)
{
    StoreTimeSetting(trace, [window](VNATrace& t, VNAChannel&) {
        t.Transform.Window = window;
        return true;
    });
}

void MainWindow::transformWindowBetaChanged(VNATrace* trace, double beta)
{
    StoreTimeSetting(trace, [beta](VNATrace& t, VNAChannel&) {
        t.Transform.WindowBeta = beta;
        return true;
    });
}

void MainWindow::transformMarkerModeChanged(VNATrace* trace, VNATransformMarkerMode mode)
{
    StoreTimeSetting(trace, [mode](VNATrace& t, VNAChannel&) {
        t.Transform.MarkerMode = mode;
        return true;
    });
}

void MainWindow::transformUnitsChanged(VNATrace* trace, VNATransformUnits units)
{
    StoreTimeSetting(trace, [units](VNATrace& t, VNAChannel&) {
        t.Transform.Units = units;
        return true;
    });
}

void MainWindow::transformVFChanged(VNATrace* trace, double velocityFactor)
{
    StoreTimeSetting(trace, [velocityFactor](VNATrace& t, VNAChannel&) {
        t.Transform.VelocityF = velocityFactor;
        return true;
    });
}

void MainWindow::transformAutoScaleChanged(VNATrace* trace, bool enabled)
{
    StoreTimeSetting(trace, [enabled](VNATrace& t, VNAChannel& ch) {
        t.Transform.AutoScale = enabled;
        // Switching on replaces the displayed window with the full scale at once. Switching off
        // keeps the window as it stands, as a starting point for manual edits.
        if (enabled)
            SetWindow(t.Transform, FullScale(ch, t.Transform));
        return true;
    });
}

void MainWindow::transformStartChanged(VNATrace* trace, double seconds)
{
    // The four window setters differ only in the edit function they pass. Each one hands over the
    // whole window, since moving one value may require the other edge to change.
    StoreTimeSetting(trace, EditWindow(TimeWindowWithStart, seconds));
}

void MainWindow::transformStopChanged(VNATrace* trace, double seconds)
{
    StoreTimeSetting(trace, EditWindow(TimeWindowWithStop, seconds));
}

void MainWindow::transformCenterChanged(VNATrace* trace, double seconds)
{
    StoreTimeSetting(trace, EditWindow(TimeWindowWithCenter, seconds));
}

void MainWindow::transformSpanChanged(VNATrace* trace, double seconds)
{
    StoreTimeSetting(trace, EditWindow(TimeWindowWithSpan, seconds));
}

// Changes the channel's stimulus and not the trace, so it goes through ChangeStimulus, which stops
// the measurement, instead of through StoreTimeSetting and its lock.
void MainWindow::transformSetLPFreqs(const VNATrace* trace)
{
    if (!trace)
        return;
    const int index = trace->Channel;
    const VNAChannel* channel = GetChannel(index);
    if (!channel)
        return;
    // The grid is worked out before anything is stopped, so a stimulus for which there is none
    // leaves the measurement running undisturbed.
    const std::optional<LowpassGrid> grid = LowpassGridFor(channel->Stimulus);
    if (!grid)
        return;
    // The sweep type stays: a segment or logarithmic sweep keeps its own.
    ChangeStimulus(index, [&grid](VNAStimulus& s) {
        // The grid supplies all five values as one consistent set. Assigning them directly avoids
        // the single-value setters, whose clamping and pushing of the other edge could alter the
        // grid on the way.
        s.StartFreq = grid->start;
        s.StopFreq = grid->stop;
        s.CenterFreq = grid->center;
        s.Span = grid->span;
        s.SweepPoints = grid->points;
    });
    // ChangeStimulus refreshes just the stimulus panel; the remaining panels need this call.
    UpdateControlPanels();
}

void MainWindow::transformEnabled(bool enabled)
{
    // The forms without a trace look up the active one at the time of the call. A null result
    // needs no test here, because StoreTimeSetting rejects it.
    transformEnabled(GetActiveTrace(), enabled);
}

void MainWindow::transformTypeChanged(VNATransformType type)
{
    // Null is caught at the top of the trace form, before it reads the channel number.
    transformTypeChanged(GetActiveTrace(), type);
}

void MainWindow::transformWindowChanged(VNATransformWindow window)
{
    transformWindowChanged(GetActiveTrace(), window);
}

void MainWindow::transformWindowBetaChanged(double beta)
{
    transformWindowBetaChanged(GetActiveTrace(), beta);
}

void MainWindow::transformMarkerModeChanged(VNATransformMarkerMode mode)
{
    transformMarkerModeChanged(GetActiveTrace(), mode);
}

void MainWindow::transformUnitsChanged(VNATransformUnits units)
{
    transformUnitsChanged(GetActiveTrace(), units);
}

void MainWindow::transformVFChanged(double velocityFactor)
{
    transformVFChanged(GetActiveTrace(), velocityFactor);
}

void MainWindow::transformAutoScaleChanged(bool enabled)
{
    transformAutoScaleChanged(GetActiveTrace(), enabled);
}

void MainWindow::transformStartChanged(double seconds)
{
    // The request still passes through the window edit, so it can be refused here just as for an
    // explicit trace.
    transformStartChanged(GetActiveTrace(), seconds);
}

void MainWindow::transformStopChanged(double seconds)
{
    transformStopChanged(GetActiveTrace(), seconds);
}

void MainWindow::transformCenterChanged(double seconds)
{
    transformCenterChanged(GetActiveTrace(), seconds);
}

void MainWindow::transformSpanChanged(double seconds)
{
    transformSpanChanged(GetActiveTrace(), seconds);
}

void MainWindow::transformSetLPFreqs()
{
    // Although the active trace is passed, it serves just to find the channel; the new grid
    // affects each trace measured on it.
    transformSetLPFreqs(GetActiveTrace());
}

void MainWindow::updateTransformAutoScaleSlot()
{
    // Only redraws the panel's values and stores nothing. Through the queued connection it runs
    // from the event loop, after the code that emitted the signal has let go of its locks.
    timeDomainPanel->UpdateControls();
}

// ---------------------------------------------------------------- gating

void MainWindow::gatingEnabled(VNATrace* trace, bool enabled)
{
    // The gate setters supply the assignment alone; StoreGate adds the lock, the coupling and the
    // refresh.
    StoreGate(trace, [enabled](VNAGateSettings& g) { g.Enabled = enabled; });
}

void MainWindow::gatingStartChanged(VNATrace* trace, double seconds)
{
    // Writes the start and leaves the stop alone, unlike the centre and span setters below, which
    // rewrite both.
    StoreGate(trace, [seconds](VNAGateSettings& g) { g.Start = seconds; });
}

void MainWindow::gatingStopChanged(VNATrace* trace, double seconds)
{
    StoreGate(trace, [seconds](VNAGateSettings& g) { g.Stop = seconds; });
}

void MainWindow::gatingCenterChanged(VNATrace* trace, double seconds)
{
    StoreGate(trace, [seconds](VNAGateSettings& g) {
        // A gate is stored as start and stop, with no centre of its own. The new edges are
        // therefore derived from both current ones and written back together under the lock.
        const TimeSpan span = GateWithCenter({g.Start, g.Stop}, seconds);
        g.Start = span.start;
        g.Stop = span.stop;
    });
}

void MainWindow::gatingSpanChanged(VNATrace* trace, double seconds)
{
    StoreGate(trace, [seconds](VNAGateSettings& g) {
        // Same scheme as for the centre: GateWithSpan turns the current edges and the requested
        // span into a new pair.
        const TimeSpan span = GateWithSpan({g.Start, g.Stop}, seconds);
        g.Start = span.start;
        g.Stop = span.stop;
    });
}

void MainWindow::gatingTypeChanged(VNATrace* trace, VNAGateType type)
{
    StoreGate(trace, [type](VNAGateSettings& g) { g.Type = type; });
}

void MainWindow::gatingShapeChanged(VNATrace* trace, VNAGateShape shape)
{
    StoreGate(trace, [shape](VNAGateSettings& g) { g.Shape = shape; });
}

void MainWindow::gatingCoupledSettingsEnabled(VNATrace* trace, bool enabled)
{
    // Uses StoreTimeSetting directly because the flag lives on the channel, which StoreGate does
    // not pass on. The setting thus holds for the whole channel, although a trace is named.
    StoreTimeSetting(trace, [this, enabled](VNATrace& t, VNAChannel& ch) {
        ch.TimeGateCouplingEnabled = enabled;
        // Applied after the flag is stored, so the coupling works with the new setting, and still
        // under traceMutex as in StoreGate.
        m_core->TimeGateCouplingApplyToChannel(&t);
        return true;
    });
}

void MainWindow::gatingEnabled(bool enabled)
{
    // From the gating panel the path runs through this form to the trace form, then to StoreGate
    // and StoreTimeSetting, where a null trace ends it.
    gatingEnabled(GetActiveTrace(), enabled);
}

void MainWindow::gatingStartChanged(double seconds)
{
    gatingStartChanged(GetActiveTrace(), seconds);
}

void MainWindow::gatingStopChanged(double seconds)
{
    gatingStopChanged(GetActiveTrace(), seconds);
}

void MainWindow::gatingCenterChanged(double seconds)
{
    gatingCenterChanged(GetActiveTrace(), seconds);
}

void MainWindow::gatingSpanChanged(double seconds)
{
    gatingSpanChanged(GetActiveTrace(), seconds);
}

void MainWindow::gatingTypeChanged(VNAGateType type)
{
    gatingTypeChanged(GetActiveTrace(), type);
}

void MainWindow::gatingShapeChanged(VNAGateShape shape)
{
    gatingShapeChanged(GetActiveTrace(), shape);
}

void MainWindow::gatingCoupledSettingsEnabled(bool enabled)
{
    // The active trace selects the channel whose coupling is switched, and it is also the trace
    // handed to the coupling.
    gatingCoupledSettingsEnabled(GetActiveTrace(), enabled);
}
