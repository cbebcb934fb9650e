#pragma once
// The arithmetic of the production tools: residual error terms from airline
// measurements, an adapter's S-parameters from two one-port calibrations, and
// the two-column result files. Pure functions, callable from any thread.

#include <QString>
#include <QVector>

#include <complex>

#include "network_parameters.h"

namespace Characterization {

using Cplx = std::complex<double>;
using CplxVector = QVector<Cplx>;

// The floor of every dB value here, as the trace formats use for an exact 0.
constexpr double FloorDb = -200.0;

// Residual source match, dB, from an airline ended in an open (gammaOpen)
// and in a short (gammaShort): the ripple peak R of |open/short| is
// (1 + |es|)/(1 - |es|), so |es| = (R - 1)/(R + 1). Empty when the lengths
// differ.
QVector<double> SourceMatchDb(const CplxVector& gammaOpen, const CplxVector& gammaShort);

// sqrt(open * short) per point (principal root): the airline's round trip
// without the ripple. Empty when the lengths differ.
CplxVector ReflectionRoundTrip(const CplxVector& gammaOpen, const CplxVector& gammaShort);

// Per point measured / reference; reflection tracking divides the round trip
// by the airline's S21 squared. Empty when the lengths differ.
CplxVector TransmissionTracking(const CplxVector& measuredS21, const CplxVector& airlineS21);
CplxVector ReflectionTracking(const CplxVector& roundTrip, const CplxVector& airlineS21);

// 20 log10 |s| per point, FloorDb for an exact 0.
QVector<double> LogMagDb(const CplxVector& s);

// Directivity, source match and reflection tracking of one port, per point.
struct OnePortTerms {
    CplxVector directivity;
    CplxVector sourceMatch;
    CplxVector reflectionTracking;

    int Size() const { return directivity.size(); }
    // Three vectors of one length, at least one point.
    bool Valid() const;
};

// The adapter X between calibration plane A and plane B (B measured through
// A and the adapter), reciprocal: y = R_A + M_A (D_B - D_A);
// S11 = (D_B - D_A)/y; S21 = S12 = sqrt(R_A R_B)/y; S22 = M_B - M_A R_B / y.
// False, out untouched, unless both term sets are valid and of one length.
bool AdapterSParameters(const OnePortTerms& a, const OnePortTerms& b, SParameters& out);

} // namespace Characterization

// One "x, y" line per index ("%f, %f" in the C locale, whatever the
// program's locale), no header. The file is replaced whole or left as it
// was; false, nothing written, when the lengths differ or the write fails.
bool SaveDataAsCSV(const QString& path, const QVector<double>& x, const QVector<double>& y);
