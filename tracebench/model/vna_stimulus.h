#pragma once
// A channel's sweep definition. Every channel and every calibration keeps one.
//
// Two views of the frequencies exist: the linear grid StartFreq + i * StepSize()
// for i < SweepPoints, which the instrument is configured with whatever the sweep
// type, and GetFreqVector(), which follows the sweep type (empty for a
// logarithmic sweep, the segments' own points for a segment sweep). They agree
// only for a linear sweep.
#include <QVector>

#include "vna_enums.h"

class ApplicationSettings;

// One piece of a segment sweep.
struct VNASweepSegment {
    double StartFreq = 40e6;
    double StopFreq = 40e9;
    int Points = 101;
};

class VNAStimulus {
public:
    // Builds the defaults. Reads the preferences, which are created on first
    // use: never build a stimulus during static initialisation.
    VNAStimulus();

    // Every field but the segment list back to its default.
    void LoadDefaults();

    // Exact comparison of the twelve saved fields; the segment list takes no part.
    bool operator==(const VNAStimulus& other) const;
    bool operator!=(const VNAStimulus& other) const { return !(*this == other); }

    // The group "Stimulus" below the store's current group. The segment list is
    // neither written nor read.
    void Save(ApplicationSettings& settings) const;
    void Load(ApplicationSettings& settings);

    // 0 for one point; negative for a stimulus of 0 points.
    double StepSize() const;
    // Whether the linear grid lies on the harmonic grid of the low-pass
    // time-domain transform.
    bool IsTDLowpassCompatible() const;
    // Seconds for one sweep.
    double EstimateSweepTime() const;
    // The frequency list of the sweep type (Hz).
    QVector<double> GetFreqVector() const;

    VNASweepType SweepType = VNASweepTypeLinear;
    double StartFreq = 40e6;
    double StopFreq = 40e9;
    double CenterFreq = 20.02e9;
    double Span = 39.96e9;
    int SweepPoints = 201;
    double IFBW = 20e3;
    QVector<VNASweepSegment> Segments;
    VNAPowerConfig PowerConfig = VNAPowerConfigHigh;
    double ManualAtten = 0.0;
    double ManualPower = -20.0;
    bool AvgEnabled = false;
    int AvgCount = 10;
};

// Fixed stimuli of the factory tools.
VNAStimulus GetFactoryCalConfig();
VNAStimulus GetSystemVerificationConfig();
VNAStimulus GetCalKitCharacterizationConfig();
