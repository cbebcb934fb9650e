#include "cal_solr.h"

#include <algorithm>
#include <array>
#include <cmath>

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

const double kPi = 3.14159265358979323846;
const VNAStandard kSteps[3] = {VNAStandardShort, VNAStandardOpen, VNAStandardLoad};
const int kRequiredStandards = 10;

// Term indices filled from the two ports and the thru.
enum : int { ELFIndex = 2, ETFIndex = 4, ELRIndex = 8, ETRIndex = 10 };

// Load matches and transmission trackings of the twelve-term set from the two
// ports' one-port terms, the switch terms gF and gR, and the root k. r is the
// product of the two principal roots, not the root of the product: that pins
// the sign convention to k alone.
cplx Convert7TermTo12Term(cplx e00, cplx e11, cplx e10e01, cplx e33, cplx e22r, cplx e23e32, cplx& ELF, cplx& ETF,
                          cplx& ELR, cplx& ETR, cplx gF, cplx gR, cplx k)
{
    const cplx r = std::sqrt(e10e01) * std::sqrt(e23e32);
    ELF = e22r + e23e32 * gF / (1.0 - gF * e33);
    ETF = (1.0 / k) * r / (1.0 - gF * e33);
    ELR = e11 + e10e01 * gR / (1.0 - gR * e00);
    ETR = r * k / (1.0 - gR * e00);
    return ETR;
}

// What the root choice needs of a point beyond the terms.
struct ThruPoint {
    SParamPoint measured; // the raw thru
    cplx gF;
    cplx gR;
    cplx k; // principal root
};

// The twelve terms of point i with the given root.
TwelveTerms TermsWithRoot(const CVector (&terms)[12], int i, const ThruPoint& p, cplx k)
{
    TwelveTerms e = TwelveTermsAt(terms, i);
    Convert7TermTo12Term(e[0], e[1], e[3], e[6], e[7], e[9], e[ELFIndex], e[ETFIndex], e[ELRIndex], e[ETRIndex],
                         p.gF, p.gR, k);
    return e;
}

// Wraps a phase difference once into -pi..pi.
double WrapOnce(double d)
{
    if (d < -kPi)
        return d + 2.0 * kPi;
    if (d > kPi)
        return d - 2.0 * kPi;
    return d;
}

// The continuity rule: from the sign at point 0, each later point takes the
// root whose corrected thru lies nearer in phase to the value chosen at the
// point before; ties and values that are not numbers take -k. plus and minus
// are the corrected thru S21 with +k and -k. Fills sign (+1 or -1) and the
// chosen values.
void ChooseRoots(const CVector& plus, const CVector& minus, int first, QVector<int>& sign, CVector& chosen)
{
    const int n = plus.size();
    sign.resize(n);
    chosen.resize(n);
    sign[0] = first;
    chosen[0] = first > 0 ? plus[0] : minus[0];
    for (int j = 1; j < n; ++j) {
        const double ref = Phase(chosen[j - 1]);
        const double dp = WrapOnce(Phase(plus[j]) - ref);
        const double dm = WrapOnce(Phase(minus[j]) - ref);
        if (std::fabs(dm) > std::fabs(dp)) {
            sign[j] = 1;
            chosen[j] = plus[j];
        } else {
            sign[j] = -1;
            chosen[j] = minus[j];
        }
    }
}

// Whether the corrected thru, fitted as a straight phase line against
// frequency, points to pi rather than 0 at 0 Hz: then the whole sequence has
// the wrong sign. False when there is too little to fit (fewer than two
// finite points, or no spread in frequency).
bool PointsAwayFromZeroPhase(const CVector& thru, const CalTargetGrid& grid)
{
    // Unwrap over the finite points; the continuity rule keeps neighbouring
    // steps below pi/2, so the nearest turn is the right one.
    QVector<double> f;
    QVector<double> p;
    f.reserve(thru.size());
    p.reserve(thru.size());
    for (int i = 0; i < thru.size(); ++i) {
        const cplx z = thru[i];
        if (!std::isfinite(z.real()) || !std::isfinite(z.imag()))
            continue;
        double phase = Phase(z);
        if (!p.isEmpty())
            phase = p.last() + std::remainder(phase - p.last(), 2.0 * kPi);
        f.append(grid.At(i));
        p.append(phase);
    }
    const int m = f.size();
    if (m < 2)
        return false;
    double fMean = 0.0;
    double pMean = 0.0;
    for (int i = 0; i < m; ++i) {
        fMean += f[i];
        pMean += p[i];
    }
    fMean /= m;
    pMean /= m;
    double sff = 0.0;
    double sfp = 0.0;
    for (int i = 0; i < m; ++i) {
        sff += (f[i] - fMean) * (f[i] - fMean);
        sfp += (f[i] - fMean) * (p[i] - pMean);
    }
    if (!(sff > 0.0))
        return false;
    const double atZero = pMean - sfp / sff * fMean;
    // Ties go to -k, as for the later points.
    return std::fabs(std::remainder(atZero, 2.0 * kPi)) >= kPi / 2.0;
}

} // namespace

