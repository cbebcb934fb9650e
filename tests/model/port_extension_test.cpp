/*
 * Checks the correction for port delay and loss, and how its settings are stored. A known
 * S-parameter value goes through ApplyPortExtension and is compared with the factor worked out by
 * hand: reflections get a port's effect twice, transmissions get that of each port once. Further
 * tests compare a sweep corrected in parts with one corrected in a single pass, bit for bit. The
 * record tests cover the default state, an exact save and load, and loading from a file that lacks
 * most keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <limits>

#include <QSettings>
#include <QTemporaryDir>

#include "application_settings.h"
#include "vna_meas.h"
#include "vna_port_extension.h"

namespace {

using cplx = std::complex<double>;

// Converts decibels to an amplitude ratio, hence 20 and not 10. Positive values give factors above
// 1, since the correction restores what the loss took away.
double dB(double v)
{
    return std::pow(10.0, v / 20.0);
}

VNAStimulus AtFrequency(double f)
{
    // Equal start and stop with one point puts the whole grid at f, so a case is judged at exactly
    // one frequency.
    VNAStimulus s;
    s.StartFreq = f;
    s.StopFreq = f;
    s.SweepPoints = 1;
    return s;
}

SParameters OnePoint(cplx v)
{
    SParameters s;
    s.S11 = {v};
    s.S21 = {v};
    s.S12 = {v};
    s.S22 = {v};
    return s;
}

void ExpectFactor(const cplx& got, const cplx& before, const cplx& factor, const char* what,
                  const char* param)
{
    const cplx expected = before * factor;
    // The tolerance follows the magnitude of the whole number, so a part that is nearly 0 after a
    // rotation is not held to its own tiny size. The small constant covers an expected value of 0.
    EXPECT_NEAR(got.real(), expected.real(), 1e-9 * std::abs(expected) + 1e-15) << what << " " << param;
    EXPECT_NEAR(got.imag(), expected.imag(), 1e-9 * std::abs(expected) + 1e-15) << what << " " << param;
}

// Loss point setters, port p = 0 or 1.
void Point1(VNAPortExtension& e, int p, double lossDb, double freq)
{
    e.IncludePoint1[p] = true;
    e.LossPoint1[p] = lossDb;
    e.FreqPoint1[p] = freq;
}

void Point2(VNAPortExtension& e, int p, double lossDb, double freq)
{
    e.IncludePoint2[p] = true;
    e.LossPoint2[p] = lossDb;
    e.FreqPoint2[p] = freq;
}

} // namespace

TEST(PortExtension, Corrections)
{
    const cplx j(0, 1);
    struct Case {
        const char* what;
        VNAPortExtension ext;
        double f;
        cplx s11, s21, s22; // expected factors; S12 turns like S21
    };
    auto ext = [] { return VNAPortExtension(); };
    std::vector<Case> cases;
    {
        VNAPortExtension e = ext();
        // 1 ns at 1 GHz is one full turn, so nothing changes. At 1.25 GHz it is 450 degrees one
        // way, a factor of j, and 900 degrees both ways, a factor of -1.
        e.Delay[0] = 1e-9;
        cases.push_back({"1 ns on port 1 at 1 GHz", e, 1e9, 1.0, 1.0, 1.0});
        cases.push_back({"1 ns on port 1 at 1.25 GHz", e, 1.25e9, -1.0, j, 1.0});
        e.Delay[0] = 0.0;
        e.Delay[1] = 1e-9;
        cases.push_back({"1 ns on port 2 at 1.25 GHz", e, 1.25e9, 1.0, j, -1.0});
    }
    {
        VNAPortExtension e = ext();
        // With one point the loss grows with the square root of frequency: 1 dB at 1 GHz becomes 2
        // dB at 4 GHz for one passage and 4 dB for a reflection.
        Point1(e, 0, 1.0, 1e9);
        cases.push_back({"one point on port 1", e, 4e9, dB(4), dB(2), 1.0});
        VNAPortExtension e2 = ext();
        Point1(e2, 1, 1.0, 1e9);
        cases.push_back({"one point on port 2", e2, 4e9, 1.0, dB(2), dB(4)});
    }
    {
        VNAPortExtension e = ext();
        Point1(e, 0, 1.0, 1e9);
        // Two points set the exponent: log(2/1) / log(4/1) = 0.5. At 16 GHz this gives 1 dB *
        // 16^0.5 = 4 dB one way and 8 dB both ways.
        Point2(e, 0, 2.0, 4e9);
        cases.push_back({"two points", e, 16e9, dB(8), dB(4), 1.0});
    }
    {
        VNAPortExtension e = ext();
        // The second point refines the law of the first; without Point1 it is ignored and no loss
        // is corrected.
        Point2(e, 0, 3.0, 2e9);
        Point2(e, 1, 3.0, 2e9);
        cases.push_back({"Point2 without Point1", e, 4e9, 1.0, 1.0, 1.0});
    }
    {
        VNAPortExtension e = ext();
        // The DC loss does not depend on frequency and applies to both ports: a reflection passes
        // one port twice and a transmission passes both once, so each factor is 2 * 0.5 = 1 dB.
        e.LossDC = 0.5;
        cases.push_back({"DC loss", e, 3e9, dB(1), dB(1), dB(1)});
        e.VelocityFactor = 0.1;
        cases.push_back({"velocity factor has no effect", e, 3e9, dB(1), dB(1), dB(1)});
    }
    {
        // No finite power law through both points: the one-point law of Point1.
        VNAPortExtension e = ext();
        Point1(e, 0, 1.0, 1e9);
        // Equal frequencies make the divisor log(f2/f1) zero, and a zero loss has no finite
        // logarithm, so no exponent can be found in these cases.
        Point2(e, 0, 2.0, 1e9);
        cases.push_back({"equal loss-point frequencies", e, 4e9, dB(4), dB(2), 1.0});
        Point2(e, 0, 0.0, 2e9);
        cases.push_back({"zero loss at Point2", e, 4e9, dB(4), dB(2), 1.0});
        // The one-point law of a 0 dB point is 0 dB at all frequencies, so the factors are 1.
        Point1(e, 0, 0.0, 1e9);
        Point2(e, 0, 2.0, 4e9);
        cases.push_back({"zero loss at Point1", e, 4e9, 1.0, 1.0, 1.0});
    }
    const cplx v(0.3, -0.4);
    for (const Case& c : cases) {
        SParameters s = OnePoint(v);
        // Enabled is false in a fresh record and no case sets it, yet the corrections apply: the
        // caller decides whether to call this at all.
        ApplyPortExtension(s, AtFrequency(c.f), c.ext);
        ExpectFactor(s.S11[0], v, c.s11, c.what, "S11");
        ExpectFactor(s.S21[0], v, c.s21, c.what, "S21");
        ExpectFactor(s.S12[0], v, c.s21, c.what, "S12");
        ExpectFactor(s.S22[0], v, c.s22, c.what, "S22");
    }
}

TEST(PortExtension, PointsFollowTheLinearGrid)
{
    // Segment sweep: still the linear grid of StartFreq, StopFreq and SweepPoints.
    VNAStimulus stim;
    stim.SweepType = VNASweepTypeSegment;
    // The segment frequencies differ from the grid in value and in count, so using them would give
    // other phases than the 1, 1.25 and 1.5 GHz expected below.
    stim.Segments = {{5e9, 6e9, 2}};
    stim.StartFreq = 1e9;
    stim.StopFreq = 1.5e9;
    stim.SweepPoints = 3;
    VNAPortExtension e;
    e.Delay[0] = 1e-9;
    SParameters s;
    s.S11 = s.S21 = s.S12 = s.S22 = {1.0, 1.0, 1.0};
    ApplyPortExtension(s, stim, e);
    EXPECT_NEAR(std::abs(s.S11[0] - 1.0), 0.0, 1e-12);             // 720 degrees
    EXPECT_NEAR(std::abs(s.S11[1] - (-1.0)), 0.0, 1e-12);          // 900 degrees
    EXPECT_NEAR(std::abs(s.S21[1] - cplx(0.0, 1.0)), 0.0, 1e-12);  // 450 degrees
    EXPECT_NEAR(std::abs(s.S11[2] - 1.0), 0.0, 1e-12);             // 1080 degrees
}

// Parts of a sweep, wherever they start, give the bits of the whole pass
// (the phasors between anchors are turned, not computed).
TEST(PortExtension, PartsGiveTheBitsOfTheWholeSweep)
{
    VNAStimulus stim;
    stim.StartFreq = 1e9;
    stim.StopFreq = 6e9;
    stim.SweepPoints = 1001;
    VNAPortExtension e;
    e.Delay[0] = 0.1e-9;
    e.Delay[1] = 0.37e-9;
    Point1(e, 0, 0.4, 2e9);
    Point2(e, 0, 0.9, 5e9);
    e.LossDC = 0.1;
    SParameters whole;
    whole.Resize(stim.SweepPoints);
    for (int i = 0; i < stim.SweepPoints; ++i) {
        // Some values vary with the index, so a part that corrects the wrong points cannot match
        // the whole pass.
        whole.S11[i] = {0.5 + 1e-4 * i, -0.25};
        whole.S21[i] = {0.9, 1e-3 * i};
        whole.S12[i] = {-0.1, 0.3};
        whole.S22[i] = {0.2, 0.2 - 1e-4 * i};
    }
    // The copy must be taken before the next call, which corrects whole in place.
    SParameters parts = whole;
    ApplyPortExtension(whole, stim, e);
    // Starts on and between anchors, an empty part, and one past the end.
    const int bounds[] = {0, 64, 64, 100, 129, 640, 999, 1200};
    // Neighbouring bounds form ranges whose end is excluded; otherwise a shared point such as 100
    // would be corrected twice. The last range is cut at the 1001 points of the sweep.
    for (std::size_t k = 0; k + 1 < std::size(bounds); ++k)
        ApplyPortExtension(parts, stim, e, bounds[k], bounds[k + 1]);
    // Comparing memory is stricter than ==, which would treat 0 and -0 as equal.
    for (VNATraceMeas m : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22})
        EXPECT_EQ(std::memcmp(parts.GetSParam(m).constData(), whole.GetSParam(m).constData(),
                              sizeof(cplx) * std::size_t(stim.SweepPoints)),
                  0)
            << m;
}

TEST(PortExtension, InfinitiesSurviveTheProduct)
{
    const double inf = std::numeric_limits<double>::infinity();
    VNAPortExtension e;
    e.Delay[0] = 0.1e-9; // 72 degrees on S11 at 1 GHz
    // In the plain product one part becomes infinity minus infinity, which is NaN. The magnitude
    // is still infinite as long as the other part is, and that is what must hold.
    SParameters s = OnePoint(cplx(inf, inf));
    ApplyPortExtension(s, AtFrequency(1e9), e);
    EXPECT_TRUE(std::isinf(std::abs(s.S11[0])));
}

TEST(VNAPortExtensionRecord, ClearedState)
{
    VNAPortExtension e;
    EXPECT_FALSE(e.Enabled);
    EXPECT_EQ(e.VelocityFactor, 1.0);
    EXPECT_EQ(e.LossDC, 0.0);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(e.Delay[p], 0.0);
        EXPECT_FALSE(e.IncludePoint1[p]);
        EXPECT_FALSE(e.IncludePoint2[p]);
        // The loss frequencies start at 1 GHz rather than 0, which leaves a usable divisor when a
        // point is switched on before its frequency is set.
        EXPECT_EQ(e.FreqPoint1[p], 1e9);
        EXPECT_EQ(e.FreqPoint2[p], 1e9);
        EXPECT_EQ(e.LossPoint1[p], 0.0);
        EXPECT_EQ(e.LossPoint2[p], 0.0);
    }
}

TEST(VNAPortExtensionRecord, RoundTripIsExactAndKeysAlternatePorts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pe.ini");
    VNAPortExtension e;
    e.Enabled = true;
    e.VelocityFactor = 0.0; // outside the dialog's range
    // Long fractions, thirds and very small numbers need all digits of a double, so the exact
    // comparisons after loading detect any shortened text form.
    e.Delay[0] = -1.2345678901234567e-9;
    e.Delay[1] = 3.3e-6;
    e.IncludePoint1[0] = true;
    e.IncludePoint1[1] = false;
    e.FreqPoint1[0] = 0.1;
    e.FreqPoint1[1] = 123456789.123;
    e.LossPoint1[0] = -3.75;
    e.LossPoint1[1] = 1e-17;
    e.IncludePoint2[0] = false;
    e.IncludePoint2[1] = true;
    e.FreqPoint2[0] = 77e9;
    e.FreqPoint2[1] = 1.0 / 3.0;
    e.LossPoint2[0] = 99.5;
    e.LossPoint2[1] = -0.1;
    e.LossDC = 2.0 / 3.0;
    {
        ApplicationSettings settings(path);
        settings.BeginGroup("Channel");
        e.Save(settings);
        settings.EndGroup();
    }
    VNAPortExtension back;
    {
        ApplicationSettings settings(path);
        settings.BeginGroup("Channel");
        back.Load(settings);
        settings.EndGroup();
    }
    EXPECT_EQ(back.Enabled, e.Enabled);
    EXPECT_EQ(back.VelocityFactor, e.VelocityFactor);
    EXPECT_EQ(back.LossDC, e.LossDC);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(back.Delay[p], e.Delay[p]) << p;
        EXPECT_EQ(back.IncludePoint1[p], e.IncludePoint1[p]) << p;
        EXPECT_EQ(back.FreqPoint1[p], e.FreqPoint1[p]) << p;
        EXPECT_EQ(back.LossPoint1[p], e.LossPoint1[p]) << p;
        EXPECT_EQ(back.IncludePoint2[p], e.IncludePoint2[p]) << p;
        EXPECT_EQ(back.FreqPoint2[p], e.FreqPoint2[p]) << p;
        EXPECT_EQ(back.LossPoint2[p], e.LossPoint2[p]) << p;
    }

    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup("Channel/PortExtension");
    // Three common keys (Enabled, VelocityFactor, LossDC) plus seven for each of the two ports
    // make 17.
    EXPECT_EQ(ini.childKeys().size(), 17);
    // Ports and points count from 1 in the keys and ports from 0 in the arrays, so DelayPort2 is
    // Delay[1] and LossPort1Point2 is LossPoint2[0].
    EXPECT_EQ(ini.value("DelayPort2").toDouble(), 3.3e-6);
    EXPECT_EQ(ini.value("IncludePort1Point1").toBool(), true);
    EXPECT_EQ(ini.value("IncludePort2Point2").toBool(), true);
    EXPECT_EQ(ini.value("FreqPort2Point1").toDouble(), 123456789.123);
    EXPECT_EQ(ini.value("LossPort1Point2").toDouble(), 99.5);
}

TEST(VNAPortExtensionRecord, LoadKeepsAbsentKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pe.ini");
    {
        QSettings ini(path, QSettings::IniFormat);
        // The file holds a single key. Load must take that one and leave the other fields as they
        // were, whether set below or still at their defaults.
        ini.setValue("PortExtension/Enabled", true);
    }
    VNAPortExtension e;
    e.Delay[1] = 5e-9;
    e.LossDC = -1.0;
    e.IncludePoint2[0] = true;
    ApplicationSettings settings(path);
    e.Load(settings);
    EXPECT_TRUE(e.Enabled);
    EXPECT_EQ(e.Delay[1], 5e-9);
    EXPECT_EQ(e.LossDC, -1.0);
    EXPECT_TRUE(e.IncludePoint2[0]);
    EXPECT_EQ(e.VelocityFactor, 1.0);
    EXPECT_EQ(e.FreqPoint1[0], 1e9);
}
