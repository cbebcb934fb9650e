// Spectrum analysis on the emulated instrument: the plan, the sweep through
// the exports with external tones at the spectrum input, progress in real
// time, aborts, status rules, failed transfers and two instruments at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sweep_support.h"
#include "vna_device.h"

namespace {

using kvemu::Get;
using sweeptest::DeviceTest;

// The library leaves this value in bins that no step has delivered. The tests fill their arrays
// with other numbers first, so finding it proves that the library wrote it.
constexpr float kUndelivered = -200.0f;

// One row holds the settings and the plan they must lead to. In these rows a bin is 4 MHz / N
// wide, so N = 512 gives 7812.5 Hz and an LO step of 1 MHz covers N / 4 = 128 bins.
struct Plan
{
    const char* name;
    double start, stop, rbw, vbw;
    int window;
    // expected
    int N, K, padding, blocks;
    // The index is the LO frequency in MHz. A step covers 0.5 to 1.5 MHz above its LO, so a start
    // of 100.2 MHz belongs to LO 99, which reaches from 99.5 to 100.5 MHz.
    long firstStep; // LO step index of the first step
    int steps;
    // The start is rounded down to a whole multiple of the bin width: 100.2 MHz is bin 12825.6,
    // and bin 12825 lies at 100.1953125 MHz.
    double startHz, binHz;
    // The count is the span over the bin width, rounded, and at least 1: 100 kHz / 7812.5 Hz =
    // 12.8 gives 13, and 300 kHz gives 38.4, hence 38.
    int bins;
};

// Settings through the device object of the internal library.
void Apply(VNADevice& d, const Plan& p, bool rf = true)
{
    ASSERT_EQ(d.SetDataType(vnaDataSpectrum), vnaNoError);
    // A positive status passes here and a negative one stops the setup, unlike the neighbouring
    // calls, which must return vnaNoError.
    ASSERT_GE(d.SetSAStartStop(p.start, p.stop), 0);
    ASSERT_EQ(d.SetSACoupling(p.rbw, p.vbw), vnaNoError);
    ASSERT_EQ(d.SetSAWindow(p.window), vnaNoError);
    ASSERT_EQ(d.SetSweepRFEnabled(rf), vnaNoError);
}

// The tests of this fixture use the device object instead of the exports, because the plan's inner
// values, such as the FFT size and the padding, are read from SweepState().
class SpectrumPlan : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        auto* link = new DeviceInterface;
        ASSERT_EQ(link->Connect(10000001), vnaNoError);
        device = std::make_unique<VNADevice>(link);
        ASSERT_EQ(device->Initialize(), vnaNoError);
    }
    void TearDown() override
    {
        // The device goes first, in the reverse order of SetUp, while what the base fixture
        // prepared still exists.
        device.reset();
        DeviceTest::TearDown();
    }
    std::unique_ptr<VNADevice> device;
};

