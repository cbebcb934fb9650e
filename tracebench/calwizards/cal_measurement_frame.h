#pragma once
// What every calibration measurement dialog shares: the worker that keeps the
// instrument sweeping while the operator connects standards, the device lock
// that whoever sweeps holds for the whole of each sweep, the averaged
// measurement of one standard, the sliding-load sequence, the busy flag of a
// step, and the completion and closing questions. Each dialog owns one and
// destroys it before its widgets.
//
// Threads. Everything here is called from the GUI thread, except the
// background loop, which runs in the worker and touches only the device
// (holding DeviceLock), its own data set, the per-sweep configuration and the
// Running and Paused flags. DeviceLock is outermost: the receiver of the
// published measurement runs with it held and may take the window's trace and
// averaging locks, never the other way round.

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "network_parameters.h"
#include "vna_calkit.h"

class KVLabel;
class KVPushButton;
class QCloseEvent;
class QDialog;
class QGridLayout;
class QWidget;
class VNACalibration;
class VNADevice;

class CalMeasurementFrame {
    Q_DECLARE_TR_FUNCTIONS(CalMeasurementFrame)

public:
    // Sends a configuration to the device; runs with DeviceLock held.
    using Configure = std::function<void(VNADevice&)>;

    static constexpr std::chrono::milliseconds DefaultStallLimit{10000};
    // Fewest slide positions a sliding load is solved from, and most asked.
    static constexpr int MinSlides = 5;
    static constexpr int MaxSlides = 10;

    // owner is the dialog: parent of the boxes, and what Cancel and closing
    // act on. Nothing runs until Start.
    CalMeasurementFrame(VNADevice& device, const VNACalibration& cal, QDialog* owner);
    ~CalMeasurementFrame();
    CalMeasurementFrame(const CalMeasurementFrame&) = delete;
    CalMeasurementFrame& operator=(const CalMeasurementFrame&) = delete;

    // Starts the worker; beforeSweep (may be empty) is sent before every
    // background sweep.
    void Start(Configure beforeSweep);
    // Stops and joins the worker; the sweep in flight is aborted within one
    // poll. Harmless when already stopped.
    void Stop();

    // Enables or disables the dialog's step controls.
    void SetControlsHook(std::function<void(bool)> hook) { m_setControls = std::move(hook); }
    // Receives each averaged measurement, DeviceLock still held.
    void SetPublishHook(std::function<void(const SParametersRaw&)> hook) { m_publish = std::move(hook); }

    // A dialog driven by remote control raises no box: failures and warnings
    // of its steps are queued, and a sliding load, which needs the operator,
    // is refused. Hidden mode acts the same.
    void SetRemote(bool remote) { m_remote = remote; }
    bool Remote() const { return m_remote; }
    // How long a sweep's counters may stand still before it is given up.
    void SetStallLimit(std::chrono::milliseconds limit) { m_stallMs = limit.count(); }

    // Marks one step in progress for its lifetime; a step asked for while
    // another runs (a second press, a remote acquire during the first) gets
    // a false guard and must return at once, touching nothing.
    class Step {
    public:
        explicit Step(CalMeasurementFrame& frame);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        explicit operator bool() const { return m_owns; }

    private:
        CalMeasurementFrame& m_frame;
        bool m_owns;
    };
    bool Busy() const { return m_busy; }

    // The averaged measurement of one standard into result, configure sent
    // first (may be empty). The labels (null entries allowed) show its
    // progress. False when the device is not connected or a sweep did not
    // complete: the labels then read "Not Complete", the failure is reported
    // and nothing is published.
    bool MeasureStandard(SParametersRaw& result, const QList<KVLabel*>& labels, const Configure& configure);
    // Waits for the background sweep in progress and takes the device.
    std::unique_lock<std::mutex> TakeDevice();
    // Up to ten slide positions, each measured by measureOne, solved on
    // port's reflection (and its HDR vector with hdr) into out. False, with
    // the failure reported, when fewer than five were measured, a position
    // failed, or nobody can be asked.
    bool MeasureSlidingLoad(KVLabel* status, int port, bool hdr,
                            const std::function<bool(SParametersRaw&)>& measureOne, SParametersRaw& out);

    // A failure or warning of a step: a box, or the remote error queue when
    // nobody may be asked.
    void Report(const QString& title, const QString& text, bool critical) const;
    // The step failed: its labels read "Not Complete", the controls are back.
    void FailLabels(const QList<KVLabel*>& labels) const;

    // OK: accept when finished, else the "Not Complete" warning.
    void CheckIfDone(bool finished) const;
    // Cancel: the question; Yes rejects.
    void AskBeforeRejecting() const;
    // The window's close button: accepts the event and returns true on Yes.
    // A close during a step is ignored without a question.
    bool HandleCloseEvent(QCloseEvent* event) const;

    // The last averaged measurement, positions at the point count.
    SParametersRaw Cache;

private:
    enum class SweepEnd { Complete, Aborted, Failed };

    void BackgroundThread();
    // One sweep into set, polling every interval; onPoll gets the percentage.
    SweepEnd Sweep(SParametersRaw& set, const std::function<void(double)>& onPoll, bool background);
    int Points() const;
    bool Quiet() const;
    bool AskCancel() const;
    void SetControls(bool enabled) const;

    VNADevice& m_device;
    const VNACalibration& m_cal;
    QDialog* m_owner;
    std::thread m_worker;
    std::mutex m_deviceLock;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    Configure m_beforeSweep;
    std::atomic<std::chrono::milliseconds::rep> m_stallMs{DefaultStallLimit.count()};
    bool m_busy = false;
    bool m_remote = false;
    std::function<void(bool)> m_setControls;
    std::function<void(const SParametersRaw&)> m_publish;
};

// One step row of a measurement dialog: the button left, its status label
// ("Not Complete") right.
void AddStepRow(QGridLayout* grid, int row, KVPushButton* button, KVLabel* status);
// The kit's standard with that identifier when it is of one of the types
// (a data-based standard is of every type).
bool LookUpStandard(const VNACalKit& kit, int id, std::initializer_list<VNAStandard> types, CalKitStandardInfo& out);
// "Cal Kit: " and the kit's display name.
QString CalKitLabelText(const VNACalibration& cal);
