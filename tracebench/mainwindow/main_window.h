#pragma once
// The program's one window. It owns the instrument side (AcquisitionCore) and
// shows it under the names the rest of the program uses (device, channels,
// traces, traceMutex, ...). Its member functions are spread over files by
// concern (main_window_<concern>.cpp); construction calls one builder per
// concern. A feature adds its own file and builder, and places its panel,
// menu entries and toolbar buttons through panelPlaces, MenuPlaces and
// ToolbarPlaces, so features never edit each other's code.
//
// Threads. Everything here runs in the GUI thread. Other threads reach the
// window only through the core's signals, which are chained to the window's
// signals of the same name (direct), whose connections to the slots below
// are automatic (queued from another thread), except
// threadShowMessageBoxSignal, which is blocking queued: a worker waits until
// the box is closed, so it must never be emitted in the GUI thread.
// traceMutex is taken briefly, to copy or change the tables, never while
// another lock is held and never around a panel refresh.

#include <QMainWindow>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCodec>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "acquisition_core.h"
#include "cal_set_enums.h"
#include "frequency.h"
#include "vna_calibration.h"
#include "panel_places.h"
#include "scpi.h"
#include "version_checker.h"

class CalMeasurementFrame;
class CalibrationControlPanel;
class ChannelControlPanel;
class ChannelWidget;
class ErrorLog;
class KVPushButton;
class SettingsPanel;
class StimulusControlPanel;
class TriggerControlPanel;
class FixtureControlPanel;
class MarkerControlPanel;
class LimitLinePanel;
class MathPanel;
class KVProgressBar;
class QButtonGroup;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;
class ScpiLogDialog;
class SOLCalDlg;
class SOLTCalDlg;
class TraceChannelMapper;
class VNACalibration;
class VNAChannel;
class VNAPlot;
class VNAStatusBar;
class VNAStimulus;
class VNATrace;
struct VNAGateSettings;
struct VNAMarker;
class KVToolButton;
class OutputGeneratorControlsDialog;
class QPrinter;
class QTcpSocket;
class QTextDecoder;
class SCPIRemoteDialog;
class TraceControlPanel;
class TimeDomainPanel;
class TimeGatingPanel;

class MainWindow : public QMainWindow {
    Q_OBJECT
    // First member: the references below are bound to it.
    std::unique_ptr<AcquisitionCore> m_core;

public:
    // Remote control's server and parser, made before the rest of the window.
    QTcpServer tcpServer;
    Scpi scpi;

    static constexpr int NumPlots = 32;

    // Builds the window; ends by connecting the instrument (a question box
    // offers the demo device when none answers, unless hidden).
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- The instrument side, under the program's names ------------------------
    AcquisitionCore& core() { return *m_core; }

    // --- Look-ups (GUI thread) -----------------------------------------------------
    VNATrace* GetActiveTrace() { return m_core->GetActiveTrace(); }
    int GetActivePlotNumber() { return m_core->GetActivePlotNumber(); }
    VNAMarker* GetActiveMarker() { return m_core->GetActiveMarker(); }
    int GetNextAvailableChannelIndex() const { return m_core->GetNextAvailableChannelIndex(); }
    int GetNextTraceIndex() const { return m_core->GetNextTraceIndex(); }
    bool IsValidChannelIndex(int index) const { return m_core->IsValidChannelIndex(index); }
    bool IsValidTraceIndex(int index) const { return m_core->IsValidTraceIndex(index); }
    VNAChannel* GetChannel(int index) const { return m_core->GetChannel(index); }
    VNATrace* GetTrace(int index) const { return m_core->GetTrace(index); }
    VNATrace* InternalCreateTrace(int& index) { return m_core->InternalCreateTrace(index); }
    // Occupied plot slots, 0 to 32.
    int GetVisiblePlots() const;
    // The lowest free plot slot; -1 when all are taken.
    int GetNextPlotNumber() const;

    // --- Plots ---------------------------------------------------------------------
    // A plot in slot plotIndex (0 to 31), wired to the window and placed in
    // the plot area; -1 and nothing done when the slot is taken.
    int addPlot(int plotIndex);

    // --- Traces (main_window_traces.cpp) -------------------------------------------
    // The work of the "New Trace" dialog: one trace per measurement, in the
    // order given, on the channel and plot (-1: a new plot, or no plot when
    // all are taken), then the channel recomputed. Nothing for a channel
    // that does not exist.
    void addTraces(int channel, const QVector<VNATraceMeas>& measurements, VNATraceFormat format, int plot);
    // Work forms of the trace settings; a null trace does nothing.
    void traceStoreMem(VNATrace* trace);
    void tracePlotChanged(VNATrace* trace, int newPlotIndex);
    void traceRefChanged(VNATrace* trace, double d);
    void traceDivChanged(VNATrace* trace, double d);
    void traceRefPosChanged(VNATrace* trace, double d);
    void traceDefaultScale(VNATrace* trace);
    // The scale coupling: the active trace's scale to the traces it couples
    // with, then the trace panel and the plots refreshed.
    void traceScaleCouplingHelper();

