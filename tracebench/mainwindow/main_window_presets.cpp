// The preset, the three quick setups and the instrument-state file, with the
// "Preset" navigation button, the toolbar's save and load buttons and their
// "File" menu entries.
#include "main_window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "application_settings.h"
#include "error_queue.h"
#include "hidden.h"
#include "kv_widgets.h"
#include "menu_places.h"
#include "message_boxes.h"
#include "multi_plot_splitter_area.h"
#include "mutex_locker.h"
#include "output_generator_controls.h"
#include "preferences.h"
#include "toolbar_places.h"
#include "trigger_control_panel.h"
#include "vna_channel.h"
#include "vna_lib_gui.h"
#include "vna_meas.h"
#include "vna_plot.h"
#include "vna_status_bar.h"

namespace {

// Resets the instrument setup, builds the quick setups on top of that reset, and writes or reads
// the whole setup as a settings file. PresetInstrumentState is the common base: it stops the
// measurement, empties the trace and plot tables and restores defaults. QuickSetup and
// LoadInstrumentState call it without default trace and restart, fill in their own content while
// the measurement stands still, and start it as their last step on the data. Saving and loading
// share the key names below and walk channels, plots, layout, traces and measurement numbers in
// the same order.
constexpr int kPresetFileVersion = 1;
// Trace slots a state file may fill; the table itself has no limit.
constexpr int kMaxLoadedTraces = 256;

const char kFileFilter[] = "Instrument State File (*.ini)";
const char kFolderKey[] = "DefaultPresetSaveDirectory";

// Keys of the state file.
const char kVersionKey[] = "PresetFileVersion";
// Saving and loading both use these names. Changing a string makes existing files lose that value
// without an error, as the loader then finds no key and keeps what it had.
const char kRFKey[] = "RFEnabled";
const char kMarkerCouplingKey[] = "MarkerCouplingMethod";
const char kReferenceKey[] = "Reference";
const char kScaleCouplingKey[] = "TraceScaleCoupling";
const char kZ0Key[] = "SystemZ0";
const char kSpurRejectKey[] = "SpurReject";
const char kTriggerScopeKey[] = "TriggerScopeAllChannels";
const char kActiveChannelKey[] = "ActiveChannelIndex";
const char kChannelsArray[] = "Channels";
const char kPlotsArray[] = "Plots";
// Used for plots and for traces alike; the array each entry is written in keeps the two apart.
const char kEnabledKey[] = "Enabled";
const char kTitleKey[] = "Title";
const char kActiveTraceKey[] = "ActiveTraceIndex";
const char kTracesArray[] = "Traces";
const char kFanEnabledKey[] = "FanManualOverrideEnabled";
const char kFanTypeKey[] = "FanManualOverrideType";
const char kFanSetpointKey[] = "FanManualOverrideSetPoint";
const char kFanSpeedKey[] = "FanManualOverrideSpeed";

// Whether a settings file could be written at path at all: QSettings would
// create missing folders, and a folder cannot become a file.
bool WritablePlace(const QString& path)
{
    const QFileInfo info(path);
    // For an existing folder /data, the path /data/a.ini passes, while /data itself and
    // /missing/a.ini fail. Write permission is not tested here; such an error shows up when the
    // settings are synced.
    return !info.isDir() && info.absoluteDir().exists();
}

} // namespace

