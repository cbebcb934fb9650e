// Measurements through the exports against the emulator's ideal test set
// with a known two-port between the ports: what each output holds in network,
// raw-receiver and IF modes, the high-dynamic-range steps, spur dodging and
// replayed plans.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sweep_support.h"

namespace {

using sweeptest::cd;
using sweeptest::DeviceTest;
using sweeptest::Outputs;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-4;
// Receivers full scale at 0 dB attenuation: 0.25 of the 16-bit range.
constexpr double kSource = 0.25;

struct Sparams
{
    cd s11, s21, s12, s22;
};

// A lossy, mismatched, non-reciprocal two-port whose transmission grows with
// frequency, so its high-gain steps saturate above about 20 GHz.
Sparams KnownTwoPort(double f)
{
    const double x = f / 40e9;
    return {std::polar(0.3, -2 * kPi * f * 0.3e-9), std::polar(0.15 + 0.7 * x, -2 * kPi * f * 0.5e-9),
            std::polar(0.12 + 0.6 * x, -2 * kPi * f * 0.5e-9 - 0.2), std::polar(0.25, 2 * kPi * f * 0.2e-9)};
}

std::vector<double> Grid(double start, double stop, int points)
{
    std::vector<double> f(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        f[size_t(i)] = points > 1 ? start + i * ((stop - start) / (points - 1)) : start;
    return f;
}

// Writes the two-port at these frequencies (RI, Hz) and returns the path.
std::string WriteS2P(const std::vector<double>& freqs, const std::string& name)
{
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_TRUE(f);
    std::fprintf(f, "! known two-port\n# Hz S RI R 50\n");
    for (double fr : freqs) {
        const Sparams s = KnownTwoPort(fr);
        std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", fr, s.s11.real(), s.s11.imag(),
                     s.s21.real(), s.s21.imag(), s.s12.real(), s.s12.imag(), s.s22.real(), s.s22.imag());
    }
    std::fclose(f);
    return path;
}

class MeasureTest : public DeviceTest
{
protected:
    static constexpr double kStart = 1e9;
    static constexpr double kStop = 39e9;
    static constexpr int kPoints = 20;

    void SetUp() override
    {
        DeviceTest::SetUp();
        freqs = Grid(kStart, kStop, kPoints);
        ASSERT_EQ(sweeptest::Connect(0, "between = " + WriteS2P(freqs, "known.s2p")), 0);
        h = Open();
    }

    void Run(Outputs& o)
    {
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
        ASSERT_EQ(sweeptest::GetSweep(h, o), vnaNoError);
    }

    // |value| of the high-gain receiver stays inside the 16-bit range.
    static bool Unsaturated(cd transmission) { return std::abs(transmission * sweeptest::HighGain()) * kSource < 0.99; }

