#include "platform_dsp/dft.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <new>
#include <list>
#include <mutex>
#include <tuple>

#include <fftw3.h>

namespace platform_dsp {

struct ComplexDft::Plan {
    fftw_plan plan = nullptr;
    ~Plan()
    {
        if (plan)
            fftw_destroy_plan(plan);
    }
};

namespace {

// FFTW's planner is not thread-safe, only execution is. The hook lives in the
// one libfftw3 of the process, so it also covers other copies of this library.
void EnsureThreadSafePlanner()
{
    static std::once_flag once;
    std::call_once(once, [] { fftw_make_planner_thread_safe(); });
}

// Seconds of the fastest of a few runs of each plan, taking turns so that a
// slow spell of a busy machine falls on both.
void FastestRuns(fftw_plan first, fftw_plan second, double& firstSeconds, double& secondSeconds)
{
    firstSeconds = secondSeconds = HUGE_VAL;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 2; ++k) {
            const auto start = std::chrono::steady_clock::now();
            fftw_execute(k == 0 ? first : second);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            double& best = k == 0 ? firstSeconds : secondSeconds;
            best = std::min(best, seconds);
        }
    }
}

fftw_plan MakePlan(int n, int sign, bool inPlace, bool measured)
{
    // ESTIMATE never touches the arrays; UNALIGNED lets callers pass any
    // buffer. MEASURE runs transforms on these scratch arrays, whose
    // alignment the plan may then rely on.
    const unsigned estimate = FFTW_ESTIMATE | FFTW_UNALIGNED;
    fftw_complex* a = fftw_alloc_complex(static_cast<size_t>(n));
    fftw_complex* b = inPlace ? a : fftw_alloc_complex(static_cast<size_t>(n));
    if (!a || !b) {
        fftw_free(a);
        if (b != a)
            fftw_free(b);
        return nullptr;
    }
    if (measured) {
        // Measuring holds FFTW's planner lock and delays the first transform
        // of a length: keep it to about half a second.
        static std::once_flag once;
        std::call_once(once, [] { fftw_set_timelimit(0.5); });
    }
    fftw_plan p = fftw_plan_dft_1d(n, a, b, sign, measured ? FFTW_MEASURE : estimate);
    if (measured && p) {
        // Timed on a busy machine, the measurement can pick a plan slower
        // than the estimated one: keep whichever runs faster here.
        fftw_plan e = fftw_plan_dft_1d(n, a, b, sign, estimate);
        if (e) {
            std::fill_n(reinterpret_cast<double*>(a), 2 * static_cast<size_t>(n), 0.0);
            double measuredSeconds = 0.0;
            double estimatedSeconds = 0.0;
            FastestRuns(p, e, measuredSeconds, estimatedSeconds);
            if (estimatedSeconds <= measuredSeconds)
                std::swap(p, e);
            fftw_destroy_plan(e);
        }
    }
    if (b != a)
        fftw_free(b);
    fftw_free(a);
    return p;
}

// The most recently used plans; older ones are dropped from the cache and
// freed when their last user goes.
std::shared_ptr<const ComplexDft::Plan> CachedPlan(int n, int sign, bool inPlace, bool measured = false)
{
    using Key = std::tuple<int, int, bool, bool>;
    struct Entry {
        Key key;
        std::shared_ptr<const ComplexDft::Plan> plan;
    };
    // Measured plans apart: their slow first planning holds up no lookup of
    // an estimated plan, and they are not pushed out by estimated ones.
    static std::mutex mutexes[2];
    static std::list<Entry> caches[2];
    constexpr std::size_t kCapacity = 32;
    std::list<Entry>& cache = caches[measured ? 1 : 0];

    const Key key{n, sign, inPlace, measured};
    std::lock_guard<std::mutex> lock(mutexes[measured ? 1 : 0]);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key == key) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().plan;
        }
    }
    auto holder = std::make_shared<ComplexDft::Plan>();
    // Under the lock: another thread asking for the same plan waits for it
    // rather than measuring it again.
    holder->plan = MakePlan(n, sign, inPlace, measured);
    if (!holder->plan)
        return nullptr;
    cache.push_front(Entry{key, holder});
    if (cache.size() > kCapacity)
        cache.pop_back();
    return holder;
}

void Execute(const ComplexDft::Plan& plan, const std::complex<double>* in, std::complex<double>* out)
{
    // fftw_execute_dft does not write its input for out-of-place complex plans.
    auto* i = reinterpret_cast<fftw_complex*>(const_cast<std::complex<double>*>(in));
    auto* o = reinterpret_cast<fftw_complex*>(out);
    fftw_execute_dft(plan.plan, i, o);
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
         const std::complex<double>* in, std::complex<double>* out)
{
    if (planning == Planning::Measure && Aligned(in) && Aligned(out)) {
        const auto measured = CachedPlan(static_cast<int>(n), sign, in == out, true);
        if (measured) {
            Execute(*measured, in, out);
            return;
        }
    }
    Execute(estimated, in, out);
}

} // namespace

void ComplexDft::Forward(const std::complex<double>* in, std::complex<double>* out) const
{
    if (!Valid() || !in || !out)
        return;
    Run(in == out ? *m_fwdIn : *m_fwdOut, m_planning, m_n, FFTW_FORWARD, in, out);
}

void ComplexDft::Inverse(const std::complex<double>* in, std::complex<double>* out) const
{
    if (!Valid() || !in || !out)
        return;
    Run(in == out ? *m_invIn : *m_invOut, m_planning, m_n, FFTW_BACKWARD, in, out);
    const double scale = 1.0 / static_cast<double>(m_n);
    for (std::size_t i = 0; i < m_n; ++i)
        out[i] *= scale;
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

} // namespace platform_dsp
