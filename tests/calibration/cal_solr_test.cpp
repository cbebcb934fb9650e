#include "cal_solr.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cal_oracle.h"
#include "cal_oracle_dut.h"
#include "cal_synthetic.h"
#include "format_conversion.h"
#include "interpolation.h"
#include "vna_calibration.h"

namespace {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;
using synth::Boxes;

const double kPi = 3.14159265358979323846;

oracle::Case Load(const char* name)
{
    oracle::Case c;
    QString error;
    EXPECT_TRUE(oracle::LoadCase(name, c, error)) << qPrintable(error);
    return c;
}

double Wrap(double d)
{
    return std::remainder(d, 2.0 * kPi);
}

// The thru measured through boxes b on s, corrected by cal.
CVector CorrectedThru(const VNACalibration& cal, const Boxes& b, const VNAStimulus& s, const synth::Device& thru)
{
    return cal.ApplyCorrections(synth::RawOf(b, s, thru), true).S21;
}

// Whether the principal root of k gives the true forward transmission
// tracking (and not its negative) for constant boxes and a reciprocal thru.
bool PrincipalRootRight(const Boxes& b)
{
    const TwelveTerms e = b.Terms();
    const cplx k = std::sqrt(b.e23 * b.e01 / (b.e10 * b.e32));
    const cplx r = std::sqrt(e[3]) * std::sqrt(e[9]);
    return std::abs(r / k / (1.0 - b.gF * b.e33) - e[4]) < 1e-12;
}

Boxes Flipped(Boxes b)
{
    b.e10 = -b.e10;
    b.e01 = -b.e01;
    return b;
}

// Against scikit-rf: eight-term boxes with switch terms, an unknown lossy
// thru, the principal root right at the first point in one case and wrong in
// the other. Both give the true terms, the HDR set is zero, and the device
// comes back from its raw data (the HDR raw data differ and are ignored).
TEST(SOLR, MatchesTheOracle)
{
    for (const char* name : {"solr_root_right", "solr_root_wrong"}) {
        const oracle::Case c = Load(name);
        const oracle::Target& t = c.targets[0];
        VNACalibration cal = c.cal;
        cal.BuildCorrections(t.stimulus);
        ASSERT_TRUE(cal.valid) << name;
        ASSERT_FALSE(cal.interpolating) << name;
        const int n = t.stimulus.SweepPoints;
        for (int k = 0; k < 12; ++k) {
            EXPECT_LT(oracle::MaxRelError(cal.ErrTerms[k], t.terms.Cplx(QString("E%1").arg(k)), 1e-3), 1e-12)
                << name << " term " << k;
            EXPECT_EQ(cal.ErrTermsHDR[k], CVector(n)) << name << " HDR term " << k;
        }
        const SParametersRaw raw = oracle::DutRaw(t.dut);
        const SParameters s = cal.ApplyCorrections(raw, false);
        EXPECT_LT(oracle::DutError(s, t.dut), 1e-12) << name;

        SParametersRaw otherHdr = raw;
        for (cplx& v : otherHdr.S21HDR)
            v = cplx(0.5, -0.5);
        const SParameters again = cal.ApplyCorrections(otherHdr, false);
        EXPECT_EQ(again.S21, s.S21) << name;
        EXPECT_EQ(again.S12, s.S12) << name;
    }
}

// A one-point target has nothing to fit: the principal root serves, right or
// wrong.
TEST(SOLR, OnePointTargetTakesThePrincipalRoot)
{
    for (const auto& c : {std::make_pair("solr_root_right", 1.0), std::make_pair("solr_root_wrong", -1.0)}) {
        const oracle::Case fixture = Load(c.first);
        VNACalibration cal = fixture.cal;
        const double f0 = cal.stimulus.StartFreq;
        cal.BuildCorrections(oracle::Stimulus(f0, f0, 1));
        ASSERT_TRUE(cal.valid);
        ASSERT_EQ(cal.ErrTerms[4].size(), 1);
        const oracle::Table& terms = fixture.targets[0].terms;
        for (int k : {2, 8}) {
            EXPECT_LT(oracle::RelError(cal.ErrTerms[k][0], terms.Cplx(QString("E%1").arg(k))[0], 0), 1e-12)
                << c.first << k;
        }
        for (int k : {4, 10}) {
            EXPECT_LT(oracle::RelError(cal.ErrTerms[k][0], c.second * terms.Cplx(QString("E%1").arg(k))[0], 0),
                      1e-12)
                << c.first << k;
        }
    }
}

TEST(SOLR, IdealCaseGivesUnitTracking)
{
    const VNAStimulus s = synth::Linear(1e9, 3e9, 5);
    VNACalibration cal = synth::TwoPortRecord(VNACalTypeSOLR, Boxes::Ideal(), s);
    cal.BuildCorrections(s);
    ASSERT_TRUE(cal.valid);
    for (int k = 0; k < 12; ++k) {
        const cplx want = (k == 3 || k == 4 || k == 9 || k == 10) ? 1.0 : 0.0;
        ASSERT_EQ(cal.ErrTerms[k].size(), 5);
        for (const cplx& e : cal.ErrTerms[k]) {
            EXPECT_LT(std::abs(e - want), 1e-15) << k;
        }
    }
}

// Constant boxes, a thru turning 36 degrees per point: the true terms at
// every point, whichever sign the principal root has at the first point.
TEST(SOLR, ConstantBoxesGiveTheTrueTerms)
{
    const VNAStimulus s = synth::Linear(1e9, 3e9, 21);
    const Boxes boxes[2] = {Boxes(), Flipped(Boxes())};
    ASSERT_NE(PrincipalRootRight(boxes[0]), PrincipalRootRight(boxes[1]));
    for (const Boxes& b : boxes) {
        VNACalibration cal = synth::TwoPortRecord(VNACalTypeSOLR, b, s, synth::Line(1e-9));
        cal.BuildCorrections(s);
        ASSERT_TRUE(cal.valid);
        const TwelveTerms truth = b.Terms();
        for (int k = 0; k < 12; ++k) {
            ASSERT_EQ(cal.ErrTerms[k].size(), 21);
            for (int i = 0; i < 21; ++i) {
                EXPECT_LT(oracle::RelError(cal.ErrTerms[k][i], truth[k], 1e-3), 1e-12) << k << " at " << i;
            }
        }
    }
}

// A long cable (40 turns, 72 degrees per point): the corrected thru turns
// less than 90 degrees between neighbours and is the cable itself.
TEST(SOLR, LongCableKeepsContinuityAndTheRightSign)
{
    const VNAStimulus s = synth::Linear(1e9, 3e9, 201);
    const synth::Device cable = synth::Line(20e-9, 0.7);
    for (const Boxes& b : {Boxes(), Flipped(Boxes())}) {
        VNACalibration cal = synth::TwoPortRecord(VNACalTypeSOLR, b, s, cable);
        cal.BuildCorrections(s);
        const CVector c = CorrectedThru(cal, b, s, cable);
        ASSERT_EQ(c.size(), 201);
        for (int i = 0; i < 201; ++i) {
            EXPECT_LT(std::abs(c[i] - cable(s.StartFreq + i * s.StepSize()).S21), 1e-9) << i;
            if (i > 0) {
                EXPECT_LT(std::fabs(Wrap(Phase(c[i]) - Phase(c[i - 1]))), kPi / 2) << i;
            }
        }
    }
}

// A thru turning 108 degrees per point is undersampled: the nearer root
// turns 72 degrees the other way, so the transmission terms alternate in
// sign from point to point.
TEST(SOLR, ThruTurning108DegreesAlternates)
{
    const VNAStimulus s = synth::Linear(1e9, 3e9, 21);
    const Boxes b;
    const synth::Device thru = synth::Line(3e-9);
    VNACalibration cal = synth::TwoPortRecord(VNACalTypeSOLR, b, s, thru);
    cal.BuildCorrections(s);
    const TwelveTerms truth = b.Terms();
    double previous = 0.0;
    for (int i = 0; i < 21; ++i) {
        const cplx ratio = cal.ErrTerms[4][i] / truth[4];
        const double sign = ratio.real() > 0 ? 1.0 : -1.0;
        EXPECT_LT(std::abs(ratio - sign), 1e-12) << i;
        EXPECT_LT(std::abs(cal.ErrTerms[10][i] / truth[10] - sign), 1e-12) << i;
        if (i > 0) {
            EXPECT_EQ(sign, -previous) << i;
        }
        previous = sign;
    }
    const CVector c = CorrectedThru(cal, b, s, thru);
    for (int i = 1; i < 21; ++i) {
        EXPECT_NEAR(Wrap(Phase(c[i]) - Phase(c[i - 1])), 2 * kPi / 5, 1e-9) << i;
    }
}

// Exactly 90 degrees between neighbours: both roots are equally near, and
// the negative one is taken. Two points, so every value is read exactly.
TEST(SOLR, TieTakesTheNegativeRoot)
{
    const VNAStimulus s = synth::Linear(1e9, 2e9, 2);
    const synth::Device thru = [](double f) {
        const cplx t = f < 1.5e9 ? cplx(0.0, 1.0) : cplx(1.0, 0.0);
        return SParamPoint{0.0, t, t, 0.0};
    };
    VNACalibration cal = synth::TwoPortRecord(VNACalTypeSOLR, Boxes::Ideal(), s, thru);
    cal.BuildCorrections(s);
    ASSERT_TRUE(cal.valid);
    for (int k : {4, 10}) {
        ASSERT_EQ(cal.ErrTerms[k].size(), 2);
        EXPECT_EQ(cal.ErrTerms[k][0], cplx(1.0)) << k;
        EXPECT_EQ(cal.ErrTerms[k][1], cplx(-1.0)) << k;
    }
}

// A target inside the calibration with more points: the standards and the
// switch terms are interpolated to it. The same record measured directly on
// the target's grid, with the values interpolated beforehand, gives the same
// terms.
TEST(SOLR, DenserTargetInterpolatesSwitchTermsToo)
{
    const oracle::Case c = Load("solr_root_right");
    const VNAStimulus target = oracle::Stimulus(2e9, 8e9, 121);
    VNACalibration cal = c.cal;
    cal.BuildCorrections(target);
    ASSERT_TRUE(cal.valid);
    ASSERT_TRUE(cal.interpolating);

    VNACalibration direct = c.cal;
    direct.stimulus = target;
    QVector<double> calGrid;
    for (int i = 0; i < c.cal.stimulus.SweepPoints; ++i)
        calGrid << c.cal.stimulus.StartFreq + i * c.cal.stimulus.StepSize();
    const auto onTarget = [&](const CVector& v) {
        CVector out;
        for (int i = 0; i < target.SweepPoints; ++i)
            out << InterpolateArrayWithBandBreak(calGrid, v, target.StartFreq + i * target.StepSize());
        return out;
    };
    for (int k = 0; k < 10; ++k) {
        direct.MS[k] = onTarget(c.cal.MS[k]);
        direct.MS_HDR[k] = direct.MS[k];
    }
    direct.SwitchTermsFwd = onTarget(c.cal.SwitchTermsFwd);
    direct.SwitchTermsRev = onTarget(c.cal.SwitchTermsRev);
    direct.GammaFwd = onTarget(c.cal.GammaFwd);
    direct.GammaRev = onTarget(c.cal.GammaRev);
    direct.BuildCorrections(target);
    ASSERT_TRUE(direct.valid);
    ASSERT_FALSE(direct.interpolating);
    for (int k = 0; k < 12; ++k) {
        ASSERT_EQ(cal.ErrTerms[k].size(), 121);
        EXPECT_LT(oracle::MaxRelError(cal.ErrTerms[k], direct.ErrTerms[k], 1e-3), 1e-12) << k;
    }
}

// No switch terms at all: the thru is taken as measured, gF = gR = 0. With
// boxes that do not switch, that is exact.
TEST(SOLR, MissingSwitchTermsReadAsZero)
{
    const VNAStimulus s = synth::Linear(1e9, 3e9, 11);
    Boxes b;
    b.gF = b.gR = 0.0;
    VNACalibration cal = synth::TwoPortRecord(VNACalTypeSOLR, b, s, synth::Line(0.4e-9));
    cal.SwitchTermsFwd.clear();
    cal.SwitchTermsRev.clear();
    cal.GammaFwd.clear();
    cal.GammaRev.resize(3); // another length counts as none
    cal.BuildCorrections(s);
    ASSERT_TRUE(cal.valid);
    const TwelveTerms truth = b.Terms();
    for (int k = 0; k < 12; ++k) {
        for (int i = 0; i < 11; ++i) {
            EXPECT_LT(oracle::RelError(cal.ErrTerms[k][i], truth[k], 1e-3), 1e-12) << k << " at " << i;
        }
    }
}

} // namespace
