#pragma once
// Measures a one-port calibration with a mechanical kit: short, open and load
// at the calibration's port, each stored only over its standard's band. Run
// modally by the calibration command, or shown with open() and driven step by
// step by remote control. GUI thread only; the sweeping worker is the frame's.

#include <array>

#include "cal_measurement_frame.h"
#include "kv_widgets.h"
#include "vna_cal_util.h"
#include "vna_calkit.h"

class VNACalibration;
class VNADevice;

class SOLCalDlg : public KVDialog {
    Q_OBJECT
public:
    // The steps, in the order of the calibration's one-port vectors.
    enum OnePortStep : int { StepShort = 0, StepOpen = 1, StepLoad = 2, StepCount = 3 };

    // cal holds the stimulus, type, port and kit; the device sweeps from here on.
    SOLCalDlg(VNADevice& device, VNACalibration& cal, QWidget* parent = nullptr);
    // Stops and joins the sweeping worker.
    ~SOLCalDlg() override;

    bool HasFinished() const;
    // True when the standard was accepted and stored.
    bool MeasShort(int id);
    bool MeasOpen(int id);
    bool MeasLoad(int id);

    // The operator's choice among the kit's standards of a class, or of a
    // type; -1 when the picker was closed.
    int GetStdIDByClass(CalClass cls);
    int GetStdID(VNAStandard type);
    void SetControlsEnabled(bool enabled);

    CalMeasurementFrame& Frame() { return m_frame; }

signals:
    void measUpdated(const SParametersRaw& cache);
    void dialogClosed();

public slots:
    void checkIfCalDone();
    void askUserBeforeRejecting();
    void shortPressed();
    void openPressed();
    void loadPressed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool MeasReflect(OnePortStep step, VNAStandard type, int id);
    // Maps the standard over its band and merges the measured reflection there.
    void Store(OnePortStep step, const CalKitStandardInfo& standard, const SParametersRaw& meas);
    bool MeasureStandard(OnePortStep step, SParametersRaw& out);

    VNADevice& m_device;
    VNACalibration& m_cal;
    CalMeasurementFrame m_frame;
    std::array<bool, StepCount> m_stepDone{};
    std::array<KVPushButton*, StepCount> m_buttons{};
    std::array<KVLabel*, StepCount> m_status{};
};
