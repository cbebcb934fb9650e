#include "cal_grid.h"

#include "vna_stimulus.h"

CalTargetGrid TargetGrid(const VNAStimulus& target)
{
    CalTargetGrid g;
    g.points = target.SweepPoints;
    g.start = target.StartFreq;
    g.step = target.StepSize();
    return g;
}

QVector<double> CalMeasurementGrid(const VNAStimulus& cal)
{
    QVector<double> freqs;
    if (cal.SweepPoints <= 0)
        return freqs;
    const double step = cal.StepSize();
    freqs.resize(cal.SweepPoints);
    // The same expression as the linear frequency list, so that a linear
    // calibration reads its standards at exactly its own frequencies.
    for (int i = 0; i < cal.SweepPoints; ++i)
        freqs[i] = i * step + cal.StartFreq;
    return freqs;
}

bool AllHavePoints(const QVector<std::complex<double>>* vectors, int count, int points)
{
    if (points < 1)
        return false;
    for (int k = 0; k < count; ++k) {
        if (vectors[k].size() != points)
            return false;
    }
    return true;
}

void ClearTerms(QVector<std::complex<double>>* vectors, int count)
{
    for (int k = 0; k < count; ++k)
        vectors[k].clear();
}
