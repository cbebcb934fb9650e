// Calibrations measured through libsweepcore.so.1 on the emulator's imperfect
// test set (error boxes, switch terms, the step at 10 GHz, no noise) and
// solved by the calibration engine recover the devices under test. Standards
// and devices are switched through the emulator's connection file, replaced
// by rename as a calibration dialog would; SOLR's switch terms come from the
// raw receivers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cal_sol.h"
#include "cal_solt.h"
#include "kvemu_client.h"
#include "network_parameters.h"
#include "sweepcore.h"
#include "vna_calibration.h"
#include "vna_stimulus.h"

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

struct Two
{
    cd s11, s21, s12, s22;
};
using Device = std::function<Two(double)>;

// The thru standard: a short line with different matches at its two ends
// and unequal transmissions, known only as data.
Two AsymmetricThru(double f)
{
    const double w = 2 * kPi * f;
    return {std::polar(0.05, -w * 0.11e-9 + 0.3), std::polar(0.93 - 0.05 * f / 40e9, -w * 0.21e-9),
            std::polar(0.88 - 0.04 * f / 40e9, -w * 0.21e-9 - 0.05), std::polar(0.08, -w * 0.13e-9 - 1.0)};
}

// The SOLR thru: a lossy line of 45 ohm and 0.23 ns, reciprocal and never
// described to the calibration. At 6.5 GHz it has turned by almost half a
// turn, so its phase there says nothing about the sign of the transmission.
constexpr double kLineDelay = 0.23e-9;

Two LossyLine(double f)
{
    const double z0 = 50.0, z = 45.0;
    const cd gl(0.02 * std::sqrt(f / 1e9), 2 * kPi * f * kLineDelay);
    const cd d = 2.0 * z * z0 * std::cosh(gl) + (z * z + z0 * z0) * std::sinh(gl);
    const cd s11 = (z * z - z0 * z0) * std::sinh(gl) / d;
    const cd s21 = 2.0 * z * z0 / d;
    return {s11, s21, s21, s11};
}

// Devices to recover: a mismatched amplifier-like two-port, and a weak
// attenuator whose transmission (-34 dB) is read from the high-dynamic-range
// steps.
Two DeviceA(double f)
{
    const double w = 2 * kPi * f;
    return {std::polar(0.35, -w * 0.3e-9 + 1.0), std::polar(0.6, -w * 0.45e-9), std::polar(0.2, -w * 0.45e-9 + 2.0),
            std::polar(0.25, w * 0.1e-9)};
}

Two DeviceB(double f)
{
    const double w = 2 * kPi * f;
    return {std::polar(0.1, -w * 0.2e-9), std::polar(0.02, -w * 0.6e-9 + 0.4), std::polar(0.02, -w * 0.6e-9 + 0.4),
            std::polar(0.15, -w * 0.25e-9 - 0.5)};
}

