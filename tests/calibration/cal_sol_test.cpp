/*
 * Checks one-port calibration: solving three error terms at each frequency from a measured short,
 * open and load, then turning raw reflections back into those of the device. Most tests send known
 * reflections through a synthetic error box, build terms from the resulting record and expect the
 * box or the device back. Tests that apply a correction build the terms first and then set the
 * valid flag through the peer, because a record without that flag leaves the data raw. Other cases
 * cover the 3x3 inversion, singular points, odd target sizes, wrong vector lengths and scikit-rf
 * reference fixtures.
 */
#include "cal_sol.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cal_one_port.h"
#include "cal_oracle.h"
#include "cal_record_peer.h"
#include "vna_calibration.h"

namespace {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;
using oracle::Stimulus;

using CalibrationPeer = VNACalibrationTestPeer;

TEST(InvertMatrix3x3, InvertsComplexMatrices)
{
    // Each matrix is nine entries by rows, so entry (r, c) is a[3 * r + c]. The third mixes
    // magnitudes from 1e-3 to 2e3, to show up an inversion that loses small entries next to large
    // ones.
    const cplx matrices[][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},
        {{2, 1}, {0, -1}, 3, {0.5, 0.5}, {-1, 2}, {0, 1}, 4, {1, 1}, {-2, -3}},
        {{1e-3, 0}, {0, 2e3}, 1, {5, -5}, {0.1, 0}, {0, 1e-2}, {1, 1}, {-1, 1}, {7, 0}},
        {1, {-0.3, 0.4}, {0.6, 0.8}, 1, {0.2, -0.1}, {-0.5, 0}, 1, 0, -0.0}, // a solver row shape
    };
    for (const auto& a : matrices) {
        cplx out[9];
        ASSERT_TRUE(InvertMatrix_3x3(a, out));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Row r of a times column c of out must give the identity. Testing the definition
                // of an inverse needs no inverse worked out by hand.
                const cplx p = a[3 * r] * out[c] + a[3 * r + 1] * out[3 + c] + a[3 * r + 2] * out[6 + c];
                EXPECT_LT(std::abs(p - cplx(r == c ? 1.0 : 0.0)), 1e-12) << r << c;
            }
        }
    }
}

TEST(InvertMatrix3x3, SingularLeavesOutputUntouched)
{
    // Small integer entries keep the products exact, so the determinant cancels to exactly 0 and
    // not to a rounding remainder. For the first matrix it is 6 - 2(18 - 6i) + 3(10 - 4i) = 0.
    const cplx singular[][9] = {
        {1, 2, 3, 2, 4, 6, {0, 1}, 5, 9},               // rows 1 and 2 dependent
        {{1, 1}, 2, 0, {1, 1}, 2, 0, 3, 4, 5},          // equal rows
        {0, 0, 0, 1, 2, 3, 4, 5, 6},                    // a zero row
    };
    for (const auto& a : singular) {
        cplx out[9];
        // The fill value occurs in none of the inputs, so the exact comparison below also catches
        // a partial write made before the failure was noticed.
        for (auto& o : out)
            o = cplx(7, -7);
        EXPECT_FALSE(InvertMatrix_3x3(a, out));
        for (const auto& o : out)
            EXPECT_EQ(o, cplx(7, -7));
    }
}

// A SOL record of n points from 1 to 2 GHz with ideal model standards (the
// default standard under each step), measured through a fixed error box.
struct BoxCase {
    cplx e00{0.1, 0.0};
    cplx e11{0.0, 0.2};
    cplx e10e01{0.9, 0.0};

    // The load (0) reads e00 alone, 0.1. The short (-1) reads 0.1 - 0.9 / (1 + 0.2i), about -0.765
    // + 0.173i. With |e11| = 0.2 the denominator stays at 0.8 or more in magnitude for any |a| up
    // to 1.
    cplx Measure(cplx a) const { return e00 + e10e01 * a / (1.0 - e11 * a); }

    // The port counts from 0: 0 corrects S11 and 1 corrects S22. The box does not depend on
    // frequency, so the record must give the same three terms at any target frequency in its
    // range.
    VNACalibration Record(int n, int port = 0) const
    {
        VNACalibration cal;
        cal.SetCalType(VNACalTypeSOL, port);
        cal.stimulus = Stimulus(1e9, 2e9, n);
        const cplx ideal[3] = {-1.0, 1.0, 0.0};
        for (int k = 0; k < 3; ++k)
            cal.OnePortMS[k] = CVector(n, Measure(ideal[k]));
        cal.loaded = true;
        return cal;
    }
};

