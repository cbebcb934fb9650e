#pragma once
// A stand-in for libusb-1.0 inside the USB fuzz programs: one instrument on
// the bus whose data endpoint answers with bytes the fuzzer chooses. Linked
// into the program, its libusb_* functions take the place of the shared
// library's. Commands are accepted and dropped; every IN transfer takes the
// next bytes of the stream (a short transfer when it runs low, a time-out when
// it is empty). Transfers complete, in submission order, in the next call of
// libusb_handle_events_timeout_completed.
#include <cstddef>
#include <cstdint>

namespace usbfake {

constexpr int kSerial = 10000001;

// Replaces the IN stream with a copy of bytes; nothing of the previous one is
// left (its storage is reused, so a run allocates only while streams grow).
void SetStream(const uint8_t* bytes, size_t size);
// Bytes of the stream not yet taken.
size_t Remaining();

} // namespace usbfake
