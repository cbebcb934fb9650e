/*
 * Solves a twelve-term error model from the reflects of both ports and a known thru, and removes
 * those errors from raw two-port sweeps. The build works out the actual standard responses once
 * per target point and feeds them to BuildSetAt twice, for the normal and the HDR measurements.
 * Correction starts with the normal set over the whole range; its S21 and S12 then decide which
 * points are corrected again with the HDR set and blended. CorrectedPointsSOLT has to accept the
 * sweep first, since the range form relies on all vectors having equal length. SplitErrTerms is
 * derived from ErrTerms and must be replaced or dropped whenever they change.
 */
#include "cal_solt.h"

#include <algorithm>

#include <QDebug>

#include "cal_grid.h"
#include "cal_one_port.h"
#include "cal_standard_models.h"
#include "cal_twelve_term.h"
#include "format_conversion.h"
#include "interpolation.h"
#include "vna_calibration.h"

namespace {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;

const VNAStandard kSteps[3] = {VNAStandardShort, VNAStandardOpen, VNAStandardLoad};
// Measured standards 0-9 are required; 10 and 11 (isolation) are optional.
const int kRequiredStandards = 10;

// The actual responses at one target point, shared by both sets.
struct Actual {
    cplx port1[3]; // short, open, load
    cplx port2[3];
    SParamPoint thru;
};

// Point i of one set from its measured standards ms (MS0-MS11 or the twins).
void BuildSetAt(const CVector* ms, CVector* terms, int i, const Actual& a, const QVector<double>& freqs,
                double f)
{
    const auto measured = [&](int k) { return InterpolateArrayWithBandBreak(freqs, ms[k], f); };
    const auto leakage = [&](int k) { return ms[k].isEmpty() ? cplx(0.0) : measured(k); };
    const cplx T11 = a.thru.S11;
    const cplx T21 = a.thru.S21;
    const cplx T12 = a.thru.S12;
    const cplx T22 = a.thru.S22;
    // Determinant of the thru's S-matrix; a flush thru (T11 = T22 = 0, T21 = T12 = 1) gives -1.
    const cplx D = T11 * T22 - T21 * T12;

    // Forward: port 1 from its reflects, then the thru.
    const cplx m1[3] = {measured(0), measured(1), measured(2)};
    const OnePortTerms p1 = SolveOnePort(a.port1, m1);
    const cplx &e00 = p1.e00, &e11 = p1.e11, &e10e01 = p1.e10e01;
    const cplx m11 = measured(6);
    const cplx m21 = measured(7);
    const cplx e30 = leakage(10);
    // Load match of port 2, found by looking through the known thru with port 1 already solved.
    // For a flush thru this reduces to (m11 - e00) / (e10e01 + e11 * (m11 - e00)): with e00 0.1,
    // e11 0.2, e10e01 0.8 and m11 0.19 it is 0.09 / 0.818, about 0.11. It needs the port 1 terms,
    // so SolveOnePort comes first.
    const cplx e22 = (m11 * (T11 * e11 - 1.0) + e00 - e00 * e11 * T11 + T11 * e10e01) /
                     (e10e01 * D + (T22 - e11 * D) * (e00 - m11));
    // Forward transmission tracking: the leakage is taken off, then the bracket undoes the
    // reflections between the thru and both port matches. That is why e22 has to be known by now.
    // For a flush thru with e11 0.2 and e22 0.1 the bracket is 0.98.
    const cplx e10e32 = (m21 - e30) * ((1.0 - e11 * T11) * (1.0 - e22 * T22) - e11 * e22 * T21 * T12) / T21;

    // Reverse: port 2 likewise.
    const cplx m2[3] = {measured(3), measured(4), measured(5)};
    const OnePortTerms p2 = SolveOnePort(a.port2, m2);
    const cplx &e33 = p2.e00, &e22r = p2.e11, &e23e32 = p2.e10e01;
    const cplx m22 = measured(9);
    const cplx m12 = measured(8);
    const cplx e03 = leakage(11);
    // The forward formula with the ports exchanged: T11 and T22 trade places, and e33, e22r and
    // e23e32 stand in for e00, e11 and e10e01.
    const cplx e11r = (m22 * (T22 * e22r - 1.0) + e33 - e33 * e22r * T22 + T22 * e23e32) /
                      (e23e32 * D + (T11 - e22r * D) * (e33 - m22));
    const cplx e23e01 = (m12 - e03) * ((1.0 - e22r * T22) * (1.0 - e11r * T11) - e22r * e11r * T21 * T12) / T12;

    // The position in this list is the term's index in ErrTerms and ErrTermsHDR, and the
    // correction reads the terms by that index. Reordering it would silently apply the wrong
    // terms.
    const cplx values[12] = {e00, e11, e22, e10e01, e10e32, e30, e33, e22r, e11r, e23e32, e23e01, e03};
    for (int k = 0; k < 12; ++k)
        terms[k].data()[i] = values[k];
}

} // namespace

