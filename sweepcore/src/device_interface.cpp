#include "device_interface.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "system_time.h"

std::set<int> ManageDevices::openDeviceList;

namespace {

bool libusbInitialised = false;

const std::vector<uint16_t>& InstrumentProducts()
{
    static const std::vector<uint16_t> ids{KV7100_PRODUCT_ID};
    return ids;
}

bool ReadDescriptor(libusb_device_handle* handle, libusb_device_descriptor& desc)
{
    if (!handle)
        return false;
    libusb_device* dev = libusb_get_device(handle);
    return dev && libusb_get_device_descriptor(dev, &desc) == 0;
}

// Waits for a cancelled transfer to come back. A few rounds of event handling
// are enough unless event handling itself keeps failing.
constexpr int kCancelDrainRounds = 4;

} // namespace

bool InitializeLIBUSB()
{
    if (libusbInitialised)
        return true;
    libusbInitialised = libusb_init(nullptr) == 0;
    return libusbInitialised;
}

bool ParseSerialNumberText(const unsigned char* text, int length, int& serial)
{
    if (!text || length != 8)
        return false;
    int value = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    serial = value;
    return true;
}

bool GetSerialNumberOfUSBDevice(libusb_device_handle* handle, int& serial)
{
    libusb_device_descriptor desc{};
    if (!ReadDescriptor(handle, desc))
        return false;
    unsigned char text[255];
    const int len = libusb_get_string_descriptor_ascii(handle, desc.iSerialNumber, text, sizeof text);
    if (len < 0)
        return false;
    return ParseSerialNumberText(text, len, serial);
}

bool IsValidKelvaneUSBDevice(libusb_device_handle* handle, const std::vector<uint16_t>& productIds)
{
    libusb_device_descriptor desc{};
    if (!ReadDescriptor(handle, desc))
        return false;
    return desc.idVendor == KELVANE_VENDOR_ID
           && std::find(productIds.begin(), productIds.end(), desc.idProduct) != productIds.end();
}

bool IsValidKelvaneUSBDevice(libusb_device_handle* handle, uint16_t productId)
{
    return IsValidKelvaneUSBDevice(handle, std::vector<uint16_t>{productId});
}

std::vector<int> GetAvailableVNASerialNumbers(const std::vector<uint16_t>& productIds)
{
    std::vector<int> serials;
    if (!InitializeLIBUSB())
        return serials;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 0)
        return serials;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_handle* handle = nullptr;
        if (libusb_open(list[i], &handle) != 0)
            continue;
        int serial = 0;
        if (IsValidKelvaneUSBDevice(handle, productIds) && GetSerialNumberOfUSBDevice(handle, serial)
            && !ManageDevices::IsOpen(serial))
            serials.push_back(serial);
        libusb_close(handle);
    }
    libusb_free_device_list(list, 1);
    return serials;
}

libusb_device_handle* GetUSBDeviceHandleBySerial(int serial)
{
    if (!InitializeLIBUSB())
        return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 0)
        return nullptr;
    libusb_device_handle* found = nullptr;
    for (ssize_t i = 0; i < count && !found; ++i) {
        libusb_device_handle* handle = nullptr;
        if (libusb_open(list[i], &handle) != 0)
            continue;
        int s = 0;
        if (IsValidKelvaneUSBDevice(handle, InstrumentProducts()) && GetSerialNumberOfUSBDevice(handle, s)
            && s == serial)
            found = handle;
        else
            libusb_close(handle);
    }
    // The open handle keeps its own reference to the device.
    libusb_free_device_list(list, 1);
    return found;
}

void LIBUSB_CALL BulkTransferCallback(libusb_transfer* transfer)
{
    *static_cast<int*>(transfer->user_data) = 1;
}

uint16_t GetVID(libusb_device_handle* handle)
{
    libusb_device_descriptor desc{};
    return ReadDescriptor(handle, desc) ? desc.idVendor : 0;
}

uint16_t GetPID(libusb_device_handle* handle)
{
    libusb_device_descriptor desc{};
    return ReadDescriptor(handle, desc) ? desc.idProduct : 0;
}

int ClaimUSBInterface(libusb_device_handle* handle)
{
    return libusb_claim_interface(handle, KV7100_INTERFACE);
}

int ReleaseUSBInterface(libusb_device_handle* handle)
{
    return libusb_release_interface(handle, KV7100_INTERFACE);
}

void CloseUSBDevice(libusb_device_handle* handle)
{
    if (handle)
        libusb_close(handle);
}

bool IsValidVNADevice(libusb_device_handle*)
{
    return true;
}

void AbortEndPoints(libusb_device_handle*) {}

