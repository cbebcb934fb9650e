/*
 * Signal-processing toolbox for sampled data: format conversion, rounding, spectrum windows, FFTs,
 * and the design and running of FIR and IIR filters. The free functions work on arrays the caller
 * owns and sizes. The filter objects take taps first and then carry their past samples from one
 * call to the next, so a long signal can be fed in blocks. Windows, filter designs and transforms
 * are computed in double and narrowed at the end. Invalid design or transform parameters end the
 * process through AssertFailed instead of returning an error.
 */
#include "dsp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform_dsp/dft.h"

namespace DSP {

// Does not return, which lets GetWindowBandwidth end on it without a return value.
void AssertFailed(const char* expr)
{
    std::fprintf(stderr, "dsp: Assertion `%s' failed.\n", expr);
    std::fflush(stderr);
    std::abort();
}

bool IsPowerOf2(int n)
{
    // n & (n - 1) clears the lowest set bit: 8 & 7 is 0, but 12 & 11 is 8. Zero would pass that
    // test, hence n > 0.
    return n > 0 && (n & (n - 1)) == 0;
}

int RoundUpPowerTwo(int n)
{
    // 1 << 30 is the largest power of two an int holds; for a larger n the shift below would
    // overflow. An n of 1 or less gives 1, and 5 gives 8.
    DSP_CHECK(n <= (1 << 30), "n <= (1 << 30)");
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2. The result must fit an int.
int RoundToInt(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}

int IntLogBase2(int n)
{
    // The loop ends only on an exact match, so other values have to be stopped here. 1024 gives
    // 10.
    DSP_CHECK(IsPowerOf2(n), "IsPowerOf2(n)");
    int k = 0;
    while ((1 << k) != n)
        ++k;
    return k;
}

// Maps full scale to [-1, 1): -32768 becomes -1 and 32767 falls just short of 1. A null array
// makes the call do nothing.
void Convert_16s32f(const short* in, float* out, int n)
{
    if (!in || !out)
        return;
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
}

void Convert_16s64f(const short* in, double* out, int n)
{
    if (!in || !out)
        return;
    // The factor is exactly 1/32768, the same scale as in the float version.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<double>(in[i]) * 3.0517578125e-05;
}

} // namespace DSP

// ---------------------------------------------------------------------------
// Spectrum windows

namespace DSP {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The argument of cos(k x) and the cosine itself, both in single precision:
// the window values then do not depend on the platform's double cosine in
// their last bits.
double CosF(int k, double x)
{
    const float arg = static_cast<float>(k * x);
    return static_cast<double>(static_cast<float>(std::cos(static_cast<double>(arg))));
}

// pi n / (N - 1); a window of one value takes its n = 0 value.
double WindowX(int n, int N)
{
    // x runs from 0 to pi inclusive, so cos(2x) makes one full period and the first and last
    // window values match. For N = 5, x is 0, pi/4, pi/2, 3pi/4 and pi.
    return N > 1 ? kPi * n / (N - 1) : 0.0;
}

} // namespace

double GetWindowBandwidth(VNASAWindow w)
{
    switch (w) {
    case vnaSAWindowFlatTop:
        return 3.7702;
    case vnaSAWindowNuttall:
        return 2.0212;
    }
    AssertFailed("false");
}

// The ends come to 0 and the centre to 1 + 1.93 + 1.29 + 0.388 + 0.028 = 4.636. The constant term
// of 1 keeps the mean near 1.
void GetFlatTopWindow(double* w, int N)
{
    for (int n = 0; n < N; ++n) {
        const double x = WindowX(n, N);
        w[n] = 1.0 - 1.93 * CosF(2, x) + 1.29 * CosF(4, x) - 0.388 * CosF(6, x) + 0.028 * CosF(8, x);
    }
}

// The coefficients add up to 1, which is the centre value; with alternating signs they cancel, so
// the ends are 0.
void GetNutallWindow(double* w, int N)
{
    for (int n = 0; n < N; ++n) {
        const double x = WindowX(n, N);
        w[n] = 0.355768 - 0.487396 * CosF(2, x) + 0.144232 * CosF(4, x) - 0.012604 * CosF(6, x);
    }
}

// Differs from the overloads below only in its first letter. They call it for the double values
// and then convert, so all element types share one set of numbers.
void buildWindowFunction(VNASAWindow w, double* out, int N)
{
    switch (w) {
    case vnaSAWindowFlatTop:
        GetFlatTopWindow(out, N);
        return;
    case vnaSAWindowNuttall:
        GetNutallWindow(out, N);
        return;
    }
    AssertFailed("false");
}

void BuildWindowFunction(VNASAWindow w, float* out, int N)
{
    std::vector<double> d(static_cast<size_t>(N > 0 ? N : 0));
    buildWindowFunction(w, d.data(), N);
    for (int n = 0; n < N; ++n)
        out[n] = static_cast<float>(d[size_t(n)]);
}

void BuildWindowFunction(VNASAWindow w, Ipp64fc* out, int N)
{
    std::vector<double> d(static_cast<size_t>(N > 0 ? N : 0));
    buildWindowFunction(w, d.data(), N);
    for (int n = 0; n < N; ++n)
        out[n] = Ipp64fc{d[size_t(n)], 0.0};
}

void BuildWindowFunction(VNASAWindow w, Ipp32fc* out, int N)
{
    std::vector<double> d(static_cast<size_t>(N > 0 ? N : 0));
    buildWindowFunction(w, d.data(), N);
    for (int n = 0; n < N; ++n)
        out[n] = Ipp32fc{static_cast<float>(d[size_t(n)]), 0.0f};
}

// Scales the window to a mean of 1, so it keeps the level of a constant signal: {0, 1, 1, 0} sums
// to 2, the factor is 4 / 2, and the result is {0, 2, 2, 0}. The sum must not be zero.
void NormalizeWindow(float* w, int N)
{
    double sum = 0.0;
    for (int n = 0; n < N; ++n)
        sum += static_cast<double>(w[n]);
    const float factor = static_cast<float>(N / sum);
    for (int n = 0; n < N; ++n)
        w[n] *= factor;
}

void NormalizeWindow(double* w, int N)
{
    double sum = 0.0;
    for (int n = 0; n < N; ++n)
        sum += w[n];
    const double factor = N / sum;
    for (int n = 0; n < N; ++n)
        w[n] *= factor;
}

// Reads and scales the real parts only, which suits the zero imaginary parts BuildWindowFunction
// writes.
void NormalizeWindow(Ipp32fc* w, int N)
{
    double sum = 0.0;
    for (int n = 0; n < N; ++n)
        sum += static_cast<double>(w[n].re);
    const float factor = static_cast<float>(N / sum);
    for (int n = 0; n < N; ++n)
        w[n].re *= factor;
}

// ---------------------------------------------------------------------------
// The rest of the toolbox

namespace {

std::once_flag initOnce;
// Stays false until InitIpps has run, so AVX2Supported means something only after that call.
bool avx2 = false;

[[noreturn]] void KitFailed()
{
    AssertFailed("status == ippStsNoErr");
}

} // namespace

void InitIpps()
{
    std::call_once(initOnce, [] {
        __builtin_cpu_init();
        avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    });
}

bool AVX2Supported()
{
    return avx2;
}

int IntPow2(int n)
{
    // A negative power is a fraction, which truncates to 0. From 31 on the result no longer fits
    // an int.
    if (n < 0)
        return 0;
    DSP_CHECK(n < 31, "n < 31");
    return 1 << n;
}

double Log2(double x)
{
    // A quotient of two rounded logarithms, so a power of two may miss its integer by the last
    // bit; IntLogBase2 is exact.
    return std::log10(x) / std::log10(2.0);
}

int64_t RoundToInt64(double x)
{
    return static_cast<int64_t>(std::floor(x + 0.5));
}

int RoundToClosestMultiple(int a, int m)
{
    DSP_CHECK(m != 0, "m != 0");
    const int r = a % m;
    // For a >= 0 and m > 0 a tie goes up: 17 with m = 5 gives 15, 18 gives 20, and 6 with m = 4
    // gives 8. Comparing r with m - r avoids doubling r, which could overflow.
    return r >= m - r ? a + (m - r) : a - r;
}

double RoundToClosestMultiple(double a, double m)
{
    const double r = std::fmod(a, m);
    return r >= m / 2 ? a + (m - r) : a - r;
}

// z is the remainder at which a already counts as aligned. With m = 5 and z = 0, 12 gives 15 and
// 10 stays 10. The comparison is exact, so a rounding error in a moves it a full step on.
double NextMultipleOf(double a, double m, double z)
{
    const double r = std::fmod(a, m);
    return r == z ? a : a + m - r;
}

// 0.1151293 is ln(10) / 20, so this converts decibels to an amplitude ratio: 20 dB gives
// exp(2.302586), about 10.
void DBCalToLin_32f(float* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = std::exp(x[i] * 0.1151293f);
}

void DBMtoMV(float* x, int n)
{
    // 0 dBm gives exp(46.9897 * 0.1151293), about 223.6, the RMS millivolts of 1 mW in 50 ohms.
    for (int i = 0; i < n; ++i)
        x[i] = std::exp((x[i] + 46.9897f) * 0.1151293f);
}

namespace {

int16_t SaturateRound(float v)
{
    // NaN passes neither limit test below, and converting it to an integer is undefined.
    if (std::isnan(v))
        return 0;
    const float r = std::nearbyint(v); // ties to even
    if (r >= 32767.0f)
        return 32767;
    if (r <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(r);
}

} // namespace

// 1.0 scales to 32768, one beyond the range, and saturates to 32767; -1.0 fits as -32768.
void Convert_32fc16sc(const Ipp32fc* in, Ipp16sc* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = Ipp16sc{SaturateRound(in[i].re * 32768.0f), SaturateRound(in[i].im * 32768.0f)};
}

void Convert_16sc32fc(const Ipp16sc* in, Ipp32fc* out, int n)
{
    Convert_16sc32fc_Sfs(in, out, n, 15);
}

void Convert_16sc32fc_Sfs(const Ipp16sc* in, Ipp32fc* out, int n, int sf)
{
    // The scale is 2^-sf: with sf = 15, 16384 becomes 0.5.
    const float scale = std::ldexp(1.0f, -sf);
    for (int i = 0; i < n; ++i)
        out[i] = Ipp32fc{in[i].re * scale, in[i].im * scale};
}

void MulC32f_32fc(const Ipp32fc* in, float c, Ipp32fc* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = Ipp32fc{in[i].re * c, in[i].im * c};
}

float GetIQAveragePower(Ipp32fc* x, int n)
{
    // Matches the result for an all-zero block, whose log10(0) is also minus infinity.
    if (n <= 0)
        return -std::numeric_limits<float>::infinity();
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double(x[i].re) * double(x[i].re) + double(x[i].im) * double(x[i].im);
    return static_cast<float>(10.0 * std::log10(sum));
}

// Samples at half steps over N, so its ends are not 0, unlike the double version below: N = 4
// gives about 0.146, 0.854, 0.854, 0.146 here and 0, 0.75, 0.75, 0 there. The two are not
// interchangeable.
void GetHannWindow(float* w, int N)
{
    for (int n = 0; n < N; ++n)
        w[n] = static_cast<float>(0.5 * (1.0 - std::cos(2 * kPi * (n + 0.5) / N)));
}

void GetHannWindow(double* w, int N)
{
    for (int n = 0; n < N; ++n)
        w[n] = 0.5 * (1.0 - std::cos(2 * WindowX(n, N)));
}

void GetHammingWindow(double* w, int N)
{
    for (int n = 0; n < N; ++n)
        w[n] = 0.54 - 0.46 * std::cos(2 * WindowX(n, N));
}

void GetBlackmanWindow(double* w, int N)
{
    for (int n = 0; n < N; ++n) {
        const double x = WindowX(n, N);
        w[n] = 0.42659 - 0.49656 * std::cos(2 * x) + 0.076849 * std::cos(4 * x);
    }
}

// A Gaussian centred on c, less copies of it shifted by N to either side, which pulls the ends
// down towards zero. By symmetry G(0) equals G(N - 1), so k is below 1. A larger s widens the
// curve.
void GetGaussian6dBWindow(double* w, double s, int N)
{
    const double c = (N - 1) / 2.0;
    const auto G = [&](double x) {
        const double t = (x - c) / (2 * s * N);
        return std::exp(-t * t);
    };
    const double k = G(0) / (G(N - 1) + G(-N));
    for (int n = 0; n < N; ++n)
        w[n] = G(n) - k * (G(n + N) + G(n - N));
}

void GetRectWindow(double* w, int N)
{
    for (int n = 0; n < N; ++n)
        w[n] = 1.0;
}

// ---- complex FFT ----

template <typename C>
struct FFT_c<C>::Impl {
    explicit Impl(std::size_t n)
        : dft(n)
        , work(n)
    {
    }
    platform_dsp::ComplexDft dft;
    // One buffer per object, used by both directions, so two threads must not transform with the
    // same object at once.
    std::vector<std::complex<double>> work;
    double fwdScale = 1.0;
    double invScale = 1.0;
};

template <typename C>
FFT_c<C>::FFT_c(int order_, int flag_, IppHintAlgorithm hint_)
    : m_order(order_)
    , m_flag(flag_)
    , m_hint(hint_)
{
    // At order 27 the work buffer alone takes 2^27 * 16 bytes, or 2 GiB.
    if (m_order < 0 || m_order > 27)
        KitFailed();
    const std::size_t n = std::size_t(1) << m_order;
    m_impl = std::make_unique<Impl>(n);
    if (!m_impl->dft.Valid())
        KitFailed();
    const double N = static_cast<double>(n);
    // For N = 8, dividing forward gives scales 1/8 and 8, so the DFT's own inverse division is
    // undone. With the square root they are about 0.354 and 2.83, and a round trip returns the
    // input. With no division a round trip returns 8 times the input.
    switch (m_flag) {
    case IPP_FFT_DIV_FWD_BY_N:
        m_impl->fwdScale = 1.0 / N;
        m_impl->invScale = N; // the inverse DFT already divides by N
        break;
    case IPP_FFT_DIV_INV_BY_N:
        m_impl->invScale = 1.0;
        break;
    case IPP_FFT_DIV_BY_SQRTN:
        m_impl->fwdScale = 1.0 / std::sqrt(N);
        m_impl->invScale = std::sqrt(N);
        break;
    case IPP_FFT_NODIV_BY_ANY:
        m_impl->invScale = N;
        break;
    default:
        KitFailed();
    }
}

template <typename C>
FFT_c<C>::~FFT_c() = default;

// The input is copied to the work buffer before out is written, so in and out may be the same
// array.
template <typename C>
void FFT_c<C>::Run(const C* in, C* out, bool forward)
{
    DSP_CHECK(in && out, "status == ippStsNoErr");
    auto& w = m_impl->work;
    const std::size_t n = w.size();
    for (std::size_t i = 0; i < n; ++i)
        w[i] = std::complex<double>(in[i].re, in[i].im);
    if (forward)
        m_impl->dft.Forward(w.data(), w.data());
    else
        m_impl->dft.Inverse(w.data(), w.data());
    const double s = forward ? m_impl->fwdScale : m_impl->invScale;
    using R = decltype(C::re);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = C{static_cast<R>(w[i].real() * s), static_cast<R>(w[i].imag() * s)};
}

template <typename C>
void FFT_c<C>::FwdFFT(const C* in, C* out)
{
    Run(in, out, true);
}

template <typename C>
void FFT_c<C>::FwdFFT_I(C* inout)
{
    Run(inout, inout, true);
}

template <typename C>
void FFT_c<C>::InvFFT(const C* in, C* out)
{
    Run(in, out, false);
}

template class FFT_c<Ipp32fc>;
template class FFT_c<Ipp64fc>;

// ---- FIR ----

namespace {

// Products summed in double precision for every element type.
double AccZero(double) { return 0.0; }
// Chosen by tap type, so the sum is complex only for complex taps; float taps promote to the
// double overload.
std::complex<double> AccZero(const Ipp32fc&) { return {}; }
double Widen(float v) { return v; }
double Widen(double v) { return v; }
std::complex<double> Widen(const Ipp32fc& v) { return {v.re, v.im}; }
void Narrow(double v, float& out) { out = static_cast<float>(v); }
void Narrow(double v, double& out) { out = v; }
void Narrow(const std::complex<double>& v, Ipp32fc& out)
{
    out = Ipp32fc{static_cast<float>(v.real()), static_cast<float>(v.imag())};
}

} // namespace

template <typename T>
void FIR_t<T>::SetTaps(const T* t, int len)
{
    DSP_CHECK(t != nullptr, "taps");
    DSP_CHECK(len > 0, "tapsLen > 0");
    m_taps.assign(t, t + len);
    // A filter of len taps needs len - 1 past inputs. They restart at zero, so new taps also
    // forget the signal so far.
    m_history.assign(size_t(len - 1), T{});
    m_spec = true;
}

template <typename T>
void FIR_t<T>::Flush()
{
    std::fill(m_history.begin(), m_history.end(), T{});
}

template <typename T>
void FIR_t<T>::Filter(const T* in, T* out, int n)
{
    DSP_CHECK(m_spec, "spec != nullptr");
    if (n <= 0)
        return;
    // work = history followed by the new inputs; in may be out.
    const size_t h = m_history.size();
    m_work.resize(h + size_t(n));
    std::copy(m_history.begin(), m_history.end(), m_work.begin());
    std::copy(in, in + n, m_work.begin() + long(h));
    const size_t L = m_taps.size();
    // With taps {1, 2}, zero history and inputs {3, 4}, the outputs are 3 and 4 * 1 + 3 * 2 = 10,
    // and 4 is left as history.
    for (size_t i = 0; i < size_t(n); ++i) {
        auto acc = AccZero(m_taps[0]);
        // work[h + i] is x[i]; x[i - k] is work[h + i - k].
        for (size_t k = 0; k < L; ++k)
            acc += Widen(m_taps[k]) * Widen(m_work[h + i - k]);
        Narrow(acc, out[i]);
    }
    // Taking the tail of work also covers blocks shorter than the history: the newest old samples
    // are kept ahead of the new ones.
    std::copy(m_work.end() - long(h), m_work.end(), m_history.begin());
}

template class FIR_t<float>;
template class FIR_t<double>;
template class FIR_t<Ipp32fc>;

// ---- Chebyshev type I IIR design ----

namespace {

// Coefficients of prod (1 - r_k z^-1), lowest power first.
std::vector<std::complex<double>> Expand(const std::vector<std::complex<double>>& roots)
{
    std::vector<std::complex<double>> c{1.0};
    for (const auto& r : roots) {
        c.push_back(0.0);
        // Runs downwards because c[i - 1] must still hold its value from before this root. Roots 2
        // and 3 give {1, -2}, then {1, -5, 6}.
        for (size_t i = c.size() - 1; i > 0; --i)
            c[i] -= r * c[i - 1];
    }
    return c;
}

// Writes order + 1 feed-forward coefficients followed by order + 1 feedback ones, so out needs 2 *
// (order + 1) floats. cutoff is a fraction of the sample rate and ripple is in dB.
void ChebyshevTaps(double cutoff, double ripple, int order, bool highpass, float* out)
{
    // The comparisons are negated so that a NaN is rejected too.
    if (!(cutoff > 0.0 && cutoff < 0.5) || !(ripple > 0.0) || order < 1 || order > 12 || !out)
        KitFailed();
    const double eps = std::sqrt(std::pow(10.0, ripple / 10.0) - 1.0);
    const double v = std::asinh(1.0 / eps) / order;
    // Bilinear transform with the pass-band edge pre-warped (sample rate 1).
    const double wc = 2.0 * std::tan(kPi * cutoff);
    std::vector<std::complex<double>> poles, zeros;
    for (int k = 0; k < order; ++k) {
        // theta lies between 0 and pi, so sin(theta) is positive and each pole has a negative real
        // part. The bilinear step then puts it inside the unit circle, which keeps the filter
        // stable.
        const double theta = kPi * (2 * k + 1) / (2.0 * order);
        const std::complex<double> p(-std::sinh(v) * std::sin(theta), std::cosh(v) * std::cos(theta));
        const std::complex<double> s = highpass ? wc / p : wc * p;
        poles.push_back((2.0 + s) / (2.0 - s));
        zeros.push_back(highpass ? 1.0 : -1.0);
    }
    const auto a = Expand(poles);
    const auto b = Expand(zeros);
    // Gain at DC (low-pass) or Nyquist (high-pass): 1 for odd orders, the
    // ripple's lower edge for even ones.
    const double z = highpass ? -1.0 : 1.0;
    // At z = 1 or -1, z and its inverse are equal, so multiplying zp by z gives the needed powers
    // of z^-1.
    std::complex<double> na = 0, nb = 0, zp = 1;
    for (int i = 0; i <= order; ++i) {
        na += a[size_t(i)] * zp;
        nb += b[size_t(i)] * zp;
        zp *= z;
    }
    const double target = order % 2 ? 1.0 : 1.0 / std::sqrt(1.0 + eps * eps);
    const double g = target * std::abs(na) / std::abs(nb);
    for (int i = 0; i <= order; ++i) {
        // Complex poles come in conjugate pairs, so the imaginary parts dropped here are only
        // rounding error.
        out[i] = static_cast<float>(g * b[size_t(i)].real());
        out[order + 1 + i] = static_cast<float>(a[size_t(i)].real());
    }
}

} // namespace

void GetLowpassIIRTaps_32f(double cutoff, double ripple, int order, float* taps)
{
    ChebyshevTaps(cutoff, ripple, order, false, taps);
}

void GetHighpassIIRTaps_32f(double cutoff, double ripple, int order, float* taps)
{
    ChebyshevTaps(cutoff, ripple, order, true, taps);
}

void IIR_32f::SetTaps(double cutoff, double ripple, int order_, FilterType type)
{
    // An order below 1 still gets a non-empty array; ChebyshevTaps then rejects the order.
    std::vector<float> t(size_t(2 * (order_ > 0 ? order_ + 1 : 1)));
    ChebyshevTaps(cutoff, ripple, order_, type == Highpass, t.data());
    m_taps.swap(t);
    m_order = order_;
    m_state.assign(size_t(m_order), 0.0);
}

void IIR_32f::Filter(const float* in, float* out, int n)
{
    DSP_CHECK(m_order > 0, "spec != nullptr");
    const float* b = m_taps.data();
    const float* a = m_taps.data() + m_order + 1;
    const auto B = [b](int k) { return static_cast<double>(b[k]); };
    const auto A = [a](int k) { return static_cast<double>(a[k]); };
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(in[i]);
        const double y = B(0) * x + m_state[0];
        // Each state takes the old value of the next one, so k must ascend. At order 1 the loop is
        // empty and the line after it sets the only state. a[0] is 1 and is not used.
        for (int k = 0; k < m_order - 1; ++k)
            m_state[size_t(k)] = B(k + 1) * x - A(k + 1) * y + m_state[size_t(k) + 1];
        m_state[size_t(m_order) - 1] = B(m_order) * x - A(m_order) * y;
        out[i] = static_cast<float>(y);
    }
}

// ---- windowed-sinc FIR design ----

void GetLowpassFIRTaps_64f(double* taps, int len, float cutoff, IppWinType win, IppBool normalize)
{
    if (!taps || len < 5 || !(cutoff > 0.0f && cutoff < 0.5f))
        KitFailed();
    const double M = len - 1;
    const double fc = cutoff;
    double sum = 0.0;
    for (int n = 0; n < len; ++n) {
        const double t = n - M / 2;
        // At t = 0 the quotient would be 0 / 0, so its limit is used. Only odd lengths hit it: len
        // = 5 gives t from -2 to 2, len = 6 starts at -2.5.
        const double h = t == 0.0 ? 2 * fc : std::sin(2 * kPi * fc * t) / (kPi * t);
        const double x = 2 * kPi * n / M;
        double w = 1.0;
        switch (win) {
        case ippWinBartlett:
            w = 1.0 - std::fabs(2.0 * n / M - 1.0);
            break;
        case ippWinBlackman:
            w = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
            break;
        case ippWinHamming:
            w = 0.54 - 0.46 * std::cos(x);
            break;
        case ippWinHann:
            w = 0.5 - 0.5 * std::cos(x);
            break;
        case ippWinRect:
            break;
        default:
            KitFailed();
        }
        taps[n] = h * w;
        sum += taps[n];
    }
    // Makes the taps add up to 1, so a constant signal passes with unit gain.
    if (normalize == ippTrue)
        for (int n = 0; n < len; ++n)
            taps[n] /= sum;
}

void GetLowpassFIRTaps_32f(float* taps, int len, float cutoff, IppWinType win, IppBool normalize)
{
    // A negative len gives an empty array, and the double version then rejects any length below 5.
    std::vector<double> d(size_t(len > 0 ? len : 0));
    GetLowpassFIRTaps_64f(d.data(), len, cutoff, win, normalize);
    for (int n = 0; n < len; ++n)
        taps[n] = static_cast<float>(d[size_t(n)]);
}

void GetLowpassFIRTaps_32fc(Ipp32fc* taps, int len, float cutoff, IppWinType win, IppBool normalize)
{
    DSP_CHECK(cutoff < 0.5f, "cutoff < 0.5");
    std::vector<double> d(size_t(len > 0 ? len : 0));
    GetLowpassFIRTaps_64f(d.data(), len, cutoff, win, normalize);
    for (int n = 0; n < len; ++n)
        taps[n] = Ipp32fc{static_cast<float>(d[size_t(n)]), 0.0f};
}

} // namespace DSP
