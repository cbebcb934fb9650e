#pragma once
// Plain complex element types of the signal-processing layer. They share the
// layout of std::complex so buffers can be reinterpreted either way.
#include <complex>

struct Ipp64fc {
    double re;
    double im;
};

struct Ipp32fc {
    float re;
    float im;
};

static_assert(sizeof(Ipp64fc) == sizeof(std::complex<double>) &&
                  alignof(Ipp64fc) == alignof(std::complex<double>),
              "Ipp64fc must be layout-identical to std::complex<double>");
static_assert(sizeof(Ipp32fc) == sizeof(std::complex<float>) &&
                  alignof(Ipp32fc) == alignof(std::complex<float>),
              "Ipp32fc must be layout-identical to std::complex<float>");

namespace platform_dsp {

inline std::complex<double>* AsComplex(Ipp64fc* p) { return reinterpret_cast<std::complex<double>*>(p); }
inline const std::complex<double>* AsComplex(const Ipp64fc* p) { return reinterpret_cast<const std::complex<double>*>(p); }
inline Ipp64fc* AsIpp(std::complex<double>* p) { return reinterpret_cast<Ipp64fc*>(p); }
inline const Ipp64fc* AsIpp(const std::complex<double>* p) { return reinterpret_cast<const Ipp64fc*>(p); }

} // namespace platform_dsp
