#pragma once
// The "Trigger" side panel: the active channel's sweep mode (Hold, Single,
// Continuous) and the trigger scope. The scope selector is the program's
// only store of the scope: the state file, the preset and remote control
// read and write it here. GUI thread only.

#include <QWidget>

class KVComboBox;
class KVLabel;
class MainWindow;
class QButtonGroup;
class QRadioButton;

class TriggerControlPanel : public QWidget {
    Q_OBJECT
public:
    TriggerControlPanel(MainWindow* window, QWidget* parent = nullptr);

    // Label and checked mode from the active channel; the scope is left alone.
    void UpdateControls();

    // Without a signal.
    void SetTriggerScopeAllChannels(bool allChannels);
    bool GetTriggerScopeAllChannels() const;

signals:
    void sweepModeChanged(int mode);

private slots:
    // The checked mode again, also after a scope change, so it applies under
    // the new scope.
    void triggerConfigChanged();

private:
    friend struct TriggerControlPanelTestPeer;

    MainWindow* m_window;
    KVLabel* m_activeLabel;
    QButtonGroup* m_modeGroup;
    QRadioButton* m_holdButton;
    QRadioButton* m_singleButton;
    QRadioButton* m_continuousButton;
    KVComboBox* m_scopeSelector;
};
