#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vna_cal.h"

namespace {

// Offsets of the adjustment block, as stored in flash.
constexpr int kLowPower = 780;    // float index [port][100][31]
constexpr int kHighMax = 6980;    // float index [port][301]
constexpr int kVVA = 7582;        // float index [port][301][31]

void PutFloat(std::vector<uint8_t>& b, int index, float v) { std::memcpy(b.data() + 4 * index, &v, 4); }
void PutU16(std::vector<uint8_t>& b, int offset, uint16_t v) { std::memcpy(b.data() + offset, &v, 2); }

// A block whose every entry names where it came from:
// low-band power = -a - row/1000 - port/10, high-band maximum = -5 - row/1000 (port 2: -6 ...),
// VVA = port + row/1000 + a/100 (not a real setting, just traceable).
std::vector<uint8_t> CraftedBlock()
{
    std::vector<uint8_t> b(VNACorrections::kBlockSize, 0);
    uint32_t magic = VNACorrections::kMagic;
    std::memcpy(b.data(), &magic, 4);
    for (int port = 0; port < 2; ++port) {
        for (int row = 0; row < 100; ++row)
            for (int a = 0; a < 31; ++a)
                PutFloat(b, kLowPower + port * 3100 + row * 31 + a,
                         static_cast<float>(-a - row / 1000.0 - port / 10.0));
        for (int row = 0; row < 301; ++row) {
            PutFloat(b, kHighMax + port * 301 + row, static_cast<float>(-5 - port - row / 1000.0));
            for (int a = 0; a < 31; ++a)
                PutFloat(b, kVVA + port * 9331 + row * 31 + a,
                         static_cast<float>(port + row / 1000.0 + a / 100.0));
        }
    }
    PutU16(b, 256, 0x7F00);
    PutU16(b, 258, 0x8100);
    PutU16(b, 260, 0xFFFF);
    PutU16(b, 262, 0x1234);  // after the end marker: never read
    return b;
}

float Lp(int port, int row, int a) { return static_cast<float>(-a - row / 1000.0 - port / 10.0); }
float Vva(int port, int row, int a) { return static_cast<float>(port + row / 1000.0 + a / 100.0); }

TEST(AdjustmentDefaults, LookupsOfAnUnadjustedInstrument)
{
    VNACorrections c;
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 20e9, -12.4), 12);
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 38e9, -40.0), 30);   // raised to -33, clamped
    EXPECT_EQ(c.GetAttenForTargetLevel(1, 20e9, -40.0), 30);
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 20e9, 3.0), 0);
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 1e9, -10.5), 10);    // tie: the lower wins
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 1e9, -10.6), 11);
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 1e9, -99.0), 30);
    EXPECT_EQ(c.GetPowerLevelFromAtten(0, 1e9, 7), -7.0f);
    EXPECT_EQ(c.GetPowerLevelFromAtten(0, 20e9, 7), -7.0f);
    EXPECT_EQ(c.GetBestVVAFromAtten(0, 1e9, 7), 7.0f / 30.0f);  // single precision
    EXPECT_EQ(c.GetBestVVAFromAtten(1, 39e9, 30), 1.0f);
    EXPECT_EQ(c.GetTimebaseCorrection(), 0x8000);
}

TEST(AdjustmentData, LookupsOverACraftedBlock)
{
    VNACorrections c;
    c.SetAdjustmentData(CraftedBlock());

    // Power for an attenuation: rows floor, ports and attenuations clamp.
    struct { int port; double f; int atten; float power; } power[] = {
        {0, 149.999e6, 3, Lp(0, 0, 3)},
        {0, 150e6, 3, Lp(0, 1, 3)},
        {1, 49e6, 0, Lp(1, 0, 0)},           // below 50 MHz: row 0
        {1, 9.99e9, 30, Lp(1, 99, 30)},      // last low-band row
        {7, 1e9, 40, Lp(1, 9, 30)},          // port 7 -> port 2, 40 dB -> 30
        {-2, 1e9, -4, Lp(0, 9, 0)},
        {0, 10e9, 0, -5.0f},                 // exactly 10 GHz: upper tables, row 0
        {1, 10e9, 2, -8.0f},
        {0, 10.05e9, 1, static_cast<float>(-5.0) - 1.0f},
        {0, 15.2e9, 4, static_cast<float>(-5 - 52 / 1000.0) - 4.0f},
        {0, 45e9, 0, static_cast<float>(-5 - 300 / 1000.0)},  // above 40 GHz: row 300
        {0, 20e9, 30, (static_cast<float>(-5 - 100 / 1000.0) - 30.0f) + 3.0f},  // -35.1 lifted by 3 dB
    };
    for (auto& p : power)
        EXPECT_EQ(c.GetPowerLevelFromAtten(p.port, p.f, p.atten), p.power)
            << p.port << " " << p.f << " " << p.atten;

    // VVA setting: upper-band row (row 0 at and below 10 GHz), lowered above 36 GHz only.
    struct { int port; double f; int atten; float vva; } vva[] = {
        {0, 1e9, 5, Vva(0, 0, 5)},
        {0, 10e9, 5, Vva(0, 0, 5)},
        {1, 10.15e9, 5, Vva(1, 1, 5)},
        {0, 36e9, 30, Vva(0, 260, 30)},      // 36 GHz is not above 36 GHz
        {0, 30e9, 30, Vva(0, 200, 30)},      // -35.2 dBm, but n stays 30 below 36 GHz
        {0, 38e9, 30, Vva(0, 280, 27)},      // p = -35.28: 3 dB to add, n = 27
        {0, 38e9, 27, Vva(0, 280, 27)},      // p = -32.28: no change
        {1, 45e9, 31, Vva(1, 300, 26)},      // max -6.3: p = -36.3, n 30 -> 26
        {3, 45e9, -1, Vva(1, 300, 0)},
    };
    for (auto& v : vva)
        EXPECT_EQ(c.GetBestVVAFromAtten(v.port, v.f, v.atten), v.vva)
            << v.port << " " << v.f << " " << v.atten;

    // Target level: nearest stored power below 10 GHz, rounding of the margin above.
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 1e9, -10.3), 10);      // row 9: -10.009 is nearest
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 20e9, -12.4), 7);      // -5.1 + 12.4 = 7.3
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 20e9, -12.6), 8);      // 7.5 rounds up
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 38e9, -60.0), 28);     // -33 - (-5.28) = 27.72
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 30e9, -60.0), 30);     // no -33 floor below 36 GHz

    EXPECT_EQ(c.GetTimebaseCorrection(), 0x8100);
}

