#pragma once
// Complex division, bit for bit what the compiler's runtime routine for
// std::complex<double> division gives (Smith's method), with that routine
// called only for operands near the ends of the range, zero or not finite.
// Within the range below the routine's scalings by powers of two change no
// bit, so the plain formulas give its result; inline, they let the loops
// around them run without a call per point. Built without contraction of
// a * b + c into one rounding (no -march with FMA), as the presets build.
#include <cmath>
#include <complex>

namespace complex_division {

// 2^-400 and 2^400: products of two such magnitudes stay normal and finite.
constexpr double kTiny = 0x1p-400;
constexpr double kHuge = 0x1p+400;

inline bool InRange(double m)
{
    return m >= kTiny && m <= kHuge;
}

inline bool InRangeOrZero(double m)
{
    return m == 0.0 || InRange(m);
}

} // namespace complex_division

inline std::complex<double> Divide(std::complex<double> num, std::complex<double> den)
{
    using namespace complex_division;
    const double a = num.real();
    const double b = num.imag();
    const double c = den.real();
    const double d = den.imag();
    const double ac = std::fabs(c);
    const double ad = std::fabs(d);
    if (InRange(ac) && InRange(ad) && InRangeOrZero(std::fabs(a)) && InRangeOrZero(std::fabs(b))) {
        if (ac < ad) {
            const double ratio = c / d;
            if (std::fabs(ratio) >= kTiny) {
                const double denom = (c * ratio) + d;
                return {((a * ratio) + b) / denom, ((b * ratio) - a) / denom};
            }
        } else {
            const double ratio = d / c;
            if (std::fabs(ratio) >= kTiny) {
                const double denom = (d * ratio) + c;
                return {((b * ratio) + a) / denom, (b - (a * ratio)) / denom};
            }
        }
    }
    return num / den;
}
