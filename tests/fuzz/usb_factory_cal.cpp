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
    if (size == 0)
        return 0;

    // The region's image: the input's first chunk (blank where it is short),
    // then the input again and again.
    std::vector<uint8_t> image(kChunk, 0xFF);
    std::memcpy(image.data(), data, std::min(size, kChunk));
    while (image.size() < kChunk + kAnswered)
        image.insert(image.end(), data, data + std::min(size, kChunk + kAnswered - image.size()));
    const std::vector<uint8_t> first(image.begin(), image.begin() + kChunk);

    VNADevice& dev = *d->device;
    d->link->ResetStickyError();
    usbfake::SetStream(first);
    bool present = false;
    unsigned long date = 0;
    if (FactoryCalGetDate(dev, present, date) != vnaNoError)
        return 0;

    // The read takes the first chunk for the header, then the region from
    // its start.
    std::vector<uint8_t> stream = first;
    stream.insert(stream.end(), image.begin(), image.end());
    usbfake::SetStream(std::move(stream));
    const VNAStatusCode s = FactoryCalRead(dev, buffer.data(), int(buffer.size()));
    if (s == vnaNoError) {
        // Only a header of the fixed hash length and a blob inside the
        // region is ever read.
        const uint64_t blob = FACTORY_CAL_HEADER_BYTES + uint64_t(Le32(first.data() + 8)) + Le32(first.data() + 12);
        if (!present || Le32(first.data() + 8) != FACTORY_CAL_HASH_BYTES || blob > uint64_t(FLASH_FACTORY_CAL_BYTES))
            std::abort();
        if (std::memcmp(buffer.data(), first.data(), kChunk) != 0)
            std::abort();
    }
    // A buffer too short for the blob is refused, not overrun.
    d->link->ResetStickyError();
    usbfake::SetStream(first);
    static std::vector<uint8_t> small(kChunk);
    const VNAStatusCode t = FactoryCalRead(dev, small.data(), int(small.size()));
    (void)t;

    d->link->ResetStickyError();
    usbfake::SetStream(std::vector<uint8_t>(image.begin(), image.begin() + 4 * kChunk));
    bool firmware = false, vco = false, adjustment = false, factory = false;
    (void)HasFields(dev, firmware, vco, adjustment, factory);
    return 0;
}
