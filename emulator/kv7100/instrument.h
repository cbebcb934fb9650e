#pragma once
// The emulated instrument behind the USB endpoints: it decodes each command
// received on the command endpoint word by word, keeps the flash, the
// environment state, the registers written and the FPGA recorder, and
// produces the replies (data blocks) that go out on the data endpoint.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "emu_config.h"
#include "flash_faults.h"
#include "receiver_model.h"
#include "step_decoder.h"

namespace kvemu {

constexpr size_t kFlashBytes = size_t(8) << 20; // 32768 pages of 256 bytes
constexpr size_t kPageBytes = 256;
constexpr size_t kSectorBytes = 1024 * kPageBytes;
constexpr size_t kBlockBytes = 512;
constexpr uint32_t kMarkerWord = 0xAAABACAD;

// Idle-control payloads of the 0xA9 word.
constexpr int kModeActive = 0x00;
constexpr int kModeIdle = 0x0A;
constexpr int kModeStartUp = 0x10;

struct FpgaRecorder
{
    std::vector<uint8_t> bytes; // program bytes since the last clear
    long blocks = 0;
    long clears = 0;
    bool finished = false;
};

// Everything a reply may depend on. The capture generator reads it.
struct InstrumentState
{
    std::vector<uint8_t> flash;
    uint32_t statusWord = 0;
    uint32_t firmware = 0;
    double temperature = 40.0; // degrees C reported in the status block
    double power = 12.0;       // watts reported in the status block
    int idleControl = -1;      // payload of the last 0xA9 word, -1 before the first
    int fanCode = 16;          // n of the last fan word (0..31)
    bool setpointWritten = false;
    int16_t setpointRaw = 0;   // degrees C x 16
    uint32_t acquisitionType = 0;
    int reference = 0;         // 1 after an external-reference word
    uint32_t timebaseDac = 0x8000;
    uint32_t readback = 0;     // word 80 of the status block
    // Last value per register, key = opcode << 16 | address.
    std::map<uint32_t, uint32_t> registers;
    uint64_t registerWrites = 0;
    uint64_t captures = 0;       // capture words seen (the current one included)
    uint64_t capturedBlocks = 0; // data blocks produced by captures
    uint32_t settle = 0;         // payload of the last settle word
    bool statusMark = true;      // false: the status block goes out without "AUXV"
    FpgaRecorder fpga;
    FlashFaults flashFaults;
};

struct Reply
{
    int64_t delayUs = 0; // after the command arrived
    int64_t costUs = 0;  // time the instrument spends making it (a capture)
    std::vector<uint8_t> bytes;
};

// Fills `out` with blocks x 512 bytes: what one capture word makes the
// instrument send. The single place where captured data is made.
void GenerateCapture(const InstrumentState& state, uint32_t blocks, std::vector<uint8_t>& out);

class Instrument
{
public:
    Instrument(const DeviceSpec& spec, const EmuConfig& config, std::vector<uint8_t> flashImage, int index = 0);

    // Runs the words of one command at virtual time nowUs (microseconds since
    // the instrument was switched on). Replies are appended in order; protocol
    // misuse is appended to `violations`. Returns a one-line summary.
    std::string Execute(const uint8_t* bytes, size_t length, int64_t nowUs, std::vector<Reply>& replies,
                        std::vector<std::string>& violations);

    std::vector<uint8_t> StatusBlock(int64_t nowUs) const;

    InstrumentState& State() { return m_st; }
    const InstrumentState& State() const { return m_st; }

    // Command log: every command received (raw) and the decoded operations.
    long CommandCount() const { return m_commandCount; }
    // Raw bytes of command `index` (0-based since reset); false once dropped.
    bool RawCommand(long index, std::vector<uint8_t>& out) const;
    const std::deque<std::string>& DecodedLog() const { return m_decoded; }
    // What each capture would measure (step_decoder.h).
    const StepDecoder& Steps() const { return m_stepDecoder; }
    ReceiverModel& Receivers() { return m_receivers; }

    void FlashRead(size_t offset, uint8_t* out, size_t len) const;
    void FlashWriteAnd(size_t offset, const uint8_t* data, size_t len);
    void FlashEraseSector(size_t offset);

private:
    struct Command;
    // One handler per command code (the word's top byte).
    using Handler = void (Instrument::*)(Command&);
    static const std::array<Handler, 256>& Handlers();
    void Note(Command& c, const std::string& s);
    void OnUnknown(Command& c);
    void OnNoOperation(Command& c);
    void OnMarker(Command& c);
    void OnSettle(Command& c);
    void OnSequencing(Command& c);
    void OnControl(Command& c);
    void OnAcquisitionType(Command& c);
    void OnCapture(Command& c);
    void OnStatusRequest(Command& c);
    void OnFlashRead(Command& c);
    void OnEnvironment(Command& c);
    void OnSynthesizer(Command& c);
    void OnTimebaseDac(Command& c);
    void OnAddressedRegister(Command& c);
    void OnPathWord(Command& c);
    void OnDeviceRegister(Command& c);
    void OnIdleControl(Command& c);
    void OnFlashProgram(Command& c);
    void OnFpga(Command& c);

    void WriteRegister(uint32_t opcode, uint32_t address, uint32_t value);
    void SynthReadback(uint32_t opcode, uint32_t reg);
    void Log(const std::string& line);
    uint32_t Reg(uint32_t opcode, uint32_t address, bool& present) const;

    InstrumentState m_st;
    long m_logLimit;
    long m_commandCount = 0;
    std::deque<std::vector<uint8_t>> m_raw;
    std::deque<std::string> m_decoded;
    StepDecoder m_stepDecoder;
    ReceiverModel m_receivers;
};

bool LoadFlashImage(const std::string& path, std::vector<uint8_t>& flash, std::string& error);

} // namespace kvemu
