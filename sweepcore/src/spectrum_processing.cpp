/*
 * Turns the IF samples of one step into two arrays of N/2 spectrum values. SweepProcessor moves
 * over the input in steps of N/4 and has SweepFFT window, pad and transform each stretch into the
 * chosen video unit. It then averages the results or tracks their extremes, and Scale converts
 * both arrays in place. The work buffers are set up by the constructors and shared by all calls,
 * so an object serves one ProcessInput call at a time.
 */
#include "spectrum_processing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp.h"

namespace {

// 10 / ln 10, 20 log10(223.6), ln 10 / 20, and 223.6 (mV for 0 dBm in 50 ohms).
constexpr float kDBPerNeper = 4.3429448f;
constexpr float kDBmAtOneMV = 46.9897f;
constexpr float kNeperPerDB = 0.1151293f;
constexpr float kMVAtFullScale = 223.6f;

} // namespace

SweepFFT::SweepFFT(VNASAWindow window_, VNASAVideoUnits mode_, int N_, int P_, bool)
    : m_window(window_)
    , m_mode(mode_)
    , m_N(N_)
    , m_P(P_)
    , m_windowed(N_ - P_)
{
    static_cast<void>(DSP::IntLogBase2(m_N));
    DSP_CHECK(m_P >= 0 && m_P < m_N, "P >= 0 && P < N");
    // With N = 1 no buffers and no FFT are made; FwdTransform has the same test, so it never
    // follows the null m_fft.
    if (m_N <= 1)
        return;
    m_windowFn.resize(m_N);
    m_spectrum.resize(m_N);
    DSP::BuildWindowFunction(m_window, m_windowFn.data(), m_windowed);
    // The padding stays 0 and counts in the sum: the window is scaled so
    // that all N values sum to N.
    DSP::NormalizeWindow(m_windowFn.data(), m_N);
    m_fft = std::make_unique<platform_dsp::RealFft>(static_cast<std::size_t>(m_N));
    DSP_CHECK(m_fft->Valid(), "mem");
}

SweepFFT::~SweepFFT() = default;

void SweepFFT::FwdTransform(const float* in, float* out)
{
    if (m_N <= 1)
        return;
    float* work = m_fft->Input();
    const float* w = m_windowFn.data();
    for (int i = 0; i < m_windowed; ++i)
        work[i] = in[i] * w[i];
    // Cleared on each call, because the input buffer belongs to the FFT object and is reused.
    std::memset(work + m_windowed, 0, sizeof(float) * size_t(m_N - m_windowed));
    float* s = m_spectrum.data();
    m_fft->Forward(work, s);

    const int half = m_N / 2;
    for (int k = 0; k < half; ++k) {
        const float re = s[2 * k];
        const float im = s[2 * k + 1];
        const float p = re * re + im * im;
        switch (m_mode) {
        // 10 log10(p) by way of the natural logarithm: p = 100 gives 4.605 * 4.3429 = 20 dB.
        case vnaSAVideoDB:
            out[k] = std::log(p) * kDBPerNeper;
            break;
        case vnaSAVideoMagnitude:
            out[k] = std::sqrt(p);
            break;
        default:
            out[k] = p;
            break;
        }
    }
}

SweepProcessor::SweepProcessor(VNASADetector detector_, VNASAWindow window, VNASAVideoUnits units_,
                               VNASAScale scale_, int N_, int P, int K_, double r_)
    : m_detector(detector_)
    , m_units(units_)
    , m_scale(scale_)
    , m_N(N_)
    , m_half(N_ / 2)
    , m_hop(N_ / 4)
    , m_K(K_ < 1 ? 1 : K_)
    , m_r(r_)
    , m_rF(static_cast<float>(r_))
    , m_oneMinusR(static_cast<float>(1.0 - r_))
    , m_fft(window, units_, N_, P, false)
{
    m_transform.resize(m_half);
    m_filter.resize(m_half);
}

SweepProcessor::~SweepProcessor() = default;

void SweepProcessor::ProcessInput(const float* in, float* first, float* second)
{
    const size_t bytes = sizeof(float) * size_t(m_half);
    std::memset(first, 0, bytes);
    std::memset(second, 0, bytes);
    float* f = m_filter.data();
    std::memset(f, 0, bytes);

    if (m_units == vnaSAVideoSingle) {
        m_fft.FwdTransform(in, first);
        std::memcpy(second, first, bytes);
    } else {
        float* t = m_transform.data();
        // Weight of the newest transform: 1, 1/2, 1/3 and so on, which makes f the plain mean so
        // far. With r = 0.3 the first three transforms (weights 1, 0.5, 0.33) are averaged; the
        // next weight would be 0.25, so from the fourth on the filter uses r.
        double a = 1.0;
        bool minMaxStarted = false;
        for (int i = 0; i < m_K; ++i) {
            m_fft.FwdTransform(in + size_t(i) * size_t(m_hop), t);
            if (m_detector != vnaSADetectorMinMax) {
                for (int k = 0; k < m_half; ++k)
                    first[k] += t[k];
                continue;
            }
            // Running mean of the transforms until its weight falls to r,
            // then a first-order video filter whose extremes are kept.
            if (a > m_r) {
                const float wa = static_cast<float>(a);
                const float wb = static_cast<float>(1.0 - a);
                for (int k = 0; k < m_half; ++k)
                    f[k] = f[k] * wb + t[k] * wa;
                a = 1.0 / (i + 2);
            } else {
                for (int k = 0; k < m_half; ++k)
                    f[k] = f[k] * m_oneMinusR + t[k] * m_rF;
                // The first filtered values seed both arrays; the zeros from the start would
                // otherwise take part in the minimum and maximum.
                if (!minMaxStarted) {
                    std::memcpy(first, f, bytes);
                    std::memcpy(second, f, bytes);
                    minMaxStarted = true;
                } else {
                    for (int k = 0; k < m_half; ++k) {
                        first[k] = std::min(first[k], f[k]);
                        second[k] = std::max(second[k], f[k]);
                    }
                }
            }
        }
        if (m_detector != vnaSADetectorMinMax) {
            // The sum holds values in the video unit, so in dB mode this is a mean of logarithms,
            // not of powers.
            const float inv = 1.0f / static_cast<float>(m_K);
            for (int k = 0; k < m_half; ++k)
                first[k] *= inv;
            std::memcpy(second, first, bytes);
        }
    }
    Scale(first);
    Scale(second);
}

void SweepProcessor::Scale(float* v) const
{
    const bool linear = m_scale == vnaSAScaleLinear;
    for (int k = 0; k < m_half; ++k) {
        const float x = v[k];
        switch (m_units) {
        // dB values are final on the log scale and stay as they are. On the linear scale they
        // become mV: 0 gives exp(46.9897 * 0.1151293) = 223.6.
        case vnaSAVideoDB:
            if (linear)
                v[k] = std::exp((x + kDBmAtOneMV) * kNeperPerDB);
            break;
        case vnaSAVideoMagnitude:
            v[k] = linear ? x * kMVAtFullScale : std::log(x * x) * kDBPerNeper;
            break;
        // Power input: 1 becomes 223.6 mV or 0 dB, matching what the other units give at full
        // scale.
        default:
            v[k] = linear ? std::sqrt(x) * kMVAtFullScale : std::log(x) * kDBPerNeper;
            break;
        }
    }
}
