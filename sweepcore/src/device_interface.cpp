/*
 * Finds instruments on the USB bus by vendor, product and serial number, and exchanges commands
 * and data blocks with one of them through libusb's asynchronous bulk transfers. Connect opens the
 * device and builds the transfer slots; each exchange is then a begin followed by a finish on the
 * same slot, and the finish pumps libusb events until the callback sets that transfer's completed
 * flag. Between submission and completion the buffer belongs to libusb, so a slot refuses new work
 * until then. A failed finish sets a sticky error that the flash functions return. Disconnect
 * destroys the slots before closing the handle their transfers use.
 */
#include "device_interface.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>

#include "system_time.h"

std::set<int> ManageDevices::openDeviceList;

namespace {

// Stays false after a failed libusb_init, so the next call tries again instead of remembering the
// failure.
bool libusbInitialised = false;

// Product IDs accepted when opening by serial number. The enumeration takes its list from the
// caller instead.
const std::vector<uint16_t>& InstrumentProducts()
{
    static const std::vector<uint16_t> ids{KV7100_PRODUCT_ID};
    return ids;
}

// Fills desc only when it returns true. A null handle counts as a failed read, so the functions
// built on this one pass their handle on unchecked.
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

// What libusb may still write into after its owner is gone: a transfer it
// never gave back, with its buffer and completion flag. Kept for the life of
// the process, reachable, rather than freed under libusb's feet.
struct ParkedTransfer {
    libusb_transfer* transfer;
    std::unique_ptr<int> completed;
    std::vector<uint8_t> buffer;
};

void Park(ParkedTransfer parked)
{
    static std::mutex lock;
    // Allocated and never deleted, so no static destructor releases the parked buffers at process
    // exit while libusb may still hold them.
    static auto* parkedTransfers = new std::vector<ParkedTransfer>;
    const std::lock_guard<std::mutex> guard(lock);
    parkedTransfers->push_back(std::move(parked));
}

} // namespace

bool InitializeLIBUSB()
{
    if (libusbInitialised)
        return true;
    libusbInitialised = libusb_init(nullptr) == 0;
    return libusbInitialised;
}

// Eight digits give at most 99999999, so the sum cannot overflow an int. Leading zeros are
// dropped: "00012345" becomes 12345. serial is written only on success.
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
    // The length excludes the terminating zero, so an eight-digit serial comes back as 8. A device
    // without a serial string has index 0, which libusb answers with an error.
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

// The serial string can be read only through an open handle, so each device is opened briefly.
// Devices that refuse to open are skipped, as are serials this process already has open; a libusb
// failure gives an empty list.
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
        // The vendor and product test comes first, so unrelated devices are not asked for their
        // strings.
        if (IsValidKelvaneUSBDevice(handle, productIds) && GetSerialNumberOfUSBDevice(handle, serial)
            && !ManageDevices::IsOpen(serial))
            serials.push_back(serial);
        libusb_close(handle);
    }
    libusb_free_device_list(list, 1);
    return serials;
}

// Returns the matching device still open, and the caller must close it; handles that do not match
// are closed on the way. Null means no match or a libusb failure.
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

// Runs inside libusb's event handling for every outcome, including timeout and cancellation. The
// flag only says that the transfer came back; its status says how it went.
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
    : m_index(index_)
    , m_handle(handle_)
    , m_buffer(static_cast<size_t>(bufferSize), 0)
    , m_transfer(libusb_alloc_transfer(0))
    , m_endpoint(type == USBEndpointCommand ? KV7100_COMMAND_ENDPOINT : KV7100_DATA_ENDPOINT)
{
    // The allocation can fail. A null transfer then makes each begin record a failed submission,
    // and the received length reads as 0.
    if (m_transfer)
        m_transfer->type = LIBUSB_TRANSFER_TYPE_BULK;
}

USBBulkTransfer::~USBBulkTransfer()
{
    if (!ReclaimFromLibusb()) {
        // libusb may still write into the buffer and call back into the
        // completed flag: both move to storage that outlives this object.
        auto completedFlag = std::make_unique<int>(0);
        // Moving a unique_ptr or a vector hands over the same heap block, so the addresses libusb
        // holds stay valid in the parked copy.
        m_transfer->user_data = completedFlag.get();
        Park({m_transfer, std::move(completedFlag), std::move(m_buffer)});
        return;
    }
    // Also reached with a null transfer, which libusb_free_transfer accepts.
    libusb_free_transfer(m_transfer);
}

bool USBBulkTransfer::ReclaimFromLibusb()
{
    if (OwnedByLibusb())
        CancelAndDrain();
    return !OwnedByLibusb();
}

// Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 2500000 % 1000000 = 500000
// us.
timeval USBBulkTransfer::EventTimeout() const
{
    timeval tv{};
    tv.tv_sec = m_timeoutMs / 1000;
    tv.tv_usec = (static_cast<long>(m_timeoutMs) * 1000) % 1000000;
    return tv;
}

