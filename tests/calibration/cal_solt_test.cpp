/*
 * Checks two-port twelve-term calibration, which keeps one set of error terms for normal data and
 * one for HDR data and merges the two corrected transmissions by signal level. Terms are built
 * from ten required standard measurements per set and two optional isolation ones, then applied to
 * raw S-parameters. Expected values come from scikit-rf fixtures, from ideal records whose
 * correction changes nothing, or from correcting one point at a time. A test builds first, sets
 * the valid flag through the peer and then applies, as an invalid record or a length mismatch
 * returns the raw data.
 */
#include "cal_solt.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QTemporaryDir>

#include "application_settings.h"
#include "cal_oracle.h"
#include "cal_record_peer.h"
#include "cal_twelve_term.h"
#include "interpolation.h"
#include "vna_calibration.h"

namespace {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;
using oracle::Stimulus;

using CalibrationPeer = VNACalibrationTestPeer;

const char* const kCases[] = {"solt_flush_iso", "solt_switch_terms", "solt_offset_thru", "solt_interpolating"};

// The load is checked with EXPECT because ASSERT returns without a value, which a function that
// returns a Case cannot do. A failed load is therefore reported, but the caller carries on.
oracle::Case Load(const char* name)
{
    oracle::Case c;
    QString error;
    EXPECT_TRUE(oracle::LoadCase(name, c, error)) << qPrintable(error);
    return c;
}

// The device's raw data of a fixture, normal and HDR.
SParametersRaw RawOf(const oracle::Table& dut)
{
    SParametersRaw raw;
    // The assignments below replace these vectors, so the final lengths are those of the fixture's
    // columns.
    raw.Resize(dut.Rows());
    raw.S11 = dut.Cplx("raw_S11");
    raw.S21 = dut.Cplx("raw_S21");
    raw.S12 = dut.Cplx("raw_S12");
    raw.S22 = dut.Cplx("raw_S22");
    raw.S11HDR = dut.Cplx("hdr_S11");
    raw.S21HDR = dut.Cplx("hdr_S21");
    raw.S12HDR = dut.Cplx("hdr_S12");
    raw.S22HDR = dut.Cplx("hdr_S22");
    return raw;
}

// Worst relative error of the corrected device, parameter by parameter.
double DeviceError(const SParameters& s, const oracle::Table& dut)
{
    double worst = 0.0;
    worst = std::max(worst, oracle::MaxRelError(s.S11, dut.Cplx("true_S11"), 1e-3));
    worst = std::max(worst, oracle::MaxRelError(s.S21, dut.Cplx("true_S21"), 1e-3));
    worst = std::max(worst, oracle::MaxRelError(s.S12, dut.Cplx("true_S12"), 1e-3));
    worst = std::max(worst, oracle::MaxRelError(s.S22, dut.Cplx("true_S22"), 1e-3));
    return worst;
}

// Columns E0 to E11 hold the normal terms and H0 to H11 the HDR terms, in the index order of the
// record. The caller picks the tolerance: 1e-12 on the calibration's own grid, 1e-9 where
// standards are interpolated.
void ExpectTerms(const VNACalibration& cal, const oracle::Table& terms, double tol, const QString& what)
{
    for (int k = 0; k < 12; ++k) {
        EXPECT_LT(oracle::MaxRelError(cal.ErrTerms[k], terms.Cplx(QString("E%1").arg(k)), 1e-3), tol)
            << qPrintable(what) << " term " << k;
        EXPECT_LT(oracle::MaxRelError(cal.ErrTermsHDR[k], terms.Cplx(QString("H%1").arg(k)), 1e-3), tol)
            << qPrintable(what) << " HDR term " << k;
    }
}

// Against scikit-rf on the calibration's own grid: both twelve-term sets, and
// a device measured through both sets comes back whatever the blend weight
// (its transmission falls below -35 dB).
TEST(SOLT, MatchesTheOracle)
{
    for (const char* name : kCases) {
        const oracle::Case c = Load(name);
        const oracle::Target& t = c.targets[0];
        // The build writes its terms into the record, so it works on a copy and the fixture stays
        // as loaded.
        VNACalibration cal = c.cal;
        ASSERT_TRUE(BuildCorrectionsSOLT(cal, t.stimulus)) << name;
        ExpectTerms(cal, t.terms, 1e-12, name);

        CalibrationPeer::SetValid(cal, true);
        const SParameters s = ApplyCorrectionsSOLT(cal, RawOf(t.dut));
        EXPECT_LT(DeviceError(s, t.dut), 1e-12) << name;
    }
}

// Interpolating targets inside a wider calibration: 1 to 2 GHz, and 9 to
// 11 GHz across the band break, against scikit-rf on the same interpolated
// standards.
TEST(SOLT, InterpolatingTargetsMatchTheOracle)
{
    const oracle::Case c = Load("solt_interpolating");
    ASSERT_EQ(c.targets.size(), 3);
    // Target 0 is the calibration's own grid, which the test above covers, so the loop starts at
    // 1.
    for (int k = 1; k < 3; ++k) {
        const oracle::Target& t = c.targets[k];
        VNACalibration cal = c.cal;
        ASSERT_TRUE(BuildCorrectionsSOLT(cal, t.stimulus));
        // The terms follow the target's point count, not that of the calibration.
        ASSERT_EQ(cal.ErrTerms[0].size(), t.stimulus.SweepPoints);
        ExpectTerms(cal, t.terms, 1e-9, QString("target %1").arg(k));
    }
}

// The standards were measured on the linear grid whatever the sweep type.
TEST(SOLT, LogAndSegmentCalibrationsReadTheLinearGrid)
{
    const oracle::Case c = Load("solt_flush_iso");
    const VNAStimulus target = c.targets[0].stimulus;
    VNACalibration linear = c.cal;
    ASSERT_TRUE(BuildCorrectionsSOLT(linear, target));

    VNACalibration log = c.cal;
    // Only the sweep type changes; the measured data stay the same. From 1 to 4 GHz, for example,
    // the middle point is 2.5 GHz on a linear grid but 2 GHz on a logarithmic one, so reading the
    // wrong grid would place the standards at other frequencies and change the terms.
    log.stimulus.SweepType = VNASweepTypeLog;
    VNACalibration segment = c.cal;
    segment.stimulus.SweepType = VNASweepTypeSegment;
    segment.stimulus.Segments = {{500e6, 2e9, 40}, {2e9, 18e9, 61}};
    for (VNACalibration* cal : {&log, &segment}) {
        ASSERT_TRUE(BuildCorrectionsSOLT(*cal, target));
        for (int k = 0; k < 12; ++k) {
            // Exact equality is meant: the sweep type must not alter a single step of the
            // calculation.
            EXPECT_EQ(cal->ErrTerms[k], linear.ErrTerms[k]) << k;
            EXPECT_EQ(cal->ErrTermsHDR[k], linear.ErrTermsHDR[k]) << k;
        }
    }
}

// Through a calibration file: measured standards come back in single
// precision, and the device with them.
TEST(SOLT, SurvivesACalibrationFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : kCases) {
        const oracle::Case c = Load(name);
        const QString path = dir.filePath(QString(name) + ".vnacal");
        {
            // The inner block destroys the writing settings object before another one opens the
            // same path for reading.
            ApplicationSettings s(path);
            c.cal.Save(s);
        }
        // A fresh record, so whatever the build uses below must have come through the file.
        VNACalibration back;
        bool ok = false;
        QString error;
        {
            ApplicationSettings s(path);
            back.Load(s, ok, error);
        }
        ASSERT_TRUE(ok) << name << " " << qPrintable(error);
        const oracle::Target& t = c.targets[0];
        ASSERT_TRUE(BuildCorrectionsSOLT(back, t.stimulus)) << name;
        CalibrationPeer::SetValid(back, true);
        // Single precision rounds by about 6e-8 relative, so the 1e-12 of the direct test is out
        // of reach and 1e-6 leaves room for the error to grow in the correction.
        EXPECT_LT(DeviceError(ApplyCorrectionsSOLT(back, RawOf(t.dut)), t.dut), 1e-6) << name;
    }
}

