/*
 * Looks up values between tabulated frequencies, smooths vectors, computes window functions and
 * does a little plane geometry on complex points. The single-value lookups share findBracket:
 * outside the list they hold the end value, inside they blend two neighbours, and for empty or
 * unequal lists they return 0. Frequencies are expected in ascending order. Complex values are
 * blended in magnitude and phase, not in real and imaginary parts. The window functions work on a
 * caller-owned array of n values, which is filled first and then normalized or measured.
 */
#include "interpolation.h"

#include <algorithm>
#include <cmath>

namespace {

const double kBandBreakHz = 1e10;
const double kPi = 3.14159265358979323846;

// The outcome of the bracket search shared by the single-value lookups.
struct Bracket {
    enum Kind { Empty, Held, Inner } kind;
    int index; // the held value, or the lower point of the bracket
};

template <typename T>
Bracket findBracket(const QVector<double>& freqs, const QVector<T>& values, double x)
{
    const int n = freqs.size();
    if (n != values.size() || n < 1)
        return {Bracket::Empty, 0};
    if (n == 1 || x <= freqs[0])
        return {Bracket::Held, 0};
    if (x >= freqs[n - 1])
        return {Bracket::Held, n - 1};
    // Bisection over the pairs base .. base + len - 1: on an ascending list it
    // ends on the last j with freqs[j] <= x, the first bracket containing x;
    // on any other list on some pair inside the list. A conditional move,
    // not a branch, picks the half: the branch would be a coin toss.
    int base = 0;
    // base + len stays at or below n - 1, so the upper point of the pair exists. For 1, 2, 3, 4, 5
    // and x = 3.5, len starts at 4: index 2 holds 3, so base becomes 2 and len 2; index 3 holds 4,
    // so base stays and len becomes 1. The bracket is 3..4.
    int len = n - 1;
    while (len > 1) {
        const int half = len / 2;
        base = freqs[base + half] <= x ? base + half : base;
        len -= half;
    }
    return {Bracket::Inner, base};
}

double fraction(const QVector<double>& freqs, int lo, double x)
{
    // On an ascending list the bracket has freqs[lo] <= x < freqs[lo + 1], so the divisor is above
    // zero even when entries repeat. The band-break lookup may pass a pair beside x, which gives a
    // result outside 0..1.
    return (x - freqs[lo]) / (freqs[lo + 1] - freqs[lo]);
}

template <typename T>
QVector<T> movingAverage(const QVector<T>& values, int width)
{
    const int n = values.size();
    // A width below 2 averages nothing.
    const int h = std::max(0, width / 2);
    QVector<T> out(n);
    for (int i = 0; i < n; ++i) {
        // The window shrinks evenly on both sides near the ends, so it stays centred and the end
        // points keep their values. Width 3 turns 1, 2, 6, 4 into 1, 3, 4, 4. An even width acts
        // like the next odd one: 4 and 5 both reach two points to each side.
        const int k = std::min({h, i, n - 1 - i});
        T sum = T();
        for (int m = i - k; m <= i + k; ++m)
            sum += values[m];
        out[i] = sum * (1.0 / (2 * k + 1));
    }
    return out;
}

} // namespace

std::complex<double> InterpolateCplx(std::complex<double> a, std::complex<double> b, double t)
{
    const double mag = (1.0 - t) * std::abs(a) + t * std::abs(b);
    const double pa = std::arg(a);
    // Takes the shorter way round the circle. From 170 to -170 degrees the raw difference is -340,
    // which becomes +20, so the midpoint lies at 180 and not at 0. Two arguments differ by at most
    // 2 pi, so one correction is enough.
    double d = std::arg(b) - pa;
    if (d < -kPi)
        d += 2.0 * kPi;
    if (d > kPi)
        d -= 2.0 * kPi;
    const double phase = pa + t * d;
    return {mag * std::cos(phase), mag * std::sin(phase)};
}

Ipp64fc InterpCplx(Ipp64fc a, Ipp64fc b, double t)
{
    const std::complex<double> r = InterpolateCplx({a.re, a.im}, {b.re, b.im}, t);
    return {r.real(), r.imag()};
}

