#pragma once
// Command packets: every instruction to the instrument is one 128-word
// (512-byte) command on the command endpoint. CommandList accumulates whole
// commands; callers start each command with StartNewCommand and the Add*
// builders only write into the current one.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int CMD_WORDS = 128;
constexpr int CMD_BYTES = CMD_WORDS * 4;
constexpr uint32_t CMD_PAD_WORD = 0x00000001u;
constexpr uint32_t CMD_MARKER_WORD = 0xAAABACADu;

// opcode in bits 31..24, payload in bits 23..0
uint32_t PackOp(uint32_t opcode, uint32_t payload);

// Little-endian wire form of one command (CMD_BYTES bytes at `out`).
void PackCommandBytes(const uint32_t* words, uint8_t* out);

class CommandList
{
public:
    CommandList() = default;

    // Room for this many commands, so a large list is built without regrowing.
    void Reserve(int commandCount);
    // Empties the list and keeps its storage for the next one.
    void Clear();
    // Bytes of storage held.
    size_t CapacityBytes() const { return m_cmds.capacity() * sizeof(uint32_t); }
    // Appends 128 pad words and moves the write index to the first of them.
    void StartNewCommand();
    // Copies `count` words to the write index and advances it.
    void AddWords(const uint32_t* source, int count);

    int GetCommandCount() const;
    const uint32_t* GetCommand(int i) const;

    void AddWriteFlashPage(uint16_t page, const uint8_t* data); // 256 bytes
    void AddReadFlashPage(uint16_t page);
    void AddClearFlash(uint16_t page);
    void AddAcquisitionType(bool enabled, int value);
    void AddClearFPGAProgram();
    void AddWriteFPGAProgram(const uint8_t* data, int len); // len % 16 == 0
    void AddFinalizeFPGAProgram();

private:
    void AddWord(uint32_t w) { AddWords(&w, 1); }

    std::vector<uint32_t> m_cmds;
    size_t m_writeIndex = 0;
};
