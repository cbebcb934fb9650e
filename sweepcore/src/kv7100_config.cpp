/*
 * Turns one measurement point (frequency, source port, attenuation, gain) into the 32-bit words
 * that program the instrument. BuildCommandPacket drives the work: it stores the point, lets
 * CalcVCOSettings choose dividers and VCO frequencies, has SynthBlock encode them, then adds gain,
 * path, settle and capture words. The Smart methods and the last port and frequency remember what
 * was sent, so a repeated point needs fewer words; ForgetSettings must empty that memory once it
 * no longer matches the device. The packet builders write into the caller's buffer, which must be
 * large enough, and return the word count.
 */
#include "kv7100_config.h"

#include <algorithm>
#include <cmath>

#include "floor_clamped.h"
#include "vna_cal.h"

namespace {

constexpr double kBandEdge = 10e9;  // above: x4 multiplier chain
constexpr double kPhaseDetector = 160e6;
constexpr uint32_t kMarker = 0xAAABACADu;

// Synthesizer word: prefix (0x10 LO, 0x11/0x21 sources), register, value.
uint32_t SynthWord(uint32_t prefix, uint32_t reg, uint32_t value)
{
    // The masks keep an oversized value out of the neighbouring fields. Prefix 0x11, register 36,
    // value 50 gives 0x11240032.
    return prefix << 24 | (reg & 0xFF) << 16 | (value & 0xFFFF);
}

// Device word of the "2001"/"2004" family: register bits 15..8, value 7..0.
uint32_t DeviceWord(uint32_t opcode, uint32_t reg, uint32_t value)
{
    return opcode << 24 | (reg & 0xFF) << 8 | (value & 0xFF);
}

// A port other than 1 counts as index 0. Index 0 goes with source words 0x11 and 0x16, index 1
// with 0x21 and 0x26.
int SourcePortIndex(int port) { return port == 1 ? 1 : 0; }

// Rows must stay sorted by falling bound, since the search stops at the first match. Above the
// fallback row, bound times divider is at least 7.5 GHz (1.4375 GHz x 6 = 8.625 GHz), which keeps
// the VCO above that limit.
struct DividerRow {
    double above;
    int divider;
};

// First row whose bound f exceeds; the last row is the fallback.
const DividerRow kSourceDividers[] = {
    {7.5e9, 1},     {3.75e9, 2},     {1.875e9, 4},  {1.4375e9, 6},  {942.5e6, 8},
    {640e6, 12},    {474e6, 16},     {320e6, 24},   {237e6, 32},    {160e6, 48},
    {118.5e6, 64},  {80e6, 96},      {59.25e6, 128}, {40e6, 192},   {29.625e6, 256},
    {20e6, 384},    {14.8125e6, 512}, {0.0, 768},
};

// A doubled row runs the VCO at twice the divider ratio, while the divider register still receives
// the plain divider. At 1 GHz the row is 4 doubled, so the VCO runs at 8 times the LO frequency.
struct LODividerRow {
    double above;
    int divider;
    bool doubled;
};

// Not monotone on purpose: (640, 942.5] MHz runs 12 undoubled, (474, 640] 8 doubled.
const LODividerRow kLODividers[] = {
    {7.5e9, 1, false},     {3.75e9, 1, true},    {1.875e9, 2, true},   {942.5e6, 4, true},
    {640e6, 12, false},    {474e6, 8, true},     {320e6, 12, true},    {237e6, 16, true},
    {160e6, 24, true},     {118.5e6, 32, true},  {80e6, 48, true},     {59.25e6, 64, true},
    {40e6, 96, true},      {29.625e6, 128, true}, {20e6, 192, true},   {14.8125e6, 256, true},
    {0.0, 384, true},
};

template <typename Row, size_t N>
const Row& FirstRowBelow(const Row (&rows)[N], double f)
{
    // The compare is strict, so a frequency equal to a bound falls to the next row: 3.75 GHz
    // exactly takes source divider 4, not 2. NaN fails each compare and ends at the last row.
    for (size_t i = 0; i + 1 < N; ++i)
        if (f > rows[i].above)
            return rows[i];
    return rows[N - 1];
}

// One VCO core: its exclusive upper limit, then two straight lines in x = (fVCO - f0) / span, kC
// and aC for the capacitor start and kD and aD for the DAC start. The offsets end in .5 so that
// the later floor rounds to nearest.
struct CoreRow {
    double below;
    double f0, span, kC, aC, kD, aD;
};

const CoreRow kCores[] = {
    {8.65e9, 7.5e9, 1.1e9, -152, 164.5, -59, 299.5},
    {9.9e9, 8.6e9, 1.2e9, -149, 165.5, -109, 356.5},
    {10.9e9, 9.8e9, 1.0e9, -139, 158.5, -100, 324.5},
    {12.05e9, 10.8e9, 1.2e9, -140, 140.5, -139, 383.5},
    {13e9, 12e9, 0.9e9, -147, 183.5, -59, 205.5},
    {14e9, 12.9e9, 1.0e9, -149, 155.5, -79, 242.5},
    {0.0, 13.9e9, 1.1e9, -156, 175.5, -79, 323.5},
};

// "2001" register values by synthesizer frequency (0x48, 0x47).
struct Row2001 {
    // Exclusive upper limit; 0.0 marks the final row and ends the search, so it must stay last.
    double below;
    uint32_t reg48, reg47;
};

const Row2001 k2001Values[] = {
    {3e9, 0xD3, 0x7A},   {3.5e9, 0x47, 0x7A}, {4e9, 0x53, 0x7A},  {5e9, 0x9F, 0x6E},
    {6.25e9, 0x1F, 0x6E}, {8e9, 0x9F, 0x6B},  {0.0, 0x1F, 0x6B},
};

// The frequency is the synthesizer's, a quarter of the output frequency above the band edge, so
// the 3 GHz limit corresponds to 12 GHz at the output.
uint32_t Value2004Reg2F(double f)
{
    if (f < 3e9)
        return 0xFA;
    if (f < 4e9)
        return 0x7A;
    if (f < 5e9)
        return 0xEE;
    if (f < 6.25e9)
        return 0x6E;
    if (f < 8e9)
        return 0xEB;
    return 0x6B;
}

// One VVA DAC code: y = 4u - 2 in single precision, then to 0..65535.
uint32_t VVACode(float u)
{
    // Overall u is scaled by 131072: 0.25 gives 32768, and 0.5 would give 65536, which the upper
    // clamp turns into 65535. The rounding of y to single precision can move the truncated code,
    // so computing it in double could change the words sent.
    float y = 4.0f * u - 2.0f;
    double code = std::trunc((static_cast<double>(y) + 2.0) * 32768.0);
    // Written as a negated compare so that NaN also gives 0 instead of reaching the integer cast.
    if (!(code >= 0.0))
        return 0;
    if (code > 65535.0)
        return 65535;
    return static_cast<uint32_t>(code);
}

void VVAPair(float v, uint32_t& first, uint32_t& second)
{
    // Splits one setting over two DACs in series: the first covers 0 to 0.5, and the second takes
    // the remainder once the first is at full scale. 0.25 gives 32768 and 0; 1.0 gives 65535
    // twice.
    if (v > 0.5f) {
        first = 0xFFFF;
        second = VVACode(v - 0.5f);
    } else {
        first = VVACode(v);
        second = 0;
    }
}

} // namespace