// Checks each plan twice: first the numbers Configure computes, then the steps the emulated
// instrument logged when the plan was run. A plan that is right on paper but sent wrongly fails in
// the second part.
TEST_F(SpectrumPlan, StepsBinsAndPackets)
{
    const Plan plans[] = {
        // name, start, stop, rbw, vbw, window, N, K, P, blocks, first step, steps, start, bin, bins
        {"30 kHz flat-top, one step", 100.2e6, 100.3e6, 30e3, 30e3, 0, 512, 1, 10, 2, 99, 1, 100.1953125e6, 7812.5, 13},
        {"two steps, the second delivers none", 100.2e6, 100.5e6, 30e3, 30e3, 0, 512, 1, 10, 2, 99, 2,
         100.1953125e6, 7812.5, 38},
        {"1 MHz flat-top, four bins a step", 1000e6, 1003e6, 1e6, 1e6, 0, 16, 1, 2, 1, 999, 4, 1000e6, 250e3, 12},
        {"10 kHz Nuttall, K = 100", 2000e6, 2002.5e6, 10e3, 100, 1, 1024, 100, 216, 103, 1999, 4, 2000e6, 3906.25,
         640},
        {"K from a ratio that is not whole", 40e6, 44e6, 100e3, 30e3, 1, 128, 4, 48, 1, 39, 5, 40e6, 31250, 128},
        {"K = 1000", 40e6, 40.1e6, 100e3, 100, 0, 256, 1000, 106, 251, 39, 1, 40e6, 15625, 6},
        {"stop equal to start", 500e6, 500e6, 30e3, 30e3, 0, 512, 1, 10, 2, 499, 1, 500e6, 7812.5, 1},
        {"narrowest RBW, narrow span", 1e9, 1.0001e9, 100, 100, 0, 262144, 1, 111336, 590, 999, 1, 1e9,
         15.2587890625, 6554},
        {"top of the range", 39.9995e9, 40e9, 1e6, 1e6, 0, 16, 1, 2, 1, 39999, 1, 39999.5e6, 250e3, 2},
    };
    // The instrument's step log keeps growing from plan to plan, so each plan looks up its own
    // entries from this offset.
    long stepBase = 0;
    for (const Plan& p : plans) {
        SCOPED_TRACE(p.name);
        Apply(*device, p, false);
        ASSERT_EQ(device->Configure(), vnaNoError);
        EXPECT_EQ(Get(0, "acquisition_type"), 7);
        const VNASweepState& s = device->SweepState();
        EXPECT_EQ(s.saFFTSize, p.N);
        EXPECT_EQ(s.saPasses, p.K);
        EXPECT_EQ(s.saPadding, p.padding);
        // The blocks must hold the samples of all passes, rounded up to 256. For N = 1024, K = 100
        // and P = 216 that is 808 + 99 * 256 = 26152 samples, or 102.2 blocks, hence 103.
        EXPECT_EQ(s.blocksPerStep, p.blocks);
        EXPECT_EQ(s.saSamplesPerStep, p.blocks * 256);
        // The step that contains the stop frequency is part of the plan even if no bin falls into
        // it. A stop at 100.5 MHz lies on the edge between LO 99 and LO 100, so the second row has
        // two steps.
        ASSERT_EQ(static_cast<int>(s.steps.size()), p.steps);
        double start = 0, bin = 0;
        int bins = 0;
        ASSERT_EQ(device->GetSpectrumParameters(&start, &bin, &bins), vnaNoError);
        EXPECT_DOUBLE_EQ(start, p.startHz);
        // An exact comparison works because 4 MHz divided by a power of two has no rounding error
        // in a double.
        EXPECT_EQ(bin, p.binHz);
        EXPECT_EQ(bins, p.bins);
        // Outputs the caller does not want may be null, even all three together.
        EXPECT_EQ(device->GetSpectrumParameters(nullptr, nullptr, nullptr), vnaNoError);

        // Run it and read the packets back from the instrument's step log.
        std::vector<float> a(size_t(bins), 1.0f), b(size_t(bins), 1.0f);
        ASSERT_EQ(device->BeginSpectrumSweep(a.data(), b.data()), vnaNoError);
        ASSERT_EQ(device->FinishSpectrumSweep(), vnaNoError);
        ASSERT_EQ(sweeptest::StepCount(0), stepBase + p.steps);
        for (int i = 0; i < p.steps; ++i) {
            const kvemu_step st = sweeptest::Step(0, stepBase + i);
            const double lo = (p.firstStep + i) * 1e6;
            // The source frequency is programmed 1 MHz above the LO although its output is off:
            // step 99 has the LO at 99 MHz and the source at 100 MHz.
            EXPECT_EQ(st.rf, lo + 1e6) << i;
            EXPECT_NEAR(st.lo, lo, 1.0) << i;
            EXPECT_EQ(st.port, 0);
            EXPECT_EQ(st.blocks, unsigned(p.blocks));
            EXPECT_TRUE(st.high_gain && st.low_side_lo);
            EXPECT_FALSE(st.rf_on);
            // The first-point mark belongs to the first step of a sweep alone.
            EXPECT_EQ(st.first_point, i == 0);
            EXPECT_EQ(st.problems, 0) << i;
        }
        stepBase += p.steps;
        for (int m = 0; m < bins; ++m) {
            // Also covers plans whose last step delivers nothing: the steps before it must have
            // filled the arrays completely.
            ASSERT_NE(a[size_t(m)], kUndelivered) << m;
            ASSERT_EQ(a[size_t(m)], b[size_t(m)]) << m; // the average detector
        }
    }
}

// ---------------------------------------------------------------------------
// Through the exports

// Spectrum settings of one handle.
void SetupSpectrum(int h, double start, double stop, double rbw, double vbw, int window = 0, int detector = 0,
           int units = 2, int scale = 0)
{
    // These calls only store settings. Callers have to follow up with vnaReconfigure, since
    // parameters and sweeps use the plan configured last. Scale 0 reads in dB and scale 1 in
    // millivolts.
    ASSERT_EQ(vnaSetDataType(h, vnaDataSpectrum), vnaNoError);
    ASSERT_EQ(vnaSweepSetRFEnabled(h, 0), vnaNoError);
    ASSERT_GE(vnaSASetStartStop(h, start, stop), 0);
    ASSERT_EQ(vnaSASetCoupling(h, rbw, vbw), vnaNoError);
    ASSERT_EQ(vnaSASetWindow(h, window), vnaNoError);
    ASSERT_EQ(vnaSASetDetector(h, detector, units), vnaNoError);
    ASSERT_EQ(vnaSASetScale(h, scale), vnaNoError);
}

