/*
 * Checks the models that turn a calibration kit standard into the reflection or two-port response
 * it should show at a frequency. Helpers build standards, and a table feeds them to
 * ReflectResponse or ThruResponse against known values. Further tests check power conservation and
 * how StandardAt and CalStandardLookup pick the standard that a frequency map names. The last test
 * joins the two stages: each fixture's map yields a standard, the standard yields a response, and
 * the curves are held against stored reference data.
 */
#include "cal_standard_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cal_oracle.h"
#include "interpolation.h"
#include "vna_cal_std_mapper.h"

namespace {

using cplx = std::complex<double>;
// Marks a magnitude the table leaves unchecked. It has to be tested with std::isnan, since NaN
// compares unequal even to itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The delay is in picoseconds: 40 here is compared with 40e-12 s further down. Fields not set here
// keep the defaults of CalKitStandardInfo, which is what makes a plain short, open or load behave
// ideally in the exact cases.
CalKitStandardInfo Standard(VNAStandard type, double z0 = 50, double delay = 0, double loss = 0)
{
    CalKitStandardInfo s;
    s.ID = 1;
    s.Type = type;
    s.Z0 = z0;
    s.Delay = delay;
    s.Loss = loss;
    return s;
}

// The type can be overridden while the inductance terms stay, so that a case can label this data
// as an open and still expect a short's reflection under a short step.
CalKitStandardInfo BuiltInShort(VNAStandard type = VNAStandardShort)
{
    CalKitStandardInfo s = Standard(type, 50, 31.785, 2.36);
    s.L0 = 2.0765;
    s.L1 = -108.54;
    s.L2 = 2.1705;
    s.L3 = -0.01;
    return s;
}

// Counterpart of BuiltInShort with capacitance terms. Passing VNAStandardShort changes the label
// only, which shows that the step, not Type, selects the reflection model.
CalKitStandardInfo BuiltInOpen(VNAStandard type = VNAStandardOpen)
{
    CalKitStandardInfo s = Standard(type, 50, 29.243, 2.2);
    s.C0 = 49.433;
    s.C1 = -310.13;
    s.C2 = 23.168;
    s.C3 = -0.15966;
    return s;
}

// A data-based reflect whose S22 differs from its S11.
CalKitStandardInfo DataReflect()
{
    CalKitStandardInfo s = Standard(VNAStandardData);
    // The cases probe 2 GHz, which is a data point, so interpolation must return the stored value,
    // and 0.5 and 9 GHz, which lie outside the data, where the end values are held.
    s.DataFreqs = {1e9, 2e9, 3e9};
    s.data.S11 = {cplx(0.5, 0.1), cplx(0.4, -0.3), cplx(-0.2, -0.6)};
    s.data.S21 = {0.0, 0.0, 0.0};
    s.data.S12 = {0.0, 0.0, 0.0};
    // A constant 0.9 matches none of the S11 values, so a model that read S22 by mistake would
    // fail at each probed frequency.
    s.data.S22 = {cplx(0.9, 0.0), cplx(0.9, 0.0), cplx(0.9, 0.0)};
    s.DataReflectOnly = false;
    return s;
}

// Reflect standards by step, thrus by S11 and S21; the expected values carry
// four decimals where the reference values have them (tol 0: exact).
TEST(StandardModels, Responses)
{
    const VNAStandard thru = VNAStandardThru;
    const struct {
        const char* what;
        CalKitStandardInfo standard;
        // The calibration step being measured, which may differ from standard.Type. The value
        // VNAStandardThru also selects the two-port branch of the loop.
        VNAStandard step;
        double f;
        cplx expected; // the reflection, or a thru's S21
        double mag;    // |reflection| or a thru's |S11|, NaN when not checked
        double tol;
    } cases[] = {
        {"ideal short", Standard(VNAStandardShort), VNAStandardShort, 1e9, -1.0, kNaN, 0},
        {"ideal short, high band", Standard(VNAStandardShort), VNAStandardShort, 37e9, -1.0, kNaN, 0},
        {"built-in 3.5 mm short at 2 GHz", BuiltInShort(), VNAStandardShort, 2e9, {-0.6912, 0.7171}, 0.9960, 5e-5},
        {"built-in open at 2 GHz", BuiltInOpen(), VNAStandardOpen, 2e9, {0.6990, -0.7148}, 0.9998, 5e-5},
        {"a short placed under an open step is an open", BuiltInOpen(VNAStandardShort), VNAStandardOpen, 2e9,
         {0.6990, -0.7148}, 0.9998, 5e-5},
        {"an open placed under a short step is a short", BuiltInShort(VNAStandardOpen), VNAStandardShort, 2e9,
         {-0.6912, 0.7171}, 0.9960, 5e-5},
        {"open with all C = 0 at zero length", Standard(VNAStandardOpen), VNAStandardOpen, 2e9, 1.0, kNaN, 0},
        {"open with all C = 0, 40 GHz", Standard(VNAStandardOpen), VNAStandardOpen, 40e9, 1.0, kNaN, 0},
        {"load with 100 ps delay", Standard(VNAStandardLoad, 50, 100, 2), VNAStandardLoad, 5e9, 0.0, kNaN, 0},
        {"sliding load under a load step", Standard(VNAStandardSlidingLoad, 30, 80), VNAStandardLoad, 5e9, 0.0,
         kNaN, 0},
        {"data reflect answers with S11", DataReflect(), VNAStandardShort, 2e9, cplx(0.4, -0.3), kNaN, 1e-15},
        {"data reflect below its data: first value", DataReflect(), VNAStandardLoad, 0.5e9, cplx(0.5, 0.1), kNaN,
         0},
        {"data reflect above its data: last value", DataReflect(), VNAStandardOpen, 9e9, cplx(-0.2, -0.6), kNaN, 0},
        {"lossy thru at 10 GHz", Standard(thru, 50, 50, 2.7), thru, 10e9, {-0.9957, 0.0043}, 1.15e-5, 5e-5},
        {"lossless 75 ohm thru at 3 GHz", Standard(thru, 75, 30), thru, 3e9, {0.8042, -0.5529}, kNaN, 5e-5},
        {"flush thru", Standard(thru), thru, 7e9, 1.0, 0.0, 0},
        {"zero-length 25 ohm thru is flush", Standard(thru, 25), thru, 7e9, 1.0, 0.0, 0},
    };
    for (const auto& c : cases) {
        if (c.step == thru) {
            const SParamPoint s = ThruResponse(c.standard, c.f);
            // Zero tolerance calls for exact equality rather than a near check: a flush thru must
            // give exactly 1 and 0, with no rounding residue from a line calculation.
            if (c.tol == 0) {
                EXPECT_EQ(s.S21, c.expected) << c.what;
                EXPECT_EQ(s.S12, c.expected) << c.what;
                EXPECT_EQ(s.S11, cplx(0.0)) << c.what;
                EXPECT_EQ(s.S22, cplx(0.0)) << c.what;
            } else {
                EXPECT_NEAR(s.S21.real(), c.expected.real(), c.tol) << c.what;
                EXPECT_NEAR(s.S21.imag(), c.expected.imag(), c.tol) << c.what;
                // A uniform line is reciprocal and symmetric, so the reverse terms must equal the
                // forward ones to the last bit, even where the forward values are only checked to
                // four decimals.
                EXPECT_EQ(s.S12, s.S21) << c.what;
                EXPECT_EQ(s.S22, s.S11) << c.what;
                if (!std::isnan(c.mag)) {
                    // Much tighter than c.tol, because the expected magnitude is only 1.15e-5: a
                    // tolerance of 5e-5 would accept zero reflection as well.
                    EXPECT_NEAR(std::abs(s.S11), c.mag, 5e-8) << c.what;
                }
            }
            continue;
        }
        const cplx g = ReflectResponse(c.standard, c.step, c.f);
        if (c.tol == 0) {
            EXPECT_EQ(g, c.expected) << c.what;
        } else {
            EXPECT_NEAR(g.real(), c.expected.real(), c.tol) << c.what;
            EXPECT_NEAR(g.imag(), c.expected.imag(), c.tol) << c.what;
        }
        // The magnitude is checked apart from the real and imaginary parts and with its own fixed
        // tolerance, so c.tol has no effect on it.
        if (!std::isnan(c.mag)) {
            EXPECT_NEAR(std::abs(g), c.mag, 5e-5) << c.what;
        }
    }

    // The 75 ohm thru's own S11 (its mismatch is 0.2 against 50 ohm).
    const SParamPoint s75 = ThruResponse(Standard(thru, 75, 30), 3e9);
    // The mismatch is (75 - 50) / (75 + 50) = 0.2. The values agree with the S21 in the table:
    // 0.1234² + 0.1796² is about 0.047 and 0.8042² + 0.5529² about 0.952, which add up to 1 within
    // rounding, as a lossless line requires.
    EXPECT_NEAR(s75.S11.real(), 0.1234, 5e-5);
    EXPECT_NEAR(s75.S11.imag(), 0.1796, 5e-5);
}

TEST(StandardModels, LosslessThrusKeepPower)
{
    // Covers a matched line, mismatches above and below 50 ohm, and a mismatched line of zero
    // length. The 117 ps line turns 4.68 times at 40 GHz, so its phase wraps repeatedly during the
    // sweep.
    const CalKitStandardInfo thrus[] = {
        Standard(VNAStandardThru, 50, 30), Standard(VNAStandardThru, 75, 30),
        Standard(VNAStandardThru, 25, 117), Standard(VNAStandardThru, 60, 0)};
    for (const auto& t : thrus) {
        for (double f = 10e6; f <= 40e9; f += 99.7e6) {
            const SParamPoint s = ThruResponse(t, f);
            // std::norm is the squared magnitude, so the sum is reflected plus transmitted power
            // for a unit incident wave.
            EXPECT_NEAR(std::norm(s.S11) + std::norm(s.S21), 1.0, 1e-12) << t.Z0 << " ohm at " << f;
        }
    }
    // Lossless and matched: S21 is the delay alone.
    const SParamPoint s = ThruResponse(Standard(VNAStandardThru, 50, 40), 6e9);
    EXPECT_NEAR(std::abs(s.S11), 0.0, 1e-15);
    // 6 GHz times 40 ps is 0.24 of a turn, or -86.4 degrees. That is well away from ±180 degrees,
    // where two nearly equal phases could differ by a full turn and break the comparison.
    EXPECT_NEAR(std::arg(s.S21), std::arg(std::polar(1.0, -2 * 3.14159265358979323846 * 6e9 * 40e-12)), 1e-12);
}

TEST(StandardModels, StandardServingAFrequency)
{
    VNACalKit kit;
    // Both standards are shorts and differ in ID and delay only, so the delay proves that the
    // whole record was fetched and not just its ID.
    CalKitStandardInfo a = Standard(VNAStandardShort, 50, 10);
    a.ID = 7;
    CalKitStandardInfo b = Standard(VNAStandardShort, 50, 20);
    b.ID = 8;
    kit.standards = {a, b};
    VNACalStdMapper map;
    map.AddStd(7, 0, 3e9);
    map.AddStd(8, 2e9, 5e9); // newer: serves the overlap
    map.AddStd(99, 6e9, 7e9); // not in the kit

    EXPECT_EQ(StandardAt(kit, map, 1e9).ID, 7);
    EXPECT_EQ(StandardAt(kit, map, 2.5e9).ID, 8);
    CalStandardLookup lookup(kit, map);
    // The order goes back to 1 GHz, then into the gap between 5 and 6 GHz, then to an ID the kit
    // lacks, and ends on a mapped frequency. A lookup that held on to its previous answer would
    // differ from StandardAt at one of these changes.
    for (double f : {1e9, 2.5e9, 1e9, 5.5e9, 6.5e9, 4e9}) {
        const CalKitStandardInfo expected = StandardAt(kit, map, f);
        const CalKitStandardInfo& got = lookup.At(f);
        EXPECT_EQ(got.ID, expected.ID) << f;
        EXPECT_EQ(got.Delay, expected.Delay) << f;
    }

    // Unmapped or unknown: the default standard, whose fields make a short
    // reflect -1, an open +1, a load 0 and a thru a flush thru.
    for (double f : {5.5e9, 6.5e9}) {
        // 5.5 GHz has no map entry and 6.5 GHz maps to ID 99, which the kit lacks. Both must give
        // the same usable default, which is why one record is tried under each step.
        const CalKitStandardInfo d = StandardAt(kit, map, f);
        EXPECT_EQ(ReflectResponse(d, VNAStandardShort, f), cplx(-1.0)) << f;
        EXPECT_EQ(ReflectResponse(d, VNAStandardOpen, f), cplx(1.0)) << f;
        EXPECT_EQ(ReflectResponse(d, VNAStandardLoad, f), cplx(0.0)) << f;
        const SParamPoint t = ThruResponse(d, f);
        EXPECT_EQ(t.S11, cplx(0.0)) << f;
        EXPECT_EQ(t.S21, cplx(1.0)) << f;
    }
}

// The models against scikit-rf's transmission-line functions, for every
// standard of every fixture (offsets, Z0 != 50, C = 0 behind an offset,
// data standards interpolated across 10 GHz, several standards per step).
TEST(StandardModels, MatchTheOracle)
{
    // Indexed with k % 3, so the order must match that of the maps: short, open, load, and for
    // two-port records the same three again for the second port.
    const VNAStandard steps[3] = {VNAStandardShort, VNAStandardOpen, VNAStandardLoad};
    for (const char* name : {"sol_box", "sol_model", "sol_data", "solt_flush_iso", "solt_switch_terms",
                             "solt_offset_thru", "solt_interpolating"}) {
        oracle::Case c;
        QString error;
        // ASSERT leaves the whole test, so a fixture that fails to load also stops the ones after
        // it in the list.
        ASSERT_TRUE(oracle::LoadCase(name, c, error)) << qPrintable(error);
        // The frequencies come from the reference data itself, so each computed point lines up
        // with its stored value.
        const QVector<double> f = c.actual.Real("f");
        const bool sol = c.cal.CalType == VNACalTypeSOL;
        // A SOL record has three reflect maps in OnePortStdMap. The two-port types use StdMap 0 to
        // 5 for reflects and 6 for the thru.
        for (int k = 0; k < (sol ? 3 : 6); ++k) {
            const VNACalStdMapper& map = sol ? c.cal.OnePortStdMap[k] : c.cal.StdMap[k];
            QVector<cplx> got;
            for (double x : f)
                got << ReflectResponse(StandardAt(c.cal.kit, map, x), steps[k % 3], x);
            EXPECT_LT(oracle::MaxRelError(got, c.actual.Cplx(QString("A%1").arg(k)), 1e-3), 1e-12)
                << name << " reflect " << k;
        }
        if (sol)
            continue;
        // Filled in the order S11, S21, S12, S22, which the names array below must follow.
        QVector<cplx> t[4];
        for (double x : f) {
            const SParamPoint s = ThruResponse(StandardAt(c.cal.kit, c.cal.StdMap[6], x), x);
            t[0] << s.S11;
            t[1] << s.S21;
            t[2] << s.S12;
            t[3] << s.S22;
        }
        const char* names[4] = {"T11", "T21", "T12", "T22"};
        for (int k = 0; k < 4; ++k)
            EXPECT_LT(oracle::MaxRelError(t[k], c.actual.Cplx(names[k]), 1e-3), 1e-12) << name << " " << names[k];
    }
}

} // namespace
