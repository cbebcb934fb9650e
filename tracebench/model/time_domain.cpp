#include "time_domain.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "interpolation.h"
#include "vna_meas.h"
#include "vna_stimulus.h"

namespace {

using cplx = std::complex<double>;

// Beyond this first harmonic the low-pass buffer grows without bound for a
// narrow span at a high start; the transform is then refused.
constexpr double kMaxLowpassHarmonic = 64001.0;

Ipp64fc* AsIpp(cplx* p) { return platform_dsp::AsIpp(p); }

bool FinitePositive(double v) { return std::isfinite(v) && v > 0.0; }

double TransformBeta(const VNATransformSettings& settings)
{
    switch (settings.Window) {
    case VNATransformWindowMinimum:
        return 0.0;
    case VNATransformWindowNormal:
        return 6.0;
    case VNATransformWindowMaximum:
        return 13.0;
    case VNATransformWindowCustom:
        return settings.WindowBeta;
    }
    return 6.0;
}

// The trace computation asks for the same few lengths and betas after every
// sweep update, so recent windows are kept.
std::shared_ptr<const std::vector<double>> KaiserWindow(int n, double beta, bool normalise)
{
    struct Entry {
        int n;
        double beta;
        bool normalise;
        std::shared_ptr<const std::vector<double>> window;
    };
    static std::mutex mutex;
    static std::list<Entry> cache;
    constexpr std::size_t kCapacity = 8;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->n == n && it->beta == beta && it->normalise == normalise) {
                cache.splice(cache.begin(), cache, it);
                return cache.front().window;
            }
        }
    }
    auto w = std::make_shared<std::vector<double>>(static_cast<std::size_t>(n));
    GetKaiserWindow_64f(w->data(), n, beta);
    if (normalise)
        NormalizeWindow(w->data(), n);
    std::lock_guard<std::mutex> lock(mutex);
    cache.push_front(Entry{n, beta, normalise, w});
    if (cache.size() > kCapacity)
        cache.pop_back();
    return w;
}

// Rotate to origin, inverse transform (divided by n), rotate to centre.
void CentredInverse(std::vector<cplx>& a)
{
    const int n = static_cast<int>(a.size());
    DFT_64fc dft(n, DFT_DivInvByN);
    FFTShiftInverse(AsIpp(a.data()), AsIpp(a.data()), n);
    dft.Inverse(AsIpp(a.data()), AsIpp(a.data()));
    FFTShift(AsIpp(a.data()), AsIpp(a.data()), n);
}

// The transform's working buffer, the thread's own, aligned for measured
// plans.
platform_dsp::ComplexBuffer& TransformScratch(std::size_t n)
{
    thread_local std::unique_ptr<platform_dsp::ComplexBuffer> buffer;
    return platform_dsp::GrownBuffer(buffer, n);
}

// The centred inverse of v[k] * w[k], k < n, into out, on FFTW's measured
// plan or the chirp-z form, whichever timed faster for n (the transform
// lengths recur after every sweep, and many are awkward: 2 (o + n) - 1 is
// often prime). False when no plan can be made.
bool WindowedCentredInverse(const cplx* v, const double* w, int n, cplx* out)
{
    const platform_dsp::ComplexDft dft(static_cast<std::size_t>(n), platform_dsp::Planning::Measure);
    if (!dft.Valid())
        return false;
    dft.CentredInverse(v, w, out);
    return true;
}

bool IsLowpass(const VNATransformSettings& settings)
{
    return settings.Type == VNATransformTypeLowpassStep || settings.Type == VNATransformTypeLowpassImpulse;
}

// Low-pass geometry of a stimulus: o (first harmonic), dt; false when unavailable.
bool LowpassGrid(const VNAStimulus& stim, long& o, double& dt)
{
    if (stim.SweepPoints < 2 || !FinitePositive(stim.StopFreq))
        return false;
    const double step = stim.StepSize();
    if (!FinitePositive(step) || !std::isfinite(stim.StartFreq))
        return false;
    const double harmonic = std::round(stim.StartFreq / step);
    if (!(harmonic >= 0.0 && harmonic <= kMaxLowpassHarmonic))
        return false;
    o = static_cast<long>(harmonic);
    dt = 1.0 / (2.0 * stim.StopFreq);
    return true;
}

bool BandpassGrid(const VNAStimulus& stim, double& dt)
{
    if (stim.SweepPoints < 2 || !FinitePositive(stim.Span))
        return false;
    dt = 1.0 / stim.Span;
    return true;
}