void USBBulkTransfer::BeginDataXfer(int length, int timeoutMs_)
{
    assert(length >= 0 && static_cast<size_t>(length) <= m_buffer.size());
    // Stored before the refusal below, so a finish after a refused begin still reports the length
    // that was asked for.
    m_requestedLength = length;
    if (!m_transfer || OwnedByLibusb()) {
        // Never resubmit what libusb still owns.
        m_submitFailed = true;
        return;
    }
    // Has to be cleared before the submission: the callback may set it as soon as any thread
    // handles events.
    m_completed = 0;
    m_timeoutMs = timeoutMs_;
    libusb_fill_bulk_transfer(m_transfer, m_handle, m_endpoint, m_buffer.data(), length, BulkTransferCallback,
                              &m_completed, static_cast<unsigned>(m_timeoutMs));
    // Without this, a failed submission would report the byte count of the slot's previous
    // transfer.
    m_transfer->actual_length = 0;
    if (libusb_submit_transfer(m_transfer) != 0)
        m_submitFailed = true;
    else
        m_inFlight = true;
}

void USBBulkTransfer::BeginDataXfer(const uint8_t* source, int length, int timeoutMs_)
{
    assert(length >= 0 && static_cast<size_t>(length) <= m_buffer.size());
    // While libusb owns the buffer, a copy would change bytes it may be sending. The call below
    // then records the refusal.
    if (!OwnedByLibusb())
        std::memcpy(m_buffer.data(), source, static_cast<size_t>(length));
    BeginDataXfer(length, timeoutMs_);
}

// The cancel is only a request; the transfer comes back through the callback during event
// handling. With the 2000 ms command timeout the four rounds wait 8 s at most. A zero timeout
// would make each round return at once, so it becomes 1 s.
void USBBulkTransfer::CancelAndDrain()
{
    libusb_cancel_transfer(m_transfer);
    timeval tv = EventTimeout();
    if (tv.tv_sec == 0 && tv.tv_usec == 0)
        tv.tv_sec = 1;
    for (int round = 0; round < kCancelDrainRounds && m_completed == 0; ++round)
        libusb_handle_events_timeout_completed(nullptr, &tv, &m_completed);
    // If the flag is still clear, m_inFlight stays set: later begins are refused and the
    // destructor parks the memory.
    if (m_completed != 0)
        m_inFlight = false;
}

bool USBBulkTransfer::WaitForXfer()
{
    // Reports a begin that failed or was refused, once, without waiting for events.
    if (m_submitFailed) {
        m_submitFailed = false;
        return true;
    }
    if (!m_inFlight)
        return true; // nothing was begun on this slot
    timeval tv = EventTimeout();
    // The loop has no limit of its own. It ends when libusb's transfer timeout, given at
    // submission, brings the callback.
    while (m_completed == 0) {
        if (libusb_handle_events_timeout_completed(nullptr, &tv, &m_completed) < 0) {
            // libusb still owns the transfer: take it back before the slot is reused.
            CancelAndDrain();
            return true;
        }
    }
    m_inFlight = false;
    // A short data block still counts as completed, so callers that need the whole block must
    // compare the lengths.
    const bool failed = m_transfer->status != LIBUSB_TRANSFER_COMPLETED;
    if (m_transfer->status == LIBUSB_TRANSFER_TIMED_OUT) {
        // libusb has already completed it, so the cancel finds nothing; the
        // flag (already set) keeps the extra event round from blocking.
        libusb_cancel_transfer(m_transfer);
        libusb_handle_events_timeout_completed(nullptr, &tv, &m_completed);
    }
    return failed;
}

// Call it after WaitForXfer. With m_inFlight still set, clearing the flag would make a returned
// transfer look owned by libusb again.
int USBBulkTransfer::FinishDataXfer()
{
    m_completed = 0;
    return m_requestedLength;
}

int USBBulkTransfer::XferLenReceived() const
{
    // actual_length is settled only once the transfer has come back.
    if (!m_transfer || OwnedByLibusb())
        return 0;
    return m_transfer->actual_length;
}

// ---------------------------------------------------------------------------

DeviceInterface::~DeviceInterface()
{
    Disconnect();
}

// Must not be called while connected. It leaves the sticky error alone, so a failure from an
// earlier connection persists until ResetStickyError.
VNAStatusCode DeviceInterface::Connect(int serial)
{
    assert(!m_connected);
    libusb_device_handle* h = GetUSBDeviceHandleBySerial(serial);
    if (!h)
        return vnaDeviceNotFound;
    m_connected = true;
    m_handle = h;
    m_serialNumber = serial;
    ClaimUSBInterface(m_handle); // result deliberately not consulted
    ManageDevices::Open(serial);
    // Each connection allocates 16 data buffers of 1 MiB and 16 command buffers of 512 bytes.
    for (int k = 0; k < USB_SLOT_COUNT; ++k) {
        m_commandSlots[k] = std::make_unique<USBBulkTransfer>(k, m_handle, USBEndpointCommand, USB_COMMAND_BUFFER_BYTES);
        m_dataSlots[k] = std::make_unique<USBBulkTransfer>(k, m_handle, USBEndpointData, USB_DATA_BUFFER_BYTES);
    }
    return vnaNoError;
}