    std::vector<double> freqs;
    int h = -1;
};

#define EXPECT_CNEAR(a, b, tol) EXPECT_LT(std::abs((a) - (b)), tol) << "got " << (a) << ", want " << (b)

TEST_F(MeasureTest, NetworkSweepGivesTheSParametersAndRawReceivers)
{
    Setup(h, kStart, kStop, kPoints);
    Outputs o(kPoints);
    Run(o);
    for (int i = 0; i < kPoints; ++i) {
        SCOPED_TRACE(freqs[size_t(i)]);
        const Sparams s = KnownTwoPort(freqs[size_t(i)]);
        EXPECT_CNEAR(o(1)[i], s.s11, kTol);
        EXPECT_CNEAR(o(2)[i], s.s21, kTol);
        EXPECT_CNEAR(o(3)[i], s.s12, kTol);
        EXPECT_CNEAR(o(4)[i], s.s22, kTol);
        for (int k = 5; k <= 8; ++k)
            EXPECT_EQ(o(k)[i], cd(-7, -7)) << "output " << k << " without high dynamic range";
        // Outputs 9..12 and 13..16: a1, a2, b1, b2 of each port's step, each
        // step at its own phase.
        EXPECT_NEAR(std::abs(o(9)[i]), kSource, kTol);
        EXPECT_LT(std::abs(o(10)[i]), kTol);
        EXPECT_CNEAR(o(11)[i] / o(9)[i], s.s11, kTol);
        EXPECT_CNEAR(o(12)[i] / o(9)[i], s.s21, kTol);
        EXPECT_LT(std::abs(o(13)[i]), kTol);
        EXPECT_NEAR(std::abs(o(14)[i]), kSource, kTol);
        EXPECT_CNEAR(o(15)[i] / o(14)[i], s.s12, kTol);
        EXPECT_CNEAR(o(16)[i] / o(14)[i], s.s22, kTol);
    }
}

TEST_F(MeasureTest, RawModeWritesA1B1B2A2OfTheDrivenPort)
{
    ASSERT_EQ(vnaSetDataType(h, vnaDataRawReceivers), vnaNoError);
    for (int port : {0, 1}) {
        SCOPED_TRACE(port);
        Setup(h, kStart, kStop, kPoints, false, false, port == 0, port == 1);
        ASSERT_EQ(vnaSetDataType(h, vnaDataRawReceivers), vnaNoError);
        Outputs o(kPoints);
        Run(o);
        for (int i = 0; i < kPoints; ++i) {
            const Sparams s = KnownTwoPort(freqs[size_t(i)]);
            const cd a1 = o(1)[i], b1 = o(2)[i], b2 = o(3)[i], a2 = o(4)[i];
            const int base = port == 0 ? 9 : 13;
            // The same step as outputs 9..12 (13..16), in the other order.
            EXPECT_EQ(a1, o(base)[i]);
            EXPECT_EQ(a2, o(base + 1)[i]);
            EXPECT_EQ(b1, o(base + 2)[i]);
            EXPECT_EQ(b2, o(base + 3)[i]);
            if (port == 0) {
                EXPECT_NEAR(std::abs(a1), kSource, kTol);
                EXPECT_CNEAR(b1 / a1, s.s11, kTol);
                EXPECT_CNEAR(b2 / a1, s.s21, kTol);
                EXPECT_LT(std::abs(a2), kTol);
            } else {
                EXPECT_NEAR(std::abs(a2), kSource, kTol);
                EXPECT_CNEAR(b1 / a2, s.s12, kTol);
                EXPECT_CNEAR(b2 / a2, s.s22, kTol);
                EXPECT_LT(std::abs(a1), kTol);
            }
            for (int k = 5; k <= 8; ++k)
                EXPECT_EQ(o(k)[i], cd(-7, -7));
        }
    }
}

TEST_F(MeasureTest, HighDynamicRangeSteps)
{
    const cd g = sweeptest::HighGain();
    // Enough samples per step that the 30 dB steps are exact to 1e-4.
    const double ifbw = 1000;
    struct Case
    {
        const char* name;
        bool hdr4;
        unsigned mask;
    };
    const Case cases[] = {
        {"two steps", false, 0xFFFF},
        {"four steps", true, 0xFFFF},
        {"four steps, outputs 2 and 3 null", true, 0xFFFF & ~0x6u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Setup(h, kStart, kStop, kPoints, true, c.hdr4, 1, 1, ifbw);
        Outputs o(kPoints, c.mask);
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
        ASSERT_EQ(sweeptest::Begin(h, o), vnaNoError);
        ASSERT_EQ(vnaFinishSweep(h), vnaNoError);
        int saturated = 0;
        for (int i = 0; i < kPoints; ++i) {
            SCOPED_TRACE(freqs[size_t(i)]);
            const Sparams s = KnownTwoPort(freqs[size_t(i)]);
            EXPECT_CNEAR(o(5)[i], s.s11, kTol);
            EXPECT_CNEAR(o(8)[i], s.s22, kTol);
            if (c.mask & 2u) {
                EXPECT_CNEAR(o(2)[i], s.s21, kTol);
            }
            // With both outputs the composite holds G S21 and G S12 even where
            // the high-gain step saturates; without the base, the high-gain
            // ratio stays, right only where it did not saturate.
            const bool composite = c.hdr4 && (c.mask & 6u) == 6u;
            if (composite || Unsaturated(s.s21)) {
                EXPECT_CNEAR(o(6)[i], g * s.s21, kTol);
            }
            if (composite || Unsaturated(s.s12)) {
                EXPECT_CNEAR(o(7)[i], g * s.s12, kTol);
            }
            saturated += Unsaturated(s.s21) ? 0 : 1;
            if (!composite && !Unsaturated(s.s21) && std::abs(s.s21 * g) * kSource > 1.5) {
                EXPECT_GT(std::abs(o(6)[i] - g * s.s21), 0.1) << "a clipped step reads as clipped";
            }
        }
        EXPECT_GT(saturated, 3);
        EXPECT_LT(saturated, kPoints - 3);
    }
}

TEST_F(MeasureTest, ForcedSpurDodgeMeasuresTheSame)
{
    // Rotated samples round differently: enough of them that the 30 dB
    // steps agree to 1e-4.
    Setup(h, kStart, kStop, kPoints, true, true, 1, 1, 10);
    Outputs plain(kPoints);
    Run(plain);
    const long before = sweeptest::StepCount(0);
    ASSERT_EQ(vnaForceSpurDodge(h, 1), vnaNoError);
    Outputs dodged(kPoints);
    Run(dodged);
    const long after = sweeptest::StepCount(0);
    for (long k = before; k < after; ++k)
        ASSERT_TRUE(sweeptest::Step(0, k).dodge) << k;
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8})
        for (int i = 0; i < kPoints; ++i)
            EXPECT_CNEAR(dodged(n)[i], plain(n)[i], kTol) << "output " << n << " point " << i;
}

