// Feeds arbitrary bytes as a firmware image to the image utilities: boot
// version, checksum check and store, serial placement.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vna_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> image(data, data + size);
    uint16_t version = 0;
    static_cast<void>(GetBootVersionFromFile(image, version));
    std::vector<uint8_t> copy = image;
    static_cast<void>(UpdateCheckSumImg(copy.data(), copy.size(), true));
    if (UpdateCheckSumImg(copy.data(), copy.size(), false) && !UpdateCheckSumImg(copy.data(), copy.size(), true))
        __builtin_trap(); // a stored checksum must verify
    copy = image;
    if (UpdateImgSerial(copy.data(), copy.size(), 12345678) && !UpdateCheckSumImg(copy.data(), copy.size(), true))
        __builtin_trap();
    return 0;
}
