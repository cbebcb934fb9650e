// The device object's settings rules and the plan's small helpers, on a
// device with no link: what is checked and stored before any transfer.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "vna_device.h"

namespace {

// GoogleTest builds a new fixture for each test, so settings changed in one test do not reach the
// next.
class Unlinked : public ::testing::Test
{
protected:
    VNADevice device{new DeviceInterface};
};

// Both bandwidths are adjusted silently, with a status of no error. RBW is held to 100 Hz..1 MHz
// and VBW is capped at RBW: 30 kHz with 5 MHz stores 30 kHz for both. The lowest VBW rises with
// RBW: at 30 kHz, 10 becomes 100, but at 1 MHz, 50 becomes 1000.
TEST_F(Unlinked, SpectrumBandwidthsAreCoupled)
{
    struct Case
    {
        double rbw, vbw, storedRbw, storedVbw;
    };
    const Case cases[] = {
        {50, 20, 100, 100},         {2e6, 50, 1e6, 1000},      {30000, 10, 30000, 100},
        {30000, 30000, 30000, 30000}, {30000, 5e6, 30000, 30000}, {1e5, 150, 1e5, 150},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device.SetSACoupling(c.rbw, c.vbw), vnaNoError);
        EXPECT_EQ(device.Settings().saRBW, c.storedRbw) << c.rbw << " " << c.vbw;
        EXPECT_EQ(device.Settings().saVBW, c.storedVbw) << c.rbw << " " << c.vbw;
    }
    // The NaN is refused before anything is stored, so the 100 kHz of the last row is still there.
    EXPECT_EQ(device.SetSACoupling(NAN, 100), vnaParameterOutOfRange);
    EXPECT_EQ(device.Settings().saRBW, 1e5);
}

TEST_F(Unlinked, SpectrumRangePortAndSwitches)
{
    EXPECT_EQ(device.SetSAStartStop(10e6, 50e9), vnaValueClamped);
    EXPECT_EQ(device.Settings().saStart, 40e6);
    EXPECT_EQ(device.Settings().saStop, 40e9);
    // Sets a known range for the two refusals that follow; the checks after them expect exactly
    // these values.
    EXPECT_EQ(device.SetSAStartStop(2e9, 3e9), vnaNoError);
    // A reversed range is refused and stores nothing, as for network sweeps.
    EXPECT_EQ(device.SetSAStartStop(2e9, 1e9), vnaParameterOutOfRange);
    EXPECT_EQ(device.SetSAStartStop(INFINITY, 1e9), vnaParameterOutOfRange);
    EXPECT_EQ(device.Settings().saStart, 2e9);
    EXPECT_EQ(device.Settings().saStop, 3e9);
    // The port is an index, 0 or 1, and 2 is refused rather than turned into 1 as the sweep ports
    // are.
    EXPECT_EQ(device.SetSAPort(2), vnaParameterOutOfRange);
    EXPECT_EQ(device.SetSAPort(1), vnaNoError);
    EXPECT_EQ(device.Settings().saPort, 1);
    EXPECT_EQ(device.SetVVAManual(1.5), vnaValueClamped);
    EXPECT_EQ(device.SetVVAManual(0.5), vnaNoError);
    EXPECT_EQ(device.SetVVAManual(NAN), vnaParameterOutOfRange);
    EXPECT_EQ(device.SetVVAAuto(), vnaNoError);
}

TEST_F(Unlinked, DefaultsAndLoadDefaultsKeepTheLists)
{
    VNASweepConfig c;
    EXPECT_EQ(c.points, 1601);
    EXPECT_EQ(c.ifSourcePort, -1);
    EXPECT_EQ(c.saVideoUnits, 2);
    EXPECT_TRUE(c.hdr && c.hdr4 && c.saImageRejection);
    // Moves two members away from their defaults: LoadDefaults must bring points back from 3 to
    // 1601 but leave the one-entry list alone.
    c.freqList = {1e9};
    c.points = 3;
    c.LoadDefaults();
    EXPECT_EQ(c.points, 1601);
    EXPECT_EQ(c.freqList.size(), 1u);
    // Nothing configured: a sweep is refused, and nothing is running.
    std::array<std::complex<double>*, VNA_SWEEP_OUTPUTS> none{};
    EXPECT_EQ(device.BeginSweep(none), vnaNotAllowed);
    EXPECT_FALSE(device.IsSweepActive());
}

// Entry k is a unit vector turned by minus k tenths of a circle. Multiplying by the opposite turn
// must bring the phase back to zero, within rounding.
TEST(SpurDodge, RotationTableAndRule)
{
    const auto& t = SpurDodgeTable();
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(std::abs(t[size_t(k)]), 1.0, 1e-15);
        EXPECT_NEAR(std::arg(t[size_t(k)] * std::polar(1.0, 2 * M_PI * k / 10)), 0.0, 1e-12) << k;
    }
    const std::complex<double> z(0.3, -0.2);
    // The index wraps at ten, so 13 uses entry 3. With the flag off the sample passes through
    // unchanged.
    EXPECT_EQ(TuneSpurDodge(13, z, true), z * t[3]);
    EXPECT_EQ(TuneSpurDodge(13, z, false), z);
    // The frequencies that need the dodge here are odd multiples of 8 MHz: 41, 39 and 1 times. 320
    // MHz is 40 times 8 and does not, nor does 8.06 MHz, which is 60 kHz off.
    EXPECT_TRUE(NeedsSpurDodge(328e6));
    EXPECT_TRUE(NeedsSpurDodge(312e6));
    EXPECT_FALSE(NeedsSpurDodge(8.06e6));
    EXPECT_FALSE(NeedsSpurDodge(320e6));
    EXPECT_TRUE(NeedsSpurDodge(8e6));
}

TEST(NextMultiple, RoundsUp)
{
    EXPECT_EQ(NextMultipleOf(5, 32), 32);
    EXPECT_EQ(NextMultipleOf(32, 32), 32);
    EXPECT_EQ(NextMultipleOf(33, 32), 64);
    EXPECT_EQ(NextMultipleOf(1000, 256), 1024);
    // 50000 / 32 = 1562.5, so the result is 1563 * 32 = 50016.
    EXPECT_EQ(NextMultipleOf(50000, 32), 50016);
}

} // namespace
