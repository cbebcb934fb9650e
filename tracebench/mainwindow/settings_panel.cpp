/*
 * Shows three instrument-wide settings and reports the operator's changes as signals, without
 * altering the window itself. Values come in through UpdateControls(), which the constructor does
 * not call, so the owner must do so before the fields show real state.
 */
#include "settings_panel.h"

#include <QFormLayout>

#include "entry_widgets.h"
#include "kv_widgets.h"
#include "main_window.h"
#include "vna_meas.h"

namespace {
constexpr QChar kOhm(0x03A9);
} // namespace

SettingsPanel::SettingsPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_reference(new KVComboBox),
      m_impedance(new KVDoubleUnitLineEdit(QString(kOhm))),
      m_spurReject(new KVCheckBox)
{
    // The enum value travels as item data; referenceChangedSlot() casts it back.
    m_reference->AddItem(tr("Internal"), static_cast<int>(VNAReferenceInternal));
    m_reference->AddItem(tr("External"), static_cast<int>(VNAReferenceExternal));
    m_impedance->setEnabled(false);
    m_spurReject->setToolTip(
        tr("Assists with reducing spurious and (sub)harmonic energy present in specific measurement scenarios."));

    auto* form = new QFormLayout(this);
    form->addRow(tr("Reference"), m_reference);
    form->addRow(tr("System Z0"), m_impedance);
    form->addRow(tr("Spur Reject"), m_spurReject);

    // activated and clicked fire on user actions only, so the combo box and check box values set
    // by UpdateControls() are not reported back as edits.
    connect(m_reference, qOverload<int>(&QComboBox::activated), this, &SettingsPanel::referenceChangedSlot);
    connect(m_impedance, &KVDoubleUnitLineEdit::editUpdated, this, &SettingsPanel::impedanceChanged);
    connect(m_spurReject, &QAbstractButton::clicked, this, &SettingsPanel::spurRejectChangedSlot);
}

void SettingsPanel::UpdateControls()
{
    // Matched by item data, so the entries' order is free.
    m_reference->SetIndexByData(static_cast<int>(m_window->reference));
    m_impedance->SetDouble(gSystemZ0);
    m_spurReject->setChecked(m_window->spurReject);
}

void SettingsPanel::referenceChangedSlot()
{
    emit referenceChanged(static_cast<VNAReference>(m_reference->GetCurrentData().toInt()));
}

void SettingsPanel::spurRejectChangedSlot()
{
    emit spurRejectChanged(m_spurReject->isChecked());
}
