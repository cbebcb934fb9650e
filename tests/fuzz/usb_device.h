#pragma once
// One library device object on the fake bus of usb_fake.cpp, for the USB
// fuzz programs. Sleeps cost nothing (usb_fake.cpp's kvemu_sleep_scale).
#include <cstdlib>
#include <memory>

#include "usb_fake.h"
#include "vna_device.h"

namespace usbfake {

struct Device {
    DeviceInterface* link = nullptr; // owned by device
    std::unique_ptr<VNADevice> device;
};

// A connected device object; nullptr when the fake bus refused (a fault of
// the harness: the caller aborts).
inline std::unique_ptr<Device> Connect()
{
    auto d = std::make_unique<Device>();
    d->link = new DeviceInterface;
    if (d->link->Connect(kSerial) != vnaNoError) {
        delete d->link;
        return nullptr;
    }
    d->device = std::make_unique<VNADevice>(d->link);
    return d;
}

// One device object for the whole run, for programs whose inputs cannot
// leave state behind in it.
inline Device& Shared()
{
    static Device* d = [] {
        auto c = Connect();
        if (!c)
            std::abort();
        return c.release();
    }();
    return *d;
}

} // namespace usbfake
