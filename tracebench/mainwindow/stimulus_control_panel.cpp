/*
 * Shows the active channel's stimulus and forwards each edit to the main window. The constructor
 * fills the combo boxes, sets limits, lays out the form, connects the signals and then calls
 * UpdateControls() once. From there data runs in a circle: a control's signal reaches a small slot
 * here, the slot adds the active channel's index and calls the matching window operation, and
 * UpdateControls() later copies the resulting stimulus back into the fields. Which fields can be
 * edited depends on the sweep type and the power mode.
 */
#include "stimulus_control_panel.h"

#include <QFormLayout>

#include "entry_widgets.h"
#include "kv_widgets.h"
#include "main_window.h"
#include "vna_cal_util.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {
// Limits of the manual power field only. The attenuation field gets a step but no range here.
constexpr double kManualPowerMin = -40.0; // dBm
constexpr double kManualPowerMax = 5.0;
constexpr double kAttenStep = 1.0; // dB
constexpr int kAvgCountMin = 1;
constexpr int kAvgCountMax = 100;
} // namespace

// The fields are created without a parent; the form layout, installed on this panel, adopts them
// as their rows are added.
StimulusControlPanel::StimulusControlPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_sweepType(new KVComboBox),
      m_start(new KVFrequencyLineEdit),
      m_stop(new KVFrequencyLineEdit),
      m_center(new KVFrequencyLineEdit),
      m_span(new KVFrequencyLineEdit),
      m_step(new KVFrequencyLineEdit),
      m_points(new KVIntLineEdit),
      m_ifbw(new KVFrequencyLineEdit),
      m_rfOut(new KVCheckBox),
      m_powerConfig(new KVComboBox),
      m_manualAtten(new KVDoubleUnitLineEdit(QStringLiteral("dB"))),
      m_manualPower(new KVDoubleUnitLineEdit(QStringLiteral("dBm"))),
      m_avgEnabled(new KVCheckBox),
      m_avgCount(new KVIntLineEdit),
      m_avgReset(new KVPushButton(tr("Restart Avg")))
{
    // The type changes only through remote control or a loaded state.
    m_sweepType->setEnabled(false);
    // Each entry carries its enum value as item data, which UpdateControls() searches and
    // sweepTypeChanged() reads back, so neither depends on the order of this list.
    for (VNASweepType type : {VNASweepTypeLinear, VNASweepTypeSegment})
        m_sweepType->AddItem(VNASweepTypeToString(type), static_cast<int>(type));
    // All four modes are listed, because the two manual ones decide which of the fields below can
    // be edited.
    for (VNAPowerConfig config : {VNAPowerConfigHigh, VNAPowerConfigLow, VNAPowerConfigManualAtten,
                                  VNAPowerConfigManualPower})
        m_powerConfig->AddItem(VNAPowerToString(config), static_cast<int>(config));
    m_manualAtten->SetIncrement(true, kAttenStep);
    m_manualPower->SetRange(kManualPowerMin, kManualPowerMax);
    m_avgCount->SetRange(kAvgCountMin, kAvgCountMax);
    // Gives the field a valid count even if no channel is active yet. It is set before the signals
    // are connected, so it cannot reach the window as an edit.
    m_avgCount->SetInt(kAvgCountMin);
    m_avgCount->SetIncrement(true, 1);

    auto* form = new QFormLayout(this);
    form->addRow(tr("Sweep Type"), m_sweepType);
    form->addRow(tr("Start"), m_start);
    form->addRow(tr("Stop"), m_stop);
    form->addRow(tr("Step Size"), m_step);
    form->addRow(tr("Center"), m_center);
    form->addRow(tr("Span"), m_span);
    form->addRow(tr("Sweep Points"), m_points);
    form->addRow(tr("IF Bandwidth"), m_ifbw);
    form->addRow(QString(), new KVLabel);
    form->addRow(tr("RF Out"), m_rfOut);
    form->addRow(tr("Power"), m_powerConfig);
    form->addRow(tr("Manual Atten"), m_manualAtten);
    form->addRow(tr("Manual Power"), m_manualPower);
    form->addRow(QString(), new KVLabel);
    form->addRow(tr("Avg Enabled"), m_avgEnabled);
    form->addRow(tr("Avg Count"), m_avgCount);
    form->addRow(QString(), m_avgReset);

    // activated passes a row index, but the slot takes no argument; it reads the item's data
    // instead.
    connect(m_sweepType, qOverload<int>(&QComboBox::activated), this, &StimulusControlPanel::sweepTypeChanged);
    connect(m_start, &KVFrequencyLineEdit::editUpdated, this, &StimulusControlPanel::startFreqChanged);
    connect(m_stop, &KVFrequencyLineEdit::editUpdated, this, &StimulusControlPanel::stopFreqChanged);
    connect(m_step, &KVFrequencyLineEdit::editUpdated, this, &StimulusControlPanel::stepChanged);
    connect(m_center, &KVFrequencyLineEdit::editUpdated, this, &StimulusControlPanel::centerFreqChanged);
    connect(m_span, &KVFrequencyLineEdit::editUpdated, this, &StimulusControlPanel::spanChanged);
    connect(m_points, &KVIntLineEdit::valueChanged, this, &StimulusControlPanel::pointsChanged);
    connect(m_ifbw, &KVFrequencyLineEdit::editUpdated, this, &StimulusControlPanel::ifbwChanged);
    // clicked reacts to the operator and not to setChecked(), so refreshing the box does not
    // switch the output.
    connect(m_rfOut, &QAbstractButton::clicked, this, &StimulusControlPanel::sweepRFOutChanged);
    connect(m_powerConfig, qOverload<int>(&QComboBox::activated), this,
            &StimulusControlPanel::sweepPowerConfigChanged);
    connect(m_manualAtten, &KVDoubleUnitLineEdit::editUpdated, this, &StimulusControlPanel::sweepPowerAttenChanged);
    connect(m_manualPower, &KVDoubleUnitLineEdit::editUpdated, this, &StimulusControlPanel::sweepPowerManualChanged);
    connect(m_avgEnabled, &QAbstractButton::clicked, this, &StimulusControlPanel::avgEnabledChanged);
    connect(m_avgCount, &KVIntLineEdit::valueChanged, this, &StimulusControlPanel::avgCountChanged);
    connect(m_avgReset, &QAbstractButton::clicked, this, &StimulusControlPanel::avgResetPushed);

    // Must stay last, because it writes to every field. Without an active channel it returns at
    // once, and the fields keep their initial contents.
    UpdateControls();
}