// Smallest length >= n whose prime factors are 2, 3, 5 and 7: fast for FFTW.
int GoodFftLength(int n)
{
    for (int m = std::max(n, 1);; ++m) {
        int r = m;
        for (int p : {2, 3, 5, 7})
            while (r % p == 0)
                r /= p;
        if (r == 1)
            return m;
    }
}

// The gate's kernel before its final reversal: conj(centred inverse of the
// mask) x window x alternating sign. The sign alternates from the centre so
// that a gate covering the whole axis keeps the data's sign for every n.
std::vector<cplx> GateKernel(int n, double dt, double gateStart, double gateStop, VNAGateType type,
                             VNAGateShape shape)
{
    const int half = n / 2;
    std::vector<cplx> h(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = (i - half) * dt;
        bool keep = true;
        if (type == VNAGateTypeNotch)
            keep = !(gateStart <= t && t <= gateStop);
        else
            keep = !(t < gateStart || t > gateStop);
        h[static_cast<std::size_t>(i)] = keep ? cplx(1.0, 0.0) : cplx(0.0, 0.0);
    }
    DFT_64fc dft(n, DFT_DivInvByN);
    dft.Inverse(AsIpp(h.data()), AsIpp(h.data()));
    FFTShift(AsIpp(h.data()), AsIpp(h.data()), n);
    const auto window = KaiserWindow(n, WindowBetaFromGateShape(shape), false);
    const std::vector<double>& w = *window;
    for (int i = 0; i < n; ++i) {
        const double sign = ((i - half) % 2 == 0) ? 1.0 : -1.0;
        auto& v = h[static_cast<std::size_t>(i)];
        v = std::conj(v) * w[static_cast<std::size_t>(i)] * sign;
    }
    return h;
}

// Circular length for c[k] = sum_m a[m] b[k - m], k in [first, first + count),
// with linear length `linear`: only the wanted outputs must be free of wrap-around.
int ConvolutionLength(int linear, int first, int count)
{
    return GoodFftLength(std::max(first + count, linear - first));
}

// The conjugate of the circular convolution of a (n points, zero-padded)
// with the sequence b whose spectrum divided by the length is
// scaledSpectrumB, in the thread's buffer `work`. As conj(a (*) b) =
// FFT(conj(FFT(a) B / len)), one forward plan serves; the gate runs after
// every sweep update at the same length, so it is FFTW's measured plan.
const cplx* ConjugateConvolution(const cplx* a, int n, const std::vector<cplx>& scaledSpectrumB,
                                 std::unique_ptr<platform_dsp::ComplexBuffer>& work)
{
    const auto len = scaledSpectrumB.size();
    cplx* f = platform_dsp::GrownBuffer(work, len).data();
    std::copy(a, a + n, f);
    std::fill(f + n, f + len, cplx(0.0, 0.0));
    const platform_dsp::ComplexDft dft(len, platform_dsp::Planning::Measure);
    dft.Forward(f, f);
    for (std::size_t i = 0; i < len; ++i) {
        // Written out: operator* of std::complex checks every product for NaN.
        const cplx p = f[i];
        const cplx q = scaledSpectrumB[i];
        f[i] = cplx(p.real() * q.real() - p.imag() * q.imag(), -(p.real() * q.imag() + p.imag() * q.real()));
    }
    dft.Forward(f, f);
    return f;
}

// The spectrum of a zero-padded to len points, divided by len.
std::vector<cplx> ScaledSpectrum(const std::vector<cplx>& a, int len)
{
    std::vector<cplx> f(static_cast<std::size_t>(len));
    std::copy(a.begin(), a.end(), f.begin());
    DFT_64fc dft(len, DFT_DivInvByN);
    dft.Forward(AsIpp(f.data()), AsIpp(f.data()));
    const double scale = 1.0 / len;
    for (cplx& v : f)
        v *= scale;
    return f;
}

// Everything of the convolution gate that depends only on the gate and the
// grid. The trace computation gates with unchanged settings after every sweep
// update, so the last few are kept.
struct ConvGate {
    int n = 0;
    double dt = 0, gateStart = 0, gateStop = 0;
    VNAGateType type = VNAGateTypeBandpass;
    VNAGateShape shape = VNAGateShapeNormal;

    int len = 0;                     // circular convolution length
    std::vector<cplx> kernelSpectrum; // of the kernel before its reversal, divided by len
    std::vector<double> mag;          // |kernel|
    std::vector<double> prefix;       // prefix sums of mag
    double total = 0;                 // T

    bool Matches(int n_, double dt_, double start, double stop, VNAGateType type_, VNAGateShape shape_) const
    {
        return n == n_ && dt == dt_ && gateStart == start && gateStop == stop && type == type_ && shape == shape_;
    }
};

