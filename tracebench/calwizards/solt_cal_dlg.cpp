/*
 * Builds the dialog that fills a two-port calibration in place: three reflections at each port, a
 * thru and an optional isolation. Buttons pick a kit standard and call the Meas methods, which
 * hold the frame's busy guard, sweep with a configuration chosen for the step, and pass the result
 * to Store. One step number selects the button, label, done flag, standard map and, for
 * reflections, the measurement slot, so these numberings must stay in step. The calibration type
 * switches the thru between a kit standard and an unknown one with switch terms, and also decides
 * the dynamic range mode of the sweeps.
 */
#include "solt_cal_dlg.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "cal_grid.h"
#include "cal_sliding_load.h"
#include "vna_cal_std_picker.h"
#include "vna_cal_util_gui.h"
#include "vna_calibration.h"
#include "vna_device.h"

namespace {

// Measured standards of the thru (S11, S21, S12, S22) and isolation (S21, S12).
constexpr int kThruFirst = 6;
// Reflections take slots 0 to 5 as port * 3 + step, so the open at port 2 is 1 * 3 + 1 = 4. The
// thru then fills 6 to 9 and the isolation 10 and 11. The thru has four slots but a single
// standard map, at StepThru.
constexpr int kIsoFirst = 10;

enum Port : int { Port1 = 0, Port2 = 1 };

// The port goes into array indexes, so it has to be checked first: a port of 2 with StepShort
// would give 2 * 3 + 0 = 6, the thru's place.
bool ValidPort(int port)
{
    return port == Port1 || port == Port2;
}

// Numerator over divisor per point; false when a divisor is zero or either
// value is not finite.
bool Ratio(const CplxVector& num, const CplxVector& den, int points, CplxVector& out)
{
    if (num.size() < points || den.size() < points)
        return false;
    CplxVector result(points);
    for (int i = 0; i < points; ++i) {
        const std::complex<double> d = den[i];
        if (d == std::complex<double>(0.0, 0.0) || !std::isfinite(d.real()) || !std::isfinite(d.imag()))
            return false;
        result[i] = num[i] / d;
        // Catches a numerator that is not finite as well as a quotient that overflows on a tiny
        // divisor.
        if (!std::isfinite(result[i].real()) || !std::isfinite(result[i].imag()))
            return false;
    }
    // Assigned only after every point has passed, so a failure leaves the caller's vector as it
    // was.
    out = std::move(result);
    return true;
}

} // namespace

