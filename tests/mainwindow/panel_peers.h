/*
 * Hands tests the widgets that the panels keep in their members, so that a test can read or
 * operate a control directly. The accessors are static and hold no state: each takes a panel by
 * reference and returns a pointer taken from it. Nothing is created or copied, so a change made
 * through the pointer acts on the panel's own widget, and the pointer is good only as long as that
 * widget lives.
 */
#pragma once
// Test access to the sweep panels' widgets.
#include <QButtonGroup>
#include <QRadioButton>

#include "channel_control_panel.h"
#include "entry_widgets.h"
#include "kv_widgets.h"
#include "settings_panel.h"
#include "stimulus_control_panel.h"
#include "trigger_control_panel.h"

struct ChannelControlPanelTestPeer {
    static KVComboBox* Copy(ChannelControlPanel& p) { return p.m_copySelector; }
    static KVComboBox* Delete(ChannelControlPanel& p) { return p.m_deleteSelector; }
    static KVLabel* Active(ChannelControlPanel& p) { return p.m_activeLabel; }
};

struct TriggerControlPanelTestPeer {
    static QRadioButton* Mode(TriggerControlPanel& p, int mode)
    {
        // The mode is used as the button's id in the group. An id without a button gives null,
        // which the cast passes on.
        return qobject_cast<QRadioButton*>(p.m_modeGroup->button(mode));
    }
    // Returns the id that Mode() takes, or -1 when no button is checked.
    static int Checked(TriggerControlPanel& p) { return p.m_modeGroup->checkedId(); }
    static KVComboBox* Scope(TriggerControlPanel& p) { return p.m_scopeSelector; }
};

struct StimulusControlPanelTestPeer {
    static KVFrequencyLineEdit* Start(StimulusControlPanel& p) { return p.m_start; }
    static KVFrequencyLineEdit* Stop(StimulusControlPanel& p) { return p.m_stop; }
    static KVFrequencyLineEdit* Center(StimulusControlPanel& p) { return p.m_center; }
    static KVFrequencyLineEdit* Span(StimulusControlPanel& p) { return p.m_span; }
    static KVFrequencyLineEdit* Step(StimulusControlPanel& p) { return p.m_step; }
    static KVIntLineEdit* Points(StimulusControlPanel& p) { return p.m_points; }
    static KVComboBox* SweepType(StimulusControlPanel& p) { return p.m_sweepType; }
    static KVComboBox* Power(StimulusControlPanel& p) { return p.m_powerConfig; }
    static KVDoubleUnitLineEdit* Atten(StimulusControlPanel& p) { return p.m_manualAtten; }
    static KVDoubleUnitLineEdit* ManualPower(StimulusControlPanel& p) { return p.m_manualPower; }
    static KVCheckBox* RFOut(StimulusControlPanel& p) { return p.m_rfOut; }
};

struct SettingsPanelTestPeer {
    static KVComboBox* Reference(SettingsPanel& p) { return p.m_reference; }
    static KVDoubleUnitLineEdit* Impedance(SettingsPanel& p) { return p.m_impedance; }
    static KVCheckBox* SpurReject(SettingsPanel& p) { return p.m_spurReject; }
};
