#pragma once
// Conversions of one complex S-parameter vector into the real x/y pair a trace
// displays, one per trace format, and the small helpers around them. They run
// for every trace after every sweep update: each resizes its outputs once and
// allocates nothing else.
#include <complex>

#include <QVector>

using CplxVector = QVector<std::complex<double>>;

// 10 log10(|z|^2), without a floor.
double ToLogMag(std::complex<double> z);
double Phase(std::complex<double> z);
std::complex<double> GetCexp(double angle);

// All take (x axis, S vector, x out, y out) over the N points of the S vector.
void SParamToLinMag(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut);
// x out is a copy of the whole x axis; an exact 0 gives -200 dB.
void SParamToLogMag(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut);
void SParamToPhaseRad(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut);
void SParamToPhaseDeg(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut);
void SParamToUnwrappedPhaseRad(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut,
                               QVector<double>& yOut);
void SParamToUnwrappedPhaseDeg(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut,
                               QVector<double>& yOut);
void SParamToSWR(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut);
// x out and y out are the real and imaginary parts; the x axis is not used.
void SParamToSmith(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut);
void SParamToReal(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut);
void SParamToImag(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut);
// Group delay in ns for a frequency step in Hz; one point gives {0}.
void SParamToGroupDelay(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut,
                        QVector<double>& yOut, double step);

// These write into an existing vector and do nothing when the lengths do not fit.
void ConvertLinMag(const CplxVector& s, QVector<double>& out);
void ConvertLinMag(const QVector<double>& re, const QVector<double>& im, QVector<double>& out);
void ConvertLogMagValid(const CplxVector& s, QVector<double>& out);
void ConvertLogMagValid(const QVector<double>& re, const QVector<double>& im, QVector<double>& out);

// Unwrapped phase in radians of each point.
QVector<double> UnwrapPhase(const CplxVector& s);
// Moving-average smoothing of a measured standard's magnitude and phase.
CplxVector CalStdSmoothing(const CplxVector& s, int magAperture, int phaseAperture);
