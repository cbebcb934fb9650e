/*
 * Builds the fixed-size packets sent to the instrument. StartNewCommand appends a fully padded
 * command and the builders overwrite its leading words, so the list always holds whole commands
 * and unused words keep the pad value. Builders may follow one another within a command, since
 * each continues at the shared write index.
 */
#include "vna_command.h"

#include <array>
#include <cassert>
#include <cstring>

uint32_t PackOp(uint32_t opcode, uint32_t payload)
{
    assert(payload < 0x01000000);
    // PackOp(0x0A, 0xA50010) gives 0x0AA50010. A payload above 24 bits would carry into the
    // opcode.
    return (opcode << 24) + payload;
}

void PackCommandBytes(const uint32_t* words, uint8_t* out)
{
    // Once per step of every sweep: on a little-endian host the words are
    // already in the wire order.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "commands are packed as little-endian words");
    std::memcpy(out, words, CMD_BYTES);
}

void CommandList::Reserve(int commandCount)
{
    m_cmds.reserve(static_cast<size_t>(commandCount < 0 ? 0 : commandCount) * CMD_WORDS);
}

void CommandList::Clear()
{
    m_cmds.clear();
    m_writeIndex = 0;
}

void CommandList::StartNewCommand()
{
    // Copied whole from a padded packet: filling word by word costs more,
    // once per step of every plan.
    static const std::array<uint32_t, CMD_WORDS> kPadded = [] {
        std::array<uint32_t, CMD_WORDS> a;
        a.fill(CMD_PAD_WORD);
        return a;
    }();
    m_writeIndex = m_cmds.size();
    // Growing the list may move its storage, so pointers from GetCommand do not survive this call.
    m_cmds.insert(m_cmds.end(), kPadded.begin(), kPadded.end());
}

void CommandList::AddWords(const uint32_t* source, int count)
{
    assert(source != nullptr);
    // After Clear there is no room at all, so a command must be started before any words are
    // added.
    assert(count >= 0 && static_cast<size_t>(count) <= m_cmds.size() - m_writeIndex);
    std::memcpy(m_cmds.data() + m_writeIndex, source, static_cast<size_t>(count) * sizeof(uint32_t));
    m_writeIndex += static_cast<size_t>(count);
}

int CommandList::GetCommandCount() const
{
    assert(m_cmds.size() % CMD_WORDS == 0);
    return static_cast<int>(m_cmds.size() / CMD_WORDS);
}

const uint32_t* CommandList::GetCommand(int i) const
{
    assert(m_cmds.size() % CMD_WORDS == 0);
    assert(i >= 0 && i < GetCommandCount());
    return m_cmds.data() + static_cast<size_t>(i) * CMD_WORDS;
}

void CommandList::AddWriteFlashPage(uint16_t page, const uint8_t* data)
{
    assert(data != nullptr);
    uint32_t words[65];
    words[0] = PackOp(0xF1, 0xA50000u | page);
    // The page bytes go on the wire in order, so each word is read little-endian.
    for (int i = 0; i < 64; ++i) {
        const uint8_t* b = data + 4 * i;
        words[1 + i] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    AddWords(words, 65);
}

void CommandList::AddReadFlashPage(uint16_t page)
{
    AddWord(PackOp(0x0A, 0xA50000u | page));
}

void CommandList::AddClearFlash(uint16_t page)
{
    AddWord(PackOp(0xF1, 0xEE0000u | page));
}

void CommandList::AddAcquisitionType(bool enabled, int value)
{
    // The payload is value + 4 cut to 24 bits, so -1 is sent as 3; disabled sends 0.
    const uint32_t words[3] = {
        0x00000000u, CMD_MARKER_WORD,
        PackOp(0x06, enabled ? static_cast<uint32_t>(value + 4) & 0xFFFFFFu : 0u)};
    AddWords(words, 3);
}

void CommandList::AddClearFPGAProgram()
{
    AddWord(PackOp(0xF2, 0xEEEEEE));
}

void CommandList::AddWriteFPGAProgram(const uint8_t* data, int len)
{
    assert(len % 16 == 0);
    assert(data != nullptr || len == 0);
    // The header counts 16-byte blocks: 496 bytes give 31. With the header that is 125 words; 512
    // bytes would need 129 and no longer fit one command.
    AddWord(PackOp(0xF2, 0x110000u + static_cast<uint32_t>(len / 16)));
    for (int i = 0; i < len / 4; ++i) {
        const uint8_t* b = data + 4 * i;
        AddWord(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
}

void CommandList::AddFinalizeFPGAProgram()
{
    AddWord(PackOp(0xF2, 0xFF0000));
}
