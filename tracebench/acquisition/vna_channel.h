#pragma once
// One of the instrument's eight measurement channels: a stimulus, the latest
// sweep in three stages (raw, averaged, corrected), the corrections that may
// apply to it and the switches that choose among them.
//
// The GUI thread and the measurement thread share a channel. TriggerMode has
// its own lock; avgMutex guards MeasAvg, AvgCurrent and the averaging cursor,
// and a reader of MeasAvg on another thread than the averaging one holds it.
// Everything else changes only while the measurement thread is stopped or is
// followed by a recalculation of the channel's traces.
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

#include "network_parameters.h"
#include "vna_calibration.h"
#include "vna_deembed.h"
#include "vna_enums.h"
#include "vna_port_extension.h"
#include "vna_stimulus.h"

class ApplicationSettings;

class VNAChannel : public QObject {
    Q_OBJECT
public:
    // Every member at its default, then LoadDefaults().
    explicit VNAChannel(int index);

    // Everything back to its default except the index, the factory
    // calibration, the four data sets and the stimulus's segment list. The
    // user calibration is unloaded but keeps its data.
    void LoadDefaults();

    QString GetShortName() const; // "Ch1" for index 0
    QString Name() const;         // "Channel 1" for index 0

    // The user calibration when it serves, otherwise the factory calibration
    // when the preferences allow it (which itself passes raw data through
    // when it cannot serve), otherwise raw's four S-parameters.
    SParameters ApplyCorrections(const SParametersRaw& raw) const;
    // The calibration ApplyCorrections applies (with interpolation allowed:
    // the user calibration is chosen only where it may interpolate), or
    // nullptr for raw data.
    const VNACalibration* CorrectionInUse() const;
    // Fits the user and factory corrections to Stimulus; the caller holds
    // the trace mutex.
    void BuildCorrections();
    bool IsFullyCorrected() const;
    bool IsInterpolating() const;
    // The instrument's high dynamic range path for this channel's sweeps: on
    // unless the loaded user calibration was measured on the SOLR path.
    bool HighDynamicRange() const;

    // Folds a sweep update into MeasAvg: the points finished since the last
    // update, up to raw's revPos; the receivers of those points are copied,
    // not averaged, so MeasAvg holds the latest sweep's. Takes avgMutex.
    void PerformAveraging(const SParametersRaw& raw);
    // Restarts the average; the next sweep enters with weight 1. Takes avgMutex.
    void ClearAveraging();

    // The group "Channel" below the store's current group. Load keeps every
    // value whose key is absent and clamps nothing.
    void Save(ApplicationSettings& settings) const;
    void Load(ApplicationSettings& settings);

    // Everything of other but its index, its mutexes and its factory calibration.
    void Copy(const VNAChannel& other);

    const int index;
    bool Enabled = false;
    VNASweepMode TriggerMode{VNASweepMode::Continuous};
    // The GUI thread switches these two while the measurement thread reads them.
    std::atomic<bool> CalibrationEnabled{true};
    std::atomic<bool> InterpolationEnabled{true};
    bool TimeGateCouplingEnabled = false;
    // The channel shows imported data: MeasCal is taken as it stands. The
    // measurement thread clears it while the GUI thread reads it.
    std::atomic<bool> IsImportedS2PData{false};
    VNAStimulus Stimulus;
    SParametersRaw MeasRaw;
    SParametersRaw MeasAvg;
    SParameters MeasCal;
    // The trace pipeline's copy of MeasCal after port extension and fixtures.
    SParameters MeasWork;
    QMutex avgMutex;
    VNACalibration calibration;        // the operator's
    VNACalibration factoryCalibration; // read from the instrument at connection
    VNAPortExtension portExtension;
    VNADeembed deembedding;
    VNADeembed embedding;
    // Complete sweeps in the average so far.
    int AvgCurrent = 0;
    // Only for showing an electrical delay as a length.
    double VelocityFactor = 1.0;

signals:
    void updatePlots();

private:
    friend struct VNAChannelTestPeer;

    // Points of the sweep in progress already averaged.
    int m_avgCursor = 0;
};