TEST_F(DeviceTest, SpurDodgeFollowsTheSpurRule)
{
    const int h = Open();
    // Every 320 MHz, within 60 kHz of 8 MHz either side.
    const double f[] = {312e6, 320e6, 328e6, 328.059e6, 328.06e6, 647.95e6, 968.06e6};
    const bool dodge[] = {true, false, true, true, false, true, false};
    const double bw[] = {1e5, 1e5, 1e5, 1e5, 1e5, 1e5, 1e5};
    ASSERT_EQ(vnaSweepSetFreqList(h, f, bw, 7), vnaNoError);
    ASSERT_EQ(vnaSweepSetFreqLinear(h, 0), vnaNoError);
    ASSERT_EQ(vnaSweepSetPorts(h, 1, 0), vnaNoError);
    ASSERT_EQ(vnaSweepSetHDR(h, 0, 0), vnaNoError);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    Outputs o(7);
    const long first = sweeptest::StepCount(0);
    ASSERT_EQ(sweeptest::GetSweep(h, o), vnaNoError);
    ASSERT_EQ(sweeptest::StepCount(0) - first, 7);
    for (int i = 0; i < 7; ++i) {
        const kvemu_step s = sweeptest::Step(0, first + i);
        EXPECT_EQ(s.dodge != 0, dodge[i]) << f[i];
        EXPECT_DOUBLE_EQ(s.rf, f[i]);
        // Nothing connected: an open.
        EXPECT_CNEAR(o(1)[i], cd(1.0), kTol);
    }
}

TEST_F(MeasureTest, ReplayedPlansMeasureAsTheirFirstRun)
{
    // Each plan ends in the upper band on port 2 and starts again low on port
    // 1; it is built after the generator drove port 1 low.
    struct Case
    {
        bool hdr;
        double ifbw;
    };
    for (const Case& c : {Case{false, 100000}, Case{true, 1000}}) {
        SCOPED_TRACE(c.hdr);
        ASSERT_EQ(vnaSetGenerator(h, 0, 500e6, 0), vnaNoError);
        Setup(h, kStart, kStop, kPoints, c.hdr, c.hdr, 1, 1, c.ifbw);
        Outputs first(kPoints);
        Run(first);
        for (int run = 0; run < 3; ++run) {
            if (run == 1) {
                ASSERT_EQ(vnaSetGenerator(h, 1, 33e9, 5), vnaNoError);
            }
            if (run == 2) {
                ASSERT_EQ(vnaSetGenerator(h, 0, 500e6, 0), vnaNoError);
            }
            Outputs again(kPoints);
            ASSERT_EQ(sweeptest::GetSweep(h, again), vnaNoError);
            for (int n = 1; n <= (c.hdr ? 8 : 4); ++n)
                for (int i = 0; i < kPoints; ++i)
                    EXPECT_CNEAR(again(n)[i], first(n)[i], kTol) << "run " << run << " output " << n << " point " << i;
        }
    }
    // The generator after a plan that was built but never run.
    Setup(h, kStart, kStop, kPoints);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    ASSERT_EQ(vnaSetGenerator(h, 0, 39.5e9, 0), vnaNoError);
    const kvemu_step s = sweeptest::Step(0, sweeptest::StepCount(0) - 1);
    EXPECT_EQ(s.port, 0);
    EXPECT_DOUBLE_EQ(s.rf, 39.5e9);
    EXPECT_EQ(s.problems, 0);
    // The emulator's strict mode reports any step with problems (TearDown).
}

