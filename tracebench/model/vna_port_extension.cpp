#include "vna_port_extension.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "application_settings.h"
#include "format_conversion.h"
#include "interpolation.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The loss law of one port, its constants worked out once per call of
// ApplyPortExtension rather than per point.
struct PortLoss {
    bool include = false;
    double l1 = 0.0;
    double f1 = 1.0;
    bool powerLaw = false;
    double k = 0.0;

    PortLoss(const VNAPortExtension& ext, int p)
    {
        include = ext.IncludePoint1[p];
        l1 = ext.LossPoint1[p];
        f1 = ext.FreqPoint1[p];
        if (include && ext.IncludePoint2[p]) {
            k = std::log10(std::fabs(l1 / ext.LossPoint2[p])) / std::log10(f1 / ext.FreqPoint2[p]);
            // Points of equal frequency or a zero loss leave no power law through
            // both points; the port then keeps the one-point law of Point1.
            powerLaw = std::isfinite(k);
        }
    }

    // Linear gain that takes the port's loss out at frequency f.
    double Gain(double f) const
    {
        if (!include)
            return 1.0;
        const double loss = powerLaw ? l1 * std::pow(f / f1, k) : l1 * std::sqrt(f / f1);
        return std::pow(10.0, loss / 20.0);
    }
};

// e^(j x): what std::exp gives for a purely imaginary argument, without its
// general path.
std::complex<double> UnitPhasor(double x)
{
    return {std::cos(x), std::sin(x)};
}

// The phasors of consecutive points: exact at every 64th point, turned on by
// the one-step phasor in between. Three sines and cosines per point would
// cost more than the rest of a sweep's processing; the turned values stay
// within a few rounding steps of the exact ones (the exact argument of a
// 40 GHz, nanosecond phase is itself only good to 1e-13 rad).
class PhasorWalk {
public:
    static constexpr int kAnchorEvery = 64;

    PhasorWalk(double start, double step, double delay)
        : start(start), step(step), delay(delay), turn(UnitPhasor(2.0 * kPi * step * delay))
    {
    }

    std::complex<double> At(int i)
    {
        if (i % kAnchorEvery == 0)
            value = UnitPhasor(2.0 * kPi * (start + i * step) * delay);
        else
            value *= turn;
        return value;
    }

private:
    double start;
    double step;
    double delay;
    std::complex<double> turn;
    std::complex<double> value;
};

} // namespace

VNAPortExtension::VNAPortExtension()
{
    Clear();
}

void VNAPortExtension::Clear()
{
    Enabled = false;
    VelocityFactor = 1.0;
    LossDC = 0.0;
    for (int p = 0; p < 2; ++p) {
        Delay[p] = 0.0;
        IncludePoint1[p] = false;
        FreqPoint1[p] = 1e9;
        LossPoint1[p] = 0.0;
        IncludePoint2[p] = false;
        FreqPoint2[p] = 1e9;
        LossPoint2[p] = 0.0;
    }
}

void VNAPortExtension::Save(ApplicationSettings& settings) const
{
    settings.BeginGroup("PortExtension");
    settings.Save("Enabled", Enabled);
    settings.Save("VelocityFactor", VelocityFactor);
    settings.Save("DelayPort1", Delay[0]);
    settings.Save("DelayPort2", Delay[1]);
    settings.Save("IncludePort1Point1", IncludePoint1[0]);
    settings.Save("IncludePort2Point1", IncludePoint1[1]);
    settings.Save("FreqPort1Point1", FreqPoint1[0]);
    settings.Save("FreqPort2Point1", FreqPoint1[1]);
    settings.Save("LossPort1Point1", LossPoint1[0]);
    settings.Save("LossPort2Point1", LossPoint1[1]);
    settings.Save("IncludePort1Point2", IncludePoint2[0]);
    settings.Save("IncludePort2Point2", IncludePoint2[1]);
    settings.Save("FreqPort1Point2", FreqPoint2[0]);
    settings.Save("FreqPort2Point2", FreqPoint2[1]);
    settings.Save("LossPort1Point2", LossPoint2[0]);
    settings.Save("LossPort2Point2", LossPoint2[1]);
    settings.Save("LossDC", LossDC);
    settings.EndGroup();
}

void VNAPortExtension::Load(ApplicationSettings& settings)
{
    settings.BeginGroup("PortExtension");
    settings.Load("Enabled", Enabled);
    settings.Load("VelocityFactor", VelocityFactor);
    settings.Load("DelayPort1", Delay[0]);
    settings.Load("DelayPort2", Delay[1]);
    settings.Load("IncludePort1Point1", IncludePoint1[0]);
    settings.Load("IncludePort2Point1", IncludePoint1[1]);
    settings.Load("FreqPort1Point1", FreqPoint1[0]);
    settings.Load("FreqPort2Point1", FreqPoint1[1]);
    settings.Load("LossPort1Point1", LossPoint1[0]);
    settings.Load("LossPort2Point1", LossPoint1[1]);
    settings.Load("IncludePort1Point2", IncludePoint2[0]);
    settings.Load("IncludePort2Point2", IncludePoint2[1]);
    settings.Load("FreqPort1Point2", FreqPoint2[0]);
    settings.Load("FreqPort2Point2", FreqPoint2[1]);
    settings.Load("LossPort1Point2", LossPoint2[0]);
    settings.Load("LossPort2Point2", LossPoint2[1]);
    settings.Load("LossDC", LossDC);
    settings.EndGroup();
}

