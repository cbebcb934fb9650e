// Which vector of a record the calibration-set viewer gets for a choice.

#include <gtest/gtest.h>

#include "cal_synthetic.h"
#include "vna_calibration.h"

namespace {

using cplx = std::complex<double>;
using CVector = QVector<cplx>;

// The two counts differ on purpose of the checks below: a result of 5 points can only be on the
// calibration grid and one of 7 only on the target grid.
const int kCalPoints = 5;
const int kTargetPoints = 7;

// A built record whose every vector differs from every other: standards of
// the calibration's 5 points, terms of a 7-point target.
VNACalibration Record(int type, int port)
{
    const VNAStimulus s = synth::Linear(1e9, 3e9, kCalPoints);
    synth::Boxes b;
    b.e30 = {0.01, 0.002};
    b.e03 = {-0.003, 0.02};
    VNACalibration cal = type == VNACalTypeSOL ? synth::OnePortRecord(b, s, port)
                                               : synth::TwoPortRecord(static_cast<VNACalType>(type), b, s,
                                                                      synth::Line(0.3e-9));
    // Multiplying by 1.01 + 0.01j moves each non-zero sample, so an HDR sweep that began equal to
    // its plain twin no longer matches it. This comes before BuildCorrections, so the terms are
    // built from the changed data.
    for (CVector& v : cal.MS_HDR) {
        for (cplx& x : v)
            x *= cplx(1.01, 0.01);
    }
    cal.BuildCorrections(synth::Linear(1.2e9, 2.8e9, kTargetPoints));
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(cal.valid);
    return cal;
}

// The member the choice names, by the rules of the viewer; null for none.
const CVector* Expected(const VNACalibration& cal, int display, int value)
{
    // Display 0 selects measured standards, display 1 error terms, and other displays nothing.
    if (display == 0) {
        if (cal.CalType == VNACalTypeSOL)
            return value >= 0 && value <= 5 ? &cal.OnePortMS[value / 2] : nullptr;
        // The choices run through the six reflection sweeps in another order than MS stores them:
        // value 1 is MS[3] and value 2 is MS[1]. From 6 to 11 value and index agree.
        const int reflect[6] = {0, 3, 1, 4, 2, 5};
        if (value >= 0 && value <= 5)
            return &cal.MS[reflect[value]];
        return value >= 6 && value <= 11 ? &cal.MS[value] : nullptr;
    }
    if (display == 1) {
        // Values six apart name the same one-port term, whichever port the record was made for.
        // The rest, such as 2 or 8, have no one-port term and give null.
        if (cal.CalType == VNACalTypeSOL) {
            switch (value) {
            case 0:
            case 6:
                return &cal.OnePortErrTerms[0];
            case 1:
            case 7:
                return &cal.OnePortErrTerms[1];
            case 3:
            case 9:
                return &cal.OnePortErrTerms[2];
            default:
                return nullptr;
            }
        }
        return value >= 0 && value <= 11 ? &cal.ErrTerms[value] : nullptr;
    }
    return nullptr;
}

// Collects pointers into cal, so the record must outlive the list. The HDR sets are included
// although Expected never returns them; that way a plain vector is also known to differ from its
// HDR twin.
QVector<const CVector*> Members(const VNACalibration& cal)
{
    QVector<const CVector*> all;
    for (const CVector& v : cal.OnePortMS)
        all << &v;
    for (const CVector& v : cal.OnePortErrTerms)
        all << &v;
    for (const CVector& v : cal.MS)
        all << &v;
    for (const CVector& v : cal.MS_HDR)
        all << &v;
    for (const CVector& v : cal.ErrTerms)
        all << &v;
    for (const CVector& v : cal.ErrTermsHDR)
        all << &v;
    return all;
}

// Runs 4 records through 4 displays and 14 values, from -1 to 12, so that both ends of the valid
// range 0 to 11 are overstepped.
TEST(GetCalSetStd, ChoiceTable)
{
    // A single element, a length that neither grid has, so a call that wrote a vector of the
    // record cannot pass for one that wrote nothing.
    const CVector untouched = {cplx(99.0, -99.0)};
    const struct {
        const char* what;
        int type;
        int port;
    } records[] = {
        {"SOL port 1", VNACalTypeSOL, 0},
        {"SOL port 2", VNACalTypeSOL, 1},
        {"SOLT", VNACalTypeSOLT, 0},
        {"SOLR", VNACalTypeSOLR, 0},
    };
    for (const auto& r : records) {
        const VNACalibration cal = Record(r.type, r.port);
        // Every filled member differs from every other, so equality names it
        // (SOLR's HDR set is all zero, and never a choice).
        const QVector<const CVector*> members = Members(cal);
        for (int a = 0; a < members.size(); ++a) {
            for (int b = a + 1; b < members.size(); ++b) {
                // Testing only the first of the pair is enough: a filled vector cannot equal an
                // empty or all-zero one.
                if (!members[a]->isEmpty() && *members[a] != CVector(members[a]->size())) {
                    ASSERT_NE(*members[a], *members[b]) << r.what << " " << a << " " << b;
                }
            }
        }
        for (int display : {0, 1, 2, -1}) {
            for (int value = -1; value <= 12; ++value) {
                // The other enumeration gets a value of its own: it must not matter.
                const auto standard = static_cast<CalSetStdTerm>(display == 0 ? value : (value + 3) % 12);
                // For value 2, display 0 passes standard 2 and term 7, while display 1 passes
                // standard 5 and term 2. A getter that read the wrong argument would return
                // another vector.
                const auto term = static_cast<CalSetErrTerm>(display == 1 ? value : (value + 5) % 12);
                CVector out = untouched;
                cal.GetCalSetStd(out, static_cast<CalSetViewerDisplay>(display), standard, term);
                const CVector* want = Expected(cal, display, value);
                const std::string what = std::string(r.what) + " display " + std::to_string(display) + " value " +
                                         std::to_string(value);
                // Without a named member, out must keep its old content; the continue also keeps
                // the null pointer from being dereferenced below.
                if (!want) {
                    EXPECT_EQ(out, untouched) << what;
                    continue;
                }
                EXPECT_EQ(out, *want) << what;
                EXPECT_EQ(out.size(), display == 0 ? kCalPoints : kTargetPoints) << what;
            }
        }
    }
}

// Both records start from a full build, and then one condition is taken away from each: the loaded
// data, or a type that has a model.
TEST(GetCalSetStd, UnloadedOrModellessRecordLeavesOutUntouched)
{
    const CVector untouched = {cplx(1.0, 2.0), cplx(3.0, 4.0)};
    VNACalibration unloaded = Record(VNACalTypeSOLT, 0);
    unloaded.Unload();
    VNACalibration modelless = Record(VNACalTypeSOLT, 0);
    // Changed after the build, so the vectors are still filled and only the type can make the
    // getter leave out alone.
    modelless.CalType = static_cast<VNACalType>(3);
    for (const VNACalibration* cal : {&unloaded, &modelless}) {
        for (int display : {0, 1}) {
            for (int value = 0; value < 12; ++value) {
                CVector out = untouched;
                // The same number goes into both enumerations, so whichever one the display reads,
                // it gets a value that would be valid for an intact SOLT record.
                cal->GetCalSetStd(out, static_cast<CalSetViewerDisplay>(display), static_cast<CalSetStdTerm>(value),
                                  static_cast<CalSetErrTerm>(value));
                EXPECT_EQ(out, untouched) << display << " " << value;
            }
        }
    }
}

} // namespace
