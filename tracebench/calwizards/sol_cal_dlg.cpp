/*
 * Builds the dialog that fills a one-port calibration in place, with one button and one status
 * label per standard. A button picks a kit standard, a Meas method holds the frame's busy guard
 * while it sweeps and looks the standard up, and Store merges the reflection and records whether
 * the whole sweep is covered. The hooks and the device configuration have to be in place before
 * the frame starts its worker. Results reach the calibration as each step succeeds, not when OK is
 * pressed.
 */
#include "sol_cal_dlg.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <algorithm>

#include "cal_grid.h"
#include "cal_sliding_load.h"
#include "vna_cal_std_picker.h"
#include "vna_cal_util_gui.h"
#include "vna_calibration.h"
#include "vna_device.h"

SOLCalDlg::SOLCalDlg(VNADevice& device, VNACalibration& cal, QWidget* parent)
    : KVDialog(parent), m_device(device), m_cal(cal), m_frame(device, cal, this)
{
    setWindowTitle(tr("SOL Mechanical Calibration - Measure Standards"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(m_cal.CalPort == 0 ? tr("Port 1") : tr("Port 2"), this);
    auto* grid = new QGridLayout(group);
    const QString names[StepCount] = {tr("Short"), tr("Open"), tr("Load")};
    for (int i = 0; i < StepCount; ++i) {
        m_buttons[i] = new KVPushButton(names[i], group);
        m_status[i] = new KVLabel(group);
        AddStepRow(grid, i, m_buttons[i], m_status[i]);
    }
    grid->setColumnStretch(0, 50);
    grid->setColumnStretch(1, 50);
    layout->addWidget(group);
    layout->addWidget(new KVLabel(CalKitLabelText(m_cal), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(m_buttons[StepShort], &QPushButton::clicked, this, &SOLCalDlg::shortPressed);
    connect(m_buttons[StepOpen], &QPushButton::clicked, this, &SOLCalDlg::openPressed);
    connect(m_buttons[StepLoad], &QPushButton::clicked, this, &SOLCalDlg::loadPressed);
    // OK and Cancel do not close the dialog directly: both go through the frame, which is told
    // whether every step is done.
    connect(buttons, &QDialogButtonBox::accepted, this, &SOLCalDlg::checkIfCalDone);
    connect(buttons, &QDialogButtonBox::rejected, this, &SOLCalDlg::askUserBeforeRejecting);
    resize(CalUtil::GetDefaultCalDlgSize(font()));

    m_frame.SetControlsHook([this](bool enabled) { SetControlsEnabled(enabled); });
    m_frame.SetPublishHook([this](const SParametersRaw& cache) { emit measUpdated(cache); });
    // One port is swept; the device reports the other direction done.
    m_device.Configure(m_cal.stimulus, true, m_cal.CalPort == 0, m_cal.CalPort == 1, true, false, false);
    m_frame.Start({});
}

SOLCalDlg::~SOLCalDlg()
{
    // The hooks capture this dialog, so the worker has to end while the labels, buttons and step
    // flags still exist.
    m_frame.Stop();
}

bool SOLCalDlg::HasFinished() const
{
    return std::all_of(m_stepDone.begin(), m_stepDone.end(), [](bool done) { return done; });
}

void SOLCalDlg::SetControlsEnabled(bool enabled)
{
    for (KVPushButton* button : m_buttons)
        button->setEnabled(enabled);
}

int SOLCalDlg::GetStdIDByClass(CalClass cls)
{
    return ChooseCalStandard(m_cal.kit.GetStandardsWithClass(cls), this);
}

int SOLCalDlg::GetStdID(VNAStandard type)
{
    return ChooseCalStandard(m_cal.kit.GetStandards(type), this);
}

// Passes no configuration of its own, because all three standards use the one-port sweep set up in
// the constructor.
bool SOLCalDlg::MeasureStandard(OnePortStep step, SParametersRaw& out)
{
    return m_frame.MeasureStandard(out, {m_status[step]}, {});
}

void SOLCalDlg::Store(OnePortStep step, const CalKitStandardInfo& standard, const SParametersRaw& meas)
{
    const VNAStimulus& stim = m_cal.stimulus;
    VNACalStdMapper& map = m_cal.OnePortStdMap[step];
    map.AddStd(standard);
    CplxVector& vector = m_cal.OnePortMS[step];
    // At an unchanged size this keeps the points merged from earlier standards, so several
    // band-limited standards can fill one vector.
    vector.resize(stim.SweepPoints);
    const CplxVector& measured = m_cal.CalPort == 0 ? meas.S11 : meas.S22;
    MergeCalMeas(measured, vector, CalMeasurementGrid(stim), standard.FMin, standard.FMax);
    // Judged over all standards added so far. On a 1 to 6 GHz sweep, a short valid up to 3 GHz
    // leaves the step open until another short covers the rest.
    m_stepDone[step] = map.IsFullyMapped(stim.StartFreq, stim.StopFreq);
    if (!m_stepDone[step])
        m_status[step]->setText(CalUtil::PartialCompleteStr);
}

// The guard lives until return, so a step started meanwhile is refused. The id is checked against
// the type after the sweep, and a mismatch returns before anything is stored.
bool SOLCalDlg::MeasReflect(OnePortStep step, VNAStandard type, int id)
{
    CalMeasurementFrame::Step busy(m_frame);
    if (!busy)
        return false;
    SParametersRaw meas;
    if (!MeasureStandard(step, meas))
        return false;
    CalKitStandardInfo standard;
    if (!LookUpStandard(m_cal.kit, id, {type}, standard))
        return false;
    Store(step, standard, meas);
    return true;
}

bool SOLCalDlg::MeasShort(int id)
{
    return MeasReflect(StepShort, VNAStandardShort, id);
}

bool SOLCalDlg::MeasOpen(int id)
{
    return MeasReflect(StepOpen, VNAStandardOpen, id);
}

bool SOLCalDlg::MeasLoad(int id)
{
    CalMeasurementFrame::Step busy(m_frame);
    if (!busy)
        return false;
    // Looked up before sweeping, since the kind of load decides how it is measured.
    CalKitStandardInfo standard;
    if (!LookUpStandard(m_cal.kit, id, {VNAStandardLoad, VNAStandardSlidingLoad}, standard))
        return false;
    SParametersRaw meas;
    if (standard.IsStandardType(VNAStandardLoad)) {
        if (!MeasureStandard(StepLoad, meas))
            return false;
    } else {
        // The frame gets a function for a single sweep and delivers its result in meas, so Store
        // treats both kinds of load alike.
        const auto measureOne = [this](SParametersRaw& slide) { return MeasureStandard(StepLoad, slide); };
        if (!m_frame.MeasureSlidingLoad(m_status[StepLoad], m_cal.CalPort, false, measureOne, meas))
            return false;
    }
    Store(StepLoad, standard, meas);
    return true;
}

void SOLCalDlg::shortPressed()
{
    const int id = GetStdIDByClass(CalClassShort);
    // A negative id means the picker was closed, so no sweep is made.
    if (id >= 0)
        MeasShort(id);
}

void SOLCalDlg::openPressed()
{
    const int id = GetStdIDByClass(CalClassOpen);
    if (id >= 0)
        MeasOpen(id);
}

void SOLCalDlg::loadPressed()
{
    const int id = GetStdIDByClass(CalClassLoad);
    if (id >= 0)
        MeasLoad(id);
}

void SOLCalDlg::checkIfCalDone()
{
    m_frame.CheckIfDone(HasFinished());
}

void SOLCalDlg::askUserBeforeRejecting()
{
    m_frame.AskBeforeRejecting();
}

void SOLCalDlg::closeEvent(QCloseEvent* event)
{
    // The signal is sent only when the frame reports the close as handled with true.
    if (m_frame.HandleCloseEvent(event))
        emit dialogClosed();
}
