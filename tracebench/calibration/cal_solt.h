#pragma once
// The SOLT two-port calibration: twelve error terms built twice, from the
// normal measured standards and from their high-dynamic-range (HDR) twins,
// and a correction that blends the two transmission results at low levels.

#include <complex>

#include "network_parameters.h"

class VNACalibration;
class VNAStimulus;

// Rebuilds both twelve-term sets on the target's points. MS0-MS9 and
// MS_HDR0-MS_HDR9 must each hold exactly one value per calibration point;
// otherwise every term vector is emptied and the result is false. Isolation
// (MS10, MS11 and twins) is optional: empty, or of another length, it counts
// as no leakage. A target of no points gives empty terms.
bool BuildCorrectionsSOLT(VNACalibration& cal, const VNAStimulus& target);

// Corrects a raw sweep: S11 and S22 from the normal set, S21 and S12 blended
// with the HDR result. The raw S-parameters come back unchanged when the
// record is not valid or any raw vector read (normal and HDR) or term vector
// does not have the terms' length.
SParameters ApplyCorrectionsSOLT(const VNACalibration& cal, const SParametersRaw& raw);

// The same in parts: the points ApplyCorrectionsSOLT corrects, or -1 when it
// passes raw through; then points [first, last) of its result into out (as
// for VNACalibration::ApplyCorrections).
int CorrectedPointsSOLT(const VNACalibration& cal, const SParametersRaw& raw);
void ApplyCorrectionsSOLT(const VNACalibration& cal, const SParametersRaw& raw, SParameters& out, int first,
                          int last);

// The transmission value of a point: the normal result at -25 dB and above,
// the HDR result at -35 dB and below (and for a normal value of exactly 0),
// mixed in polar form in between. The level is the normal result's alone.
std::complex<double> BlendHDR(std::complex<double> normal, std::complex<double> hdr);
