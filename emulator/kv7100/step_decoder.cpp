/*
 * Follows the stream of 32-bit command words, keeps a copy of what each device has been told, and
 * at a capture word works out what is measured. Word sorts writes into the device state and
 * WriteSynth latches frequencies; Capture then derives port, band, attenuation and frequencies and
 * compares the registers with what they should hold. Values count only once written since Reset,
 * which is why most state has a known flag beside it. Contradictions become text in the step's
 * problems and do not stop decoding.
 */
#include "step_decoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvemu {

namespace {

constexpr double kPhaseDetector = 160e6;

std::string Hex2(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
    return b;
}

std::string Num(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

int SynthIndex(uint32_t opcode)
{
    // The order LO, port-1 source, port-2 source is shared with kSynthName, and lets Capture find
    // a source as port + 1.
    switch (opcode) {
    case 0x10: return 0;
    case 0x11: return 1;
    case 0x21: return 2;
    default: return -1;
    }
}

// Channel divider from the R75 code; R45 = 0xC8C0 bypasses it.
int DividerFromCode(unsigned code)
{
    // Code 3 gives 8. Code 10 and codes from 18 up give 0, which SynthOutput takes as no valid
    // output.
    static const int ratios[] = {2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 0, 96, 128, 192, 256, 384, 512, 768};
    return code < sizeof ratios / sizeof ratios[0] ? ratios[code] : 0;
}

// What the "2001"/"2004" registers must hold for a synthesizer frequency.
unsigned Expected2004Reg2F(double f)
{
    // The frequency is the synthesizer's own output, before the upper band's factor of four. A
    // value on a limit belongs to the range above it: exactly 4 GHz wants 0xEE.
    return f < 3e9 ? 0xFA : f < 4e9 ? 0x7A : f < 5e9 ? 0xEE : f < 6.25e9 ? 0x6E : f < 8e9 ? 0xEB : 0x6B;
}

void Expected2001(double f, unsigned& r48, unsigned& r47)
{
    // Has one more limit than the "2004" table, at 3.5 GHz, where only r48 changes.
    if (f < 3e9) { r48 = 0xD3; r47 = 0x7A; }
    else if (f < 3.5e9) { r48 = 0x47; r47 = 0x7A; }
    else if (f < 4e9) { r48 = 0x53; r47 = 0x7A; }
    else if (f < 5e9) { r48 = 0x9F; r47 = 0x6E; }
    else if (f < 6.25e9) { r48 = 0x1F; r47 = 0x6E; }
    else if (f < 8e9) { r48 = 0x9F; r47 = 0x6B; }
    else { r48 = 0x1F; r47 = 0x6B; }
}

// Swaps the order of the lowest five bits: 20 (10100) becomes 5 (00101), and 1 becomes 16.
unsigned Reverse5(unsigned v)
{
    unsigned r = 0;
    for (int i = 0; i < 5; ++i)
        if (v & (1u << i))
            r |= 1u << (4 - i);
    return r;
}

const char* kSynthName[3] = {"LO", "port-1 source", "port-2 source"};

} // namespace

StepDecoder::StepDecoder()
{
    Reset();
}

void StepDecoder::Reset()
{
    // The zeroed values mean nothing by themselves; the cleared known flags make the checks report
    // them as unknown.
    for (Synth& s : m_synth) {
        s = Synth{};
        std::memset(s.reg, 0, sizeof s.reg);
        std::memset(s.known, 0, sizeof s.known);
    }
    // The slow devices keep no defined state at power-on; the "2001"
    // devices may be running.
    for (Device8* d : {&m_dev2001[0], &m_dev2001[1], &m_dev2004[0], &m_dev2004[1]}) {
        std::memset(d->reg, 0, sizeof d->reg);
        std::memset(d->known, 0, sizeof d->known);
        d->poweredDown = false;
    }
    std::memset(m_vva, 0, sizeof m_vva);
    std::memset(m_vvaKnown, 0, sizeof m_vvaKnown);
    m_path[0] = m_path[1] = 0;
    m_pathKnown[0] = m_pathKnown[1] = false;
    m_receiverKnown = m_settleKnown = false;
    m_receiver = m_settle = 0;
    // The log is emptied and step numbers start again at 0, but m_logLimit keeps its setting.
    m_steps.clear();
    m_stepCount = 0;
    m_last = StepRecord{};
}

void StepDecoder::WriteSynth(int s, uint32_t reg, uint16_t value)
{
    Synth& y = m_synth[s];
    if (reg == 0) {
        // Reset wins over the other bits of the same write, power-down included. The frequency
        // registers must all be written again before a later R0 can latch them.
        if (value & 0x2) {  // reset: back to the start-up state
            std::memset(y.known, 0, sizeof y.known);
            y.latched = false;
            y.programmed = false;
            y.poweredDown = false;
            y.reg[0] = value;
            y.known[0] = true;
            return;
        }
        y.reg[0] = value;
        y.known[0] = true;
        // Returns before latching, so values written meanwhile wait for the next R0 without this
        // bit.
        if (value & 0x1) {
            y.poweredDown = true;
            return;
        }
        y.poweredDown = false;
        // The frequency registers take effect when R0 is written.
        const int need[] = {36, 38, 39, 42, 43, 45, 75};
        bool all = true;
        for (int r : need)
            all = all && y.known[r];
        // One register never written since the reset leaves the synthesizer without an output,
        // even if it had one before.
        y.latched = all;
        // SynthOutput reads these copies, so register writes after R0 do not move the frequency
        // until R0 is written again.
        if (all) {
            y.n = y.reg[36];
            y.den38 = y.reg[38];
            y.den39 = y.reg[39];
            y.num42 = y.reg[42];
            y.num43 = y.reg[43];
            y.r45 = y.reg[45];
            y.r75 = y.reg[75];
        }
        // The two values differ only in bit 3. Other R0 values still latch but leave programmed as
        // it was.
        if (value == 0x251C || value == 0x2514)
            y.programmed = all;
        return;
    }
    if (reg < 128) {
        y.reg[reg] = value;
        y.known[reg] = true;
    }
}

bool StepDecoder::SynthOutput(int s, double& vco, double& out) const
{
    const Synth& y = m_synth[s];
    if (!y.latched)
        return false;
    // Numerator and denominator each come in two 16-bit halves, high half first. With n = 50 and
    // num / den = 1/4 the VCO is 8 GHz + 40 MHz = 8.04 GHz.
    const double den = static_cast<double>(static_cast<uint32_t>(y.den38) << 16 | y.den39);
    const double num = static_cast<double>(static_cast<uint32_t>(y.num42) << 16 | y.num43);
    if (den <= 0.0)
        return false;
    vco = kPhaseDetector * y.n + kPhaseDetector * num / den;
    int div = 1;
    // The code sits in bits 6 to 10: an R75 of 0x00C0 gives code 3, divide by 8, so 8.04 GHz
    // becomes 1.005 GHz.
    if (y.r45 != 0xC8C0)
        div = DividerFromCode((y.r75 >> 6) & 0x1F);
    // By this point vco has been set, so a bad divider code still leaves the caller a VCO value
    // along with the false result.
    if (div <= 0)
        return false;
    out = vco / div;
    return true;
}

// Returns true only for a capture word, after its record has been made; the caller can then fetch
// the step. Unknown opcodes are ignored.
bool StepDecoder::Word(uint32_t word)
{
    const uint32_t op = word >> 24;
    const uint32_t pl = word & 0xFFFFFF;
    switch (op) {
    case 0x10:
    case 0x11:
    case 0x21:
        // Bit 23 marks a read, the next seven bits are the register and the low 16 the value:
        // 0x10240032 writes 50 to R36 of the LO.
        if ((pl >> 16 & 0x80) == 0)  // read-back requests change nothing
            WriteSynth(SynthIndex(op), pl >> 16 & 0x7F, static_cast<uint16_t>(pl & 0xFFFF));
        break;
    case 0x13:
    case 0x23: {
        const uint32_t sub = pl >> 16;
        // Four sub-addresses map to slots 0 to 3 of the port; Capture uses the first two for the
        // level. Others are dropped.
        if (sub >= 0x18 && sub <= 0x1B) {
            const int p = op == 0x13 ? 0 : 1;
            m_vva[p][sub - 0x18] = static_cast<uint16_t>(pl & 0xFFFF);
            m_vvaKnown[p][sub - 0x18] = true;
        }
        break;
    }
    case 0x15:
    case 0x25: {
        const int p = op == 0x15 ? 0 : 1;
        m_path[p] = pl;
        m_pathKnown[p] = true;
        break;
    }
    case 0x16:
    case 0x26:
    case 0x17:
    case 0x18: {
        Device8& d = op == 0x16 ? m_dev2001[0] : op == 0x26 ? m_dev2001[1] : op == 0x17 ? m_dev2004[0] : m_dev2004[1];
        // Any nonzero top byte powers the device down, and the next ordinary register write wakes
        // it. Register values and known flags survive in between.
        if (pl >> 16) {  // the "2001" power-down pair
            d.poweredDown = true;
        } else {
            d.poweredDown = false;
            d.reg[pl >> 8 & 0xFF] = static_cast<uint8_t>(pl & 0xFF);
            d.known[pl >> 8 & 0xFF] = true;
        }
        break;
    }
    case 0x01:
        m_settle = pl;
        m_settleKnown = true;
        break;
    case 0x04:
        // Only sub-address 1 carries the receiver word; other writes with this opcode leave it
        // alone.
        if ((pl >> 16) == 0x01) {
            m_receiver = pl & 0xFFFF;
            m_receiverKnown = true;
        }
        break;
    case 0x08:
        Capture(pl);
        return true;
    default:
        break;
    }
    return false;
}

void StepDecoder::Check2004(bool above, double fS, StepRecord& r) const
{
    for (int i = 0; i < 2; ++i) {
        const Device8& d = m_dev2004[i];
        const std::string name = i == 0 ? "\"2004\" A" : "\"2004\" B";
        // An unknown register is a problem even when its zeroed copy happens to equal the wanted
        // value.
        auto expect = [&](unsigned reg, unsigned value) {
            if (!d.known[reg] || d.reg[reg] != value)
                r.problems.push_back(name + " register " + Hex2(reg) + " is "
                                     + (d.known[reg] ? Hex2(d.reg[reg]) : std::string("unknown"))
                                     + ", wanted " + Hex2(value));
        };
        // Both devices are checked whichever port drives. In the lower band only the two registers
        // that must be zero are looked at.
        if (above) {
            expect(0x2B, 0xEF);
            expect(0x2C, 0x00);
            expect(0x2D, 0x00);
            expect(0x2E, 0x07);
            expect(0x2F, Expected2004Reg2F(fS));
        } else {
            expect(0x2B, 0x00);
            expect(0x2E, 0x00);
        }
    }
}

void StepDecoder::Check2001(bool above, double fS, int port, StepRecord& r) const
{
    // Neither device may run in the lower band, so the port and frequency do not matter here.
    if (!above) {
        for (int i = 0; i < 2; ++i)
            if (!m_dev2001[i].poweredDown)
                r.problems.push_back(std::string("\"2001\" of port ") + (i == 0 ? "1" : "2")
                                     + " is not powered down in the lower band");
        return;
    }
    unsigned r48, r47;
    Expected2001(fS, r48, r47);
    const Device8& d = m_dev2001[port];
    const std::string name = std::string("\"2001\" of port ") + (port == 0 ? "1" : "2");
    if (d.poweredDown) {
        r.problems.push_back(name + " is powered down");
    } else {
        // The first two values follow the frequency, the last two the port.
        const unsigned want[4][2] = {{0x48, r48}, {0x47, r47}, {0x46, port == 0 ? 0x05u : 0x06u},
                                     {0x45, port == 0 ? 0x0Cu : 0x30u}};
        for (auto& w : want)
            if (!d.known[w[0]] || d.reg[w[0]] != w[1])
                r.problems.push_back(name + " register " + Hex2(w[0]) + " is "
                                     + (d.known[w[0]] ? Hex2(d.reg[w[0]]) : std::string("unknown"))
                                     + ", wanted " + Hex2(w[1]));
    }
    const Device8& o = m_dev2001[1 - port];
    // The receiving port's device may be powered down, or stay on with registers 0x45 and 0x46
    // both written as zero.
    const bool otherIdle = o.poweredDown || (o.known[0x45] && o.known[0x46] && o.reg[0x45] == 0 && o.reg[0x46] == 0);
    if (!otherIdle)
        r.problems.push_back(std::string("\"2001\" of port ") + (port == 0 ? "2" : "1")
                             + " is still active");
}

void StepDecoder::Capture(uint32_t blocks)
{
    StepRecord r;
    // Numbered from 0 since Reset. The record is made whatever problems turn up below.
    r.index = m_stepCount++;
    r.blocks = blocks;

    // Source port from the receiver word; the settle word must agree.
    bool halfLO = false;
    if (!m_receiverKnown) {
        r.problems.push_back("no receiver word since start-up");
    } else if (m_receiver == 59 || m_receiver == 58) {
        // In each pair, 59/58 and 47/46, the even word is the one that halves the LO.
        r.port = 0;
        halfLO = m_receiver == 58;
    } else if (m_receiver == 47 || m_receiver == 46) {
        r.port = 1;
        halfLO = m_receiver == 46;
    } else {
        r.problems.push_back("receiver word " + std::to_string(m_receiver) + " selects no port");
    }
    if (!m_settleKnown) {
        r.problems.push_back("no settle word since start-up");
    } else {
        // The low four bits equal to 8 mark a first point and bit 16 names the port: 0x10008 is a
        // first point on port 2.
        r.firstPoint = (m_settle & 0xF) == 8;
        const int settlePort = (m_settle >> 16 & 1) ? 1 : 0;
        if (r.port >= 0 && settlePort != r.port)
            r.problems.push_back("settle word names port " + std::to_string(settlePort + 1)
                                 + ", receiver word port " + std::to_string(r.port + 1));
    }
    if (!m_pathKnown[0] || !m_pathKnown[1])
        r.problems.push_back("path words missing");

    if (r.port >= 0 && m_pathKnown[0] && m_pathKnown[1]) {
        // The mask leaves out bit 13 of the path word, which is judged on its own for solrPath, so
        // the class is the same with it set or clear.
        const unsigned cls[2] = {m_path[0] >> 8 & 0xDF, m_path[1] >> 8 & 0xDF};
        auto lower = [](unsigned c) { return c == 0x56 || c == 0x9A; };
        auto upper = [](unsigned c) { return c == 0x87 || c == 0x86 || c == 0x82; };
        // Both ports must be in the same band. If they are not, the band stays at its initial
        // value and the later checks go by that.
        if (lower(cls[0]) && lower(cls[1]))
            r.above = false;
        else if (upper(cls[0]) && upper(cls[1]))
            r.above = true;
        else
            r.problems.push_back("path words " + Hex2(cls[0]) + "/" + Hex2(cls[1]) + " disagree on the band");
        const unsigned src = cls[r.port];
        const unsigned oth = cls[1 - r.port];
        if (src != (r.above ? 0x87u : 0x56u))
            r.problems.push_back("path word of the source port has class " + Hex2(src));
        // High gain shows in the class of the receiving port, never the driving one: 0x82 above,
        // 0x9A below.
        r.highGain = oth == (r.above ? 0x82u : 0x9Au);
        if (!r.highGain && oth != (r.above ? 0x86u : 0x56u))
            r.problems.push_back("path word of the receiving port has class " + Hex2(oth));
        const unsigned f1 = m_path[0] >> 6 & 3;
        const unsigned f2 = m_path[1] >> 6 & 3;
        // RF is off only for the exact pair 0 on port 1 and 3 on port 2 in bits 6 and 7; every
        // other pair counts as on.
        r.rfOn = !(f1 == 0 && f2 == 3);
        // Set when bit 13 differs between the two ports, whichever of them has it.
        r.solrPath = ((m_path[0] ^ m_path[1]) >> 13 & 1) != 0;

        if (!r.above) {
            // The five attenuator bits are stored in reverse order, so the result is 0 to 31.
            r.attenuation = Reverse5(m_path[r.port] & 0x1F);
        } else if (!m_vvaKnown[r.port][0] || !m_vvaKnown[r.port][1]) {
            r.problems.push_back("VVA of the source port never set");
        } else {
            const uint16_t first = m_vva[r.port][0];
            const uint16_t second = m_vva[r.port][1];
            // The first value covers the lower half of the range, and the second continues only
            // once the first is at its limit. 32768 alone gives 0.25; 0xFFFF followed by 32768
            // gives 0.75.
            const double v = first == 0xFFFF ? 0.5 + second / 131072.0 : first / 131072.0;
            r.attenuation = LevelModel(v);
        }
    }

    // Frequencies.
    bool haveSource = false, haveLO = false;
    double srcOut = 0.0, loOut = 0.0;
    if (r.port >= 0) {
        const int s = r.port + 1;
        for (int i : {s, 0}) {
            const Synth& y = m_synth[i];
            if (!y.programmed)
                r.problems.push_back(std::string(kSynthName[i]) + " synthesizer not programmed since start-up");
            if (y.poweredDown)
                r.problems.push_back(std::string(kSynthName[i]) + " synthesizer is powered down");
        }
        // Both are worked out before either is tested, so one failing does not keep the other's
        // VCO from being recorded.
        haveSource = SynthOutput(s, r.sourceVCO, srcOut);
        haveLO = SynthOutput(0, r.loVCO, loOut);
    }
    if (haveSource && haveLO) {
        const double mult = r.above ? 4.0 : 1.0;
        r.rf = srcOut * mult;
        // In the upper band a source output of 5 GHz is an RF of 20 GHz. An LO output of 10.0005
        // GHz, halved and multiplied by four, is 20.001 GHz, an offset of +1 MHz.
        r.lo = loOut / (halfLO ? 2.0 : 1.0) * mult;
        r.ifOffset = r.lo - r.rf;
        // The order carries meaning: odd positions are the dodged offsets and the last two have
        // the LO below the RF.
        const double offsets[4] = {1e6, 0.95e6, -1e6, -0.95e6};
        int match = -1;
        for (int i = 0; i < 4; ++i)
            if (std::fabs(r.ifOffset - offsets[i]) <= kIFTolerance)
                match = i;
        if (match < 0) {
            r.problems.push_back("IF offset " + Num(r.ifOffset) + " Hz");
        } else {
            r.dodge = match == 1 || match == 3;
            r.lowSideLO = match >= 2;
        }
        auto inRange = [](double vco) { return vco >= kVCOMin && vco <= kVCOMax; };
        if (!inRange(r.sourceVCO))
            r.problems.push_back("source VCO at " + Num(r.sourceVCO) + " Hz");
        if (!inRange(r.loVCO)) {
            // Out only by the IF offset: the LO VCO at the RF itself would be inside.
            const double atRF = r.lo > 0.0 ? r.loVCO * r.rf / r.lo : 0.0;
            if (atRF >= kVCOMin - 1e3 && atRF <= kVCOMax + 1e3)  // rounding of the ratio
                r.vcoEdge = true;
            else
                r.problems.push_back("LO VCO at " + Num(r.loVCO) + " Hz");
        }
        // Gets the undivided-by-band synthesizer output, not the RF, since the register tables are
        // in those terms.
        Check2004(r.above, srcOut, r);
        Check2001(r.above, srcOut, r.port, r);
    } else if (r.port >= 0) {
        r.problems.push_back("synthesizer registers incomplete");
    }

    // Must be copied before the record is moved into the log, which leaves r without its contents.
    m_last = r;
    // With a limit of zero or less no log is kept, but m_last still holds the newest step.
    // Otherwise the oldest steps fall out at the front.
    if (m_logLimit > 0) {
        m_steps.push_back(std::move(r));
        while (static_cast<long>(m_steps.size()) > m_logLimit)
            m_steps.pop_front();
    }
}

} // namespace kvemu
