/*
 * Casts caller-owned arrays between double and float element by element; n = 0 touches neither.
 */
#include "platform_dsp/convert.h"

namespace platform_dsp {

void ConvertToFloat(const double* src, float* dst, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

// Widening is exact: double represents every finite float.
void ConvertToDouble(const float* src, double* dst, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<double>(src[i]);
}

} // namespace platform_dsp