// Bin k lies at start + k * bin. At() rounds to the nearest index but does not check it against
// bins, so the frequency has to lie within the swept range.
struct Spectrum
{
    double start = 0, bin = 0;
    int bins = 0;
    std::vector<float> first, second;
    // Index of the bin nearest hz.
    int At(double hz) const { return static_cast<int>(std::lround((hz - start) / bin)); }
};

// Needs a configured spectrum plan, which determines the size of the arrays. EXPECT is used
// because ASSERT cannot return from a function with a result; if the parameters fail, bins stays 0
// and the arrays are empty.
Spectrum Sweep(int h)
{
    Spectrum s;
    EXPECT_EQ(vnaGetSpectrumParameters(h, &s.start, &s.bin, &s.bins), vnaNoError);
    s.first.assign(size_t(s.bins), 0.0f);
    s.second.assign(size_t(s.bins), 0.0f);
    EXPECT_EQ(vnaGetSpectrumSweep(h, s.first.data(), s.second.data()), vnaNoError);
    return s;
}

// Two external tones in different LO steps (LO 99 and 102 MHz); the first
// has an image at 101.7 MHz (LO 101, IF 0.7 MHz).
class ToneTest : public DeviceTest
{
protected:
    // Each tone is a frequency in hertz and an amplitude, with a semicolon between tones. The
    // tests repeat these numbers in their expectations, so both must be changed together.
    std::string MoreConfig() const override { return "KV7100_EMU_TONES=100.3e6,0.1;102.8e6,0.02\n"; }
};

TEST_F(ToneTest, TonesReadTheirLevelsAtTheirBins)
{
    const int h = Open();
    struct Tone { double hz, amplitude; };
    const Tone tones[] = {{100.3e6, 0.1}, {102.8e6, 0.02}};
    SetupSpectrum(h, 100.2e6, 103.5e6, 30e3, 30e3);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    const Spectrum log = Sweep(h);
    // 3.3 MHz / 7812.5 Hz = 422.4, rounded to 422.
    ASSERT_EQ(log.bins, 422);
    for (const Tone& t : tones) {
        SCOPED_TRACE(t.hz);
        // The first tone is 104687.5 Hz above the start, or 13.4 bins, and is looked up in bin 13.
        // It does not sit on a bin centre; the flat top of the window keeps the loss within the
        // 0.1 dB allowed below.
        const int m = log.At(t.hz);
        // A real tone of amplitude A has A/2 in its bin.
        EXPECT_NEAR(log.first[size_t(m)], 20 * std::log10(t.amplitude / 2), 0.1);
        EXPECT_EQ(log.first[size_t(m)], log.second[size_t(m)]);
        // ... and it is the peak of its neighbourhood.
        for (int k = std::max(0, m - 20); k <= std::min(log.bins - 1, m + 20); ++k) {
            if (k != m) {
                ASSERT_LT(log.first[size_t(k)], log.first[size_t(m)]) << k;
            }
        }
    }
    // The image folds in (no image rejection), the rest is quiet.
    EXPECT_NEAR(log.first[size_t(log.At(101.7e6))], 20 * std::log10(0.05), 0.1);
    // 101 MHz is clear of both tones and of the image, so a high value here would mean leakage or
    // a step written to the wrong place.
    EXPECT_LT(log.first[size_t(log.At(101.0e6))], -80.0f);

    // The linear scale agrees: millivolts of the same dB values.
    ASSERT_EQ(vnaSASetScale(h, 1), vnaNoError);
    // The new scale takes effect with the next configuration, so the plan is made again although
    // its frequencies are the same.
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    const Spectrum lin = Sweep(h);
    for (const Tone& t : tones) {
        const int m = lin.At(t.hz);
        // The first tone reads 223.6 * 0.05 = 11.18 mV. The tolerance of 1.2 % is the linear
        // counterpart of the 0.1 dB used above.
        EXPECT_NEAR(lin.first[size_t(m)], 223.6 * t.amplitude / 2, 223.6 * t.amplitude / 2 * 0.012) << t.hz;
        EXPECT_NEAR(20 * std::log10(double(lin.first[size_t(m)]) / 223.6), double(log.first[size_t(m)]), 0.01) << t.hz;
    }
}