TEST_F(DeviceTest, PlanFollowsTheSettings)
{
    const int h = Open();
    auto steps = [&](int expected) {
        Outputs o(64, 0);
        const long first = sweeptest::StepCount(0);
        EXPECT_EQ(vnaReconfigure(h), vnaNoError);
        EXPECT_EQ(sweeptest::GetSweep(h, o), vnaNoError);
        std::vector<kvemu_step> s;
        for (long k = first; k < sweeptest::StepCount(0); ++k)
            s.push_back(sweeptest::Step(0, k));
        EXPECT_EQ(int(s.size()), expected);
        return s;
    };

    // Samples per step from the IF bandwidth, in whole blocks of 32.
    const std::pair<double, unsigned> blocks[] = {{100000, 1}, {15000, 2}, {1000, 16}, {10, 1024}};
    for (const auto& b : blocks) {
        Setup(h, 1e9, 2e9, 1, false, false, 1, 0, b.first);
        EXPECT_EQ(steps(1)[0].blocks, b.second) << b.first;
    }

    // Two points, both ports, two steps per point: port 1 first, then port 2.
    Setup(h, 1e9, 2e9, 2, true, false);
    std::vector<kvemu_step> s = steps(8);
    const int port[] = {0, 0, 0, 0, 1, 1, 1, 1};
    const double rf[] = {1e9, 1e9, 2e9, 2e9, 1e9, 1e9, 2e9, 2e9};
    const int high[] = {0, 1, 0, 1, 0, 1, 0, 1};
    const int firstPoint[] = {1, 1, 0, 0, 1, 1, 0, 0};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s[i].port, port[i]) << i;
        EXPECT_EQ(s[i].rf, rf[i]) << i;
        EXPECT_EQ(s[i].high_gain, high[i]) << i;
        EXPECT_EQ(s[i].first_point, firstPoint[i]) << i;
    }

    // Four steps per point: the last two at 30 dB.
    ASSERT_EQ(vnaSweepSetAtten(h, 7), vnaNoError);
    Setup(h, 1e9, 2e9, 1, true, true, 0, 1);
    s = steps(4);
    const double atten[] = {7, 7, 30, 30};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].port, 1);
        EXPECT_EQ(s[i].attenuation, atten[i]) << i;
        EXPECT_EQ(s[i].high_gain, high[i]) << i;
    }

    // RF off; then no port at all: an empty plan.
    Setup(h, 1e9, 2e9, 3, false, false, 1, 0);
    ASSERT_EQ(vnaSweepSetRFEnabled(h, 0), vnaNoError);
    for (const kvemu_step& x : steps(3))
        EXPECT_FALSE(x.rf_on);
    ASSERT_EQ(vnaSweepSetRFEnabled(h, 1), vnaNoError);
    Setup(h, 1e9, 2e9, 3, false, false, 0, 0);
    steps(0);

    // The frequency list replaces the grid; its length is the point count.
    const double list[] = {50e6, 3e9, 3e9, 25e9};
    const double bw[] = {10, 10, 10, 10}; // stored, not used
    ASSERT_EQ(vnaSweepSetFreqList(h, list, bw, 4), vnaNoError);
    ASSERT_EQ(vnaSweepSetFreqLinear(h, 0), vnaNoError);
    Setup(h, 1e9, 2e9, 9, false, false, 1, 0);
    s = steps(4);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(s[i].rf, list[i]);
        EXPECT_EQ(s[i].blocks, 1u);
    }
}

