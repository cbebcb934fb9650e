#pragma once
// Integer, rounding and sample-format helpers of the device library.
#include <cstdint>

#include "dsp_vector.h"

namespace DSP {

inline int IsOdd(int n) { return n & 1; }
bool IsPowerOf2(int n);
// Smallest power of two >= n; 1 for n <= 1. n above 2^30 has no int answer.
int RoundUpPowerTwo(int n);
int RoundToInt(double x);
// log2 of a power of two; anything else stops the process.
int IntLogBase2(int n);

// Raw 16-bit samples to full scale +-1 (x 2^-15).
void Convert_16s32f(const short* in, float* out, int n);
void Convert_16s64f(const short* in, double* out, int n);

} // namespace DSP