TEST_F(ToneTest, DetectorsAndWindowsSeeTheSameTone)
{
    const int h = Open();
    struct Case { int window, detector, units; double rbw, vbw; };
    // The ratio of RBW to VBW ranges from 1 to 100, so the tone is read from a single transform as
    // well as from long averages.
    const Case cases[] = {
        {1, 0, 2, 30e3, 30e3}, {0, 1, 2, 30e3, 3e3}, {1, 1, 1, 100e3, 10e3}, {0, 0, 0, 10e3, 1e3}, {0, 0, 3, 10e3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window << c.detector << c.units << " " << c.rbw << " " << c.vbw);
        SetupSpectrum(h, 100.0e6, 100.6e6, c.rbw, c.vbw, c.window, c.detector, c.units);
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
        const Spectrum s = Sweep(h);
        // The peak is searched in the second array, which holds the maximum with the min/max
        // detector and the same values as the first with the average detector.
        int peak = 0;
        for (int k = 1; k < s.bins; ++k)
            if (s.second[size_t(k)] > s.second[size_t(peak)])
                peak = k;
        // The search may end one bin off, as a tone between two bins is almost equally high in
        // both.
        EXPECT_NEAR(s.start + peak * s.bin, 100.3e6, s.bin);
        // The Nuttall window scallops up to about 0.8 dB between bins.
        EXPECT_NEAR(s.second[size_t(peak)], 20 * std::log10(0.05), c.window == 1 ? 1.0 : 0.1);
        // Holds for both detectors: the arrays are equal for one, and minimum and maximum for the
        // other. The small margin allows for rounding.
        for (int k = 0; k < s.bins; ++k)
            ASSERT_LE(s.first[size_t(k)], s.second[size_t(k)] + 1e-4f) << k;
    }
}

TEST_F(ToneTest, NoiseFloorAndBadSettings)
{
    // Noise of rms s spreads s^2 x ENBW / N over every bin of the windowed FFT.
    const double rms = 1e-3;
    // The emulator is restarted before the device is opened, with noise in place of the tones. A
    // tone of -26 dB would swamp a mean that is expected near -81 dB.
    ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n" + Config() + "KV7100_EMU_TONES=\n"
                          "KV7100_EMU_NOISE_FLOOR=0.001\n")
                             .c_str()),
              0);
    const int h = Open();
    SetupSpectrum(h, 100.5e6, 110.5e6, 30e3, 30e3);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    const Spectrum s = Sweep(h);
    // The bins are averaged as powers, not in dB. The mean of the dB values of such noise lies
    // about 2.5 dB lower, far outside the 0.5 dB allowed.
    double mean = 0;
    for (float v : s.first)
        mean += std::pow(10.0, double(v) / 10) / s.bins;
    // With rms 0.001, an ENBW of 3.7702 bins and N = 512 the expected level is -60 - 21.33 =
    // -81.33 dB.
    EXPECT_NEAR(10 * std::log10(mean), 10 * std::log10(rms * rms * 3.7702 / 512), 0.5);

    for (const char* bad : {"KV7100_EMU_TONES=100e6", "KV7100_EMU_TONES=100e6,1.5", "KV7100_EMU_TONES=x,0.1",
                            "KV7100_EMU_TONES=-1,0.1", "KV7100_EMU_NOISE_FLOOR=-1", "KV7100_EMU_NOISE_FLOOR=nan"}) {
        EXPECT_NE(emu->reset(bad), 0) << bad;
        // The message must name the refused variable. Its first 16 characters are enough to tell
        // the two apart: they end in TONES or in NOISE.
        EXPECT_NE(std::string(emu->last_error()).find(std::string(bad).substr(0, 16)), std::string::npos)
            << emu->last_error();
    }
}

