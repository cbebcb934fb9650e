/*
 * Runs command blocks as a sequence of little-endian 32-bit words. Execute wraps the bytes in a
 * Command and passes each word at hand to the step decoder, then to the handler its top byte
 * selects from a table. Handlers change the state that persists between commands, add timed
 * replies, and may move the word index past data that belongs to them. A capture therefore depends
 * on the settle time, acquisition type and step set by earlier words.
 */
#include "instrument.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kvemu {

namespace {

constexpr int64_t kReplyLatencyUs = 100; // command decoded until the first reply byte
constexpr int64_t kBlockTimeUs = 64;     // one 512-byte capture block: 32 samples at 500 kS/s, 256 at 4 MS/s
constexpr int64_t kSettleUnitUs = 20;    // per count in the low byte of the settle word

// Built byte by byte, so the host's byte order does not matter: 78 56 34 12 gives 0x12345678.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Does not grow the buffer; the caller provides four bytes from `off` on.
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

// Starts from erased flash, which is also the result for an empty path. Bytes past kFlashBytes in
// a longer file are not read. On success the vector has the full flash size, which the wrapping
// accesses of Instrument rely on.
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
    // Tells a failed read from a file that is merely short, and has to be asked before the file is
    // closed.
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
    : m_logLimit(config.logLimit)
    , m_receivers(config, spec, index)
{
    m_stepDecoder.SetLogLimit(config.logLimit);
    m_st.flash = std::move(flashImage);
    // A firmware value given for the device takes precedence over the common one.
    m_st.firmware = spec.hasFirmware ? spec.firmware : config.firmware;
    m_st.temperature = config.temperature;
    m_st.power = config.power;
}

// Execute has already counted the running command, hence the minus one. The limit applies to
// lines, not commands, and a limit of 0 or less turns the log off.
void Instrument::Log(const std::string& line)
{
    if (m_logLimit <= 0)
        return;
    m_decoded.push_back("cmd " + std::to_string(m_commandCount - 1) + ": " + line);
    while (static_cast<long>(m_decoded.size()) > m_logLimit)
        m_decoded.pop_front();
}

// Only the newest commands are kept. With 10 commands run and 4 kept, the first one held is 6, and
// index 7 is found at m_raw[1]. With logging off nothing is held and the result is false.
bool Instrument::RawCommand(long index, std::vector<uint8_t>& out) const
{
    const long first = m_commandCount - static_cast<long>(m_raw.size());
    if (index < first || index >= m_commandCount)
        return false;
    out = m_raw[static_cast<size_t>(index - first)];
    return true;
}

// Reading past the end of the flash continues at its start.
void Instrument::FlashRead(size_t offset, uint8_t* out, size_t len) const
{
    for (size_t i = 0; i < len; ++i)
        out[i] = m_st.flash[(offset + i) % kFlashBytes];
}

void Instrument::FlashWriteAnd(size_t offset, const uint8_t* data, size_t len)
{
    // NOR flash: programming can only clear bits.
    for (size_t i = 0; i < len; ++i)
        m_st.flash[(offset + i) % kFlashBytes] &= data[i];
}

void Instrument::FlashEraseSector(size_t offset)
{
    // Rounds down to the start of the sector, so an offset anywhere inside it erases the whole
    // sector.
    const size_t start = (offset % kFlashBytes) / kSectorBytes * kSectorBytes;
    std::memset(m_st.flash.data() + start, 0xFF, kSectorBytes);
}

// The key joins opcode and address, so equal addresses under different opcodes stay apart: opcode
// 0x10 and address 19 give 0x100013. The address must fit in 16 bits. A later write replaces the
// earlier value.
void Instrument::WriteRegister(uint32_t opcode, uint32_t address, uint32_t value)
{
    // Register words land here; a model of the RF path reads them back from
    // the state when a capture is made.
    m_st.registers[opcode << 16 | address] = value;
    ++m_st.registerWrites;
}

// A register that was never written reads as 0; `present` tells it from one written with 0.
uint32_t Instrument::Reg(uint32_t opcode, uint32_t address, bool& present) const
{
    const auto it = m_st.registers.find(opcode << 16 | address);
    present = it != m_st.registers.end();
    return present ? it->second : 0;
}

void Instrument::SynthReadback(uint32_t opcode, uint32_t reg)
{
    // Read-back of VCO core (110), capacitor code (111) and DAC current (112):
    // answered from what was last programmed, in the per-unit table's word
    // format (core 26..24, capacitor 23..16, bias 8..0).
    if (reg < 110 || reg > 112)
        return;
    // `have` is overwritten by each lookup, so a test of it refers to the Reg call just before.
    bool have = false;
    const uint32_t r20 = Reg(opcode, 20, have);
    const uint32_t core = (r20 >> 11) & 0x7;
    // The code comes from the low byte of register 19 or, if that was never written, from bits
    // 8..1 of register 78.
    uint32_t cap = Reg(opcode, 19, have) & 0xFF;
    if (!have)
        cap = (Reg(opcode, 78, have) >> 1) & 0xFF;
    // Register 16 is preferred, with register 17 as the fallback; both hold the value in their low
    // 9 bits.
    uint32_t bias = Reg(opcode, 16, have) & 0x1FF;
    if (!have)
        bias = Reg(opcode, 17, have) & 0x1FF;
    // Core 3, capacitor 0x80 and bias 0x12C give 0x0380012C. The same word answers all three
    // registers, and it reaches the host in the next status block.
    m_st.readback = core << 24 | cap << 16 | bias;
}

std::vector<uint8_t> Instrument::StatusBlock(int64_t nowUs) const
{
    // Fields not set below are sent as zero.
    std::vector<uint8_t> b(kBlockBytes, 0);
    if (m_st.statusMark) {
        b[0] = 'A';
        b[1] = 'U';
        b[2] = 'X';
        b[3] = 'V';
    }
    Put32(b, 4, m_st.statusWord);
    Put32(b, 8, m_st.firmware);
    // seconds since boot = counter x 85 / 1000
    Put32(b, 20, static_cast<uint32_t>(nowUs / 85000));
    // watts = (a / 333.3) x (b / 200)
    long a = std::lround(m_st.power * 333.3);
    // Limited to the positive range of a signed 16-bit value. With the second factor fixed at 200,
    // 1.5 W is sent as 500, and the largest value that can be shown is about 98.3 W.
    a = a > 32767 ? 32767 : (a < 0 ? 0 : a);
    Put16(b, 34, static_cast<uint16_t>(a));
    Put16(b, 38, 200);
    // degrees = t / 16; a negative reading is sent as t + 8192
    long t = std::lround(m_st.temperature * 16.0);
    // -2.5 degrees is -40 sixteenths and is sent as 8152.
    if (t < 0)
        t += 8192;
    Put16(b, 40, static_cast<uint16_t>(t));
    // percent = (f - 32) / 31 x 100
    Put32(b, 48, static_cast<uint32_t>(m_st.fanCode + 32));
    Put32(b, 320, m_st.readback);
    return b;
}

// One command being run: its words, the word at hand, and what the command
// has produced so far.
struct Instrument::Command
{
    // Up to three bytes after the last whole word are left out. The command bytes, replies and
    // violations are referred to and not copied, so they have to outlive this object.
    Command(const uint8_t* commandBytes, size_t length, int64_t now, std::vector<Reply>& out,
            std::vector<std::string>& problems, std::string name)
        : bytes(commandBytes), words(length / 4), nowUs(now), replies(out), violations(problems),
          where(std::move(name))
    {
        for (size_t k = 0; k < words.size(); ++k)
            words[k] = Le32(bytes + 4 * k);
    }

