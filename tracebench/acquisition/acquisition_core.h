#pragma once
// The instrument side of the program: the device object, the eight channels
// and the active one, the trace table with its mutex, the trace-to-channel
// mapper, the measurement thread's members and the instrument-wide settings.
// The main window owns one and shows it; nothing here touches a widget. The
// window chains the signals below to its own (ChainSignalsTo) and its slots
// refresh the display.
//
// Threads. The core lives in the GUI thread, which alone creates, deletes and
// moves traces and channels, and changes the settings below.
// - traceMutex guards the trace table and every trace's settings and data.
//   The GUI thread writes the table only with it held, so the GUI thread may
//   read the table without it; every other thread holds it to read. It is
//   not recursive; take it briefly, never while holding another lock of the
//   program (the order is traceMutex, then a channel's avgMutex or a trace's
//   limit mutexes; the sweep mode and the device lock are innermost).
// - activeTraceIndex is atomic: any thread reads it, only the GUI thread
//   writes it. GetActiveTrace() resets an index outside the table to 0 only
//   when called in the GUI thread; in another thread it reads slot 0 and
//   leaves the index alone.
// - sentFanMode and sentFanValue are written by the fan policy under
//   traceMutex; read them through GetSentFan(), which takes it.
// - The fan override members are written under traceMutex in the GUI thread
//   and read under it by the fan policy.
// - factoryCalOnDevice, measRunning, reconfigure, rfOutputEnabled, spurReject
//   and markerCoupling are atomic: the measurement or connection thread reads
//   or writes them while the GUI thread does too.
// - The look-ups that take no lock (GetChannel, the channel look-ups,
//   GetTrace, GetNextTraceIndex, IsValidTraceIndex) are GUI-thread calls, or
//   calls made with traceMutex held.
// - The signals may be emitted in any thread; a worker emits them after
//   releasing traceMutex.
// - MeasStart, MeasStop, stimulusUpdated and SetFanOverride are GUI-thread
//   calls; MeasStop never with traceMutex held. The measurement thread runs
//   MeasThread, channelPortsEnabled, UpdateTempSetpoint and CalcTraces.
//   CalcTraces also runs in the GUI thread (never in both at once: it holds
//   traceMutex throughout); it takes traceMutex itself, so no caller holds it.
// - The equation model's functions are called by the equation evaluation
//   inside CalcTraces, with traceMutex held; its reads also by the trace
//   workers, at once, while CalcTraces waits for them.
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "equation_model.h"
#include "trace_channel_mapper.h"
#include "vna_device.h"
#include "vna_enums.h"

class VNACalibration;
class VNAStimulus;
class VNAChannel;
class VNATrace;
class TraceWorkers;
struct VNALimitRange;
struct VNAMarker;
struct VNARippleLimitRange;

class AcquisitionCore : public QObject, public EquationTools::EquationModel {
    Q_OBJECT
public:
    static constexpr int NumChannels = 8;

    // What the fan policy controls: fanOverrideType and sentFanMode.
    enum FanControl : int { FanControlSetpoint = 0, FanControlSpeed = 1 };

    struct SentFan {
        int mode = FanControlSetpoint;
        double value = 50.0; // degrees C or percent, as mode says
    };

    // The defaults, the fan defaults of the preferences file (group
    // "FanSettings"), and the eight channels with channel 1 enabled and
    // active. The trace table is empty. GUI thread.
    explicit AcquisitionCore(QObject* parent = nullptr);
    // Deletes the channels and traces still held.
    ~AcquisitionCore() override;

    AcquisitionCore(const AcquisitionCore&) = delete;
    AcquisitionCore& operator=(const AcquisitionCore&) = delete;

    // Connects each signal below but statusBarMessageSignal to the receiver's
    // signal of the same signature, by direct connection, so the receiver's
    // own connections decide how its slots are reached. False when the
    // receiver lacks one (then none is connected).
    bool ChainSignalsTo(QObject* receiver);

