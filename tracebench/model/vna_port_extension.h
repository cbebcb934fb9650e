#pragma once
// A channel's port extension: a delay and a loss model per test port that move
// the reference planes out to the end of a cable or fixture. A plain record;
// nothing in it is range-checked (files may bring back any value).
#include "network_parameters.h"
#include "vna_stimulus.h"

class ApplicationSettings;

struct VNAPortExtension {
    // The cleared state of Clear().
    VNAPortExtension();

    // Disabled, velocity factor 1, no delay, all loss points excluded at 1 GHz and 0 dB.
    void Clear();

    // The group "PortExtension" below the store's current group. Load keeps
    // every field whose key is absent.
    void Save(ApplicationSettings& settings) const;
    void Load(ApplicationSettings& settings);

    // Index 0 is port 1, index 1 port 2.
    bool Enabled;
    double VelocityFactor;    // only for showing an electrical length
    double Delay[2];          // one-way delay, seconds
    bool IncludePoint1[2];
    double FreqPoint1[2];     // Hz
    double LossPoint1[2];     // dB, positive is a loss
    bool IncludePoint2[2];
    double FreqPoint2[2];     // Hz
    double LossPoint2[2];     // dB
    double LossDC;            // dB, applied at both ports
};

// Applies the delays and losses in place, point i at the stimulus's linear
// grid frequency StartFreq + i * StepSize(). The caller tests Enabled.
void ApplyPortExtension(SParameters& s, const VNAStimulus& stim, const VNAPortExtension& ext);