// Needs the navigation column, the toolbar and the menu bar to exist already, since it only adds
// to them.
void MainWindow::BuildPresets()
{
    newConfigWarning =
        tr("Are you sure you want to load this configuration? This will overwrite your current measurement settings.");

    presetButton = new QPushButton(tr("Preset"));
    presetButton->setObjectName(QStringLiteral("PresetTab"));
    // Below the panel buttons (placed before the column's closing stretch).
    navigationColumn->insertWidget(navigationColumn->count() - 1, presetButton);
    connect(presetButton, &QAbstractButton::clicked, this, &MainWindow::presetButtonClicked);

    saveStateButton = new KVToolButton(QStringLiteral("Save Instrument State"));
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kSave, saveStateButton);
    loadStateButton = new KVToolButton(QStringLiteral("Load Instrument State"));
    ToolbarPlaces::AddButton(toolBar, ToolbarPlaces::kLoad, loadStateButton);
    saveStateButton->setToolTip(tr("Save Instrument State"));
    loadStateButton->setToolTip(tr("Load Instrument State"));
    connect(saveStateButton, &QAbstractButton::clicked, this, &MainWindow::saveInstrumentStatePressed);
    connect(loadStateButton, &QAbstractButton::clicked, this, &MainWindow::recallInstrumentStatePressed);

    const QStringList file{QStringLiteral("File")};
    const QStringList quick{QStringLiteral("File"), QStringLiteral("Quick Setup")};
    connect(MenuPlaces::AddEntry(mainMenuBar, quick, "S11"), &QAction::triggered, this, &MainWindow::quickSetupS11);
    connect(MenuPlaces::AddEntry(mainMenuBar, quick, "S21"), &QAction::triggered, this, &MainWindow::quickSetupS21);
    // triggered(bool) would pass the checked state as suppressWarning.
    connect(MenuPlaces::AddEntry(mainMenuBar, quick, "Full 2 port"), &QAction::triggered, this,
            [this] { quickSetupFull2Port(false); });
    QAction* recall = MenuPlaces::AddEntry(mainMenuBar, file, "Recall Instrument State");
    recall->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    connect(recall, &QAction::triggered, this, &MainWindow::recallInstrumentStatePressed);
    QAction* save = MenuPlaces::AddEntry(mainMenuBar, file, "Save Instrument State");
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(save, &QAction::triggered, this, &MainWindow::saveInstrumentStatePressed);
}

// --- Preset ------------------------------------------------------------------------

void MainWindow::PresetInstrumentState(bool defaultTrace, bool restart)
{
    // The measurement has to stand still before traces and plots are torn down. With restart false
    // it is still stopped on return, and the caller has to start it.
    MeasStop();
    // A disconnect after the close-down has no setup left to reset.
    if (ClosedMeanwhile())
        return;
    {
        MutexLocker lock(traceMutex);
        // The measurement numbers are cleared under the same lock as the trace table, so no holder
        // of the lock can find a number that leads to a deleted trace.
        traceChannelMapper.Clear();
        qDeleteAll(traces);
        traces.clear();
        activeTraceIndex = 0;
    }
    for (VNAPlot*& plot : plots) {
        if (!plot)
            continue;
        // A nested loop of the plot's own (a title prompt) may be running
        // this: it goes once that loop is left, or with the window.
        plot->disconnect(this);
        plot->hide();
        // Taking the window as parent pulls the plot out of the splitter area before ClearPlots
        // runs on it.
        plot->setParent(this);
        plot->deleteLater();
        // The loop variable is a reference into the table, so this frees the slot itself, and the
        // next addPlot() starts again at slot 0.
        plot = nullptr;
    }
    channelWidget->splitterArea->ClearPlots();
    // Channels are reset in place, unlike traces and plots, so pointers such as activeChannel stay
    // valid across a preset.
    for (VNAChannel* channel : channels)
        channel->LoadDefaults();

    if (defaultTrace) {
        // The index and the pointer name the same channel and have to change together.
        activeChannelIndex = 0;
        activeChannel = channels[0];
        activeChannel->Enabled = true;
        const int plot = addPlot();
        activeTraceIndex = m_core->CreateTrace(0, VNATraceMeasS11, VNATraceFormatLogMag, plot);
    }

    rfOutputEnabled = Preferences::Get()->OnPresetPowerOn;
    markerCoupling = MarkerCouplingMethodChannel;
    // Sent even when already internal: the instrument may have been switched
    // behind the program's back.
    reference = VNAReferenceInternal;
    device.SetReference(reference);
    triggerPanel->SetTriggerScopeAllChannels(false);
    traceScaleCoupling = VNATraceScaleCouplingOff;
    spurReject = false;
    UpdateControlPanels();
    // Comes last, so that the first sweep already sees the complete preset.
    if (restart)
        MeasStart();
}

void MainWindow::Preset(bool confirm)
{
    if (confirm) {
        const auto answer = QMessageBox::question(
            this, tr("Confirmation"),
            tr("Are you sure you want to preset the instrument? The current measurement setup will be lost."),
            QMessageBox::Yes | QMessageBox::No);
        // The box runs its own event loop, in which the window may be closed. Even a Yes is
        // therefore dropped if that has happened.
        if (answer != QMessageBox::Yes || ClosedMeanwhile())
            return;
    }
    PresetInstrumentState(true, true);
}