    // --- Look-ups ------------------------------------------------------------
    // The trace in the active slot, or null when the table is empty or the
    // slot is free. See the header note for the reset of an index outside
    // the table.
    VNATrace* GetActiveTrace();
    // The active trace's plot number; 0 without an active trace.
    int GetActivePlotNumber();
    // The active trace's active marker; null without an active trace.
    VNAMarker* GetActiveMarker();
    // The lowest index whose channel is not enabled; -1 when all are.
    int GetNextAvailableChannelIndex() const;
    // The lowest free slot, else the table's size.
    int GetNextTraceIndex() const;
    bool IsValidChannelIndex(int index) const;
    bool IsValidTraceIndex(int index) const;
    // Null for an invalid index.
    VNAChannel* GetChannel(int index) const;
    // Null for an invalid index or a free slot.
    VNATrace* GetTrace(int index) const;
    // False once the channels are deleted at close: late updates do nothing.
    bool HasChannels() const { return !channels.isEmpty(); }
    // Copied under traceMutex.
    SentFan GetSentFan();

    // --- Changes (GUI thread) ------------------------------------------------
    // A trace with default settings in the lowest free slot (the table grows
    // by one when none is free), under traceMutex; index receives the slot.
    // The caller sets its channel, measurement, format and plot and maps it.
    VNATrace* InternalCreateTrace(int& index);
    // --- Trace table (GUI thread; trace_table.cpp) -----------------------------
    // THE creation function for every creator (dialog, channel adds, presets,
    // quick setups, imports, remote control): a trace in the lowest free slot
    // with channel, measurement, format and plot set, recorded at the
    // channel's next free measurement position and given the channel's gate
    // coupling, all in one hold of traceMutex, so the measurement thread never
    // computes a half-set trace. Computes nothing; returns the slot. An
    // invalid channel is stored as given and mapped nowhere. pos, when not
    // negative, is the measurement position instead (the caller bounds it).
    int CreateTrace(int channel, VNATraceMeas meas, VNATraceFormat format, int plot, int pos = -1);
    // Deletes the trace in slot index (under traceMutex), frees its
    // measurement position and makes the lowest occupied slot active (0 when
    // none is). False, and nothing changed, for an index outside the table or
    // a free slot. The table keeps its length.
    bool DeleteTrace(int index);
    // Stops the measurement thread, empties the mapper and the table, makes
    // slot 0 active and starts the thread again. The caller recomputes.
    void DeleteAllTraces();
    // Deletes every trace on the plot and frees its measurement positions,
    // under traceMutex. Only when the active slot became free, the lowest
    // occupied slot becomes active (none occupied: the index stays).
    void DeleteTracesOnPlot(int plot);
    // The same for every trace on which `which` holds; the caller holds
    // traceMutex.
    void DeleteTracesWhere(const std::function<bool(const VNATrace&)>& which);
    // Copies the trace's channel's calibrated data (before port extension and
    // fixtures), its span and the has-memory flag into the trace's memory:
    // traceMutex first, then the channel's avgMutex. False, nothing done,
    // without a trace or when its channel does not exist.
    bool StoreTraceMemory(VNATrace* trace);
    // The gate coupling of a channel. The caller holds traceMutex; these never
    // lock. Nothing without a trace, a known channel or the channel's
    // coupling on.
    // The target takes the gate of the first other trace of its channel in
    // table order (none: nothing changes).
    void TimeGateCouplingApplyToTrace(VNATrace* target);
    // Every trace of the source's channel, the source included, takes its gate.
    void TimeGateCouplingApplyToChannel(const VNATrace* source);
    // The copying step of the scale coupling: the active trace's current
    // scale goes to every other trace of its format, on its plot (Plot) or
    // anywhere (All). Takes traceMutex. Nothing when off or without an
    // active trace.
    void CopyCoupledScales(VNATraceScaleCoupling coupling);

