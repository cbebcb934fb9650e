/*
 * Turns the gate's limits into a 0/1 mask over time, transforms and windows it into a kernel, then
 * replaces s by its convolution with that kernel, scaled up where the kernel reaches past the
 * data. The sums read a padded copy, so writing s in place does not disturb later outputs.
 */
#pragma once
// The convolution gate computed literally: every output a dot product over
// the zero-padded data (quadratic). Tests and benchmarks compare the fast
// gate against it.
#include <cmath>
#include <complex>
#include <vector>

#include <QVector>

#include "interpolation.h"
#include "time_domain.h"

inline void LiteralGateConv(QVector<std::complex<double>>& s, double startFreq, double step,
                            double gateStart, double gateStop, VNAGateType type, VNAGateShape shape)
{
    using cplx = std::complex<double>;
    const int n = s.size();
    if (n < 2)
        return;
    const double dt = 1.0 / ((startFreq + (n - 1) * step) - startFreq);
    const int half = n / 2;
    std::vector<cplx> h(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = (i - half) * dt;
        // A sample right on a limit is inside the gate: a notch drops it, the other types keep it.
        const bool keep = type == VNAGateTypeNotch ? !(gateStart <= t && t <= gateStop)
                                                   : !(t < gateStart || t > gateStop);
        h[static_cast<size_t>(i)] = keep ? 1.0 : 0.0;
    }
    DFT_64fc dft(n, DFT_DivInvByN);
    auto* hp = reinterpret_cast<Ipp64fc*>(h.data());
    dft.Inverse(hp, hp);
    FFTShift(hp, hp, n);
    std::vector<double> w(static_cast<size_t>(n));
    GetKaiserWindow_64f(w.data(), n, WindowBetaFromGateShape(shape));
    for (int i = 0; i < n; ++i) {
        const double sign = ((i - half) % 2 == 0) ? 1.0 : -1.0;
        h[static_cast<size_t>(i)] = std::conj(h[static_cast<size_t>(i)]) * w[static_cast<size_t>(i)] * sign;
    }
    std::vector<cplx> rev(h.rbegin(), h.rend());
    std::vector<cplx> p(static_cast<size_t>(3 * n - 2));
    for (int j = 0; j < n; ++j)
        p[static_cast<size_t>(n - 1 + j)] = s[j];
    double total = 0.0;
    for (const auto& v : rev)
        total += std::abs(v);
    for (int i = 0; i < n; ++i) {
        // With this offset h[half] meets s[i]: for n = 4 and i = 0, k is 2 and rev[1], which is
        // h[2], meets p[3], which is s[0].
        const int k = half + i;
        cplx acc = 0.0;
        double zero = 0.0;
        for (int j = 0; j < n; ++j) {
            const cplx pv = p[static_cast<size_t>(k + j)];
            acc += pv * rev[static_cast<size_t>(j)];
            // A data sample of exactly zero counts as padding too. If a quarter of total falls on
            // zeros, the sum is scaled by 4/3.
            if (pv == cplx(0.0, 0.0))
                zero += std::abs(rev[static_cast<size_t>(j)]);
        }
        s[i] = (total - zero) > 0.0 ? acc * (total / (total - zero)) : cplx(0.0, 0.0);
    }
}