bool BuildCorrectionsSOLR(VNACalibration& cal, const VNAStimulus& target)
{
    const int N = cal.stimulus.SweepPoints;
    if (!AllHavePoints(cal.MS, kRequiredStandards, N) || !AllHavePoints(cal.MS_HDR, kRequiredStandards, N)) {
        ClearTerms(cal.ErrTerms, 12);
        ClearTerms(cal.ErrTermsHDR, 12);
        cal.SplitErrTerms.reset();
        return false;
    }
    const CalTargetGrid grid = TargetGrid(target);
    if (grid.points <= 0) {
        ClearTerms(cal.ErrTerms, 12);
        ClearTerms(cal.ErrTermsHDR, 12);
        cal.SplitErrTerms.reset();
        return true;
    }
    const int n = grid.points;

    // Actual reflections of both ports' standards; the thru is unknown.
    QVector<std::array<cplx, 6>> actual(n);
    for (int k = 0; k < 3; ++k) {
        CalStandardLookup port1(cal.kit, cal.StdMap[k]);
        CalStandardLookup port2(cal.kit, cal.StdMap[3 + k]);
        for (int i = 0; i < n; ++i) {
            const double f = grid.At(i);
            actual[i][k] = ReflectResponse(port1.At(f), kSteps[k], f);
            actual[i][3 + k] = ReflectResponse(port2.At(f), kSteps[k], f);
        }
    }

    const QVector<double> freqs = CalMeasurementGrid(cal.stimulus);
    CVector(&terms)[12] = cal.ErrTerms;
    for (int k = 0; k < 12; ++k) {
        terms[k].resize(n);
        terms[k].data(); // detach before the point loop
        cal.ErrTermsHDR[k] = CVector(n);
    }
    QVector<ThruPoint> thru(n);
    CVector plus(n);
    CVector minus(n);
    for (int i = 0; i < n; ++i) {
        const double f = grid.At(i);
        const auto measured = [&](const CVector& v) { return InterpolateArrayWithBandBreak(freqs, v, f); };
        const auto leakage = [&](const CVector& v) { return v.isEmpty() ? cplx(0.0) : measured(v); };

        const cplx m1[3] = {measured(cal.MS[0]), measured(cal.MS[1]), measured(cal.MS[2])};
        const cplx a1[3] = {actual[i][0], actual[i][1], actual[i][2]};
        const OnePortTerms p1 = SolveOnePort(a1, m1);
        const cplx m2[3] = {measured(cal.MS[3]), measured(cal.MS[4]), measured(cal.MS[5])};
        const cplx a2[3] = {actual[i][3], actual[i][4], actual[i][5]};
        const OnePortTerms p2 = SolveOnePort(a2, m2);
        terms[0][i] = p1.e00;
        terms[1][i] = p1.e11;
        terms[3][i] = p1.e10e01;
        terms[5][i] = leakage(cal.MS[10]);
        terms[6][i] = p2.e00;
        terms[7][i] = p2.e11;
        terms[9][i] = p2.e10e01;
        terms[11][i] = leakage(cal.MS[11]);

        ThruPoint& t = thru[i];
        t.measured = {measured(cal.MS[6]), measured(cal.MS[7]), measured(cal.MS[8]), measured(cal.MS[9])};
        const cplx sF = measured(cal.SwitchTermsFwd);
        const cplx sR = measured(cal.SwitchTermsRev);
        t.gF = measured(cal.GammaFwd);
        t.gR = measured(cal.GammaRev);
        // The thru as if the analyzer did not switch: [m] times the inverse
        // of [[1, sR], [sF, 1]]. For a reciprocal thru S12c / S21c depends on
        // the error boxes alone.
        const cplx q = 1.0 / (1.0 - sR * sF);
        const cplx s12c = (t.measured.S12 - t.measured.S11 * sR) * q;
        const cplx s21c = (t.measured.S21 - t.measured.S22 * sF) * q;
        t.k = std::sqrt(s12c / s21c);

        plus[i] = CorrectTwelveTerm(TermsWithRoot(terms, i, t, t.k), t.measured).S21;
        minus[i] = CorrectTwelveTerm(TermsWithRoot(terms, i, t, -t.k), t.measured).S21;
    }

    QVector<int> sign;
    CVector chosen;
    ChooseRoots(plus, minus, 1, sign, chosen);
    if (PointsAwayFromZeroPhase(chosen, grid))
        ChooseRoots(plus, minus, -1, sign, chosen);

    for (int i = 0; i < n; ++i) {
        const ThruPoint& t = thru[i];
        const cplx k = sign[i] > 0 ? t.k : -t.k;
        Convert7TermTo12Term(terms[0][i], terms[1][i], terms[3][i], terms[6][i], terms[7][i], terms[9][i],
                             terms[ELFIndex][i], terms[ETFIndex][i], terms[ELRIndex][i], terms[ETRIndex][i], t.gF,
                             t.gR, k);
    }
    cal.SplitErrTerms = std::make_shared<const SplitTwelveTerms>(cal.ErrTerms);
    return true;
}

int CorrectedPointsSOLR(const VNACalibration& cal, const SParametersRaw& raw)
{
    const int n = cal.ErrTerms[0].size();
    bool fits = cal.valid;
    for (int k = 0; k < 12 && fits; ++k)
        fits = cal.ErrTerms[k].size() == n;
    for (const CVector* v : {&raw.S11, &raw.S21, &raw.S12, &raw.S22})
        fits = fits && v->size() == n;
    return fits ? n : -1;
}

void ApplyCorrectionsSOLR(const VNACalibration& cal, const SParametersRaw& raw, SParameters& out, int first,
                          int last)
{
    CorrectTwelveTermRange(cal.ErrTerms, raw.S11, raw.S21, raw.S12, raw.S22, out, first, last,
                           cal.SplitErrTerms.get());
}

SParameters ApplyCorrectionsSOLR(const VNACalibration& cal, const SParametersRaw& raw)
{
    return CorrectWholeSweep(cal, raw, CorrectedPointsSOLR(cal, raw), ApplyCorrectionsSOLR);
}