bool BuildCorrectionsSOLT(VNACalibration& cal, const VNAStimulus& target)
{
    const int N = cal.stimulus.SweepPoints;
    if (!AllHavePoints(cal.MS, kRequiredStandards, N) || !AllHavePoints(cal.MS_HDR, kRequiredStandards, N)) {
        ClearTerms(cal.ErrTerms, 12);
        ClearTerms(cal.ErrTermsHDR, 12);
        // The split copy comes from the old terms, so it has to go with them or a later correction
        // could be handed stale values.
        cal.SplitErrTerms.reset();
        return false;
    }
    qDebug() << "Building corrections";
    const CalTargetGrid grid = TargetGrid(target);
    if (grid.points <= 0) {
        ClearTerms(cal.ErrTerms, 12);
        ClearTerms(cal.ErrTermsHDR, 12);
        cal.SplitErrTerms.reset();
        return true;
    }
    const int n = grid.points;

    QVector<Actual> actual(n);
    for (int k = 0; k < 3; ++k) {
        // StdMap holds port 1's short, open and load at 0 to 2, port 2's at 3 to 5 and the thru at
        // 6, the same order as kSteps within each port.
        CalStandardLookup port1(cal.kit, cal.StdMap[k]);
        CalStandardLookup port2(cal.kit, cal.StdMap[3 + k]);
        for (int i = 0; i < n; ++i) {
            const double f = grid.At(i);
            actual[i].port1[k] = ReflectResponse(port1.At(f), kSteps[k], f);
            actual[i].port2[k] = ReflectResponse(port2.At(f), kSteps[k], f);
        }
    }
    CalStandardLookup thru(cal.kit, cal.StdMap[6]);
    for (int i = 0; i < n; ++i) {
        const double f = grid.At(i);
        actual[i].thru = ThruResponse(thru.At(f), f);
    }

    // Measurements are interpolated from the frequencies they were taken at, not from the
    // target's; only f runs over the target grid.
    const QVector<double> freqs = CalMeasurementGrid(cal.stimulus);
    for (int k = 0; k < 12; ++k) {
        cal.ErrTerms[k].resize(n);
        cal.ErrTermsHDR[k].resize(n);
        // Detach now, not inside the point loop.
        cal.ErrTerms[k].data();
        cal.ErrTermsHDR[k].data();
    }
    // The normal set first, then the HDR set, block by block: each set reads
    // twelve vectors and writes twelve.
    const int block = 256;
    // The last block may be short: 600 points run as 0-255, 256-511 and 512-599.
    for (int first = 0; first < n; first += block) {
        const int last = std::min(n, first + block);
        for (int i = first; i < last; ++i)
            BuildSetAt(cal.MS, cal.ErrTerms, i, actual[i], freqs, grid.At(i));
        for (int i = first; i < last; ++i)
            BuildSetAt(cal.MS_HDR, cal.ErrTermsHDR, i, actual[i], freqs, grid.At(i));
    }
    // Built last, when every point of ErrTerms has its final value.
    cal.SplitErrTerms = std::make_shared<const SplitTwelveTerms>(cal.ErrTerms);
    return true;
}

namespace {

// Clearly above -25 dB (|normal|^2 above 10^-2.5 with a margin for the
// logarithm's rounding) the level needs no logarithm and the HDR result is
// not used.
inline bool MayUseHDR(cplx normal)
{
    const double power = normal.real() * normal.real() + normal.imag() * normal.imag();
    // Written as a negated test so that a power that is not a number counts as a possible HDR
    // point instead of being ruled out here.
    return !(power > 3.1622776601683795e-3 * (1.0 + 1e-9));
}

} // namespace

