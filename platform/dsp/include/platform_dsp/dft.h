#pragma once
// Complex DFT of any length (primes included): forward unscaled, inverse
// divided by N. Plans may be created, used and destroyed from any thread;
// one object may be executed by several threads at once.
#include <complex>
#include <cstddef>
#include <memory>

namespace platform_dsp {

class ComplexDft {
public:
    // n < 1 gives an invalid object whose transforms do nothing.
    explicit ComplexDft(std::size_t n);

    ComplexDft(const ComplexDft&) = delete;
    ComplexDft& operator=(const ComplexDft&) = delete;

    bool Valid() const { return m_n > 0 && m_fwdOut && m_invOut && m_fwdIn && m_invIn; }

    struct Plan;
    std::size_t Length() const { return m_n; }

    // in and out may be the same array (in place) or disjoint.
    void Forward(const std::complex<double>* in, std::complex<double>* out) const;
    void Inverse(const std::complex<double>* in, std::complex<double>* out) const;

private:
    std::size_t m_n = 0;
    // Out-of-place and in-place plans: FFTW's new-array execution must match
    // the placement the plan was made for.
    // Plans are shared through a small process-wide cache: planning a large
    // prime length costs far more than executing it.
    std::shared_ptr<const Plan> m_fwdOut;
    std::shared_ptr<const Plan> m_invOut;
    std::shared_ptr<const Plan> m_fwdIn;
    std::shared_ptr<const Plan> m_invIn;
};

} // namespace platform_dsp