// Status rules of the spectrum exports.
TEST_F(DeviceTest, SpectrumStatusRules)
{
    const int h = Open();
    int done = 0;
    double start = 0;
    // Four values are enough because the spectrum plan run below is 1 MHz wide with bins of 250
    // kHz. A wider range in this test needs a larger array.
    float a[4];
    // Without a sweep the two abort calls answer differently: the spectrum one with vnaNotAllowed,
    // the network one with vnaSweepStateConflict.
    EXPECT_EQ(vnaAbortSpectrumSweep(h), vnaNotAllowed);
    EXPECT_EQ(vnaAbortSweep(h), vnaSweepStateConflict);
    EXPECT_EQ(vnaFinishSpectrumSweep(h), vnaSweepStateConflict);
    EXPECT_EQ(vnaGetSpectrumSweepStatus(h, &done), vnaSweepStateConflict);
    // The pointer is checked before the state: no sweep is running here either, yet the answer is
    // vnaNullPointer.
    EXPECT_EQ(vnaGetSpectrumSweepStatus(h, nullptr), vnaNullPointer);
    EXPECT_EQ(vnaGetSpectrumParameters(h, &start, nullptr, nullptr), vnaNotAllowed); // nothing configured
    EXPECT_EQ(vnaBeginSpectrumSweep(h, a, a), vnaNotAllowed);
    EXPECT_EQ(vnaGetSpectrumParameters(9, &start, nullptr, nullptr), vnaInvalidHandle);
    EXPECT_EQ(vnaSASetPort(-1, 0), vnaInvalidHandle);

    // Setters: ranges, NaN and the order of start and stop.
    struct Set { const char* name; VNAStatusCode got, want; };
    // The setters run while this table is built, from top to bottom, so the order of the rows
    // matters: the last accepted range and coupling are what the checks after the loop find. A
    // clamped coupling returns vnaNoError, a clamped range vnaValueClamped.
    const Set sets[] = {
        {"port 2", vnaSASetPort(h, 2), vnaParameterOutOfRange},
        {"port 1", vnaSASetPort(h, 1), vnaNoError},
        {"detector 2", vnaSASetDetector(h, 2, 0), vnaParameterOutOfRange},
        {"units 4", vnaSASetDetector(h, 0, 4), vnaParameterOutOfRange},
        {"units -1", vnaSASetDetector(h, 1, -1), vnaParameterOutOfRange},
        {"image 2", vnaSASetImageRejection(h, 2), vnaParameterOutOfRange},
        {"image 0", vnaSASetImageRejection(h, 0), vnaNoError},
        {"window 2", vnaSASetWindow(h, 2), vnaParameterOutOfRange},
        {"scale -1", vnaSASetScale(h, -1), vnaParameterOutOfRange},
        {"coupling clamped", vnaSASetCoupling(h, 2e6, 1), vnaNoError},
        {"coupling NaN", vnaSASetCoupling(h, NAN, 100), vnaParameterOutOfRange},
        {"range clamped", vnaSASetStartStop(h, 1e6, 50e9), vnaValueClamped},
        {"range inside", vnaSASetStartStop(h, 1e9, 1.001e9), vnaNoError},
        {"start above stop", vnaSASetStartStop(h, 2e9, 1e9), vnaParameterOutOfRange},
        {"above the band", vnaSASetStartStop(h, 41e9, 42e9), vnaParameterOutOfRange},
        {"infinite stop", vnaSASetStartStop(h, 1e9, INFINITY), vnaParameterOutOfRange},
        {"NaN centre", vnaSASetCenterSpan(h, NAN, 1e6), vnaParameterOutOfRange},
        {"negative span", vnaSASetCenterSpan(h, 1e9, -1e6), vnaParameterOutOfRange},
    };
    for (const Set& s : sets)
        EXPECT_EQ(s.got, s.want) << s.name;
    // What the refused calls left: 1 .. 1.001 GHz, RBW 1 MHz.
    ASSERT_EQ(vnaSetDataType(h, vnaDataSpectrum), vnaNoError);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    double bin = 0;
    int bins = 0;
    ASSERT_EQ(vnaGetSpectrumParameters(h, &start, &bin, &bins), vnaNoError);
    // The bins of 250 kHz show that the RBW of 2 MHz was clamped to 1 MHz, and the range is that
    // of the last accepted call. The refused calls changed neither.
    EXPECT_EQ(start, 1e9);
    EXPECT_EQ(bin, 250e3);
    EXPECT_EQ(bins, 4);

    // A spectrum plan is not a network sweep, and the other way round.
    sweeptest::Outputs o(4);
    EXPECT_EQ(sweeptest::Begin(h, o), vnaNotAllowed);
    EXPECT_EQ(sweeptest::GetSweep(h, o), vnaNotAllowed);
    // From here a network plan is configured, and the spectrum calls must be refused in turn.
    DeviceTest::Setup(h, 1e9, 2e9, 3, false, false, 1, 1);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    EXPECT_EQ(vnaBeginSpectrumSweep(h, a, a), vnaNotAllowed);
    EXPECT_EQ(vnaGetSpectrumSweep(h, a, a), vnaNotAllowed);
    // The configured plan decides, not the live data type.
    ASSERT_EQ(vnaSetDataType(h, vnaDataSpectrum), vnaNoError);
    EXPECT_EQ(vnaGetSpectrumParameters(h, &start, &bin, &bins), vnaNotAllowed);
    EXPECT_EQ(vnaBeginSpectrumSweep(h, a, a), vnaNotAllowed);

    // While a spectrum sweep runs.
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    // The sweep counts as running until it is finished or aborted, even if its data is already in.
    // The refusals below therefore do not depend on how fast the emulator is.
    ASSERT_EQ(vnaBeginSpectrumSweep(h, a, nullptr), vnaNoError);
    EXPECT_EQ(vnaBeginSpectrumSweep(h, a, a), vnaSweepStateConflict);
    EXPECT_EQ(vnaGetSpectrumSweep(h, a, a), vnaSweepStateConflict);
    EXPECT_EQ(sweeptest::Begin(h, o), vnaSweepStateConflict);
    // The plan cannot be replaced while a sweep uses it, but it can still be read, as the next
    // call shows.
    EXPECT_EQ(vnaReconfigure(h), vnaNotAllowed);
    EXPECT_EQ(vnaGetSpectrumParameters(h, nullptr, nullptr, &bins), vnaNoError);
    EXPECT_EQ(vnaFinishSpectrumSweep(h), vnaNoError);
    EXPECT_EQ(vnaFinishSpectrumSweep(h), vnaSweepStateConflict);
}

