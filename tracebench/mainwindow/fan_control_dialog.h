#pragma once
// "Temp Setpoint Controls": the operator's override of the fan policy (a
// fixed temperature set-point or a fixed fan speed), the value last sent to
// the instrument, and the override stored as the start-up default. Built for
// one use from the window's current override; it writes none of the window's
// members, the caller copies the accessors after an accepted exec().
// GUI thread only.

#include "kv_widgets.h"

class KVDoubleUnitLineEdit;
class MainWindow;

class FanControlDialog : public KVDialog {
    Q_OBJECT
public:
    FanControlDialog(MainWindow& window, QWidget* parent);

    bool ManualOverrideEnabled() const;
    // 0 set-point, 1 fan speed (the window's FanControl values).
    int ManualOverrideType() const;
    double ManualTempSetpoint() const;
    double ManualFanSpeed() const;

private slots:
    void loadDefaults();
    // Writes group "FanSettings" of the preferences file, then tells the
    // operator whether it reached the file.
    void saveAsDefaults();

private:
    MainWindow& m_window;
    KVCheckBox* m_overrideCheck;
    KVComboBox* m_methodCombo;
    KVDoubleUnitLineEdit* m_setpointEdit;
    KVDoubleUnitLineEdit* m_speedEdit;
};
