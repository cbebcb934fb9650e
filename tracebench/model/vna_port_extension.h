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
// The same for points [first, last) only, with the same values as the whole
// pass gives them, so that parts of a sweep may run on several threads (on
// vectors that are not shared, each part its own range). Ranges starting on
// a multiple of 64 waste no work.
void ApplyPortExtension(SParameters& s, const VNAStimulus& stim, const VNAPortExtension& ext, int first, int last);

// The standards the automatic extension measures at the new reference plane.
enum PortExtensionStandard : int {
    PortExtensionOpen = 0,
    PortExtensionShort = 1,
    PortExtensionStandardCount
};

// What the automatic extension has measured per port and standard during one
// editing session; the other standard's entry of a port is averaged in.
struct PortExtensionCache {
    struct Entry {
        bool measured = false;
        double delay = 0.0;   // one-way, seconds
        double logMag1 = 0.0; // dB of the reflection at the first loss frequency
        double logMag2 = 0.0; // dB at the second
    };

    void Clear() { *this = PortExtensionCache(); }

    Entry entries[2][PortExtensionStandardCount]; // [port][standard]
};

// Automatic extension from the corrected reflection of an open or short at
// the new plane (S11 for port 0, S22 for port 1) over the stimulus's linear
// grid: the port's delay becomes the mean one-way group delay and, with
// measureLoss, its two loss points the one-way loss a quarter and three
// quarters into the span, each averaged with the other standard's cached
// values of the port. False, with nothing changed, for a port or standard
// other than 0 or 1, fewer than two points, or a reflection whose length is
// not the stimulus's number of points.
bool MeasurePortExtension(const CplxVector& reflection, const VNAStimulus& stim, int port, int standard,
                          bool measureLoss, PortExtensionCache& cache, VNAPortExtension& ext);
