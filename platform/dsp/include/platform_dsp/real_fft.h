#pragma once
// Forward FFT of real single-precision data, scaled by 1/N, written in the
// "Perm" packing: out[0] is the DC value, out[1] the Nyquist value (both real),
// and out[2k], out[2k+1] the real and imaginary parts of bin k for
// k = 1 .. N/2 - 1. N values in, N values out.
//
// Plans are made through FFTW's thread-safe planner, so objects may be built
// and destroyed in any thread. One object holds its own buffers: it
// transforms for one thread at a time, and a transform allocates nothing.
#include <cstddef>

namespace platform_dsp {

class RealFft {
public:
    // n must be even and at least 2; anything else (or a failed allocation)
    // gives an invalid object whose transform does nothing.
    explicit RealFft(std::size_t n);
    ~RealFft();

    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    bool Valid() const { return m_plan != nullptr; }
    std::size_t Length() const { return m_n; }

    // The plan's own input array (n floats, aligned): fill it and call
    // Forward(Input(), out) to save a copy.
    float* Input() { return m_in; }

    // in: n samples; out: n values in the packing above. in and out may be
    // the same array.
    void Forward(const float* in, float* out);

private:
    std::size_t m_n = 0;
    float* m_in = nullptr;
    void* m_out = nullptr;  // n/2 + 1 complex values
    void* m_plan = nullptr; // fftwf_plan
};

} // namespace platform_dsp
