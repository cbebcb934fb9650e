// Channels and the trigger: the two side panels, the "Channels" menu, the
// toolbar's "Single" and "Continuous", adding, copying and deleting
// channels, choosing the active one and setting sweep modes.
#include "main_window.h"

#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>

#include <algorithm>

#include "channel_control_panel.h"
#include "kv_widgets.h"
#include "menu_places.h"
#include "message_boxes.h"
#include "mutex_locker.h"
#include "toolbar_places.h"
#include "trigger_control_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_status_bar.h"

void MainWindow::BuildSweepPanels()
{
    BuildChannelPanels();
    BuildStimulusPanel();
    BuildSettingsPanel();
}

// Puts the panels, toolbar buttons and menu entries onto one set of slots, so adding, copying or
// deleting takes the same path wherever it is asked for. The active-channel entry and the delete
// submenu are kept in members because their content is refreshed whenever their menus open.
void MainWindow::BuildChannelPanels()
{
    channelPanel = new ChannelControlPanel(this);
    panelPlaces->Place(PANEL_CHANNEL, channelPanel);
    triggerPanel = new TriggerControlPanel(this);
    panelPlaces->Place(PANEL_TRIGGER, triggerPanel);

    singleButton = new KVPushButton(tr("Single"));
    singleButton->SetToolbar();
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kSingle, singleButton);
    continuousButton = new KVPushButton(tr("Continuous"));
    continuousButton->SetToolbar();
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kContinuous, continuousButton);
    connect(singleButton, &QAbstractButton::clicked, this, &MainWindow::singlePressed);
    connect(continuousButton, &QAbstractButton::clicked, this, &MainWindow::continuousPressed);

    const QStringList channelsPath{QStringLiteral("Channels")};
    const QStringList newPath{QStringLiteral("Channels"), QStringLiteral("New Channel")};
    QMenu* channelsMenu = MenuPlaces::AddMenu(mainMenuBar, channelsPath);
    connect(channelsMenu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowChannelMenu);
    activeChannelAction = MenuPlaces::AddEntry(mainMenuBar, channelsPath, MenuPlaces::kActiveChannelEntry);
    // Empty and disabled because the entry is a label, not a command: aboutToShowChannelMenu
    // writes the active channel's name into it just before the menu appears.
    activeChannelAction->setText(QString());
    activeChannelAction->setEnabled(false);
    connect(MenuPlaces::AddEntry(mainMenuBar, newPath, "New Channel + Trace"), &QAction::triggered, this,
            &MainWindow::addChannelTracePressed);
    connect(MenuPlaces::AddEntry(mainMenuBar, newPath, "New Channel + Trace + Window"), &QAction::triggered, this,
            &MainWindow::addChannelTraceWindowPressed);
    connect(MenuPlaces::AddEntry(mainMenuBar, channelsPath, "Copy Channel"), &QAction::triggered, this,
            qOverload<>(&MainWindow::channelCopy));
    deleteChannelMenu = MenuPlaces::AddMenu(mainMenuBar, {QStringLiteral("Channels"), QStringLiteral("Delete Channel")});
    connect(deleteChannelMenu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowChannelDeleteMenu);
    // Connected once on the menu rather than on its entries, which are thrown away and rebuilt at
    // each opening.
    connect(deleteChannelMenu, &QMenu::triggered, this, qOverload<QAction*>(&MainWindow::deleteChannel));

    connect(channelPanel, &ChannelControlPanel::addChannelTracePressed, this, &MainWindow::addChannelTracePressed);
    connect(channelPanel, &ChannelControlPanel::addChannelTracePlotPressed, this,
            &MainWindow::addChannelTraceWindowPressed);
    connect(channelPanel, &ChannelControlPanel::copyChannelSelected, this, qOverload<int>(&MainWindow::channelCopy));
    connect(channelPanel, &ChannelControlPanel::deleteChannelSelected, this,
            qOverload<int>(&MainWindow::deleteChannel));
    connect(triggerPanel, &TriggerControlPanel::sweepModeChanged, this,
            qOverload<int>(&MainWindow::triggerSweepModeChanged));
}

