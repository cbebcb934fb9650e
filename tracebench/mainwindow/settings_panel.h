#pragma once
// The "Settings" side panel: the instrument's frequency reference, the
// system impedance (shown only; remote control and loaded states change
// it) and spur rejection. GUI thread only.

#include <QWidget>

#include "vna_enums.h"

class KVCheckBox;
class KVComboBox;
class KVDoubleUnitLineEdit;
class MainWindow;

class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    SettingsPanel(MainWindow* window, QWidget* parent = nullptr);

    // From the window's reference and spur rejection and gSystemZ0.
    void UpdateControls();

signals:
    void referenceChanged(VNAReference reference);
    void impedanceChanged(double ohms);
    void spurRejectChanged(bool enabled);

private slots:
    void referenceChangedSlot();
    void spurRejectChangedSlot();

private:
    friend struct SettingsPanelTestPeer;

    MainWindow* m_window;
    KVComboBox* m_reference;
    KVDoubleUnitLineEdit* m_impedance;
    KVCheckBox* m_spurReject;
};