void DeviceInterface::Disconnect()
{
    // Makes a second call harmless, which the destructor relies on after an explicit Disconnect.
    if (!m_connected)
        return;
    // A slot that libusb does not give back leaves its memory allocated
    // (see ~USBBulkTransfer).
    for (int k = 0; k < USB_SLOT_COUNT; ++k) {
        m_commandSlots[k].reset();
        m_dataSlots[k].reset();
    }
    ManageDevices::Close(m_serialNumber);
    ReleaseUSBInterface(m_handle);
    libusb_close(m_handle);
    m_handle = nullptr;
    m_serialNumber = -1;
    m_connected = false;
}

void DeviceInterface::BeginCommandXfer(int slot, const uint32_t* packet)
{
    assert(m_connected && slot >= 0 && slot < USB_SLOT_COUNT);
    // Packed straight into the slot's buffer (once per sweep step), unless
    // libusb still owns it: then the begin below refuses the submission.
    USBBulkTransfer& xfer = *m_commandSlots[slot];
    if (!xfer.OwnedByLibusb())
        PackCommandBytes(packet, xfer.DataPtr());
    xfer.BeginDataXfer(CMD_BYTES, USB_COMMAND_TIMEOUT_MS);
}

XferResult DeviceInterface::FinishCommandXfer(int slot)
{
    assert(m_connected && slot >= 0 && slot < USB_SLOT_COUNT);
    return Finish(*m_commandSlots[slot], false);
}

void DeviceInterface::BeginDataXfer(int slot, int length, int timeoutMs)
{
    assert(m_connected && slot >= 0 && slot < USB_SLOT_COUNT);
    m_dataSlots[slot]->BeginDataXfer(length, timeoutMs);
}

XferResult DeviceInterface::FinishDataXfer(int slot)
{
    assert(m_connected && slot >= 0 && slot < USB_SLOT_COUNT);
    return Finish(*m_dataSlots[slot], true);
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

// The wait must come first, since the received length reads as 0 while libusb owns the transfer.
// r.data points into the slot's own buffer, so the caller has to use it before the next begin on
// that slot.
XferResult DeviceInterface::Finish(USBBulkTransfer& xfer, bool dataSlot)
{
    XferResult r;
    r.failed = xfer.WaitForXfer();
    r.lengthRequested = xfer.XferLenRequested();
    r.lengthReceived = xfer.XferLenReceived();
    r.data = dataSlot ? xfer.DataPtr() : nullptr;
    xfer.FinishDataXfer();
    if (r.failed)
        m_stickyError = vnaTransferFailed;
    return r;
}

// Sends one command at a time through slot 0, which must have no transfer pending. A sticky error
// left from earlier also stops the list, but only after the first command has gone out.
bool DeviceInterface::SendCommands(const CommandList& list)
{
    const int count = list.GetCommandCount();
    for (int i = 0; i < count; ++i) {
        FullCommandXfer(0, list.GetCommand(i));
        if (m_stickyError < 0)
            return false;
    }
    return true;
}

VNAStatusCode DeviceInterface::WriteFlashPage(uint16_t page, const uint8_t* data)
{
    CommandList& list = SingleCommand();
    list.AddWriteFlashPage(page, data);
    SendCommands(list);
    SystemSleep(16);
    return static_cast<VNAStatusCode>(m_stickyError);
}

// Sends the read command, then collects the reply on data slot 0. out needs room for
// FLASH_READ_BYTES, which is 512 and not the 256 of FLASH_PAGE_BYTES, and is written only when the
// whole block arrived.
VNAStatusCode DeviceInterface::ReadFlashPage(uint16_t page, uint8_t* out)
{
    CommandList& list = SingleCommand();
    list.AddReadFlashPage(page);
    SendCommands(list);
    const XferResult r = FullDataXfer(0, FLASH_READ_BYTES, USB_COMMAND_TIMEOUT_MS);
    if (!r.failed && r.lengthReceived == r.lengthRequested)
        std::memcpy(out, r.data, FLASH_READ_BYTES);
    return static_cast<VNAStatusCode>(m_stickyError);
}

// Every flash operation empties and refills the same list, so the reference is good only until the
// next one.
CommandList& DeviceInterface::SingleCommand()
{
    m_single.Clear();
    m_single.StartNewCommand();
    return m_single;
}

VNAStatusCode DeviceInterface::ClearFlash(uint16_t page)
{
    CommandList& list = SingleCommand();
    list.AddClearFlash(page);
    SendCommands(list);
    SystemSleep(1000);
    return static_cast<VNAStatusCode>(m_stickyError);
}
