#pragma once
// One spectrum-analysis step: the real IF samples of an LO step become two
// arrays of N/2 spectrum values (windowed, zero-padded real FFTs, averaged
// or video-filtered over overlapping transforms, detected and scaled).
#include <memory>

#include "dsp_vector.h"
#include "platform_dsp/real_fft.h"
#include "sweepcore.h"

// One windowed real FFT of N points whose last P inputs are zero padding.
class SweepFFT
{
public:
    // N a power of two; 0 <= P < N. The mode is the video unit of the
    // output: 0 dB, 1 magnitude, 2 and 3 power.
    SweepFFT(VNASAWindow window, VNASAVideoUnits mode, int N, int P, bool unused);
    ~SweepFFT();
    SweepFFT(const SweepFFT&) = delete;
    SweepFFT& operator=(const SweepFFT&) = delete;

    // Reads in[0 .. N - P), writes out[0 .. N/2). Element 0 combines DC and
    // Nyquist. Allocates nothing.
    void FwdTransform(const float* in, float* out);

private:
    VNASAWindow m_window;
    VNASAVideoUnits m_mode;
    int m_N;
    int m_P;
    int m_windowed; // N - P
    DSP::Vector<float> m_windowFn;
    DSP::Vector<float> m_spectrum; // N/2 complex values in the FFT's packing
    std::unique_ptr<platform_dsp::RealFft> m_fft;
};

class SweepProcessor
{
public:
    // K >= 1 transforms overlapping by three quarters; video factor
    // 0 < r <= 1 for the min/max detector.
    SweepProcessor(VNASADetector detector, VNASAWindow window, VNASAVideoUnits units, VNASAScale scale, int N, int P,
                   int K, double r);
    ~SweepProcessor();
    SweepProcessor(const SweepProcessor&) = delete;
    SweepProcessor& operator=(const SweepProcessor&) = delete;

    // in: at least (N - P) + (K - 1) N/4 samples; first and second get N/2
    // values each. Keeps nothing from one call to the next; allocates nothing.
    void ProcessInput(const float* in, float* first, float* second);

    int Half() const { return m_half; }

private:
    void Scale(float* v) const;

    VNASADetector m_detector;
    VNASAVideoUnits m_units;
    VNASAScale m_scale;
    int m_N;
    int m_half;
    int m_hop;
    int m_K;
    double m_r;
    float m_rF;
    float m_oneMinusR;
    SweepFFT m_fft;
    DSP::Vector<float> m_transform;
    DSP::Vector<float> m_filter;
};