bool LoadBootloaderProgram(const char*)
{
    return true;
}

bool FindInitBootDevice(const char*)
{
    return false;
}

// ---------------------------------------------------------------------------

USBBulkTransfer::USBBulkTransfer(int index_, libusb_device_handle* handle_, USBEndpointType type, int bufferSize)
    : index(index_)
    , handle(handle_)
    , buffer(static_cast<size_t>(bufferSize), 0)
    , transfer(libusb_alloc_transfer(0))
    , endpoint(type == USBEndpointCommand ? KV7100_COMMAND_ENDPOINT : KV7100_DATA_ENDPOINT)
{
    if (transfer)
        transfer->type = LIBUSB_TRANSFER_TYPE_BULK;
}

USBBulkTransfer::~USBBulkTransfer()
{
    if (!ReclaimFromLibusb()) {
        // libusb may still write into the buffer and call back into the
        // completed flag: leave both allocated rather than hand it freed memory.
        transfer->user_data = new int(0);
        static_cast<void>(new std::vector<uint8_t>(std::move(buffer)));
        return;
    }
    libusb_free_transfer(transfer);
}

bool USBBulkTransfer::ReclaimFromLibusb()
{
    if (OwnedByLibusb())
        CancelAndDrain();
    return !OwnedByLibusb();
}

timeval USBBulkTransfer::EventTimeout() const
{
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (static_cast<long>(timeoutMs) * 1000) % 1000000;
    return tv;
}

void USBBulkTransfer::BeginDataXfer(int length, int timeoutMs_)
{
    assert(length >= 0 && static_cast<size_t>(length) <= buffer.size());
    requestedLength = length;
    if (!transfer || OwnedByLibusb()) {
        // Never resubmit what libusb still owns.
        submitFailed = true;
        return;
    }
    completed = 0;
    timeoutMs = timeoutMs_;
    libusb_fill_bulk_transfer(transfer, handle, endpoint, buffer.data(), length, BulkTransferCallback,
                              &completed, static_cast<unsigned>(timeoutMs));
    transfer->actual_length = 0;
    if (libusb_submit_transfer(transfer) != 0)
        submitFailed = true;
    else
        inFlight = true;
}

void USBBulkTransfer::BeginDataXfer(const uint8_t* source, int length, int timeoutMs_)
{
    assert(length >= 0 && static_cast<size_t>(length) <= buffer.size());
    if (!OwnedByLibusb())
        std::memcpy(buffer.data(), source, static_cast<size_t>(length));
    BeginDataXfer(length, timeoutMs_);
}

void USBBulkTransfer::CancelAndDrain()
{
    libusb_cancel_transfer(transfer);
    timeval tv = EventTimeout();
    if (tv.tv_sec == 0 && tv.tv_usec == 0)
        tv.tv_sec = 1;
    for (int round = 0; round < kCancelDrainRounds && completed == 0; ++round)
        libusb_handle_events_timeout_completed(nullptr, &tv, &completed);
    if (completed != 0)
        inFlight = false;
}

bool USBBulkTransfer::WaitForXfer()
{
    if (submitFailed) {
        submitFailed = false;
        return true;
    }
    if (!inFlight)
        return true; // nothing was begun on this slot
    timeval tv = EventTimeout();
    while (completed == 0) {
        if (libusb_handle_events_timeout_completed(nullptr, &tv, &completed) < 0) {
            // libusb still owns the transfer: take it back before the slot is reused.
            CancelAndDrain();
            return true;
        }
    }
    inFlight = false;
    const bool failed = transfer->status != LIBUSB_TRANSFER_COMPLETED;
    if (transfer->status == LIBUSB_TRANSFER_TIMED_OUT) {
        // libusb has already completed it, so the cancel finds nothing; the
        // flag (already set) keeps the extra event round from blocking.
        libusb_cancel_transfer(transfer);
        libusb_handle_events_timeout_completed(nullptr, &tv, &completed);
    }
    return failed;
}

int USBBulkTransfer::FinishDataXfer()
{
    completed = 0;
    return requestedLength;
}

int USBBulkTransfer::XferLenReceived() const
{
    if (!transfer || OwnedByLibusb())
        return 0;
    return transfer->actual_length;
}

// ---------------------------------------------------------------------------

DeviceInterface::~DeviceInterface()
{
    Disconnect();
}