TEST(AdjustmentData, PowerAboveBandStaysWithinTheFloorBand)
{
    // Maximum power -5 dBm: an attenuation that would go below -33 dBm stops
    // there, above and below 36 GHz alike (-5 - 27 = -32 is the last step above).
    std::vector<uint8_t> b(VNACorrections::kBlockSize, 0);
    for (int row = 0; row < 301; ++row)
        PutFloat(b, kHighMax + row, -5.0f);
    for (int a = 0; a < 31; ++a)
        PutFloat(b, kVVA + 280 * 31 + a, a / 100.0f);
    VNACorrections c;
    c.SetAdjustmentData(b);
    EXPECT_EQ(c.GetPowerLevelFromAtten(0, 38e9, 30), -33.0f);
    EXPECT_EQ(c.GetPowerLevelFromAtten(0, 20e9, 30), -33.0f);
    EXPECT_EQ(c.GetPowerLevelFromAtten(0, 20e9, 28), -33.0f);
    EXPECT_EQ(c.GetPowerLevelFromAtten(0, 20e9, 27), -32.0f);
    EXPECT_EQ(c.GetBestVVAFromAtten(0, 38e9, 30), 0.28f);
}

TEST(AdjustmentData, CorruptMaximumPowerNeitherHangsNorLeavesTheRange)
{
    std::vector<uint8_t> b(VNACorrections::kBlockSize, 0);
    PutFloat(b, kHighMax + 0, -std::numeric_limits<float>::infinity());
    PutFloat(b, kHighMax + 1, -3e38f);
    PutFloat(b, kHighMax + 2, std::numeric_limits<float>::quiet_NaN());
    PutFloat(b, kHighMax + 270, -std::numeric_limits<float>::infinity());
    for (int a = 0; a < 31; ++a)
        PutFloat(b, kVVA + 270 * 31 + a, 0.5f + a / 100.0f);
    VNACorrections c;
    c.SetAdjustmentData(b);
    EXPECT_EQ(c.GetPowerLevelFromAtten(0, 10e9, 0), -33.0f);
    EXPECT_EQ(c.GetPowerLevelFromAtten(0, 10.1e9, 0), -33.0f);
    EXPECT_TRUE(std::isnan(c.GetPowerLevelFromAtten(0, 10.2e9, 0)));
    EXPECT_EQ(c.GetAttenForTargetLevel(0, 10.2e9, -10.0), 0);
    EXPECT_EQ(c.GetBestVVAFromAtten(0, 37e9, 30), 0.5f);  // lowered all the way to 0 dB
}

TEST(AdjustmentData, TimebaseTableEnds)
{
    VNACorrections c;
    std::vector<uint8_t> b = CraftedBlock();
    PutU16(b, 256, 0xFFFF);
    c.SetAdjustmentData(b);
    EXPECT_EQ(c.GetTimebaseCorrection(), -32768);
    EXPECT_EQ(static_cast<uint16_t>(c.GetTimebaseCorrection()), 0x8000);

    for (int i = 0; i < 128; ++i)
        PutU16(b, 256 + 2 * i, static_cast<uint16_t>(0x7000 + i));
    PutU16(b, 512, 0xFFFF);  // first byte past the table: not a timebase entry
    c.SetAdjustmentData(b);
    EXPECT_EQ(c.GetTimebaseCorrection(), 0x7000 + 127);
}

TEST(AdjustmentData, WrongSizeIsIgnoredAndTheBlockRoundTrips)
{
    VNACorrections c;
    const std::vector<uint8_t> crafted = CraftedBlock();
    c.SetAdjustmentData(crafted);
    std::vector<uint8_t> other = crafted;
    PutU16(other, 256, 0x1111);
    other.push_back(0);
    c.SetAdjustmentData(other);
    other.resize(other.size() - 2);
    c.SetAdjustmentData(other);
    c.SetAdjustmentData({});

    std::vector<uint8_t> out(3, 0xAB);
    c.GetAdjustmentData(out);
    EXPECT_EQ(out, crafted);

    VNACorrections fresh;
    fresh.GetAdjustmentData(out);
    ASSERT_EQ(out.size(), static_cast<size_t>(VNACorrections::kBlockSize));
    uint32_t magic;
    std::memcpy(&magic, out.data(), 4);
    EXPECT_EQ(magic, 0x87878787u);
    float f;
    std::memcpy(&f, &out[4 * (kVVA + 9331 + 7 * 31 + 29)], 4);
    EXPECT_EQ(f, 29.0f / 30.0f);
    EXPECT_EQ(out[512], 0);  // rough-gain bytes of the default block are zero
}

} // namespace