    // --- Marker coupling (marker_couple.cpp) -------------------------------------
    // The caller holds traceMutex (CalcTraces, the window's marker
    // operations); these never lock. markerCouple reads markerCoupling once:
    // off does nothing, channel couples on channel, all on every channel.
    // The helper gives marker i of every other trace the mapper lists on
    // the channel the position of marker i of trace traceIndex, by the rule
    // of CoupledMarkerPlacement; it skips targets that track, whose
    // transform state differs, and listed slots that hold no trace. The
    // reference marker is never coupled.
    void markerCouple(int channel, int traceIndex, int marker);
    void markerCoupleHelper(int channel, int traceIndex, int marker);
    // --- Limit tables (GUI thread; limit_tables.cpp) ---------------------------
    // The trace in the table with that creation number, or null once it is
    // gone: a trace asked for again after a nested event loop is found so,
    // because a new trace can reuse a deleted one's address.
    VNATrace* FindTraceByCreationNumber(quint64 number) const;
    // Replace the trace's limit table (traceMutex, then its LimitMutex), or
    // its ripple table with the results resized in the same hold (traceMutex,
    // then its RippleMutex; kept results keep their values, new ones read
    // {0, 0, false}). Compute nothing. False, nothing done, without a trace.
    bool ReplaceLimitRanges(VNATrace* trace, const QVector<VNALimitRange>& ranges);
    bool ReplaceRippleLimitRanges(VNATrace* trace, const QVector<VNARippleLimitRange>& ranges);

    // The close-down's last instrument step: the channels are deleted and the
    // channel table is empty from here on. The measurement thread must be
    // stopped.
    void DeleteChannels();

    // --- Measurement thread ----------------------------------------------------
    // Starts the thread unless the device is closed or it runs already.
    void MeasStart();
    // Stops and joins the thread; nothing when none runs.
    void MeasStop();
    // With the thread stopped: each enabled channel's user and factory
    // corrections for its stimulus, as the thread's first pass builds them.
    // Traces recomputed before that pass (and never again while a channel
    // holds) would otherwise use corrections built for another stimulus, or
    // none. Takes traceMutex.
    void BuildCorrections();
    // The source ports the traces of a channel need: those of the traces
    // whose channel it is (port 1 when none), both for a two-port user
    // calibration. Takes traceMutex.
    void channelPortsEnabled(int channel, bool& port1, bool& port2);
    // Recomputes every trace of the channel from its averaged data. Takes
    // traceMutex; emits its signals after releasing it.
    void CalcTraces(int channel);

    // --- Connecting ------------------------------------------------------------
    // GUI thread. Stops the measurement thread (the flash is not read during
    // a sweep, and a factory calibration's corrections are built at the
    // thread's first pass), then runs the connect worker for the first
    // instrument, or for serial, while the calling thread handles events.
    // True when the wanted instrument is connected: the caller then runs its
    // success tail, whose MeasStart builds the corrections. A thread that was
    // running is restarted when the device stays connected.
    bool RunConnectWorker();
    bool RunConnectWorker(int serial);
    // The worker bodies (connect thread). The first opens the first listed
    // instrument; it is false in demo mode. The second is false when another
    // instrument or the demo device is connected (that connection is left as
    // it is); a connect to the serial already open refreshes the factory
    // calibration like a first one.
    bool ConnectDeviceInThread();
    bool ConnectDeviceBySerialInThread(int serial);
    // Connect thread, the measurement thread stopped. Brings the instrument's
    // factory calibration into every channel, through the per-unit cache
    // file, when the flash copy is newer; sets factoryCalOnDevice. Failures
    // leave the channels' factory calibrations as they were and
    // factoryCalOnDevice false, and are told through
    // threadShowMessageBoxSignal (which blocks until the box is closed) or
    // the error queue. Nothing when not connected or in demo mode.
    void LoadFactoryCalInThread();

    // --- Dialog ownership (GUI thread) ---------------------------------------------
    // A dialog that drives the instrument itself (its own sweeps or worker)
    // holds the ownership while it runs; holds nest. Remote control then
    // refuses what would start or stop sweeping or close the device under it.
    bool DialogOwnsInstrument() const { return m_dialogOwners > 0; }

    // --- Fan and temperature ------------------------------------------------------
    // Sends the fan policy's choice and remembers it in sentFanMode and
    // sentFanValue. Measurement thread, traceMutex held.
    void UpdateTempSetpoint();
    // The operator's override, stored under traceMutex; the running thread
    // applies it at its next pass.
    void SetFanOverride(bool enabled, int type, double setpoint, double speed);

    // --- Members ---------------------------------------------------------------
    VNADevice device;
    std::atomic<bool> factoryCalOnDevice{false};
    bool fanOverrideEnabled = false;
    int fanOverrideType = FanControlSetpoint;
    double fanOverrideSetpoint = 50.0; // degrees C
    double fanOverrideSpeed = 50.0;    // percent
    int sentFanMode = FanControlSetpoint;
    double sentFanValue = 50.0;

