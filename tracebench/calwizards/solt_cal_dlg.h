#pragma once
// Measures a two-port calibration with a mechanical kit: SOLT (a known thru
// from the kit) or SOLR (an unknown thru and the switch terms). Reflection
// standards at both ports, the thru and an optional isolation. Run modally by
// the calibration command, or shown with open() and driven step by step by
// remote control. GUI thread only; the sweeping worker is the frame's.

#include <array>
#include <complex>

#include <QVector>

#include "cal_measurement_frame.h"
#include "kv_widgets.h"
#include "vna_cal_util.h"
#include "vna_calkit.h"

class VNACalibration;
class VNADevice;

class SOLTCalDlg : public KVDialog {
    Q_OBJECT
public:
    // Required steps; the reflection steps are numbered as the calibration's
    // measured standards and maps (port 2 from PortStride on).
    enum TwoPortStep : int {
        StepShort = 0, StepOpen = 1, StepLoad = 2,
        PortStride = 3,
        StepThru = 6,
        StepCount = 7,
    };

    SOLTCalDlg(VNADevice& device, VNACalibration& cal, QWidget* parent = nullptr);
    // Stops and joins the sweeping worker.
    ~SOLTCalDlg() override;

    // Every step but isolation done.
    bool HasFinished() const;
    // port: 0 port 1, 1 port 2; anything else is refused at once. True when
    // something was stored.
    bool MeasShort(int port, int id);
    bool MeasOpen(int port, int id);
    bool MeasLoad(int port, int id);
    // SOLR ignores id.
    bool MeasThru(int id);
    bool MeasIso();
    // The switch terms from two receiver sweeps; false, leaving the vectors
    // untouched, during another step, or when the device is not connected or
    // a receiver divided by reads zero or not a number.
    bool MeasureSwitchTerms(QVector<std::complex<double>>& fwdSwitch, QVector<std::complex<double>>& revSwitch,
                            QVector<std::complex<double>>& fwdGamma, QVector<std::complex<double>>& revGamma,
                            KVLabel* status);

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
    void s1Pressed();
    void o1Pressed();
    void l1Pressed();
    void s2Pressed();
    void o2Pressed();
    void l2Pressed();
    void tPressed();
    void isoPressed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool IsSOLR() const;
    bool MeasReflect(int port, TwoPortStep step, VNAStandard type, int id);
    bool MeasureStandard(bool thru, KVLabel* status, SParametersRaw& out);
    void Store(int index, const CalKitStandardInfo& standard, const SParametersRaw& meas, int port);
    // MeasureSwitchTerms within a step already marked busy.
    bool SwitchTerms(QVector<std::complex<double>>& fwdSwitch, QVector<std::complex<double>>& revSwitch,
                     QVector<std::complex<double>>& fwdGamma, QVector<std::complex<double>>& revGamma,
                     KVLabel* status);
    void Choose(int port, CalClass cls, bool (SOLTCalDlg::*step)(int, int));

    VNADevice& m_device;
    VNACalibration& m_cal;
    CalMeasurementFrame m_frame;
    std::array<bool, StepCount> m_stepDone{};
    std::array<KVPushButton*, StepCount> m_buttons{};
    std::array<KVLabel*, StepCount> m_status{};
    KVPushButton* m_isoButton = nullptr;
    KVLabel* m_isoStatus = nullptr;
};
