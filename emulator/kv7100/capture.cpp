#include "instrument.h"

namespace kvemu {

// Deterministic stand-in for the receivers: 16-bit little-endian words, word m
// of capture c (counted from 1 since reset) holding (c & 0x7F) << 8 | (m & 0xFF),
// so a test can tell which capture landed in which receive.
void GenerateCapture(const InstrumentState& state, uint32_t blocks, std::vector<uint8_t>& out)
{
    const size_t words = size_t(blocks) * kBlockBytes / 2;
    out.resize(words * 2);
    const uint32_t high = static_cast<uint32_t>(state.captures & 0x7F) << 8;
    for (size_t m = 0; m < words; ++m) {
        const uint32_t v = high | (m & 0xFF);
        out[2 * m] = static_cast<uint8_t>(v);
        out[2 * m + 1] = static_cast<uint8_t>(v >> 8);
    }
}

} // namespace kvemu
