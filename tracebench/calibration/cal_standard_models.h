#pragma once
// What each calibration standard would show on a perfect analyzer (its actual
// response, against the measured one), and which kit standard served a
// calibration step at a frequency.

#include <complex>

#include "cal_twelve_term.h"
#include "vna_calkit.h"

class VNACalStdMapper;

// Reflection at f (Hz) of the load ZL seen through an offset line of
// impedance Z0 (ohm), delay (s) and loss (ohm/s), referred to the same Z0.
// Degenerate input (f = 0) gives values that are not numbers.
std::complex<double> CalcRef(double Z0, std::complex<double> ZL, double delay, double loss, double f);

// Actual reflection of a standard serving the given step (short, open or
// load; any other value counts as a load). The step picks the model, not the
// standard's Type: a data-based standard answers with its S11 data on either
// port, any other standard with the model of the step.
std::complex<double> ReflectResponse(const CalKitStandardInfo& standard, VNAStandard step, double f);

// Actual S-parameters of a thru: its data, or an offset line of impedance Z0
// between 50 ohm ports.
SParamPoint ThruResponse(const CalKitStandardInfo& standard, double f);

// The standard a step's map names at f, looked up in the kit; an unmapped
// frequency or an ID the kit lacks gives the default standard.
CalKitStandardInfo StandardAt(const VNACalKit& kit, const VNACalStdMapper& map, double f);

// StandardAt for the points of a sweep: looks the kit up again only when the
// map names another ID, so a point costs no copy.
class CalStandardLookup {
public:
    CalStandardLookup(const VNACalKit& kit, const VNACalStdMapper& map) : m_kit(kit), m_map(map) {}
    const CalKitStandardInfo& At(double f);

private:
    const VNACalKit& m_kit;
    const VNACalStdMapper& m_map;
    bool m_cached = false;
    int m_id = 0;
    CalKitStandardInfo m_standard;
};
