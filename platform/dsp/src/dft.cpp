#include "platform_dsp/dft.h"

#include <climits>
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

fftw_plan MakePlan(int n, int sign, bool inPlace)
{
    // ESTIMATE never touches the arrays; UNALIGNED lets callers pass any buffer.
    const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
    fftw_complex* a = fftw_alloc_complex(static_cast<size_t>(n));
    fftw_complex* b = inPlace ? a : fftw_alloc_complex(static_cast<size_t>(n));
    if (!a || !b) {
        fftw_free(a);
        if (b != a)
            fftw_free(b);
        return nullptr;
    }
    fftw_plan p = fftw_plan_dft_1d(n, a, b, sign, flags);
    if (b != a)
        fftw_free(b);
    fftw_free(a);
    return p;
}

// The most recently used plans; older ones are dropped from the cache and
// freed when their last user goes.
std::shared_ptr<const ComplexDft::Plan> CachedPlan(int n, int sign, bool inPlace)
{
    using Key = std::tuple<int, int, bool>;
    struct Entry {
        Key key;
        std::shared_ptr<const ComplexDft::Plan> plan;
    };
    static std::mutex mutex;
    static std::list<Entry> cache;
    constexpr std::size_t kCapacity = 32;

    const Key key{n, sign, inPlace};
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key == key) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().plan;
        }
    }
    auto holder = std::make_shared<ComplexDft::Plan>();
    holder->plan = MakePlan(n, sign, inPlace);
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

} // namespace

ComplexDft::ComplexDft(std::size_t n)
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

void ComplexDft::Forward(const std::complex<double>* in, std::complex<double>* out) const
{
    if (!Valid() || !in || !out)
        return;
    Execute(in == out ? *m_fwdIn : *m_fwdOut, in, out);
}

void ComplexDft::Inverse(const std::complex<double>* in, std::complex<double>* out) const
{
    if (!Valid() || !in || !out)
        return;
    Execute(in == out ? *m_invIn : *m_invOut, in, out);
    const double scale = 1.0 / static_cast<double>(m_n);
    for (std::size_t i = 0; i < m_n; ++i)
        out[i] *= scale;
}

} // namespace platform_dsp