const uint32_t LMXConfigTable[20] = {
    0x002496, 0x002494, 0x4B08C0, 0x2E07FF, 0x2DC0C0, 0x2C0FA3, 0x2B0000,
    0x2A0000, 0x273800, 0x261C9C, 0x250304, 0x240032, 0x1F43EC, 0x0E1E70,
    0x091604, 0x0740B2, 0x041043, 0x010808, 0x002494, 0x00249C,
};

// Six-bit mirror: with the value doubled, bit 0 of an attenuation lands in
// bit 4 of the attenuator field and bit 4 in bit 0.
int BitReverse(int value)
{
    // Bits above the sixth are dropped. Attenuation 1 arrives as 2, whose bit 1 moves to bit 4 and
    // gives 16; attenuation 31 arrives as 62 and gives 31 again.
    int r = 0;
    for (int i = 0; i < 6; ++i)
        if (value & (1 << i))
            r |= 1 << (5 - i);
    return r;
}

// Default VVA setting by output frequency. The curve is not monotone: it climbs to 0.77 between
// 17.5 and 21.5 GHz and drops to 0 above 36 GHz. Limits are exclusive, so 12 GHz itself still
// gives 0.5.
float GetRoughAttenSettingFromFreq(double f)
{
    if (f > 36e9)
        return 0.0f;
    if (f > 34e9)
        return 0.1f;
    if (f > 32e9)
        return 0.2f;
    if (f > 30e9)
        return 0.3f;
    if (f > 23.5e9)
        return 0.4f;
    if (f > 22.5e9)
        return 0.5f;
    if (f > 21.5e9)
        return 0.65f;
    if (f > 17.5e9)
        return 0.77f;
    if (f > 15e9)
        return 0.7f;
    if (f > 14e9)
        return 0.62f;
    if (f > 12e9)
        return 0.57f;
    return 0.5f;
}

