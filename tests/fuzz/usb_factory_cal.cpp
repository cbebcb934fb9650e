// The factory-calibration blob is read from the instrument's flash: its
// header (date, hash length, payload length) decides how much is read. Any
// header, and a flash that stops answering part-way, must give a status and
// never a read past the caller's buffer or the region.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "usb_device.h"
#include "vna_lib.h"

namespace {

constexpr size_t kChunk = 512;
// The fake flash answers at most this much beyond the first chunk: a longer
// blob meets a flash that stops answering.
constexpr size_t kAnswered = 64 * 1024;

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    usbfake::Device* d = &usbfake::Shared();
    static std::vector<uint8_t> buffer(size_t(FLASH_FACTORY_CAL_BYTES) + kChunk);
    // The header chunk, then the region's image: the input's first chunk
    // (blank where it is short), then the input again and again.
    static std::vector<uint8_t> stream(kChunk + kChunk + kAnswered);
    if (size == 0)
        return 0;

    uint8_t* const first = stream.data();
    uint8_t* const image = first + kChunk;
    std::memset(image, 0xFF, kChunk);
    std::memcpy(image, data, std::min(size, kChunk));
    uint8_t* const repeated = image + kChunk;
    size_t have = std::min(size, kAnswered);
    std::memcpy(repeated, data, have);
    while (have < kAnswered) {
        const size_t k = std::min(have, kAnswered - have);
        std::memcpy(repeated + have, repeated, k);
        have += k;
    }
    std::memcpy(first, image, kChunk);

    VNADevice& dev = *d->device;
    d->link->ResetStickyError();
    usbfake::SetStream(first, kChunk);
    bool present = false;
    unsigned long date = 0;
    if (FactoryCalGetDate(dev, present, date) != vnaNoError)
        return 0;

    // The read takes the first chunk for the header, then the region from
    // its start.
    usbfake::SetStream(stream.data(), stream.size());
    const VNAStatusCode s = FactoryCalRead(dev, buffer.data(), int(buffer.size()));
    if (s == vnaNoError) {
        // Only a header of the fixed hash length and a blob inside the
        // region is ever read.
        const uint64_t blob = FACTORY_CAL_HEADER_BYTES + uint64_t(Le32(first + 8)) + Le32(first + 12);
        if (!present || Le32(first + 8) != FACTORY_CAL_HASH_BYTES || blob > uint64_t(FLASH_FACTORY_CAL_BYTES))
            std::abort();
        if (std::memcmp(buffer.data(), first, kChunk) != 0)
            std::abort();
    }
    // A buffer too short for the blob is refused, not overrun.
    d->link->ResetStickyError();
    usbfake::SetStream(first, kChunk);
    static std::vector<uint8_t> small(kChunk);
    const VNAStatusCode t = FactoryCalRead(dev, small.data(), int(small.size()));
    (void)t;

    d->link->ResetStickyError();
    usbfake::SetStream(image, 4 * kChunk);
    bool firmware = false, vco = false, adjustment = false, factory = false;
    (void)HasFields(dev, firmware, vco, adjustment, factory);
    return 0;
}
