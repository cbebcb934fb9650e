/*
 * Takes a uCal calibration from module switching to stored data. RunPass() calls Measure(), or
 * MeasureSOL() and then MeasureThru(). Each step switches the module, sweeps, finds the kit
 * standard for that class and module port, and merges the readings into the caller's
 * VNACalibration. Because data is written step by step, a pass that stops midway leaves the
 * earlier steps stored. Each step also records in m_stepDone whether its standards span the sweep,
 * and after a full pass PassDone() asks HasFinished() whether the dialog may close.
 */
#include "ecal_measure_dlg.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "cal_grid.h"
#include "cal_sliding_load.h"
#include "maury_ucal.h"
#include "vna_cal_util_gui.h"
#include "vna_calibration.h"
#include "vna_device.h"

namespace {

// The module state, kit class and standard type of each reflection step.
struct ReflectStep {
    MauryUCal::State state;
    CalClass cls;
    VNAStandard type;
};
// The order must match StepIndex in both dialogs: a row's position also indexes the status labels,
// the done flags and the calibration's maps and vectors.
constexpr ReflectStep kReflectSteps[] = {
    {MauryUCal::Short, CalClassShort, VNAStandardShort},
    {MauryUCal::Open, CalClassOpen, VNAStandardOpen},
    {MauryUCal::Load, CalClassLoad, VNAStandardLoad},
};

// The values are those compared with a standard's UCalPort, and the two-port dialog also
// multiplies them by PortStride to find a port's first row.
enum ModulePort : int { PortA = 0, PortB = 1 };

// Measured standards of the thru: S11, S21, S12, S22.
constexpr int kThruFirst = 6;

// A completed pass waits this long before the dialog closes.
constexpr unsigned long kDonePauseMs = 500;

// Returns every match rather than the first, so that callers can tell a missing standard from an
// ambiguous kit.
QList<CalKitStandardInfo> StandardsAtPort(const VNACalKit& kit, CalClass cls, int port)
{
    QList<CalKitStandardInfo> out;
    for (const CalKitStandardInfo& s : kit.GetStandardsWithClass(cls))
        if (s.UCalPort == port)
            out.append(s);
    return out;
}

// The kit label, then the temperature form.
void AddKitAndTemperature(QVBoxLayout* layout, const VNACalibration& cal, KVLabel* temp, KVLabel* status)
{
    layout->addWidget(new KVLabel(CalKitLabelText(cal)));
    auto* form = new QFormLayout;
    form->addRow(SOLECalDlg::tr("Cal Kit Temp:"), temp);
    form->addRow(SOLECalDlg::tr("Cal Kit Status:"), status);
    layout->addLayout(form);
}

} // namespace

void ECalMeasureDlg::PassDone()
{
    // Sleeps on the GUI thread, so no click or repaint is handled during the pause.
    QThread::msleep(kDonePauseMs);
    checkIfCalDone();
}

void ECalMeasureDlg::checkIfCalDone()
{
    m_frame.CheckIfDone(HasFinished());
}

void ECalMeasureDlg::closeEvent(QCloseEvent* event)
{
    // m_ended is set only when the frame reports the close as handled. The measuring steps test
    // Ended() after each sweep, so that nothing is stored once the dialog has ended.
    if (m_frame.HandleCloseEvent(event))
        m_ended = true;
}

// --- One port ---------------------------------------------------------------

SOLECalDlg::SOLECalDlg(VNADevice& device, VNACalibration& cal, MauryUCal& module, QWidget* parent)
    : ECalMeasureDlg(device, cal, module, parent), m_cal(cal)
{
    setWindowTitle(tr("SOL Electronic Calibration - Measure Standards"));
    resize(CalUtil::GetDefaultCalDlgSize(font()));
    auto* layout = new QVBoxLayout(this);
    QGridLayout* grid = AddStatusGroup(layout, m_cal.CalPort == 0 ? tr("Port 1") : tr("Port 2"));
    const QString names[StepCount] = {tr("Short"), tr("Open"), tr("Load")};
    // Row i of the grid, label i and step i are the same standard, which lets Measure() find its
    // label by step number.
    for (int i = 0; i < StepCount; ++i)
        m_status[i] = AddStatusRow(grid, i, names[i]);
    AddKitAndTemperature(layout, m_cal, m_temp, m_tempStatus);
    AddButtonRow(layout);

    // One port is swept; the device reports the other direction done.
    const VNAStimulus stimulus = m_cal.stimulus;
    const bool port1 = m_cal.CalPort == 0;
    // Stimulus and port are captured by value, so the function depends on neither the dialog nor
    // the calibration. CalPort 0 passes true, false for the two ports; CalPort 1 passes false,
    // true.
    Begin([stimulus, port1](VNADevice& d) { d.Configure(stimulus, true, port1, !port1, true, false, false); });
}