void InitDefaultRGL(uint8_t* table)
{
    for (int k = 0; k < KV7100Config::kRGLBins; ++k) {
        // The value is picked at the centre of each 100 MHz bin, so a limit inside a bin applies
        // to the whole bin. Bin 14 (1.4 to 1.5 GHz) has its centre at 1.45 GHz and gets 8, even
        // for 1.42 GHz.
        double c = k * 100e6 + 50e6;
        uint8_t v;
        if (c < 1.4375e9)
            v = 3;
        else if (c < 1.875e9)
            v = 8;
        else if (c < 2.4e9)
            v = 6;
        else if (c < 3e9)
            v = 2;
        else if (c < 4e9)
            v = 1;
        else if (c < 5e9)
            v = 4;
        else if (c < 6.2e9)
            v = 8;
        else if (c < 7.5e9)
            v = 12;
        else if (c < 8e9)
            v = 20;
        else
            v = 50;
        table[k] = v;
    }
}

void InitDefaultRGH(float* table)
{
    // Sampled at the lower edge of each bin, unlike the low table. Bin 20 is evaluated at exactly
    // 12 GHz and holds 0.5, which SetVVARoughGain then uses up to 12.1 GHz.
    for (int k = 0; k < KV7100Config::kRGHBins; ++k)
        table[k] = GetRoughAttenSettingFromFreq(10e9 + k * 100e6);
}

// Encodes the divider for register 75: ratio 8 has code 3 and gives 0x8C0. Ratios 1 and 2 share
// code 0; SynthBlock tells them apart through registers 31 and 45.
int GetCHDIV(int ratio)
{
    int code;
    switch (ratio) {
    case 4: code = 1; break;
    case 6: code = 2; break;
    case 8: code = 3; break;
    case 12: code = 4; break;
    case 16: code = 5; break;
    case 24: code = 6; break;
    case 32: code = 7; break;
    case 48: code = 8; break;
    case 64: code = 9; break;
    case 96: code = 11; break;
    case 128: code = 12; break;
    case 192: code = 13; break;
    case 256: code = 14; break;
    case 384: code = 15; break;
    case 512: code = 16; break;
    case 768: code = 17; break;
    default: code = 0; break;  // 1 and 2
    }
    return 0x800 | code << 6;
}

void GetVCOCoreSettings(double fVCO, int& core, int& capStart, int& dacStart)
{
    int i = 0;
    const int last = static_cast<int>(sizeof(kCores) / sizeof(kCores[0])) - 1;
    // The last row is accepted without a compare, so its limit of 0.0 is not used.
    while (i < last && !(fVCO < kCores[i].below))
        ++i;
    const CoreRow& r = kCores[i];
    // For 8 GHz the first core applies with x = 0.4545, so capStart = floor(95.4) = 95 and
    // dacStart = floor(272.7) = 272.
    double x = (fVCO - r.f0) / r.span;
    core = i + 1;
    capStart = FloorClamped(r.kC * x + r.aC, 1, 255);
    dacStart = FloorClamped(r.kD * x + r.aD, 120, 400);
}

KV7100Config::KV7100Config()
{
    for (int p = 0; p < 2; ++p) {
        InitDefaultRGL(roughGainLow[p].data());
        InitDefaultRGH(roughGainHigh[p].data());
    }
}

KV7100Config::~KV7100Config() = default;

void KV7100Config::SetVVAOverride(bool on, double value)
{
    vvaOverride = on;
    vvaOverrideValue = static_cast<float>(value);
}

void KV7100Config::ForceLowSideLO(bool on)
{
    forceLowSideLO = on;
}

// Makes the next packet send everything again. The nonzero flags also make a disable request write
// its words, since the device may still be active. Needed whenever the device has lost its
// settings or been initialized again.
void KV7100Config::ForgetSettings()
{
    m_last2001Reg47 = kUnknown;
    m_last2001Reg48 = kUnknown;
    m_active2001[0] = m_active2001[1] = 0xFF;
    m_last2004Reg2B = kUnknown;
    m_startup2004Values = 0xFF;
    m_last2004Reg2E = kUnknown;
    m_last2004Reg2F = kUnknown;
    m_lastPort = -1;
    m_lastFreq = 0.0;
}

