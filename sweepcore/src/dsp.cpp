#include "dsp.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace DSP {

void AssertFailed(const char* expr)
{
    std::fprintf(stderr, "dsp: Assertion `%s' failed.\n", expr);
    std::fflush(stderr);
    std::abort();
}

bool IsPowerOf2(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

int RoundUpPowerTwo(int n)
{
    DSP_CHECK(n <= (1 << 30), "n <= (1 << 30)");
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

int RoundToInt(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}

int IntLogBase2(int n)
{
    DSP_CHECK(IsPowerOf2(n), "IsPowerOf2(n)");
    int k = 0;
    while ((1 << k) != n)
        ++k;
    return k;
}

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
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<double>(in[i]) * 3.0517578125e-05;
}

} // namespace DSP