// A step measured over only part of the sweep still counts as open, so a pass can succeed while
// this stays false.
bool SOLECalDlg::HasFinished() const
{
    return std::all_of(m_stepDone.begin(), m_stepDone.end(), [](bool done) { return done; });
}

bool SOLECalDlg::Measure()
{
    const VNAStimulus& stim = m_cal.stimulus;
    for (int step = 0; step < StepCount; ++step) {
        const ReflectStep& what = kReflectSteps[step];
        // An unconfirmed switch is not a reason to stop: the step measures
        // whatever the module presents.
        if (!SwitchModule(what.state))
            return false;
        SParametersRaw meas;
        // Ended() is tested after the sweep as well as its result, because the dialog may have
        // been closed while the sweep ran.
        if (!m_frame.MeasureStandard(meas, {m_status[step]}, {}) || Ended())
            return false;
        // The kit is searched only after the sweep, so a missing or ambiguous standard is reported
        // once that step has been measured. Nothing of the step has been stored by then.
        const QList<CalKitStandardInfo> candidates = StandardsAtPort(m_cal.kit, what.cls, m_cal.UCalPort);
        if (candidates.isEmpty()) {
            m_frame.Report(tr("Error"), tr("Unable to find standard.\nCannot continue cal."), true);
            return false;
        }
        if (candidates.size() > 1) {
            m_frame.Report(tr("Error"),
                           tr("More than 1 standard that matches the class and target port.\nCannot continue calibration"),
                           true);
            return false;
        }
        CalKitStandardInfo standard;
        // The candidate is fetched again by ID with the step's type as the only one accepted; a
        // failure ends the pass before the calibration is touched.
        if (!LookUpStandard(m_cal.kit, candidates.first().ID, {what.type}, standard))
            return false;
        VNACalStdMapper& map = m_cal.OnePortStdMap[step];
        map.AddStd(standard);
        CplxVector& vector = m_cal.OnePortMS[step];
        // Sized to one value per sweep point before merging, so that the vector lines up with the
        // measurement grid.
        vector.resize(stim.SweepPoints);
        // The reflection comes from the VNA port in use, S11 for CalPort 0 and S22 for CalPort 1,
        // and is merged over the standard's own band only.
        MergeCalMeas(m_cal.CalPort == 0 ? meas.S11 : meas.S22, vector, CalMeasurementGrid(stim), standard.FMin,
                     standard.FMax);
        // With a sweep of 1 to 6 GHz and a standard that ends at 4 GHz, the step stays open and
        // its label says so. The pass still goes on to the next step; HasFinished() decides the
        // outcome later.
        m_stepDone[step] = map.IsFullyMapped(stim.StartFreq, stim.StopFreq);
        if (!m_stepDone[step])
            m_status[step]->setText(CalUtil::PartialCompleteStr);
    }
    return true;
}


// --- Two ports --------------------------------------------------------------

SOLTECalDlg::SOLTECalDlg(VNADevice& device, VNACalibration& cal, MauryUCal& module, QWidget* parent)
    : ECalMeasureDlg(device, cal, module, parent), m_cal(cal)
{
    setWindowTitle(tr("SOLT Electronic Calibration - Measure Standards"));
    resize(CalUtil::GetDefaultCalDlgSize(font()));
    auto* layout = new QVBoxLayout(this);
    const QString names[PortStride] = {tr("Short"), tr("Open"), tr("Load")};
    const auto addPort = [&](int port, const QString& title) {
        QGridLayout* grid = AddStatusGroup(layout, title);
        // Port A fills labels 0 to 2 and port B labels 3 to 5: the load at port B is 1 * 3 + 2 =
        // 5.
        for (int i = 0; i < PortStride; ++i)
            m_status[port * PortStride + i] = AddStatusRow(grid, i, names[i]);
    };
    addPort(PortA, tr("Port 1"));
    // The thru is shown between the two ports but is indexed last, as 6; screen order and index
    // order differ here.
    m_status[StepThru] = AddStatusRow(AddStatusGroup(layout, QString()), 0, tr("Thru"));
    addPort(PortB, tr("Port 2"));
    AddKitAndTemperature(layout, m_cal, m_temp, m_tempStatus);
    AddButtonRow(layout);

    const VNAStimulus stimulus = m_cal.stimulus;
    // Both ports are swept from the start. The sixth argument, the thru setting, is false here and
    // is chosen again for each measurement in MeasureStandard().
    Begin([stimulus](VNADevice& d) { d.Configure(stimulus, true, true, true, true, false, false); });
}

bool SOLTECalDlg::HasFinished() const
{
    return std::all_of(m_stepDone.begin(), m_stepDone.end(), [](bool done) { return done; });
}