// Takes the synthesizer frequency, already divided by 4 when above is set, and leaves dividers and
// VCO frequencies in members for SynthBlock, so it has to run first. At 1 GHz without dodge the
// source runs at 1 GHz x 8 = 8 GHz and the LO at 1.001 GHz x 4 x 2 = 8.008 GHz.
void KV7100Config::CalcVCOSettings(double f, bool above, bool dodge)
{
    // The dodge shifts the LO offset from 1 MHz to 0.95 MHz; the source frequency stays as
    // requested.
    const double d = dodge ? 0.95e6 : 1e6;
    sourceDivider = FirstRowBelow(kSourceDividers, f).divider;
    sourceVCOFreq = f * sourceDivider;
    if (above) {
        // The x4 chain turns the quarter offset into the full IF offset.
        loDivider = sourceDivider;
        loDoubled = false;
        double fL = forceLowSideLO ? f - d / 4 : f + d / 4;
        loVCOFreq = fL * loDivider;
        return;
    }
    const LODividerRow& row = FirstRowBelow(kLODividers, f);
    loDivider = row.divider;
    loDoubled = row.doubled;
    double fL = forceLowSideLO ? f - d : f + d;
    loVCOFreq = fL * loDivider * (loDoubled ? 2 : 1);
}

int KV7100Config::GetVCOPowerSetting(bool port2, double f)
{
    // The index uses the full output frequency, not the quartered one; frequencies past the table
    // use its last bin.
    int k = FloorClamped(f / 100e6, 0, kRGLBins - 1);
    int v = roughGainLow[port2 ? 1 : 0][k];
    // A table entry of 32 is replaced by 50, so 32 itself cannot be sent as a power setting.
    return v == 32 ? 50 : v;
}

// Reads a stored calibration word instead of computing start values. Table 0 serves the LO, 1 and
// 2 the two sources. Results come back through the references; the return value is 0 in all cases.
int KV7100Config::GetVCOCBBFromTable(int table, double fVCO, int& core, int& cap, int& bias)
{
    table = std::clamp(table, 0, 2);
    // Truncation toward zero before the clamp, as the instrument firmware indexes it.
    double t = std::trunc((fVCO - 7.505e9) * 1e-7);
    // Entries are 10 MHz apart starting at 7.505 GHz: 8.008 GHz gives 50.3 and so entry 50.
    // Frequencies outside the table use its first or last entry, and NaN uses the first.
    int k = !(t >= 0.0) ? 0 : (t > kCBBEntries - 1 ? kCBBEntries - 1 : static_cast<int>(t));
    uint32_t w = cbbTable[table][k];
    core = static_cast<int>(w >> 24 & 0x7);
    cap = static_cast<int>(w >> 16 & 0xFF);
    bias = static_cast<int>(w & 0x1FF);
    // Bias follows temperature only outside a band of 10 degrees either side of 40, and counts
    // from the band's edge so there is no jump: 55 degrees adds 5, 45 adds nothing, 25 subtracts
    // 5.
    double dt = std::trunc(temperature - 40.0);
    int e = std::isnan(dt) ? 0 : (dt < -1000.0 ? -1000 : (dt > 1000.0 ? 1000 : static_cast<int>(dt)));
    if (e >= 10)
        bias += e - 10;
    else if (e <= -10)
        bias += e + 10;
    // Keep the corrected bias inside its 9-bit field so it cannot spill into
    // the register address of the word.
    bias = std::clamp(bias, 0, 511);
    return 0;
}

