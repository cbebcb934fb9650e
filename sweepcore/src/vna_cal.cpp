/*
 * Turns the adjustment block into answers about output power, attenuation and the reference DAC.
 * The block stays one flat byte array in flash layout; the private readers compute a float index
 * from port, row and attenuation, and the public lookups pick the row from the frequency. Below 10
 * GHz a table holds a level for each attenuation; from there up only a maximum per row is stored
 * and each dB of attenuation is subtracted. The constructor fills in usable defaults, so lookups
 * work before SetAdjustmentData replaces the block.
 */
#include "vna_cal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp.h"
#include "floor_clamped.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the adjustment block is read in place as little-endian");

namespace {

constexpr double kUpperBandStart = 10e9;
constexpr double kRowStep = 100e6;
constexpr double kLowBandFirstRow = 50e6;
constexpr int kLowRows = 100;
constexpr int kHighRows = 301;
constexpr int kAttens = 31;
constexpr float kPowerFloor = -33.0f;

// Float indices into the block.
constexpr int kLowBandPowerIndex = 780;
// The tables lie end to end: 780 + 2 ports * 100 rows * 31 attenuations = 6980, and 6980 + 2 * 301
// = 7582. Changing a row count moves every later index.
constexpr int kHighBandMaxIndex = 6980;
constexpr int kVVAIndex = 7582;
// Unlike the indices above, this one is a byte offset.
constexpr int kTimebaseOffset = 256;
constexpr int kTimebaseEntries = 128;

// Rows start at 50 MHz, so 149 MHz is row 0 and 150 MHz is row 1; lower frequencies use row 0.
int LowRow(double f) { return FloorClamped((f - kLowBandFirstRow) / kRowStep, 0, kLowRows - 1); }
int HighRow(double f) { return FloorClamped((f - kUpperBandStart) / kRowStep, 0, kHighRows - 1); }

// How many whole dB must be added to p to lift it to the floor (0 when it is
// not below). Closed form of "add 1 dB until not below", so a corrupt table
// value (huge or -inf) cannot make it loop.
double StepsToFloor(float p)
{
    // Written as a negation so that a NaN level also returns 0.
    if (!(p < kPowerFloor))
        return 0.0;
    // For p = -35.4 the gap is 2.4, so 3 steps, which lifts the level to -32.4.
    return std::ceil(static_cast<double>(kPowerFloor) - static_cast<double>(p));
}

} // namespace

VNACorrections::VNACorrections()
    : m_block(kBlockSize)
{
    uint32_t magic = kMagic;
    std::memcpy(m_block.data(), &magic, 4);
    for (int i = 0; i < kTimebaseEntries; ++i) {
        uint16_t v = 0x8000;
        std::memcpy(m_block.data() + kTimebaseOffset + 2 * i, &v, 2);
    }
    // Default model: 0 dBm at no attenuation, 1 dB less per step, and a VVA value rising evenly
    // from 0 to 1.
    for (int port = 0; port < 2; ++port) {
        for (int row = 0; row < kLowRows; ++row)
            for (int a = 0; a < kAttens; ++a)
                WriteFloat(kLowBandPowerIndex + port * kLowRows * kAttens + row * kAttens + a,
                           static_cast<float>(-a));
        for (int row = 0; row < kHighRows; ++row) {
            WriteFloat(kHighBandMaxIndex + port * kHighRows + row, 0.0f);
            for (int a = 0; a < kAttens; ++a)
                WriteFloat(kVVAIndex + port * kHighRows * kAttens + row * kAttens + a,
                           static_cast<float>(a) / 30.0f);
        }
    }
}

VNACorrections::~VNACorrections() = default;

void VNACorrections::SetAdjustmentData(const std::vector<uint8_t>& data)
{
    if (data.size() != static_cast<size_t>(kBlockSize))
        return;
    std::memcpy(m_block.data(), data.data(), kBlockSize);
}