std::shared_ptr<const ConvGate> GetConvGate(int n, double dt, double gateStart, double gateStop, VNAGateType type,
                                            VNAGateShape shape)
{
    static std::mutex mutex;
    static std::list<std::shared_ptr<const ConvGate>> cache;
    constexpr std::size_t kCapacity = 4;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if ((*it)->Matches(n, dt, gateStart, gateStop, type, shape)) {
                cache.splice(cache.begin(), cache, it);
                return cache.front();
            }
        }
    }
    auto g = std::make_shared<ConvGate>();
    g->n = n;
    g->dt = dt;
    g->gateStart = gateStart;
    g->gateStop = gateStop;
    g->type = type;
    g->shape = shape;
    const std::vector<cplx> hr = GateKernel(n, dt, gateStart, gateStop, type, shape);
    g->len = ConvolutionLength(2 * n - 1, n / 2, n);
    g->kernelSpectrum = ScaledSpectrum(hr, g->len);
    g->mag.resize(static_cast<std::size_t>(n));
    g->prefix.assign(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = 0; i < n; ++i) {
        g->mag[static_cast<std::size_t>(i)] = std::abs(hr[static_cast<std::size_t>(i)]);
        g->prefix[static_cast<std::size_t>(i) + 1] = g->prefix[static_cast<std::size_t>(i)] + g->mag[static_cast<std::size_t>(i)];
    }
    g->total = g->prefix[static_cast<std::size_t>(n)];

    std::lock_guard<std::mutex> lock(mutex);
    cache.push_front(g);
    if (cache.size() > kCapacity)
        cache.pop_back();
    return g;
}

} // namespace

DFT_64fc::DFT_64fc(int length, int flags)
    : m_dft(length > 0 ? static_cast<std::size_t>(length) : 0), m_flags(flags)
{
}

void DFT_64fc::Forward(const Ipp64fc* src, Ipp64fc* dst) const
{
    m_dft.Forward(platform_dsp::AsComplex(src), platform_dsp::AsComplex(dst));
}

void DFT_64fc::Inverse(const Ipp64fc* src, Ipp64fc* dst) const
{
    m_dft.Inverse(platform_dsp::AsComplex(src), platform_dsp::AsComplex(dst));
    if (!(m_flags & DFT_DivInvByN) && IsValid()) {
        const double n = static_cast<double>(m_dft.Length());
        for (std::size_t i = 0; i < m_dft.Length(); ++i) {
            dst[i].re *= n;
            dst[i].im *= n;
        }
    }
}

void FFTShift(const Ipp64fc* src, Ipp64fc* dst, int n)
{
    if (n <= 0)
        return;
    // dst[(k + half) % n] = src[k], as two block copies (src may be dst).
    const std::vector<Ipp64fc> tmp(src, src + n);
    const int half = n / 2;
    std::copy(tmp.begin(), tmp.begin() + (n - half), dst + half);
    std::copy(tmp.begin() + (n - half), tmp.end(), dst);
}

void FFTShiftInverse(const Ipp64fc* src, Ipp64fc* dst, int n)
{
    if (n <= 0)
        return;
    // dst[k] = src[(k + half) % n].
    const std::vector<Ipp64fc> tmp(src, src + n);
    const int half = n / 2;
    std::copy(tmp.begin() + half, tmp.end(), dst);
    std::copy(tmp.begin(), tmp.begin() + half, dst + (n - half));
}

double WindowBetaFromGateShape(VNAGateShape shape)
{
    switch (shape) {
    case VNAGateShapeMinimum:
        return 0.0;
    case VNAGateShapeMaximum:
        return 13.0;
    default:
        return 6.0;
    }
}

QPair<double, double> GetTimeDomainFullScale(const VNAStimulus& stim, const VNATransformSettings& settings)
{
    const double n = static_cast<double>(stim.SweepPoints);
    if (IsLowpass(settings)) {
        long o = 0;
        double dt = 0.0;
        if (!LowpassGrid(stim, o, dt))
            return {0.0, 0.0};
        const double start = -(static_cast<double>(o) + n - 1.0) * dt;
        return {start, start + (2.0 * (static_cast<double>(o) + n) - 2.0) * dt};
    }
    double dt = 0.0;
    if (!BandpassGrid(stim, dt))
        return {0.0, 0.0};
    const double start = -static_cast<double>(stim.SweepPoints / 2) * dt;
    return {start, start + (n - 1.0) * dt};
}

