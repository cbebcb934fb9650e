#pragma once
// The two frequency grids of an error-term build: the target's points, on
// which the terms are built, and the calibration's, on which the standards
// were measured.

#include <complex>

#include <QVector>

class VNAStimulus;

// Point i of the target lies at start + i * step, the grid the instrument
// sweeps whatever the sweep type.
struct CalTargetGrid {
    int points = 0;
    double start = 0.0;
    double step = 0.0;

    double At(int i) const { return start + i * step; }
};

CalTargetGrid TargetGrid(const VNAStimulus& target);

// Where the measured standards (and switch terms) of a calibration lie: the
// linear grid StartFreq + i * StepSize() of its stimulus, for every sweep
// type, since the instrument always measured there. The frequency list of a
// logarithmic or segment stimulus would pair the values with other
// frequencies.
QVector<double> CalMeasurementGrid(const VNAStimulus& cal);

// True when each of the count vectors holds exactly points values and points
// is at least 1.
bool AllHavePoints(const QVector<std::complex<double>>* vectors, int count, int points);

// Empties count term vectors: a builder that cannot build leaves no terms.
void ClearTerms(QVector<std::complex<double>>* vectors, int count);