std::vector<double> Grid(double start, double stop, int points)
{
    std::vector<double> f(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        f[size_t(i)] = start + i * ((stop - start) / (points - 1));
    return f;
}

VNAStimulus Linear(double start, double stop, int points)
{
    VNAStimulus s;
    s.SweepType = VNASweepTypeLinear;
    s.StartFreq = start;
    s.StopFreq = stop;
    s.SweepPoints = points;
    return s;
}

class Recovery : public kvemu::EmulatorTest
{
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_NOISE=0\nKV7100_EMU_ERRORS=default\nKV7100_EMU_CONNECT=" + dir
               + "/ports.txt\n";
    }

    void SetUp() override
    {
        dir = std::string(std::getenv("HOME")) + "/recovery";
        ::mkdir(dir.c_str(), 0700);
        kvemu::EmulatorTest::SetUp();
        Connect("");
        ASSERT_EQ(vnaOpenDevice(&h), vnaNoError);
    }

    void TearDown() override
    {
        vnaCloseDevice(h);
        kvemu::EmulatorTest::TearDown();
    }

    // Replaces the connection file whole, by rename.
    void Connect(const std::string& text)
    {
        const std::string tmp = dir + "/ports.tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(text.c_str(), f);
        std::fclose(f);
        ASSERT_EQ(std::rename(tmp.c_str(), (dir + "/ports.txt").c_str()), 0);
    }

    // A Touchstone file of the device at these frequencies (RI, Hz).
    std::string Write(const std::string& name, const Device& d, const std::vector<double>& freqs, bool onePort)
    {
        const std::string path = dir + "/" + name + (onePort ? ".s1p" : ".s2p");
        FILE* f = std::fopen(path.c_str(), "w");
        EXPECT_TRUE(f);
        std::fprintf(f, "# Hz S RI R 50\n");
        for (double fr : freqs) {
            const Two s = d(fr);
            if (onePort)
                std::fprintf(f, "%.17g %.17g %.17g\n", fr, s.s11.real(), s.s11.imag());
            else
                std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", fr, s.s11.real(),
                             s.s11.imag(), s.s21.real(), s.s21.imag(), s.s12.real(), s.s12.imag(), s.s22.real(),
                             s.s22.imag());
        }
        std::fclose(f);
        return path;
    }

    // One sweep of the configured plan: S-parameters, their
    // high-dynamic-range versions and the receivers.
    SParametersRaw Sweep(int points)
    {
        std::vector<std::vector<cd>> o(16, std::vector<cd>(size_t(points)));
        cd* p[16];
        for (int i = 0; i < 16; ++i)
            p[i] = o[size_t(i)].data();
        EXPECT_EQ(vnaGetSweep(h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12],
                              p[13], p[14], p[15]),
                  vnaNoError);
        SParametersRaw raw;
        raw.Resize(points);
        CplxVector* dst[16] = {&raw.S11,   &raw.S21,   &raw.S12,   &raw.S22,   &raw.S11HDR, &raw.S21HDR,
                               &raw.S12HDR, &raw.S22HDR, &raw.a1Fwd, &raw.a2Fwd, &raw.b1Fwd,  &raw.b2Fwd,
                               &raw.a1Rev,  &raw.a2Rev,  &raw.b1Rev, &raw.b2Rev};
        for (int k = 0; k < 16; ++k)
            for (int i = 0; i < points; ++i)
                (*dst[k])[i] = o[size_t(k)][size_t(i)];
        return raw;
    }

    void Configure(const VNAStimulus& s)
    {
        ASSERT_EQ(vnaSetDataType(h, vnaDataNetworkSweep), vnaNoError);
        ASSERT_GE(vnaSweepSetStartStop(h, s.StartFreq, s.StopFreq), 0);
        ASSERT_EQ(vnaSweepSetPoints(h, s.SweepPoints), vnaNoError);
        ASSERT_EQ(vnaSweepSetIFBandwidth(h, 100000), vnaNoError);
        ASSERT_EQ(vnaSweepSetPorts(h, 1, 1), vnaNoError);
        ASSERT_EQ(vnaSweepSetHDR(h, 1, 1), vnaNoError);
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    }

    // A two-port record of this type over the stimulus: the three reflect
    // pairs at both ports at once (the default ideal standards), then the
    // thru, which the emulator gets as a Touchstone file. Returns the thru's
    // raw sweep.
    SParametersRaw MeasureTwoPort(VNACalibration& cal, VNACalType type, const VNAStimulus& s, const Device& thru)
    {
        cal.SetCalType(type, 0);
        cal.SetStimulus(s);
        const std::vector<double> freqs = Grid(s.StartFreq, s.StopFreq, s.SweepPoints);
        const char* reflects[3] = {"short", "open", "load"};
        for (int k = 0; k < 3; ++k) {
            Connect(std::string("port1 = ") + reflects[k] + "\nport2 = " + reflects[k] + "\n");
            const SParametersRaw raw = Sweep(s.SweepPoints);
            cal.MS[k] = raw.S11;
            cal.MS[3 + k] = raw.S22;
            cal.MS_HDR[k] = raw.S11HDR;
            cal.MS_HDR[3 + k] = raw.S22HDR;
        }
        Connect("between = " + Write("thru", thru, freqs, false) + "\n");
        SParametersRaw raw = Sweep(s.SweepPoints);
        const CplxVector* normal[4] = {&raw.S11, &raw.S21, &raw.S12, &raw.S22};
        const CplxVector* hdr[4] = {&raw.S11HDR, &raw.S21HDR, &raw.S12HDR, &raw.S22HDR};
        for (int k = 0; k < 4; ++k) {
            cal.MS[6 + k] = *normal[k];
            cal.MS_HDR[6 + k] = *hdr[k];
        }
        cal.loaded = true;
        return raw;
    }

    // Raw receivers a1, b1, b2, a2 with one port driving, as the calibration
    // dialog measures them during the SOLR thru step; the network sweep is
    // configured again afterwards.
    std::vector<CplxVector> Receivers(const VNAStimulus& s, int port)
    {
        std::vector<CplxVector> rx(4, CplxVector(s.SweepPoints));
        EXPECT_EQ(vnaSetDataType(h, vnaDataRawReceivers), vnaNoError);
        EXPECT_EQ(vnaSweepSetPorts(h, port == 0, port == 1), vnaNoError);
        EXPECT_EQ(vnaSweepSetHDR(h, 0, 0), vnaNoError);
        EXPECT_EQ(vnaReconfigure(h), vnaNoError);
        std::vector<std::vector<cd>> o(16, std::vector<cd>(size_t(s.SweepPoints)));
        cd* p[16];
        for (int i = 0; i < 16; ++i)
            p[i] = o[size_t(i)].data();
        EXPECT_EQ(vnaGetSweep(h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12],
                              p[13], p[14], p[15]),
                  vnaNoError);
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < s.SweepPoints; ++i)
                rx[size_t(k)][i] = o[size_t(k)][size_t(i)];
        Configure(s);
        return rx;
    }

    // The switch terms with the thru connected: a2/a1 and a2/b2 with port 1
    // driving, a1/a2 and a1/b1 with port 2 driving.
    void MeasureSwitchTerms(VNACalibration& cal, const VNAStimulus& s)
    {
        enum { A1, B1, B2, A2 };
        const std::vector<CplxVector> fwd = Receivers(s, 0);
        const std::vector<CplxVector> rev = Receivers(s, 1);
        const int n = s.SweepPoints;
        cal.SwitchTermsFwd = cal.GammaFwd = cal.SwitchTermsRev = cal.GammaRev = CplxVector(n);
        for (int i = 0; i < n; ++i) {
            cal.SwitchTermsFwd[i] = fwd[A2][i] / fwd[A1][i];
            cal.GammaFwd[i] = fwd[A2][i] / fwd[B2][i];
            cal.SwitchTermsRev[i] = rev[A1][i] / rev[A2][i];
            cal.GammaRev[i] = rev[A1][i] / rev[B1][i];
        }
    }

    // A SOLT record over the stimulus, its thru data-based in the kit and the
    // same data in the emulator.
    VNACalibration MeasureSOLT(const VNAStimulus& s)
    {
        VNACalibration cal;
        MeasureTwoPort(cal, VNACalTypeSOLT, s, AsymmetricThru);
        const std::vector<double> freqs = Grid(s.StartFreq, s.StopFreq, s.SweepPoints);

        VNACalKit kit;
        CalKitStandardInfo thru;
        thru.ID = 1;
        thru.Type = VNAStandardData;
        thru.DataReflectOnly = false;
        thru.data.Resize(int(freqs.size()));
        for (size_t i = 0; i < freqs.size(); ++i) {
            const Two t = AsymmetricThru(freqs[i]);
            thru.DataFreqs.append(freqs[i]);
            thru.data.S11[int(i)] = t.s11;
            thru.data.S21[int(i)] = t.s21;
            thru.data.S12[int(i)] = t.s12;
            thru.data.S22[int(i)] = t.s22;
        }
        kit.standards.append(thru);
        cal.SetCalKit(kit);
        cal.StdMap[6].AddStd(1, 0.0, 1e12);
        return cal;
    }

    // Largest |corrected - actual| over the points and the four parameters.
    static double Error(const SParameters& got, const Device& d, const std::vector<double>& freqs, bool onePort)
    {
        double worst = 0;
        for (size_t i = 0; i < freqs.size(); ++i) {
            const Two s = d(freqs[i]);
            const int k = int(i);
            worst = std::max(worst, std::abs(got.S11[k] - s.s11));
            if (!onePort) {
                worst = std::max(worst, std::abs(got.S21[k] - s.s21));
                worst = std::max(worst, std::abs(got.S12[k] - s.s12));
                worst = std::max(worst, std::abs(got.S22[k] - s.s22));
            }
        }
        return worst;
    }

    std::string dir;
    int h = -1;
};