void TransformSParam(const VNAStimulus& stim, const VNATransformSettings& settings,
                     const QVector<std::complex<double>>& s, QVector<double>& x,
                     QVector<std::complex<double>>& y)
{
    // x and y keep their arrays from the last update: every value is written.
    const auto fail = [&] {
        x.clear();
        y.clear();
    };
    // The data decide how many points exist; the stimulus only the time axis.
    const int n = std::min(stim.SweepPoints, static_cast<int>(s.size()));
    const double beta = TransformBeta(settings);

    if (!IsLowpass(settings)) {
        double dt = 0.0;
        if (n < 2 || !BandpassGrid(stim, dt))
            return fail();
        const auto window = KaiserWindow(n, beta, true);
        y.resize(n);
        if (!WindowedCentredInverse(s.constData(), window->data(), n, y.data()))
            return fail();
        x.resize(n);
        double* xs = x.data();
        const int half = n / 2;
        for (int i = 0; i < n; ++i)
            xs[i] = (i - half) * dt;
        return;
    }

    long o = 0;
    double dt = 0.0;
    if (n < 2 || !LowpassGrid(stim, o, dt))
        return fail();
    const long m = 2 * (o + n) - 1;
    const long c = o + n - 1;
    std::vector<cplx> b(static_cast<std::size_t>(m));
    for (long j = 0; j < n; ++j) {
        b[static_cast<std::size_t>(n - 1 - j)] = s[static_cast<int>(j)];
        b[static_cast<std::size_t>(c + o + j)] = s[static_cast<int>(j)];
    }
    const Ipp64fc s0 = platform_dsp::AsIpp(&s[0])[0];
    const Ipp64fc s1 = platform_dsp::AsIpp(&s[1])[0];
    for (long k = 0; k < o; ++k) {
        const Ipp64fc v = InterpCplx(s0, s1, static_cast<double>(k - o));
        b[static_cast<std::size_t>(c + k)] = cplx(v.re, v.im);
        b[static_cast<std::size_t>(c - k)] = cplx(v.re, v.im);
    }
    for (long i = 0; i < c; ++i)
        b[static_cast<std::size_t>(i)] = std::conj(b[static_cast<std::size_t>(i)]);
    const Ipp64fc dc = InterpCplx(AsIpp(&b[static_cast<std::size_t>(c - 1)])[0],
                                  AsIpp(&b[static_cast<std::size_t>(c + 1)])[0], 0.5);
    b[static_cast<std::size_t>(c)] = cplx(dc.re, dc.im);

    const auto window = KaiserWindow(static_cast<int>(m), beta, true);
    const double wc = (*window)[static_cast<std::size_t>(c)];
    cplx* a = TransformScratch(static_cast<std::size_t>(m)).data();
    if (!WindowedCentredInverse(b.data(), window->data(), static_cast<int>(m), a))
        return fail();

    x.resize(static_cast<int>(m));
    y.resize(static_cast<int>(m));
    double* xs = x.data();
    cplx* ys = y.data();
    double running = 0.0;
    const bool step = settings.Type == VNATransformTypeLowpassStep;
    for (long i = 0; i < m; ++i) {
        xs[i] = static_cast<double>(i - c) * dt;
        const double re = a[i].real();
        if (step) {
            running += re / wc;
            ys[i] = cplx(running, 0.0);
        } else {
            ys[i] = cplx(re, 0.0);
        }
    }
}

