#pragma once
// Process-wide FFTW planner settings shared by the transforms of this library.
#include <mutex>

#include <fftw3.h>

namespace platform_dsp {

// FFTW's planner is not thread-safe, only execution is. The hook lives in the
// one libfftw3 of the process, so it also covers other copies of this library.
inline void EnsureThreadSafePlanner()
{
    static std::once_flag once;
    std::call_once(once, [] { fftw_make_planner_thread_safe(); });
}

// Measuring holds FFTW's planner lock and delays the first transform of a
// length: keep each measuring planner call to about half a second.
inline void LimitMeasuring()
{
    static std::once_flag once;
    std::call_once(once, [] { fftw_set_timelimit(0.5); });
}

} // namespace platform_dsp
