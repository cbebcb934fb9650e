#pragma once
// The USB link to one instrument: enumeration by serial number, the claim of
// interface 0, and asynchronous bulk transfers of 512-byte commands out and
// data blocks in. Owns no thread: a transfer is waited for (and its libusb
// events handled) in the thread that finishes it.
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <libusb.h>

#include "sweepcore.h"
#include "vna_command.h"

constexpr uint16_t KELVANE_VENDOR_ID = 0x1209;
constexpr uint16_t KV7100_PRODUCT_ID = 0x000D;
constexpr int KV7100_INTERFACE = 0;
constexpr unsigned char KV7100_COMMAND_ENDPOINT = 0x01;
constexpr unsigned char KV7100_DATA_ENDPOINT = 0x81;
constexpr int USB_SLOT_COUNT = 16;
constexpr int USB_COMMAND_BUFFER_BYTES = 512;
constexpr int USB_DATA_BUFFER_BYTES = 1048576;
constexpr int USB_COMMAND_TIMEOUT_MS = 2000;
constexpr int FLASH_PAGE_BYTES = 256;
constexpr int FLASH_READ_BYTES = 512;

enum USBEndpointType { USBEndpointCommand = 0, USBEndpointData = 1 };

struct XferResult
{
    bool failed = true;
    int lengthRequested = 0;
    int lengthReceived = 0;
    uint8_t* data = nullptr; // the slot's buffer for data transfers, null for commands
};

// Serial numbers open through a DeviceInterface in this process. Unlocked:
// enumeration, open and close happen on one thread at a time.
class ManageDevices
{
public:
    static void Open(int serial) { openDeviceList.insert(serial); }
    static void Close(int serial) { openDeviceList.erase(serial); }
    static bool IsOpen(int serial) { return openDeviceList.count(serial) != 0; }

    static std::set<int> openDeviceList;
};

bool InitializeLIBUSB();
// An instrument's serial-number string is exactly eight ASCII decimal digits;
// anything else is not an instrument of ours.
bool ParseSerialNumberText(const unsigned char* text, int length, int& serial);
bool GetSerialNumberOfUSBDevice(libusb_device_handle* handle, int& serial);
bool IsValidKelvaneUSBDevice(libusb_device_handle* handle, const std::vector<uint16_t>& productIds);
bool IsValidKelvaneUSBDevice(libusb_device_handle* handle, uint16_t productId);
std::vector<int> GetAvailableVNASerialNumbers(const std::vector<uint16_t>& productIds);
libusb_device_handle* GetUSBDeviceHandleBySerial(int serial);
void LIBUSB_CALL BulkTransferCallback(libusb_transfer* transfer);

uint16_t GetVID(libusb_device_handle* handle);
uint16_t GetPID(libusb_device_handle* handle);
int ClaimUSBInterface(libusb_device_handle* handle);
int ReleaseUSBInterface(libusb_device_handle* handle);
void CloseUSBDevice(libusb_device_handle* handle);
bool IsValidVNADevice(libusb_device_handle* handle);
void AbortEndPoints(libusb_device_handle* handle);
bool LoadBootloaderProgram(const char* file);
bool FindInitBootDevice(const char* file);

// One asynchronous bulk transfer with its own buffer.
class USBBulkTransfer
{
public:
    USBBulkTransfer(int index, libusb_device_handle* handle, USBEndpointType type, int bufferSize);
    ~USBBulkTransfer();
    USBBulkTransfer(const USBBulkTransfer&) = delete;
    USBBulkTransfer& operator=(const USBBulkTransfer&) = delete;

    void BeginDataXfer(int length, int timeoutMs);
    void BeginDataXfer(const uint8_t* source, int length, int timeoutMs);
    // True when the transfer failed.
    bool WaitForXfer();
    // Returns the requested length and clears the completed flag.
    int FinishDataXfer();

    int XferLenRequested() const { return m_requestedLength; }
    int XferLenReceived() const;
    uint8_t* DataPtr() { return m_buffer.data(); }
    int Index() const { return m_index; }
    // Submitted and not yet given back by libusb.
    bool OwnedByLibusb() const { return m_inFlight && m_completed == 0; }

private:
    // Cancels a transfer libusb still owns and waits for it; true when the
    // object is free to be destroyed.
    bool ReclaimFromLibusb();
    timeval EventTimeout() const;
    void CancelAndDrain();

    int m_index;
    bool m_submitFailed = false;
    libusb_device_handle* m_handle;
    std::vector<uint8_t> m_buffer;
    libusb_transfer* m_transfer;
    int m_completed = 0;
    int m_requestedLength = 0;
    int m_timeoutMs = 0;
    unsigned char m_endpoint;
    bool m_inFlight = false;
};

class DeviceInterface
{
public:
    DeviceInterface() = default;
    ~DeviceInterface();
    DeviceInterface(const DeviceInterface&) = delete;
    DeviceInterface& operator=(const DeviceInterface&) = delete;

    VNAStatusCode Connect(int serial);
    void Disconnect();
    bool IsConnected() const { return m_connected; }
    int GetSerialNumber() const { return m_serialNumber; }

    // The first failed transfer sets -10; only the open sequence clears it.
    int GetStickyError() const { return m_stickyError; }
    void ResetStickyError() { m_stickyError = vnaNoError; }
    // For a transfer the caller judged failed (a short data block).
    void SetStickyError() { m_stickyError = vnaTransferFailed; }

    void BeginCommandXfer(int slot, const uint32_t* packet);
    XferResult FinishCommandXfer(int slot);
    void BeginDataXfer(int slot, int length, int timeoutMs);
    XferResult FinishDataXfer(int slot);
    XferResult FullCommandXfer(int slot, const uint32_t* packet);
    XferResult FullDataXfer(int slot, int length, int timeoutMs);

    bool SendCommands(const CommandList& list);

    VNAStatusCode WriteFlashPage(uint16_t page, const uint8_t* data);
    VNAStatusCode ReadFlashPage(uint16_t page, uint8_t* out);
    VNAStatusCode ClearFlash(uint16_t page);

private:
    XferResult Finish(USBBulkTransfer& xfer, bool dataSlot);
    // The flash services' one command, in storage kept between pages.
    CommandList& SingleCommand();

    bool m_connected = false;
    libusb_device_handle* m_handle = nullptr;
    int m_serialNumber = -1;
    int m_stickyError = vnaNoError;
    std::array<std::unique_ptr<USBBulkTransfer>, USB_SLOT_COUNT> m_commandSlots;
    std::array<std::unique_ptr<USBBulkTransfer>, USB_SLOT_COUNT> m_dataSlots;
    CommandList m_single;
};