void MainWindow::presetButtonClicked()
{
    Preset(Preferences::Get()->ConfirmPreset);
}

// Puts all requested measurements as log magnitude traces of channel 0 on a single plot. The
// preset leaves both tables empty, so the first measurement in the list lands in trace slot 0 and
// becomes the active one.
void MainWindow::QuickSetup(const QVector<VNATraceMeas>& measurements, bool ask)
{
    if (ask) {
        if (ShowMessageBoxQuestion(this, tr("Question"), newConfigWarning) != QMessageBox::Yes || ClosedMeanwhile())
            return;
    }
    PresetInstrumentState(false, false);
    activeChannelIndex = 0;
    activeChannel = channels[0];
    activeChannel->Enabled = true;
    const int plot = addPlot();
    for (VNATraceMeas meas : measurements)
        m_core->CreateTrace(0, meas, VNATraceFormatLogMag, plot);
    activeTraceIndex = 0;
    // Recomputes and redraws with the new traces in place before the measurement is started.
    UpdateAll();
    MeasStart();
}

void MainWindow::quickSetupS11()
{
    QuickSetup({VNATraceMeasS11}, true);
}

void MainWindow::quickSetupS21()
{
    QuickSetup({VNATraceMeasS21}, true);
}

void MainWindow::quickSetupFull2Port(bool suppressWarning)
{
    // The flag is inverted here: suppressWarning true means ask false. Four traces share one plot,
    // with S11 active because it stands first.
    QuickSetup({VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22}, !suppressWarning);
}

// --- The state file ------------------------------------------------------------------

bool MainWindow::SaveInstrumentState(const QString& fileName)
{
    // Only the bare file name is kept, for the status message and as the suggestion in the next
    // save dialog.
    lastPresetFileName = QFileInfo(fileName).fileName();
    if (!WritablePlace(fileName)) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, fileName);
        return false;
    }
    // Remembered so that saving leaves a stopped measurement stopped. Loading differs: it starts
    // the measurement whether or not it ran before.
    const bool wasRunning = measRunning;
    if (wasRunning)
        MeasStop();
    // Lives outside the block so the result survives the settings object, which is destroyed
    // before the measurement starts again.
    bool written = false;
    {
        // Nothing of an earlier file survives, so it is not read either.
        ApplicationSettings settings(fileName, ApplicationSettings::Replace);
        settings.Save(kVersionKey, kPresetFileVersion);
        settings.Save(kRFKey, rfOutputEnabled.load());
        settings.Save(kMarkerCouplingKey, markerCoupling.load());
        settings.Save(kReferenceKey, reference);
        settings.Save(kScaleCouplingKey, traceScaleCoupling);
        settings.Save(kZ0Key, gSystemZ0);
        settings.Save(kSpurRejectKey, spurReject.load());
        settings.Save(kTriggerScopeKey, triggerPanel->GetTriggerScopeAllChannels());
        settings.Save(kActiveChannelKey, activeChannelIndex);

        settings.BeginWriteArray(kChannelsArray, channels.size());
        for (int ch = 0; ch < channels.size(); ++ch) {
            settings.SetArrayIndex(ch);
            channels[ch]->Save(settings);
        }
        settings.EndArray();

        settings.BeginWriteArray(kPlotsArray, NumPlots);
        for (int i = 0; i < NumPlots; ++i) {
            settings.SetArrayIndex(i);
            // Each slot gets an entry, used or not, so the array index is the slot number. Plots
            // in slots 0 and 2 are written as true, false, true and come back in those same slots.
            settings.Save(kEnabledKey, plots[i] != nullptr);
            if (plots[i])
                settings.Save(kTitleKey, plots[i]->GetTitle());
        }
        settings.EndArray();
        channelWidget->splitterArea->SaveLayout(settings);

        settings.Save(kActiveTraceKey, activeTraceIndex.load());
        // Free slots too, so indices and measurement numbers stay valid.
        settings.BeginWriteArray(kTracesArray, traces.size());
        for (int i = 0; i < traces.size(); ++i) {
            settings.SetArrayIndex(i);
            settings.Save(kEnabledKey, traces[i] != nullptr);
            if (traces[i])
                traces[i]->SavePreset(settings);
        }
        settings.EndArray();
        traceChannelMapper.SavePreset(settings);
        outputGeneratorDialog->Save(settings);

        settings.Save(kFanEnabledKey, fanOverrideEnabled);
        settings.Save(kFanTypeKey, fanOverrideType);
        settings.Save(kFanSetpointKey, fanOverrideSetpoint);
        settings.Save(kFanSpeedKey, fanOverrideSpeed);
        // QSettings may hold writes back until a sync, so a full disk or a missing permission is
        // known only now. The status has to be read before the object goes out of scope.
        written = settings.Sync() == QSettings::NoError;
    }
    // Restarted before the result is looked at, so a failed write does not leave the measurement
    // stopped.
    if (wasRunning)
        MeasStart();
    if (!written) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, fileName);
        return false;
    }
    vnaStatusBar->SetMessage(tr("Saved Preset: ") + lastPresetFileName);
    return true;
}

