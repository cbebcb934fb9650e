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
#include <QVector>

#include <atomic>
#include <memory>
#include <thread>

#include "acquisition_core.h"
#include "panel_places.h"
#include "version_checker.h"

class ChannelWidget;
class ErrorLog;
class KVProgressBar;
class QButtonGroup;
class QMenu;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;
class ScpiLogDialog;
class TraceChannelMapper;
class VNAChannel;
class VNAPlot;
class VNAStatusBar;
class VNATrace;
struct VNAMarker;
class KVToolButton;

class MainWindow : public QMainWindow {
    Q_OBJECT
    // First member: the references below are bound to it.
    std::unique_ptr<AcquisitionCore> m_core;

public:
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

    // --- Window state ----------------------------------------------------------------
    void SaveState();
    void RestoreState();

    // --- Instrument ------------------------------------------------------------------
    // Opens the first instrument, or (not hidden) offers the demo device.
    void ConnectDevice();
    // Measurement stopped first, fan back to 50 %, instrument closed.
    void DisconnectDevice();

    void UpdateControlPanels();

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
    VNATraceScaleCoupling& traceScaleCoupling;
    std::atomic<bool>& spurReject;

    // The window's own.
    QVector<VNAPlot*> plots;
    VersionChecker versionChecker;
    ErrorLog* errorLog = nullptr;
    ScpiLogDialog* scpiLogDialog = nullptr;
    QMenuBar* mainMenuBar = nullptr;
    QMenu* fileMenu = nullptr;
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

public slots:
    int addPlot();
    void plotClosing(int plotIndex);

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

    void disconnectDevice();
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

    // The uCal module (main_window_ucal.cpp).
    void calStartNewECalibration();
    void showUCalControls();
    void showUCalUserCharacterization();
    // Shows a calibration dialog's averaged standard in the active channel.
    void calUpdateMainUI(const SParametersRaw& raw);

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

private:
    // Builders, in construction order.
    void BuildChildWindows();
    void BuildToolBar();
    void BuildCentralWidget();
    void BuildDefaultPlotAndTrace();
    void InitMenuBar();
    void BuildStatusBar();
    void ConnectSignals();
    void BuildUCalMenus();

    // The blocking message-box signal hands the worker's texts over through
    // a semaphore inside Qt, which ThreadSanitizer cannot see: say so to it.
    void AnnounceBoxHandOff();
    void AnnounceBoxTakeOver();

    // The uCal module (main_window_ucal.cpp); the measurement thread is
    // stopped by the caller.
    void PerformECalibration();
    void PerformUCalUserCharacterization();
    // Asks for a file until the calibration is saved there (false: the
    // operator gave up); the calibration then bears the file's name.
    bool SaveNewCalibration(VNACalibration& cal);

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
