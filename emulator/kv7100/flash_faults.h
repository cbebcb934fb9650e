#pragma once
// Flash faults by page number (KV7100_EMU_FAULTS "flash_*=P"): a read of page P
// that gets no reply, a short reply or other bytes, and an erase of the
// sector holding page P that leaves the first byte of P programmed. They hold
// until the next reset.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kvemu {

struct FlashFaults
{
    std::set<uint32_t> readFail;    // no reply: the receive times out
    std::set<uint32_t> readShort;   // half a block: a short packet
    std::set<uint32_t> readCorrupt; // the first byte inverted
    std::set<uint32_t> eraseStuck;  // the erase leaves 0x00 at the page's first byte

    // False when `name` is not a flash fault.
    bool Add(const std::string& name, uint32_t page);
};

bool IsFlashFault(const std::string& name);

// What a flash read of `page` answers: false for no reply at all; otherwise
// `block` (the page's 512 bytes) is cut short or changed as the faults say.
// `what` names the fault for the command log (empty when none applied).
bool ApplyFlashReadFaults(const FlashFaults& faults, uint32_t page, std::vector<uint8_t>& block, std::string& what);

// After the erase of the sector holding `page`: leaves the stuck bytes of
// that sector. Returns true when one was left.
bool ApplyFlashEraseFaults(const FlashFaults& faults, uint32_t page, std::vector<uint8_t>& flash, size_t pageBytes,
                           size_t sectorBytes);

} // namespace kvemu