    // --- Markers (main_window_markers.cpp) ----------------------------------------
    // Trace forms, for the plots and remote control: a null trace, an index
    // outside the table or a free slot, or a marker outside 0..15 does
    // nothing. Stores happen under traceMutex; the refresh comes after.
    void markerEnable(VNATrace* trace, int marker, bool on);
    void markerFixed(VNATrace* trace, int marker, bool on);
    // Marker 15: error -6, only the marker panel refreshed.
    void markerDelta(VNATrace* trace, int marker, bool on);
    void markerDisableAllTrace(VNATrace* trace);
    // A value that is not a number stores nothing.
    void markerThresholdChanged(VNATrace* trace, int marker, double v);
    void markerExcursionChanged(VNATrace* trace, int marker, double v);
    void markerTrackingChanged(VNATrace* trace, int marker, VNAMarkerTrackingFunction f);
    void markerBWLimitChanged(VNATrace* trace, double v);
    void markerBWTrackingEnable(VNATrace* trace, bool on);
    void markerBWSearch(VNATrace* trace);
    void markerBWEnable(VNATrace* trace, bool on);
    // Searches: nothing found, nothing changed and nothing refreshed.
    void markerPeakLeft(int traceIndex, int marker);
    void markerPeakRight(int traceIndex, int marker);
    void markerPeakNext(int traceIndex, int marker);
    void markerSetX(int traceIndex, int marker, double x);
    // traceMutex held by the caller (see AcquisitionCore).
    void markerCouple(int channel, int traceIndex, int marker) { m_core->markerCouple(channel, traceIndex, marker); }
    void markerCoupleHelper(int channel, int traceIndex, int marker)
    {
        m_core->markerCoupleHelper(channel, traceIndex, marker);
    }
    MarkerControlPanel* markerPanel = nullptr;

    // --- Window state ----------------------------------------------------------------
    void SaveState();
    void RestoreState();

    // --- Instrument ------------------------------------------------------------------
    // Opens the first instrument, with its factory calibration, behind the
    // busy dialog; when none answers, (not hidden) offers the demo device.
    // The measurement thread is stopped meanwhile and restarted after.
    void ConnectDevice();
    // The same for the instrument with that serial, without the demo offer;
    // "No device found." (queued as -200 when hidden) when it cannot be
    // opened, or when another instrument or the demo device is connected.
    void ConnectDevice(int serial);
    // Measurement stopped first, fan back to 50 %, instrument closed.
    void DisconnectDevice();

    void UpdateControlPanels();

    // --- Screenshot and printing ---------------------------------------------------
    // Composes the screenshot onto printer as one page; false when the
    // printer cannot begin.
    bool PrintOn(QPrinter& printer);
    // The screenshot's line naming the instrument.
    QString ScreenshotDeviceLine() const;

    // --- Measurement (GUI thread) ----------------------------------------------------
    // Starts the measurement thread unless the device is closed or it runs.
    void MeasStart() { m_core->MeasStart(); }
    // Stops and joins the thread; never with traceMutex held.
    void MeasStop() { m_core->MeasStop(); }
    // Recomputes the channel's traces (takes traceMutex).
    void CalcTraces(int channel) { m_core->CalcTraces(channel); }
    // The channel's traces recomputed, then the panels and plots refreshed.
    void UpdateAll(int channel);
    // The same for every channel.
    void UpdateAll();

    // Members under the program's names (the core owns them).
    VNADevice& device;
    std::atomic<bool>& factoryCalOnDevice;
    bool& fanOverrideEnabled;
    int& fanOverrideType;
    double& fanOverrideSetpoint;
    double& fanOverrideSpeed;
    int& sentFanMode;
    double& sentFanValue;
    std::thread& measThread;
    std::atomic<bool>& measRunning;
    std::atomic<bool>& reconfigure;
    QVector<VNAChannel*>& channels;
    VNAChannel*& activeChannel;
    int& activeChannelIndex;
    QMutex& traceMutex;
    QVector<VNATrace*>& traces;
    std::atomic<int>& activeTraceIndex;
    TraceChannelMapper& traceChannelMapper;
    std::atomic<bool>& rfOutputEnabled;
    std::atomic<MarkerCouplingMethod>& markerCoupling;
    VNAReference& reference;
    std::atomic<bool>& spurReject;

    // The window's own.
    QVector<VNAPlot*> plots;
    VNATraceScaleCoupling traceScaleCoupling = VNATraceScaleCouplingOff;
    TraceControlPanel* tracePanel = nullptr;
    KVToolButton* addTraceButton = nullptr;
    KVToolButton* autoScaleButton = nullptr;
    KVToolButton* autoScaleAllButton = nullptr;
    VersionChecker versionChecker;
    ErrorLog* errorLog = nullptr;
    ScpiLogDialog* scpiLogDialog = nullptr;
    QMenuBar* mainMenuBar = nullptr;
    QMenu* fileMenu = nullptr;
    QMenu* connectMenu = nullptr;
    QToolBar* toolBar = nullptr;
    KVToolButton* addPlotButton = nullptr;
    KVProgressBar* sweepProgressBar = nullptr;
    QAction* sweepProgressAction = nullptr;
    VNAStatusBar* vnaStatusBar = nullptr;
    QButtonGroup* panelButtons = nullptr;
    QStackedWidget* panelStack = nullptr;
    QVBoxLayout* navigationColumn = nullptr;
    ChannelWidget* channelWidget = nullptr;
    std::unique_ptr<PanelPlaces> panelPlaces;
    // Dialogs, image and print.
    OutputGeneratorControlsDialog* outputGeneratorDialog = nullptr;
    QAction* outputGeneratorAction = nullptr;
    KVToolButton* saveImageButton = nullptr;
    KVToolButton* printButton = nullptr;
    FixtureControlPanel* fixturePanel = nullptr;