void VNACorrections::GetAdjustmentData(std::vector<uint8_t>& out) const
{
    out.resize(kBlockSize);
    std::memcpy(out.data(), m_block.data(), kBlockSize);
}

float VNACorrections::ReadFloat(int index) const
{
    float v;
    std::memcpy(&v, m_block.data() + 4 * index, 4);
    return v;
}

void VNACorrections::WriteFloat(int index, float v)
{
    std::memcpy(m_block.data() + 4 * index, &v, 4);
}

float VNACorrections::LowBandPower(int port, int row, int atten) const
{
    return ReadFloat(kLowBandPowerIndex + port * kLowRows * kAttens + row * kAttens + atten);
}

float VNACorrections::HighBandMaxPower(int port, int row) const
{
    return ReadFloat(kHighBandMaxIndex + port * kHighRows + row);
}

// Entries are filled from the front and the last one before the first 0xFFFF counts. With 5, 9,
// 0xFFFF the result is 9.
int VNACorrections::GetTimebaseCorrection() const
{
    int result = -32768;
    for (int i = 0; i < kTimebaseEntries; ++i) {
        uint16_t v;
        std::memcpy(&v, m_block.data() + kTimebaseOffset + 2 * i, 2);
        if (v == 0xFFFF)
            break;
        result = v;
    }
    return result;
}

int VNACorrections::GetAttenForTargetLevel(int port, double freq, double targetDbm) const
{
    port = std::clamp(port, 0, 1);
    if (freq < kUpperBandStart) {
        int row = LowRow(freq);
        int best = 0;
        double bestDiff = 0.0;
        for (int a = 0; a < kAttens; ++a) {
            double diff = std::fabs(static_cast<double>(LowBandPower(port, row, a)) - targetDbm);
            // Strictly smaller: on a tie the lower attenuation stays.
            if (a == 0 || diff < bestDiff) {
                best = a;
                bestDiff = diff;
            }
        }
        return best;
    }
    if (freq > 36e9 && targetDbm < -33.0)
        targetDbm = -33.0;
    // A row maximum of 3.2 dBm and a target of -10 dBm want 13.2 dB, which rounds to 13.
    double want = static_cast<double>(HighBandMaxPower(port, HighRow(freq))) - targetDbm;
    // Clamping first keeps the rounding in range; floor(x + 0.5) of 0..30 stays 0..30.
    if (!(want > 0.0))
        want = 0.0;
    if (want > 30.0)
        want = 30.0;
    return DSP::RoundToInt(want);
}

float VNACorrections::GetPowerLevelFromAtten(int port, double freq, int atten) const
{
    port = std::clamp(port, 0, 1);
    atten = std::clamp(atten, 0, kAttens - 1);
    if (freq < kUpperBandStart)
        return LowBandPower(port, LowRow(freq), atten);
    float p = HighBandMaxPower(port, HighRow(freq)) - static_cast<float>(atten);
    double steps = StepsToFloor(p);
    if (steps == 0.0)
        return p;
    // Far below the floor (or -inf) the float has no fraction left: the
    // repeated additions would end exactly on the floor.
    if (!(p > -8388608.0f))
        return kPowerFloor;
    return static_cast<float>(static_cast<double>(p) + steps);
}

float VNACorrections::GetBestVVAFromAtten(int port, double freq, int atten) const
{
    port = std::clamp(port, 0, 1);
    int n = std::clamp(atten, 0, kAttens - 1);
    int row = HighRow(freq);
    if (freq > 36e9) {
        float p = HighBandMaxPower(port, row) - static_cast<float>(n);
        double steps = StepsToFloor(p);
        // Above 36 GHz attenuation that would pass the floor is taken back: maximum -10 and n = 30
        // give -40, 7 steps, so n = 23. Comparing first keeps a huge or infinite step count out of
        // the int cast.
        n = steps >= n ? 0 : n - static_cast<int>(steps);
    }
    return ReadFloat(kVVAIndex + port * kHighRows * kAttens + row * kAttens + n);
}
