/*
 * Answers the libusb calls from memory, with one mutex guarding a byte stream, its read position
 * and a list of pending transfers. Submitting only queues a transfer and cancelling only marks it;
 * data moves and callbacks run when events are handled. The stream therefore has to be set before
 * the events that should consume it are handled, not before the submit. Enumeration, opening and
 * descriptors use fixed answers and leave the shared state alone.
 */
#include "usb_fake.h"

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// libusb's header only declares this type, so it is defined here; callers just pass its address
// around.
struct libusb_device {
    int unused = 0;
};
struct libusb_device_handle {
    libusb_device* device = nullptr;
};

namespace {

libusb_device theDevice;

struct State {
    std::mutex mutex;
    std::vector<uint8_t> stream;
    // Never exceeds stream.size(), so the unsigned subtractions that give the bytes left cannot
    // wrap.
    size_t taken = 0;
    // Vectors rather than queues: a transfer is handled with no allocation.
    std::vector<libusb_transfer*> pending;
};

State& S()
{
    // Never deleted, so calls made while static objects are destroyed at exit still find a live
    // mutex.
    static State* s = new State;
    return *s;
}

} // namespace

namespace usbfake {

void SetStream(const uint8_t* bytes, size_t size)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    // A null pointer with size 0 is an empty range and empties the stream. Pending transfers stay
    // queued and will read from the new bytes.
    S().stream.assign(bytes, bytes + size);
    S().taken = 0;
}

size_t Remaining()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().stream.size() - S().taken;
}

} // namespace usbfake

extern "C" {

// As the emulator does: the device library's fixed waits cost nothing on
// the fake bus (the program exports this name, cmake/Fuzz.cmake).
__attribute__((visibility("default"))) double kvemu_sleep_scale(void)
{
    return 0.0;
}

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    if (ctx)
        *ctx = nullptr;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context*) {}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    // Two zeroed slots for one device: the second stays null and ends the list.
    auto** l = static_cast<libusb_device**>(std::calloc(2, sizeof(libusb_device*)));
    if (!l)
        return LIBUSB_ERROR_NO_MEM;
    l[0] = &theDevice;
    *list = l;
    return 1;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int)
{
    // Frees the array alone; the device in it is a static object.
    std::free(list);
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* desc)
{
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = 0x1209;
    desc->idProduct = 0x000D;
    // These three indexes select the texts in libusb_get_string_descriptor_ascii.
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = 3;
    desc->bNumConfigurations = 1;
    return 0;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle)
{
    *handle = new libusb_device_handle{dev};
    return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle)
{
    delete handle;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle)
{
    return handle ? handle->device : nullptr;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle*, uint8_t index, unsigned char* data,
                                                   int length)
{
    // The serial text must stay equal to usbfake::kSerial, the number that Connect asks for.
    const char* text = index == 1 ? "Kelvane" : index == 2 ? "KV7100" : index == 3 ? "10000001" : nullptr;
    if (!text)
        return LIBUSB_ERROR_INVALID_PARAM;
    // Writes no terminating null, so the caller must use the returned count: a length of 4 at
    // index 3 gives "1000" and returns 4.
    const int n = std::min(length, static_cast<int>(std::strlen(text)));
    std::memcpy(data, text, static_cast<size_t>(n));
    return n;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle*, int)
{
    return 0;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle*, int)
{
    return 0;
}

libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int)
{
    return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}

void LIBUSB_CALL libusb_free_transfer(libusb_transfer* t)
{
    std::free(t);
}

int LIBUSB_CALL libusb_submit_transfer(libusb_transfer* t)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    // A transfer may be pending only once; a second entry would run its callback twice.
    if (std::find(S().pending.begin(), S().pending.end(), t) != S().pending.end())
        return LIBUSB_ERROR_BUSY;
    t->status = LIBUSB_TRANSFER_COMPLETED;
    t->actual_length = 0;
    S().pending.push_back(t);
    return 0;
}

int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer* t)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    if (std::find(S().pending.begin(), S().pending.end(), t) == S().pending.end())
        return LIBUSB_ERROR_NOT_FOUND;
    // It stays in the list, so its callback still runs, with this status, when events are next
    // handled.
    t->status = LIBUSB_TRANSFER_CANCELLED;
    return 0;
}

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context*, struct timeval*, int*)
{
    // The transfers of this call, in a list per thread that keeps its
    // storage: the swap hands the pending list this one's.
    thread_local std::vector<libusb_transfer*> done;
    {
        // The lock ends before the callbacks run: one that submits again takes this same
        // non-recursive mutex, and its transfer waits for the next call.
        std::lock_guard<std::mutex> lock(S().mutex);
        done.clear();
        done.swap(S().pending);
        for (libusb_transfer* t : done) {
            if (t->status == LIBUSB_TRANSFER_CANCELLED)
                continue;
            if (!(t->endpoint & LIBUSB_ENDPOINT_IN)) {
                t->actual_length = t->length;
                continue;
            }
            const size_t left = S().stream.size() - S().taken;
            // With 700 bytes left, three IN transfers of 512 get 512, then 188, then a time-out.
            const size_t n = std::min(left, static_cast<size_t>(t->length));
            if (n == 0) {
                t->status = LIBUSB_TRANSFER_TIMED_OUT;
                continue;
            }
            std::memcpy(t->buffer, S().stream.data() + S().taken, n);
            S().taken += n;
            t->actual_length = static_cast<int>(n);
        }
    }
    // Nothing reads t after its callback returns, so the callback may free it.
    for (libusb_transfer* t : done)
        if (t->callback)
            t->callback(t);
    return 0;
}

} // extern "C"
