#pragma once
// The exact complex DFT of length n computed as a circular convolution of a
// fast length m >= 2n - 2 (the chirp-z identity jk = (j^2 + k^2 - (k-j)^2) / 2).
// For lengths with large prime factors it can beat FFTW's own plans; the
// measured mode of ComplexDft times it against them.
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform_dsp/dft.h"

namespace platform_dsp {

class ChirpDft {
public:
    // Tables of one (n, m), shared while anyone holds them; nullptr when m
    // is too short or too long or memory runs out. The length-m FFT is
    // planned here, once per m while it is in use.
    static std::shared_ptr<const ChirpDft> Get(std::size_t n, std::size_t m);

    // The fast lengths worth trying for n: the smallest 7-smooth length and
    // power of two >= 2n - 2. Empty when FFTW's hard-coded kernels cover
    // every prime factor of n or n is small.
    static std::vector<std::size_t> CandidateLengths(std::size_t n);

    std::size_t Length() const { return m_n; }
    std::size_t FastLength() const { return m_m; }
    std::size_t Bytes() const { return (m_n + m_m) * sizeof(std::complex<double>); }

    // Forward or inverse DFT times scale (1: unscaled both ways). in and out
    // may be the same array; any alignment. Safe from several threads.
    void Transform(const std::complex<double>* in, std::complex<double>* out, bool inverse,
                   double scale = 1.0) const;

    // out[k] = scale * sum_j in[j] weight[j] exp(2 pi i (j - n/2)(k - n/2) / n):
    // the inverse of a spectrum centred on j = n/2 onto an axis centred the
    // same way, in the passes of one transform. out must not overlap in.
    void CentredInverse(const std::complex<double>* in, const double* weight, std::complex<double>* out,
                        double scale) const;

    struct FastFft;
    ChirpDft(std::size_t n, std::size_t m, std::shared_ptr<const FastFft> fft);

private:
    // Transform() on axes shifted by shift points, the input weighted when
    // weight is given.
    void Apply(const std::complex<double>* in, const double* weight, std::complex<double>* out, bool inverse,
               double scale, std::size_t shift) const;

    std::size_t m_n;
    std::size_t m_m;
    std::shared_ptr<const FastFft> m_fft;
    ComplexBuffer m_chirp;  // exp(-i pi k^2 / n), k < n
    ComplexBuffer m_kernel; // FFT_m of conj(chirp) wrapped around, divided by m
};

} // namespace platform_dsp