void MainWindow::channelSelected(int index)
{
    if (!IsValidChannelIndex(index))
        return;
    // Selecting the active channel again is only logged, not cut short: after deleteChannel has
    // reset that very channel, the status bar still needs the refresh below.
    if (index == activeChannelIndex)
        qDebug() << "This channel is already active!";
    activeChannelIndex = index;
    activeChannel = channels[index];
    updateStatusBarStimulusSlot();
}

// Gives a free channel's index, or a negative number once the user has been told there is none.
// Callers test it before they stop the measurement, so a refusal leaves nothing to undo.
int MainWindow::NextChannelOrWarn()
{
    const int ch = GetNextAvailableChannelIndex();
    if (ch < 0)
        QMessageBox::warning(this, tr("Unable to add channel."), tr("All channels are currently active."));
    return ch;
}

// Expects a free channel index from NextChannelOrWarn; a negative plot asks for a new one.
// Measuring is stopped for the whole change, so no sweep runs while the channel is enabled but
// still without its trace.
void MainWindow::AddChannelTrace(int ch, int plot)
{
    MeasStop();
    channels[ch]->Enabled = true;
    if (plot < 0)
        plot = addPlot();
    activeTraceIndex = m_core->CreateTrace(ch, VNATraceMeasS11, VNATraceFormatLogMag, plot);
    channelSelected(ch);
    UpdateControlPanels();
    MeasStart();
}

void MainWindow::addChannelTraceWindowPressed()
{
    const int ch = NextChannelOrWarn();
    if (ch < 0)
        return;
    // -1 with all plot slots taken: the trace exists, no plot shows it.
    AddChannelTrace(ch, -1);
}

void MainWindow::addChannelTracePressed()
{
    const VNATrace* active = GetActiveTrace();
    const int plot = active ? active->Plot : -1;
    // The new trace joins the active trace's plot only if that plot really exists; otherwise it
    // gets its own window. The range tests must stay ahead of plots[plot]: without an active trace
    // plot is -1, and the short circuit keeps that from indexing the array.
    if (GetVisiblePlots() == 0 || plot < 0 || plot >= NumPlots || !plots[plot]) {
        addChannelTraceWindowPressed();
        return;
    }
    const int ch = NextChannelOrWarn();
    if (ch < 0)
        return;
    AddChannelTrace(ch, plot);
}

// Copies the channel's settings first, then its traces, which all land in one new plot.
// channelSelected is not called, so the active channel stays as it was.
void MainWindow::channelCopy(int channelToCopy)
{
    if (!IsValidChannelIndex(channelToCopy))
        return;
    const int ch = NextChannelOrWarn();
    if (ch < 0)
        return;
    MeasStop();
    // Also the source's enabled flag and sweep mode.
    channels[ch]->Copy(*channels[channelToCopy]);
    const int plot = addPlot();

    // The source indices are gathered before the first copy exists, so new traces cannot join the
    // list being walked. Each source is looked up again under the lock, after InternalCreateTrace
    // has run. Sources in slots 0, 3 and 5 give copies at positions 0, 1 and 2 of the new channel.
    QVector<int> sources;
    for (int i = 0; i < traces.size(); ++i) {
        if (traces[i] && traces[i]->Channel == channelToCopy)
            sources.append(i);
    }
    for (int k = 0; k < sources.size(); ++k) {
        int index = 0;
        VNATrace* copy = InternalCreateTrace(index);
        MutexLocker lock(traceMutex);
        const VNATrace* source = traces[sources[k]];
        *copy = *source;
        // Must follow the assignment, which would otherwise put the source's channel and plot back
        // over these values.
        copy->SetChannel(ch);
        copy->SetPlot(plot);
        // The copy's scale and unit references point at its own values.
        copy->SetFormat(source->Format);
        traceChannelMapper.SetPos(ch, k, index);
    }
    UpdateControlPanels();
    MeasStart();
}

void MainWindow::channelCopy()
{
    channelCopy(activeChannelIndex);
}

