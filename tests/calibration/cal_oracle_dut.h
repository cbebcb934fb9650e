#pragma once
// A fixture's device: its raw sweep as the analyzer returned it, and how far
// a corrected sweep lies from the device's true S-parameters.

#include <algorithm>

#include "cal_oracle.h"
#include "network_parameters.h"

namespace oracle {

// Two-port fixtures: raw_ and hdr_ columns. One-port fixtures: the raw
// column on the calibrated port, zeros elsewhere.
inline SParametersRaw DutRaw(const Table& dut, bool onePort = false, int port = 0)
{
    SParametersRaw raw;
    raw.Resize(dut.Rows());
    if (onePort) {
        (port == 0 ? raw.S11 : raw.S22) = dut.Cplx("raw");
        return raw;
    }
    raw.S11 = dut.Cplx("raw_S11");
    raw.S21 = dut.Cplx("raw_S21");
    raw.S12 = dut.Cplx("raw_S12");
    raw.S22 = dut.Cplx("raw_S22");
    raw.S11HDR = dut.Cplx("hdr_S11");
    raw.S21HDR = dut.Cplx("hdr_S21");
    raw.S12HDR = dut.Cplx("hdr_S12");
    raw.S22HDR = dut.Cplx("hdr_S22");
    return raw;
}

// Worst relative error of the corrected device, parameter by parameter.
inline double DutError(const SParameters& s, const Table& dut, bool onePort = false, int port = 0)
{
    if (onePort)
        return MaxRelError(port == 0 ? s.S11 : s.S22, dut.Cplx("true"), 1e-3);
    double worst = 0.0;
    worst = std::max(worst, MaxRelError(s.S11, dut.Cplx("true_S11"), 1e-3));
    worst = std::max(worst, MaxRelError(s.S21, dut.Cplx("true_S21"), 1e-3));
    worst = std::max(worst, MaxRelError(s.S12, dut.Cplx("true_S12"), 1e-3));
    worst = std::max(worst, MaxRelError(s.S22, dut.Cplx("true_S22"), 1e-3));
    return worst;
}

} // namespace oracle
