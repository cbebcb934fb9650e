/*
 * Computes what a calibration standard really reflects or transmits at a frequency, either by
 * interpolating its stored data or from a lossy offset line with a polynomial capacitance or
 * inductance at its end. ReflectResponse and ThruResponse convert the kit's scaled units to SI
 * before calling the line helpers, which expect seconds, ohms per second and hertz.
 * CalStandardLookup picks the standard for each frequency and keeps it until the map names
 * another.
 */
#include "cal_standard_models.h"

#include <cmath>

#include "interpolation.h"
#include "vna_cal_std_mapper.h"

namespace {

const double kPi = 3.14159265358979323846;
// The thru model's ports; a standard's own Z0 is only its line impedance.
const double kPortZ0 = 50.0;

// Characteristic impedance and gamma * length of a lossy offset line.
struct OffsetLine {
    std::complex<double> Zc;
    std::complex<double> gl;
};

OffsetLine Offset(double Z0, double delay, double loss, double f)
{
    const double w = 2.0 * kPi * f;
    const double s = std::sqrt(f / 1e9); // skin-effect scaling
    const double al = loss * delay / (2.0 * Z0) * s;
    // Loss grows with the square root of frequency relative to 1 GHz, so at 4 GHz it is doubled. A
    // lossless 50 ps line at 1 GHz has al = 0 and bl = 0.314 rad, or 18 degrees one way.
    const double bl = w * delay + al;
    const double r = loss / (4.0 * kPi * f) * s; // R / (2 omega), scaled
    return {{Z0 + r, -r}, {al, bl}};
}

double Capacitance(const CalKitStandardInfo& s, double f)
{
    // The coefficients are scaled to farads: C0 = 50 and C2 = 10 at 1 GHz give 50 fF + 0.01 fF.
    return s.C0 * 1e-15 + s.C1 * 1e-27 * f + s.C2 * 1e-36 * f * f + s.C3 * 1e-45 * f * f * f;
}

double Inductance(const CalKitStandardInfo& s, double f)
{
    return s.L0 * 1e-12 + s.L1 * 1e-24 * f + s.L2 * 1e-33 * f * f + s.L3 * 1e-42 * f * f * f;
}

// An ideal open (no capacitance) behind the offset: the load impedance is
// infinite, Zin = Zc / t. Written without the division by t, so a
// zero-length open reflects exactly +1.
std::complex<double> IdealOpen(double Z0, double delay, double loss, double f)
{
    const OffsetLine line = Offset(Z0, delay, loss, f);
    const std::complex<double> t = std::tanh(line.gl);
    return (line.Zc - Z0 * t) / (line.Zc + Z0 * t);
}

} // namespace

std::complex<double> CalcRef(double Z0, std::complex<double> ZL, double delay, double loss, double f)
{
    const OffsetLine line = Offset(Z0, delay, loss, f);
    const std::complex<double> t = std::tanh(line.gl);
    // Moves the load impedance to the front of the line. A short with no delay has t = 0 and
    // reflects -1; behind a lossless 50 ps line at 1 GHz the wave passes twice, turning the phase
    // from 180 to 144 degrees.
    const std::complex<double> Zin = line.Zc * (ZL + line.Zc * t) / (line.Zc + ZL * t);
    return (Zin - Z0) / (Zin + Z0);
}

std::complex<double> ReflectResponse(const CalKitStandardInfo& s, VNAStandard step, double f)
{
    // Stored data take precedence over the model for every step, the load included.
    if (s.IsDataBased())
        return InterpolateArray(s.DataFreqs, s.data.S11, f);
    const double delay = s.Delay * 1e-12;
    const double loss = s.Loss * 1e9;
    const double w = 2.0 * kPi * f;
    switch (step) {
    case VNAStandardShort:
        return CalcRef(s.Z0, std::complex<double>(0.0, w * Inductance(s, f)), delay, loss, f);
    case VNAStandardOpen: {
        const double C = Capacitance(s, f);
        // Zero capacitance would make the impedance below a division by zero.
        if (C == 0.0)
            return IdealOpen(s.Z0, delay, loss, f);
        const std::complex<double> ZL = std::complex<double>(1.0, 0.0) / std::complex<double>(0.0, w * C);
        return CalcRef(s.Z0, ZL, delay, loss, f);
    }
    default:
        // A load without data counts as a perfect match, whatever its delay and loss.
        return 0.0;
    }
}

SParamPoint ThruResponse(const CalKitStandardInfo& s, double f)
{
    if (s.IsDataBased()) {
        return {InterpolateArray(s.DataFreqs, s.data.S11, f), InterpolateArray(s.DataFreqs, s.data.S21, f),
                InterpolateArray(s.DataFreqs, s.data.S12, f), InterpolateArray(s.DataFreqs, s.data.S22, f)};
    }
    const OffsetLine line = Offset(s.Z0, s.Delay * 1e-12, s.Loss * 1e9, f);
    const std::complex<double> P = std::exp(-line.gl);
    // Mismatch between line and port. A lossless 50 ohm line has G = 0, which leaves s11 = 0 and
    // s21 = P, a pure delay.
    const std::complex<double> G = (line.Zc - kPortZ0) / (line.Zc + kPortZ0);
    const std::complex<double> P2 = P * P;
    const std::complex<double> den = G * G * P2 - 1.0;
    const std::complex<double> s11 = G * (P2 - 1.0) / den;
    const std::complex<double> s21 = P * (G * G - 1.0) / den;
    return {s11, s21, s21, s11};
}

CalKitStandardInfo StandardAt(const VNACalKit& kit, const VNACalStdMapper& map, double f)
{
    bool ok = false;
    return kit.GetStandard(map.GetID(f), ok);
}

const CalKitStandardInfo& CalStandardLookup::At(double f)
{
    const int now = m_map.GetID(f);
    // m_cached forces the first fetch whatever m_id holds. The returned reference is to the single
    // cached entry, so a later call that meets another ID overwrites it.
    if (!m_cached || now != m_id) {
        bool ok = false;
        m_standard = m_kit.GetStandard(now, ok);
        m_id = now;
        m_cached = true;
    }
    return m_standard;
}