    // --- Remote control (main_window_scpi*.cpp) -----------------------------------
    // Listens on 127.0.0.1 at "SCPIPrefs/Port" when remote control is enabled
    // (after dropping any client); SCPIShutdown drops the client and stops
    // listening. SCPIUpdatePort restarts only while no client ever came.
    void SCPIStartup();
    void SCPIShutdown();
    void SCPIUpdatePort();
    // The parser's callback: the remote-mode dialog, the refusals while a
    // dialog owns the instrument, then the command families.
    void SCPIHandleCommand(Scpi* scpi);
    // Measurement measIndex (0-based) of the channel; null when the position
    // is negative, beyond the list, empty or a free slot. The caller checked
    // the channel.
    VNATrace* GetTraceFromSCPISuffix(int channelIndex, int measIndex, int* traceIndex);
    // Returns once no enabled channel is in a single sweep, at once without
    // an instrument or a running measurement; sleeps between events.
    void WaitForOPC();
    QPointer<QTcpSocket> tcpSocket;
    SCPIRemoteDialog* scpiRemoteDialog = nullptr;

    // --- Fixtures ------------------------------------------------------------------
    enum FixtureNetwork : int { FixtureDeembedding = 0, FixtureEmbedding = 1 };
    // Reads the Touchstone file at path (linear spacing) as the network of
    // port 0 or 1 of channel ch, named by its base name cut to 20 characters,
    // and refreshes with that channel. A file that does not load leaves the
    // network as it was and is reported: a warning box, or -200 with the
    // reader's message in hidden mode. False for that or an invalid channel.
    bool LoadFixture(int ch, FixtureNetwork network, int port, const QString& path);

    // Channels, trigger, stimulus and settings.
    ChannelControlPanel* channelPanel = nullptr;
    TriggerControlPanel* triggerPanel = nullptr;
    StimulusControlPanel* stimulusPanel = nullptr;
    SettingsPanel* settingsPanel = nullptr;
    QAction* activeChannelAction = nullptr;
    QMenu* deleteChannelMenu = nullptr;
    QAction* internalRefAction = nullptr;
    QAction* externalRefAction = nullptr;
    QAction* spurRejectAction = nullptr;
    KVPushButton* singleButton = nullptr;
    KVPushButton* continuousButton = nullptr;

    // --- Math and limits (main_window_math.cpp, main_window_limits.cpp) ------------
    MathPanel* mathPanel = nullptr;
    LimitLinePanel* limitLinePanel = nullptr;
    // Work forms of the math settings (remote control): stored unclamped
    // under traceMutex, then the trace's channel recomputed; a null trace
    // does nothing.
    void traceMathOpChanged(VNATrace* trace, VNATraceMathOp op);
    void traceMathInterpolateChanged(VNATrace* trace, bool b);
    void traceShowMemTraceChanged(VNATrace* trace, bool b);
    void traceSmoothEnabledChanged(VNATrace* trace, bool b);
    void traceSmoothAperatureChanged(VNATrace* trace, double d);
    void equationEnabledChanged(VNATrace* trace, bool b);
    void traceStatsEnabledChanged(VNATrace* trace, bool b);
    void traceStatsAutoRangeChanged(VNATrace* trace, bool b);
    void traceStatsStartChanged(VNATrace* trace, Frequency f);
    void traceStatsStopChanged(VNATrace* trace, Frequency f);

    // --- Calibration (main_window_calibration.cpp) ------------------------------
    CalibrationControlPanel* calibrationPanel = nullptr;
    QAction* loadCalAction = nullptr;
    QAction* unloadCalAction = nullptr;
    QAction* calEnabledAction = nullptr;
    QAction* interpolationEnabledAction = nullptr;
    QAction* useCalStimulusAction = nullptr;
    QAction* calPropertiesAction = nullptr;
    // The calibration dialogs remote control drives; null when none runs.
    QPointer<SOLCalDlg> solCalDialog;
    QPointer<SOLTCalDlg> soltCalDialog;
    // What the remote calibration measures into; its kit choice outlives
    // each run.
    VNACalibration remoteCalibration;

    // A new mechanical calibration of the active channel; the caller stops
    // and restarts the measurement.
    void PerformCalibration();
    // Asks for a file until cal is saved there whole, then makes it the
    // active channel's calibration with its stimulus. False, nothing
    // changed, when the operator gives up.
    bool SaveAndInstallCalibration(VNACalibration& cal);
    // Measurement stopped around LoadCalibration; panels refreshed.
    void calLoad(int channel, const QString& file, bool remote, bool loadStimulus);
    // Reads file into the channel's calibration. A remote load asks nothing
    // and raises no box: a bad file is queued as -200.
    void LoadCalibration(int channel, const QString& file, bool remote, bool loadStimulus);
    void calUnload(int channel);
    void calEnabledChanged(int channel, bool on);
    void calInterpolateChanged(int channel, bool on);

    // --- Presets and the instrument-state file (main_window_presets.cpp) ---------
    // The setup back to its defaults: measurement stopped, traces, plots and
    // channels gone, instrument-wide settings reset (the internal reference
    // sent). defaultTrace: one plot with S11 log magnitude on channel 1.
    // Restarts the measurement only when restart is set. Asks nothing.
    void PresetInstrumentState(bool defaultTrace, bool restart);
    // Asks first when confirm is set (No: nothing happens).
    void Preset(bool confirm);
    // True when the file was written whole. Otherwise an earlier file is
    // left as it was, -101 is queued and no status message is shown.
    bool SaveInstrumentState(const QString& fileName);
    // True when the setup was replaced by the file's. A missing file does
    // nothing; a refused version leaves the setup as it was and the
    // measurement running (a box, or -200 when hidden).
    bool LoadInstrumentState(const QString& fileName);
    // The last state file's name without its folder.
    QString lastPresetFileName;
    QString newConfigWarning;
    QPushButton* presetButton = nullptr;
    KVToolButton* saveStateButton = nullptr;
    KVToolButton* loadStateButton = nullptr;