// Encodes source and LO settings into 26 words in either mode. It reads stepPort, stepFreq and the
// results of CalcVCOSettings, so those must already describe the point.
int KV7100Config::SynthBlock(uint32_t* out, bool cbb)
{
    const int p = SourcePortIndex(stepPort);
    const uint32_t S = p == 1 ? 0x21 : 0x11;
    const uint32_t O = p == 1 ? 0x11 : 0x21;
    const uint32_t L = 0x10;
    int n = 0;

    // Frequency words shared by both halves: R43, R42, R37, R36, R31, R45, R75.
    auto frequencyWords = [&](uint32_t prefix, double vco, int divider) {
        // Splits the VCO frequency into a whole multiple of 160 MHz and a remainder in thirds of a
        // hertz. 8.008 GHz gives N = 50 and a remainder of 8 MHz, so num = 24000000, sent as 366
        // in register 42 and 13824 in register 43.
        int N = FloorClamped(vco / kPhaseDetector, 0, 0xFFFF);
        double frac = std::floor((vco - N * kPhaseDetector) * 3.0);
        uint32_t num = !(frac >= 0.0) ? 0u : (frac > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(frac));
        out[n++] = SynthWord(prefix, 43, num & 0xFFFF);
        out[n++] = SynthWord(prefix, 42, num >> 16);
        out[n++] = SynthWord(prefix, 37, vco > 10e9 ? 0x0404 : 0x0304);
        out[n++] = SynthWord(prefix, 36, static_cast<uint32_t>(N));
        out[n++] = SynthWord(prefix, 31, divider == 2 ? 0x03EC : 0x43EC);
        out[n++] = SynthWord(prefix, 45, divider == 1 ? 0xC8C0 : 0xC0C0);
        out[n++] = SynthWord(prefix, 75, static_cast<uint32_t>(GetCHDIV(divider)));
    };
    // Core words: R8, then R78/R20/R17 by formula or R20/R19/R16 from the table.
    auto coreWords = [&](uint32_t prefix, double vco, int table) {
        if (cbb) {
            int core, cap, bias;
            GetVCOCBBFromTable(table, vco, core, cap, bias);
            out[n++] = SynthWord(prefix, 8, 0x6800);
            // Bits 11 to 13 of 0xC448 are clear, so the three-bit core number can be merged in
            // with OR.
            out[n++] = SynthWord(prefix, 20, 0xC448u | static_cast<uint32_t>(core) << 11);
            out[n++] = SynthWord(prefix, 19, 0x2700u + static_cast<uint32_t>(cap));
            out[n++] = SynthWord(prefix, 16, static_cast<uint32_t>(bias));
        } else {
            int core, capStart, dacStart;
            GetVCOCoreSettings(vco, core, capStart, dacStart);
            out[n++] = SynthWord(prefix, 8, 0x2000);
            out[n++] = SynthWord(prefix, 78, 1u + 2u * static_cast<uint32_t>(capStart));
            out[n++] = SynthWord(prefix, 20, 0xC048u + static_cast<uint32_t>(core) * 0x800u);
            out[n++] = SynthWord(prefix, 17, static_cast<uint32_t>(dacStart));
        }
    };
    // Register 0 closes each synthesizer's group, after its other registers. The two modes differ
    // in bit 3 of this word.
    const uint32_t lockWord = cbb ? 0x2514 : 0x251C;

    // The source that is not in use is written first, before the active one is programmed.
    out[n++] = SynthWord(O, 0, 0x2515);
    coreWords(S, sourceVCOFreq, p == 1 ? 2 : 1);
    int power = GetVCOPowerSetting(p == 1, stepFreq);
    out[n++] = SynthWord(S, 44, 0x00A3u + static_cast<uint32_t>(power) * 0x100u);
    frequencyWords(S, sourceVCOFreq, sourceDivider);
    out[n++] = SynthWord(S, 0, lockWord);

    coreWords(L, loVCOFreq, 0);
    frequencyWords(L, loVCOFreq, loDivider);
    out[n++] = SynthWord(L, 0, lockWord);
    return n;
}

int KV7100Config::GenerateVCOSettings(uint32_t* out)
{
    return SynthBlock(out, false);
}

int KV7100Config::GenerateVCOSettingsCBB(uint32_t* out)
{
    return SynthBlock(out, true);
}

int KV7100Config::SmartGenerate2001Settings(uint32_t* out, double f, bool enable, int port)
{
    int n = 0;
    if (!enable) {
        // The shutdown words go out once; later disabled points add nothing until a source has
        // been enabled again.
        if (m_active2001[0] || m_active2001[1]) {
            out[n++] = 0x16480000;
            out[n++] = 0x16FF0000;
            out[n++] = 0x26480000;
            out[n++] = 0x26FF0000;
            out[n++] = 0x02000000;
            m_active2001[0] = m_active2001[1] = 0;
        }
        return n;
    }
    const Row2001* row = k2001Values;
    while (row->below != 0.0 && !(f < row->below))
        ++row;
    const int p = SourcePortIndex(port);
    // Nothing is sent when this port is already the sole active one with the same two values. A
    // change of port alone still rewrites both devices.
    if (m_active2001[p] && !m_active2001[1 - p] && m_last2001Reg48 == row->reg48
        && m_last2001Reg47 == row->reg47)
        return 0;
    const uint32_t src = p == 1 ? 0x26 : 0x16;
    const uint32_t oth = p == 1 ? 0x16 : 0x26;
    out[n++] = DeviceWord(src, 0x48, row->reg48);
    out[n++] = DeviceWord(src, 0x47, row->reg47);
    out[n++] = DeviceWord(src, 0x46, p == 1 ? 0x06 : 0x05);
    out[n++] = DeviceWord(src, 0x45, p == 1 ? 0x30 : 0x0C);
    // The other source's four registers are zeroed after the active one is set, from 0x48 down to
    // 0x45.
    for (uint32_t reg = 0x48; reg >= 0x45; --reg)
        out[n++] = DeviceWord(oth, reg, 0);
    m_last2001Reg48 = row->reg48;
    m_last2001Reg47 = row->reg47;
    m_active2001[p] = 1;
    m_active2001[1 - p] = 0;
    return n;
}