void StimulusControlPanel::UpdateControls()
{
    // With no active channel the fields keep what they last showed, and their enabled state stays
    // as it was too.
    const VNAChannel* active = m_window->activeChannel;
    if (!active)
        return;
    const VNAStimulus& s = active->Stimulus;
    m_sweepType->SetIndexByData(static_cast<int>(s.SweepType));
    m_start->SetFrequency(s.StartFreq);
    m_stop->SetFrequency(s.StopFreq);
    m_center->SetFrequency(s.CenterFreq);
    m_span->SetFrequency(s.Span);
    // The step is obtained by a call, while start, stop, center and span are read as members of
    // the stimulus.
    m_step->SetFrequency(s.StepSize());
    m_points->SetInt(s.SweepPoints);
    m_ifbw->SetFrequency(s.IFBW);
    // RF output belongs to the window and not to the channel, which is why sweepRFOutChanged()
    // passes no channel index.
    m_rfOut->setChecked(m_window->rfOutputEnabled);
    m_powerConfig->SetIndexByData(static_cast<int>(s.PowerConfig));
    m_manualAtten->SetDouble(s.ManualAtten);
    m_manualPower->SetDouble(s.ManualPower);
    // At most one manual field is open at a time: manual attenuation opens the first, manual power
    // the second, and the high and low modes close both.
    m_manualAtten->setEnabled(s.PowerConfig == VNAPowerConfigManualAtten);
    m_manualPower->setEnabled(s.PowerConfig == VNAPowerConfigManualPower);
    m_avgEnabled->setChecked(s.AvgEnabled);
    m_avgCount->SetInt(s.AvgCount);

    // A segment sweep locks the six fields that describe one linear sweep; IF bandwidth, power and
    // averaging stay as they are.
    const bool linear = s.SweepType == VNASweepTypeLinear;
    // The list's type is spelled out because the fields are of two different classes, and a bare
    // braced list could not settle on one pointer type.
    for (QWidget* field : std::initializer_list<QWidget*>{m_start, m_stop, m_center, m_span, m_step, m_points})
        field->setEnabled(linear);
}

// Read from the window at each edit and never cached, so a change of active channel needs no
// notice to this panel.
int StimulusControlPanel::Active() const
{
    return m_window->activeChannelIndex;
}

void StimulusControlPanel::sweepTypeChanged()
{
    m_window->stimSweepTypeChanged(Active(), static_cast<VNASweepType>(m_sweepType->GetCurrentData().toInt()));
}

// The window's operations take plain hertz, so each frequency slot unwraps its Frequency value
// before forwarding it.
void StimulusControlPanel::startFreqChanged(Frequency f)
{
    m_window->stimStartFreqChanged(Active(), f.GetHz());
}

void StimulusControlPanel::stopFreqChanged(Frequency f)
{
    m_window->stimStopFreqChanged(Active(), f.GetHz());
}

void StimulusControlPanel::stepChanged(Frequency f)
{
    m_window->stimStepChanged(Active(), f.GetHz());
}

void StimulusControlPanel::centerFreqChanged(Frequency f)
{
    m_window->stimCenterFreqChanged(Active(), f.GetHz());
}

void StimulusControlPanel::spanChanged(Frequency f)
{
    m_window->stimSpanChanged(Active(), f.GetHz());
}

void StimulusControlPanel::pointsChanged(int points)
{
    m_window->stimPointsChanged(Active(), points);
}

void StimulusControlPanel::ifbwChanged(Frequency f)
{
    m_window->stimIFBWChanged(Active(), f.GetHz());
}

void StimulusControlPanel::sweepRFOutChanged(bool on)
{
    m_window->stimRFOutChanged(on);
}

// A switch to or from a manual mode also changes which power field is open; that follows at the
// next UpdateControls().
void StimulusControlPanel::sweepPowerConfigChanged()
{
    m_window->stimPowerConfigChanged(Active(),
                                     static_cast<VNAPowerConfig>(m_powerConfig->GetCurrentData().toInt()));
}

// An attenuation in dB, whereas sweepPowerManualChanged() forwards an absolute level in dBm; the
// two go to separate window operations.
void StimulusControlPanel::sweepPowerAttenChanged(double dB)
{
    m_window->stimPowerAttenChanged(Active(), dB);
}

void StimulusControlPanel::sweepPowerManualChanged(double dBm)
{
    m_window->stimPowerLevelChanged(Active(), dBm);
}

void StimulusControlPanel::avgEnabledChanged(bool on)
{
    m_window->stimAvgEnabledChanged(Active(), on);
}

void StimulusControlPanel::avgCountChanged(int count)
{
    m_window->stimAvgCountChanged(Active(), count);
}

// Carries no value: only the channel whose averaging is to restart.
void StimulusControlPanel::avgResetPushed()
{
    m_window->stimAvgResetPushed(Active());
}

void StimulusControlPanel::defineSegmentsPushed()
{
    m_window->stimEditSegments(Active());
}