    // --- Import and export (main_window_import_export.cpp) ----------------------
    // The Touchstone file as the data of the highest disabled channel, held,
    // with its traces in a new plot. Failures show their box (also hidden)
    // and change nothing.
    bool ImportSNP(const QString& path);
    // The channel's corrected data as Touchstone; a ".s1p" name (any case)
    // writes port 0's S11 or port 1's S22. False with the writer's message
    // in error; a failed write queues -101 and leaves an earlier file alone.
    bool ExportSNP(int channel, const QString& path, int port, QString* error = nullptr);
    // The trace's displayed data as CSV; false for a free slot or a failed
    // write (queued as -101, an earlier file left alone).
    bool ExportTrace(int traceIndex, const QString& path);

public slots:
    void presetButtonClicked();
    void quickSetupS11();
    void quickSetupS21();
    void quickSetupFull2Port(bool suppressWarning);
    void saveInstrumentStatePressed();
    void recallInstrumentStatePressed();
    void importSNP();
    void exportSNP();
    void traceExport(int traceIndex);
    void traceExport();

public:
    // --- Time domain and gating (main_window_time_domain.cpp) ------------------
    // Trace forms, which remote control calls; the value-only slots below act
    // on the active trace. A null trace, or one whose channel cannot be found,
    // does nothing. Each store is made under traceMutex and the channel is
    // recomputed after (except transformSetLPFreqs).
    TimeDomainPanel* timeDomainPanel = nullptr;
    TimeGatingPanel* timeGatingPanel = nullptr;
    void transformEnabled(VNATrace* trace, bool enabled);
    // A low-pass type on a stimulus that is not low-pass compatible becomes
    // bandpass, with a warning box (queued as -200 when hidden).
    void transformTypeChanged(VNATrace* trace, VNATransformType type);
    void transformWindowChanged(VNATrace* trace, VNATransformWindow window);
    void transformWindowBetaChanged(VNATrace* trace, double beta);
    void transformMarkerModeChanged(VNATrace* trace, VNATransformMarkerMode mode);
    void transformUnitsChanged(VNATrace* trace, VNATransformUnits units);
    void transformVFChanged(VNATrace* trace, double velocityFactor);
    // On: the window set to the full time range at once.
    void transformAutoScaleChanged(VNATrace* trace, bool enabled);
    // The window edits, clamped into the full time range; a value that is
    // not finite stores nothing.
    void transformStartChanged(VNATrace* trace, double seconds);
    void transformStopChanged(VNATrace* trace, double seconds);
    void transformCenterChanged(VNATrace* trace, double seconds);
    void transformSpanChanged(VNATrace* trace, double seconds);
    // Rebuilds the channel's sweep on a grid the low-pass transforms accept,
    // between MeasStop and MeasStart; nothing at all when it already is one.
    void transformSetLPFreqs(const VNATrace* trace);
    // Gate stores, unclamped and unordered, then copied to the channel's
    // traces when its gates are coupled.
    void gatingEnabled(VNATrace* trace, bool enabled);
    void gatingStartChanged(VNATrace* trace, double seconds);
    void gatingStopChanged(VNATrace* trace, double seconds);
    void gatingCenterChanged(VNATrace* trace, double seconds);
    void gatingSpanChanged(VNATrace* trace, double seconds);
    void gatingTypeChanged(VNATrace* trace, VNAGateType type);
    void gatingShapeChanged(VNATrace* trace, VNAGateShape shape);
    // The channel's coupling; switched on, the trace's gate goes to every
    // trace of its channel. Off leaves every gate as it is.
    void gatingCoupledSettingsEnabled(VNATrace* trace, bool enabled);

public slots:
    void transformEnabled(bool enabled);
    void transformTypeChanged(VNATransformType type);
    void transformWindowChanged(VNATransformWindow window);
    void transformWindowBetaChanged(double beta);
    void transformMarkerModeChanged(VNATransformMarkerMode mode);
    void transformUnitsChanged(VNATransformUnits units);
    void transformVFChanged(double velocityFactor);
    void transformAutoScaleChanged(bool enabled);
    void transformStartChanged(double seconds);
    void transformStopChanged(double seconds);
    void transformCenterChanged(double seconds);
    void transformSpanChanged(double seconds);
    void transformSetLPFreqs();
    // The time-domain panel refreshed; queued from the trace computation.
    void updateTransformAutoScaleSlot();
    void gatingEnabled(bool enabled);
    void gatingStartChanged(double seconds);
    void gatingStopChanged(double seconds);
    void gatingCenterChanged(double seconds);
    void gatingSpanChanged(double seconds);
    void gatingTypeChanged(VNAGateType type);
    void gatingShapeChanged(VNAGateShape shape);
    void gatingCoupledSettingsEnabled(bool enabled);

public slots:
    int addPlot();
    void plotClosing(int plotIndex);

