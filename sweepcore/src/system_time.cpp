#include "system_time.h"

#include <cmath>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// The emulated instrument's factor; absent from the real libusb.
double ReadScale()
{
    using ScaleFunction = double (*)();
    void* symbol = ::dlsym(RTLD_DEFAULT, "kvemu_sleep_scale");
    if (!symbol)
        return 1.0;
    const double v = reinterpret_cast<ScaleFunction>(symbol)();
    return std::isfinite(v) && v >= 0.0 ? v : 1.0;
}

} // namespace

double SystemSleepScale()
{
    static const double scale = ReadScale();
    return scale;
}

void SystemSleep(int ms)
{
    if (ms <= 0)
        return;
    const double us = double(ms) * 1000.0 * SystemSleepScale();
    if (us < 1.0)
        return;
    // usleep is limited to just under a second per call on some systems
    double left = us;
    while (left >= 1.0) {
        const double chunk = left > 500000.0 ? 500000.0 : left;
        ::usleep(static_cast<useconds_t>(chunk));
        left -= chunk;
    }
}

uint64_t GetSystemTicks()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}
