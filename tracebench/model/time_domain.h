#pragma once
// Time-domain transform of a swept response and time gating in the
// frequency domain. All times are in seconds.
#include <complex>

#include <QPair>
#include <QVector>

#include "platform_dsp/dft.h"
#include "platform_dsp/ipp_types.h"
#include "vna_enums.h"

class VNAStimulus;
struct VNATransformSettings;

// Flags of DFT_64fc.
constexpr int DFT_DivInvByN = 2;   // inverse transform divided by N
constexpr int DFT_NoDivByAny = 8;  // neither direction scaled

// Owner of one complex double-precision DFT of one length: forward unscaled,
// inverse divided by N when built with DFT_DivInvByN.
class DFT_64fc {
public:
    DFT_64fc(int length, int flags);

    bool IsValid() const { return m_dft.Valid(); }
    int Length() const { return static_cast<int>(m_dft.Length()); }

    // src and dst may be the same array.
    void Forward(const Ipp64fc* src, Ipp64fc* dst) const;
    void Inverse(const Ipp64fc* src, Ipp64fc* dst) const;

private:
    platform_dsp::ComplexDft m_dft;
    int m_flags;
};

// dst[(k + n/2) mod n] = src[k]: element 0 moves to the centre. src may equal dst.
void FFTShift(const Ipp64fc* src, Ipp64fc* dst, int n);
// The inverse: dst[k] = src[(k + n/2) mod n], the centre moves to index 0.
void FFTShiftInverse(const Ipp64fc* src, Ipp64fc* dst, int n);

double WindowBetaFromGateShape(VNAGateShape shape);

// Band-pass or low-pass (step, impulse) time response of s. When the stimulus
// does not allow the transform (fewer than two points, a span or step that is
// not finite and positive, a low-pass start harmonic outside 0..64001), x and
// y come back empty.
void TransformSParam(const VNAStimulus& stim, const VNATransformSettings& settings,
                     const QVector<std::complex<double>>& s, QVector<double>& x,
                     QVector<std::complex<double>>& y);

// First and last x of TransformSParam for this stimulus; (0, 0) when the
// transform is unavailable. Cheap: no transform, no allocation.
QPair<double, double> GetTimeDomainFullScale(const VNAStimulus& stim,
                                             const VNATransformSettings& settings);

// Gates s (on the grid startFreq + i * step) in place by convolution with the
// transform of the gate. Fewer than two points, or a step that gives no finite
// time axis, leave s unchanged.
void GateSParamConv(QVector<std::complex<double>>& s, double startFreq, double step,
                    double gateStart, double gateStop, VNAGateType type, VNAGateShape shape);

// The same gate taken through the time domain and back.
void GateSParam(QVector<std::complex<double>>& s, double startFreq, double step,
                double gateStart, double gateStop, VNAGateType type, VNAGateShape shape);
