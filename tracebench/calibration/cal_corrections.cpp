// Choosing and running the error model of a calibration for a stimulus.

#include "vna_calibration.h"

#include "cal_grid.h"
#include "cal_sol.h"
#include "cal_solr.h"
#include "cal_solt.h"
#include "scoped_timer.h"

void VNACalibration::BuildCorrections(const VNAStimulus& target)
{
    ScopedTimer timer(QStringLiteral("BuildCorrections"));
    if (!loaded)
        return;
    valid = false;
    interpolating = false;
    // Only the band decides: another point count, bandwidth, power or
    // averaging over the same or a narrower band interpolates.
    if (target == stimulus) {
        valid = true;
    } else if (stimulus.StartFreq <= target.StartFreq && target.StopFreq <= stimulus.StopFreq) {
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

SParameters VNACalibration::ApplyCorrections(const SParametersRaw& raw, bool allowInterpolation) const
{
    if (valid && (!interpolating || allowInterpolation)) {
        switch (CalType) {
        case VNACalTypeSOL:
            return ApplyCorrectionsSOL(*this, raw);
        case VNACalTypeSOLT:
            return ApplyCorrectionsSOLT(*this, raw);
        case VNACalTypeSOLR:
            return ApplyCorrectionsSOLR(*this, raw);
        default:
            break;
        }
    }
    return raw.ToSParam();
}
