// The libusb-1.0 functions the device library calls, answered by the emulator.
#include <cstdlib>
#include <cstring>

#include "emulator.h"

using namespace kvemu;

namespace {

// libusb_init hands out the address of this one object; the context argument is read by none of
// the functions below, so two contexts would share the same emulator state.
libusb_context defaultContext;

// Gives the caller the emulator mutex for the rest of its body. EnsureConfigured runs with the
// mutex already held, so two threads entering at once cannot run it together. The mutex is a plain
// std::mutex, so a function that holds this lock must not call another function that takes it, or
// the thread blocks on itself.
std::unique_lock<std::mutex> Lock(Emu& e)
{
    std::unique_lock<std::mutex> lk(e.mu);
    EnsureConfigured(e);
    return lk;
}

// Looks the pointer up by value and never dereferences it, so a null or foreign pointer can be
// tested before its fields are touched.
bool KnownDevice(Emu& e, libusb_device* dev)
{
    return dev && e.deviceObjects.count(dev) != 0;
}

// Like KnownDevice this compares addresses only, which is what lets a handle already deleted by
// libusb_close be tested at all. A null handle also counts as a violation; the caller then picks
// its own error return.
bool KnownHandle(Emu& e, libusb_device_handle* h, const char* call)
{
    if (h && e.handles.count(h))
        return true;
    Violation(e, std::string(call) + " on a closed or unknown device handle");
    return false;
}

std::string Name(const Device& d)
{
    return "dev" + std::to_string(d.index);
}

} // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    // A positive count makes that many calls fail and then runs out: 2 gives two failures, then
    // success. A negative count is not lowered and fails every call. A failed call leaves initRefs
    // alone, so it needs no matching libusb_exit.
    if (e.initFailLeft != 0) {
        if (e.initFailLeft > 0)
            --e.initFailLeft;
        LogLine(e, "libusb_init fails");
        return LIBUSB_ERROR_OTHER;
    }
    ++e.initRefs;
    LogLine(e, "libusb_init");
    if (ctx)
        *ctx = &defaultContext;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context*)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    // The count stops at zero, so a surplus exit is logged but cannot make a later libusb_init
    // look unbalanced. Open handles and allocated transfers are not touched.
    if (e.initRefs > 0)
        --e.initRefs;
    LogLine(e, "libusb_exit");
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    if (!list)
        return LIBUSB_ERROR_INVALID_PARAM;
    // The violation is recorded and the call still goes on to return a list.
    if (e.initRefs == 0)
        Violation(e, "libusb_get_device_list before libusb_init");
    // Only positive counts fail here; a negative one has no effect, unlike in libusb_init.
    if (e.listFailLeft > 0) {
        --e.listFailLeft;
        LogLine(e, "libusb_get_device_list fails");
        return LIBUSB_ERROR_NO_MEM;
    }
    std::vector<libusb_device*> present;
    for (auto& d : e.devices)
        if (d->present)
            present.push_back(d->usb);
    // The extra slot, zeroed by calloc, is the null that ends the list: three present devices take
    // four pointers, and none still take one. The array must come from the C allocator because
    // libusb_free_device_list releases it with std::free.
    auto** out = static_cast<libusb_device**>(std::calloc(present.size() + 1, sizeof(libusb_device*)));
    if (!out)
        return LIBUSB_ERROR_NO_MEM;
    for (size_t i = 0; i < present.size(); ++i) {
        out[i] = present[i];
        // Each entry holds one reference, given back by libusb_free_device_list when unref_devices
        // is set. The references are only counted; reaching zero destroys nothing in these
        // functions.
        ++present[i]->refs;
    }
    *list = out;
    return static_cast<ssize_t>(present.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices)
{
    if (!list)
        return;
    Emu& e = Instance();
    auto lk = Lock(e);
    if (unref_devices) {
        // The walk stops at the null entry, so the caller must not have overwritten it. With
        // unref_devices zero the references stay with the caller.
        for (libusb_device** p = list; *p; ++p)
            if (KnownDevice(e, *p))
                --(*p)->refs;
    }
    std::free(list);
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    if (!KnownDevice(e, dev) || !desc)
        return LIBUSB_ERROR_INVALID_PARAM;
    // Presence is not tested, so a device that has been unplugged still gives its descriptor.
    const DeviceSpec& s = dev->dev->spec;
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0200;
    desc->bDeviceClass = LIBUSB_CLASS_VENDOR_SPEC;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = s.vid;
    desc->idProduct = s.pid;
    desc->bcdDevice = 0x0100;
    // These indexes must agree with the cases in libusb_get_string_descriptor_ascii. A serial
    // index of 0 is the USB way to say there is no such string.
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = s.hasSerial ? 3 : 0;
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** dev_handle)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    if (!KnownDevice(e, dev) || !dev_handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    Device& d = *dev->dev;
    // Absence is tested before refusal, so an unplugged device that is also set to refuse reports
    // NO_DEVICE, not ACCESS.
    if (!d.present)
        return LIBUSB_ERROR_NO_DEVICE;
    if (d.spec.openRefused) {
        LogLine(e, Name(d) + " refuses to open");
        return LIBUSB_ERROR_ACCESS;
    }
    // The handle belongs to the caller until libusb_close deletes it. Its entry in e.handles is
    // what makes the other calls accept it, and it holds one device reference.
    auto* h = new libusb_device_handle;
    h->device = dev;
    ++dev->refs;
    // libusb_close lowers openHandles but not opens, so opens is a running total and openHandles
    // the current number.
    ++d.opens;
    ++d.openHandles;
    e.handles.insert(h);
    *dev_handle = h;
    LogLine(e, Name(d) + " opened");
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle)
{
    if (!dev_handle)
        return;
    Emu& e = Instance();
    auto lk = Lock(e);
    // A second close of the same handle ends here, before the counts drop twice or the memory is
    // deleted twice.
    if (!KnownHandle(e, dev_handle, "libusb_close"))
        return;
    // Pending transfers must be finished before the handle is deleted, since their records still
    // point to it. Complete runs inside a loop over e.xfers, so it must not erase entries from
    // that map.
    for (auto& kv : e.xfers) {
        Xfer* x = kv.second.get();
        if (x->phase == Phase::Pending && x->handle == dev_handle) {
            Violation(e, "device handle closed with a transfer in flight");
            Complete(e, x, LIBUSB_TRANSFER_CANCELLED);
        }
    }
    // The reference is taken before the delete because the log line at the end still needs the
    // device.
    Device& d = *dev_handle->device->dev;
    // Frees the interface even if the caller never released it; otherwise later handles would get
    // BUSY for good.
    if (d.claimOwner == dev_handle)
        d.claimOwner = nullptr;
    --d.openHandles;
    --dev_handle->device->refs;
    e.handles.erase(dev_handle);
    delete dev_handle;
    LogLine(e, Name(d) + " closed");
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* dev_handle)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    if (!KnownHandle(e, dev_handle, "libusb_get_device"))
        return nullptr;
    // No reference is added, so the caller must not give one back for this pointer.
    return dev_handle->device;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, uint8_t desc_index,
                                                   unsigned char* data, int length)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    // A length of zero is refused because even an empty string needs one byte for its terminator.
    if (!KnownHandle(e, dev_handle, "libusb_get_string_descriptor_ascii") || !data || length <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    const Device& d = *dev_handle->device->dev;
    if (!d.present)
        return LIBUSB_ERROR_NO_DEVICE;
    std::string text;
    switch (desc_index) {
    case 1:
        text = "Kelvane";
        break;
    case 2:
        text = "KV7100";
        break;
    case 3:
        if (!d.spec.hasSerial)
            return LIBUSB_ERROR_PIPE;
        text = d.spec.serial;
        break;
    default:
        // Index 0 is the language table in USB, not a text, so asking for it is a caller error;
        // other indexes without a string answer as a stalled request.
        return desc_index == 0 ? LIBUSB_ERROR_INVALID_PARAM : LIBUSB_ERROR_PIPE;
    }
    int n = 0;
    for (char c : text) {
        // Keeps the last byte for the terminator: with length 4, "KV7100" becomes "KV7" and 3 is
        // returned.
        if (n >= length - 1)
            break;
        const unsigned char u = static_cast<unsigned char>(c);
        // Works byte by byte, so a two-byte UTF-8 character comes out as two question marks.
        data[n++] = u < 0x80 ? u : '?';
    }
    data[n] = 0;
    return n;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    if (!KnownHandle(e, dev_handle, "libusb_claim_interface"))
        return LIBUSB_ERROR_INVALID_PARAM;
    Device& d = *dev_handle->device->dev;
    if (!d.present)
        return LIBUSB_ERROR_NO_DEVICE;
    if (interface_number != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    // Claiming again through the owning handle succeeds; only a different handle gets BUSY.
    if (d.claimOwner && d.claimOwner != dev_handle)
        return LIBUSB_ERROR_BUSY;
    d.claimOwner = dev_handle;
    dev_handle->claimed = true;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* dev_handle, int interface_number)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    if (!KnownHandle(e, dev_handle, "libusb_release_interface"))
        return LIBUSB_ERROR_INVALID_PARAM;
    Device& d = *dev_handle->device->dev;
    if (interface_number != 0 || !dev_handle->claimed)
        return LIBUSB_ERROR_NOT_FOUND;
    // The claim is dropped even when the device is gone, so NO_DEVICE here still means the handle
    // no longer holds the interface.
    dev_handle->claimed = false;
    if (d.claimOwner == dev_handle)
        d.claimOwner = nullptr;
    return d.present ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int iso_packets)
{
    if (iso_packets < 0)
        return nullptr;
    // The packet descriptors follow the struct in the same block, so one free releases both. A
    // negative count is refused above because it would wrap to a huge size_t.
    const size_t size = sizeof(libusb_transfer) + size_t(iso_packets) * sizeof(libusb_iso_packet_descriptor);
    // Zeroed memory gives null buffer and clear flags, so a transfer that was never filled can be
    // freed directly.
    auto* t = static_cast<libusb_transfer*>(std::calloc(1, size));
    if (!t)
        return nullptr;
    t->num_iso_packets = iso_packets;
    Emu& e = Instance();
    auto lk = Lock(e);
    auto x = std::make_unique<Xfer>();
    x->t = t;
    // The map owns the Xfer record; the libusb_transfer itself stays with the caller until
    // libusb_free_transfer, which finds the record by this address.
    e.xfers.emplace(t, std::move(x));
    return t;
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer* transfer)
{
    if (!transfer)
        return;
    Emu& e = Instance();
    auto lk = Lock(e);
    // Looked up by address before any field is read, so a foreign pointer, or one already freed,
    // is reported and left alone.
    const auto it = e.xfers.find(transfer);
    if (it == e.xfers.end()) {
        Violation(e, "free of a transfer not allocated by libusb_alloc_transfer");
        return;
    }
    Xfer* x = it->second.get();
    // Every phase other than Idle counts as in flight. Completion has to come before the erase
    // below, which destroys the record.
    if (x->phase != Phase::Idle) {
        Violation(e, "transfer freed while in flight");
        if (x->dev)
            Complete(e, x, LIBUSB_TRANSFER_CANCELLED); // takes it off the device's queues
    }
    // With this flag the buffer is handed to std::free, so it must come from malloc or its
    // relatives. The fields are read before the transfer is released.
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) && transfer->buffer)
        std::free(transfer->buffer);
    e.xfers.erase(it);
    std::free(transfer);
}

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer* transfer)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    return Submit(e, transfer);
}