double InterpolateArray(const QVector<double>& freqs, const QVector<double>& values, double x)
{
    const Bracket b = findBracket(freqs, values, x);
    if (b.kind == Bracket::Empty)
        return 0.0;
    if (b.kind == Bracket::Held)
        return values[b.index];
    const int j = b.index;
    // The fraction is deliberately rounded to single precision.
    const float t = static_cast<float>(fraction(freqs, j, x));
    // At either end the stored value comes back unchanged, and the other neighbour cannot disturb
    // it, even if it is infinite. A fraction such as 0.99999999 rounds to 1.0f and also ends here.
    if (t == 0.0f)
        return values[j];
    if (t == 1.0f)
        return values[j + 1];
    const float s = 1.0f - t;
    return values[j] * static_cast<double>(s) + static_cast<double>(t) * values[j + 1];
}

std::complex<double> InterpolateArray(const QVector<double>& freqs,
                                      const QVector<std::complex<double>>& values, double x)
{
    const Bracket b = findBracket(freqs, values, x);
    if (b.kind == Bracket::Empty)
        return 0.0;
    if (b.kind == Bracket::Held)
        return values[b.index];
    const int j = b.index;
    return InterpolateCplx(values[j], values[j + 1], fraction(freqs, j, x));
}

std::complex<double> InterpolateArrayWithBandBreak(const QVector<double>& freqs,
                                                   const QVector<std::complex<double>>& values,
                                                   double x)
{
    const Bracket b = findBracket(freqs, values, x);
    if (b.kind == Bracket::Empty)
        return 0.0;
    if (b.kind == Bracket::Held)
        return values[b.index];
    const int j = b.index;
    const int n = freqs.size();
    // A sample exactly on the break belongs to both sides, so no pair straddles it. With samples
    // at 9.8, 9.9, 10.1 and 10.2 GHz, x = 9.95 uses the first pair at fraction 1.5, and x = 10.05
    // the last pair at -0.5. When a side has no usable pair, the blend runs across the break after
    // all.
    const bool straddles = freqs[j] < kBandBreakHz && freqs[j + 1] > kBandBreakHz;
    if (straddles) {
        // Extrapolate from the pair on x's own side of the break. A pair of
        // equal frequencies gives no slope and is not used.
        if (x <= kBandBreakHz && j >= 1 && freqs[j] > freqs[j - 1])
            return InterpolateCplx(values[j - 1], values[j], fraction(freqs, j - 1, x));
        if (x > kBandBreakHz && j + 2 <= n - 1 && freqs[j + 2] > freqs[j + 1])
            return InterpolateCplx(values[j + 1], values[j + 2], fraction(freqs, j + 1, x));
    }
    return InterpolateCplx(values[j], values[j + 1], fraction(freqs, j, x));
}

void InterpolateArray(const QVector<double>& freqs, const QVector<std::complex<double>>& values,
                      const QVector<double>& newFreqs, QVector<std::complex<double>>& out)
{
    // out must be a different vector from values, as it is resized and overwritten while the
    // lookups still read values.
    out.resize(newFreqs.size());
    for (int i = 0; i < newFreqs.size(); ++i)
        out[i] = InterpolateArray(freqs, values, newFreqs[i]);
}

bool IsLinearSpacing(const QVector<double>& freqs)
{
    if (freqs.size() <= 2)
        return true;
    // Each step is compared with the first one, not with its predecessor, so slowly growing steps
    // cannot pass by small changes. A difference of up to 1e6 is accepted.
    const double d0 = freqs[1] - freqs[0];
    for (int i = 2; i < freqs.size(); ++i) {
        if (std::fabs(freqs[i] - freqs[i - 1] - d0) > 1000000.0)
            return false;
    }
    return true;
}

QVector<double> MovingAverage(const QVector<double>& values, int width)
{
    return movingAverage(values, width);
}

QVector<std::complex<double>> MovingAverage(const QVector<std::complex<double>>& values, int width)
{
    return movingAverage(values, width);
}

