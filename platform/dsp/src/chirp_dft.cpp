#include "platform_dsp/chirp_dft.h"

#include "fftw_planning.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include <fftw3.h>

namespace platform_dsp {

// Forward FFT of length m, in place on FFTW-aligned arrays.
struct ChirpDft::FastFft {
    fftw_plan plan = nullptr;
    ~FastFft()
    {
        if (plan)
            fftw_destroy_plan(plan);
    }
};

namespace {

// Products written out: std::complex's operator* checks for NaN and infinity
// on every product, which costs more than the passes' memory traffic.
inline void Multiply(const double* a, const double* b, double* out)
{
    const double re = a[0] * b[0] - a[1] * b[1];
    const double im = a[0] * b[1] + a[1] * b[0];
    out[0] = re;
    out[1] = im;
}

std::uint64_t LargestPrimeFactor(std::uint64_t n)
{
    std::uint64_t largest = 1;
    for (std::uint64_t p = 2; p * p <= n; ++p) {
        while (n % p == 0) {
            largest = p;
            n /= p;
        }
    }
    return n > 1 ? n : largest;
}

std::size_t SmoothLength(std::size_t n)
{
    for (std::size_t m = std::max<std::size_t>(n, 1);; ++m) {
        std::size_t r = m;
        for (std::size_t p : {2u, 3u, 5u, 7u})
            while (r % p == 0)
                r /= p;
        if (r == 1)
            return m;
    }
}

std::size_t PowerOfTwoLength(std::size_t n)
{
    std::size_t m = 1;
    while (m < n)
        m *= 2;
    return m;
}

// Plans of the fast lengths, shared by every table of the same m for as long
// as one is alive. FFTW's estimate is about as fast as its measured plan at
// these smooth lengths, and measuring them would triple the delay of the
// first transform of a length.
std::shared_ptr<const ChirpDft::FastFft> FastFftOf(std::size_t m)
{
    static std::mutex mutex;
    static std::map<std::size_t, std::weak_ptr<const ChirpDft::FastFft>> plans;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = plans.begin(); it != plans.end();)
        it = it->second.expired() ? plans.erase(it) : std::next(it);
    if (auto found = plans.find(m); found != plans.end())
        return found->second.lock();
    fftw_complex* a = fftw_alloc_complex(m);
    if (!a)
        return nullptr;
    EnsureThreadSafePlanner();
    auto fft = std::make_shared<ChirpDft::FastFft>();
    fft->plan = fftw_plan_dft_1d(static_cast<int>(m), a, a, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_free(a);
    if (!fft->plan)
        return nullptr;
    plans[m] = fft;
    return fft;
}

// The thread's work array.
double* Scratch(std::size_t m)
{
    thread_local std::unique_ptr<ComplexBuffer> buffer;
    return reinterpret_cast<double*>(GrownBuffer(buffer, m).data());
}

} // namespace

ChirpDft::ChirpDft(std::size_t n, std::size_t m, std::shared_ptr<const FastFft> fft)
    : m_n(n), m_m(m), m_fft(std::move(fft)), m_chirp(n), m_kernel(m)
{
    // k^2 reduced mod 2n in integers: the phase pi k^2 / n taken in floating
    // point would lose its accuracy at large k.
    const std::uint64_t period = 2 * static_cast<std::uint64_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto kk = static_cast<std::uint64_t>(k);
        auto r = static_cast<std::int64_t>((kk * kk) % period);
        if (r > static_cast<std::int64_t>(n))
            r -= static_cast<std::int64_t>(period);
        const double phase = -M_PI * static_cast<double>(r) / static_cast<double>(n);
        m_chirp[k] = std::complex<double>(std::cos(phase), std::sin(phase));
    }
    // The chirp is even in k, so at m = 2n - 2 the two lags that share a
    // place, n - 1 and -(n - 1), also share the value.
    std::complex<double>* b = m_kernel.data();
    for (std::size_t k = 0; k < n; ++k) {
        b[k] = std::conj(m_chirp[k]);
        if (k > 0)
            b[m - k] = b[k];
    }
    auto* bc = reinterpret_cast<fftw_complex*>(b);
    fftw_execute_dft(m_fft->plan, bc, bc);
    const double scale = 1.0 / static_cast<double>(m);
    for (std::size_t i = 0; i < m; ++i)
        b[i] *= scale;
}

