#include "platform_dsp/real_fft.h"

#include <climits>
#include <cstring>
#include <mutex>

#include <fftw3.h>

namespace platform_dsp {

namespace {

// FFTW's planner (and plan destruction) must not run in two threads at once;
// this hook puts a lock around both, for every user of libfftw3f in the process.
void EnsureThreadSafePlanner()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

} // namespace

RealFft::RealFft(std::size_t n)
{
    if (n < 2 || n % 2 != 0 || n > static_cast<std::size_t>(INT_MAX))
        return;
    EnsureThreadSafePlanner();
    m_in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    m_out = out;
    if (!m_in || !out)
        return;
    // ESTIMATE plans without touching the arrays, in microseconds even for
    // the largest sizes; the arrays are ours, so the plan may assume their
    // alignment.
    m_plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), m_in, out, FFTW_ESTIMATE);
    if (m_plan)
        m_n = n;
}

RealFft::~RealFft()
{
    if (m_plan)
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
    fftwf_free(m_in);
    fftwf_free(m_out);
}

void RealFft::Forward(const float* in, float* out)
{
    if (!m_plan || !in || !out)
        return;
    if (in != m_in)
        std::memcpy(m_in, in, m_n * sizeof(float));
    fftwf_execute(static_cast<fftwf_plan>(m_plan));

    // n is a power of two in every caller that cares about exactness; 1/n is
    // then exact in single precision.
    const float scale = 1.0f / static_cast<float>(m_n);
    const fftwf_complex* c = static_cast<const fftwf_complex*>(m_out);
    const std::size_t half = m_n / 2;
    out[0] = c[0][0] * scale;
    out[1] = c[half][0] * scale;
    for (std::size_t k = 1; k < half; ++k) {
        out[2 * k] = c[k][0] * scale;
        out[2 * k + 1] = c[k][1] * scale;
    }
}

} // namespace platform_dsp
