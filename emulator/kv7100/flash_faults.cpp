/*
 * Keeps sets of flash pages with switched-on faults and applies them to the instrument's reads and
 * erases, changing the caller's block or flash image in place.
 */
#include "flash_faults.h"

namespace kvemu {

// The names repeat those in Add, so a new fault belongs in both.
bool IsFlashFault(const std::string& name)
{
    return name == "flash_read_fail" || name == "flash_read_short" || name == "flash_read_corrupt"
           || name == "flash_erase_stuck";
}

bool FlashFaults::Add(const std::string& name, uint32_t page)
{
    if (name == "flash_read_fail")
        readFail.insert(page);
    else if (name == "flash_read_short")
        readShort.insert(page);
    else if (name == "flash_read_corrupt")
        readCorrupt.insert(page);
    else if (name == "flash_erase_stuck")
        eraseStuck.insert(page);
    else
        return false;
    return true;
}

bool ApplyFlashReadFaults(const FlashFaults& faults, uint32_t page, std::vector<uint8_t>& block, std::string& what)
{
    what.clear();
    // No reply outranks the other read faults; corruption and shortening can hit the same page
    // together.
    if (faults.readFail.count(page)) {
        what = "no reply";
        return false;
    }
    if (faults.readCorrupt.count(page) && !block.empty()) {
        block[0] = static_cast<uint8_t>(~block[0]);
        what = "corrupted";
    }
    if (faults.readShort.count(page)) {
        block.resize(block.size() / 2);
        what = what.empty() ? "short" : what + ", short";
    }
    return true;
}

bool ApplyFlashEraseFaults(const FlashFaults& faults, uint32_t page, std::vector<uint8_t>& flash, size_t pageBytes,
                           size_t sectorBytes)
{
    if (flash.empty())
        return false;
    // Addresses wrap at the flash size. With 512-byte pages and 4096-byte sectors, pages 8 to 15
    // share sector 1, so erasing by page 8 also leaves a stuck byte at page 9.
    const size_t sector = (size_t(page) * pageBytes % flash.size()) / sectorBytes;
    bool left = false;
    for (uint32_t stuck : faults.eraseStuck) {
        const size_t at = size_t(stuck) * pageBytes % flash.size();
        if (at / sectorBytes == sector) {
            flash[at] = 0x00;
            left = true;
        }
    }
    return left;
}

} // namespace kvemu
