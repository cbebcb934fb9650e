// The trace table's operations: creating traces through the "New Trace"
// dialog, deleting, selecting, moving to another channel, storing memory,
// and every trace setting of the trace panel, the plots and remote control.
#include "main_window.h"

#include <QToolBar>

#include <algorithm>

#include "kv_widgets.h"
#include "mutex_locker.h"
#include "new_trace_dialog.h"
#include "toolbar_places.h"
#include "trace_control_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

// Bounds of the settings that are clamped.
constexpr double kMaxElecDelay = 10.0; // s
// One bound serves three settings, so raising it for one raises it for the others. An offset of
// 250 is stored as 100, and -250 as -100.
constexpr double kMaxOffset = 100.0;   // dB, dB per GHz, degrees

} // namespace

// Runs once the tool bar exists and panelPlaces is set, because the latter is dereferenced here.
// The buttons and the panel reach the same slots, so both routes behave alike.
void MainWindow::BuildTraces()
{
    addTraceButton = new KVToolButton(QStringLiteral("Add Trace"));
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kAddTrace, addTraceButton);
    autoScaleButton = new KVToolButton(QStringLiteral("Auto Scale"));
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kAutoScale, autoScaleButton);
    autoScaleAllButton = new KVToolButton(QStringLiteral("Auto Scale All"));
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kAutoScaleAll, autoScaleAllButton);
    connect(addTraceButton, &QAbstractButton::clicked, this, &MainWindow::addTrace);
    // The slot has overloads for a pointer, an index and no argument. The empty qOverload picks
    // the last one, which works on the active trace and drops the button's checked flag.
    connect(autoScaleButton, &QAbstractButton::clicked, this, qOverload<>(&MainWindow::traceAutoScale));
    connect(autoScaleAllButton, &QAbstractButton::clicked, this, &MainWindow::traceAutoScaleAll);

    tracePanel = new TraceControlPanel(this, channels, traces, activeTraceIndex, plots);
    panelPlaces->Place(PANEL_TRACES, tracePanel);

    using P = TraceControlPanel;
    using W = MainWindow;
    // The setting signals name no trace, so the overloads picked below apply the new value to the
    // active trace. The overloads with an index are for callers that name a trace themselves.
    connect(tracePanel, &P::selectedTraceChanged, this, &W::selectedTraceChanged);
    connect(tracePanel, &P::traceChannelChanged, this, &W::traceChannelChanged);
    connect(tracePanel, &P::tracePlotChanged, this, qOverload<int>(&W::tracePlotChanged));
    connect(tracePanel, &P::traceMeasChanged, this, qOverload<VNATraceMeas>(&W::traceMeasChanged));
    connect(tracePanel, &P::traceFormatChanged, this, qOverload<VNATraceFormat>(&W::traceFormatChanged));
    connect(tracePanel, &P::traceHoldChanged, this, qOverload<VNATraceHold>(&W::traceHoldChanged));
    connect(tracePanel, &P::traceHoldRestart, this, qOverload<>(&W::traceHoldRestart));
    connect(tracePanel, &P::traceRefChanged, this, qOverload<double>(&W::traceRefChanged));
    connect(tracePanel, &P::traceDivChanged, this, qOverload<double>(&W::traceDivChanged));
    connect(tracePanel, &P::traceRefPosChanged, this, qOverload<double>(&W::traceRefPosChanged));
    connect(tracePanel, &P::customNameEnabled, this, &W::traceCustomNameEnabled);
    connect(tracePanel, &P::customNameChanged, this, &W::traceCustomNameChanged);
    connect(tracePanel, &P::autoScaleTracePressed, this, qOverload<>(&W::traceAutoScale));
    connect(tracePanel, &P::autoScaleAllPressed, this, &W::traceAutoScaleAll);
    connect(tracePanel, &P::defaultScaleTracePressed, this, qOverload<>(&W::traceDefaultScale));
    connect(tracePanel, &P::defaultScaleAllTracePressed, this, &W::traceDefaultScaleAll);
    connect(tracePanel, &P::traceScaleCouplingChangedSignal, this, qOverload<>(&W::traceScaleCouplingChanged));
    connect(tracePanel, &P::addTracePressed, this, &W::addTrace);
    connect(tracePanel, &P::deleteTracePressed, this, qOverload<>(&W::traceDelete));
}

// --- The table -------------------------------------------------------------------