    std::thread measThread;
    std::atomic<bool> measRunning{false};
    std::atomic<bool> reconfigure{false};

    QVector<VNAChannel*> channels;
    VNAChannel* activeChannel = nullptr;
    int activeChannelIndex = 0;

    QMutex traceMutex;
    QVector<VNATrace*> traces;
    std::atomic<int> activeTraceIndex{0};
    TraceChannelMapper traceChannelMapper;

    std::atomic<bool> rfOutputEnabled{true};
    std::atomic<MarkerCouplingMethod> markerCoupling{MarkerCouplingMethodChannel};
    VNAReference reference = VNAReferenceInternal;
    std::atomic<bool> spurReject{false};

public slots:
    // Asks the running thread to rebuild the channel data at its next pass
    // (an incremental sweep in progress is aborted).
    void stimulusUpdated();

signals:
    // A text for the status bar's message field: the equation evaluation's
    // error, a lost instrument. Not chained: the window connects it.
    void statusBarMessageSignal(QString text);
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
    // The equation model over the trace table and the channels.
    bool TraceIndexValid(int index) const override;
    const VNATrace* TraceInSlot(int index) const override;
    const VNATrace* ActiveTrace() const override;
    const SParameters* ChannelMeasWork(int channel) const override;
    void EquationError(const QString& text) override;

private:
    friend class InstrumentOwnershipScope;
    int m_dialogOwners = 0;

    // Trace table steps, traceMutex held: the lowest occupied slot (-1 when
    // none), and deleting slot i with its measurement position.
    int FirstOccupiedSlot() const;
    void FreeTraceSlot(int i);
    // The slot the active trace is read from: activeTraceIndex, or 0 when
    // that lies outside the table.
    int ActiveSlot() const;
    void MeasThread();
    // Sleeps one poll period; wakes early on MeasStop and stimulusUpdated.
    void PollSleep();
    // Steps of CalcTraces shared by all traces of a channel: corrections and
    // fixtures into MeasWork, long sweeps in parts on the workers.
    void PrepareChannelData(VNAChannel& channel, TraceWorkers& workers);
    // The per-trace arrays and the threads of CalcTraces, and its stages of a
    // trace that read and write that trace alone (calc_traces.cpp).
    struct TraceWork;
    struct CalcWork;
    void ConvertTraceData(const VNAStimulus& stim, TraceWork& work);
    struct CalcWorkDeleter {
        void operator()(CalcWork* work) const;
    };
    std::unique_ptr<CalcWork, CalcWorkDeleter> m_calcWork;
    // The connect worker for the body given, as RunConnectWorker says.
    bool RunConnectWorker(const std::function<bool()>& body);
    // The box of a factory-calibration failure (blocks until it is closed).
    void FactoryCalErrorBox(const QString& text);
    // The cache's calibration and its date (0 without a valid one).
    quint64 LoadFactoryCalCache(const QString& path, VNACalibration& cal);
    // Reads, checks and caches the flash copy into cal; false after telling
    // why.
    bool ReadFactoryCalFromFlash(const QString& path, VNACalibration& cal);
    // A calibration file's bytes stored at path (a temporary file when path
    // is empty) and loaded into cal; false after telling why.
    bool StoreFactoryCalFile(const QString& path, const QByteArray& file, VNACalibration& cal);

    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    // The equation error of the CalcTraces call in progress; traceMutex.
    QString m_equationError;

    // The four fan-override defaults of group "FanSettings"; absent keys keep
    // the current values.
    void LoadFanDefaults();
};

// Holds the core's dialog ownership for its lifetime (GUI thread).
class InstrumentOwnershipScope {
public:
    explicit InstrumentOwnershipScope(AcquisitionCore& core) : m_core(core) { ++m_core.m_dialogOwners; }
    ~InstrumentOwnershipScope() { --m_core.m_dialogOwners; }
    InstrumentOwnershipScope(const InstrumentOwnershipScope&) = delete;
    InstrumentOwnershipScope& operator=(const InstrumentOwnershipScope&) = delete;

private:
    AcquisitionCore& m_core;
};
