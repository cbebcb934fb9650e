#pragma once
// Emulator-wide state behind the libusb surface: devices with their virtual
// clocks and IN streams, open handles, transfers, fault switches, strict-mode
// violations and the log file. One mutex guards all of it.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#pragma GCC visibility push(default)
#include <libusb.h>
#pragma GCC visibility pop

#include "emu_config.h"
#include "instrument.h"

namespace kvemu {

constexpr int64_t kNever = INT64_MAX;

struct Device;

enum class Phase {
    Idle,    // not submitted, or given back through its callback
    Pending, // submitted, waiting for data, a time-out or a cancel
    Done     // finished; its callback runs in the submitting thread's next event round
};

struct Xfer
{
    libusb_transfer* t = nullptr;
    Phase phase = Phase::Idle;
    std::shared_ptr<Device> dev;
    libusb_device_handle* handle = nullptr;
    std::thread::id owner;
    bool in = false;
    unsigned char* buffer = nullptr;
    int length = 0;
    int64_t deadlineUs = -1; // device clock; -1 none
    bool deaf = false;       // takes no data (time-out and late-reply faults)
    bool swallow = false;    // deaf and the data meant for it is lost
    size_t swallowed = 0;
    bool shortPacket = false;
    int status = LIBUSB_TRANSFER_COMPLETED;
    int actual = 0;
    uint64_t doneOrder = 0;
};

// A piece of the IN byte stream: one reply, sent as 512-byte packets.
struct Chunk
{
    int64_t due = 0;
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

struct DeviceFault
{
    std::string name;
    long at = 1;
    bool onward = false;
};

struct Device
{
    int index = 0;
    DeviceSpec spec;
    bool present = true;
    libusb_device* usb = nullptr;
    std::unique_ptr<Instrument> inst;

    // virtual clock = jumpUs + speed x (real time since realEpochUs)
    int64_t realEpochUs = 0;
    double jumpUs = 0;

    std::deque<Chunk> stream;
    std::deque<Xfer*> pendingIn;   // submission order
    std::vector<Xfer*> pendingOut; // only OUT transfers held back by a fault
    bool babble = false;

    long inSubmits = 0;
    long outSubmits = 0;
    long submits = 0;
    long opens = 0;
    long openHandles = 0;
    libusb_device_handle* claimOwner = nullptr;
    std::vector<DeviceFault> faults;
};

struct Emu
{
    std::mutex mu;
    std::condition_variable cv;
    EmuConfig cfg;
    bool configured = false;
    int initRefs = 0;
    double speed = 1.0;
    bool strict = false;

    std::vector<std::shared_ptr<Device>> devices;
    std::unordered_map<libusb_transfer*, std::unique_ptr<Xfer>> xfers;
    std::unordered_set<libusb_device_handle*> handles;
    std::unordered_set<libusb_device*> deviceObjects; // kept for the life of the process

    long initFailLeft = 0;
    long listFailLeft = 0;
    long eventCalls = 0;
    long eventsErrorAt = 0; // 0: off
    bool eventsErrorOnward = false;

    long idleWaits = 0;
    uint64_t doneCounter = 0;
    long violationCount = 0;
    std::deque<std::string> violations;
    std::string lastError;

    FILE* log = nullptr;
    std::string logPath;
};

Emu& Instance();

// All below expect the mutex held.
void EnsureConfigured(Emu& e);
bool Configure(Emu& e, const EmuConfig& c, std::string& error);
bool InstallFaults(Emu& e, const std::vector<FaultSpec>& faults, std::string& error);
void LogLine(Emu& e, const std::string& line);
void Violation(Emu& e, const std::string& what);

int64_t RealUs();
int64_t Now(const Device& d);
void Advance(Emu& e, Device& d);
void Complete(Emu& e, Xfer* x, int status);
void Unplug(Emu& e, Device& d);
Device* DeviceAt(Emu& e, int index);
long TransfersInFlight(const Emu& e);

int Submit(Emu& e, libusb_transfer* t);
int Cancel(Emu& e, libusb_transfer* t);
int HandleEvents(std::unique_lock<std::mutex>& lk, Emu& e, const timeval* tv, int* completed);

} // namespace kvemu

// The opaque libusb types, as this emulator defines them.
struct libusb_context
{
    int unused = 0;
};

struct libusb_device
{
    std::shared_ptr<kvemu::Device> dev;
    int refs = 0;
};

struct libusb_device_handle
{
    libusb_device* device = nullptr;
    bool claimed = false;
};
