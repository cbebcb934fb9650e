#include "instrument.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvemu {

namespace {

constexpr int64_t kReplyLatencyUs = 100; // command decoded until the first reply byte
constexpr int64_t kBlockTimeUs = 64;     // one 512-byte capture block: 32 samples at 500 kS/s, 256 at 4 MS/s
constexpr int64_t kSettleUnitUs = 20;    // per count in the low byte of the settle word

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v)
{
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

bool LoadFlashImage(const std::string& path, std::vector<uint8_t>& flash, std::string& error)
{
    flash.assign(kFlashBytes, 0xFF);
    if (path.empty())
        return true;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open flash image '" + path + "'";
        return false;
    }
    const size_t n = std::fread(flash.data(), 1, kFlashBytes, f);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        error = "cannot read flash image '" + path + "'";
        return false;
    }
    static_cast<void>(n); // a shorter image leaves the rest erased
    return true;
}

Instrument::Instrument(const DeviceSpec& spec, const EmuConfig& config, std::vector<uint8_t> flashImage, int index)
    : logLimit(config.logLimit)
    , receivers(config, spec, index)
{
    stepDecoder.SetLogLimit(config.logLimit);
    st.flash = std::move(flashImage);
    st.firmware = spec.hasFirmware ? spec.firmware : config.firmware;
    st.temperature = config.temperature;
    st.power = config.power;
}

void Instrument::Log(const std::string& line)
{
    if (logLimit <= 0)
        return;
    decoded.push_back("cmd " + std::to_string(commandCount - 1) + ": " + line);
    while (static_cast<long>(decoded.size()) > logLimit)
        decoded.pop_front();
}

bool Instrument::RawCommand(long index, std::vector<uint8_t>& out) const
{
    const long first = commandCount - static_cast<long>(raw.size());
    if (index < first || index >= commandCount)
        return false;
    out = raw[static_cast<size_t>(index - first)];
    return true;
}

void Instrument::FlashRead(size_t offset, uint8_t* out, size_t len) const
{
    for (size_t i = 0; i < len; ++i)
        out[i] = st.flash[(offset + i) % kFlashBytes];
}

void Instrument::FlashWriteAnd(size_t offset, const uint8_t* data, size_t len)
{
    // NOR flash: programming can only clear bits.
    for (size_t i = 0; i < len; ++i)
        st.flash[(offset + i) % kFlashBytes] &= data[i];
}

void Instrument::FlashEraseSector(size_t offset)
{
    const size_t start = (offset % kFlashBytes) / kSectorBytes * kSectorBytes;
    std::memset(st.flash.data() + start, 0xFF, kSectorBytes);
}

void Instrument::WriteRegister(uint32_t opcode, uint32_t address, uint32_t value)
{
    // Register words land here; a model of the RF path reads them back from
    // the state when a capture is made.
    st.registers[opcode << 16 | address] = value;
    ++st.registerWrites;
}

uint32_t Instrument::Reg(uint32_t opcode, uint32_t address, bool& present) const
{
    const auto it = st.registers.find(opcode << 16 | address);
    present = it != st.registers.end();
    return present ? it->second : 0;
}

void Instrument::SynthReadback(uint32_t opcode, uint32_t reg)
{
    // Read-back of VCO core (110), capacitor code (111) and DAC current (112):
    // answered from what was last programmed, in the per-unit table's word
    // format (core 26..24, capacitor 23..16, bias 8..0).
    if (reg < 110 || reg > 112)
        return;
    bool have = false;
    const uint32_t r20 = Reg(opcode, 20, have);
    const uint32_t core = (r20 >> 11) & 0x7;
    uint32_t cap = Reg(opcode, 19, have) & 0xFF;
    if (!have)
        cap = (Reg(opcode, 78, have) >> 1) & 0xFF;
    uint32_t bias = Reg(opcode, 16, have) & 0x1FF;
    if (!have)
        bias = Reg(opcode, 17, have) & 0x1FF;
    st.readback = core << 24 | cap << 16 | bias;
}

