#include "cal_sliding_load.h"

#include <algorithm>

#include "interpolation.h"

void MergeCalMeas(const QVector<std::complex<double>>& src, QVector<std::complex<double>>& dst,
                  const QVector<double>& freqs, double fmin, double fmax)
{
    const int n = std::min({dst.size(), src.size(), freqs.size()});
    for (int i = 0; i < n; ++i) {
        // A frequency that is not a number fails both tests.
        if (fmin <= freqs[i] && freqs[i] <= fmax)
            dst[i] = src[i];
    }
}

namespace {

using CVector = QVector<std::complex<double>>;

// One pass over the member of every slide that holds the chosen parameter.
void SolvePass(SParametersRaw* slides, int count, CVector SParametersRaw::*member, int points)
{
    int n = points;
    for (int s = 0; s < count; ++s)
        n = std::min(n, (slides[s].*member).size());
    if (n < 1)
        return;
    CVector& out = slides[0].*member;
    out.data(); // detach once
    for (int i = 0; i < n; ++i) {
        std::complex<double> best(0.0, 0.0);
        double largest = 0.0;
        for (int a = 0; a < count; ++a) {
            for (int b = a + 1; b < count; ++b) {
                for (int c = b + 1; c < count; ++c) {
                    const std::complex<double> p = (slides[a].*member)[i];
                    const std::complex<double> q = (slides[b].*member)[i];
                    const std::complex<double> r = (slides[c].*member)[i];
                    const double area = TriangleArea(p, q, r);
                    if (area > largest) {
                        largest = area;
                        // A triple too close to a line keeps the centre found so far.
                        Circumcenter(p, q, r, best);
                    }
                }
            }
        }
        // Written after every triple of the point: slide 0 is an input too.
        out[i] = best;
    }
}

} // namespace

void SolveSlidingLoad(SParametersRaw* slides, int count, int port, bool hdr)
{
    if (!slides || count < 1)
        return;
    const int n = slides[0].S11.size();
    if (n < 1)
        return;
    SolvePass(slides, count, port == 0 ? &SParametersRaw::S11 : &SParametersRaw::S22, n);
    if (hdr)
        SolvePass(slides, count, port == 0 ? &SParametersRaw::S11HDR : &SParametersRaw::S22HDR, n);
}