    // Traces (main_window_traces.cpp). The int forms take a trace-table
    // index, the value-only forms act on the active trace; a free slot, an
    // index outside the table or no active trace does nothing.
    void addTrace();
    void traceDelete(int traceIndex);
    void traceDelete();
    void traceDeleteAll();
    void selectedTraceChanged(int newTraceIndex);
    void traceChannelChanged(int newChannelIndex);
    void traceStoreMem();
    void tracePlotChanged(int newPlotIndex);
    void tracePlotChanged(int traceIndex, int newPlotIndex);
    void traceMeasChanged(int traceIndex, VNATraceMeas newMeas);
    void traceMeasChanged(VNATraceMeas newMeas);
    void traceFormatChanged(int traceIndex, VNATraceFormat newFormat);
    void traceFormatChanged(VNATraceFormat newFormat);
    void traceHoldChanged(int traceIndex, VNATraceHold newHold);
    void traceHoldChanged(VNATraceHold newHold);
    void traceHoldRestart(int traceIndex);
    void traceHoldRestart();
    void traceElecDelayChanged(int traceIndex, double d);
    void traceElecDelayChanged(double d);
    void traceOffsetMagChanged(int traceIndex, double d);
    void traceOffsetMagChanged(double d);
    void traceOffsetMagSlopeChanged(int traceIndex, double d);
    void traceOffsetMagSlopeChanged(double d);
    void traceOffsetPhaseChanged(int traceIndex, double d);
    void traceOffsetPhaseChanged(double d);
    // The first argument is a channel index.
    void traceVelocityChanged(int channelIndex, double d);
    void traceVelocityChanged(double d);
    void traceRefChanged(int traceIndex, double d);
    void traceRefChanged(double d);
    void traceDivChanged(double d);
    void traceRefPosChanged(double d);
    void traceAutoScale(VNATrace* trace);
    void traceAutoScale(int traceIndex);
    void traceAutoScale();
    void traceAutoScaleAll();
    void traceDefaultScale();
    void traceDefaultScaleAll();
    void traceScaleCouplingChanged(VNATraceScaleCoupling coupling);
    // The panel has stored the coupling already.
    void traceScaleCouplingChanged();
    void traceCustomNameEnabled(bool b);
    void traceCustomNameChanged(const QString& s);

    void aboutToShowFileMenu();
    void setThemeIcons();
    void setLightTheme();
    void setDarkTheme();
    void panelButtonClicked(int id);
    void showErrorInfo();
    void showSCPILog();
    void openUserManual();
    void openWebsite();
    void openSupportForums();
    void showAboutDialog();
    void showNewVersionMessage();

    void connectDevice();
    // The serial in the action's data.
    void connectDevice(QAction* action);
    // Lists the attached instruments that are not open.
    void populateConnectMenu();
    // Dialogs, image and print.
    void settingsShowFanControls();
    void showOutputGeneratorControls();
    void editPreferences();
    void aboutToShowUtilitiesMenu();
    void getScreenshot(QImage& image);
    // Failures queue -101.
    void saveAsImage(const QString& fileName);
    void saveAsImage();
    void printScreen(bool withDialog);
    void printScreen();

    void disconnectDevice();
    // Remote control's server and socket.
    void handleSCPIConnection();
    void handleSCPIDisconnect();
    void readSCPISocket();
    // The running thread rebuilds the channel data at its next pass.
    void stimulusUpdated() { m_core->stimulusUpdated(); }

    void updateStatusBarStimulusSlot();
    void updateAvgLabelSlot();
    void updateDiagnosticsSlot(double power, double temp, double fanSpeed, int secondsSinceBoot);
    void updateSweepModeSlot();
    void updateSweepProgressSlot(double percentDone);
    void updateSweepProgressBarVisibilitySlot(bool visible);
    void updatePlots();
    void updateControlsSlot();
    void threadShowMessageBoxSlot(const QString& title, const QString& msg);

    // Channels and trigger. Invalid channel indexes are ignored. Adding,
    // copying and deleting happen with the measurement thread stopped.
    void channelSelected(int index);
    void addChannelTraceWindowPressed();
    void addChannelTracePressed();
    void channelCopy(int channelToCopy);
    void channelCopy();
    void deleteChannel(int index);
    void deleteChannel(QAction* action);
    void aboutToShowChannelMenu();
    void aboutToShowChannelDeleteMenu();
    // Hold and single stop and restart the measurement; continuous is set
    // while it runs. The trigger panel's scope decides which channels.
    void triggerSweepModeChanged(int ch, int newSweepMode);
    void triggerSweepModeChanged(int newSweepMode);
    void singlePressed();
    void continuousPressed();

    // Stimulus of channel ch: the value clamped, the measurement stopped
    // for the change and restarted, the stimulus panel refreshed.
    void stimSweepTypeChanged(int ch, VNASweepType type);
    void stimStartFreqChanged(int ch, double f);
    void stimStopFreqChanged(int ch, double f);
    void stimCenterFreqChanged(int ch, double f);
    void stimSpanChanged(int ch, double f);
    void stimStepChanged(int ch, double f);
    void stimPointsChanged(int ch, int points);
    void stimIFBWChanged(int ch, double hz);
    void stimPowerConfigChanged(int ch, VNAPowerConfig config);
    void stimPowerAttenChanged(int ch, double dB);
    void stimPowerLevelChanged(int ch, double dBm);
    void stimAvgEnabledChanged(int ch, bool enabled);
    void stimAvgCountChanged(int ch, int count);
    // Averaging restarted while the thread runs; nothing else.
    void stimAvgResetPushed(int ch);
    // Instrument-wide.
    void stimRFOutChanged(bool enabled);
    // The modal segment editor on a copy of the channel's segments.
    void stimEditSegments(int ch);

    // Instrument-wide settings.
    void setReference(VNAReference newReference);
    void setInternalReference();
    void setExternalReference();
    void aboutToShowReferenceMenu();
    // Reaches the running thread through the reconfigure flag.
    void setSpurReject(bool enabled);
    void toggleSpurReject();
    void settingsImpedanceChanged(double z);
    void markerSetCoupling(MarkerCouplingMethod method);