std::shared_ptr<const ChirpDft> ChirpDft::Get(std::size_t n, std::size_t m)
{
    if (n < 1 || m < std::max<std::size_t>(1, 2 * n - 2) || m > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    static std::mutex mutex;
    static std::map<std::pair<std::size_t, std::size_t>, std::weak_ptr<const ChirpDft>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = tables.begin(); it != tables.end();)
        it = it->second.expired() ? tables.erase(it) : std::next(it);
    const auto key = std::make_pair(n, m);
    if (auto found = tables.find(key); found != tables.end())
        return found->second.lock();
    std::shared_ptr<const ChirpDft> t;
    try {
        auto fft = FastFftOf(m);
        if (!fft)
            return nullptr;
        t = std::make_shared<const ChirpDft>(n, m, std::move(fft));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    tables[key] = t;
    return t;
}

std::vector<std::size_t> ChirpDft::CandidateLengths(std::size_t n)
{
    // FFTW has hard-coded kernels for factors up to 13.
    if (n < 64 || n > static_cast<std::size_t>(INT_MAX) / 4 || LargestPrimeFactor(n) <= 13)
        return {};
    const std::size_t smooth = SmoothLength(2 * n - 2);
    const std::size_t power = PowerOfTwoLength(2 * n - 2);
    if (power == smooth)
        return {smooth};
    return {smooth, power};
}

void ChirpDft::Transform(const std::complex<double>* in, std::complex<double>* out, bool inverse, double scale) const
{
    Apply(in, nullptr, out, inverse, scale, 0);
}

void ChirpDft::CentredInverse(const std::complex<double>* in, const double* weight, std::complex<double>* out,
                              double scale) const
{
    Apply(in, weight, out, true, scale, m_n / 2);
}

void ChirpDft::Apply(const std::complex<double>* in, const double* weight, std::complex<double>* out, bool inverse,
                     double scale, std::size_t shift) const
{
    // jk with j and k shifted alike splits as j^2 and k^2 do, around the same
    // (k - j)^2: a shifted axis only reads the chirp at |k - shift|, the chirp
    // being even, and the kernel stays as it is.
    const auto forEachPoint = [this, shift](auto&& f) {
        for (std::size_t k = 0; k < shift && k < m_n; ++k)
            f(k, shift - k);
        for (std::size_t k = shift; k < m_n; ++k)
            f(k, k - shift);
    };
    // The inverse is the conjugate of the forward transform of the conjugate,
    // so one set of tables serves both.
    double* w = Scratch(m_m);
    const auto* c = reinterpret_cast<const double*>(m_chirp.data());
    const auto* x = reinterpret_cast<const double*>(in);
    const auto* kernel = reinterpret_cast<const double*>(m_kernel.data());
    const double inSign = inverse ? -1.0 : 1.0;
    if (weight) {
        forEachPoint([&](std::size_t j, std::size_t t) {
            const double v[2] = {weight[j] * x[2 * j], inSign * (weight[j] * x[2 * j + 1])};
            Multiply(v, c + 2 * t, w + 2 * j);
        });
    } else {
        forEachPoint([&](std::size_t j, std::size_t t) {
            const double v[2] = {x[2 * j], inSign * x[2 * j + 1]};
            Multiply(v, c + 2 * t, w + 2 * j);
        });
    }
    std::fill(w + 2 * m_n, w + 2 * m_m, 0.0);
    auto* wc = reinterpret_cast<fftw_complex*>(w);
    fftw_execute_dft(m_fft->plan, wc, wc);
    // The inverse FFT of the product taken as the conjugate of the forward
    // FFT of its conjugate: one plan of length m serves.
    for (std::size_t i = 0; i < m_m; ++i) {
        Multiply(w + 2 * i, kernel + 2 * i, w + 2 * i);
        w[2 * i + 1] = -w[2 * i + 1];
    }
    fftw_execute_dft(m_fft->plan, wc, wc);
    // Forward: chirp[k] conj(w[k]); inverse: the conjugate of that.
    auto* y = reinterpret_cast<double*>(out);
    forEachPoint([&](std::size_t k, std::size_t t) {
        const double v[2] = {scale * w[2 * k], -scale * w[2 * k + 1]};
        Multiply(v, c + 2 * t, y + 2 * k);
        y[2 * k + 1] *= inSign;
    });
}

} // namespace platform_dsp
