// The calibration-set viewer's access to the vectors of a record.

#include "vna_calibration.h"

void VNACalibration::GetCalSetStd(QVector<std::complex<double>>& out, CalSetViewerDisplay display,
                                  CalSetStdTerm standard, CalSetErrTerm err) const
{
    if (!loaded)
        return;
    if (CalType == VNACalTypeSOL) {
        // One port only: either port's name means the calibrated one.
        if (display == CalSetViewerStandards) {
            if (standard >= CalSetStdS11Short && standard <= CalSetStdS22Load)
                out = OnePortMS[standard / 2];
        } else if (display == CalSetViewerErrorTerms) {
            switch (err) {
            case CalSetErrFwdDirectivity:
            case CalSetErrRevDirectivity:
                out = OnePortErrTerms[0];
                break;
            case CalSetErrFwdPort1Match:
            case CalSetErrRevPort2Match:
                out = OnePortErrTerms[1];
                break;
            case CalSetErrFwdReflectionTracking:
            case CalSetErrRevReflectionTracking:
                out = OnePortErrTerms[2];
                break;
            default:
                break;
            }
        }
    } else if (Is2PortCal()) {
        if (display == CalSetViewerStandards) {
            // The enumeration alternates ports, the measured standards list
            // port 1's reflects before port 2's.
            static const int kReflectIndex[6] = {0, 3, 1, 4, 2, 5};
            if (standard >= CalSetStdS11Short && standard <= CalSetStdS22Load)
                out = MS[kReflectIndex[standard]];
            else if (standard >= CalSetStdThruS11 && standard < CalSetStdTermCount)
                out = MS[standard];
        } else if (display == CalSetViewerErrorTerms) {
            if (err >= 0 && err < CalSetErrTermCount)
                out = ErrTerms[err];
        }
    }
}