// A record of n points whose standards are the default ones (ideal short,
// open, load and a flush thru) measured perfectly.
VNACalibration IdealRecord(int n)
{
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOLT, 0);
    cal.stimulus = Stimulus(1e9, 3e9, n);
    // Short, open and load fill indices 0 to 2 and again 3 to 5. Indices 6 to 9 are S11, S21, S12
    // and S22 of the thru, which reflects 0 and transmits 1. The isolation entries 10 and 11 are
    // not set here, and the build then takes the leakage as zero.
    const cplx perfect[10] = {-1.0, 1.0, 0.0, -1.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0};
    for (int k = 0; k < 10; ++k) {
        cal.MS[k] = CVector(n, perfect[k]);
        cal.MS_HDR[k] = CVector(n, perfect[k]);
    }
    cal.loaded = true;
    return cal;
}

// The HDR values copy the normal ones, so blending cannot change a result unless a test alters
// them. The transmissions of 0.8 and 0.7 are about -1.9 and -3.1 dB, well above the blend band.
SParametersRaw SomeRaw(int n)
{
    SParametersRaw raw;
    raw.Resize(n);
    for (int i = 0; i < n; ++i) {
        raw.S11[i] = std::polar(0.3, 0.5 * i);
        raw.S21[i] = std::polar(0.8, -0.7 * i);
        raw.S12[i] = std::polar(0.7, -0.6 * i);
        raw.S22[i] = std::polar(0.2, 1.1 * i);
        raw.S11HDR[i] = raw.S11[i];
        raw.S21HDR[i] = raw.S21[i];
        raw.S12HDR[i] = raw.S12[i];
        raw.S22HDR[i] = raw.S22[i];
    }
    return raw;
}