bool MainWindow::LoadInstrumentState(const QString& fileName)
{
    // A missing file is turned down before anything is touched: the measurement goes on and the
    // remembered name stays.
    if (!QFileInfo(fileName).isFile())
        return false;
    lastPresetFileName = QFileInfo(fileName).fileName();
    MeasStop();
    ApplicationSettings settings(fileName);

    const QVariant version = settings.Load(kVersionKey);
    bool numeric = false;
    const int number = version.isValid() ? version.toInt(&numeric) : -1;
    // The match is exact, so raising the constant turns away all files written earlier. A missing
    // key gives -1, text such as abc fails the conversion, and 2 converts but differs from 1; all
    // three are refused, and the current setup is still intact because the preset comes later.
    if (!numeric || number != kPresetFileVersion) {
        const QString text = tr("Unsupported file version, unable to load file.");
        // Nobody could close the box of a hidden program.
        if (Hidden::Get()) {
            SysErr::AddSystemError(ERR_OPERATION_FAILED, text);
        } else {
            QMessageBox::warning(this, tr("Invalid file format"), text);
            // If the window was closed while the box was up, the measurement is deliberately not
            // started again.
            if (ClosedMeanwhile())
                return false;
        }
        MeasStart();
        return false;
    }

    PresetInstrumentState(false, false);

    // Missing keys keep the preset's values (or, for the impedance, the
    // channel and the fan, those from before the load).
    bool rf = rfOutputEnabled;
    // The settings are read into plain locals, since the members behind some of them are atomics,
    // and are then stored in one go each.
    MarkerCouplingMethod coupling = markerCoupling;
    bool spur = spurReject;
    bool allChannels = triggerPanel->GetTriggerScopeAllChannels();
    int activeChannelNumber = activeChannelIndex;
    settings.Load(kRFKey, rf);
    settings.Load(kMarkerCouplingKey, coupling);
    settings.Load(kReferenceKey, reference);
    settings.Load(kScaleCouplingKey, traceScaleCoupling);
    settings.Load(kZ0Key, gSystemZ0);
    settings.Load(kSpurRejectKey, spur);
    settings.Load(kTriggerScopeKey, allChannels);
    settings.Load(kActiveChannelKey, activeChannelNumber);
    rfOutputEnabled = rf;
    markerCoupling = coupling;
    spurReject = spur;
    // The preset has just switched the instrument to the internal reference, so the loaded choice
    // has to be sent as well.
    device.SetReference(reference);
    triggerPanel->SetTriggerScopeAllChannels(allChannels);
    // Outside the table the preset's active channel stays.
    channelSelected(activeChannelNumber);

    // The loop follows the channel table, not the count in the file, so surplus entries are
    // ignored.
    settings.BeginReadArray(kChannelsArray);
    for (int ch = 0; ch < channels.size(); ++ch) {
        settings.SetArrayIndex(ch);
        channels[ch]->Load(settings);
    }
    settings.EndArray();

    // The count comes from the file and is bounded to the table: a negative one becomes 0, and one
    // above NumPlots becomes NumPlots.
    const int plotEntries = std::clamp(settings.BeginReadArray(kPlotsArray), 0, int(NumPlots));
    for (int i = 0; i < plotEntries; ++i) {
        settings.SetArrayIndex(i);
        bool enabled = false;
        settings.Load(kEnabledKey, enabled);
        // For a disabled entry addPlot is not even called. The title below needs the plot in its
        // slot, so a slot that could not be filled is skipped too.
        if (!enabled || addPlot(i) < 0)
            continue;
        QString title;
        settings.Load(kTitleKey, title);
        plots[i]->SetTitle(title);
    }
    settings.EndArray();
    // The layout comes after the plots, which have to be in the splitter area before they can be
    // arranged.
    channelWidget->splitterArea->LoadLayout(settings);

    int activeTrace = activeTraceIndex;
    settings.Load(kActiveTraceKey, activeTrace);
    activeTraceIndex = activeTrace;

    {
        // A count of 1000 is cut to 256 and -3 becomes 0, so a damaged file cannot make the table
        // grow without bound.
        const int traceEntries = std::clamp(settings.BeginReadArray(kTracesArray), 0, kMaxLoadedTraces);
        MutexLocker lock(traceMutex);
        // Resizes the table and sets each slot to null. Overwriting the slots leaks nothing,
        // because the preset has already deleted the old traces.
        traces.fill(nullptr, traceEntries);
        for (int i = 0; i < traceEntries; ++i) {
            settings.SetArrayIndex(i);
            bool enabled = false;
            settings.Load(kEnabledKey, enabled);
            if (!enabled)
                continue;
            // The table owns the trace from here on; the next preset deletes it.
            auto* trace = new VNATrace;
            trace->LoadPreset(settings);
            traces[i] = trace;
        }
        settings.EndArray();

        traceChannelMapper.LoadPreset(settings);
        // No measurement number may name a free slot.
        for (int ch = 0; ch < AcquisitionCore::NumChannels; ++ch) {
            for (int pos : traceChannelMapper.GetSCPITracesOnChannel(ch)) {
                // If measurement 3 leads to slot 5 and entry 5 was disabled or lies past the
                // table's end, its position is set to -1. This has to wait until both the traces
                // and the numbers are loaded.
                if (!GetTrace(traceChannelMapper.GetPos(ch, pos)))
                    traceChannelMapper.SetPos(ch, pos, -1);
            }
        }
    }

    // Drives the instrument at once, while the measurement is stopped.
    outputGeneratorDialog->Load(settings);
    // Starts from the current override, so keys absent from the file keep it. The members are not
    // written here; SetFanOverride receives all four values together.
    bool fanEnabled = fanOverrideEnabled;
    int fanType = fanOverrideType;
    double fanSetpoint = fanOverrideSetpoint;
    double fanSpeed = fanOverrideSpeed;
    settings.Load(kFanEnabledKey, fanEnabled);
    settings.Load(kFanTypeKey, fanType);
    settings.Load(kFanSetpointKey, fanSetpoint);
    settings.Load(kFanSpeedKey, fanSpeed);
    m_core->SetFanOverride(fanEnabled, fanType, fanSetpoint, fanSpeed);

    // The loaded data is recomputed before the thread's first pass.
    m_core->BuildCorrections();
    UpdateAll();
    MeasStart();
    vnaStatusBar->SetMessage(tr("Loaded Preset: ") + lastPresetFileName);
    return true;
}

void MainWindow::saveInstrumentStatePressed()
{
    const QString name = GetFileNameSave(this, tr("Save Instrument State"), QString::fromLatin1(kFileFilter),
                                         QString::fromLatin1(kFolderKey), lastPresetFileName, QString());
    // An empty name means the dialog was cancelled. The second test is needed because the window
    // may have been closed while the dialog was open.
    if (name.isEmpty() || ClosedMeanwhile())
        return;
    if (!SaveInstrumentState(name))
        ShowMessageBoxWarning(this, tr("Error"), tr("Unable to save file."));
}

void MainWindow::recallInstrumentStatePressed()
{
    const QString name = GetFileNameOpen(this, tr("Load Instrument State"), QString::fromLatin1(kFileFilter),
                                         QString::fromLatin1(kFolderKey), QString());
    if (name.isEmpty() || ClosedMeanwhile())
        return;
    // The result is not needed for a wrong version, which LoadInstrumentState reports itself.
    LoadInstrumentState(name);
}
