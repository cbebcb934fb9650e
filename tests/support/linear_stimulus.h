#pragma once
// A linear sweep with its centre and span in step with start and stop; the
// other fields keep the stimulus defaults.
#include "vna_stimulus.h"

inline VNAStimulus LinearStimulus(double start, double stop, int points)
{
    VNAStimulus s;
    s.SweepType = VNASweepTypeLinear;
    s.StartFreq = start;
    s.StopFreq = stop;
    s.CenterFreq = (start + stop) / 2;
    s.Span = stop - start;
    s.SweepPoints = points;
    return s;
}
