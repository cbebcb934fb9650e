#pragma once
// Complex DFT of any length (primes included): forward unscaled, inverse
// divided by N. Plans may be created, used and destroyed from any thread;
// one object may be executed by several threads at once.
#include <complex>
#include <cstddef>
#include <memory>

namespace platform_dsp {

// How plans are chosen. Estimate: at once, from FFTW's heuristics. Measure:
// on first use of a length, direction and placement, FFTW's measured plan,
// its estimated plan and, for lengths with a prime factor above 13, the
// chirp-z form (ChirpDft) on a fast length are timed, and the fastest is kept
// for the process; worth it where the estimated plan is slow and the length
// recurs (about half a second of planning per length and direction). A
// measured plan may round differently from the estimated one; it serves
// arrays from ComplexBuffer (aligned), any other array takes the estimated
// plan.
enum class Planning { Estimate, Measure };

class ComplexDft {
public:
    // n < 1 gives an invalid object whose transforms do nothing.
    explicit ComplexDft(std::size_t n, Planning planning = Planning::Estimate);

    ComplexDft(const ComplexDft&) = delete;
    ComplexDft& operator=(const ComplexDft&) = delete;

    bool Valid() const { return m_n > 0 && m_fwdOut && m_invOut && m_fwdIn && m_invIn; }

    struct Plan;
    std::size_t Length() const { return m_n; }

    // in and out may be the same array (in place) or disjoint.
    void Forward(const std::complex<double>* in, std::complex<double>* out) const;
    void Inverse(const std::complex<double>* in, std::complex<double>* out) const;
    // out[i] = (1/n) sum_k in[k] weight[k] exp(2 pi i (k - n/2)(i - n/2) / n):
    // the inverse of a spectrum centred on k = n/2, weighted, onto an axis
    // centred the same way. Any alignment; out must not overlap in.
    void CentredInverse(const std::complex<double>* in, const double* weight, std::complex<double>* out) const;

private:
    std::size_t m_n = 0;
    Planning m_planning = Planning::Estimate;
    // Out-of-place and in-place plans: FFTW's new-array execution must match
    // the placement the plan was made for.
    // Plans are shared through a small process-wide cache: planning a large
    // prime length costs far more than executing it.
    std::shared_ptr<const Plan> m_fwdOut;
    std::shared_ptr<const Plan> m_invOut;
    std::shared_ptr<const Plan> m_fwdIn;
    std::shared_ptr<const Plan> m_invIn;
};

// n complex values aligned as FFTW's SIMD plans want them, zeroed.
class ComplexBuffer {
public:
    explicit ComplexBuffer(std::size_t n);
    ~ComplexBuffer();

    ComplexBuffer(const ComplexBuffer&) = delete;
    ComplexBuffer& operator=(const ComplexBuffer&) = delete;

    std::complex<double>* data() { return m_data; }
    const std::complex<double>* data() const { return m_data; }
    std::size_t size() const { return m_n; }
    std::complex<double>& operator[](std::size_t i) { return m_data[i]; }
    const std::complex<double>& operator[](std::size_t i) const { return m_data[i]; }

private:
    std::complex<double>* m_data = nullptr;
    std::size_t m_n = 0;
};

// A work array its caller keeps (one per thread, say), replaced by a larger
// one when n points do not fit; what it held is not kept. At the longest
// sweeps a fresh array per call costs more in page faults than the work done
// in it.
ComplexBuffer& GrownBuffer(std::unique_ptr<ComplexBuffer>& buffer, std::size_t n);

} // namespace platform_dsp