SOLTCalDlg::SOLTCalDlg(VNADevice& device, VNACalibration& cal, QWidget* parent)
    : KVDialog(parent), m_device(device), m_cal(cal), m_frame(device, cal, this)
{
    setWindowTitle(IsSOLR() ? tr("SOLR Calibration - Measure Standards") : tr("SOLT Calibration - Measure Standards"));
    auto* layout = new QVBoxLayout(this);
    const auto addGroup = [&](const QString& title) {
        auto* group = new QGroupBox(title, this);
        auto* grid = new QGridLayout(group);
        grid->setColumnStretch(0, 50);
        grid->setColumnStretch(1, 50);
        layout->addWidget(group);
        return grid;
    };
    const QString names[PortStride] = {tr("Short"), tr("Open"), tr("Load")};
    const auto addPort = [&](int port, const QString& title) {
        QGridLayout* grid = addGroup(title);
        for (int i = 0; i < PortStride; ++i) {
            // Port 1 gets steps 0 to 2 and port 2 gets 3 to 5, while i alone is the row within the
            // port's own group.
            const int step = port * PortStride + i;
            m_buttons[step] = new KVPushButton(names[i], this);
            m_status[step] = new KVLabel(this);
            AddStepRow(grid, i, m_buttons[step], m_status[step]);
        }
    };
    addPort(Port1, tr("Port 1"));
    m_buttons[StepThru] = new KVPushButton(tr("Thru"), this);
    m_status[StepThru] = new KVLabel(this);
    AddStepRow(addGroup(QString()), 0, m_buttons[StepThru], m_status[StepThru]);
    addPort(Port2, tr("Port 2"));
    m_isoButton = new KVPushButton(tr("Iso"), this);
    m_isoStatus = new KVLabel(this);
    AddStepRow(addGroup(tr("Optional")), 0, m_isoButton, m_isoStatus);
    layout->addWidget(new KVLabel(CalKitLabelText(m_cal), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(m_buttons[StepShort], &QPushButton::clicked, this, &SOLTCalDlg::s1Pressed);
    connect(m_buttons[StepOpen], &QPushButton::clicked, this, &SOLTCalDlg::o1Pressed);
    connect(m_buttons[StepLoad], &QPushButton::clicked, this, &SOLTCalDlg::l1Pressed);
    connect(m_buttons[PortStride + StepShort], &QPushButton::clicked, this, &SOLTCalDlg::s2Pressed);
    connect(m_buttons[PortStride + StepOpen], &QPushButton::clicked, this, &SOLTCalDlg::o2Pressed);
    connect(m_buttons[PortStride + StepLoad], &QPushButton::clicked, this, &SOLTCalDlg::l2Pressed);
    connect(m_buttons[StepThru], &QPushButton::clicked, this, &SOLTCalDlg::tPressed);
    connect(m_isoButton, &QPushButton::clicked, this, &SOLTCalDlg::isoPressed);
    connect(buttons, &QDialogButtonBox::accepted, this, &SOLTCalDlg::checkIfCalDone);
    connect(buttons, &QDialogButtonBox::rejected, this, &SOLTCalDlg::askUserBeforeRejecting);
    resize(CalUtil::GetDefaultCalDlgSize(font()));

    // Both hooks are set before Start, so they are in place once the worker runs.
    m_frame.SetControlsHook([this](bool enabled) { SetControlsEnabled(enabled); });
    m_frame.SetPublishHook([this](const SParametersRaw& cache) { emit measUpdated(cache); });
    m_device.Configure(m_cal.stimulus, true, true, true, true, false, false);
    // SOLR sweeps without high dynamic range, which selects its path model.
    const bool hdr = !IsSOLR();
    // Copied by value, so the callback holds its own stimulus and touches neither the dialog nor
    // the calibration, whichever thread runs it.
    const VNAStimulus stimulus = m_cal.stimulus;
    m_frame.Start([stimulus, hdr](VNADevice& d) { d.Configure(stimulus, true, true, true, hdr, false, false); });
}

SOLTCalDlg::~SOLTCalDlg()
{
    // The hooks point back into this dialog, so the worker must end before its members are
    // destroyed.
    m_frame.Stop();
}

bool SOLTCalDlg::IsSOLR() const
{
    // Any type other than SOLT is handled as SOLR, so a further calibration type would need its
    // own case here.
    return m_cal.CalType != VNACalTypeSOLT;
}

bool SOLTCalDlg::HasFinished() const
{
    // The isolation has no flag in this array, so measuring or skipping it cannot change the
    // result.
    return std::all_of(m_stepDone.begin(), m_stepDone.end(), [](bool done) { return done; });
}

void SOLTCalDlg::SetControlsEnabled(bool enabled)
{
    for (KVPushButton* button : m_buttons)
        button->setEnabled(enabled);
    m_isoButton->setEnabled(enabled);
}

int SOLTCalDlg::GetStdIDByClass(CalClass cls)
{
    return ChooseCalStandard(m_cal.kit.GetStandardsWithClass(cls), this);
}

int SOLTCalDlg::GetStdID(VNAStandard type)
{
    return ChooseCalStandard(m_cal.kit.GetStandards(type), this);
}

// Sets up the device for each step, since the thru needs a different mode. SOLT uses hdr for all
// its standards and adds hdr4 for the thru; SOLR has both off.
bool SOLTCalDlg::MeasureStandard(bool thru, KVLabel* status, SParametersRaw& out)
{
    const bool hdr = !IsSOLR();
    const bool hdr4 = thru && hdr;
    const VNAStimulus& stimulus = m_cal.stimulus;
    return m_frame.MeasureStandard(out, {status}, [&](VNADevice& d) {
        d.Configure(stimulus, true, true, true, hdr, hdr4, false);
    });
}

void SOLTCalDlg::Store(int index, const CalKitStandardInfo& standard, const SParametersRaw& meas, int port)
{
    const VNAStimulus& stim = m_cal.stimulus;
    const QVector<double> grid = CalMeasurementGrid(stim);
    // Writes the normal and the HDR trace over the same band of the standard. Resizing to an
    // unchanged length keeps points that earlier standards filled, so a step can be built up from
    // several standards.
    const auto merge = [&](const CplxVector& normal, const CplxVector& hdr, int ms) {
        m_cal.MS[ms].resize(stim.SweepPoints);
        m_cal.MS_HDR[ms].resize(stim.SweepPoints);
        MergeCalMeas(normal, m_cal.MS[ms], grid, standard.FMin, standard.FMax);
        MergeCalMeas(hdr, m_cal.MS_HDR[ms], grid, standard.FMin, standard.FMax);
    };
    m_cal.StdMap[index].AddStd(standard);
    if (index == StepThru) {
        merge(meas.S11, meas.S11HDR, kThruFirst);
        merge(meas.S21, meas.S21HDR, kThruFirst + 1);
        merge(meas.S12, meas.S12HDR, kThruFirst + 2);
        merge(meas.S22, meas.S22HDR, kThruFirst + 3);
    } else if (port == Port1) {
        // The step index doubles as the measurement slot here: 0 to 2 take the port 1 reflection,
        // and 3 to 5 below take that of port 2.
        merge(meas.S11, meas.S11HDR, index);
    } else {
        merge(meas.S22, meas.S22HDR, index);
    }
    // Recomputed from all standards mapped so far, so a step stays open until together they cover
    // the sweep from start to stop.
    m_stepDone[index] = m_cal.StdMap[index].IsFullyMapped(stim.StartFreq, stim.StopFreq);
}

bool SOLTCalDlg::MeasReflect(int port, TwoPortStep step, VNAStandard type, int id)
{
    if (!ValidPort(port))
        return false;
    CalMeasurementFrame::Step busy(m_frame);
    if (!busy)
        return false;
    CalKitStandardInfo standard;
    // Checked before the sweep, so an unknown id or one of another type costs no measurement and
    // changes nothing.
    if (!LookUpStandard(m_cal.kit, id, {type}, standard))
        return false;
    const int index = port * PortStride + step;
    SParametersRaw meas;
    if (!MeasureStandard(false, m_status[index], meas))
        return false;
    Store(index, standard, meas, port);
    return true;
}

bool SOLTCalDlg::MeasShort(int port, int id)
{
    return MeasReflect(port, StepShort, VNAStandardShort, id);
}

bool SOLTCalDlg::MeasOpen(int port, int id)
{
    return MeasReflect(port, StepOpen, VNAStandardOpen, id);
}

bool SOLTCalDlg::MeasLoad(int port, int id)
{
    if (!ValidPort(port))
        return false;
    CalMeasurementFrame::Step busy(m_frame);
    if (!busy)
        return false;
    CalKitStandardInfo standard;
    // Both kinds of load are accepted, and the one found decides between a single sweep and the
    // sliding procedure below.
    if (!LookUpStandard(m_cal.kit, id, {VNAStandardLoad, VNAStandardSlidingLoad}, standard))
        return false;
    const int index = port * PortStride + StepLoad;
    KVLabel* status = m_status[index];
    SParametersRaw meas;
    if (standard.IsStandardType(VNAStandardLoad)) {
        if (!MeasureStandard(false, status, meas))
            return false;
    } else {
        const auto measureOne = [this, status](SParametersRaw& slide) { return MeasureStandard(false, status, slide); };
        if (!m_frame.MeasureSlidingLoad(status, port, true, measureOne, meas))
            return false;
    }
    // The load is stored the same way whether it came from one sweep or from several slide
    // positions.
    Store(index, standard, meas, port);
    if (!m_stepDone[index])
        status->setText(CalUtil::PartialCompleteStr);
    return true;
}

bool SOLTCalDlg::MeasThru(int id)
{
    CalMeasurementFrame::Step busy(m_frame);
    if (!busy)
        return false;
    KVLabel* status = m_status[StepThru];
    // SOLR maps no kit standard: a default one spans every frequency.
    CalKitStandardInfo standard;
    // Only SOLT needs the id. The default standard kept for SOLR still passes through Store, which
    // marks the step done by the same coverage test.
    if (!IsSOLR()) {
        if (!LookUpStandard(m_cal.kit, id, {VNAStandardThru}, standard))
            return false;
    }
    SParametersRaw meas;
    if (!MeasureStandard(true, status, meas))
        return false;
    if (IsSOLR()) {
        CplxVector fwdSwitch, revSwitch, fwdGamma, revGamma;
        // Calls the inner function because this step already holds the busy guard, and
        // MeasureSwitchTerms would be refused. The terms go into locals first, so a failure leaves
        // both the earlier thru and the earlier terms in the calibration.
        if (!SwitchTerms(fwdSwitch, revSwitch, fwdGamma, revGamma, status)) {
            // A failed ratio leaves the label on its waiting text, so it has to be marked as
            // failed here.
            m_frame.FailLabels({status});
            m_frame.Report(tr("Error"), tr("Switch terms could not be measured.\nThe thru was not stored."), false);
            return false;
        }
        m_cal.SwitchTermsFwd = fwdSwitch;
        m_cal.SwitchTermsRev = revSwitch;
        m_cal.GammaFwd = fwdGamma;
        m_cal.GammaRev = revGamma;
    }
    // The port argument has no effect for the thru, as Store tests the step index first and saves
    // all four parameters.
    Store(StepThru, standard, meas, Port1);
    return true;
}

bool SOLTCalDlg::MeasIso()
{
    CalMeasurementFrame::Step busy(m_frame);
    if (!busy)
        return false;
    SParametersRaw meas;
    if (!MeasureStandard(false, m_isoStatus, meas))
        return false;
    // No kit standard is involved, so the transmission traces replace the slots whole instead of
    // being merged by band. A repeated isolation overwrites the previous one.
    m_cal.MS[kIsoFirst] = meas.S21;
    m_cal.MS[kIsoFirst + 1] = meas.S12;
    m_cal.MS_HDR[kIsoFirst] = meas.S21HDR;
    m_cal.MS_HDR[kIsoFirst + 1] = meas.S12HDR;
    return true;
}

bool SOLTCalDlg::MeasureSwitchTerms(QVector<std::complex<double>>& fwdSwitch, QVector<std::complex<double>>& revSwitch,
                                    QVector<std::complex<double>>& fwdGamma, QVector<std::complex<double>>& revGamma,
                                    KVLabel* status)
{
    CalMeasurementFrame::Step busy(m_frame);
    if (!busy)
        return false;
    return SwitchTerms(fwdSwitch, revSwitch, fwdGamma, revGamma, status);
}

bool SOLTCalDlg::SwitchTerms(CplxVector& fwdSwitch, CplxVector& revSwitch, CplxVector& fwdGamma, CplxVector& revGamma,
                             KVLabel* status)
{
    if (!m_device.Connected())
        return false;
    SetControlsEnabled(false);
    if (status)
        status->setText(CalUtil::GetCalWaitingString());
    // Lets the waiting text and the disabled buttons appear before the sweeps block this thread.
    // Other events can run here too, which is why callers must already hold the busy guard.
    QCoreApplication::processEvents();
    // Held across both receiver sweeps, so that the device stays configured for one port between
    // each setup and its readout.
    std::unique_lock<std::mutex> lock = m_frame.TakeDevice();
    const VNAStimulus& stim = m_cal.stimulus;
    const int points = stim.SweepPoints;
    // Receivers: S11 a1, S21 b1, S12 b2, S22 a2.
    SParametersRaw fwd;
    fwd.Resize(points);
    m_device.ConfigureRecievers(stim, Port1);
    m_device.GetRecievers(fwd);
    SParametersRaw rev;
    rev.Resize(points);
    m_device.ConfigureRecievers(stim, Port2);
    m_device.GetRecievers(rev);
    lock.unlock();
    // Enabled again before the ratios are checked, so the early return below cannot leave the
    // buttons disabled.
    SetControlsEnabled(true);

    CplxVector fs, fg, rs, rg;
    // Forward, the switch term is a2 / a1 and gamma is a2 / b2; in reverse they are a1 / a2 and a1
    // / b1. With a1 = 1, b2 = 0.5 and a2 = 0.02 in the forward sweep, they come to 0.02 and 0.04.
    if (!Ratio(fwd.S22, fwd.S11, points, fs) || !Ratio(fwd.S22, fwd.S12, points, fg)
        || !Ratio(rev.S11, rev.S22, points, rs) || !Ratio(rev.S11, rev.S21, points, rg))
        return false;
    // Reached only when all four ratios are valid, so the outputs change together or not at all.
    fwdSwitch = fs;
    fwdGamma = fg;
    revSwitch = rs;
    revGamma = rg;
    if (status)
        status->setText(CalUtil::CompleteStr);
    return true;
}

// Shared by the six reflection buttons: the class filters the picker, and the member pointer names
// the step to run. A closed picker gives a negative id and nothing is measured.
void SOLTCalDlg::Choose(int port, CalClass cls, bool (SOLTCalDlg::*step)(int, int))
{
    const int id = GetStdIDByClass(cls);
    if (id >= 0)
        (this->*step)(port, id);
}

void SOLTCalDlg::s1Pressed() { Choose(Port1, CalClassShort, &SOLTCalDlg::MeasShort); }
void SOLTCalDlg::o1Pressed() { Choose(Port1, CalClassOpen, &SOLTCalDlg::MeasOpen); }
void SOLTCalDlg::l1Pressed() { Choose(Port1, CalClassLoad, &SOLTCalDlg::MeasLoad); }
void SOLTCalDlg::s2Pressed() { Choose(Port2, CalClassShort, &SOLTCalDlg::MeasShort); }
void SOLTCalDlg::o2Pressed() { Choose(Port2, CalClassOpen, &SOLTCalDlg::MeasOpen); }
void SOLTCalDlg::l2Pressed() { Choose(Port2, CalClassLoad, &SOLTCalDlg::MeasLoad); }

void SOLTCalDlg::tPressed()
{
    if (IsSOLR()) {
        // No picker is shown, since the unknown thru is not in the kit; the -1 is never looked up.
        MeasThru(-1);
        return;
    }
    const int id = GetStdIDByClass(CalClassThru);
    if (id >= 0)
        MeasThru(id);
}

void SOLTCalDlg::isoPressed()
{
    MeasIso();
}

void SOLTCalDlg::checkIfCalDone()
{
    m_frame.CheckIfDone(HasFinished());
}

void SOLTCalDlg::askUserBeforeRejecting()
{
    m_frame.AskBeforeRejecting();
}

void SOLTCalDlg::closeEvent(QCloseEvent* event)
{
    // Listeners hear of the close only if the frame returns true for the event.
    if (m_frame.HandleCloseEvent(event))
        emit dialogClosed();
}