// Reads the highest resident memory the process has had so far, in kB, from Linux's /proc. The
// value does not fall when memory is freed, so it also reveals a large block that was released at
// once. Returns -1 if the line is missing.
long PeakMemoryKB()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST_F(DeviceTest, TooManyBinsAreRefusedWithoutAPlan)
{
    const int h = Open();
    // 100 Hz over the whole range: about 2.6e9 bins of 15 Hz.
    const long before = PeakMemoryKB();
    // 39.96 GHz / 15.26 Hz is about 2.62e9 bins, more than the 2147483647 an int can hold.
    SetupSpectrum(h, 40e6, 40e9, 100, 100);
    EXPECT_EQ(vnaReconfigure(h), vnaNotAllowed);
    EXPECT_LT(PeakMemoryKB() - before, 64 * 1024) << "no gigabytes for a plan that is refused";
    double start = 0;
    float a[1];
    // After the refusal there is no plan at all, so neither the parameters nor a sweep are
    // available.
    EXPECT_EQ(vnaGetSpectrumParameters(h, &start, nullptr, nullptr), vnaNotAllowed);
    EXPECT_EQ(vnaBeginSpectrumSweep(h, a, a), vnaNotAllowed);
    // The Nuttall window halves N: 1.3e9 bins still count in an int.
    ASSERT_EQ(vnaSASetWindow(h, 1), vnaNoError);
    // The plan is configured but not swept: one array for it would take more than 5 GB.
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    int bins = 0;
    ASSERT_EQ(vnaGetSpectrumParameters(h, nullptr, nullptr, &bins), vnaNoError);
    EXPECT_GT(bins, 1300000000);
}