void MainWindow::addTrace()
{
    QVector<VNATraceMeas> measurements;
    int channel = 0;
    int plot = 0;
    VNATraceFormat format = VNATraceFormatLogMag;
    {
        // The dialog lives only in this block. Its answers are copied out and it is destroyed
        // before any trace is created, so the updates that follow never run with it still open.
        NewTraceDialog dialog(activeChannelIndex, channels, GetActivePlotNumber(), plots, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        measurements = dialog.MeasList();
        channel = dialog.Channel();
        plot = dialog.Plot();
        format = dialog.Format();
    }
    // Remote commands run in the dialog's loop: a close empties the channel
    // table (the window is closing), a preset may change it.
    if (measurements.isEmpty() || !IsValidChannelIndex(channel))
        return;
    addTraces(channel, measurements, format, plot);
}

// Makes one trace for each entry of the list, repeated entries included, all with the same
// channel, format and plot. The channel is computed once after the loop, not once per trace.
void MainWindow::addTraces(int channel, const QVector<VNATraceMeas>& measurements, VNATraceFormat format, int plot)
{
    if (measurements.isEmpty() || !IsValidChannelIndex(channel))
        return;
    // A negative plot asks for a new one. It is settled before the loop, so three measurements
    // share one new plot instead of opening three.
    if (plot < 0)
        plot = addPlot(); // -1 again when all are taken: drawn nowhere
    for (VNATraceMeas m : measurements)
        m_core->CreateTrace(channel, m, format, plot);
    tracePanel->UpdateControls();
    // Computing comes before the redraw, so that the new traces have data when the plots are
    // drawn.
    CalcTraces(channel);
    updatePlots();
}

// The index goes to the core unchecked, and a false answer ends the call without any refresh. The
// version without an argument relies on this when no trace is active.
void MainWindow::traceDelete(int traceIndex)
{
    if (!m_core->DeleteTrace(traceIndex))
        return;
    UpdateControlPanels();
    updatePlots();
}

void MainWindow::traceDelete()
{
    traceDelete(activeTraceIndex);
}

void MainWindow::traceDeleteAll()
{
    m_core->DeleteAllTraces();
    UpdateAll();
}

void MainWindow::selectedTraceChanged(int newTraceIndex)
{
    const VNATrace* trace = GetTrace(newTraceIndex);
    if (!trace)
        return;
    // Set before the channel is selected and the panels refresh, because they look up the active
    // trace through this index. An index without a trace has already returned, leaving the old
    // selection in place.
    activeTraceIndex = newTraceIndex;
    channelSelected(trace->Channel);
    UpdateControlPanels();
    updatePlots();
}

void MainWindow::traceChannelChanged(int newChannelIndex)
{
    VNATrace* trace = GetActiveTrace();
    if (!trace)
        return;
    {
        // The measurement thread runs: it never sees the move half done.
        MutexLocker lock(traceMutex);
        trace->SetChannel(newChannelIndex);
        m_core->TimeGateCouplingApplyToTrace(trace);
    }
    // The mapper keeps the trace where it was: remote measurement numbers
    // stay valid. The new channel's next computation fills it.
    channelSelected(newChannelIndex);
    UpdateControlPanels();
    updatePlots();
}

// A false answer from the core means there is nothing new to show, so the panels and plots are
// left alone.
void MainWindow::traceStoreMem(VNATrace* trace)
{
    if (!m_core->StoreTraceMemory(trace))
        return;
    UpdateControlPanels();
    updatePlots();
}

void MainWindow::traceStoreMem()
{
    traceStoreMem(GetActiveTrace());
}

// --- Settings that change the computed trace ---------------------------------------

void MainWindow::StoreTraceSetting(VNATrace* trace, const std::function<void(VNATrace&)>& store)
{
    // GetTrace gives null for an index without a trace, so the setters below need no check of
    // their own: an unknown trace number ends here with nothing stored and nothing redrawn.
    if (!trace)
        return;
    // The channel number is copied while the lock is held and used after it is released, so the
    // trace is not read again outside the lock.
    int channel = 0;
    {
        MutexLocker lock(traceMutex);
        // The callback runs with traceMutex held. Keep it to changes of the trace itself, with no
        // refresh or dialog, since the measurement thread waits for this lock.
        store(*trace);
        channel = trace->Channel;
    }
    RecomputeTraceChannel(channel);
}

// Shows a changed setting. With a valid channel its traces are computed again as part of the full
// update; otherwise only the display is refreshed.
void MainWindow::RecomputeTraceChannel(int channel)
{
    // The channel number comes from state files and remote control unchecked.
    if (IsValidChannelIndex(channel)) {
        UpdateAll(channel);
    } else {
        // There is no channel to compute from, but the setting has been stored and the panels
        // still have to show it.
        UpdateControlPanels();
        updatePlots();
    }
}

// The setters below come in pairs: the version with an index does the work through
// StoreTraceSetting, and the version without one passes activeTraceIndex. A new setting that
// alters computed data should follow the same route to get the lock and the recomputation.
void MainWindow::traceMeasChanged(int traceIndex, VNATraceMeas newMeas)
{
    StoreTraceSetting(GetTrace(traceIndex), [newMeas](VNATrace& t) { t.SetMeas(newMeas); });
}

void MainWindow::traceMeasChanged(VNATraceMeas newMeas)
{
    traceMeasChanged(activeTraceIndex, newMeas);
}

void MainWindow::traceFormatChanged(int traceIndex, VNATraceFormat newFormat)
{
    StoreTraceSetting(GetTrace(traceIndex), [newFormat](VNATrace& t) { t.SetFormat(newFormat); });
}

void MainWindow::traceFormatChanged(VNATraceFormat newFormat)
{
    traceFormatChanged(activeTraceIndex, newFormat);
}

void MainWindow::traceHoldChanged(int traceIndex, VNATraceHold newHold)
{
    StoreTraceSetting(GetTrace(traceIndex), [newHold](VNATrace& t) { t.SetHold(newHold); });
}

void MainWindow::traceHoldChanged(VNATraceHold newHold)
{
    traceHoldChanged(activeTraceIndex, newHold);
}

// There is no value to store, yet a restart takes the same route: the lock keeps it apart from the
// measurement thread, and the update that follows shows the result.
void MainWindow::traceHoldRestart(int traceIndex)
{
    StoreTraceSetting(GetTrace(traceIndex), [](VNATrace& t) { t.HoldRestart(); });
}

void MainWindow::traceHoldRestart()
{
    traceHoldRestart(activeTraceIndex);
}

// Values out of range are pulled to the nearest bound, not refused: 12 s is stored as 10 s, and
// -12 s as -10 s. The caller is not told, but the refreshed panels read the stored value.
void MainWindow::traceElecDelayChanged(int traceIndex, double d)
{
    StoreTraceSetting(GetTrace(traceIndex),
                      [d](VNATrace& t) { t.ElecDelay = std::clamp(d, -kMaxElecDelay, kMaxElecDelay); });
}

void MainWindow::traceElecDelayChanged(double d)
{
    traceElecDelayChanged(activeTraceIndex, d);
}

void MainWindow::traceOffsetMagChanged(int traceIndex, double d)
{
    StoreTraceSetting(GetTrace(traceIndex), [d](VNATrace& t) { t.OffsetMag = std::clamp(d, -kMaxOffset, kMaxOffset); });
}

void MainWindow::traceOffsetMagChanged(double d)
{
    traceOffsetMagChanged(activeTraceIndex, d);
}

void MainWindow::traceOffsetMagSlopeChanged(int traceIndex, double d)
{
    StoreTraceSetting(GetTrace(traceIndex),
                      [d](VNATrace& t) { t.OffsetMagSlope = std::clamp(d, -kMaxOffset, kMaxOffset); });
}

void MainWindow::traceOffsetMagSlopeChanged(double d)
{
    traceOffsetMagSlopeChanged(activeTraceIndex, d);
}

void MainWindow::traceOffsetPhaseChanged(int traceIndex, double d)
{
    StoreTraceSetting(GetTrace(traceIndex),
                      [d](VNATrace& t) { t.OffsetPhase = std::clamp(d, -kMaxOffset, kMaxOffset); });
}

void MainWindow::traceOffsetPhaseChanged(double d)
{
    traceOffsetPhaseChanged(activeTraceIndex, d);
}

// Unlike its neighbours this takes a channel index, not a trace index. The velocity factor belongs
// to the channel, so one change applies to all traces on it.
void MainWindow::traceVelocityChanged(int channelIndex, double d)
{
    VNAChannel* channel = GetChannel(channelIndex);
    if (!channel)
        return;
    // Read only in the GUI thread, for showing a delay as a length.
    channel->VelocityFactor = d;
    UpdateAll(channelIndex);
}

void MainWindow::traceVelocityChanged(double d)
{
    // The active trace only supplies the channel number; without one the value is dropped.
    if (const VNATrace* trace = GetActiveTrace())
        traceVelocityChanged(trace->Channel, d);
}

// --- Scales ------------------------------------------------------------------------

void MainWindow::traceScaleCouplingHelper()
{
    // With coupling off or no active trace there is no scale to hand on, and this returns without
    // a redraw. Callers that changed something themselves must therefore refresh on their own.
    if (traceScaleCoupling == VNATraceScaleCouplingOff || !GetActiveTrace())
        return;
    m_core->CopyCoupledScales(traceScaleCoupling);
    tracePanel->UpdateControls();
    updatePlots();
}

// The common route for scale changes: change under the lock, pass the scale on to coupled traces,
// then redraw. A scale affects only how data is drawn, so unlike StoreTraceSetting nothing is
// computed again.
void MainWindow::ChangeTraceScale(VNATrace* trace, const std::function<void(VNATrace&)>& change)
{
    if (!trace)
        return;
    {
        MutexLocker lock(traceMutex);
        change(*trace);
    }
    // Comes after the change, so that the new scale is the one copied when the changed trace is
    // the active one.
    traceScaleCouplingHelper();
    // Repeated here because the helper refreshes only when coupling is on.
    tracePanel->UpdateControls();
    updatePlots();
}

// The pointer version is the base of each scale setter. The index and plain versions look the
// trace up and may pass null, which ChangeTraceScale ignores.
void MainWindow::traceRefChanged(VNATrace* trace, double d)
{
    ChangeTraceScale(trace, [d](VNATrace& t) { t.CurrentScale().Ref = d; });
}

void MainWindow::traceRefChanged(int traceIndex, double d)
{
    traceRefChanged(GetTrace(traceIndex), d);
}

void MainWindow::traceRefChanged(double d)
{
    traceRefChanged(GetTrace(activeTraceIndex), d);
}

void MainWindow::traceDivChanged(VNATrace* trace, double d)
{
    ChangeTraceScale(trace, [d](VNATrace& t) { t.SetDiv(d); });
}

void MainWindow::traceDivChanged(double d)
{
    traceDivChanged(GetActiveTrace(), d);
}

void MainWindow::traceRefPosChanged(VNATrace* trace, double d)
{
    ChangeTraceScale(trace, [d](VNATrace& t) { t.CurrentScale().RefPos = d; });
}

void MainWindow::traceRefPosChanged(double d)
{
    traceRefPosChanged(GetActiveTrace(), d);
}

void MainWindow::traceAutoScale(VNATrace* trace)
{
    ChangeTraceScale(trace, [](VNATrace& t) { t.AutoScale(); });
}

void MainWindow::traceAutoScale(int traceIndex)
{
    traceAutoScale(GetTrace(traceIndex));
}

void MainWindow::traceAutoScale()
{
    traceAutoScale(GetTrace(activeTraceIndex));
}

void MainWindow::traceAutoScaleAll()
{
    {
        MutexLocker lock(traceMutex);
        // One lock covers the whole table, so the measurement thread never sees some traces
        // rescaled and others not. Slots may be empty, hence the null test; qAsConst keeps the
        // loop from detaching a shared container.
        for (VNATrace* t : qAsConst(traces))
            if (t)
                t->AutoScale();
    }
    // Coupled traces end at the active trace's scale.
    traceScaleCouplingHelper();
    tracePanel->UpdateControls();
    updatePlots();
}

void MainWindow::traceDefaultScale(VNATrace* trace)
{
    ChangeTraceScale(trace, [](VNATrace& t) { t.LoadDefaultScale(); });
}

void MainWindow::traceDefaultScale()
{
    traceDefaultScale(GetActiveTrace());
}

// There is no coupling step here, unlike in the auto scale for all traces: each trace keeps the
// default it has just loaded.
void MainWindow::traceDefaultScaleAll()
{
    {
        MutexLocker lock(traceMutex);
        for (VNATrace* t : qAsConst(traces))
            if (t)
                t->LoadDefaultScale();
    }
    tracePanel->UpdateControls();
    updatePlots();
}

// The new mode is stored first because the helper reads it. Switching to a coupled mode aligns the
// scales at once; switching coupling off leaves them as they are.
void MainWindow::traceScaleCouplingChanged(VNATraceScaleCoupling coupling)
{
    traceScaleCoupling = coupling;
    traceScaleCouplingHelper();
}

// Takes no mode and applies the one already held in traceScaleCoupling.
void MainWindow::traceScaleCouplingChanged()
{
    traceScaleCouplingHelper();
}

// --- Name --------------------------------------------------------------------------

void MainWindow::traceCustomNameEnabled(bool b)
{
    VNATrace* trace = GetActiveTrace();
    if (!trace)
        return;
    // Only the switch changes. The text in Name stays, so turning the custom name off and on again
    // brings it back. A name affects no data, so a redraw is enough.
    trace->UseName = b;
    tracePanel->UpdateControls();
    updatePlots();
}

// Stores the text whatever UseName says, and does not turn the custom name on by itself.
void MainWindow::traceCustomNameChanged(const QString& s)
{
    VNATrace* trace = GetActiveTrace();
    if (!trace)
        return;
    trace->Name = s;
    tracePanel->UpdateControls();
    updatePlots();
}
