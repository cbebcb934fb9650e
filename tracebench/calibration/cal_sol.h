#pragma once
// The SOL (short, open, load) one-port calibration: building its three error
// terms for a stimulus and correcting raw sweeps with them.

#include "network_parameters.h"

class VNACalibration;
class VNAStimulus;

// Rebuilds the record's one-port terms on the target's points from its
// one-port measured standards. When a measured standard does not hold exactly
// one value per calibration point, it empties the terms and returns false.
// A target of no points gives empty terms.
bool BuildCorrectionsSOL(VNACalibration& cal, const VNAStimulus& target);

// Corrects the calibrated port (CalPort 0: S11, otherwise S22); the other
// three outputs are zero. The raw S-parameters come back unchanged when the
// record is not valid or the raw set or the terms do not all have the terms'
// length.
SParameters ApplyCorrectionsSOL(const VNACalibration& cal, const SParametersRaw& raw);

// The same in parts: the points ApplyCorrectionsSOL corrects, or -1 when it
// passes raw through; then points [first, last) of its result into out (as
// for VNACalibration::ApplyCorrections).
int CorrectedPointsSOL(const VNACalibration& cal, const SParametersRaw& raw);
void ApplyCorrectionsSOL(const VNACalibration& cal, const SParametersRaw& raw, SParameters& out, int first,
                         int last);
