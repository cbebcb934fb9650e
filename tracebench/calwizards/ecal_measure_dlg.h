#pragma once
// Measures a calibration with the uCal module in place of a mechanical kit:
// one press of Measure switches the module to each standard in turn and
// measures it, the standards taken from the kit by class and module port.
// SOLECalDlg measures the module port UCalPort on the VNA port CalPort;
// SOLTECalDlg always measures module port A on VNA port 1 and port B on
// VNA port 2, then the thru. Run modally by the electronic calibration.
// GUI thread only; the module driver belongs to the opener.

#include <array>

#include "ucal_measure_dialog.h"
#include "vna_calkit.h"

class VNACalibration;

// What the one-port and two-port dialogs share: completion after a pass.
class ECalMeasureDlg : public UCalMeasureDialog {
    Q_OBJECT
public:
    virtual bool HasFinished() const = 0;

public slots:
    // Accepts when every step is done, else the "Not Complete" warning.
    void checkIfCalDone();

protected:
    using UCalMeasureDialog::UCalMeasureDialog;
    // A pass that stored every step: a short pause, then checkIfCalDone().
    void PassDone() override;
    void closeEvent(QCloseEvent* event) override;
};

class SOLECalDlg : public ECalMeasureDlg {
    Q_OBJECT
public:
    enum StepIndex : int { StepShort = 0, StepOpen = 1, StepLoad = 2, StepCount = 3 };

    SOLECalDlg(VNADevice& device, VNACalibration& cal, MauryUCal& module, QWidget* parent = nullptr);

    bool HasFinished() const override;
    // The short, open and load steps; true when every one stored its data.
    bool Measure();

protected:
    bool RunPass() override { return Measure(); }

private:
    VNACalibration& m_cal;
    std::array<bool, StepCount> m_stepDone{};
    std::array<KVLabel*, StepCount> m_status{};
};

class SOLTECalDlg : public ECalMeasureDlg {
    Q_OBJECT
public:
    // Numbered as the calibration's maps: port 2 from PortStride on.
    enum StepIndex : int { StepShort = 0, StepOpen = 1, StepLoad = 2, PortStride = 3, StepThru = 6, StepCount = 7 };

    SOLTECalDlg(VNADevice& device, VNACalibration& cal, MauryUCal& module, QWidget* parent = nullptr);

    bool HasFinished() const override;
    // Short, open and load at both ports at once; then the thru.
    bool MeasureSOL();
    bool MeasureThru();
    // The one standard of the class at that module port (0 A, 1 B); ok is
    // false, with a default standard, when there is none or more than one.
    CalKitStandardInfo FindUCalStd(CalClass cls, int port, bool& ok);

protected:
    bool RunPass() override { return MeasureSOL() && MeasureThru(); }

private:
    bool MeasureStandard(bool thru, const QList<KVLabel*>& labels, SParametersRaw& out);
    // Adds the standard to map index and merges each measured vector of
    // meas (normal and HDR) into the standards from first on, over its band.
    void Store(int index, const CalKitStandardInfo& standard, const QList<const CplxVector*>& normal,
               const QList<const CplxVector*>& hdr, int first);

    VNACalibration& m_cal;
    std::array<bool, StepCount> m_stepDone{};
    std::array<KVLabel*, StepCount> m_status{};
};