void ApplyPortExtension(SParameters& s, const VNAStimulus& stim, const VNAPortExtension& ext)
{
    ApplyPortExtension(s, stim, ext, 0, std::numeric_limits<int>::max());
}

void ApplyPortExtension(SParameters& s, const VNAStimulus& stim, const VNAPortExtension& ext, int first, int last)
{
    const int n = std::min({s.S11.size(), s.S21.size(), s.S12.size(), s.S22.size(), last});
    first = std::max(first, 0);
    if (first >= n)
        return;
    const double step = stim.StepSize();
    const double dc = ext.LossDC != 0.0 ? std::pow(10.0, ext.LossDC / 20.0) : 1.0;
    const PortLoss loss1(ext, 0);
    const PortLoss loss2(ext, 1);
    PhasorWalk phase11(stim.StartFreq, step, 2.0 * ext.Delay[0]);
    PhasorWalk phase21(stim.StartFreq, step, ext.Delay[0] + ext.Delay[1]);
    PhasorWalk phase22(stim.StartFreq, step, 2.0 * ext.Delay[1]);
    // The phasors walk from the anchor at or before first.
    for (int i = first - first % PhasorWalk::kAnchorEvery; i < first; ++i) {
        phase11.At(i);
        phase21.At(i);
        phase22.At(i);
    }
    std::complex<double>* s11 = s.S11.data();
    std::complex<double>* s21 = s.S21.data();
    std::complex<double>* s12 = s.S12.data();
    std::complex<double>* s22 = s.S22.data();
    for (int i = first; i < n; ++i) {
        const double f = stim.StartFreq + i * step;
        const std::complex<double> e11 = phase11.At(i);
        const std::complex<double> e21 = phase21.At(i);
        const std::complex<double> e22 = phase22.At(i);
        double g1 = loss1.Gain(f);
        double g2 = loss2.Gain(f);
        if (ext.LossDC != 0.0) {
            g1 *= dc;
            g2 *= dc;
        }
        s11[i] = s11[i] * e11 * (g1 * g1);
        s21[i] = s21[i] * e21 * (g1 * g2);
        s12[i] = s12[i] * e21 * (g1 * g2);
        s22[i] = s22[i] * e22 * (g2 * g2);
    }
}

bool MeasurePortExtension(const CplxVector& reflection, const VNAStimulus& stim, int port, int standard,
                          bool measureLoss, PortExtensionCache& cache, VNAPortExtension& ext)
{
    const int n = reflection.size();
    if (port < 0 || port > 1 || standard < 0 || standard >= PortExtensionStandardCount)
        return false;
    if (n < 2 || n != stim.SweepPoints)
        return false;

    const double start = stim.StartFreq;
    const double stop = stim.StopFreq;
    const double step = stim.StepSize();
    QVector<double> freqs(n);
    for (int i = 0; i < n; ++i)
        freqs[i] = start + i * step;

    PortExtensionCache::Entry& entry = cache.entries[port][standard];
    const PortExtensionCache::Entry& other = cache.entries[port][1 - standard];

    QVector<double> x;
    QVector<double> y;
    SParamToGroupDelay(freqs, reflection, x, y, step);
    double sum = 0.0;
    for (double ns : y)
        sum += ns;
    // Nanoseconds of the round trip to seconds one way.
    double delay = sum / n / 1e9 / 2.0;
    entry.delay = delay;
    if (other.measured)
        delay = (delay + other.delay) / 2.0;
    ext.Delay[port] = delay;

    if (measureLoss) {
        SParamToLogMag(freqs, reflection, x, y);
        const double f1 = 0.75 * start + 0.25 * stop;
        const double f2 = 0.25 * start + 0.75 * stop;
        double m1 = InterpolateArray(freqs, y, f1);
        double m2 = InterpolateArray(freqs, y, f2);
        entry.logMag1 = m1;
        entry.logMag2 = m2;
        if (other.measured) {
            m1 = (m1 + other.logMag1) / 2.0;
            m2 = (m2 + other.logMag2) / 2.0;
        }
        // The reflection crosses the extension twice.
        ext.IncludePoint1[port] = true;
        ext.IncludePoint2[port] = true;
        ext.FreqPoint1[port] = f1;
        ext.FreqPoint2[port] = f2;
        ext.LossPoint1[port] = -m1 / 2.0;
        ext.LossPoint2[port] = -m2 / 2.0;
    }
    entry.measured = true;
    return true;
}
