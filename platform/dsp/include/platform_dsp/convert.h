#pragma once
// Precision conversion of vectors. Narrowing follows IEEE rounding: values
// beyond the float range become +-infinity, NaN stays NaN.
#include <cstddef>

namespace platform_dsp {

void ConvertToFloat(const double* src, float* dst, std::size_t n);
void ConvertToDouble(const float* src, double* dst, std::size_t n);

} // namespace platform_dsp