TEST_F(DeviceTest, NullArraysOnlyAdvanceTheCounter)
{
    const int h = Open();
    // Two LO steps; the first delivers all 38 bins.
    SetupSpectrum(h, 100.2e6, 100.5e6, 30e3, 30e3);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    ASSERT_EQ(vnaBeginSpectrumSweep(h, nullptr, nullptr), vnaNoError);
    int done = -1;
    // Waits until both steps are captured and no transfer is pending. The short sleep after the
    // loop gives the processing of the last data time to advance the counter.
    while (Get(0, "captures") < 2 || Get(-1, "in_flight") != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(vnaGetSpectrumSweepStatus(h, &done), vnaNoError);
    // The second step adds nothing, since 100.5 MHz is where its range begins and all 38 bins lie
    // below.
    EXPECT_EQ(done, 38);
    EXPECT_EQ(vnaFinishSpectrumSweep(h), vnaNoError);
    // One array only.
    std::vector<float> b(38, 5.0f);
    ASSERT_EQ(vnaGetSpectrumSweep(h, nullptr, b.data()), vnaNoError);
    for (float v : b)
        ASSERT_NE(v, kUndelivered);
}

// A failed transfer ends the sweep: undelivered bins stay -200 and the
// handle keeps -10.
TEST_F(DeviceTest, FailedTransferEndsTheSpectrumSweep)
{
    const char* faults[] = {"in_timeout=3", "in_short=2", "out_stall=3"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        // A fresh start for each fault, so that nothing of the previous one remains and the
        // capture count begins again.
        ASSERT_EQ(emu->reset(("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n" + Config()).c_str()), 0);
        const int h = Open();
        SetupSpectrum(h, 100.2e6, 110.2e6, 30e3, 30e3); // 11 LO steps of 128 bins
        ASSERT_EQ(vnaReconfigure(h), vnaNoError);
        int bins = 0;
        ASSERT_EQ(vnaGetSpectrumParameters(h, nullptr, nullptr, &bins), vnaNoError);
        ASSERT_EQ(bins, 1280);
        // The fault is set after the configuration, so it strikes during the sweep and not while
        // the plan is being made.
        ASSERT_EQ(emu->inject(fault), 0);
        std::vector<float> a(size_t(bins), 0.0f);
        // Starting succeeds in spite of the fault; the failure is reported when the sweep is
        // finished.
        ASSERT_EQ(vnaBeginSpectrumSweep(h, a.data(), nullptr), vnaNoError);
        EXPECT_EQ(vnaFinishSpectrumSweep(h), vnaTransferFailed);
        EXPECT_EQ(Get(-1, "in_flight"), 0);
        // Steps 0 and 1 at most; nothing after the failure.
        int delivered = 0;
        // Steps deliver from the lowest bin upwards, so the first undelivered bin marks the end of
        // the data and nothing may follow it.
        while (delivered < bins && a[size_t(delivered)] != kUndelivered)
            ++delivered;
        // The first step covers just 39 bins, from the start to its edge at 100.5 MHz, and the
        // next one 128.
        EXPECT_LE(delivered, 39 + 128);
        for (int m = delivered; m < bins; ++m)
            ASSERT_EQ(a[size_t(m)], kUndelivered) << m;
        EXPECT_LT(Get(0, "captures"), 4);
        // The error stays with the handle: later sweeps fail in the same way until the handle is
        // closed, which still succeeds.
        EXPECT_EQ(vnaBeginSpectrumSweep(h, a.data(), nullptr), vnaTransferFailed);
        EXPECT_EQ(vnaGetSpectrumSweep(h, a.data(), nullptr), vnaTransferFailed);
        EXPECT_EQ(vnaCloseDevice(h), vnaNoError);
    }
}

// The emulator's clock in real time: a capture of n blocks takes n x 64 us.
class RealTimeSpectrum : public DeviceTest
{
protected:
    // The tests of this fixture watch a sweep while it is under way, so the captures must take
    // their real time.
    std::string MoreConfig() const override { return "KV7100_EMU_SPEED=1\n"; }
};

TEST_F(RealTimeSpectrum, ValuesBelowTheRisingCounterAreFinal)
{
    const int h = Open();
    // RBW 1 kHz: N = 16384, 59 blocks (3.8 ms) a step, 4096 bins a step.
    SetupSpectrum(h, 100.5e6, 140.5e6, 1e3, 1e3);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    int bins = 0;
    ASSERT_EQ(vnaGetSpectrumParameters(h, nullptr, nullptr, &bins), vnaNoError);
    ASSERT_EQ(bins, 40 * 4096);
    std::vector<float> a(size_t(bins), 0.0f), b(size_t(bins), 0.0f);
    // These copies start with 1 and the sweep's own arrays with 0, so a bin that is skipped while
    // copying shows up in the final comparison.
    std::vector<float> seenA(size_t(bins), 1.0f), seenB(size_t(bins), 1.0f);
    ASSERT_EQ(vnaBeginSpectrumSweep(h, a.data(), b.data()), vnaNoError);
    int done = 0, last = 0, polls = 0;
    do {
        ASSERT_EQ(vnaGetSpectrumSweepStatus(h, &done), vnaNoError);
        ASSERT_GE(done, last);
        ASSERT_LE(done, bins);
        ASSERT_EQ(done % 4096, 0);
        // Copy what the counter covers, as a caller would; the rest is
        // still being written and is not read here.
        for (int m = last; m < done; ++m) {
            seenA[size_t(m)] = a[size_t(m)];
            seenB[size_t(m)] = b[size_t(m)];
        }
        last = done;
        ++polls;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    } while (done < bins);
    EXPECT_EQ(vnaFinishSpectrumSweep(h), vnaNoError);
    // 40 steps of 3.8 ms take about 150 ms, which leaves room for many polls of 0.5 ms. Too few
    // polls would mean that the counter was hardly observed during the sweep.
    EXPECT_GT(polls, 20) << "the sweep should take a while in real time";
    // Equal arrays prove that no bin changed after the counter had covered it.
    EXPECT_EQ(seenA, a);
    EXPECT_EQ(seenB, b);
    for (int m = 0; m < bins; ++m)
        ASSERT_NE(a[size_t(m)], kUndelivered) << m;
}

TEST_F(RealTimeSpectrum, AbortMidSweepLeavesTheRestUndelivered)
{
    int h = Open();
    SetupSpectrum(h, 100.5e6, 140.5e6, 1e3, 1e3);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    int bins = 0;
    ASSERT_EQ(vnaGetSpectrumParameters(h, nullptr, nullptr, &bins), vnaNoError);
    // -1 aborts directly after the start, and 3 * 4096 waits until three steps have been counted.
    for (int abortAt : {-1, 3 * 4096}) {
        SCOPED_TRACE(abortAt);
        std::vector<float> a(size_t(bins), 0.0f), b(size_t(bins), 0.0f);
        ASSERT_EQ(vnaBeginSpectrumSweep(h, a.data(), b.data()), vnaNoError);
        int done = 0;
        while (abortAt >= 0 && done < abortAt)
            ASSERT_EQ(vnaGetSpectrumSweepStatus(h, &done), vnaNoError);
        EXPECT_EQ(vnaAbortSpectrumSweep(h), vnaNoError);
        // When the abort returns, no transfer is pending that could still write, and no data is
        // left in the stream that the next sweep could take for its own.
        EXPECT_EQ(Get(-1, "in_flight"), 0);
        EXPECT_EQ(Get(0, "stream_bytes"), 0);
        EXPECT_EQ(vnaGetSpectrumSweepStatus(h, &done), vnaSweepStateConflict);
        EXPECT_EQ(vnaAbortSpectrumSweep(h), vnaNotAllowed);
        // Whole steps were delivered, at least as many as counted before the
        // abort; every bin after them still reads -200.
        int delivered = 0;
        // More steps may have been delivered between the last look at the counter and the abort,
        // so the arrays are searched instead of trusting done.
        while (delivered < bins && a[size_t(delivered)] != kUndelivered)
            ++delivered;
        EXPECT_EQ(delivered % 4096, 0);
        EXPECT_GE(delivered, abortAt < 0 ? 0 : abortAt);
        EXPECT_LT(delivered, bins / 2) << "the abort cut the sweep short";
        for (int m = delivered; m < bins; ++m) {
            ASSERT_EQ(a[size_t(m)], kUndelivered) << m;
            ASSERT_EQ(b[size_t(m)], kUndelivered) << m;
        }
    }
    // Closing the handle stops a running spectrum sweep too.
    std::vector<float> a(static_cast<size_t>(bins));
    // The sweep is neither finished nor aborted here; closing has to end it. The array stays in
    // scope past the close, because the sweep writes to it until then.
    ASSERT_EQ(vnaBeginSpectrumSweep(h, a.data(), nullptr), vnaNoError);
    EXPECT_EQ(vnaCloseDevice(h), vnaNoError);
    EXPECT_EQ(Get(-1, "in_flight"), 0);
    EXPECT_EQ(Get(0, "open_handles"), 0);
    ASSERT_EQ(vnaOpenDevice(&h), vnaNoError);

    // The next sweep starts clean.
    SetupSpectrum(h, 100.5e6, 101.5e6, 30e3, 30e3);
    ASSERT_EQ(vnaReconfigure(h), vnaNoError);
    const Spectrum s = Sweep(h);
    EXPECT_EQ(s.bins, 128);
    for (float v : s.first)
        ASSERT_NE(v, kUndelivered);
}

// Two instruments configuring and sweeping in two threads at once (also
// under the thread sanitizer): plans and FFTs are made in both at the same
// time.
TEST_F(DeviceTest, TwoInstrumentsInTwoThreads)
{
    // Restarts the emulator with two instruments, no noise and one tone, so both threads can
    // expect the same level.
    ASSERT_EQ(emu->reset("KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\nKV7100_EMU_NOISE=0\nKV7100_EMU_ERRORS=ideal\n"
                         "KV7100_EMU_DEVICES=10000001;20000002\nKV7100_EMU_TONES=100.3e6,0.1\n"),
              0);
    int handles[2] = {-1, -1};
    ASSERT_EQ(vnaOpenDeviceBySerial(&handles[0], 10000001), vnaNoError);
    ASSERT_EQ(vnaOpenDeviceBySerial(&handles[1], 20000002), vnaNoError);
    // The threads only count failures, and the test checks the sum after both have ended.
    std::atomic<int> failures{0};
    auto work = [&failures](int h, int t) {
        const double rbws[] = {30e3, 10e3, 100e3, 3e3};
        for (int round = 0; round < 6; ++round) {
            // The offset t gives the two threads different bandwidths in the same round, 30 kHz
            // and 10 kHz in the first, so plans and transforms of different sizes are made side by
            // side.
            const double rbw = rbws[(round + t) % 4];
            if (vnaSetDataType(h, vnaDataSpectrum) != vnaNoError || vnaSweepSetRFEnabled(h, 0) != vnaNoError
                || vnaSASetStartStop(h, 100.2e6, 101.2e6) != vnaNoError
                || vnaSASetCoupling(h, rbw, rbw / 10) != vnaNoError || vnaSASetWindow(h, round % 2) != vnaNoError
                || vnaReconfigure(h) != vnaNoError) {
                ++failures;
                return;
            }
            double start = 0, bin = 0;
            int bins = 0;
            vnaGetSpectrumParameters(h, &start, &bin, &bins);
            std::vector<float> a(static_cast<size_t>(bins)), b(static_cast<size_t>(bins));
            if (vnaBeginSpectrumSweep(h, a.data(), b.data()) != vnaNoError) {
                ++failures;
                return;
            }
            int done = 0;
            // The loop also ends when the status call fails; the finish below is checked in either
            // case.
            while (vnaGetSpectrumSweepStatus(h, &done) == vnaNoError && done < bins)
                std::this_thread::yield();
            if (vnaFinishSpectrumSweep(h) != vnaNoError) {
                ++failures;
                return;
            }
            const long m = std::lround((100.3e6 - start) / bin);
            // The tolerance is 1 dB because every second round uses the Nuttall window, which can
            // read up to about 0.8 dB low between bins. A wrong level is counted, but the
            // remaining rounds still run.
            if (std::fabs(double(b[size_t(m)]) - 20 * std::log10(0.05)) > 1.0)
                ++failures;
        }
    };
    std::thread t0(work, handles[0], 0), t1(work, handles[1], 1);
    t0.join();
    t1.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