SParametersRaw RawOnePort(int n, const CVector& port1, const CVector& port2)
{
    SParametersRaw raw;
    raw.Resize(n);
    for (int i = 0; i < n; ++i) {
        // value(i) gives zero past the end of a shorter vector. S21 and S12 are non-zero at every
        // point, which lets a test tell a cleared result from a raw one.
        raw.S11[i] = port1.value(i);
        raw.S21[i] = cplx(0.3, 0.1 * i);
        raw.S12[i] = cplx(-0.2, 0.05 * i);
        raw.S22[i] = port2.value(i);
    }
    return raw;
}

TEST(SOL, ErrorBoxComesBack)
{
    const BoxCase box;
    VNACalibration cal = box.Record(11);
    ASSERT_TRUE(BuildCorrectionsSOL(cal, cal.stimulus));
    // The sizes are asserted before the loop below indexes up to 10; a shorter vector would be
    // read out of range.
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(cal.OnePortErrTerms[k].size(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_LT(std::abs(cal.OnePortErrTerms[0][i] - box.e00), 1e-12) << i;
        EXPECT_LT(std::abs(cal.OnePortErrTerms[1][i] - box.e11), 1e-12) << i;
        EXPECT_LT(std::abs(cal.OnePortErrTerms[2][i] - box.e10e01), 1e-12) << i;
    }

    // Any device's actual reflection back from its measured value.
    CVector device, measured;
    // Magnitudes run from 0.05 to 0.95 while the phase turns 0.7 rad per point, so the reflections
    // spread over the unit disc.
    for (int i = 0; i < 11; ++i) {
        device << std::polar(0.05 + 0.09 * i, 0.7 * i);
        measured << box.Measure(device.last());
    }
    CalibrationPeer::SetValid(cal, true);
    // The same data go in as S22, so the zero expected there shows that the other port is cleared
    // and not passed on.
    const SParameters s = ApplyCorrectionsSOL(cal, RawOnePort(11, measured, measured));
    ASSERT_EQ(s.S11.size(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_LT(std::abs(s.S11[i] - device[i]), 1e-12) << i;
        EXPECT_EQ(s.S21[i], cplx(0.0));
        EXPECT_EQ(s.S12[i], cplx(0.0));
        EXPECT_EQ(s.S22[i], cplx(0.0));
    }

    // Not valid: the raw S-parameters.
    CalibrationPeer::SetValid(cal, false);
    const SParametersRaw r = RawOnePort(11, measured, measured);
    const SParameters raw = ApplyCorrectionsSOL(cal, r);
    EXPECT_EQ(raw.S11, r.S11);
    EXPECT_EQ(raw.S21, r.S21);
}

TEST(SOL, IdealStandardsPassDataThrough)
{
    // With no directivity, no match error and unit tracking, Measure(a) is a itself, so corrected
    // data must equal the raw data.
    BoxCase ideal;
    ideal.e00 = 0.0;
    ideal.e11 = 0.0;
    ideal.e10e01 = 1.0;
    VNACalibration cal = ideal.Record(5);
    ASSERT_TRUE(BuildCorrectionsSOL(cal, cal.stimulus));
    CalibrationPeer::SetValid(cal, true);
    const CVector data = {{0.1, 0.2}, {-0.7, 0.1}, 0.0, {0.0, 1.0}, {0.3, -0.3}};
    const SParameters s = ApplyCorrectionsSOL(cal, RawOnePort(5, data, data));
    // Within an ulp or so: the standards are read by polar interpolation,
    // which at a grid point gives the stored value to about 1e-16.
    for (int i = 0; i < 5; ++i) {
        EXPECT_LT(std::abs(cal.OnePortErrTerms[0][i]), 1e-15) << i;
        EXPECT_LT(std::abs(cal.OnePortErrTerms[1][i]), 1e-15) << i;
        EXPECT_LT(std::abs(cal.OnePortErrTerms[2][i] - 1.0), 1e-15) << i;
        EXPECT_LT(std::abs(s.S11[i] - data[i]), 1e-15) << i;
    }
}

TEST(SOL, PortTwoWritesS22Only)
{
    const BoxCase box;
    VNACalibration cal = box.Record(4, 1);
    ASSERT_TRUE(BuildCorrectionsSOL(cal, cal.stimulus));
    CalibrationPeer::SetValid(cal, true);
    const CVector device = {0.2, {0.0, -0.5}, {0.3, 0.3}, -0.9};
    CVector measured;
    for (const cplx& d : device)
        measured << box.Measure(d);
    // S11 gets a value far from the device, so a correction that read the wrong port could not
    // give the expected result.
    const CVector junk(4, cplx(5.0, 5.0));
    const SParameters s = ApplyCorrectionsSOL(cal, RawOnePort(4, junk, measured));
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(std::abs(s.S22[i] - device[i]), 1e-12) << i;
        EXPECT_EQ(s.S11[i], cplx(0.0));
        EXPECT_EQ(s.S21[i], cplx(0.0));
        EXPECT_EQ(s.S12[i], cplx(0.0));
    }
}

TEST(SOL, TargetPointCounts)
{
    const BoxCase box;
    const struct {
        int points;
        int terms;
    } cases[] = {{1, 1}, {0, 0}, {-3, 0}, {7, 7}};
    for (const auto& c : cases) {
        VNACalibration cal = box.Record(11);
        cal.OnePortErrTerms[0] = CVector(3, 9.0); // left from an earlier build
        VNAStimulus target = Stimulus(1.2e9, 1.8e9, 7);
        // The count is overwritten after construction, so that 0 and -3 reach the build exactly as
        // they are.
        target.SweepPoints = c.points;
        // A target without points counts as success with empty terms, not as a failure. The old
        // values of 9.0 must be gone in every case.
        EXPECT_TRUE(BuildCorrectionsSOL(cal, target)) << c.points;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(cal.OnePortErrTerms[k].size(), c.terms) << c.points;
        for (int i = 0; i < c.terms; ++i)
            EXPECT_LT(std::abs(cal.OnePortErrTerms[2][i] - box.e10e01), 1e-12) << c.points;
    }
}

TEST(SOL, RawSetOfAnotherLengthPassesThrough)
{
    const BoxCase box;
    VNACalibration cal = box.Record(101);
    ASSERT_TRUE(BuildCorrectionsSOL(cal, cal.stimulus));
    CalibrationPeer::SetValid(cal, true);
    // There are 101 terms for 201 raw points. The whole set must stay raw; correcting just the
    // first 101 points would join two kinds of data in one trace.
    const CVector data(201, cplx(0.25, -0.5));
    const SParametersRaw raw = RawOnePort(201, data, data);
    const SParameters s = ApplyCorrectionsSOL(cal, raw);
    EXPECT_EQ(s.S11, raw.S11);
    EXPECT_EQ(s.S21, raw.S21);
    EXPECT_EQ(s.S12, raw.S12);
    EXPECT_EQ(s.S22, raw.S22);

    // Port 2 reads S22: a short S22 passes raw data too, whatever S11 holds.
    VNACalibration port2 = box.Record(101, 1);
    ASSERT_TRUE(BuildCorrectionsSOL(port2, port2.stimulus));
    CalibrationPeer::SetValid(port2, true);
    SParametersRaw shortS22 = RawOnePort(101, CVector(101, 0.1), CVector(101, 0.1));
    // S11 keeps 101 points and still matches the terms, so a length check on the wrong parameter
    // would let this set be corrected.
    shortS22.S22.resize(60);
    EXPECT_EQ(ApplyCorrectionsSOL(port2, shortS22).S22, shortS22.S22);

    // Terms of unequal lengths (a record patched by hand) pass raw data.
    VNACalibration odd = box.Record(101);
    ASSERT_TRUE(BuildCorrectionsSOL(odd, odd.stimulus));
    CalibrationPeer::SetValid(odd, true);
    odd.OnePortErrTerms[2].resize(50);
    const SParametersRaw r101 = RawOnePort(101, CVector(101, 0.1), CVector(101, 0.1));
    // A corrected one-port result has S21 = 0, so getting the non-zero raw S21 back proves that no
    // correction ran.
    EXPECT_EQ(ApplyCorrectionsSOL(odd, r101).S21, r101.S21);
}

TEST(SOL, SingularPointGivesNaNThereOnly)
{
    // At the first point the short and the open are alike (the open's data
    // start above it and hold their first value, -1) and were measured alike.
    const int n = 5;
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOL, 0);
    cal.stimulus = Stimulus(1e9, 2e9, n);
    CalKitStandardInfo open;
    open.ID = 3;
    open.Type = VNAStandardData;
    // The grid is 1, 1.25, 1.5, 1.75 and 2 GHz. Only the first point lies below 1.1 GHz and reads
    // -1, the value of the short; from 1.25 GHz on the open has moved away from it.
    open.DataFreqs = {1.1e9, 3e9};
    open.data.S11 = {-1.0, 1.0};
    VNACalKit kit;
    kit.standards = {open};
    cal.SetCalKit(kit);
    // Index 1 is the open step, and the ID must match the one given to the standard above.
    cal.OnePortStdMap[1].AddStd(3, 0, 999e9);
    cal.OnePortMS[0] = CVector(n, 0.5);
    cal.OnePortMS[1] = {0.5, 0.4, 0.4, 0.4, 0.4};
    cal.OnePortMS[2] = CVector(n, 0.05);
    cal.loaded = true;
    // One unsolvable point does not fail the build. Its terms are stored as exact zeros and the
    // other points are solved as usual.
    ASSERT_TRUE(BuildCorrectionsSOL(cal, cal.stimulus));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(cal.OnePortErrTerms[k][0], cplx(0.0)) << k;

    CalibrationPeer::SetValid(cal, true);
    const CVector data(n, cplx(0.2, 0.1));
    const SParameters s = ApplyCorrectionsSOL(cal, RawOnePort(n, data, data));
    // Zero terms, tracking included, leave nothing to divide by, so the point cannot pass for a
    // measurement. One non-finite part is enough.
    EXPECT_FALSE(std::isfinite(s.S11[0].real()) && std::isfinite(s.S11[0].imag()));
    for (int i = 1; i < n; ++i)
        EXPECT_TRUE(std::isfinite(s.S11[i].real()) && std::isfinite(s.S11[i].imag())) << i;
}