    // Markers (main_window_markers.cpp). The forms without a trace act on
    // the active trace's selected marker; without an active trace nothing.
    void markerSelect(int marker);
    void markerEnable(bool on);
    void markerFixed(bool on);
    void markerDelta(bool on);
    void markerDisableAllTrace(int traceIndex);
    void markerDisableAllTrace();
    void markerDisableAllChannel();
    void markerDisableAll();
    void markerToRef();
    // Nothing while the active trace's transform is on: its F is a time.
    void markerToStart();
    void markerToStop();
    void markerToCenter();
    void markerThresholdChanged(double v);
    void markerExcursionChanged(double v);
    // The "Tracking" row: 0 off, 1 maximum.
    void markerTrackingChanged(int row);
    void markerBWLimitChanged(double v);
    void markerBWTrackingEnable(bool on);
    void markerBWSearch();
    void markerBWEnable(bool on);
    void markerPeakLeft();
    void markerPeakRight();
    void markerPeakNext();
    void markerPeakMax(int traceIndex, int marker);
    void markerPeakMin(int traceIndex, int marker);
    void markerPeakMax();
    void markerPeakMin();
    // The plots: ratio across the plot width, any value (a drag).
    void markerPlace(int traceIndex, double ratio);
    void markerAddMarker(int traceIndex);
    void markerMove(int traceIndex, bool left);
    void markerSetFreq(Frequency f);


    // Production tools (main_window_factory.cpp). No menu, button or command
    // reaches them; production scripts call them. Output files are relative
    // to the working directory.
    void calPerformFactoryCal();
    void calPerformSystemVerification();
    void calDatabaseCalKit();
    // "AdapterCharA.vnacal" (without the adapter) and "AdapterCharB.vnacal"
    // (with it) into "adapter_char.s2p"; shows nothing.
    void adapterCharacterization();

    // Calibration.
    void aboutToShowCalibrationMenu();
    void calStartNewCalibration();
    void calLoad();
    void calUnload();
    void calEnabledChanged(bool on);
    void calInterpolateChanged(bool on);
    void calUseStimulus();
    void calShowProperties();
    void calEditCalKits();
    // Shows a standard being measured; runs inside the dialog's step with
    // its device lock held and the measurement thread stopped.
    void calUpdateMainUI(const SParametersRaw& raw);
    void calSetViewerEnabledChanged(bool on);
    void calSetDisplayChanged(CalSetViewerDisplay display);
    void calSetStdTermChanged(CalSetStdTerm term);
    void calSetErrTermChanged(CalSetErrTerm term);
    // The operator closed the remote calibration dialog between steps.
    void calRemoteCalClosed();
    // Fixtures. Slots without a channel act on the active one; an index
    // without a channel does nothing. Each refreshes the panels, the
    // channel's traces and the plots.
    void calConfigurePortExtension();
    void calConfigurePortExtensionEnabled(bool enabled);
    void calDeembedEnabled(int ch, bool enabled);
    void calDeembedEnabled(bool enabled);
    void calEmbedEnabled(int ch, bool enabled);
    void calEmbedEnabled(bool enabled);
    void calDeembedLoadPort1(const QString& fileName);
    void calDeembedLoadPort2(const QString& fileName);
    void calEmbedLoadPort1(const QString& fileName);
    void calEmbedLoadPort2(const QString& fileName);
    // Ask for the file first; a cancelled dialog does nothing.
    void calDeembedLoadPort1();
    void calDeembedLoadPort2();
    void calEmbedLoadPort1();
    void calEmbedLoadPort2();
    void calDeembedClearPort1(int ch);
    void calDeembedClearPort2(int ch);
    void calEmbedClearPort1(int ch);
    void calEmbedClearPort2(int ch);
    void calDeembedClearPort1();
    void calDeembedClearPort2();
    void calEmbedClearPort1();
    void calEmbedClearPort2();

    // Math panel forms: the active trace.
    void traceMathOpChanged(VNATraceMathOp op);
    void traceMathInterpolateChanged(bool b);
    void traceShowMemTraceChanged(bool b);
    void traceSmoothEnabledChanged(bool b);
    void traceSmoothAperatureChanged(double d);
    void equationEnabledChanged(bool b);
    void traceStatsEnabledChanged(bool b);
    void traceStatsAutoRangeChanged(bool b);
    void traceStatsStartChanged(Frequency f);
    void traceStatsStopChanged(Frequency f);
    // The modal equation editor over the active trace; while it is open its
    // two signals reach that trace alone, and nothing once it is deleted.
    void editEquation();
    void updateEquation(const QString& equation);
    void updateEquationEnabled(bool enabled);
    // Limits of the active trace; nothing without one.
    void limitTest(bool b);
    void limitShow(bool b);
    void limitSound(bool b);
    void rippleLimitTest(bool b);
    void rippleLimitShow(bool b);
    // The modal table editors; an accepted table replaces the one of the
    // trace they were opened for, if that trace still exists.
    void limitDefine();
    void rippleLimitDefine();

