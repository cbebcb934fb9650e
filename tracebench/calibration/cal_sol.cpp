/*
 * Turns three measured reflections of known standards into one-port error terms, then uses those
 * terms to undo the same errors in raw sweeps. The build models each standard at the target
 * points, interpolates its measurement from the calibration grid and solves point by point with
 * SolveOnePort. The vectors in cal.OnePortErrTerms carry the result over to the correction.
 * CorrectedPointsSOL has to accept a sweep before the range form of ApplyCorrectionsSOL runs on
 * it, because that form indexes the vectors without checking their lengths.
 */
#include "cal_sol.h"

#include <algorithm>

#include <QDebug>

#include "cal_grid.h"
#include "cal_one_port.h"
#include "cal_standard_models.h"
#include "interpolation.h"
#include "vna_calibration.h"

namespace {

const VNAStandard kSteps[3] = {VNAStandardShort, VNAStandardOpen, VNAStandardLoad};

} // namespace

bool BuildCorrectionsSOL(VNACalibration& cal, const VNAStimulus& target)
{
    qDebug() << "Building SOL error terms";
    QVector<std::complex<double>>* terms = cal.OnePortErrTerms;
    if (!AllHavePoints(cal.OnePortMS, 3, cal.stimulus.SweepPoints)) {
        ClearTerms(terms, 3);
        return false;
    }
    const CalTargetGrid grid = TargetGrid(target);
    if (grid.points <= 0) {
        ClearTerms(terms, 3);
        return true;
    }
    const int n = grid.points;

    QVector<std::complex<double>> actual[3];
    for (int k = 0; k < 3; ++k) {
        actual[k].resize(n);
        // One lookup serves a standard's whole sweep, so the kit is asked again only where the map
        // changes to another ID.
        CalStandardLookup lookup(cal.kit, cal.OnePortStdMap[k]);
        std::complex<double>* a = actual[k].data();
        for (int i = 0; i < n; ++i) {
            const double f = grid.At(i);
            a[i] = ReflectResponse(lookup.At(f), kSteps[k], f);
        }
    }

    const QVector<double> freqs = CalMeasurementGrid(cal.stimulus);
    for (int k = 0; k < 3; ++k)
        terms[k].resize(n);
    std::complex<double>* e00 = terms[0].data();
    std::complex<double>* e11 = terms[1].data();
    std::complex<double>* e10e01 = terms[2].data();
    for (int i = 0; i < n; ++i) {
        const double f = grid.At(i);
        const std::complex<double> a[3] = {actual[0][i], actual[1][i], actual[2][i]};
        std::complex<double> m[3];
        for (int k = 0; k < 3; ++k)
            m[k] = InterpolateArrayWithBandBreak(freqs, cal.OnePortMS[k], f);
        const OnePortTerms t = SolveOnePort(a, m);
        e00[i] = t.e00;
        e11[i] = t.e11;
        e10e01[i] = t.e10e01;
    }
    return true;
}

int CorrectedPointsSOL(const VNACalibration& cal, const SParametersRaw& raw)
{
    const QVector<std::complex<double>>* terms = cal.OnePortErrTerms;
    const int n = terms[0].size();
    const QVector<std::complex<double>>& in = cal.CalPort == 0 ? raw.S11 : raw.S22;
    // Terms emptied by a failed build make n 0, so a sweep that has points is passed through. S11
    // must fit even when CalPort selects S22.
    if (!cal.valid || raw.S11.size() != n || in.size() != n || terms[1].size() != n ||
        terms[2].size() != n)
        return -1;
    return n;
}

void ApplyCorrectionsSOL(const VNACalibration& cal, const SParametersRaw& raw, SParameters& out, int first,
                         int last)
{
    if (first >= last)
        return;
    const QVector<std::complex<double>>* terms = cal.OnePortErrTerms;
    const bool port1 = cal.CalPort == 0;
    const std::complex<double>* e00 = terms[0].constData();
    const std::complex<double>* e11 = terms[1].constData();
    const std::complex<double>* e10e01 = terms[2].constData();
    const std::complex<double>* m = (port1 ? raw.S11 : raw.S22).constData();
    std::complex<double>* o = (port1 ? out.S11 : out.S22).data();
    for (int i = first; i < last; ++i) {
        // Inverts m = e00 + e10e01 * a / (1 - e11 * a) for the actual reflection a. With e00 0.1,
        // e11 0.2 and e10e01 0.8, a reading of 0.5444 gives x = 0.5556 and then 0.5556 / 1.1111 =
        // 0.5.
        const std::complex<double> x = (m[i] - e00[i]) / e10e01[i];
        o[i] = x / (1.0 + x * e11[i]);
    }
    // out's arrays may hold an earlier sweep.
    for (QVector<std::complex<double>>* zero : {&out.S21, &out.S12, port1 ? &out.S22 : &out.S11})
        std::fill(zero->data() + first, zero->data() + last, std::complex<double>());
}

SParameters ApplyCorrectionsSOL(const VNACalibration& cal, const SParametersRaw& raw)
{
    return CorrectWholeSweep(cal, raw, CorrectedPointsSOL(cal, raw), ApplyCorrectionsSOL);
}
