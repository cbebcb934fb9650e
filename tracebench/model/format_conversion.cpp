/*
 * Turns complex S-parameter points into magnitude, dB, phase, SWR, real and imaginary, Smith and
 * group-delay values. The SParamTo functions size their own outputs, and several build on each
 * other: degrees come from radians, SWR from linear magnitude and group delay from unwrapped
 * phase, so a change to one reaches those built on it. The Convert functions instead fill a vector
 * that the caller has sized. CalStdSmoothing combines magnitude and unwrapped phase with the
 * moving averages of interpolation.h to rebuild a complex vector.
 */
#include "format_conversion.h"

#include <cmath>

#include "interpolation.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadToDeg = 180.0 / kPi;

// x out holds x[i] for the n points of the conversion; an x axis shorter than
// the data leaves the missing points at 0 rather than reading past it.
void CopyAxis(const QVector<double>& x, int n, QVector<double>& xOut)
{
    xOut.resize(n);
    double* out = xOut.data();
    const int m = std::min(n, x.size());
    const double* in = x.constData();
    for (int i = 0; i < m; ++i)
        out[i] = in[i];
    for (int i = m; i < n; ++i)
        out[i] = 0.0;
}

// Works on the squared magnitude, so 10 log10 gives the same dB as 20 log10 of the magnitude
// without a square root: 0.1 squares to 0.01 and gives -20 dB. Exact zero is caught first because
// its logarithm would be minus infinity.
inline double LogMagValid(double re, double im)
{
    if (re == 0.0 && im == 0.0)
        return -200.0;
    return 10.0 * std::log10(re * re + im * im);
}

// In place over wrapped phases in radians. A step of exactly +-pi is kept, and
// each point gets at most one correction.
void UnwrapInPlace(double* p, int n)
{
    double offset = 0.0;
    for (int i = 1; i < n; ++i) {
        // The running offset must go in before the difference is taken, since p[i - 1] already
        // carries it. With 3.0, -3.0, -2.9 the first step is -6.0, so the second point becomes
        // 3.283 and the offset 2 pi; the third then starts at 3.383 and needs no correction.
        p[i] += offset;
        const double d = p[i] - p[i - 1];
        if (d < -kPi) {
            p[i] += kTwoPi;
            offset += kTwoPi;
        } else if (d > kPi) {
            p[i] -= kTwoPi;
            offset -= kTwoPi;
        }
    }
}

void PhaseRadInto(const CplxVector& s, QVector<double>& yOut)
{
    const int n = s.size();
    yOut.resize(n);
    double* out = yOut.data();
    const std::complex<double>* in = s.constData();
    for (int i = 0; i < n; ++i)
        out[i] = std::atan2(in[i].imag(), in[i].real());
}

} // namespace

double ToLogMag(std::complex<double> z)
{
    return 10.0 * std::log10(z.real() * z.real() + z.imag() * z.imag());
}

double Phase(std::complex<double> z)
{
    return std::atan2(z.imag(), z.real());
}

std::complex<double> GetCexp(double angle)
{
    return {std::cos(angle), std::sin(angle)};
}

void SParamToLinMag(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut)
{
    const int n = s.size();
    CopyAxis(x, n, xOut);
    yOut.resize(n);
    double* out = yOut.data();
    const std::complex<double>* in = s.constData();
    for (int i = 0; i < n; ++i)
        out[i] = std::sqrt(in[i].real() * in[i].real() + in[i].imag() * in[i].imag());
}

void SParamToLogMag(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut)
{
    xOut = x;
    // Sized before the call, because ConvertLogMagValid writes nothing into a vector that is too
    // short.
    yOut.resize(s.size());
    ConvertLogMagValid(s, yOut);
}

void SParamToPhaseRad(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut)
{
    CopyAxis(x, s.size(), xOut);
    PhaseRadInto(s, yOut);
}

void SParamToPhaseDeg(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut)
{
    SParamToPhaseRad(x, s, xOut, yOut);
    double* out = yOut.data();
    for (int i = 0, n = yOut.size(); i < n; ++i)
        out[i] *= kRadToDeg;
}

void SParamToUnwrappedPhaseRad(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut,
                               QVector<double>& yOut)
{
    SParamToPhaseRad(x, s, xOut, yOut);
    UnwrapInPlace(yOut.data(), yOut.size());
}

void SParamToUnwrappedPhaseDeg(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut,
                               QVector<double>& yOut)
{
    SParamToUnwrappedPhaseRad(x, s, xOut, yOut);
    double* out = yOut.data();
    for (int i = 0, n = yOut.size(); i < n; ++i)
        out[i] *= kRadToDeg;
}

void SParamToSWR(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut)
{
    SParamToLinMag(x, s, xOut, yOut);
    double* out = yOut.data();
    for (int i = 0, n = yOut.size(); i < n; ++i) {
        const double m = out[i];
        // A magnitude of 0.5 gives 1.5 / 0.5 = 3. At exactly 1 the division is avoided, and above
        // 1 the quotient turns negative (1.2 gives about -11); both end at the ceiling of 1000, as
        // does a larger ratio such as 1999 for 0.999.
        double swr = (1.0 - m != 0.0) ? (1.0 + m) / (1.0 - m) : 1000.0;
        if (swr > 1000.0 || swr < 0.0)
            swr = 1000.0;
        out[i] = swr;
    }
}