    // The uCal module (main_window_ucal.cpp).
    void calStartNewECalibration();
    void showUCalControls();
    void showUCalUserCharacterization();

signals:
    // Same signatures as the core's; the core's are chained to these.
    void threadShowMessageBoxSignal(QString title, QString msg);
    void updatePlotsSignal();
    void updateControlsSignal();
    void updateSweepModeSignal();
    void updateStatusBarStimulusSignal();
    void updateDiagnosticsSignal(double power, double temp, double fanSpeed, int secondsSinceBoot);
    void updateAvgLabelSignal();
    void updateTransformAutoScaleSignal();
    void updateSweepProgressSignal(double percentDone);
    void updateSweepProgressBarVisibilitySignal(bool visible);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Takes the worker's box texts over before a queued call reads them.
    bool event(QEvent* event) override;

public:
    // The production tools' bodies, measurement thread stopped (GUI thread).
    void PerformFactoryCalibration();
    // Worker thread: writes the calibration file at path into the flash.
    void WriteFactoryCalToDeviceInThread(const QString& path, const QDateTime& date, bool& result);
    void PerformSystemVerification();
    void CharacterizeCalKit();

private:
    // How a production tool sweeps each standard.
    struct ToolSweep {
        bool port2;
        bool hdr;
        int count; // sweeps taken, the last kept
    };
    // Temperature, date, serial number; marked loaded.
    void StampCalibration(VNACalibration& cal);
    // Each refuses with its box (hidden: its text queued) and returns true.
    bool RefuseUnconnected();
    bool RefuseNoInstrument(const VNADevice& copy);
    // Below the warm-up temperature, the operator answered No.
    bool ColdAndDeclined();
    // Measurement running while the operator switches, then one corrected
    // sweep of the calibration's stimulus through copy.
    SParameters MeasureForTool(VNADevice& copy, const VNACalibration& cal, const QString& prompt,
                               const ToolSweep& sweep);

private:
    // Builders, in construction order.
    void BuildChildWindows();
    void BuildToolBar();
    void BuildCentralWidget();
    void BuildTraces();
    void BuildDefaultPlotAndTrace();
    void InitMenuBar();
    void BuildCalibration();
    void BuildConnectMenu();
    void BuildImageEntries();
    void BuildDialogEntries();
    void BuildStatusBar();
    void ConnectSignals();
    // The channel, trigger, stimulus and settings panels with their menus
    // and toolbar buttons.
    void BuildSweepPanels();
    void BuildChannelPanels();
    void BuildStimulusPanel();
    void BuildSettingsPanel();

    void BuildFixtures();

    // Fixtures: panels, the channel's traces, plots, in that order.
    void RefreshFixtures(int channel);
    void SetFixtureEnabled(int ch, FixtureNetwork network, bool enabled);
    void ClearFixture(int ch, FixtureNetwork network, int port);
    void LoadFixtureFromDialog(FixtureNetwork network, int port);

    void BuildUCalMenus();

    // Remote control: the callback, the remote-mode dialog, the server.
    void BuildRemoteControl();
    // The suffix conventions of the command cases. Each reads the next
    // suffix; on failure it has queued the convention's error. Indexes are
    // 0-based.
    // Channel: none means channel 1; it must exist (and, when asked, be on).
    bool SCPIChannelSuffix(Scpi* scpi, int& channel, bool mustBeEnabled = false);
    // Measurement: digits required; the trace of the channel's position.
    bool SCPIMeasSuffix(Scpi* scpi, int channel, VNATrace*& trace, int& traceIndex,
                        const QString& invalidText);
    // Its two halves: the number n (1-based) read, then its trace looked up.
    bool SCPIMeasNumber(Scpi* scpi, int& n);
    bool SCPIMeasTrace(int channel, int n, VNATrace*& trace, int& traceIndex, const QString& invalidText);
    // Marker: none means marker 1; 1 to 16.
    bool SCPIMarkerSuffix(Scpi* scpi, int& marker);
    // Window: digits required, 1 to 32.
    bool SCPIWindowSuffix(Scpi* scpi, int& slot);
    // Port: 1 or 2 written out.
    bool SCPIPortSuffix(Scpi* scpi, int& port);
    // The command families; each is false for an id it has no case for.
    bool SCPIHandleSystemCommand(Scpi* scpi);
    bool SCPIHandleSenseCommand(Scpi* scpi);
    bool SCPIHandleDisplayCommand(Scpi* scpi);
    bool SCPIHandleCorrectionCommand(Scpi* scpi);
    // Marker rows (main_window_scpi_marker.cpp). CMK: channel, measurement
    // number, marker (1..16) checked before the trace is looked up.
    bool SCPIHandleMarkerCommand(Scpi* scpi);
    bool SCPIMarkerAddress(Scpi* scpi, VNATrace*& trace, int& traceIndex, int& marker);
    // The channel and measurement of a marker row; its marker node is not read.
    bool SCPIMarkerTrace(Scpi* scpi, VNATrace*& trace, int& traceIndex);
    // Limit, ripple, transform and gate rows (main_window_scpi_limit_transform.cpp).
    bool SCPIHandleLimitTransformCommand(Scpi* scpi);
    // Measurement and trace rows (main_window_scpi_measure.cpp): the list,
    // the data queries and the trace settings after the channel and
    // measurement suffixes.
    bool SCPIHandleMeasureCommand(Scpi* scpi);
    void SCPIDefineMeasurement(Scpi* scpi);
    void SCPIMeasureDataQuery(Scpi* scpi, int channel);
    void SCPITraceSettingCommand(Scpi* scpi, VNATrace* trace, int traceIndex);

    // Correction rows (main_window_scpi_correction.cpp), after the channel
    // suffix: ch is valid.
    void SCPICalibrationSetCommand(Scpi* scpi, int ch);
    void SCPIFixtureCommand(Scpi* scpi, int ch);
    void SCPIRemoteCalibrationCommand(Scpi* scpi, int ch);
    void SCPIRemoteCalMethod(Scpi* scpi, int ch);
    void SCPIRemoteCalSave(Scpi* scpi, int ch);
    // True when an acquire may drive the remote dialog now; otherwise the
    // reason is queued.
    bool RemoteStepMayRun();
    CalMeasurementFrame* RemoteCalFrame();
    bool RemoteCalibrationRunning() const;
    // Deletes a remote calibration's dialog, joining its sweeping worker, and
    // gives the instrument back; starts nothing.
    void DiscardRemoteCalDialogs();
    // The operator closed the remote dialog: ownership back, then the
    // calibration command's own ending.
    void remoteCalClosedByOperator();
    // Held from METHod until SAVE or the operator closes the dialog.
    std::unique_ptr<InstrumentOwnershipScope> m_remoteCalOwner;
    // A client's first line that is an HTTP request or header: the client is
    // dropped and nothing it sent runs.
    bool ScreenFirstLine(QString& text);
    // Replaced sockets wait here until no read slot of theirs is running
    // (a command's nested event loop may accept the next client).
    void DeleteRetiredSockets();
    int m_scpiReadDepth = 0;
    QList<QPointer<QTcpSocket>> m_retiredSockets;
    std::unique_ptr<QTextDecoder> m_scpiDecoder;
    bool m_scpiScreening = false;
    QString m_scpiFirstLine;

