#pragma once
// Integer, rounding and sample-format helpers of the device library, the
// spectrum windows, and thin FFT, FIR and IIR classes.
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp_vector.h"
#include "sweepcore.h"

// Our equivalents of the signal-processing kit's option types.
enum IppHintAlgorithm { ippAlgHintNone = 0, ippAlgHintFast = 1, ippAlgHintAccurate = 2 };
enum IppWinType { ippWinBartlett = 0, ippWinBlackman = 1, ippWinHamming = 2, ippWinHann = 3, ippWinRect = 4 };
enum IppBool { ippFalse = 0, ippTrue = 1 };
enum IppStatus { ippStsNoErr = 0, ippStsErr = -2 };
// FFT normalization flags.
constexpr int IPP_FFT_DIV_FWD_BY_N = 1;
constexpr int IPP_FFT_DIV_INV_BY_N = 2;
constexpr int IPP_FFT_DIV_BY_SQRTN = 4;
constexpr int IPP_FFT_NODIV_BY_ANY = 8;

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

// ---- spectrum windows ----

// Equivalent noise bandwidth in bins: 3.7702 flat-top, 2.0212 Nuttall.
double GetWindowBandwidth(VNASAWindow w);
void BuildWindowFunction(VNASAWindow w, float* out, int N);
void BuildWindowFunction(VNASAWindow w, Ipp64fc* out, int N); // real parts
void BuildWindowFunction(VNASAWindow w, Ipp32fc* out, int N); // real parts
void buildWindowFunction(VNASAWindow w, double* out, int N);
void GetFlatTopWindow(double* w, int N);
void GetNutallWindow(double* w, int N);
// Scales the window so that its N values sum to N.
void NormalizeWindow(float* w, int N);
void NormalizeWindow(double* w, int N);
// Real parts only, by the real part of the sum.
void NormalizeWindow(Ipp32fc* w, int N);

// ---- the rest of the toolbox (no caller in the library) ----

// One-time set-up; records whether the CPU has AVX2.
void InitIpps();
bool AVX2Supported();
// 2^n; 0 for negative n.
int IntPow2(int n);
double Log2(double x);
int64_t RoundToInt64(double x);
int RoundToClosestMultiple(int a, int m);
double RoundToClosestMultiple(double a, double m);
// a when fmod(a, m) == z, else a + m - fmod(a, m).
double NextMultipleOf(double a, double m, double z);
// In place: x = 10^(x / 20).
void DBCalToLin_32f(float* x, int n);
// In place: dBm to millivolts in 50 ohms, 223.6 x 10^(x / 20).
void DBMtoMV(float* x, int n);
// x 2^15, rounded to nearest, saturated.
void Convert_32fc16sc(const Ipp32fc* in, Ipp16sc* out, int n);
void Convert_16sc32fc(const Ipp16sc* in, Ipp32fc* out, int n);
// x 2^-sf
void Convert_16sc32fc_Sfs(const Ipp16sc* in, Ipp32fc* out, int n, int sf);
void MulC32f_32fc(const Ipp32fc* in, float c, Ipp32fc* out, int n);
// 10 log10 of the summed power (not the mean); -inf for n <= 0.
float GetIQAveragePower(Ipp32fc* x, int n);
void GetHannWindow(float* w, int N);  // periodic: (n + 0.5) / N
void GetHannWindow(double* w, int N); // symmetric: n / (N - 1)
void GetHammingWindow(double* w, int N);
void GetBlackmanWindow(double* w, int N);
// Approximate confined Gaussian of width s (in record lengths).
void GetGaussian6dBWindow(double* w, double s, int N);
void GetRectWindow(double* w, int N);

// Complex FFT of 2^order points with a normalization flag (IPP_FFT_*).
template <typename C>
class FFT_c
{
public:
    FFT_c(int order, int flag, IppHintAlgorithm hint);
    ~FFT_c();
    FFT_c(const FFT_c&) = delete;
    FFT_c& operator=(const FFT_c&) = delete;

    void FwdFFT(const C* in, C* out);
    void FwdFFT_I(C* inout);
    void InvFFT(const C* in, C* out);

private:
    struct Impl;
    void Run(const C* in, C* out, bool forward);
    int m_order;
    int m_flag;
    IppHintAlgorithm m_hint;
    std::unique_ptr<Impl> m_impl;
};
using FFT_32fc = FFT_c<Ipp32fc>;
using FFT_64fc = FFT_c<Ipp64fc>;

// Streaming direct-form FIR filter: y[n] = sum taps[k] x[n - k], with the
// last (taps - 1) inputs carried from one call to the next.
template <typename T>
class FIR_t
{
public:
    FIR_t() = default;
    FIR_t(const T* taps, int len) { SetTaps(taps, len); }
    // Copies the taps and zeroes the delay line.
    void SetTaps(const T* taps, int len);
    std::vector<T> GetTaps() const { return m_taps; }
    void Flush();
    void Filter(const T* in, T* out, int n);
    void Filter_I(T* inout, int n) { Filter(inout, inout, n); }

private:
    std::vector<T> m_taps;
    std::vector<T> m_history; // newest last; taps - 1 values
    std::vector<T> m_work;
    bool m_spec = false;
};
using FIR_32f = FIR_t<float>;
using FIR_64f = FIR_t<double>;
using FIR_32fc = FIR_t<Ipp32fc>;

enum FilterType { Lowpass = 0, Highpass = 1 };

// Chebyshev type I design; cutoff relative to the sample rate, ripple in
// dB; taps b0..bN then a0..aN (a0 = 1).
void GetLowpassIIRTaps_32f(double cutoff, double ripple, int order, float* taps);
void GetHighpassIIRTaps_32f(double cutoff, double ripple, int order, float* taps);

// Streaming IIR filter (transposed direct form II) of a Chebyshev design.
class IIR_32f
{
public:
    void SetTaps(double cutoff, double ripple, int order, FilterType type);
    void Filter(const float* in, float* out, int n);
    void Filter_I(float* inout, int n) { Filter(inout, inout, n); }

private:
    std::vector<float> m_taps;
    std::vector<double> m_state;
    int m_order = 0;
};

// Windowed-sinc low-pass FIR design; cutoff relative to the sample rate;
// normalize: unit gain at DC.
void GetLowpassFIRTaps_64f(double* taps, int len, float cutoff, IppWinType win, IppBool normalize);
void GetLowpassFIRTaps_32f(float* taps, int len, float cutoff, IppWinType win, IppBool normalize);
void GetLowpassFIRTaps_32fc(Ipp32fc* taps, int len, float cutoff, IppWinType win, IppBool normalize);

} // namespace DSP