std::vector<uint8_t> Instrument::StatusBlock(int64_t nowUs) const
{
    std::vector<uint8_t> b(kBlockBytes, 0);
    if (st.statusMark) {
        b[0] = 'A';
        b[1] = 'U';
        b[2] = 'X';
        b[3] = 'V';
    }
    Put32(b, 4, st.statusWord);
    Put32(b, 8, st.firmware);
    // seconds since boot = counter x 85 / 1000
    Put32(b, 20, static_cast<uint32_t>(nowUs / 85000));
    // watts = (a / 333.3) x (b / 200)
    long a = std::lround(st.power * 333.3);
    a = a > 32767 ? 32767 : (a < 0 ? 0 : a);
    Put16(b, 34, static_cast<uint16_t>(a));
    Put16(b, 38, 200);
    // degrees = t / 16; a negative reading is sent as t + 8192
    long t = std::lround(st.temperature * 16.0);
    if (t < 0)
        t += 8192;
    Put16(b, 40, static_cast<uint16_t>(t));
    // percent = (f - 32) / 31 x 100
    Put32(b, 48, static_cast<uint32_t>(st.fanCode + 32));
    Put32(b, 320, st.readback);
    return b;
}

std::string Instrument::Execute(const uint8_t* bytes, size_t length, int64_t nowUs, std::vector<Reply>& replies,
                                std::vector<std::string>& violations)
{
    ++commandCount;
    if (logLimit > 0) {
        raw.emplace_back(bytes, bytes + length);
        while (static_cast<long>(raw.size()) > logLimit)
            raw.pop_front();
    }
    const std::string where = "command " + std::to_string(commandCount - 1);
    if (length != kBlockBytes)
        violations.push_back(where + ": " + std::to_string(length) + " bytes, a command is 512");

    const size_t n = length / 4;
    std::vector<uint32_t> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = Le32(bytes + 4 * i);

    std::string summary;
    long registerWords = 0;
    int64_t replyAt = kReplyLatencyUs;
    auto note = [&](const std::string& s) {
        Log(s);
        summary += summary.empty() ? s : ", " + s;
    };
    auto unknown = [&](size_t i) {
        violations.push_back(where + ": unknown word " + Hex(w[i]) + " at word " + std::to_string(i));
        note("unknown " + Hex(w[i]));
    };
    auto reply = [&](std::vector<uint8_t> data, int64_t cost) {
        replyAt += cost;
        replies.push_back(Reply{replyAt, cost, std::move(data)});
    };

    for (size_t i = 0; i < n; ++i) {
        const uint32_t word = w[i];
        if (stepDecoder.Word(word) && stepDecoder.ReceiverSeen()) {
            for (const std::string& p : stepDecoder.Last().problems)
                violations.push_back(where + ": step " + std::to_string(stepDecoder.Last().index) + ": " + p);
        }
        const uint32_t op = word >> 24;
        const uint32_t pl = word & 0xFFFFFF;
        const uint32_t sub = pl >> 16;
        switch (op) {
        case 0x00:
            if (pl > 1)
                unknown(i);
            break;
        case 0xAA:
            if (word != kMarkerWord)
                unknown(i);
            break;
        case 0x01: // settle
            st.settle = pl;
            break;
        case 0x02: // sequencing
        case 0x07:
            break;
        case 0x04:
            if (sub == 0x01) {
                WriteRegister(op, sub, pl & 0xFFFF);
                ++registerWords;
            } else if (sub == 0x03) {
                st.reference = (pl & 1) ? 1 : 0;
                WriteRegister(op, sub, pl & 0xFFFF);
                note(std::string("reference ") + (st.reference ? "external" : "internal"));
            } else {
                unknown(i);
            }
            break;
        case 0x06:
            st.acquisitionType = pl;
            note("acquisition-type " + std::to_string(pl));
            break;
        case 0x08: {
            ++st.captures;
            st.capturedBlocks += pl;
            std::vector<uint8_t> data;
            if (stepDecoder.ReceiverSeen())
                receivers.Capture(st.acquisitionType, stepDecoder.Last(), pl, data, violations);
            else
                GenerateCapture(st, pl, data); // a raw capture outside any measurement step
            reply(std::move(data), int64_t(st.settle & 0xFF) * kSettleUnitUs + kBlockTimeUs * int64_t(pl));
            note("capture " + std::to_string(pl));
            break;
        }
        case 0x09:
            if (pl != 0) {
                unknown(i);
                break;
            }
            reply(StatusBlock(nowUs), 0);
            note("status-request");
            break;
        case 0x0A:
            if (sub != 0xA5) {
                unknown(i);
                break;
            }
            {
                const uint32_t page = pl & 0xFFFF;
                std::vector<uint8_t> data(kBlockBytes);
                FlashRead(size_t(page) * kPageBytes, data.data(), data.size());
                std::string fault;
                if (ApplyFlashReadFaults(st.flashFaults, page, data, fault))
                    reply(std::move(data), 0);
                note("flash-read " + std::to_string(page) + (fault.empty() ? "" : " (" + fault + ")"));
            }
            break;
        case 0x0F:
            if (sub == 0x00) {
                st.setpointWritten = true;
                st.setpointRaw = static_cast<int16_t>(pl & 0xFFFF);
                note("setpoint " + std::to_string(st.setpointRaw));
            } else if (sub >= 0x20 && sub <= 0x3F && (pl & 0xFFFF) == 0) {
                st.fanCode = static_cast<int>(sub - 0x20);
                note("fan " + std::to_string(st.fanCode));
            } else {
                unknown(i);
            }
            break;
        case 0x10: // synthesizers: LO, port-1 source, port-2 source
        case 0x11:
        case 0x21:
            if (sub & 0x80)
                SynthReadback(op, sub & 0x7F);
            else
                WriteRegister(op, sub, pl & 0xFFFF);
            ++registerWords;
            break;
        case 0x12:
            st.timebaseDac = pl & 0xFFFF;
            WriteRegister(op, 0, pl & 0xFFFF);
            note("timebase-dac " + std::to_string(st.timebaseDac));
            break;
        case 0x13: // VVA DACs
        case 0x23:
            WriteRegister(op, sub, pl & 0xFFFF);
            ++registerWords;
            break;
        case 0x15: // path words
        case 0x25:
            WriteRegister(op, 0, pl);
            ++registerWords;
            break;
        case 0x16: // "2001", "2004" and "5960" devices: address 23..8, value 7..0
        case 0x26:
        case 0x17:
        case 0x18:
        case 0x19:
        case 0x29:
            WriteRegister(op, pl >> 8, pl & 0xFF);
            ++registerWords;
            break;
        case 0xA9:
            if (pl != kModeActive && pl != kModeIdle && pl != kModeStartUp) {
                unknown(i);
                break;
            }
            st.idleControl = static_cast<int>(pl);
            note(pl == kModeActive ? "active" : pl == kModeIdle ? "idle" : "start-up");
            break;
        case 0xF1:
            if (sub == 0xA5) {
                const size_t page = pl & 0xFFFF;
                uint8_t data[kPageBytes];
                std::memset(data, 0xFF, sizeof data);
                const size_t have = (n - i - 1) * 4;
                if (have < kPageBytes)
                    violations.push_back(where + ": flash page write cut short at word " + std::to_string(i));
                const size_t take = have < kPageBytes ? have : kPageBytes;
                std::memcpy(data, bytes + 4 * (i + 1), take);
                FlashWriteAnd(page * kPageBytes, data, take);
                i += take / 4;
                note("flash-write " + std::to_string(page));
            } else if (sub == 0xEE) {
                const size_t page = pl & 0xFFFF;
                FlashEraseSector(page * kPageBytes);
                const bool stuck = ApplyFlashEraseFaults(st.flashFaults, uint32_t(page), st.flash, kPageBytes,
                                                         kSectorBytes);
                note("flash-erase " + std::to_string(page) + (stuck ? " (leaves data)" : ""));
            } else {
                unknown(i);
            }
            break;
        case 0xF2:
            if (pl == 0xEEEEEE) {
                st.fpga.bytes.clear();
                st.fpga.finished = false;
                ++st.fpga.clears;
                note("fpga-clear");
            } else if (sub == 0x11) {
                size_t words = size_t(pl & 0xFFFF) * 4;
                if (words > n - i - 1) {
                    violations.push_back(where + ": FPGA block longer than the command at word "
                                         + std::to_string(i));
                    words = n - i - 1;
                }
                st.fpga.bytes.insert(st.fpga.bytes.end(), bytes + 4 * (i + 1), bytes + 4 * (i + 1 + words));
                ++st.fpga.blocks;
                i += words;
                note("fpga-block " + std::to_string(words * 4));
            } else if (pl == 0xFF0000) {
                st.fpga.finished = true;
                note("fpga-finish");
            } else {
                unknown(i);
            }
            break;
        default:
            unknown(i);
            break;
        }
    }
    if (registerWords > 0)
        summary += (summary.empty() ? "" : ", ") + std::string("register words ") + std::to_string(registerWords);
    return summary.empty() ? std::string("no operation") : summary;
}

} // namespace kvemu