double mbf(double x)
{
    // sum over k = 0..12 of ((x/2)^k / k!)^2
    const double half = x / 2.0;
    double power = 1.0;     // (x/2)^k
    double factorial = 1.0; // k!, exact up to 12!
    double sum = 0.0;
    for (int k = 0; k <= 12; ++k) {
        if (k > 0) {
            power *= half;
            factorial *= k;
        }
        const double term = power / factorial;
        sum += term * term;
    }
    return sum;
}

void GetKaiserWindow_64f(double* window, int n, double beta)
{
    if (n <= 0)
        return;
    if (n == 1) {
        // The general formula divides by n - 1.
        window[0] = 1.0;
        return;
    }
    const double norm = mbf(beta);
    for (int i = 0; i < (n + 1) / 2; ++i) {
        // u is the distance from the centre, which for even n lies between two samples. For n = 5
        // u runs 0, 1, 2 and r 0, 0.5, 1; for n = 4 u is 0.5, 1.5 and r 1/3, 1. r ends at exactly
        // 1, so the square root gets no negative argument. The lower half is then mirrored from
        // the upper.
        const double u = (n % 2 == 1) ? i : i + 0.5;
        const double r = 2.0 * u / (n - 1);
        window[n / 2 + i] = mbf(beta * std::sqrt(1.0 - r * r)) / norm;
    }
    for (int i = 0; i < n / 2; ++i)
        window[i] = window[n - 1 - i];
}

void GetNutallWindow(double* window, int n)
{
    if (n <= 0)
        return;
    if (n == 1) {
        window[0] = 1.0;
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 puts both ends on the curve: the four coefficients cancel to 0 there
        // and add up to 1 at the centre of an odd n.
        const double r = i * kPi / (n - 1);
        window[i] = 0.355768 - 0.487396 * std::cos(2.0 * r) + 0.144232 * std::cos(4.0 * r) -
                    0.012604 * std::cos(6.0 * r);
    }
}

void NormalizeWindow(double* window, int n)
{
    if (n <= 0)
        return;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += window[i];
    if (sum == 0.0)
        return;
    // Brings the mean to 1: the values 1 and 3 have sum 4 and scale 0.5, and become 0.5 and 1.5.
    const double scale = n / sum;
    for (int i = 0; i < n; ++i)
        window[i] *= scale;
}

double GetWindowENBW(const double* window, int n)
{
    if (n <= 0)
        return 0.0;
    double sum = 0.0;
    double squares = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += window[i];
        squares += window[i] * window[i];
    }
    if (sum == 0.0)
        return 0.0;
    // The result is in bins: a flat window gives 1, and the values 1 and 3 give 2 * 10 / 16 =
    // 1.25. A common factor cancels out, so it makes no difference whether NormalizeWindow ran
    // before.
    return n * squares / (sum * sum);
}

double TriangleArea(std::complex<double> a, std::complex<double> b, std::complex<double> c)
{
    return std::fabs(a.real() * (b.imag() - c.imag()) + b.real() * (c.imag() - a.imag()) +
                     c.real() * (a.imag() - b.imag())) /
           2.0;
}

int Circumcenter(std::complex<double> a, std::complex<double> b, std::complex<double> c,
                 std::complex<double>& centre)
{
    const double ax = a.real(), ay = a.imag();
    const double bx = b.real(), by = b.imag();
    const double cx = c.real(), cy = c.imag();
    // d is four times the signed area, so near zero the points lie almost on a line or coincide;
    // centre is then left unchanged. For (0,0), (4,0), (0,3) d is 24 and the centre (2, 1.5).
    const double d = 2.0 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    if (std::fabs(d) < 1e-12)
        return -1;
    const double a2 = ax * ax + ay * ay;
    const double b2 = bx * bx + by * by;
    const double c2 = cx * cx + cy * cy;
    centre = {(a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d,
              (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d};
    return 0;
}

void ZeroArray(QVector<std::complex<double>>& values)
{
    std::fill(values.begin(), values.end(), std::complex<double>(0.0, 0.0));
}