TEST(SOLT, IdealStandardsAndFlushThruPassDataThrough)
{
    VNACalibration cal = IdealRecord(6);
    ASSERT_TRUE(BuildCorrectionsSOLT(cal, cal.stimulus));
    for (int k = 0; k < 12; ++k) {
        // Terms 3, 4, 9 and 10 multiply the signal and are 1 for a perfect instrument; the other
        // eight are error contributions and must vanish.
        const bool tracking = k == 3 || k == 4 || k == 9 || k == 10;
        for (const CVector* set : {&cal.ErrTerms[k], &cal.ErrTermsHDR[k]}) {
            ASSERT_EQ(set->size(), 6);
            for (const cplx& e : *set)
                EXPECT_LT(std::abs(e - cplx(tracking ? 1.0 : 0.0)), 1e-15) << k;
        }
    }
    CalibrationPeer::SetValid(cal, true);
    const SParametersRaw raw = SomeRaw(6);
    const SParameters s = ApplyCorrectionsSOLT(cal, raw);
    for (int i = 0; i < 6; ++i) {
        EXPECT_LT(std::abs(s.S11[i] - raw.S11[i]), 1e-15) << i;
        EXPECT_LT(std::abs(s.S21[i] - raw.S21[i]), 1e-15) << i;
        EXPECT_LT(std::abs(s.S12[i] - raw.S12[i]), 1e-15) << i;
        EXPECT_LT(std::abs(s.S22[i] - raw.S22[i]), 1e-15) << i;
    }
}

TEST(SOLT, WithoutIsolationTheLeakageIsZero)
{
    const oracle::Case c = Load("solt_flush_iso");
    const VNAStimulus target = c.targets[0].stimulus;
    VNACalibration with = c.cal;
    ASSERT_TRUE(BuildCorrectionsSOLT(with, target));
    const int n = target.SweepPoints;

    VNACalibration without = c.cal;
    without.MS[10].clear();
    without.MS[11].clear();
    // Both wrong lengths are tried here, while the normal set above has its isolation emptied.
    // Isolation is optional, so the build must still succeed, unlike with a wrong length in
    // indices 0 to 9.
    without.MS_HDR[10].resize(n - 1); // another length counts as none
    without.MS_HDR[11].resize(n + 1);
    ASSERT_TRUE(BuildCorrectionsSOLT(without, target));
    for (const auto* set : {without.ErrTerms, without.ErrTermsHDR}) {
        for (int k : {5, 11}) {
            ASSERT_EQ(set[k].size(), n);
            for (const cplx& e : set[k])
                EXPECT_EQ(e, cplx(0.0)) << k;
        }
    }
    // Port terms unchanged; transmission tracking now carries the leakage:
    // (m21 - 0) in place of (m21 - e30).
    for (int i = 0; i < n; ++i) {
        // The leakage enters only the transmission tracking, so the other terms must match bit for
        // bit.
        for (int k : {0, 1, 2, 3, 6, 7, 8, 9})
            EXPECT_EQ(without.ErrTerms[k][i], with.ErrTerms[k][i]) << k;
        // The raw standards can be indexed by i directly because this target is the calibration's
        // own grid. With m21 = 0.9 and a leakage of 0.001, the tracking grows by 0.9 / 0.899,
        // about 1.0011.
        const cplx m21 = c.cal.MS[7][i];
        const cplx m12 = c.cal.MS[8][i];
        EXPECT_LT(oracle::RelError(without.ErrTerms[4][i], with.ErrTerms[4][i] * m21 / (m21 - c.cal.MS[10][i]), 0),
                  1e-12);
        EXPECT_LT(oracle::RelError(without.ErrTerms[10][i], with.ErrTerms[10][i] * m12 / (m12 - c.cal.MS[11][i]), 0),
                  1e-12);
    }
}

