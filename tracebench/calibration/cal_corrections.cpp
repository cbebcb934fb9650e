// Choosing and running the error model of a calibration for a stimulus.

#include "vna_calibration.h"

#include "cal_grid.h"
#include "cal_sol.h"
#include "cal_solr.h"
#include "cal_solt.h"
#include "scoped_timer.h"

// Settles the two flags from the band first, then lets the builder for CalType compute the terms
// on the target's grid; a builder that returns false takes both flags back.
void VNACalibration::BuildCorrections(const VNAStimulus& target)
{
    ScopedTimer timer(QStringLiteral("BuildCorrections"));
    // This return comes before the flags are reset, so without a loaded calibration they keep
    // their previous values.
    if (!loaded)
        return;
    valid = false;
    interpolating = false;
    // Only the band decides: another point count, bandwidth, power or
    // averaging over the same or a narrower band interpolates.
    if (target == stimulus) {
        valid = true;
    } else if (stimulus.StartFreq <= target.StartFreq && target.StopFreq <= stimulus.StopFreq) {
        // Both band edges are inclusive: a 1 to 6 GHz calibration interpolates for 2 to 6 GHz, but
        // a target from 0.5 to 3 GHz takes the branch below and leaves valid false.
        valid = true;
        interpolating = true;
    } else {
        return;
    }

    bool built = true;
    switch (CalType) {
    case VNACalTypeSOL:
        built = BuildCorrectionsSOL(*this, target);
        break;
    case VNACalTypeSOLT:
        built = BuildCorrectionsSOLT(*this, target);
        break;
    case VNACalTypeSOLR:
        built = BuildCorrectionsSOLR(*this, target);
        break;
    default:
        break;
    }
    if (!built) {
        // Terms of an earlier build must not pass for this one.
        ClearTerms(OnePortErrTerms, 3);
        ClearTerms(ErrTerms, ErrTermCount);
        ClearTerms(ErrTermsHDR, ErrTermCount);
        SplitErrTerms.reset();
        valid = false;
        interpolating = false;
    }
}

// A result of -1 means that no correction applies, which CorrectWholeSweep answers with the
// uncorrected sweep.
int VNACalibration::CorrectedPoints(const SParametersRaw& raw, bool allowInterpolation) const
{
    if (!valid || (interpolating && !allowInterpolation))
        return -1;
    switch (CalType) {
    case VNACalTypeSOL:
        return CorrectedPointsSOL(*this, raw);
    case VNACalTypeSOLT:
        return CorrectedPointsSOLT(*this, raw);
    case VNACalTypeSOLR:
        return CorrectedPointsSOLR(*this, raw);
    default:
        return -1;
    }
}

// Tests neither valid nor the range, so get a non-negative count from CorrectedPoints and size out
// first, as CorrectWholeSweep does. That caller passes last as one past the final index: 0 and 201
// for 201 points.
void VNACalibration::ApplyCorrections(const SParametersRaw& raw, SParameters& out, int first, int last) const
{
    switch (CalType) {
    case VNACalTypeSOL:
        ApplyCorrectionsSOL(*this, raw, out, first, last);
        break;
    case VNACalTypeSOLT:
        ApplyCorrectionsSOLT(*this, raw, out, first, last);
        break;
    case VNACalTypeSOLR:
        ApplyCorrectionsSOLR(*this, raw, out, first, last);
        break;
    default:
        break;
    }
}

SParameters VNACalibration::ApplyCorrections(const SParametersRaw& raw, bool allowInterpolation) const
{
    return CorrectWholeSweep(*this, raw, CorrectedPoints(raw, allowInterpolation),
                             [](const VNACalibration& cal, const SParametersRaw& r, SParameters& out, int first,
                                int last) { cal.ApplyCorrections(r, out, first, last); });
}

SParameters CorrectWholeSweep(const VNACalibration& cal, const SParametersRaw& raw, int points,
                              CalRangeCorrection correct)
{
    // Only a negative count falls back to the raw values; a count of 0 goes on and yields an empty
    // result.
    if (points < 0)
        return raw.ToSParam();
    SParameters result;
    result.Resize(points);
    correct(cal, raw, result, 0, points);
    return result;
}
