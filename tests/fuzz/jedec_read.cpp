// Feeds arbitrary bytes to the bring-up harness's JEDEC fuse-list reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bringup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::FILE* f = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    const bringup::JedecFuses fuses = bringup::ReadJedecFuses(f);
    std::fclose(f);
    // Fuses are handed out only with a checked, non-empty list.
    if (fuses.ok == fuses.bytes.empty())
        __builtin_trap();
    return 0;
}