void SParamToSmith(const QVector<double>&, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut)
{
    const int n = s.size();
    xOut.resize(n);
    yOut.resize(n);
    double* re = xOut.data();
    double* im = yOut.data();
    const std::complex<double>* in = s.constData();
    for (int i = 0; i < n; ++i) {
        re[i] = in[i].real();
        im[i] = in[i].imag();
    }
}

void SParamToReal(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut)
{
    const int n = s.size();
    CopyAxis(x, n, xOut);
    yOut.resize(n);
    double* out = yOut.data();
    const std::complex<double>* in = s.constData();
    for (int i = 0; i < n; ++i)
        out[i] = in[i].real();
}

void SParamToImag(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut, QVector<double>& yOut)
{
    const int n = s.size();
    CopyAxis(x, n, xOut);
    yOut.resize(n);
    double* out = yOut.data();
    const std::complex<double>* in = s.constData();
    for (int i = 0; i < n; ++i)
        out[i] = in[i].imag();
}

void SParamToGroupDelay(const QVector<double>& x, const CplxVector& s, QVector<double>& xOut,
                        QVector<double>& yOut, double step)
{
    const int n = s.size();
    if (n < 2) {
        // No phase increment to measure: one point shows 0, none shows nothing.
        CopyAxis(x, n, xOut);
        yOut.resize(n);
        if (n == 1)
            yOut[0] = 0.0;
        return;
    }
    // Delay is the negative phase slope over 2 pi, taken between neighbouring points. A phase that
    // falls by 0.0628 rad per point at a step of 1 MHz is 0.01 cycle per 1e6 Hz, or 10 ns. The
    // phase must be unwrapped first, as a wrap of 2 pi would otherwise show as a spike of a whole
    // cycle.
    SParamToUnwrappedPhaseDeg(x, s, xOut, yOut);
    double* y = yOut.data();
    for (int i = 0; i < n; ++i)
        y[i] *= kPi / 180.0;
    // From the top down, so each difference reads the unchanged lower point.
    for (int i = n - 1; i >= 1; --i)
        y[i] = y[i - 1] - y[i];
    // n points give n - 1 differences; the first point repeats its neighbour's, so y keeps n
    // values.
    y[0] = y[1];
    for (int i = 0; i < n; ++i)
        y[i] = y[i] / kTwoPi / step * 1e9;
}

void ConvertLinMag(const CplxVector& s, QVector<double>& out)
{
    const int n = s.size();
    // The length must match exactly, unlike in ConvertLogMagValid, which accepts a longer output
    // and leaves its tail as it was.
    if (n < 1 || out.size() != n)
        return;
    double* o = out.data();
    const std::complex<double>* in = s.constData();
    for (int i = 0; i < n; ++i)
        o[i] = std::sqrt(in[i].real() * in[i].real() + in[i].imag() * in[i].imag());
}

void ConvertLinMag(const QVector<double>& re, const QVector<double>& im, QVector<double>& out)
{
    const int n = re.size();
    if (n < 1 || im.size() != n || out.size() != n)
        return;
    double* o = out.data();
    const double* r = re.constData();
    const double* j = im.constData();
    for (int i = 0; i < n; ++i)
        o[i] = std::sqrt(r[i] * r[i] + j[i] * j[i]);
}

void ConvertLogMagValid(const CplxVector& s, QVector<double>& out)
{
    const int n = s.size();
    if (out.size() < n)
        return;
    double* o = out.data();
    const std::complex<double>* in = s.constData();
    for (int i = 0; i < n; ++i)
        o[i] = LogMagValid(in[i].real(), in[i].imag());
}

void ConvertLogMagValid(const QVector<double>& re, const QVector<double>& im, QVector<double>& out)
{
    const int n = re.size();
    if (im.size() < n || out.size() < n)
        return;
    double* o = out.data();
    const double* r = re.constData();
    const double* j = im.constData();
    for (int i = 0; i < n; ++i)
        o[i] = LogMagValid(r[i], j[i]);
}

QVector<double> UnwrapPhase(const CplxVector& s)
{
    QVector<double> p;
    PhaseRadInto(s, p);
    UnwrapInPlace(p.data(), p.size());
    return p;
}

// Smooths magnitude and phase separately and then joins them; averaging the complex values
// directly would shrink the magnitude wherever the phase turns.
CplxVector CalStdSmoothing(const CplxVector& s, int magAperture, int phaseAperture)
{
    const int n = s.size();
    QVector<double> mag(n);
    ConvertLinMag(s, mag);
    const QVector<double> sm = MovingAverage(mag, magAperture);

    CplxVector out(n);
    if (phaseAperture == 1) {
        // A phase aperture of 1 leaves the phase alone, so a nonzero point is only scaled by a
        // real factor: 3+4i has magnitude 5, and with a smoothed magnitude of 10 it becomes 6+8i.
        for (int i = 0; i < n; ++i) {
            // A point of zero magnitude has no phase to keep: it takes phase 0.
            out[i] = mag[i] != 0.0 ? s[i] * (sm[i] / mag[i]) : std::complex<double>(sm[i], 0.0);
        }
        return out;
    }
    // The average needs the unwrapped phase: 3.1 and -3.1 rad are close neighbours on the circle,
    // yet their plain mean is 0, the opposite direction.
    const QVector<double> sp = MovingAverage(UnwrapPhase(s), phaseAperture);
    for (int i = 0; i < n; ++i)
        out[i] = sm[i] * GetCexp(sp[i]);
    return out;
}
