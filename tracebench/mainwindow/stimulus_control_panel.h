#pragma once
// The "Stimulus" side panel: the active channel's sweep, power and
// averaging. Every edit goes straight to the main window's stimulus
// operation for the active channel, which clamps it and refreshes this
// panel; the panel holds no state of its own. GUI thread only.

#include <QWidget>

#include "frequency.h"

class KVCheckBox;
class KVComboBox;
class KVDoubleUnitLineEdit;
class KVFrequencyLineEdit;
class KVIntLineEdit;
class KVPushButton;
class MainWindow;

class StimulusControlPanel : public QWidget {
    Q_OBJECT
public:
    StimulusControlPanel(MainWindow* window, QWidget* parent = nullptr);

    // Every field from the active channel's stimulus; emits nothing.
    void UpdateControls();

signals:
    // Connected to the window's stimulusUpdated(); the operations restart
    // the measurement themselves, so the panel does not emit it.
    void updated();

public slots:
    void sweepTypeChanged();
    void startFreqChanged(Frequency f);
    void stopFreqChanged(Frequency f);
    void stepChanged(Frequency f);
    void centerFreqChanged(Frequency f);
    void spanChanged(Frequency f);
    void pointsChanged(int points);
    void ifbwChanged(Frequency f);
    void sweepRFOutChanged(bool on);
    void sweepPowerConfigChanged();
    void sweepPowerAttenChanged(double dB);
    void sweepPowerManualChanged(double dBm);
    void avgEnabledChanged(bool on);
    void avgCountChanged(int count);
    void avgResetPushed();
    // The segment editor for the active channel (no control of the panel
    // opens it; remote control does).
    void defineSegmentsPushed();

private:
    friend struct StimulusControlPanelTestPeer;

    int Active() const;

    MainWindow* m_window;
    KVComboBox* m_sweepType;
    KVFrequencyLineEdit* m_start;
    KVFrequencyLineEdit* m_stop;
    KVFrequencyLineEdit* m_center;
    KVFrequencyLineEdit* m_span;
    KVFrequencyLineEdit* m_step;
    KVIntLineEdit* m_points;
    KVFrequencyLineEdit* m_ifbw;
    KVCheckBox* m_rfOut;
    KVComboBox* m_powerConfig;
    KVDoubleUnitLineEdit* m_manualAtten;
    KVDoubleUnitLineEdit* m_manualPower;
    KVCheckBox* m_avgEnabled;
    KVIntLineEdit* m_avgCount;
    KVPushButton* m_avgReset;
};
