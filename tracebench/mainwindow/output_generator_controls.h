#pragma once
// "Output Generator Controls": the instrument's continuous-wave tone (port,
// frequency, attenuation), sent to the device as soon as the operator changes
// one of them. The window keeps one for its lifetime and runs it with exec()
// while the measurement thread is stopped; the instrument-state file stores
// its values. GUI thread only.

#include "frequency.h"
#include "kv_widgets.h"

class ApplicationSettings;
class KVFrequencyLineEdit;
class KVIntLineEdit;
class VNADevice;

class OutputGeneratorControlsDialog : public KVDialog {
    Q_OBJECT
public:
    static constexpr double MinFrequency = 40.0e6;
    static constexpr double MaxFrequency = 40.0e9;
    static constexpr int MinAtten = 0;
    static constexpr int MaxAtten = 30;

    OutputGeneratorControlsDialog(VNADevice& device, QWidget* parent);

    // Group "OutputGeneratorControls" of an instrument state.
    void Save(ApplicationSettings& settings) const;
    // Missing keys keep the current values; then the generator is driven
    // with what the dialog shows.
    void Load(ApplicationSettings& settings);

public slots:
    // Sends the shown port, frequency and attenuation when all are valid.
    void configChanged();

private slots:
    void stepFreqChanged(Frequency step);

private:
    VNADevice& m_device;
    KVComboBox* m_portCombo;
    KVFrequencyLineEdit* m_frequencyEdit;
    KVFrequencyLineEdit* m_stepEdit;
    KVIntLineEdit* m_attenEdit;
};