// IF capture: output 1 holds points x samples doubles of one receiver.
class IFTest : public DeviceTest
{
protected:
    struct Tone
    {
        double amplitude, residual;
    };
    // Least-squares fit of a 1 MHz tone (4 samples a period at 4 MS/s).
    static Tone Fit(const double* x, int n)
    {
        double c = 0, s = 0;
        for (int k = 0; k < n; ++k) {
            c += x[k] * std::cos(2 * kPi * k / 4.0);
            s += x[k] * std::sin(2 * kPi * k / 4.0);
        }
        c *= 2.0 / n;
        s *= 2.0 / n;
        double r = 0;
        for (int k = 0; k < n; ++k)
            r = std::max(r, std::fabs(x[k] - c * std::cos(2 * kPi * k / 4.0) - s * std::sin(2 * kPi * k / 4.0)));
        return {std::hypot(c, s), r};
    }
};

TEST_F(IFTest, CapturesAToneOfTheChosenReceiver)
{
    const int h = Open();
    const int points = 3, samples = 1000;
    ASSERT_EQ(vnaSetDataType(h, vnaDataIFCapture), vnaNoError);
    ASSERT_EQ(vnaSweepSetStartStop(h, 2e9, 12e9), vnaNoError);
    ASSERT_EQ(vnaSweepSetPoints(h, points), vnaNoError);
    ASSERT_EQ(vnaIFSetSampleCount(h, samples), vnaNoError);
    struct Case
    {
        int port, channel;
        const char* connect;
        double amplitude;
    };
    // Channels: 0 a1, 1 b1, 2 a2, 3 b2; -1 is no source.
    const Case cases[] = {
        {0, 0, "port1 = load", kSource},  {0, 1, "port1 = short", kSource}, {0, 1, "port1 = load", 0.0},
        {0, 2, "between = thru", 0.0},    {0, 3, "between = thru", kSource}, {1, 2, "port2 = load", kSource},
        {1, 1, "between = thru", kSource}, {-1, 0, "between = thru", 0.0},  {7, 3, "between = thru", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + std::to_string(c.channel) + " " + c.connect);
        ASSERT_EQ(sweeptest::Connect(0, c.connect), 0);
        ASSERT_EQ(vnaIFSetPortState(h, c.port), vnaNoError);
        ASSERT_EQ(vnaIFSetChannel(h, c.channel), vnaNoError);
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
        EXPECT_EQ(kvemu::Get(0, "acquisition_type"), 4 + c.channel);
        std::vector<double> out(size_t(points * samples) + 8, -7.0);
        const long first = sweeptest::StepCount(0);
        ASSERT_EQ(vnaBeginSweep(h, reinterpret_cast<VNAComplex*>(out.data()), nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
                  vnaNoError);
        int fwd = -1, rev = -1;
        ASSERT_EQ(vnaFinishSweep(h), vnaNoError);
        EXPECT_EQ(vnaGetSweepStatus(h, &fwd, &rev), vnaSweepStateConflict);
        for (int p = 0; p < points; ++p) {
            const kvemu_step s = sweeptest::Step(0, first + p);
            EXPECT_EQ(s.blocks, 4u); // 1024 samples captured, 1000 delivered
            EXPECT_EQ(s.rf_on != 0, c.port == 0 || c.port == 1);
            EXPECT_TRUE(s.low_side_lo);
            const Tone t = Fit(out.data() + p * samples, samples);
            EXPECT_NEAR(t.amplitude, c.amplitude, 1e-4) << "point " << p;
            EXPECT_LT(t.residual, 1e-4) << "point " << p;
        }
        for (size_t k = size_t(points * samples); k < out.size(); ++k)
            EXPECT_EQ(out[k], -7.0);
    }
}

TEST_F(IFTest, CountsForwardOnlyWhateverThePort)
{
    const int h = Open();
    ASSERT_EQ(vnaSetDataType(h, vnaDataIFCapture), vnaNoError);
    ASSERT_EQ(vnaSweepSetPoints(h, 4), vnaNoError);
    ASSERT_EQ(vnaIFSetPortState(h, 1), vnaNoError);
    ASSERT_EQ(vnaIFSetSampleCount(h, 256), vnaNoError);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    std::vector<double> out(4 * 256);
    ASSERT_EQ(vnaBeginSweep(h, reinterpret_cast<VNAComplex*>(out.data()), nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              vnaNoError);
    int fwd = 0, rev = 0;
    do {
        ASSERT_EQ(vnaGetSweepStatus(h, &fwd, &rev), vnaNoError);
    } while (fwd < 4);
    EXPECT_EQ(rev, 0);
    EXPECT_EQ(vnaFinishSweep(h), vnaNoError);
    // Null output: runs and counts all the same.
    Outputs none(0, 0);
    EXPECT_EQ(sweeptest::GetSweep(h, none), vnaNoError);
}

} // namespace

namespace {

class ConnectionTest : public DeviceTest
{
protected:
    std::string MoreConfig() const override { return "KV7100_EMU_CONNECT=" + File() + "\n"; }
    static std::string File() { return std::string(std::getenv("HOME")) + "/ports.txt"; }

    static void Write(const std::string& path, const std::string& text)
    {
        const std::string tmp = path + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(text.c_str(), f);
        std::fclose(f);
        ASSERT_EQ(std::rename(tmp.c_str(), path.c_str()), 0);
    }

    // S11 and S22 of a one-point sweep at 1 GHz.
    std::pair<cd, cd> Reflections(int h)
    {
        Outputs o(1);
        EXPECT_EQ(sweeptest::GetSweep(h, o), vnaNoError);
        return {o(1)[0], o(4)[0]};
    }
};

TEST_F(ConnectionTest, FileAndInProcessDescriptions)
{
    std::remove(File().c_str());
    const int h = Open();
    Setup(h, 1e9, 1e9, 1);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    // No file: nothing connected, both ports open.
    auto r = Reflections(h);
    EXPECT_CNEAR(r.first, cd(1.0), kTol);
    EXPECT_CNEAR(r.second, cd(1.0), kTol);

    // A one-port from a file in dB and MHz, relative to the description's folder.
    Write(std::string(std::getenv("HOME")) + "/stub.s1p", "! stub\n# MHz S DB R 50\n900 -6.0206 90\n1100 -6.0206 90\n");
    Write(File(), "port1 = stub.s1p   # the stub\nport2 = short\n[20000002]\nport2 = load\n");
    r = Reflections(h);
    EXPECT_CNEAR(r.first, cd(0.0, 0.5), kTol);
    EXPECT_CNEAR(r.second, cd(-1.0), kTol);
    // A section of its own replaces the common lines.
    Write(File(), "port1 = short\n[10000001]\nport2 = load\n");
    r = Reflections(h);
    EXPECT_CNEAR(r.first, cd(1.0), kTol);
    EXPECT_CNEAR(r.second, cd(0.0), kTol);

    // In-process descriptions: a bad one changes nothing.
    EXPECT_EQ(sweeptest::Connect(0, "between = thru\nport1 = short\n"), -1);
    EXPECT_EQ(sweeptest::Connect(0, "port3 = open\n"), -1);
    EXPECT_EQ(sweeptest::Connect(0, "port1 = missing.s1p\n"), -1);
    EXPECT_EQ(sweeptest::Connect(0, "port1 = stub.s2p\n"), -1);
    EXPECT_EQ(sweeptest::Connect(1, "port1 = open\n"), -1);
    r = Reflections(h);
    EXPECT_CNEAR(r.second, cd(0.0), kTol);
    EXPECT_EQ(sweeptest::Connect(-1, "port2 = short\n"), 0);
    r = Reflections(h);
    EXPECT_CNEAR(r.first, cd(1.0), kTol);
    EXPECT_CNEAR(r.second, cd(-1.0), kTol);

    // A bad file keeps what the ports had, as a violation in strict mode.
    Write(File(), "port1 = short\nport2 = nothing-of-that-name\n");
    r = Reflections(h);
    EXPECT_CNEAR(r.first, cd(1.0), kTol);
    EXPECT_CNEAR(r.second, cd(-1.0), kTol);
    EXPECT_NE(kvemu::Violations().find("line 2"), std::string::npos) << kvemu::Violations();
    ASSERT_EQ(emu->set(-1, "violations", 0), 0);
    // Put right, it counts again.
    Write(File(), "between = thru\n");
    Outputs o(1);
    ASSERT_EQ(sweeptest::GetSweep(h, o), vnaNoError);
    EXPECT_CNEAR(o(2)[0], cd(1.0), kTol);
}

} // namespace