    void BuildPresets();
    void BuildImportExport();
    // Preset, channel 1 active and enabled, one plot with the measurements
    // at positions 0 up in log magnitude, recomputed and started. ask: the
    // question first (No: nothing changes).
    void QuickSetup(const QVector<VNATraceMeas>& measurements, bool ask);
    // After a nested event loop (box, dialog): whether the window closed
    // meanwhile, so nothing of it may be used.
    bool ClosedMeanwhile() const { return !m_core->HasChannels(); }
    void BuildMath();
    void BuildLimits();
    // The trace the open equation editor edits (its creation number); 0
    // when none is open.
    quint64 m_equationEditorTrace = 0;
    VNATrace* EquationTarget();
    // Time domain and gating: both panels and their connections.
    void BuildTimeDomain();
    // The frame of the transform and gate stores: store runs under
    // traceMutex with the trace's channel (nothing when it cannot be found)
    // and says whether it stored; then the channel is recomputed.
    bool StoreTimeSetting(VNATrace* trace, const std::function<bool(VNATrace&, VNAChannel&)>& store);
    // A gate store, then the gate copied to a coupled channel's traces.
    void StoreGate(VNATrace* trace, const std::function<void(VNAGateSettings&)>& store);

    // The blocking message-box signal hands the worker's texts over through
    // a semaphore inside Qt, which ThreadSanitizer cannot see: say so to it.
    void AnnounceBoxHandOff();
    void AnnounceBoxTakeOver();

    // Runs a connect (one of the core's RunConnectWorker) behind the busy
    // dialog; its result.
    bool RunConnectBehindBusyDialog(const std::function<bool()>& run);
    // The success tail of a connect: the status bar names the instrument
    // as name, and measuring starts.
    void ShowConnected(const QString& name);

    // Sets one channel's sweep mode under its lock; null channel: nothing.
    void _triggerSweepModeChangedHelper(int ch, int newSweepMode);
    // The lowest free channel; -1 after the warning box when all eight are
    // in use.
    int NextChannelOrWarn();
    // With the measurement stopped, channel ch enabled with an S11
    // log-magnitude trace as its measurement 1, in plot (a new plot when
    // negative, which may itself be -1: none), made active with its channel;
    // the panels refreshed, the measurement started.
    void AddChannelTrace(int ch, int plot);
    // The common frame of the stimulus operations: nothing for an invalid
    // channel, else change applied to its stimulus with the thread stopped.
    void ChangeStimulus(int ch, const std::function<void(VNAStimulus&)>& change);

    // Trace settings: the store under traceMutex, then the trace's channel
    // recomputed (only a channel that exists) and everything refreshed.
    void StoreTraceSetting(VNATrace* trace, const std::function<void(VNATrace&)>& store);
    // That tail alone, for a trace's channel.
    void RecomputeTraceChannel(int channel);
    // Scales: the change under traceMutex, the coupling, the trace panel and
    // the plots.
    void ChangeTraceScale(VNATrace* trace, const std::function<void(VNATrace&)>& change);
    // The plot's wishes to the window's operations.
    void ConnectPlot(VNAPlot* plot);

    // Markers: the panel and the plots' marker wishes.
    void BuildMarkers();
    void ConnectPlotMarkers(VNAPlot* plot);
    // The marker panel, then the plots.
    void MarkerRefresh();
    // The stimulus operation given the active trace's selected marker's F.
    void MarkerToStimulus(void (MainWindow::*change)(int, double));
    // A search under traceMutex with the coupling; the marker refreshed
    // when search reports a move.
    void MarkerSearch(int traceIndex, int marker, const std::function<bool(VNATrace&, int)>& search);
    // The selected marker at ratio, coupled; false when nothing moved.
    bool PlaceSelectedMarker(int traceIndex, double ratio);
    // Marker i of trace t on point p of its channel's grid: enabled, F and
    // X set, the trace's markers updated, the move coupled. traceMutex held.
    void PutMarkerOnPoint(int traceIndex, VNATrace& t, const VNAStimulus& stimulus, int marker, int p);

    // The uCal module (main_window_ucal.cpp); the measurement thread is
    // stopped by the caller.
    void PerformECalibration();
    void PerformUCalUserCharacterization();

    // The status bar's "Cal:..." text for the active channel.
    QString CalibrationLabelText() const;
    void SetBandwidthLabel();
};

// The calibration text of the status bar, first match wins.
struct CalibrationState {
    bool correctionsLoaded = false;
    bool calibrationEnabled = false;
    bool fullyCorrected = false;
    bool twoPort = false;
    bool interpolating = false;
    bool factoryCalOnDevice = false;
    bool useFactoryCal = false;
};
QString CalibrationLabel(const CalibrationState& state);

// The temperature warning of the diagnostics: warming up (under 1200 s and
// below 40 degrees C), or away from a sent set-point by more than 2 degrees.
bool DiagnosticsWarning(double temp, int secondsSinceBoot, int sentFanMode, double sentFanValue);
