#pragma once
// Shared by the tests that drive libsweepcore.so.1 through its exports
// against the emulated instrument.
#include <array>
#include <chrono>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvemu.h"
#include "kvemu_client.h"
#include "sweepcore.h"

namespace sweeptest {

using cd = std::complex<double>;

// A wait on the emulated instrument ends in a failure only after this long:
// it exists to stop a hang, never to time the library (a loaded machine or a
// sanitizer may be many times slower than the emulated clock).
constexpr auto kHangGuard = std::chrono::minutes(4);

using kvemu::Connect;
using kvemu::Step;
using kvemu::StepCount;

inline cd HighGain()
{
    return {kvemu::Get(-1, "high_gain_re"), kvemu::Get(-1, "high_gain_im")};
}

// Sixteen caller-owned outputs; a cleared one is passed as null.
struct Outputs
{
    explicit Outputs(size_t points, unsigned mask = 0xFFFF)
    {
        for (int i = 0; i < 16; ++i) {
            if (mask & (1u << i))
                data[size_t(i)].assign(points, cd(-7.0, -7.0));
            ptr[size_t(i)] = data[size_t(i)].empty() ? nullptr : data[size_t(i)].data();
        }
    }
    // Output n as numbered by the interface (1..16).
    std::vector<cd>& operator()(int n) { return data[size_t(n - 1)]; }
    std::array<std::vector<cd>, 16> data;
    std::array<cd*, 16> ptr{};
};

inline VNAStatusCode Begin(int h, Outputs& o)
{
    auto& p = o.ptr;
    return vnaBeginSweep(h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13],
                         p[14], p[15]);
}

inline VNAStatusCode GetSweep(int h, Outputs& o)
{
    auto& p = o.ptr;
    return vnaGetSweep(h, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13],
                       p[14], p[15]);
}

// Instant clock, strict emulator, one instrument, no noise, ideal test set;
// every handle is closed after each test.
class DeviceTest : public kvemu::EmulatorTest
{
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_NOISE=0\nKV7100_EMU_ERRORS=ideal\n" + MoreConfig();
    }
    // More KV7100_EMU_* lines for one test fixture.
    virtual std::string MoreConfig() const { return {}; }

    void TearDown() override
    {
        for (int h = 0; h < VNA_MAX_HANDLES; ++h)
            vnaCloseDevice(h);
        kvemu::EmulatorTest::TearDown();
    }

    int Open()
    {
        int h = -1;
        EXPECT_EQ(vnaOpenDevice(&h), vnaNoError);
        return h;
    }

    // A linear sweep: start, stop, points, IF bandwidth, ports, HDR flags.
    static void Setup(int h, double start, double stop, int points, bool hdr = false, bool hdr4 = false,
                      int port1 = 1, int port2 = 1, double ifbw = 100000.0)
    {
        ASSERT_EQ(vnaSetDataType(h, vnaDataNetworkSweep), vnaNoError);
        ASSERT_GE(vnaSweepSetStartStop(h, start, stop), 0);
        ASSERT_GE(vnaSweepSetPoints(h, points), 0);
        ASSERT_GE(vnaSweepSetIFBandwidth(h, ifbw), 0);
        ASSERT_EQ(vnaSweepSetPorts(h, port1, port2), vnaNoError);
        ASSERT_EQ(vnaSweepSetHDR(h, hdr ? 1 : 0, hdr4 ? 1 : 0), vnaNoError);
    }
};

} // namespace sweeptest
