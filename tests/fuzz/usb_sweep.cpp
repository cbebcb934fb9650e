// The data blocks of a sweep come from the bus. The first four bytes choose
// the sweep (kind, points, steps per point, ports, blocks per step, how often
// the rest repeats); the rest is the stream of blocks, repeated. Whatever
// arrives, the sweep must end, write only inside the caller's arrays and
// count no more points than it has.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "usb_device.h"

namespace {

// 32 points of at most 1024 IF samples.
constexpr size_t kMaxPerArray = 32 * 1024;
constexpr size_t kGap = 4; // elements between two arrays

// The caller's output arrays, allocated once. Only the arrays an input asks
// for are addressable, each exactly as long as asked, so a write past one
// is caught as it would be past an array of its own.
class OutputArrays {
public:
    OutputArrays()
        : m_pool(VNA_SWEEP_OUTPUTS * (kMaxPerArray + kGap))
    {
        ASAN_POISON_MEMORY_REGION(m_pool.data(), m_pool.size() * sizeof(m_pool[0]));
    }
    std::complex<double>* Take(size_t index, size_t count)
    {
        std::complex<double>* p = At(index);
        ASAN_UNPOISON_MEMORY_REGION(p, count * sizeof *p);
        m_taken[index] = count;
        return p;
    }
    // Poisons again what was taken (the whole pool is megabytes of shadow).
    void Release()
    {
        for (size_t i = 0; i < m_taken.size(); ++i) {
            ASAN_POISON_MEMORY_REGION(At(i), m_taken[i] * sizeof(m_pool[0]));
            m_taken[i] = 0;
        }
    }

private:
    std::complex<double>* At(size_t index) { return m_pool.data() + index * (kMaxPerArray + kGap); }

    std::vector<std::complex<double>> m_pool;
    std::array<size_t, VNA_SWEEP_OUTPUTS> m_taken{};
};

OutputArrays& Arrays()
{
    static OutputArrays* a = new OutputArrays;
    return *a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    usbfake::Device* d = &usbfake::Shared();
    if (size < 4)
        return 0;
    const uint8_t kind = data[0], shape = data[1], rate = data[2], repeat = data[3];
    const uint8_t* payload = data + 4;
    const size_t payloadSize = size - 4;

    VNADevice& dev = *d->device;
    d->link->ResetStickyError();
    const int points = 1 + (shape & 0x1F);               // 1..32
    const int dataType = kind % 3;                      // network, raw receivers, IF capture
    dev.SetDataType(dataType);
    dev.SetSweepStartStop(40e6 + 1e6 * (kind >> 2), 40e9 - 1e9 * (shape >> 5));
    dev.SetSweepPoints(points);
    dev.SetSweepPorts((rate & 1) != 0 || (rate & 2) == 0, (rate & 2) != 0);
    dev.SetSweepHDR((rate & 4) != 0, (rate & 8) != 0);
    dev.SetForceSpurDodge((rate & 16) != 0);
    static const double kIFBW[4] = {100e3, 20e3, 5e3, 1e3}; // 1, 1, 4, 16 blocks a step
    dev.SetSweepIFBW(kIFBW[(rate >> 5) & 3]);
    const int ifSamples = 256 * (1 + ((rate >> 5) & 3)) - (rate >> 7) * 100;
    dev.SetIFSampleCount(ifSamples);
    dev.SetIFPortState((kind & 8) ? -1 : (kind >> 4) & 1);
    if (dev.Configure() != vnaNoError)
        return 0;

    static std::vector<uint8_t> stream;
    stream.clear();
    for (int i = 0; i < 1 + repeat % 64; ++i)
        stream.insert(stream.end(), payload, payload + payloadSize);
    usbfake::SetStream(stream.data(), stream.size());

    // IF capture writes its samples, as doubles, per point into the first array.
    const int planned = dev.Settings().points;
    const int samples = dev.Settings().ifSampleCount;
    const size_t perArray =
        dataType == vnaDataIFCapture ? size_t(planned) * size_t(samples) : size_t(planned);
    if (perArray > kMaxPerArray)
        std::abort();
    std::array<std::complex<double>*, VNA_SWEEP_OUTPUTS> outputs{};
    for (int i = 0; i < VNA_SWEEP_OUTPUTS; ++i)
        if ((shape >> 5) != 7 || i % 2 == 0) // sometimes only every other output
            outputs[size_t(i)] = Arrays().Take(size_t(i), perArray);
    const bool begun = dev.BeginSweep(outputs) == vnaNoError;
    if (!begun) {
        Arrays().Release();
        return 0;
    }
    int forward = 0, reverse = 0;
    if (dev.GetSweepStatus(forward, reverse) == vnaNoError && (forward > planned || reverse > planned))
        std::abort();
    if (kind & 0x80)
        (void)dev.AbortSweep();
    else
        (void)dev.FinishSweep();
    if (dev.IsSweepActive())
        std::abort();
    Arrays().Release();
    return 0;
}