int KV7100Config::SmartGenerate2004Settings(uint32_t* out, double f, bool enable)
{
    int n = 0;
    if (!enable) {
        // Registers 0x2C, 0x2D and 0x2F are left alone here, so enabling again at the same value
        // of 0x2F resends just 0x2B and 0x2E.
        if (m_last2004Reg2B != 0 || m_last2004Reg2E != 0) {
            out[n++] = 0x17002B00;
            out[n++] = 0x17002E00;
            out[n++] = 0x18002B00;
            out[n++] = 0x18002E00;
            m_last2004Reg2B = 0;
            m_last2004Reg2E = 0;
        }
        return n;
    }
    // BuildInitPacket sets 0x2C and 0x2D to 0x11; the first enable after ForgetSettings clears
    // them, once.
    if (m_startup2004Values) {
        out[n++] = 0x17002C00;
        out[n++] = 0x17002D00;
        out[n++] = 0x18002C00;
        out[n++] = 0x18002D00;
        m_startup2004Values = 0;
    }
    if (m_last2004Reg2B != 0xEF) {
        out[n++] = 0x17002BEF;
        out[n++] = 0x18002BEF;
        m_last2004Reg2B = 0xEF;
    }
    if (m_last2004Reg2E != 0x07) {
        out[n++] = 0x17002E07;
        out[n++] = 0x18002E07;
        m_last2004Reg2E = 0x07;
    }
    const uint32_t v = Value2004Reg2F(f);
    if (m_last2004Reg2F != v) {
        out[n++] = DeviceWord(0x17, 0x2F, v);
        out[n++] = DeviceWord(0x18, 0x2F, v);
        m_last2004Reg2F = v;
    }
    return n;
}

int KV7100Config::Generate5960Settings(uint32_t* out, bool, bool)
{
    static const uint32_t words[8] = {0x1900201D, 0x1900230C, 0x1900240C, 0x19002540,
                                      0x2900201D, 0x2900230C, 0x2900240C, 0x29002540};
    for (int i = 0; i < 8; ++i)
        out[i] = words[i];
    return 8;
}

int KV7100Config::SetVVARoughGain(uint32_t* out, double freq)
{
    // Below the band edge the index clamps to bin 0, so both ports still receive valid words.
    int k = FloorClamped((freq - kBandEdge) / 100e6, 0, kRGHBins - 1);
    uint32_t a, b;
    VVAPair(roughGainHigh[0][k], a, b);
    out[0] = 0x131A0000 | a;
    out[1] = 0x131B0000 | b;
    VVAPair(roughGainHigh[1][k], a, b);
    out[2] = 0x231A0000 | a;
    out[3] = 0x231B0000 | b;
    return 4;
}

int KV7100Config::SetVVA(uint32_t* out, float port1Setting, float port2Setting, double)
{
    uint32_t a, b;
    VVAPair(port1Setting, a, b);
    out[0] = 0x13180000 | a;
    out[1] = 0x13190000 | b;
    VVAPair(port2Setting, a, b);
    out[2] = 0x23180000 | a;
    out[3] = 0x23190000 | b;
    return 4;
}

float KV7100Config::Atten2VVA(int port, double freq, int atten)
{
    if (vvaOverride)
        return vvaOverrideValue;
    if (corrections)
        return corrections->GetBestVVAFromAtten(port, freq, atten);
    // The fallback is about 1/30 per attenuation step. 15 gives 0.4995, just within the first DAC;
    // 31 gives 1.032, which VVAPair saturates to full scale on both.
    return static_cast<float>(atten * 0.0333);
}

