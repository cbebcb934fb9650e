#pragma once
// What the dialogs that measure the uCal module's standards share: the
// frame's sweeping worker, one Measure button that runs a whole pass, and
// the temperature gate. The worker asks for a temperature update about once
// a second; the module is spoken to only in the GUI thread, where the queued
// request is served. A pass holds the frame's step guard from its first
// step to its end, so a second press (or a temperature update that enables
// Measure meanwhile) never starts another one, and a Cancel confirmed
// during a pass ends it after the step in progress.
//
// Threads: GUI thread, except the worker's configuration callback, which
// only emits requestTempUpdate().

#include <functional>

#include "cal_measurement_frame.h"
#include "kv_widgets.h"
#include "maury_ucal.h"

class QGridLayout;
class QVBoxLayout;
class VNACalibration;
class VNADevice;

class UCalMeasureDialog : public KVDialog {
    Q_OBJECT
public:
    ~UCalMeasureDialog() override;

    // The one control the frame enables and disables.
    void SetControlsEnabled(bool enabled);
    CalMeasurementFrame& Frame() { return m_frame; }

signals:
    void measUpdated(const SParametersRaw& cache);
    void requestTempUpdate();

public slots:
    // Temperature and range from the module; Measure follows the range
    // while no pass runs.
    void performTempUpdate();
    void measPressed();
    virtual void askUserBeforeRejecting();

protected:
    UCalMeasureDialog(VNADevice& device, const VNACalibration& cal, MauryUCal& module, QWidget* parent);

    // The steps of one pass; false when one failed or the dialog was
    // dismissed meanwhile.
    virtual bool RunPass() = 0;
    // After a pass that succeeded.
    virtual void PassDone() = 0;

    // One temperature update, then the device configured and the worker
    // started, sending configure before every background sweep.
    void Begin(const CalMeasurementFrame::Configure& configure);
    // Switches the module to s. A switch it does not confirm is no reason to
    // stop; a module that is gone is: false, reported.
    bool SwitchModule(MauryUCal::State s);
    // Whether the dialog was accepted, rejected or closed since it was built.
    bool Ended() const { return m_ended; }
    void done(int result) override;

    // A row of a step: its name left, its status label ("Not Complete") right.
    static KVLabel* AddStatusRow(QGridLayout* grid, int row, const QString& name);
    // A group box of status rows, both columns stretched alike.
    QGridLayout* AddStatusGroup(QVBoxLayout* layout, const QString& title);
    // The empty line and the row of Measure and Cancel.
    void AddButtonRow(QVBoxLayout* layout);

    VNADevice& m_device;
    MauryUCal& m_module;
    CalMeasurementFrame m_frame;
    KVPushButton* m_measure;
    KVPushButton* m_cancel;
    KVLabel* m_temp;
    KVLabel* m_tempStatus;
    bool m_ended = false;
};
