#pragma once
// The SOLR (unknown thru) two-port calibration: each port from its own short,
// open and load, the transmission terms from a reciprocal thru of unknown
// response corrected for the analyzer's switch terms. The result is a
// twelve-term set applied like SOLT's, without the HDR blend.

#include "network_parameters.h"

class VNACalibration;
class VNAStimulus;

// Rebuilds the twelve-term set on the target's points; the HDR set gets the
// same length and stays zero. MS0-MS9 and MS_HDR0-MS_HDR9 must each hold
// exactly one value per calibration point; otherwise every term vector is
// emptied and the result is false. Isolation and switch terms are optional
// (missing ones read as 0). A target of no points gives empty terms.
//
// The thru fixes the transmission terms up to a common sign, chosen point by
// point so that the corrected thru turns continuously; the sign of the first
// point is the one whose corrected thru phase, fitted against frequency,
// extrapolates to 0 rather than pi at 0 Hz, as any passive thru does.
bool BuildCorrectionsSOLR(VNACalibration& cal, const VNAStimulus& target);

// Corrects a raw sweep with the twelve-term set; its HDR data are not used.
// The raw S-parameters come back unchanged when the record is not valid or
// any of the four raw vectors or twelve terms does not have the terms' length.
SParameters ApplyCorrectionsSOLR(const VNACalibration& cal, const SParametersRaw& raw);

// The same in parts: the points ApplyCorrectionsSOLR corrects, or -1 when it
// passes raw through; then points [first, last) of its result into out (as
// for VNACalibration::ApplyCorrections).
int CorrectedPointsSOLR(const VNACalibration& cal, const SParametersRaw& raw);
void ApplyCorrectionsSOLR(const VNACalibration& cal, const SParametersRaw& raw, SParameters& out, int first,
                          int last);
