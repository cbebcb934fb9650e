#include "platform_dsp/dft.h"

#include "platform_dsp/chirp_dft.h"
#include "fftw_planning.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include <fftw3.h>

namespace platform_dsp {

struct ComplexDft::Plan {
    fftw_plan plan = nullptr;
    // Set instead of plan when the chirp-z form was the faster.
    std::shared_ptr<const ChirpDft> chirp;
    int sign = FFTW_FORWARD;
    ~Plan()
    {
        if (plan)
            fftw_destroy_plan(plan);
    }
};

namespace {

// Seconds of the fastest of a few runs of each candidate, taking turns so
// that a slow spell of a busy machine falls on all.
std::vector<double> FastestRuns(const std::vector<std::function<void()>>& candidates)
{
    std::vector<double> best(candidates.size(), HUGE_VAL);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const auto start = std::chrono::steady_clock::now();
            candidates[k]();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best[k] = std::min(best[k], seconds);
        }
    }
    return best;
}

fftw_plan MakeFftwPlan(int n, fftw_complex* a, fftw_complex* b, int sign, bool measured)
{
    // ESTIMATE never touches the arrays; UNALIGNED lets callers pass any
    // buffer. MEASURE runs transforms on the arrays given, whose alignment
    // the plan may then rely on.
    return fftw_plan_dft_1d(n, a, b, sign, measured ? FFTW_MEASURE : FFTW_ESTIMATE | FFTW_UNALIGNED);
}

std::unique_ptr<ComplexDft::Plan> MakePlan(int n, int sign, bool inPlace, bool measured)
{
    const auto size = static_cast<std::size_t>(n);
    fftw_complex* a = fftw_alloc_complex(size);
    fftw_complex* b = inPlace ? a : fftw_alloc_complex(size);
    auto release = [&] {
        if (b != a)
            fftw_free(b);
        fftw_free(a);
    };
    if (!a || !b) {
        release();
        return nullptr;
    }
    auto plan = std::make_unique<ComplexDft::Plan>();
    plan->sign = sign;
    if (!measured) {
        plan->plan = MakeFftwPlan(n, a, b, sign, false);
        release();
        return plan->plan ? std::move(plan) : nullptr;
    }

    // Candidates: FFTW's measured plan, its estimated one (timed on a busy
    // machine, the measurement can pick a slower plan), and for awkward
    // lengths the chirp-z form on the fast lengths near 2n. The fastest
    // here is kept.
    LimitMeasuring();
    std::vector<fftw_plan> fftwPlans;
    for (bool m : {true, false})
        if (fftw_plan p = MakeFftwPlan(n, a, b, sign, m))
            fftwPlans.push_back(p);
    std::vector<std::shared_ptr<const ChirpDft>> chirps;
    for (std::size_t m : ChirpDft::CandidateLengths(size))
        if (auto t = ChirpDft::Get(size, m))
            chirps.push_back(std::move(t));
    std::fill_n(reinterpret_cast<double*>(a), 2 * size, 0.0);
    std::vector<std::function<void()>> runs;
    for (fftw_plan p : fftwPlans)
        runs.emplace_back([=] { fftw_execute_dft(p, a, b); });
    for (const auto& t : chirps)
        runs.emplace_back([=] {
            t->Transform(reinterpret_cast<std::complex<double>*>(a), reinterpret_cast<std::complex<double>*>(b),
                         sign == FFTW_BACKWARD);
        });
    if (runs.size() == 1) {
        plan->plan = fftwPlans.empty() ? nullptr : fftwPlans.front();
        if (!plan->plan)
            plan->chirp = chirps.front();
    } else if (!runs.empty()) {
        const std::vector<double> seconds = FastestRuns(runs);
        const auto fastest = static_cast<std::size_t>(std::min_element(seconds.begin(), seconds.end()) - seconds.begin());
        for (std::size_t k = 0; k < fftwPlans.size(); ++k) {
            if (k == fastest)
                plan->plan = fftwPlans[k];
            else
                fftw_destroy_plan(fftwPlans[k]);
        }
        if (fastest >= fftwPlans.size())
            plan->chirp = chirps[fastest - fftwPlans.size()];
    }
    release();
    return plan->plan || plan->chirp ? std::move(plan) : nullptr;
}

// The most recently used plans; older ones are dropped from the cache and
// freed when their last user goes. Chirp-z plans hold about 48 bytes per
// point of their length (3 MB at 64001): their tables count against a budget
// as well.
std::shared_ptr<const ComplexDft::Plan> CachedPlan(int n, int sign, bool inPlace, bool measured = false)
{
    using Key = std::tuple<int, int, bool, bool>;
    struct Entry {
        Key key;
        std::shared_ptr<const ComplexDft::Plan> plan;
        std::size_t bytes;
    };
    // Measured plans apart: their slow first planning holds up no lookup of
    // an estimated plan, and they are not pushed out by estimated ones.
    static std::mutex mutexes[2];
    static std::list<Entry> caches[2];
    static std::size_t tableBytes[2];
    constexpr std::size_t kCapacity = 32;
    constexpr std::size_t kTableBudget = std::size_t(64) << 20;
    std::list<Entry>& cache = caches[measured ? 1 : 0];
    std::size_t& cachedBytes = tableBytes[measured ? 1 : 0];

    const Key key{n, sign, inPlace, measured};
    std::lock_guard<std::mutex> lock(mutexes[measured ? 1 : 0]);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key == key) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().plan;
        }
    }
    // Under the lock: another thread asking for the same plan waits for it
    // rather than measuring it again.
    std::shared_ptr<const ComplexDft::Plan> plan = MakePlan(n, sign, inPlace, measured);
    if (!plan)
        return nullptr;
    const std::size_t bytes = plan->chirp ? plan->chirp->Bytes() : 0;
    cache.push_front(Entry{key, plan, bytes});
    cachedBytes += bytes;
    while (cache.size() > kCapacity || (cache.size() > 1 && cachedBytes > kTableBudget)) {
        cachedBytes -= cache.back().bytes;
        cache.pop_back();
    }
    return plan;
}

