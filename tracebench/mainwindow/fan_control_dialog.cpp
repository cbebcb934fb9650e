/*
 * Edits a fan override in widgets that are filled from the window's current values. The accessors
 * read those widgets directly, so they serve both the caller and saveAsDefaults. Save accepts the
 * dialog, and the accepted signal then writes the values to the preferences file; Cancel rejects
 * it and writes nothing. Load Defaults changes only the fields and takes effect through a later
 * Save.
 */
#include "fan_control_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "application_settings.h"
#include "entry_widgets.h"
#include "main_window.h"
#include "message_boxes.h"
#include "vna_lib.h"

namespace {

// Limits of the set-point field in degrees C and, below, of the speed field in percent. The two
// defaults have to stay inside them.
constexpr double kSetpointMin = 20.0;
constexpr double kSetpointMax = 60.0;
constexpr double kSpeedMin = 0.0;
constexpr double kSpeedMax = 100.0;
constexpr double kDefaultSetpoint = 50.0;
constexpr double kDefaultSpeed = 50.0;

const QString kGroup = QStringLiteral("FanSettings");

// Fixed when the dialog is built; the C locale's decimal point, as the
// instrument's own figures are shown.
QString SentFanText(const AcquisitionCore::SentFan& sent)
{
    // The mode decides the unit: a value of 45 reads "45.00 C" as a set-point and "45.00 %" as a
    // speed. The doubled percent sign prints a single one.
    return sent.mode == AcquisitionCore::FanControlSetpoint ? QString::asprintf("%.2f C", sent.value)
                                                            : QString::asprintf("%.2f %%", sent.value);
}

} // namespace

FanControlDialog::FanControlDialog(MainWindow& window, QWidget* parent)
    : KVDialog(parent),
      m_window(window),
      m_overrideCheck(new KVCheckBox),
      m_methodCombo(new KVComboBox),
      m_setpointEdit(new KVDoubleUnitLineEdit(QStringLiteral("C"))),
      m_speedEdit(new KVDoubleUnitLineEdit(QStringLiteral("%")))
{
    setWindowTitle(tr("Temp Setpoint Controls"));

    m_overrideCheck->setToolTip(tr("When enabled, overrides the fan settings with the settings below.") +
                                QLatin1Char('\n') +
                                tr("This includes operation of the device with and without a user calibration."));
    m_overrideCheck->setChecked(m_window.fanOverrideEnabled);

    m_methodCombo->AddItem(tr("Setpoint"), int(AcquisitionCore::FanControlSetpoint));
    m_methodCombo->AddItem(tr("Fan Speed"), int(AcquisitionCore::FanControlSpeed));
    // Selected by data, so the window's stored type must be one of the two FanControl values added
    // above.
    m_methodCombo->SetIndexByData(m_window.fanOverrideType);

    m_setpointEdit->SetRange(kSetpointMin, kSetpointMax);
    m_setpointEdit->SetDouble(m_window.fanOverrideSetpoint);
    m_speedEdit->SetRange(kSpeedMin, kSpeedMax);
    m_speedEdit->SetDouble(m_window.fanOverrideSpeed);

    auto* loadDefaultsButton = new KVPushButton(tr("Load Defaults"));
    auto* form = new QFormLayout;
    form->addRow(tr("Manual Override"), m_overrideCheck);
    form->addRow(tr("Override Method"), m_methodCombo);
    form->addRow(tr("Manual Temp Setpoint"), m_setpointEdit);
    form->addRow(tr("Manual Fan Speed"), m_speedEdit);
    form->addRow(new KVLabel);
    form->addRow(loadDefaultsButton);
    form->addRow(new KVLabel);
    // This label shows what was last sent, not the fields being edited, and needs no member
    // because it is not updated later.
    form->addRow(tr("Current Setpoint"), new KVLabel(SentFanText(m_window.core().GetSentFan())));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Save closes the dialog as accepted first, then stores the defaults.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(loadDefaultsButton, &QAbstractButton::clicked, this, &FanControlDialog::loadDefaults);
    // Tied to accepted rather than to the Save button, so the values are stored on any way of
    // accepting. The dialog is hidden by then, but its widgets still exist and hold the final
    // input.
    connect(this, &QDialog::accepted, this, &FanControlDialog::saveAsDefaults);
}

bool FanControlDialog::ManualOverrideEnabled() const
{
    return m_overrideCheck->isChecked();
}

int FanControlDialog::ManualOverrideType() const
{
    // The entry's data is returned, not its position, so reordering the entries would not change
    // the meaning of a stored type.
    return m_methodCombo->GetCurrentData().toInt();
}

double FanControlDialog::ManualTempSetpoint() const
{
    return m_setpointEdit->GetDouble();
}

double FanControlDialog::ManualFanSpeed() const
{
    return m_speedEdit->GetDouble();
}

void FanControlDialog::loadDefaults()
{
    // These are the built-in values, not the ones saveAsDefaults has stored: override off,
    // set-point method, 50 C and 50 %.
    m_overrideCheck->setChecked(false);
    m_methodCombo->SetIndexByData(int(AcquisitionCore::FanControlSetpoint));
    m_setpointEdit->SetDouble(kDefaultSetpoint);
    m_speedEdit->SetDouble(kDefaultSpeed);
}

void FanControlDialog::saveAsDefaults()
{
    // Declared outside the block so that the result outlives the settings object, which is
    // destroyed before a message box waits for the operator.
    QSettings::Status status = QSettings::NoError;
    {
        ApplicationSettings settings(GetPreferencesIniPath());
        // The group prefixes the keys, as in "FanSettings/DefaultFanOverride"; a reader has to use
        // the same group and names.
        settings.BeginGroup(kGroup);
        settings.Save(QStringLiteral("DefaultFanOverride"), ManualOverrideEnabled());
        settings.Save(QStringLiteral("DefaultFanOverrideType"), ManualOverrideType());
        settings.Save(QStringLiteral("DefaultFanOverrideSetpoint"), ManualTempSetpoint());
        settings.Save(QStringLiteral("DefaultFanOverrideSpeed"), ManualFanSpeed());
        settings.EndGroup();
        // Sync writes the pending values out and reports the outcome; without it a failed write
        // would go unnoticed here.
        status = settings.Sync();
    }
    // The boxes belong to the main window because the dialog itself is already closed at this
    // point.
    if (status == QSettings::NoError)
        ShowMessageBoxInformation(&m_window, tr("Notice"),
                                  tr("These settings have been saved and will now be used the next time the "
                                     "application is launched."));
    else
        ShowMessageBoxWarning(&m_window, tr("Error"), tr("Unable to save file."));
}
