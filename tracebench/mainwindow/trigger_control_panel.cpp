/*
 * Shows the active channel's sweep mode as three exclusive radio buttons and turns a click on one
 * of them, or a change of the trigger scope, into sweepModeChanged. The channel's state comes in
 * through UpdateControls, and the user's choices go out through triggerConfigChanged. The signal
 * carries the mode but not the scope, so a receiver that needs the scope has to ask
 * GetTriggerScopeAllChannels.
 */
#include "trigger_control_panel.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QRadioButton>

#include "kv_widgets.h"
#include "main_window.h"
#include "vna_channel.h"

TriggerControlPanel::TriggerControlPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_activeLabel(new KVLabel),
      m_modeGroup(new QButtonGroup(this)),
      m_holdButton(new QRadioButton),
      m_singleButton(new QRadioButton),
      m_continuousButton(new QRadioButton),
      m_scopeSelector(new KVComboBox)
{
    m_activeLabel->setEnabled(false);
    m_modeGroup->setExclusive(true);
    // The mode value doubles as the button id, which lets triggerConfigChanged pass checkedId()
    // straight on as the mode.
    m_modeGroup->addButton(m_holdButton, VNASweepMode::Hold);
    m_modeGroup->addButton(m_singleButton, VNASweepMode::Single);
    m_modeGroup->addButton(m_continuousButton, VNASweepMode::Continuous);
    m_scopeSelector->AddItem(tr("All Channels"), true);
    m_scopeSelector->AddItem(tr("Active Channel"), false);

    auto* form = new QFormLayout(this);
    form->addRow(tr("Active"), m_activeLabel);
    form->addRow(QString(), new KVLabel);
    form->addRow(tr("Hold"), m_holdButton);
    form->addRow(tr("Single"), m_singleButton);
    form->addRow(tr("Continuous"), m_continuousButton);
    form->addRow(QString(), new KVLabel);
    form->addRow(tr("Trigger Scope"), m_scopeSelector);

    // idClicked fires for user clicks and not for setChecked(), so UpdateControls can follow the
    // channel without sending its mode back.
    connect(m_modeGroup, &QButtonGroup::idClicked, this, &TriggerControlPanel::triggerConfigChanged);
    connect(m_scopeSelector, &KVComboBox::comboIndexChanged, this, &TriggerControlPanel::triggerConfigChanged);
    SetTriggerScopeAllChannels(false);
}

void TriggerControlPanel::UpdateControls()
{
    const VNAChannel* active = m_window->activeChannel;
    // Without an active channel the label and the checked button keep their last state.
    if (!active)
        return;
    m_activeLabel->setText(active->Name());
    switch (active->TriggerMode.GetMode()) {
    case VNASweepMode::Hold:
        m_holdButton->setChecked(true);
        break;
    case VNASweepMode::Single:
        m_singleButton->setChecked(true);
        break;
    default:
        m_continuousButton->setChecked(true);
        break;
    }
}

void TriggerControlPanel::SetTriggerScopeAllChannels(bool allChannels)
{
    m_scopeSelector->SetIndexByData(allChannels);
}

bool TriggerControlPanel::GetTriggerScopeAllChannels() const
{
    return m_scopeSelector->GetCurrentData().toBool();
}

void TriggerControlPanel::triggerConfigChanged()
{
    const int mode = m_modeGroup->checkedId();
    // Before the first refresh no mode is checked: nothing to re-send.
    if (mode >= 0)
        emit sweepModeChanged(mode);
}