// The transform times scale.
void Execute(const ComplexDft::Plan& plan, const std::complex<double>* in, std::complex<double>* out,
             std::size_t n, double scale)
{
    if (plan.chirp) {
        // The chirp's last pass takes the scale along.
        plan.chirp->Transform(in, out, plan.sign == FFTW_BACKWARD, scale);
        return;
    }
    // fftw_execute_dft does not write its input for out-of-place complex plans.
    auto* i = reinterpret_cast<fftw_complex*>(const_cast<std::complex<double>*>(in));
    auto* o = reinterpret_cast<fftw_complex*>(out);
    fftw_execute_dft(plan.plan, i, o);
    if (scale != 1.0)
        for (std::size_t k = 0; k < n; ++k)
            out[k] *= scale;
}

bool Aligned(const std::complex<double>* p)
{
    return fftw_alignment_of(reinterpret_cast<double*>(const_cast<std::complex<double>*>(p))) == 0;
}

} // namespace

ComplexDft::ComplexDft(std::size_t n, Planning planning)
    : m_planning(planning)
{
    if (n < 1 || n > static_cast<std::size_t>(INT_MAX))
        return;
    EnsureThreadSafePlanner();
    m_n = n;
    const int len = static_cast<int>(n);
    m_fwdOut = CachedPlan(len, FFTW_FORWARD, false);
    m_invOut = CachedPlan(len, FFTW_BACKWARD, false);
    m_fwdIn = CachedPlan(len, FFTW_FORWARD, true);
    m_invIn = CachedPlan(len, FFTW_BACKWARD, true);
}

namespace {

// The measured plan where it applies and can be made, else the estimated one.
void Run(const ComplexDft::Plan& estimated, Planning planning, std::size_t n, int sign,
         const std::complex<double>* in, std::complex<double>* out, double scale)
{
    if (planning == Planning::Measure && Aligned(in) && Aligned(out)) {
        const auto measured = CachedPlan(static_cast<int>(n), sign, in == out, true);
        if (measured) {
            Execute(*measured, in, out, n, scale);
            return;
        }
    }
    Execute(estimated, in, out, n, scale);
}

} // namespace

void ComplexDft::Forward(const std::complex<double>* in, std::complex<double>* out) const
{
    if (!Valid() || !in || !out)
        return;
    Run(in == out ? *m_fwdIn : *m_fwdOut, m_planning, m_n, FFTW_FORWARD, in, out, 1.0);
}

void ComplexDft::Inverse(const std::complex<double>* in, std::complex<double>* out) const
{
    if (!Valid() || !in || !out)
        return;
    Run(in == out ? *m_invIn : *m_invOut, m_planning, m_n, FFTW_BACKWARD, in, out, 1.0 / static_cast<double>(m_n));
}

void ComplexDft::CentredInverse(const std::complex<double>* in, const double* weight,
                                std::complex<double>* out) const
{
    if (!Valid() || !in || !weight || !out)
        return;
    const std::size_t n = m_n;
    const std::size_t half = n / 2;
    const double scale = 1.0 / static_cast<double>(n);
    std::shared_ptr<const Plan> measured;
    if (m_planning == Planning::Measure) {
        measured = CachedPlan(static_cast<int>(n), FFTW_BACKWARD, true, true);
        // The chirp-z form takes the weights and both rotations into its own
        // passes.
        if (measured && measured->chirp) {
            measured->chirp->CentredInverse(in, weight, out, scale);
            return;
        }
    }
    // The weighted values rotated into the thread's aligned array,
    // transformed in place and rotated out.
    thread_local std::unique_ptr<ComplexBuffer> buffer;
    std::complex<double>* a = GrownBuffer(buffer, n).data();
    for (std::size_t k = 0; k < n - half; ++k)
        a[k] = in[k + half] * weight[k + half];
    for (std::size_t k = n - half; k < n; ++k)
        a[k] = in[k - (n - half)] * weight[k - (n - half)];
    Execute(measured ? *measured : *m_invIn, a, a, n, scale);
    std::copy(a + (n - half), a + n, out);
    std::copy(a, a + (n - half), out + half);
}

ComplexBuffer::ComplexBuffer(std::size_t n)
{
    if (n == 0)
        return;
    auto* p = fftw_alloc_complex(n);
    if (!p)
        throw std::bad_alloc();
    m_data = reinterpret_cast<std::complex<double>*>(p);
    m_n = n;
    std::fill(m_data, m_data + n, std::complex<double>());
}

ComplexBuffer::~ComplexBuffer()
{
    fftw_free(m_data);
}

ComplexBuffer& GrownBuffer(std::unique_ptr<ComplexBuffer>& buffer, std::size_t n)
{
    if (!buffer || buffer->size() < n)
        buffer = std::make_unique<ComplexBuffer>(n);
    return *buffer;
}

} // namespace platform_dsp
