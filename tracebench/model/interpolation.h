#pragma once
// Stateless numeric helpers shared by the measurement model and the
// calibration engine: interpolation over frequency lists, windows, and a
// little plane geometry. Degenerate input gives a defined value, never an
// error.

#include "platform_dsp/ipp_types.h"

#include <QVector>

#include <complex>

// Polar interpolation: magnitude linear, phase the shorter way round. t
// outside 0..1 extrapolates both.
std::complex<double> InterpolateCplx(std::complex<double> a, std::complex<double> b, double t);
Ipp64fc InterpCplx(Ipp64fc a, Ipp64fc b, double t);

// Value at x over an ascending frequency list. End values are held outside
// the list; unequal sizes or an empty list give 0. The real form rounds the
// fraction to single precision.
double InterpolateArray(const QVector<double>& freqs, const QVector<double>& values, double x);
std::complex<double> InterpolateArray(const QVector<double>& freqs,
                                      const QVector<std::complex<double>>& values, double x);
// As above, but a bracket that straddles 10 GHz is replaced by the nearest
// pair on x's side of the break when there is one.
std::complex<double> InterpolateArrayWithBandBreak(const QVector<double>& freqs,
                                                   const QVector<std::complex<double>>& values,
                                                   double x);
// out gets one value per entry of newFreqs.
void InterpolateArray(const QVector<double>& freqs, const QVector<std::complex<double>>& values,
                      const QVector<double>& newFreqs, QVector<std::complex<double>>& out);

// True when every step is within 1 MHz of the first one.
bool IsLinearSpacing(const QVector<double>& freqs);

// Centred means; the window narrows symmetrically near the ends.
QVector<double> MovingAverage(const QVector<double>& values, int width);
QVector<std::complex<double>> MovingAverage(const QVector<std::complex<double>>& values, int width);

// Modified Bessel function I0 as its 13-term series (window values depend on
// the truncation).
double mbf(double x);
// The window functions write n values into a caller-owned array.
void GetKaiserWindow_64f(double* window, int n, double beta);
void GetNutallWindow(double* window, int n);
// Scales the window to a mean of 1; a zero-sum window is left unchanged.
void NormalizeWindow(double* window, int n);
// Equivalent noise bandwidth in bins; 0 for an empty or zero-sum window.
double GetWindowENBW(const double* window, int n);

double TriangleArea(std::complex<double> a, std::complex<double> b, std::complex<double> c);
// 0 with the centre of the circle through a, b and c; -1 (centre untouched)
// when the points are (nearly) collinear.
int Circumcenter(std::complex<double> a, std::complex<double> b, std::complex<double> c,
                 std::complex<double>& centre);

void ZeroArray(QVector<std::complex<double>>& values);
