// The instrument's status block ("AUXV") comes from the bus: any reply, of
// any length, must be read without a crash and give finite diagnostics.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "usb_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    usbfake::Device* d = &usbfake::Shared();
    d->link->ResetStickyError();
    usbfake::SetStream(data, size);

    double watts = 0, degC = 0, fan = 0;
    uint32_t seconds = 0;
    const VNAStatusCode s = d->device->GetDiagnostics(&watts, &degC, &fan, &seconds);
    if (s == vnaNoError && !(std::isfinite(watts) && std::isfinite(degC) && std::isfinite(fan)))
        std::abort();
    (void)d->device->GetFirmwareVersion();

    // The rest of the stream, if any, answers the VCO read-back.
    d->link->ResetStickyError();
    uint32_t value = 0;
    (void)d->device->GetCoreBandBias(1, int(size % 16), &value);
    return 0;
}