VNAStatusCode DeviceInterface::Connect(int serial)
{
    assert(!connected);
    libusb_device_handle* h = GetUSBDeviceHandleBySerial(serial);
    if (!h)
        return vnaDeviceNotFound;
    connected = true;
    handle = h;
    serialNumber = serial;
    ClaimUSBInterface(handle); // result deliberately not consulted
    ManageDevices::Open(serial);
    for (int k = 0; k < USB_SLOT_COUNT; ++k) {
        commandSlots[k] = std::make_unique<USBBulkTransfer>(k, handle, USBEndpointCommand, USB_COMMAND_BUFFER_BYTES);
        dataSlots[k] = std::make_unique<USBBulkTransfer>(k, handle, USBEndpointData, USB_DATA_BUFFER_BYTES);
    }
    return vnaNoError;
}

void DeviceInterface::Disconnect()
{
    if (!connected)
        return;
    // A slot that libusb does not give back leaves its memory allocated
    // (see ~USBBulkTransfer).
    for (int k = 0; k < USB_SLOT_COUNT; ++k) {
        commandSlots[k].reset();
        dataSlots[k].reset();
    }
    ManageDevices::Close(serialNumber);
    ReleaseUSBInterface(handle);
    libusb_close(handle);
    handle = nullptr;
    serialNumber = -1;
    connected = false;
}

void DeviceInterface::BeginCommandXfer(int slot, const uint32_t* packet)
{
    assert(connected && slot >= 0 && slot < USB_SLOT_COUNT);
    // Packed straight into the slot's buffer (once per sweep step), unless
    // libusb still owns it: then the begin below refuses the submission.
    USBBulkTransfer& xfer = *commandSlots[slot];
    if (!xfer.OwnedByLibusb())
        PackCommandBytes(packet, xfer.DataPtr());
    xfer.BeginDataXfer(CMD_BYTES, USB_COMMAND_TIMEOUT_MS);
}

XferResult DeviceInterface::FinishCommandXfer(int slot)
{
    assert(connected && slot >= 0 && slot < USB_SLOT_COUNT);
    return Finish(*commandSlots[slot], false);
}

void DeviceInterface::BeginDataXfer(int slot, int length, int timeoutMs)
{
    assert(connected && slot >= 0 && slot < USB_SLOT_COUNT);
    dataSlots[slot]->BeginDataXfer(length, timeoutMs);
}

XferResult DeviceInterface::FinishDataXfer(int slot)
{
    assert(connected && slot >= 0 && slot < USB_SLOT_COUNT);
    return Finish(*dataSlots[slot], true);
}

XferResult DeviceInterface::FullCommandXfer(int slot, const uint32_t* packet)
{
    BeginCommandXfer(slot, packet);
    return FinishCommandXfer(slot);
}

XferResult DeviceInterface::FullDataXfer(int slot, int length, int timeoutMs)
{
    BeginDataXfer(slot, length, timeoutMs);
    return FinishDataXfer(slot);
}

XferResult DeviceInterface::Finish(USBBulkTransfer& xfer, bool dataSlot)
{
    XferResult r;
    r.failed = xfer.WaitForXfer();
    r.lengthRequested = xfer.XferLenRequested();
    r.lengthReceived = xfer.XferLenReceived();
    r.data = dataSlot ? xfer.DataPtr() : nullptr;
    xfer.FinishDataXfer();
    if (r.failed)
        stickyError = vnaTransferFailed;
    return r;
}

bool DeviceInterface::SendCommands(const CommandList& list)
{
    const int count = list.GetCommandCount();
    for (int i = 0; i < count; ++i) {
        FullCommandXfer(0, list.GetCommand(i));
        if (stickyError < 0)
            return false;
    }
    return true;
}

VNAStatusCode DeviceInterface::WriteFlashPage(uint16_t page, const uint8_t* data)
{
    CommandList list;
    list.StartNewCommand();
    list.AddWriteFlashPage(page, data);
    SendCommands(list);
    SystemSleep(16);
    return static_cast<VNAStatusCode>(stickyError);
}

VNAStatusCode DeviceInterface::ReadFlashPage(uint16_t page, uint8_t* out)
{
    CommandList list;
    list.StartNewCommand();
    list.AddReadFlashPage(page);
    SendCommands(list);
    const XferResult r = FullDataXfer(0, FLASH_READ_BYTES, USB_COMMAND_TIMEOUT_MS);
    if (!r.failed && r.lengthReceived == r.lengthRequested)
        std::memcpy(out, r.data, FLASH_READ_BYTES);
    return static_cast<VNAStatusCode>(stickyError);
}

VNAStatusCode DeviceInterface::ClearFlash(uint16_t page)
{
    CommandList list;
    list.StartNewCommand();
    list.AddClearFlash(page);
    SendCommands(list);
    SystemSleep(1000);
    return static_cast<VNAStatusCode>(stickyError);
}