int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer* transfer)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    return Cancel(e, transfer);
}

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context*, struct timeval* tv, int* completed)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    // Gets the lock object as well as the state, so the wait can give up the mutex and let other
    // threads in.
    return HandleEvents(lk, e, tv, completed);
}

// Takes no lock and needs no libusb_init. The strings are static and must not be freed.
const char* LIBUSB_CALL libusb_error_name(int errcode)
{
    switch (errcode) {
    case LIBUSB_SUCCESS:
        return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO:
        return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM:
        return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS:
        return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
        return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
        return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
        return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
        return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
        return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
        return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED:
        return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM:
        return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "LIBUSB_ERROR_NOT_SUPPORTED";
    case LIBUSB_ERROR_OTHER:
        return "LIBUSB_ERROR_OTHER";
    default:
        return "**UNKNOWN**";
    }
}

const char* LIBUSB_CALL libusb_strerror(int errcode)
{
    switch (errcode) {
    case LIBUSB_SUCCESS:
        return "Success";
    case LIBUSB_ERROR_IO:
        return "Input/Output Error";
    case LIBUSB_ERROR_INVALID_PARAM:
        return "Invalid parameter";
    case LIBUSB_ERROR_ACCESS:
        return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE:
        return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_NOT_FOUND:
        return "Entity not found";
    case LIBUSB_ERROR_BUSY:
        return "Resource busy";
    case LIBUSB_ERROR_TIMEOUT:
        return "Operation timed out";
    case LIBUSB_ERROR_OVERFLOW:
        return "Overflow";
    case LIBUSB_ERROR_PIPE:
        return "Pipe error";
    case LIBUSB_ERROR_INTERRUPTED:
        return "System call interrupted (perhaps due to signal)";
    case LIBUSB_ERROR_NO_MEM:
        return "Insufficient memory";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "Operation not supported or unimplemented on this platform";
    // LIBUSB_ERROR_OTHER shares this text with unknown codes; libusb_error_name tells the two
    // apart.
    default:
        return "Other error";
    }
}

} // extern "C"