    const uint8_t* bytes;
    std::vector<uint32_t> words;
    size_t i = 0; // the word at hand; a handler that takes the words after it moves it on
    int64_t nowUs;
    std::vector<Reply>& replies;
    std::vector<std::string>& violations;
    std::string where; // "command N", for violations
    std::string summary;
    long registerWords = 0;
    // Grows with each reply, so later replies of the same command start after the earlier ones.
    int64_t replyAt = kReplyLatencyUs;

    uint32_t Word() const { return words[i]; }
    // The word 0x10130045 splits into opcode 0x10, payload 0x130045 and sub-field 0x13.
    uint32_t Payload() const { return Word() & 0xFFFFFF; }
    uint32_t Sub() const { return Payload() >> 16; }
    // Holds only while `i` points at a word; at the end of the list the subtraction would wrap
    // around.
    size_t WordsAfter() const { return words.size() - i - 1; }
    const uint8_t* BytesAfter() const { return bytes + 4 * (i + 1); }

    void Violation(const std::string& what) { violations.push_back(where + ": " + what); }
    // Two replies costing 6400 us each get delays of 6500 and 12900. The cost travels along so
    // that Submit can also place the reply behind those queued by earlier commands.
    void Send(std::vector<uint8_t> data, int64_t costUs)
    {
        replyAt += costUs;
        replies.push_back(Reply{replyAt, costUs, std::move(data)});
    }
};

const std::array<Instrument::Handler, 256>& Instrument::Handlers()
{
    static const std::array<Handler, 256> table = [] {
        std::array<Handler, 256> t;
        // Filling the table first gives every possible top byte a handler, so Execute can call
        // through it without a check.
        t.fill(&Instrument::OnUnknown);
        t[0x00] = &Instrument::OnNoOperation;
        t[0xAA] = &Instrument::OnMarker;
        t[0x01] = &Instrument::OnSettle;
        t[0x02] = &Instrument::OnSequencing;
        t[0x07] = &Instrument::OnSequencing;
        t[0x04] = &Instrument::OnControl;
        t[0x06] = &Instrument::OnAcquisitionType;
        t[0x08] = &Instrument::OnCapture;
        t[0x09] = &Instrument::OnStatusRequest;
        t[0x0A] = &Instrument::OnFlashRead;
        t[0x0F] = &Instrument::OnEnvironment;
        for (int op : {0x10, 0x11, 0x21}) // LO, port-1 source, port-2 source
            t[size_t(op)] = &Instrument::OnSynthesizer;
        t[0x12] = &Instrument::OnTimebaseDac;
        for (int op : {0x13, 0x23}) // VVA DACs
            t[size_t(op)] = &Instrument::OnAddressedRegister;
        for (int op : {0x15, 0x25})
            t[size_t(op)] = &Instrument::OnPathWord;
        for (int op : {0x16, 0x26, 0x17, 0x18, 0x19, 0x29})
            t[size_t(op)] = &Instrument::OnDeviceRegister;
        t[0xA9] = &Instrument::OnIdleControl;
        t[0xF1] = &Instrument::OnFlashProgram;
        t[0xF2] = &Instrument::OnFpga;
        return t;
    }();
    return table;
}

// Puts the text in both the decoded log and the summary that Execute returns.
void Instrument::Note(Command& c, const std::string& s)
{
    Log(s);
    c.summary += c.summary.empty() ? s : ", " + s;
}

// Other handlers also come here for sub-fields or payloads they do not accept. The word is
// reported and the command goes on.
void Instrument::OnUnknown(Command& c)
{
    c.Violation("unknown word " + Hex(c.Word()) + " at word " + std::to_string(c.i));
    Note(c, "unknown " + Hex(c.Word()));
}

// Payloads 0 and 1 pass without a note.
void Instrument::OnNoOperation(Command& c)
{
    if (c.Payload() > 1)
        OnUnknown(c);
}

void Instrument::OnMarker(Command& c)
{
    if (c.Word() != kMarkerWord)
        OnUnknown(c);
}

// Stays in force for later commands; OnCapture uses only its low byte.
void Instrument::OnSettle(Command& c) { m_st.settle = c.Payload(); }

// Accepted without an effect on the state here; the step decoder has already been given the word.
void Instrument::OnSequencing(Command&) {}

void Instrument::OnControl(Command& c)
{
    const uint32_t op = c.Word() >> 24;
    if (c.Sub() == 0x01) {
        WriteRegister(op, c.Sub(), c.Payload() & 0xFFFF);
        ++c.registerWords;
    } else if (c.Sub() == 0x03) {
        // Bit 0 alone chooses the reference, while the low 16 bits are stored as the register
        // value.
        m_st.reference = (c.Payload() & 1) ? 1 : 0;
        WriteRegister(op, c.Sub(), c.Payload() & 0xFFFF);
        Note(c, std::string("reference ") + (m_st.reference ? "external" : "internal"));
    } else {
        OnUnknown(c);
    }
}

void Instrument::OnAcquisitionType(Command& c)
{
    m_st.acquisitionType = c.Payload();
    Note(c, "acquisition-type " + std::to_string(c.Payload()));
}

void Instrument::OnCapture(Command& c)
{
    const uint32_t blocks = c.Payload();
    ++m_st.captures;
    m_st.capturedBlocks += blocks;
    std::vector<uint8_t> data;
    // Once the decoder has seen a receiver, the data is made for its last step, and problems found
    // on the way are added to the command's violations.
    if (m_stepDecoder.ReceiverSeen())
        m_receivers.Capture(m_st.acquisitionType, m_stepDecoder.Last(), blocks, data, c.violations);
    else
        GenerateCapture(m_st, blocks, data); // a raw capture outside any measurement step
    // Settle time plus block time: a settle count of 50 and 100 blocks cost 1000 + 6400 = 7400 us.
    c.Send(std::move(data), int64_t(m_st.settle & 0xFF) * kSettleUnitUs + kBlockTimeUs * int64_t(blocks));
    Note(c, "capture " + std::to_string(blocks));
}

void Instrument::OnStatusRequest(Command& c)
{
    if (c.Payload() != 0) {
        OnUnknown(c);
        return;
    }
    c.Send(StatusBlock(c.nowUs), 0);
    Note(c, "status-request");
}

void Instrument::OnFlashRead(Command& c)
{
    if (c.Sub() != 0xA5) {
        OnUnknown(c);
        return;
    }
    const uint32_t page = c.Payload() & 0xFFFF;
    std::vector<uint8_t> data(kBlockBytes);
    FlashRead(size_t(page) * kPageBytes, data.data(), data.size());
    std::string fault;
    // When the fault says no reply, nothing is sent, and an IN transfer waiting for this page
    // stays without data. The read is noted either way.
    if (ApplyFlashReadFaults(m_st.flashFaults, page, data, fault))
        c.Send(std::move(data), 0);
    Note(c, "flash-read " + std::to_string(page) + (fault.empty() ? "" : " (" + fault + ")"));
}

void Instrument::OnEnvironment(Command& c)
{
    const uint32_t sub = c.Sub();
    if (sub == 0x00) {
        m_st.setpointWritten = true;
        // The low 16 bits are signed: 0xFFF6 is a setpoint of -10.
        m_st.setpointRaw = static_cast<int16_t>(c.Payload() & 0xFFFF);
        Note(c, "setpoint " + std::to_string(m_st.setpointRaw));
    } else if (sub >= 0x20 && sub <= 0x3F && (c.Payload() & 0xFFFF) == 0) {
        m_st.fanCode = static_cast<int>(sub - 0x20);
        Note(c, "fan " + std::to_string(m_st.fanCode));
    } else {
        OnUnknown(c);
    }
}

void Instrument::OnSynthesizer(Command& c)
{
    const uint32_t op = c.Word() >> 24;
    // Bit 7 of the sub-field marks a read: 0xEE asks for register 110. No reply is sent here; the
    // value waits in the state.
    if (c.Sub() & 0x80)
        SynthReadback(op, c.Sub() & 0x7F);
    else
        WriteRegister(op, c.Sub(), c.Payload() & 0xFFFF);
    ++c.registerWords;
}

void Instrument::OnTimebaseDac(Command& c)
{
    m_st.timebaseDac = c.Payload() & 0xFFFF;
    WriteRegister(c.Word() >> 24, 0, c.Payload() & 0xFFFF);
    Note(c, "timebase-dac " + std::to_string(m_st.timebaseDac));
}

void Instrument::OnAddressedRegister(Command& c)
{
    WriteRegister(c.Word() >> 24, c.Sub(), c.Payload() & 0xFFFF);
    ++c.registerWords;
}

void Instrument::OnPathWord(Command& c)
{
    // These words have no address field, so the whole 24-bit payload is the value and address 0
    // stands in.
    WriteRegister(c.Word() >> 24, 0, c.Payload());
    ++c.registerWords;
}

void Instrument::OnDeviceRegister(Command& c)
{
    // The "2001", "2004" and "5960" devices: address in bits 23..8, value in 7..0.
    WriteRegister(c.Word() >> 24, c.Payload() >> 8, c.Payload() & 0xFF);
    ++c.registerWords;
}

// Modes outside the three known ones leave the current mode as it was.
void Instrument::OnIdleControl(Command& c)
{
    const uint32_t mode = c.Payload();
    if (mode != kModeActive && mode != kModeIdle && mode != kModeStartUp) {
        OnUnknown(c);
        return;
    }
    m_st.idleControl = static_cast<int>(mode);
    Note(c, mode == kModeActive ? "active" : mode == kModeIdle ? "idle" : "start-up");
}

void Instrument::OnFlashProgram(Command& c)
{
    const size_t page = c.Payload() & 0xFFFF;
    if (c.Sub() == 0xA5) {
        uint8_t data[kPageBytes];
        std::memset(data, 0xFF, sizeof data);
        const size_t have = c.WordsAfter() * 4;
        if (have < kPageBytes)
            c.Violation("flash page write cut short at word " + std::to_string(c.i));
        // A write cut short is reported, but the bytes that are there are still programmed.
        const size_t take = have < kPageBytes ? have : kPageBytes;
        std::memcpy(data, c.BytesAfter(), take);
        FlashWriteAnd(page * kPageBytes, data, take);
        // Steps over the page data so that it is not run as commands. The loop in Execute then
        // moves past the last data word.
        c.i += take / 4;
        Note(c, "flash-write " + std::to_string(page));
    } else if (c.Sub() == 0xEE) {
        FlashEraseSector(page * kPageBytes);
        // Has to follow the erase, which would otherwise set the stuck bytes back to 0xFF.
        const bool stuck = ApplyFlashEraseFaults(m_st.flashFaults, uint32_t(page), m_st.flash, kPageBytes, kSectorBytes);
        Note(c, "flash-erase " + std::to_string(page) + (stuck ? " (leaves data)" : ""));
    } else {
        OnUnknown(c);
    }
}

void Instrument::OnFpga(Command& c)
{
    const uint32_t pl = c.Payload();
    if (pl == 0xEEEEEE) {
        m_st.fpga.bytes.clear();
        m_st.fpga.finished = false;
        ++m_st.fpga.clears;
        Note(c, "fpga-clear");
    } else if (c.Sub() == 0x11) {
        // The count is in units of four words: payload 0x110008 announces 32 words, or 128 bytes.
        size_t words = size_t(pl & 0xFFFF) * 4;
        if (words > c.WordsAfter()) {
            c.Violation("FPGA block longer than the command at word " + std::to_string(c.i));
            // Cutting the count keeps the copy inside the command's bytes.
            words = c.WordsAfter();
        }
        // Blocks are appended in order of arrival until a clear word empties the collection.
        m_st.fpga.bytes.insert(m_st.fpga.bytes.end(), c.BytesAfter(), c.BytesAfter() + 4 * words);
        ++m_st.fpga.blocks;
        c.i += words;
        Note(c, "fpga-block " + std::to_string(words * 4));
    } else if (pl == 0xFF0000) {
        m_st.fpga.finished = true;
        Note(c, "fpga-finish");
    } else {
        OnUnknown(c);
    }
}

std::string Instrument::Execute(const uint8_t* bytes, size_t length, int64_t nowUs, std::vector<Reply>& replies,
                                std::vector<std::string>& violations)
{
    // Counted first, so that the running command has the zero-based number m_commandCount - 1 in
    // the log and in violations.
    ++m_commandCount;
    if (m_logLimit > 0) {
        m_raw.emplace_back(bytes, bytes + length);
        while (static_cast<long>(m_raw.size()) > m_logLimit)
            m_raw.pop_front();
    }
    Command c(bytes, length, nowUs, replies, violations, "command " + std::to_string(m_commandCount - 1));
    // A wrong length is only reported; the words that are there still run.
    if (length != kBlockBytes)
        c.Violation(std::to_string(length) + " bytes, a command is 512");

    // A handler that consumes data words leaves `i` on the last of them, so neither the decoder
    // nor a handler sees them as commands.
    for (; c.i < c.words.size(); ++c.i) {
        // The decoder gets the word before its handler does, so a capture word finds the step
        // already brought up to date.
        if (m_stepDecoder.Word(c.Word()) && m_stepDecoder.ReceiverSeen()) {
            for (const std::string& p : m_stepDecoder.Last().problems)
                c.Violation("step " + std::to_string(m_stepDecoder.Last().index) + ": " + p);
        }
        (this->*Handlers()[c.Word() >> 24])(c);
    }
    // Register words are summed up in one count instead of being listed singly.
    if (c.registerWords > 0)
        c.summary += (c.summary.empty() ? "" : ", ") + std::string("register words ") + std::to_string(c.registerWords);
    return c.summary.empty() ? std::string("no operation") : c.summary;
}

} // namespace kvemu