void MainWindow::deleteChannel(int index)
{
    if (!IsValidChannelIndex(index))
        return;
    const QString question = tr("Are you sure you want to delete ") + channels[index]->Name() + QStringLiteral("?");
    if (ShowMessageBoxQuestion(this, tr("Confirm"), question) == QMessageBox::No)
        return;
    // The question's loop runs remote input, which may have closed the window.
    VNAChannel* channel = GetChannel(index);
    if (!channel)
        return;
    qDebug() << "Deleting channel";
    MeasStop();
    channel->LoadDefaults();
    // Channel 0 becomes active when no active trace is left after the deletion; otherwise the
    // active trace's own channel does. That trace is asked for only after the deletion, since it
    // may have been among those removed.
    int nextChannel = 0;
    {
        MutexLocker lock(traceMutex);
        // Also out of the other channels' lists: a trace moved here from
        // another channel is still listed there.
        m_core->DeleteTracesWhere([index](const VNATrace& t) { return t.Channel == index; });
        traceChannelMapper.DeleteChannel(index);
        if (const VNATrace* activeTrace = GetActiveTrace())
            nextChannel = activeTrace->Channel;
    }
    channelSelected(nextChannel);
    UpdateControlPanels();
    MeasStart();
}

void MainWindow::deleteChannel(QAction* action)
{
    if (action)
        deleteChannel(action->data().toInt());
}

void MainWindow::aboutToShowChannelMenu()
{
    activeChannelAction->setText(tr("Active") + QStringLiteral(": ") + activeChannel->Name());
    const auto enabled = std::count_if(channels.begin(), channels.end(), [](VNAChannel* c) { return c->Enabled; });
    // With a single enabled channel left the submenu is greyed out, so the menu cannot delete the
    // last one.
    deleteChannelMenu->setEnabled(enabled > 1);
}

void MainWindow::aboutToShowChannelDeleteMenu()
{
    deleteChannelMenu->clear();
    for (const VNAChannel* channel : channels) {
        // The index travels as the action's data, and deleteChannel(QAction*) reads it back from
        // there; the displayed name is never parsed.
        if (channel->Enabled)
            deleteChannelMenu->addAction(channel->Name())->setData(channel->index);
    }
}

void MainWindow::_triggerSweepModeChangedHelper(int ch, int newSweepMode)
{
    if (VNAChannel* channel = GetChannel(ch))
        channel->TriggerMode.SetMode(static_cast<VNASweepMode::Mode>(newSweepMode));
}

// Hold and Single stop the measurement before the modes are written and start it again afterwards.
// With the scope set to all channels ch is ignored; otherwise only ch changes, and only while
// there is an active trace. The status bar shows the new mode in either case.
void MainWindow::triggerSweepModeChanged(int ch, int newSweepMode)
{
    // A continuous mode is taken up by the running thread at its next pass.
    const bool restart = newSweepMode == VNASweepMode::Hold || newSweepMode == VNASweepMode::Single;
    if (restart)
        MeasStop();
    if (triggerPanel->GetTriggerScopeAllChannels()) {
        for (int i = 0; i < AcquisitionCore::NumChannels; ++i)
            _triggerSweepModeChangedHelper(i, newSweepMode);
    } else if (GetActiveTrace()) {
        _triggerSweepModeChangedHelper(ch, newSweepMode);
    }
    if (restart)
        MeasStart();
    vnaStatusBar->SetContLabel(newSweepMode);
}

void MainWindow::triggerSweepModeChanged(int newSweepMode)
{
    triggerSweepModeChanged(activeChannelIndex, newSweepMode);
}

void MainWindow::singlePressed()
{
    // The mode is set before the signal goes out, so a directly connected slot finds the channels
    // already changed.
    triggerSweepModeChanged(VNASweepMode::Single);
    emit updateSweepModeSignal();
}

void MainWindow::continuousPressed()
{
    triggerSweepModeChanged(VNASweepMode::Continuous);
    emit updateSweepModeSignal();
}
