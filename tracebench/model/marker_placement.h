#pragma once
// Where a marker lands when it is put on a point: the point nearest a
// frequency of a channel's list, or nearest an x of a trace's displayed
// data, and the rule by which a coupled marker follows another trace's.
// Plain functions over the records; the caller holds whatever lock guards
// them.
#include "vna_meas.h"

class VNAStimulus;

struct MarkerPlacement {
    int index = 0;
    double f = 0.0; // Hz
    double x = 0.0;
    double y = 0.0;
};

// Point p of the stimulus's linear grid: start + p x step.
double GridFrequency(const VNAStimulus& stimulus, int point);

// The point of the stimulus's frequency list nearest to f (first of equals)
// and its frequency; false for an empty list or an f that is not a number.
bool NearestFrequencyPoint(const VNAStimulus& stimulus, double f, int& index, double& frequency);

// The displayed point whose x is nearest to x (first of equals); false when
// x lies outside the first and last x or the data are inconsistent. The
// trace's x values ascend (a frequency grid or a time axis), so this
// bisects.
bool NearestTracePoint(const VNATrace& trace, double x, int& index);

// Where marker i of target goes when it follows source. A Smith target
// takes the frequency of its channel's list nearest to the source's F and
// its displayed point there (nothing without a stimulus, when the list is
// empty or the point lies beyond the data); any other format the point
// whose x is nearest to the source's F, with F = X = that x (nothing
// outside the x range).
bool CoupledMarkerPlacement(const VNAMarker& source, const VNATrace& target, const VNAStimulus* targetStimulus,
                            MarkerPlacement& out);

// The marker enabled at the placement.
void PlaceMarker(VNAMarker& marker, const MarkerPlacement& placement);

// Index, F, X, T and Y; never the flags.
void CopyMarkerPosition(const VNAMarker& from, VNAMarker& to);