TEST_F(Recovery, SOLOnPort1)
{
    const VNAStimulus s = Linear(100e6, 39.9e9, 200);
    const std::vector<double> freqs = Grid(s.StartFreq, s.StopFreq, s.SweepPoints);
    Configure(s);
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOL, 0);
    cal.SetStimulus(s);
    const char* reflects[3] = {"short", "open", "load"};
    for (int k = 0; k < 3; ++k) {
        Connect(std::string("port1 = ") + reflects[k] + "\n");
        cal.OnePortMS[k] = Sweep(s.SweepPoints).S11;
    }
    cal.loaded = true;
    ASSERT_TRUE(BuildCorrectionsSOL(cal, s));
    cal.valid = true;

    // Uncorrected, the test set's errors show.
    Connect("port1 = " + Write("a", DeviceA, freqs, true) + "\n");
    const SParametersRaw rawA = Sweep(s.SweepPoints);
    EXPECT_GT(Error(rawA.ToSParam(), DeviceA, freqs, true), 0.1);
    EXPECT_LT(Error(ApplyCorrectionsSOL(cal, rawA), DeviceA, freqs, true), 1e-3);
    Connect("port1 = " + Write("b", DeviceB, freqs, true) + "\nport2 = short\n");
    EXPECT_LT(Error(ApplyCorrectionsSOL(cal, Sweep(s.SweepPoints)), DeviceB, freqs, true), 1e-3);
}