CalKitStandardInfo SOLTECalDlg::FindUCalStd(CalClass cls, int port, bool& ok)
{
    const QList<CalKitStandardInfo> found = StandardsAtPort(m_cal.kit, cls, port);
    // None and several fail alike, since neither gives a single standard to use. Callers must test
    // ok before they use the result.
    ok = found.size() == 1;
    return ok ? found.first() : CalKitStandardInfo();
}

bool SOLTECalDlg::MeasureStandard(bool thru, const QList<KVLabel*>& labels, SParametersRaw& out)
{
    const VNAStimulus& stimulus = m_cal.stimulus;
    // The setup is passed along with every measurement because the thru argument differs between
    // MeasureSOL() and MeasureThru(). The one-port dialog passes an empty function instead, as its
    // setup is the same for each step.
    return m_frame.MeasureStandard(out, labels, [&](VNADevice& d) {
        d.Configure(stimulus, true, true, true, true, thru, false);
    });
}

// normal and hdr run in parallel and must have the same length. index picks the map and done flag,
// first the first vector: a reflection fills one vector, the thru four under a single map.
void SOLTECalDlg::Store(int index, const CalKitStandardInfo& standard, const QList<const CplxVector*>& normal,
                        const QList<const CplxVector*>& hdr, int first)
{
    const VNAStimulus& stim = m_cal.stimulus;
    const QVector<double> grid = CalMeasurementGrid(stim);
    m_cal.StdMap[index].AddStd(standard);
    for (int i = 0; i < normal.size(); ++i) {
        m_cal.MS[first + i].resize(stim.SweepPoints);
        m_cal.MS_HDR[first + i].resize(stim.SweepPoints);
        MergeCalMeas(*normal[i], m_cal.MS[first + i], grid, standard.FMin, standard.FMax);
        MergeCalMeas(*hdr[i], m_cal.MS_HDR[first + i], grid, standard.FMin, standard.FMax);
    }
    // Judged after the new standard is added, so coverage counts what the map held before as well.
    m_stepDone[index] = m_cal.StdMap[index].IsFullyMapped(stim.StartFreq, stim.StopFreq);
}

// One switch and one sweep serve both VNA ports: S11 is stored for module port A and S22 for port
// B, three places further on. The open step, for example, fills indices 1 and 4.
bool SOLTECalDlg::MeasureSOL()
{
    for (int step = 0; step < PortStride; ++step) {
        const ReflectStep& what = kReflectSteps[step];
        const int port2 = PortStride + step;
        if (!SwitchModule(what.state))
            return false;
        SParametersRaw meas;
        if (!MeasureStandard(false, {m_status[step], m_status[port2]}, meas) || Ended())
            return false;
        bool ok = false;
        const CalKitStandardInfo a = FindUCalStd(what.cls, PortA, ok);
        if (!ok) {
            m_frame.Report(tr("Error"), tr("Unable to find port A standard for this class.\nCannot continue calibration."),
                           true);
            return false;
        }
        // Both standards are found before either is stored, so a kit without the port B standard
        // leaves this step's port A data out too.
        const CalKitStandardInfo b = FindUCalStd(what.cls, PortB, ok);
        if (!ok) {
            m_frame.Report(tr("Error"), tr("Unable to find port B standard for this class.\nCannot continue calibration."),
                           true);
            return false;
        }
        Store(step, a, {&meas.S11}, {&meas.S11HDR}, step);
        if (!m_stepDone[step])
            m_status[step]->setText(CalUtil::PartialCompleteStr);
        Store(port2, b, {&meas.S22}, {&meas.S22HDR}, port2);
        m_status[port2]->setText(m_stepDone[port2] ? CalUtil::CompleteStr : CalUtil::PartialCompleteStr);
    }
    return true;
}

bool SOLTECalDlg::MeasureThru()
{
    // The kit is checked before the module is switched, unlike the reflection steps, so a kit
    // without a thru costs no sweep.
    const QList<CalKitStandardInfo> thrus = m_cal.kit.GetStandardsWithClass(CalClassThru);
    if (thrus.isEmpty()) {
        m_frame.Report(tr("Error"), tr("No thru standard found in cal kit.\nCannot continue calibration."), true);
        return false;
    }
    // The class's first standard, whichever module port it names.
    const CalKitStandardInfo standard = thrus.first();
    if (!SwitchModule(MauryUCal::Thru))
        return false;
    SParametersRaw meas;
    if (!MeasureStandard(true, {m_status[StepThru]}, meas) || Ended())
        return false;
    // The list order fixes the destination: S11 goes to vector 6, S21 to 7, S12 to 8 and S22 to 9,
    // with the HDR readings at the same places in MS_HDR.
    Store(StepThru, standard, {&meas.S11, &meas.S21, &meas.S12, &meas.S22},
          {&meas.S11HDR, &meas.S21HDR, &meas.S12HDR, &meas.S22HDR}, kThruFirst);
    return true;
}