TEST(SOL, IncompleteStandardsBuildNothing)
{
    const BoxCase box;
    for (int k = 0; k < 3; ++k) {
        for (int len : {0, 10, 12}) {
            VNACalibration cal = box.Record(11);
            // A good build comes first, so the empty terms below prove that a failed build
            // discards the earlier result.
            ASSERT_TRUE(BuildCorrectionsSOL(cal, cal.stimulus));
            // Growing to 12 keeps the 11 measured values and appends a zero, so the wrong count
            // alone must make the build fail.
            cal.OnePortMS[k].resize(len);
            EXPECT_FALSE(BuildCorrectionsSOL(cal, cal.stimulus)) << k << " " << len;
            for (int t = 0; t < 3; ++t)
                EXPECT_TRUE(cal.OnePortErrTerms[t].isEmpty()) << k << " " << len;
        }
    }
}

// Against scikit-rf: terms within 1e-12 and the device back within 1e-12.
TEST(SOL, MatchesTheOracle)
{
    for (const char* name : {"sol_box", "sol_model", "sol_data"}) {
        oracle::Case c;
        QString error;
        ASSERT_TRUE(oracle::LoadCase(name, c, error)) << qPrintable(error);
        const oracle::Target& t = c.targets[0];
        VNACalibration cal = c.cal;
        ASSERT_TRUE(BuildCorrectionsSOL(cal, t.stimulus)) << name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_LT(oracle::MaxRelError(cal.OnePortErrTerms[k], t.terms.Cplx(QString("E%1").arg(k)), 1e-3), 1e-12)
                << name << " term " << k;
        }
        CalibrationPeer::SetValid(cal, true);
        const CVector raw = t.dut.Cplx("raw");
        // The raw data go to both ports because the fixture's CalPort decides which one is read;
        // the result is then taken from that same port.
        const SParameters s = ApplyCorrectionsSOL(cal, RawOnePort(raw.size(), raw, raw));
        const CVector& port = cal.CalPort == 0 ? s.S11 : s.S22;
        EXPECT_LT(oracle::MaxRelError(port, t.dut.Cplx("true"), 1e-3), 1e-12) << name;
    }
}

} // namespace
