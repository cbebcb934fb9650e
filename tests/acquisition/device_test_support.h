/*
 * Builds sweep settings and result sets pre-filled with one marker value, so a test can tell the
 * entries a sweep wrote from those it left alone. Stim gives the settings and Sentinels the filled
 * set; the two predicates then inspect one vector at a time.
 */
#pragma once
// Stimuli and sentinel-filled sweep sets for the device object's tests.
#include <algorithm>
#include <complex>

#include "network_parameters.h"
#include "vna_stimulus.h"

namespace devtest {

// Both parts are exact in a double, so the predicates can compare with == and need no tolerance.
const std::complex<double> kSentinel(-7.0, 7.0);

inline VNAStimulus Stim(double start, double stop, int points, double ifbw = 100e3)
{
    VNAStimulus s;
    s.StartFreq = start;
    s.StopFreq = stop;
    s.SweepPoints = points;
    s.IFBW = ifbw;
    return s;
}

// Every vector of the set holds points copies of the sentinel.
inline SParametersRaw Sentinels(int points)
{
    SParametersRaw raw;
    raw.Resize(points);
    for (CplxVector* v : {&raw.S11, &raw.S21, &raw.S12, &raw.S22, &raw.S11HDR, &raw.S21HDR, &raw.S12HDR,
                          &raw.S22HDR, &raw.a1Fwd, &raw.a2Fwd, &raw.b1Fwd, &raw.b2Fwd, &raw.a1Rev, &raw.a2Rev,
                          &raw.b1Rev, &raw.b2Rev})
        v->fill(kSentinel);
    return raw;
}

// An empty vector gives false here and in NoneSentinel, so lost points satisfy neither check.
inline bool AllSentinel(const CplxVector& v)
{
    return !v.isEmpty() && std::all_of(v.begin(), v.end(), [](const std::complex<double>& x) { return x == kSentinel; });
}

inline bool NoneSentinel(const CplxVector& v)
{
    return !v.isEmpty() && std::none_of(v.begin(), v.end(), [](const std::complex<double>& x) { return x == kSentinel; });
}

} // namespace devtest