TEST(SOLT, BlendByTheNormalLevel)
{
    // The magnitude 0.02 is about -34 dB, inside the blend band itself, so a weight taken from the
    // HDR value would show up in the cases below.
    const cplx hdr = std::polar(0.02, 1.0);
    const auto at = [](double db, double phase) { return std::polar(std::pow(10.0, db / 20.0), phase); };
    // The HDR weight rises linearly in dB from 0 at -25 to 1 at -35. At -32 dB it is (32 - 25) /
    // 10 = 0.7. An exact zero has no finite level in dB and must still give the HDR value.
    const struct {
        const char* what;
        cplx normal;
        cplx expected;
    } cases[] = {
        {"-20 dB: normal", at(-20, 0.5), at(-20, 0.5)},
        {"-24.9 dB: normal", at(-24.9, 0.5), at(-24.9, 0.5)},
        {"-30 dB: half and half", at(-30, 0.5), InterpolateCplx(at(-30, 0.5), hdr, 0.5)},
        {"-32 dB: 70 % HDR", at(-32, 0.5), InterpolateCplx(at(-32, 0.5), hdr, 0.7)},
        {"just below -35 dB: HDR", at(-35.0001, 0.5), hdr},
        {"-60 dB: HDR", at(-60, 0.5), hdr},
        {"exactly 0: HDR", 0.0, hdr},
    };
    for (const auto& c : cases) {
        const cplx got = BlendHDR(c.normal, hdr);
        EXPECT_LT(std::abs(got - c.expected), 1e-15) << c.what;
    }

    // Through the correction: S21 and S12 blend each by their own normal
    // level; S11 and S22 never blend.
    VNACalibration cal = IdealRecord(4);
    ASSERT_TRUE(BuildCorrectionsSOLT(cal, cal.stimulus));
    CalibrationPeer::SetValid(cal, true);
    SParametersRaw raw = SomeRaw(4);
    const double s21db[4] = {-20, -30, -36, -300};
    for (int i = 0; i < 4; ++i) {
        // The last point is an exact zero, so its -300 dB entry is not used. The others lie above,
        // inside and below the blend band.
        raw.S21[i] = i == 3 ? cplx(0.0) : at(s21db[i], 0.3 * i);
        // S12 stays at -10 dB while its HDR value differs strongly, so S12 must remain normal even
        // where S21 switches to HDR.
        raw.S12[i] = at(-10, -0.2 * i);
        raw.S21HDR[i] = std::polar(0.03, 2.0 + i);
        raw.S12HDR[i] = std::polar(0.5, 1.0 - i);
        // Reflections of 0.9 in the HDR data, against 0.3 and 0.2 in the normal data, would be
        // seen at once if S11 or S22 were blended.
        raw.S11HDR[i] = raw.S22HDR[i] = cplx(0.9, 0.0);
    }
    // An ideal record corrects nothing, so the results can be compared with a blend of the raw
    // values.
    const SParameters s = ApplyCorrectionsSOLT(cal, raw);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(std::abs(s.S21[i] - BlendHDR(raw.S21[i], raw.S21HDR[i])), 1e-15) << i;
        EXPECT_LT(std::abs(s.S12[i] - raw.S12[i]), 1e-15) << i;
        EXPECT_LT(std::abs(s.S11[i] - raw.S11[i]), 1e-15) << i;
        EXPECT_LT(std::abs(s.S22[i] - raw.S22[i]), 1e-15) << i;
    }
    // These four checks name the expected mix without calling BlendHDR, so an error in that
    // function cannot hide on both sides of the comparison.
    EXPECT_LT(std::abs(s.S21[0] - raw.S21[0]), 1e-15);
    EXPECT_LT(std::abs(s.S21[1] - InterpolateCplx(raw.S21[1], raw.S21HDR[1], 0.5)), 1e-15);
    EXPECT_LT(std::abs(s.S21[2] - raw.S21HDR[2]), 1e-15);
    EXPECT_LT(std::abs(s.S21[3] - raw.S21HDR[3]), 1e-15);
}

