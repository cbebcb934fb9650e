// The synthesizer table and the adjustment data are read from the
// instrument's flash at open: any contents must load without a crash, and
// the lookups and command words built from them must stay defined. The
// first byte says which of the two images carries its valid magic number;
// the rest fills both images, repeated.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "usb_device.h"

namespace {

constexpr size_t kChunk = 512;
constexpr size_t kTableChunks = 32;       // the synthesizer table
constexpr size_t kAdjustmentChunks = 480; // the adjustment block

void Fill(std::vector<uint8_t>& out, size_t bytes, uint32_t magic, bool withMagic, const uint8_t* p, size_t n,
          size_t shift)
{
    const size_t start = out.size();
    out.resize(start + bytes, 0xFF);
    if (n > 0) {
        // p rotated by shift, then doubled until the image is full.
        size_t have = 0;
        for (size_t part : {n - shift % n, shift % n}) {
            const size_t from = part == n - shift % n ? shift % n : 0;
            const size_t k = std::min(part, bytes - have);
            std::memcpy(out.data() + start + have, p + from, k);
            have += k;
        }
        while (have < bytes) {
            const size_t k = std::min(have, bytes - have);
            std::memcpy(out.data() + start + have, out.data() + start, k);
            have += k;
        }
    }
    if (withMagic)
        std::memcpy(out.data() + start, &magic, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const uint8_t* p = data + 1;
    const size_t n = size - 1;

    static std::vector<uint8_t> stream;
    stream.clear();
    Fill(stream, kTableChunks * kChunk, 0x67676767u, flags & 1, p, n, 0);
    Fill(stream, kAdjustmentChunks * kChunk, 0x87878787u, flags & 2, p, n, n / 2);
    usbfake::SetStream(stream.data(), stream.size());

    // What one input loads must not leak into the next. An image with its
    // magic number replaces all the device held of it, one without leaves
    // it as it was: so each combination of the two has a device of its own,
    // and a device that never meets a valid image keeps its defaults.
    static std::array<std::unique_ptr<usbfake::Device>, 4> devices;
    std::unique_ptr<usbfake::Device>& d = devices[flags & 3];
    if (!d && !(d = usbfake::Connect()))
        std::abort();
    d->link->ResetStickyError();
    VNADevice& dev = *d->device;
    if (dev.ReadCalibrationData() != vnaNoError)
        return 0;

    for (int port = 0; port < 2; ++port)
        for (double hz : {40e6, 4.95e9, 9.99e9, 10e9, 25e9, 36.5e9, 40e9})
            for (int atten : {0, 7, 30}) {
                float dBm = 0;
                dev.EstimatePowerFromAtten(port, hz, atten, &dBm);
            }

    // Sweeps at a target level use the adjustment data for every point; the
    // command words use the synthesizer table and the gain tables.
    usbfake::SetStream(nullptr, 0);
    d->link->ResetStickyError();
    dev.SetSweepStartStop(40e6, 40e9);
    dev.SetSweepPoints(41);
    dev.SetSweepPorts(true, true);
    dev.SetSweepHDR(true, (flags & 4) != 0);
    dev.SetSweepLevel((flags & 8) ? -35.0 : 0.0);
    (void)dev.Configure();
    d->link->ResetStickyError();
    (void)dev.SetGenerator(flags & 16 ? 1 : 0, 20e9, flags >> 5);
    return 0;
}