// Builds one switch word per port: class in bits 8 to 15, bit 13 merged into it, F in bits 6 and
// 7, attenuator in bits 0 to 4. With port 0 as source at 1 GHz, attenuation 1, low gain, RF on and
// solrModel off, the words are 0x15007690 and 0x2500765F.
void KV7100Config::PathWords(uint32_t& port1Word, uint32_t& port2Word, int sourcePort,
                             int effAtten, bool highGain, bool rfEnabled) const
{
    const int src = SourcePortIndex(sourcePort);
    uint32_t payload[2];
    for (int w = 0; w < 2; ++w) {
        const bool isSource = w == src;
        uint32_t cls;
        if (aboveBand)
            cls = isSource ? 0x87 : (highGain ? 0x82 : 0x86);
        else
            cls = isSource ? 0x56 : (highGain ? 0x9A : 0x56);
        bool bit13;
        // With solrModel the two words carry opposite values set by the gain; otherwise both carry
        // the same value, set by the source port.
        if (solrModel)
            bit13 = w == 0 ? !highGain : highGain;
        else
            bit13 = src == 0;
        uint32_t F;
        if (!rfEnabled)
            F = w == 0 ? 0 : 3;
        else if (!aboveBand)
            F = w == 0 ? 2 : 1;
        else if (isSource)
            F = w == 0 ? 1 : 2;
        else if (highGain)
            F = w == 1 ? 0 : 3;
        else if (solrModel)
            F = w == 1 ? 2 : 1;
        else
            F = w == 1 ? 3 : 0;
        // Only the source port below the band edge gets the requested attenuation. Above it the
        // field stays at 0x1F, and the level is carried by the SetVVA words.
        uint32_t atten = 0x1F;
        if (isSource && !aboveBand)
            atten = static_cast<uint32_t>(BitReverse(2 * effAtten)) & 0x1F;
        payload[w] = cls << 8 | (bit13 ? 0x2000u : 0u) | F << 6 | atten;
    }
    port1Word = 0x15000000 | payload[0];
    port2Word = 0x25000000 | payload[1];
}

// Assembles one sweep point in at most 101 words; the order of the groups is the order in which
// the words are sent out. Calls must follow the sweep, because each packet depends on the point
// before it.
int KV7100Config::BuildCommandPacket(uint32_t* out, double freq, int port, int blocks,
                                     bool auxRequest, int atten, bool highGain, bool firstPoint,
                                     bool spurDodge, bool rfEnabled)
{
    int n = 0;
    stepFreq = freq;
    stepPort = port;
    captureBlocks = blocks;
    out[n++] = 0x00000000;
    out[n++] = kMarker;
    // With RF off the attenuation is forced to the maximum of 31, which feeds both the path words
    // and the VVA lookup.
    const int effAtten = rfEnabled ? atten : 31;

    // A sweep that went back down starts over: nothing remembered holds.
    if (m_lastFreq > freq)
        ForgetSettings();

    // Exactly 10 GHz still uses the direct path. Above it the synthesizers run at a quarter: 20
    // GHz is programmed as 5 GHz.
    aboveBand = freq > kBandEdge;
    const double fS = aboveBand ? freq / 4 : freq;
    uint32_t path1, path2;
    PathWords(path1, path2, port, effAtten, highGain, rfEnabled);

    // Repeating the same port and frequency skips the synthesizer and Smart words; gain,
    // attenuation and path words are still sent.
    const bool changed = port != m_lastPort || freq != m_lastFreq;
    if (changed) {
        CalcVCOSettings(fS, aboveBand, spurDodge);
        n += SynthBlock(out + n, useCBBTable);
    }

    n += SetVVARoughGain(out + n, freq);
    float v;
    if (vvaOverride)
        v = vvaOverrideValue;
    else if (corrections)
        v = corrections->GetBestVVAFromAtten(port, freq, effAtten);
    else
        v = static_cast<float>(effAtten * 0.0333);
    // The port that is not the source gets 1.0, full scale on both of its DACs.
    if (port == 1)
        n += SetVVA(out + n, 1.0f, v, freq);
    else
        n += SetVVA(out + n, v, 1.0f, freq);

    // Above the band edge the path is switched before the 2004 and 2001 words; below it, after
    // they have been shut down.
    if (aboveBand) {
        out[n++] = path1;
        out[n++] = path2;
    }
    if (changed) {
        n += SmartGenerate2004Settings(out + n, fS, aboveBand);
        n += SmartGenerate2001Settings(out + n, fS, aboveBand, port);
    }
    if (!aboveBand) {
        out[n++] = path1;
        out[n++] = path2;
    }

    const uint32_t settle = 0x01000000u | (port == 1 ? 0x00010000u : 0u) | (firstPoint ? 8u : 1u);
    out[n++] = settle;
    out[n++] = 0x00000000;

    if (firstPoint) {
        // The first point programs the synthesizers twice so they lock from
        // a known state before the sweep's first capture.
        out[n++] = 0x00000000;
        out[n++] = 0x07000005;
        // Runs even when port and frequency are unchanged, so a first point has fresh synthesizer
        // words in any case.
        CalcVCOSettings(fS, aboveBand, spurDodge);
        n += SynthBlock(out + n, useCBBTable);
        out[n++] = 0x00000000;
        out[n++] = 0x07000005;
        out[n++] = 0x00000000;
        out[n++] = settle;
        out[n++] = 0x00000000;
    }

    out[n++] = 0x00000000;
    // The low part is 47 or 59 by source port, less one when the LO is doubled: port 1 with a
    // doubled LO sends 0x0401002E.
    out[n++] = 0x04010000u + (port == 1 ? 47u : 59u) - (loDoubled ? 1u : 0u);
    out[n++] = 0x00000000;
    out[n++] = 0x00000000;

    // Without capture blocks the packet ends here and the last port and frequency are not
    // recorded, so the same point is normally programmed again by the next call.
    if (blocks < 1)
        return n;
    out[n++] = 0x08000000u + static_cast<uint32_t>(blocks);
    if (auxRequest)
        out[n++] = 0x09000000;
    out[n++] = 0x00000000;
    out[n++] = 0x00000000;
    out[n++] = 0x07000001;
    out[n++] = 0x00000000;
    m_lastPort = port;
    m_lastFreq = freq;
    return n;
}

