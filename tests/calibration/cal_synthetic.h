#pragma once
// Calibration records measured through known error boxes, for the tests of
// the two-port models and the dispatch: two eight-term boxes with switch
// terms and isolation, the twelve terms they stand for, and raw data of any
// device measured through them. The standards are the kit's default ones
// (ideal short, open and load, flush thru): the kit is empty, and every map
// names one ID it lacks, so that the record also survives a file.

#include <complex>
#include <functional>

#include <QVector>

#include "cal_twelve_term.h"
#include "network_parameters.h"
#include "vna_calibration.h"
#include "linear_stimulus.h"
#include "vna_stimulus.h"

namespace synth {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;

inline VNAStimulus Linear(double start, double stop, int points)
{
    return LinearStimulus(start, stop, points);
}

// Port 1 box (e00, e11, e10, e01), port 2 box (e33, e22, e32, e23), switch
// terms gF = a2/b2 (port 1 driving) and gR = a1/b1, leakage e30 and e03.
struct Boxes {
    cplx e00{0.05, 0.02}, e11{0.1, -0.12}, e10{0.8, 0.3}, e01{0.85, -0.25};
    cplx e33{-0.04, 0.03}, e22{0.09, 0.11}, e32{0.7, -0.4}, e23{0.75, 0.35};
    cplx gF{0.15, 0.1}, gR{-0.12, 0.18};
    cplx e30{0.0}, e03{0.0};

    static Boxes Ideal()
    {
        Boxes b;
        b.e00 = b.e11 = b.e33 = b.e22 = b.gF = b.gR = 0.0;
        b.e10 = b.e01 = b.e32 = b.e23 = 1.0;
        return b;
    }

    // The twelve terms, CalSetErrTerm order.
    TwelveTerms Terms() const
    {
        const cplx e10e01 = e10 * e01;
        const cplx e23e32 = e23 * e32;
        return {e00, e11, e22 + e23e32 * gF / (1.0 - e33 * gF), e10e01, e10 * e32 / (1.0 - e33 * gF), e30,
                e33, e22, e11 + e10e01 * gR / (1.0 - e00 * gR), e23e32, e23 * e01 / (1.0 - e00 * gR), e03};
    }

    // Raw data of a two-port device, switch terms included.
    SParamPoint Measure(const SParamPoint& s) const
    {
        const TwelveTerms e = Terms();
        const cplx ds = s.S11 * s.S22 - s.S21 * s.S12;
        const cplx denF = 1.0 - e[1] * s.S11 - e[2] * s.S22 + e[1] * e[2] * ds;
        const cplx denR = 1.0 - e[7] * s.S22 - e[8] * s.S11 + e[7] * e[8] * ds;
        SParamPoint m;
        m.S11 = e[0] + e[3] * (s.S11 - e[2] * ds) / denF;
        m.S21 = e[5] + e[4] * s.S21 / denF;
        m.S22 = e[6] + e[9] * (s.S22 - e[8] * ds) / denR;
        m.S12 = e[11] + e[10] * s.S12 / denR;
        return m;
    }

    cplx Port1(cplx a) const { return e00 + e10 * e01 * a / (1.0 - e11 * a); }
    cplx Port2(cplx a) const { return e33 + e23 * e32 * a / (1.0 - e22 * a); }
};

// The device seen at frequency f.
using Device = std::function<SParamPoint(double f)>;

inline SParamPoint Flush(double)
{
    return {0.0, 1.0, 1.0, 0.0};
}

// A lossy matched line turning delay * 360 degrees per GHz, phase 0 at 0 Hz.
inline Device Line(double delay, double loss = 0.9)
{
    return [=](double f) {
        const cplx t = std::polar(loss, -2.0 * 3.14159265358979323846 * f * delay);
        return SParamPoint{0.0, t, t, 0.0};
    };
}

inline SParametersRaw RawOf(const Boxes& b, const VNAStimulus& s, const Device& dut)
{
    SParametersRaw raw;
    raw.Resize(s.SweepPoints);
    for (int i = 0; i < s.SweepPoints; ++i) {
        const SParamPoint m = b.Measure(dut(s.StartFreq + i * s.StepSize()));
        raw.S11[i] = raw.S11HDR[i] = m.S11;
        raw.S21[i] = raw.S21HDR[i] = m.S21;
        raw.S12[i] = raw.S12HDR[i] = m.S12;
        raw.S22[i] = raw.S22HDR[i] = m.S22;
    }
    return raw;
}

// A loaded two-port record (SOLT or SOLR) on stimulus s: the default
// standards and the thru measured through the boxes, HDR twins equal,
// isolation when the boxes leak, switch terms for SOLR.
inline VNACalibration TwoPortRecord(VNACalType type, const Boxes& b, const VNAStimulus& s,
                                    const Device& thru = Flush)
{
    VNACalibration cal;
    cal.SetCalType(type, 0);
    cal.stimulus = s;
    const int n = s.SweepPoints;
    const cplx ideal[3] = {-1.0, 1.0, 0.0};
    for (int k = 0; k < 12; ++k)
        cal.MS[k].resize(n);
    if (type == VNACalTypeSOLR) {
        cal.SwitchTermsFwd.resize(n);
        cal.SwitchTermsRev.resize(n);
        cal.GammaFwd = CVector(n, b.gF);
        cal.GammaRev = CVector(n, b.gR);
    }
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            cal.MS[k][i] = b.Port1(ideal[k]);
            cal.MS[3 + k][i] = b.Port2(ideal[k]);
        }
        const SParamPoint t = b.Measure(thru(s.StartFreq + i * s.StepSize()));
        cal.MS[6][i] = t.S11;
        cal.MS[7][i] = t.S21;
        cal.MS[8][i] = t.S12;
        cal.MS[9][i] = t.S22;
        cal.MS[10][i] = b.e30;
        cal.MS[11][i] = b.e03;
        if (type == VNACalTypeSOLR) {
            // a2/a1 and a1/a2 during the thru measurement.
            cal.SwitchTermsFwd[i] = b.gF * t.S21;
            cal.SwitchTermsRev[i] = b.gR * t.S12;
        }
    }
    if (b.e30 == 0.0 && b.e03 == 0.0) {
        cal.MS[10].clear();
        cal.MS[11].clear();
    }
    for (int k = 0; k < 12; ++k)
        cal.MS_HDR[k] = cal.MS[k];
    for (VNACalStdMapper& map : cal.StdMap)
        map.AddStd(1, 0.0, 1e12);
    cal.loaded = true;
    return cal;
}

// A loaded SOL record of the given port through that port's box.
inline VNACalibration OnePortRecord(const Boxes& b, const VNAStimulus& s, int port)
{
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOL, port);
    cal.stimulus = s;
    const cplx ideal[3] = {-1.0, 1.0, 0.0};
    for (int k = 0; k < 3; ++k)
        cal.OnePortMS[k] = CVector(s.SweepPoints, port == 0 ? b.Port1(ideal[k]) : b.Port2(ideal[k]));
    for (VNACalStdMapper& map : cal.OnePortStdMap)
        map.AddStd(1, 0.0, 1e12);
    cal.loaded = true;
    return cal;
}

} // namespace synth
