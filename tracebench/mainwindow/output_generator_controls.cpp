/*
 * Edits the settings of the instrument's generator and passes them to the device. A change of
 * port, frequency or attenuation runs configChanged, which reads all three widgets again, checks
 * them and sends them together. The step field never reaches the device; it only sets how far the
 * frequency field moves per increment. Save and Load exchange the four values with a settings
 * group, and Load ends in configChanged, so restoring a state also drives the generator.
 */
#include "output_generator_controls.h"

#include <QFormLayout>

#include <cmath>

#include "application_settings.h"
#include "entry_widgets.h"
#include "vna_device.h"

namespace {

// The operator's port numbers; the device counts from 0.
constexpr int kPort1 = 1;
constexpr int kPort2 = 2;
constexpr double kInitialFrequency = 1.0e9;
constexpr double kInitialStep = 1.0e6;
constexpr int kAttenStep = 1;

// The group and key names are part of the stored format: after a rename, Load no longer finds
// values saved under the old name and keeps the current ones.
const QString kGroup = QStringLiteral("OutputGeneratorControls");
const QString kPortKey = QStringLiteral("Port");
const QString kFrequencyKey = QStringLiteral("Frequency");
const QString kStepKey = QStringLiteral("StepFrequency");
const QString kAttenKey = QStringLiteral("Atten");

} // namespace

// The device is held by reference and must outlive the dialog.
OutputGeneratorControlsDialog::OutputGeneratorControlsDialog(VNADevice& device, QWidget* parent)
    : KVDialog(parent),
      m_device(device),
      m_portCombo(new KVComboBox),
      m_frequencyEdit(new KVFrequencyLineEdit),
      m_stepEdit(new KVFrequencyLineEdit),
      m_attenEdit(new KVIntLineEdit)
{
    setWindowTitle(tr("Output Generator Controls"));
    // The window runs it with exec(), which blocks the window all the same.
    setModal(false);

    // Load selects a port by its row, so the rows must stay in port order starting at 1.
    m_portCombo->AddItem(QStringLiteral("1"), kPort1);
    m_portCombo->AddItem(QStringLiteral("2"), kPort2);
    m_frequencyEdit->SetRange(MinFrequency, MaxFrequency);
    // The increment starts equal to the value shown in the step field; afterwards stepFreqChanged
    // keeps the two together on edits.
    m_frequencyEdit->SetIncrement(true, kInitialStep);
    m_frequencyEdit->SetFrequency(Frequency(kInitialFrequency));
    m_stepEdit->SetFrequency(Frequency(kInitialStep));
    m_attenEdit->SetRange(MinAtten, MaxAtten);
    m_attenEdit->SetIncrement(true, kAttenStep);
    m_attenEdit->SetInt(MinAtten);

    // Connected after the initial values are set, so building the dialog sends nothing to the
    // device.
    connect(m_portCombo, &KVComboBox::dataChanged, this, &OutputGeneratorControlsDialog::configChanged);
    connect(m_frequencyEdit, &KVFrequencyLineEdit::editUpdated, this, &OutputGeneratorControlsDialog::configChanged);
    connect(m_stepEdit, &KVFrequencyLineEdit::editUpdated, this, &OutputGeneratorControlsDialog::stepFreqChanged);
    connect(m_attenEdit, &KVIntLineEdit::valueChanged, this, &OutputGeneratorControlsDialog::configChanged);

    auto* form = new QFormLayout(this);
    form->addRow(tr("Port"), m_portCombo);
    form->addRow(tr("Frequency"), m_frequencyEdit);
    form->addRow(tr("Step Freq"), m_stepEdit);
    form->addRow(tr("Atten"), m_attenEdit);
}

// Takes no parameters, so signals with different arguments can all connect to it.
void OutputGeneratorControlsDialog::configChanged()
{
    const int port = m_portCombo->GetCurrentData().toInt();
    const double hz = m_frequencyEdit->GetFrequency().GetHz();
    const int atten = m_attenEdit->GetInt();
    if (port != kPort1 && port != kPort2)
        return;
    // Written as a negated range test so that a NaN frequency, for which both comparisons are
    // false, is rejected too.
    if (!(hz >= MinFrequency && hz <= MaxFrequency) || atten < MinAtten || atten > MaxAtten)
        return;
    // Port 2 on the screen is sent as 1.
    m_device.SetGenerator(port - 1, hz, atten);
}

void OutputGeneratorControlsDialog::stepFreqChanged(Frequency step)
{
    m_frequencyEdit->SetIncrement(true, step.GetHz());
}

void OutputGeneratorControlsDialog::Save(ApplicationSettings& settings) const
{
    // Load must open the same group, and each BeginGroup needs its EndGroup, or later keys would
    // land inside this group.
    settings.BeginGroup(kGroup);
    // Stored as the operator's number, 1 or 2, and not as the device's.
    settings.Save(kPortKey, m_portCombo->GetCurrentData().toInt());
    settings.Save(kFrequencyKey, m_frequencyEdit->GetFrequency().GetHz());
    settings.Save(kStepKey, m_stepEdit->GetFrequency().GetHz());
    settings.Save(kAttenKey, m_attenEdit->GetInt());
    settings.EndGroup();
}

void OutputGeneratorControlsDialog::Load(ApplicationSettings& settings)
{
    // The variables start with the values shown, so a key that is not found leaves its field as it
    // was.
    int port = m_portCombo->GetCurrentData().toInt();
    double hz = m_frequencyEdit->GetFrequency().GetHz();
    double step = m_stepEdit->GetFrequency().GetHz();
    int atten = m_attenEdit->GetInt();
    settings.BeginGroup(kGroup);
    settings.Load(kPortKey, port);
    settings.Load(kFrequencyKey, hz);
    settings.Load(kStepKey, step);
    settings.Load(kAttenKey, atten);
    settings.EndGroup();

    // Port 2 selects row 1. A stored 0 gives -1 and a stored 3 gives 2, both outside the two rows,
    // so the selection stays.
    const int position = port - 1;
    if (position >= 0 && position < m_portCombo->count())
        m_portCombo->SetComboIndex(position);
    // A file's "nan" or "inf" is no frequency: the field keeps its value.
    if (std::isfinite(hz))
        m_frequencyEdit->SetFrequency(Frequency(hz));
    // Only the operator's edit of the step changes the frequency's increment.
    if (std::isfinite(step))
        m_stepEdit->SetFrequency(Frequency(step));
    m_attenEdit->SetInt(atten);
    // Sends the restored values explicitly rather than relying on the setters to emit, and checks
    // their ranges before the device gets them.
    configChanged();
}