// Terms that differ from point to point and between the sets, over several
// correction blocks, with the transmission level wandering across the blend
// band: every point equals its own one-point correction and blend.
TEST(SOLT, EveryPointBlendsItsOwnHDRResult)
{
    const int n = 700;
    VNACalibration cal = IdealRecord(n);
    ASSERT_TRUE(BuildCorrectionsSOLT(cal, cal.stimulus));
    CalibrationPeer::SetValid(cal, true);
    // The built terms are overwritten in place, which keeps their lengths and so keeps the
    // correction active. The phase depends on i and k, so using a neighbouring point or the wrong
    // term changes the result.
    for (int k = 0; k < 12; ++k) {
        const bool tracking = k == 3 || k == 4 || k == 9 || k == 10;
        for (int i = 0; i < n; ++i) {
            const cplx e = std::polar(tracking ? 0.9 : 0.05, 0.37 * i + k);
            cal.ErrTerms[k][i] = e;
            cal.ErrTermsHDR[k][i] = e * std::polar(1.02, 0.01 * k);
        }
    }
    SParametersRaw raw = SomeRaw(n);
    // Odd runs of 50 points swing between -10 and -50 dB. Even runs stay at -12 dB with -45 dB at
    // multiples of 17: point 17 is low, while 16 and 18 are high.
    for (int i = 0; i < n; ++i) {
        // Runs of high and low points, and single low points among high ones.
        const double db = (i / 50) % 2 ? -10.0 - 40.0 * std::sin(0.05 * i) * std::sin(0.05 * i)
                                       : (i % 17 == 0 ? -45.0 : -12.0);
        raw.S21[i] = std::polar(std::pow(10.0, db / 20.0), 0.3 * i);
        // S12 lies 3 dB below S21, so the two reach the blend band at different points and need
        // separate weights.
        raw.S12[i] = std::polar(std::pow(10.0, (db - 3.0) / 20.0), -0.2 * i);
        raw.S21HDR[i] = raw.S21[i] * cplx(1.0, 0.01);
        raw.S12HDR[i] = raw.S12[i] * cplx(1.0, -0.01);
    }
    const SParameters s = ApplyCorrectionsSOLT(cal, raw);
    ASSERT_EQ(s.S21.size(), n);
    int blended = 0;
    for (int i = 0; i < n; ++i) {
        // The reference corrects point i alone with each term set and blends afterwards. Blending
        // raw values before the correction would mix data that belong to different terms.
        const SParamPoint normal = CorrectTwelveTerm(TwelveTermsAt(cal.ErrTerms, i),
                                                     {raw.S11[i], raw.S21[i], raw.S12[i], raw.S22[i]});
        const SParamPoint hdr = CorrectTwelveTerm(TwelveTermsAt(cal.ErrTermsHDR, i),
                                                  {raw.S11HDR[i], raw.S21HDR[i], raw.S12HDR[i], raw.S22HDR[i]});
        // Compared bit for bit, so correcting in blocks must do the same arithmetic as the
        // one-point function.
        EXPECT_EQ(s.S11[i], normal.S11) << i;
        EXPECT_EQ(s.S22[i], normal.S22) << i;
        EXPECT_EQ(s.S21[i], BlendHDR(normal.S21, hdr.S21)) << i;
        EXPECT_EQ(s.S12[i], BlendHDR(normal.S12, hdr.S12)) << i;
        blended += s.S21[i] != normal.S21;
    }
    // More than 50 points must be blended and more than 50 left normal; otherwise the comparison
    // would exercise one path only.
    EXPECT_GT(blended, 50);
    EXPECT_LT(blended, n - 50);
}