std::complex<double> BlendHDR(std::complex<double> normal, std::complex<double> hdr)
{
    if (!MayUseHDR(normal))
        return normal;
    const double level = ToLogMag(normal);
    if (level < -25.0) {
        // The weight grows from 0 at -25 dB, so the blend joins the normal result without a step.
        // At -30 dB it is 0.5, at -35 dB it reaches 1, and the clamp holds it there for lower
        // levels.
        const double w = std::min(1.0, (-level - 25.0) / 10.0);
        return InterpolateCplx(normal, hdr, w);
    }
    return normal;
}

int CorrectedPointsSOLT(const VNACalibration& cal, const SParametersRaw& raw)
{
    const int n = cal.ErrTerms[0].size();
    bool fits = cal.valid;
    for (int k = 0; k < 12 && fits; ++k)
        fits = cal.ErrTerms[k].size() == n && cal.ErrTermsHDR[k].size() == n;
    for (const CVector* v : {&raw.S11, &raw.S21, &raw.S12, &raw.S22, &raw.S11HDR, &raw.S21HDR, &raw.S12HDR,
                             &raw.S22HDR})
        fits = fits && v->size() == n;
    return fits ? n : -1;
}

void ApplyCorrectionsSOLT(const VNACalibration& cal, const SParametersRaw& raw, SParameters& out, int first,
                          int last)
{
    if (first >= last)
        return;
    // Has to run before the HDR selection, which reads the corrected S21 and S12 from out. S11 and
    // S22 are final after this call.
    CorrectTwelveTermRange(cal.ErrTerms, raw.S11, raw.S21, raw.S12, raw.S22, out, first, last,
                           cal.SplitErrTerms.get());
    cplx* s21 = out.S21.data();
    cplx* s12 = out.S12.data();

    // The HDR set only where the normal transmission is low enough to blend
    // it in (on most devices a small part of the sweep), block by block,
    // those points' terms and raw values gathered into local arrays.
    constexpr int block = 128;
    cplx terms[12][block];
    cplx rawHDR[4][block];
    cplx hdr[4][block];
    int hdrAt[block];
    const cplx* termPtr[12];
    for (int k = 0; k < 12; ++k)
        termPtr[k] = terms[k];
    const cplx* const rawHDRPtr[4] = {rawHDR[0], rawHDR[1], rawHDR[2], rawHDR[3]};
    cplx* const hdrOut[4] = {hdr[0], hdr[1], hdr[2], hdr[3]};
    const CVector* const rawHDRVectors[4] = {&raw.S11HDR, &raw.S21HDR, &raw.S12HDR, &raw.S22HDR};
    for (int from = first; from < last; from += block) {
        const int count = std::min(last - from, block);
        int hdrCount = 0;
        for (int j = 0; j < count; ++j) {
            // One low direction is enough to select the point, because the twelve-term correction
            // needs all four raw values together. BlendHDR later judges S21 and S12 separately, so
            // a strong S21 beside a weak S12 stays as it is.
            if (MayUseHDR(s21[from + j]) || MayUseHDR(s12[from + j]))
                hdrAt[hdrCount++] = j;
        }
        if (hdrCount == 0)
            continue;
        for (int k = 0; k < 12; ++k) {
            // Packs the selected points side by side: if points 3, 7 and 90 of the block qualify,
            // their terms land in slots 0, 1 and 2. The raw values below use the same slots.
            const cplx* src = cal.ErrTermsHDR[k].constData() + from;
            for (int t = 0; t < hdrCount; ++t)
                terms[k][t] = src[hdrAt[t]];
        }
        for (int p = 0; p < 4; ++p) {
            const cplx* src = rawHDRVectors[p]->constData() + from;
            for (int t = 0; t < hdrCount; ++t)
                rawHDR[p][t] = src[hdrAt[t]];
        }
        CorrectTwelveTermBlock(termPtr, rawHDRPtr, hdrOut, hdrCount);
        // hdrAt leads each slot back to its sweep point. Only outputs 1 and 2, S21 and S12, are
        // used; the HDR reflections are dropped.
        for (int t = 0; t < hdrCount; ++t) {
            const int i = from + hdrAt[t];
            s21[i] = BlendHDR(s21[i], hdr[1][t]);
            s12[i] = BlendHDR(s12[i], hdr[2][t]);
        }
    }
}

SParameters ApplyCorrectionsSOLT(const VNACalibration& cal, const SParametersRaw& raw)
{
    return CorrectWholeSweep(cal, raw, CorrectedPointsSOLT(cal, raw), ApplyCorrectionsSOLT);
}
