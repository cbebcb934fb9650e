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
    : window(window_)
    , mode(mode_)
    , N(N_)
    , P(P_)
    , windowed(N_ - P_)
{
    static_cast<void>(DSP::IntLogBase2(N));
    DSP_CHECK(P >= 0 && P < N, "P >= 0 && P < N");
    if (N <= 1)
        return;
    windowFn.resize(N);
    spectrum.resize(N);
    DSP::BuildWindowFunction(window, windowFn.data(), windowed);
    // The padding stays 0 and counts in the sum: the window is scaled so
    // that all N values sum to N.
    DSP::NormalizeWindow(windowFn.data(), N);
    fft = std::make_unique<platform_dsp::RealFft>(static_cast<std::size_t>(N));
    DSP_CHECK(fft->Valid(), "mem");
}

SweepFFT::~SweepFFT() = default;

void SweepFFT::FwdTransform(const float* in, float* out)
{
    if (N <= 1)
        return;
    float* work = fft->Input();
    const float* w = windowFn.data();
    for (int i = 0; i < windowed; ++i)
        work[i] = in[i] * w[i];
    std::memset(work + windowed, 0, sizeof(float) * size_t(N - windowed));
    float* s = spectrum.data();
    fft->Forward(work, s);

    const int half = N / 2;
    for (int k = 0; k < half; ++k) {
        const float re = s[2 * k];
        const float im = s[2 * k + 1];
        const float p = re * re + im * im;
        switch (mode) {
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
    : detector(detector_)
    , units(units_)
    , scale(scale_)
    , N(N_)
    , half(N_ / 2)
    , hop(N_ / 4)
    , K(K_ < 1 ? 1 : K_)
    , r(r_)
    , rF(static_cast<float>(r_))
    , oneMinusR(static_cast<float>(1.0 - r_))
    , fft(window, units_, N_, P, false)
{
    transform.resize(half);
    filter.resize(half);
}

SweepProcessor::~SweepProcessor() = default;

void SweepProcessor::ProcessInput(const float* in, float* first, float* second)
{
    const size_t bytes = sizeof(float) * size_t(half);
    std::memset(first, 0, bytes);
    std::memset(second, 0, bytes);
    float* f = filter.data();
    std::memset(f, 0, bytes);

    if (units == vnaSAVideoSingle) {
        fft.FwdTransform(in, first);
        std::memcpy(second, first, bytes);
    } else {
        float* t = transform.data();
        double a = 1.0;
        bool minMaxStarted = false;
        for (int i = 0; i < K; ++i) {
            fft.FwdTransform(in + size_t(i) * size_t(hop), t);
            if (detector != vnaSADetectorMinMax) {
                for (int k = 0; k < half; ++k)
                    first[k] += t[k];
                continue;
            }
            // Running mean of the transforms until its weight falls to r,
            // then a first-order video filter whose extremes are kept.
            if (a > r) {
                const float wa = static_cast<float>(a);
                const float wb = static_cast<float>(1.0 - a);
                for (int k = 0; k < half; ++k)
                    f[k] = f[k] * wb + t[k] * wa;
                a = 1.0 / (i + 2);
            } else {
                for (int k = 0; k < half; ++k)
                    f[k] = f[k] * oneMinusR + t[k] * rF;
                if (!minMaxStarted) {
                    std::memcpy(first, f, bytes);
                    std::memcpy(second, f, bytes);
                    minMaxStarted = true;
                } else {
                    for (int k = 0; k < half; ++k) {
                        first[k] = std::min(first[k], f[k]);
                        second[k] = std::max(second[k], f[k]);
                    }
                }
            }
        }
        if (detector != vnaSADetectorMinMax) {
            const float inv = 1.0f / static_cast<float>(K);
            for (int k = 0; k < half; ++k)
                first[k] *= inv;
            std::memcpy(second, first, bytes);
        }
    }
    Scale(first);
    Scale(second);
}

void SweepProcessor::Scale(float* v) const
{
    const bool linear = scale == vnaSAScaleLinear;
    for (int k = 0; k < half; ++k) {
        const float x = v[k];
        switch (units) {
        case vnaSAVideoDB:
            if (linear)
                v[k] = std::exp((x + kDBmAtOneMV) * kNeperPerDB);
            break;
        case vnaSAVideoMagnitude:
            v[k] = linear ? x * kMVAtFullScale : std::log(x * x) * kDBPerNeper;
            break;
        default:
            v[k] = linear ? std::sqrt(x) * kMVAtFullScale : std::log(x) * kDBPerNeper;
            break;
        }
    }
}