TEST(SOLT, IncompleteStandardsBuildNothing)
{
    const int n = 8;
    struct Change {
        const char* what;
        bool hdr;
        int index;
        int length;
    };
    const Change changes[] = {
        {"MS_HDR7 one point short", true, 7, n - 1},
        {"MS0 empty", false, 0, 0},
        {"MS9 one point long", false, 9, n + 1},
        {"MS_HDR3 empty", true, 3, 0},
    };
    for (const auto& c : changes) {
        VNACalibration cal = IdealRecord(n);
        // The successful build fills both sets, so the checks below show that a failure empties
        // them.
        ASSERT_TRUE(BuildCorrectionsSOLT(cal, cal.stimulus));
        (c.hdr ? cal.MS_HDR : cal.MS)[c.index].resize(c.length);
        EXPECT_FALSE(BuildCorrectionsSOLT(cal, cal.stimulus)) << c.what;
        // Both sets must be emptied even though just one vector of one set has the wrong length;
        // terms left in the other set would belong to an earlier build.
        for (int k = 0; k < 12; ++k) {
            EXPECT_TRUE(cal.ErrTerms[k].isEmpty()) << c.what;
            EXPECT_TRUE(cal.ErrTermsHDR[k].isEmpty()) << c.what;
        }
    }
}

TEST(SOLT, TargetPointCounts)
{
    for (int points : {1, 0, -2}) {
        VNACalibration cal = IdealRecord(5);
        ASSERT_TRUE(BuildCorrectionsSOLT(cal, cal.stimulus));
        VNAStimulus target = Stimulus(1.5e9, 2.5e9, 3);
        // Set after construction so that zero and negative counts reach the build. They succeed
        // with empty terms, replacing the five-point terms built just before.
        target.SweepPoints = points;
        EXPECT_TRUE(BuildCorrectionsSOLT(cal, target)) << points;
        for (int k = 0; k < 12; ++k) {
            EXPECT_EQ(cal.ErrTerms[k].size(), std::max(points, 0)) << points;
            EXPECT_EQ(cal.ErrTermsHDR[k].size(), std::max(points, 0)) << points;
        }
    }
}

TEST(SOLT, RawOrTermsOfAnotherLengthPassThrough)
{
    VNACalibration cal = IdealRecord(10);
    ASSERT_TRUE(BuildCorrectionsSOLT(cal, cal.stimulus));
    CalibrationPeer::SetValid(cal, true);
    const auto expectRaw = [&](const VNACalibration& c, const SParametersRaw& raw, const char* what) {
        const SParameters s = ApplyCorrectionsSOLT(c, raw);
        EXPECT_EQ(s.S11, raw.S11) << what;
        EXPECT_EQ(s.S21, raw.S21) << what;
        EXPECT_EQ(s.S12, raw.S12) << what;
        EXPECT_EQ(s.S22, raw.S22) << what;
    };
    const SParametersRaw good = SomeRaw(10);
    // Shorter or longer raw vectors, normal or HDR.
    CVector SParametersRaw::*const members[] = {&SParametersRaw::S11,    &SParametersRaw::S21,
                                                &SParametersRaw::S12,    &SParametersRaw::S22,
                                                &SParametersRaw::S11HDR, &SParametersRaw::S21HDR,
                                                &SParametersRaw::S12HDR, &SParametersRaw::S22HDR};
    for (auto member : members) {
        for (int len : {9, 11}) {
            // A new copy for each round, so exactly one of the eight vectors has the wrong length.
            // One bad vector, HDR included, must keep the whole set raw.
            SParametersRaw raw = good;
            (raw.*member).resize(len);
            expectRaw(cal, raw, "raw vector");
        }
    }
    expectRaw(cal, SomeRaw(20), "a longer sweep");

    // Term vectors of unequal lengths.
    for (int k : {0, 5, 11}) {
        for (bool hdr : {false, true}) {
            // The record stays marked valid here, so the length check alone has to stop the
            // correction.
            VNACalibration odd = cal;
            (hdr ? odd.ErrTermsHDR : odd.ErrTerms)[k].resize(9);
            expectRaw(odd, good, hdr ? "HDR term" : "term");
        }
    }

    VNACalibration invalid = cal;
    // All lengths match in this case, so the flag alone decides that the data stay raw.
    CalibrationPeer::SetValid(invalid, false);
    expectRaw(invalid, good, "not valid");
}

} // namespace