// Writes 81 words: device start-up first, then the 20 table entries interleaved over the three
// synthesizers. The remembered settings are not touched.
int KV7100Config::BuildInitPacket(uint32_t* out)
{
    int n = 0;
    out[n++] = 0x00000000;
    out[n++] = kMarker;
    out[n++] = 0x15000200;
    out[n++] = 0x25000200;
    out[n++] = 0x17000081;
    out[n++] = 0x17000106;
    out[n++] = 0x18000081;
    out[n++] = 0x18000106;
    n += Generate5960Settings(out + n, false, false);
    out[n++] = 0x17002C11;
    out[n++] = 0x17002D11;
    out[n++] = 0x18002C11;
    out[n++] = 0x18002D11;
    out[n++] = 0xA9000010;
    for (uint32_t v : LMXConfigTable) {
        // Table entries already hold the register in bits 16 to 23 and the value below, so adding
        // the prefix completes the word: 0x4B08C0 becomes 0x104B08C0 for the LO.
        out[n++] = 0x10000000u | v;
        out[n++] = 0x11000000u | v;
        out[n++] = 0x21000000u | v;
    }
    return n;
}

int KV7100Config::BuildAuxRequest(uint32_t* out)
{
    out[0] = 0x00000000;
    out[1] = kMarker;
    out[2] = 0x09000000;
    return 3;
}

int KV7100Config::BuildTimebasePacket(uint32_t* out, bool external, uint16_t dac)
{
    out[0] = 0x12000000u | dac;
    out[1] = 0x00000001;
    out[2] = kMarker;
    out[3] = 0x00000001;
    out[4] = 0x04030000u + (external ? 1u : 0u);
    out[5] = 0x00000001;
    return 6;
}

int KV7100Config::BuildIdlePacket(uint32_t* out, bool active)
{
    out[0] = active ? 0xA9000000u : 0xA900000Au;
    return 1;
}

int KV7100Config::WriteTemperatureSetpoint(uint32_t* out, float degC)
{
    // Truncated sixteenths of a degree in the 16-bit value field.
    double t = std::trunc(static_cast<double>(degC) * 16.0);
    // 25.5 degrees becomes 408 and the word 0x0F000198; negative values are sent in two's
    // complement, so -1 gives 0xFFF0. NaN takes the lower limit.
    int v = !(t > -32768.0) ? -32768 : (t > 32767.0 ? 32767 : static_cast<int>(t));
    uint32_t w = 0x0F000000u | (static_cast<uint32_t>(static_cast<int16_t>(v)) & 0xFFFFu);
    out[0] = w;
    out[1] = w;
    return 2;
}

int KV7100Config::WriteFanSpeed(uint32_t* out, float percent)
{
    // Adding 0.5 before the floor rounds to the nearest of 32 steps: 50 percent gives 16 and the
    // word 0x0F300000. The speed sits in the register byte, offset by 0x20, and the value field
    // stays 0.
    int n = FloorClamped(static_cast<double>(percent) * 31.0 / 100.0 + 0.5, 0, 31);
    uint32_t w = 0x0F000000u | static_cast<uint32_t>(0x20 + n) << 16;
    out[0] = w;
    out[1] = w;
    return 2;
}

int KV7100Config::BuildVCOReadbackPacket(uint32_t* out, int synth)
{
    // A synth number other than 1 or 2 selects the LO.
    const uint32_t P = synth == 1 ? 0x11u : (synth == 2 ? 0x21u : 0x10u);
    out[0] = 0x00000000;
    out[1] = kMarker;
    // Register 0 has bit 2 cleared for the three words that follow and set again by the last word,
    // so that closing word must stay at the end.
    out[2] = P << 24 | 0x002490;
    out[3] = P << 24 | 0xEE0000;
    out[4] = P << 24 | 0xEF0000;
    out[5] = P << 24 | 0xF00000;
    out[6] = P << 24 | 0x002494;
    return 7;
}
