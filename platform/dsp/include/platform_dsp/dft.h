#pragma once
// Complex DFT of any length (primes included): forward unscaled, inverse
// divided by N. Plans may be created, used and destroyed from any thread;
// one object may be executed by several threads at once. The first in-place
// transform of a large length with a large prime factor measures its plan
// (up to a second, once per length and process).
#include <complex>
#include <cstddef>
#include <memory>
#include <mutex>

namespace platform_dsp {

class ComplexDft {
public:
    // n < 1 gives an invalid object whose transforms do nothing.
    explicit ComplexDft(std::size_t n);

    ComplexDft(const ComplexDft&) = delete;
    ComplexDft& operator=(const ComplexDft&) = delete;

    bool Valid() const { return m_n > 0 && m_fwdOut && m_invOut; }

    struct Plan;
    std::size_t Length() const { return m_n; }

    // in and out may be the same array (in place) or disjoint.
    void Forward(const std::complex<double>* in, std::complex<double>* out) const;
    void Inverse(const std::complex<double>* in, std::complex<double>* out) const;

private:
    // An in-place plan, made at its first use (a measured plan takes a
    // while, and most users need one direction only).
    struct InPlace {
        std::once_flag once;
        std::shared_ptr<const Plan> plan;
    };
    void Run(InPlace& inPlace, int sign, const std::shared_ptr<const Plan>& outOfPlace,
             const std::complex<double>* in, std::complex<double>* out) const;

    std::size_t m_n = 0;
    // Out-of-place and in-place plans: FFTW's new-array execution must match
    // the placement the plan was made for.
    // Plans are shared through a small process-wide cache: planning a large
    // prime length costs far more than executing it.
    std::shared_ptr<const Plan> m_fwdOut;
    std::shared_ptr<const Plan> m_invOut;
    mutable InPlace m_fwdIn;
    mutable InPlace m_invIn;
};

} // namespace platform_dsp
