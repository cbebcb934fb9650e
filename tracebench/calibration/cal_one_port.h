#pragma once
// The one-port error model shared by every builder: the 3 x 3 solve of one
// port at one frequency, from the actual and measured short, open and load.

#include <complex>

// Inverse of a row-major 3 x 3 matrix. A determinant of exactly 0 returns
// false and leaves out untouched; anything else is inverted, however badly
// conditioned.
template <typename T>
bool InvertMatrix_3x3(const T* in, T* out)
{
    const T& a00 = in[0];
    const T& a01 = in[1];
    const T& a02 = in[2];
    const T& a10 = in[3];
    const T& a11 = in[4];
    const T& a12 = in[5];
    const T& a20 = in[6];
    const T& a21 = in[7];
    const T& a22 = in[8];
    const T det = a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) +
                  a02 * (a10 * a21 - a11 * a20);
    if (det == T(0))
        return false;
    const T inv = T(1) / det;
    out[0] = (a11 * a22 - a12 * a21) * inv;
    out[1] = (a02 * a21 - a01 * a22) * inv;
    out[2] = (a01 * a12 - a02 * a11) * inv;
    out[3] = (a12 * a20 - a10 * a22) * inv;
    out[4] = (a00 * a22 - a02 * a20) * inv;
    out[5] = (a02 * a10 - a00 * a12) * inv;
    out[6] = (a10 * a21 - a11 * a20) * inv;
    out[7] = (a01 * a20 - a00 * a21) * inv;
    out[8] = (a00 * a11 - a01 * a10) * inv;
    return true;
}

// Directivity e00, source match e11 and reflection tracking e10e01, in the
// model m = e00 + e10e01 a / (1 - e11 a).
struct OnePortTerms {
    std::complex<double> e00;
    std::complex<double> e11;
    std::complex<double> e10e01;
};

// actual and measured hold the short, open and load in that order. A
// singular system (two standards alike) gives all three terms 0, so only the
// points concerned turn into values that are not numbers when applied.
OnePortTerms SolveOnePort(const std::complex<double> actual[3], const std::complex<double> measured[3]);