void GateSParamConv(QVector<std::complex<double>>& s, double startFreq, double step, double gateStart,
                    double gateStop, VNAGateType type, VNAGateShape shape)
{
    const int n = static_cast<int>(s.size());
    if (n < 2 || !std::isfinite(step) || step == 0.0 || !std::isfinite(startFreq))
        return;
    const double dt = 1.0 / ((startFreq + (n - 1) * step) - startFreq);
    if (!std::isfinite(dt))
        return;

    // out[k] = sum_j P[k + j] h[j] over the zero-padded data is the linear
    // convolution of the data with the kernel before its reversal, so only
    // the n kept outputs are computed, by FFT.
    const std::shared_ptr<const ConvGate> gate = GetConvGate(n, dt, gateStart, gateStop, type, shape);
    const std::vector<double>& mag = gate->mag;
    const std::vector<double>& prefix = gate->prefix;
    const double total = gate->total;
    const int first = n / 2;

    // The work arrays are the thread's own and kept: fresh arrays of a long
    // sweep cost more in page faults than the arithmetic done in them.
    thread_local std::unique_ptr<platform_dsp::ComplexBuffer> conv, zeroConv;
    thread_local std::vector<int> zeros, nonZeros;
    thread_local std::vector<double> live;
    zeros.clear();
    nonZeros.clear();
    const cplx* data = s.constData();
    for (int i = 0; i < n; ++i)
        (data[i] == cplx(0.0, 0.0) ? zeros : nonZeros).push_back(i);

    if (total == 0.0 || nonZeros.empty()) {
        std::fill(s.begin(), s.end(), cplx(0.0, 0.0));
        return;
    }

    const cplx* conjOut = ConjugateConvolution(data, n, gate->kernelSpectrum, conv) + first;

    // live[k]: the kernel weight that meets data present and non-zero,
    // T - Z(k) of the renormalisation. The padding part is a prefix-sum
    // difference; exact zeros in the data are handled directly when few
    // (or through the non-zero points when those are few), else by a second
    // convolution.
    live.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int k = first + i;
        const int lo = std::max(0, k - (n - 1));  // valid data indices m for output k
        const int hi = std::min(n - 1, k);
        live[static_cast<std::size_t>(i)] = prefix[static_cast<std::size_t>(k - lo) + 1] - prefix[static_cast<std::size_t>(k - hi)];
    }
    const auto directLimit = static_cast<std::size_t>(4.0 * std::log2(static_cast<double>(n)) + 16.0);
    auto addOverPoints = [&](const std::vector<int>& points, double sign, std::vector<double>& acc) {
        for (int m : points) {
            // outputs k = first + i with 0 <= k - m <= n - 1
            const int iLo = std::max(0, m - first);
            const int iHi = std::min(n - 1, m + n - 1 - first);
            for (int i = iLo; i <= iHi; ++i)
                acc[static_cast<std::size_t>(i)] += sign * mag[static_cast<std::size_t>(first + i - m)];
        }
    };
    if (zeros.size() <= directLimit) {
        addOverPoints(zeros, -1.0, live);
    } else if (nonZeros.size() <= directLimit) {
        std::fill(live.begin(), live.end(), 0.0);
        addOverPoints(nonZeros, 1.0, live);
    } else {
        std::vector<cplx> indicator(static_cast<std::size_t>(n)), weights(mag.begin(), mag.end());
        for (int m : zeros)
            indicator[static_cast<std::size_t>(m)] = 1.0;
        // Real: the conjugate does not matter.
        const cplx* z = ConjugateConvolution(indicator.data(), n, ScaledSpectrum(weights, gate->len), zeroConv);
        for (int i = 0; i < n; ++i)
            live[static_cast<std::size_t>(i)] -= z[static_cast<std::size_t>(first + i)].real();
    }

    cplx* result = s.data();
    for (int i = 0; i < n; ++i) {
        const double l = live[static_cast<std::size_t>(i)];
        result[i] = l > 0.0 ? std::conj(conjOut[i]) * (total / l) : cplx(0.0, 0.0);
    }
}

void GateSParam(QVector<std::complex<double>>& s, double startFreq, double step, double gateStart,
                double gateStop, VNAGateType type, VNAGateShape shape)
{
    const int n = static_cast<int>(s.size());
    if (n < 2 || !std::isfinite(step) || step == 0.0 || !std::isfinite(startFreq))
        return;
    const double dt = 1.0 / ((startFreq + (n - 1) * step) - startFreq);
    if (!std::isfinite(dt))
        return;
    const auto window = KaiserWindow(n, WindowBetaFromGateShape(shape), true);
    const std::vector<double>& w = *window;
    std::vector<cplx> d(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        d[static_cast<std::size_t>(i)] = s[i] * w[static_cast<std::size_t>(i)];
    CentredInverse(d);
    const int half = n / 2;
    for (int i = 0; i < n; ++i) {
        const double t = (i - half) * dt;
        const bool inside = gateStart <= t && t <= gateStop;
        if (type == VNAGateTypeNotch ? inside : !inside)
            d[static_cast<std::size_t>(i)] = 0.0;
    }
    DFT_64fc dft(n, DFT_DivInvByN);
    FFTShiftInverse(AsIpp(d.data()), AsIpp(d.data()), n);
    dft.Forward(AsIpp(d.data()), AsIpp(d.data()));
    FFTShift(AsIpp(d.data()), AsIpp(d.data()), n);
    for (int i = 0; i < n; ++i) {
        const double wi = w[static_cast<std::size_t>(i)];
        // A zero window value (never for Kaiser with finite beta) would divide by zero.
        s[i] = wi != 0.0 ? d[static_cast<std::size_t>(i)] / wi : cplx(0.0, 0.0);
    }
}