TEST_F(Recovery, SOLTWithAnAsymmetricDataThru)
{
    const VNAStimulus s = Linear(100e6, 39.9e9, 200);
    const std::vector<double> freqs = Grid(s.StartFreq, s.StopFreq, s.SweepPoints);
    Configure(s);
    VNACalibration cal = MeasureSOLT(s);
    ASSERT_TRUE(BuildCorrectionsSOLT(cal, s));
    cal.valid = true;

    for (const auto& d : {std::make_pair("a", Device(DeviceA)), std::make_pair("b", Device(DeviceB))}) {
        SCOPED_TRACE(d.first);
        Connect(std::string("between = ") + Write(d.first, d.second, freqs, false) + "\n");
        const SParametersRaw raw = Sweep(s.SweepPoints);
        EXPECT_GT(Error(raw.ToSParam(), d.second, freqs, false), 0.1);
        EXPECT_LT(Error(ApplyCorrectionsSOLT(cal, raw), d.second, freqs, false), 1e-3);
    }
}

// Terms built for a narrower stimulus from standards measured on a finer
// grid across the 10 GHz step: the measured standards are interpolated on
// each side of the step. With a 5 MHz calibration grid the interpolation
// error of the delays in the test set stays below 1e-3.
TEST_F(Recovery, SOLTInterpolatedAcrossTheBandStep)
{
    // No calibration point falls on 10 GHz, so no interpolation crosses it.
    const VNAStimulus s = Linear(8.0025e9, 12.0025e9, 801);
    Configure(s);
    VNACalibration cal = MeasureSOLT(s);

    const VNAStimulus target = Linear(9.0e9, 11.0e9, 201);
    const std::vector<double> freqs = Grid(target.StartFreq, target.StopFreq, target.SweepPoints);
    ASSERT_TRUE(BuildCorrectionsSOLT(cal, target));
    cal.valid = true;
    Configure(target);
    for (const auto& d : {std::make_pair("a", Device(DeviceA)), std::make_pair("b", Device(DeviceB))}) {
        SCOPED_TRACE(d.first);
        // The device on a grid so fine that its own interpolation is exact.
        Connect(std::string("between = ") + Write(d.first, d.second, Grid(8.9e9, 11.1e9, 2201), false) + "\n");
        EXPECT_LT(Error(ApplyCorrectionsSOLT(cal, Sweep(target.SweepPoints)), d.second, freqs, false), 1e-3);
    }
}

// SOLR with the lossy line as thru and the switch terms from the raw
// receivers, over a band that starts where the principal root of the
// transmission ratio has the wrong sign and that crosses the 10 GHz step.
TEST_F(Recovery, SOLRWithALossyLineAsThru)
{
    const VNAStimulus s = Linear(6.5e9, 14.5e9, 201);
    const std::vector<double> freqs = Grid(s.StartFreq, s.StopFreq, s.SweepPoints);
    Configure(s);
    VNACalibration cal;
    const SParametersRaw thru = MeasureTwoPort(cal, VNACalTypeSOLR, s, LossyLine);
    MeasureSwitchTerms(cal, s);

    // A one-point calibration has nothing to fit the line's phase against and
    // keeps the principal root: here that gives the line's transmission with
    // the wrong sign.
    {
        VNACalibration one = cal;
        one.BuildCorrections(Linear(s.StartFreq, s.StartFreq, 1));
        ASSERT_TRUE(one.valid);
        SParametersRaw first;
        first.Resize(1);
        first.S11[0] = thru.S11[0];
        first.S21[0] = thru.S21[0];
        first.S12[0] = thru.S12[0];
        first.S22[0] = thru.S22[0];
        const cd want = LossyLine(s.StartFreq).s21;
        EXPECT_LT(std::abs(one.ApplyCorrections(first, true).S21[0] + want), 1e-3);
    }

    cal.BuildCorrections(s);
    ASSERT_TRUE(cal.valid);
    EXPECT_FALSE(cal.interpolating);
    EXPECT_LT(Error(cal.ApplyCorrections(thru, false), LossyLine, freqs, false), 1e-3);
    for (const auto& d : {std::make_pair("a", Device(DeviceA)), std::make_pair("b", Device(DeviceB))}) {
        SCOPED_TRACE(d.first);
        Connect(std::string("between = ") + Write(d.first, d.second, freqs, false) + "\n");
        const SParametersRaw raw = Sweep(s.SweepPoints);
        EXPECT_GT(Error(raw.ToSParam(), d.second, freqs, false), 0.1);
        EXPECT_LT(Error(cal.ApplyCorrections(raw, false), d.second, freqs, false), 1e-3);
    }
}

} // namespace
