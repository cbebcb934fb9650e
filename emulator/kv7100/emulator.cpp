/*
 * Plays bulk USB transfers against emulated devices on virtual clocks. Submit runs an OUT
 * transfer's bytes through the instrument and queues the replies as timed chunks on the device's
 * stream, while an IN transfer waits in a queue. Advance replays time-outs and arriving data up to
 * the device's present moment, and Complete marks a finished transfer without running its
 * callback. HandleEvents later calls back, in the submitting thread, for the transfers that thread
 * owns, and waits or jumps the clock when none is ready. Configure must have built the devices
 * before transfers can reach them.
 */
#include "emulator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kvemu {

namespace {

constexpr size_t kPacketBytes = 512;
constexpr size_t kBabbleChunkBytes = 64 * 1024;
constexpr size_t kViolationsKept = 1000;
constexpr long kIdleWaitLinesLogged = 100;

const char* kEventsErrorName = "events_error";

// With at = 3, ordinal 3 matches either way; ordinals 4, 5 and so on match only when onward is
// set.
bool Hit(long ordinal, long at, bool onward)
{
    return onward ? ordinal >= at : ordinal == at;
}

// A match changes nothing in the switch, so the same ordinal can be asked about repeatedly.
// Ordinals are compared with the running counters of the device, to which InstallFaults has
// already added the count at installation.
bool DeviceFaultHit(const Device& d, const char* name, long ordinal)
{
    for (const DeviceFault& f : d.faults)
        if (f.name == name && Hit(ordinal, f.at, f.onward))
            return true;
    return false;
}

// A transfer that stalled was never queued; removing it is then a no-op.
void RemoveFromQueues(Device& d, Xfer* x)
{
    d.pendingIn.erase(std::remove(d.pendingIn.begin(), d.pendingIn.end(), x), d.pendingIn.end());
    d.pendingOut.erase(std::remove(d.pendingOut.begin(), d.pendingOut.end(), x), d.pendingOut.end());
}

// Next moment the IN stream of `d` can move data, or kNever.
int64_t NextDataTime(Device& d, int64_t now)
{
    if (d.pendingIn.empty())
        return kNever;
    const Xfer* head = d.pendingIn.front();
    // A swallowing head stops taking data once it has eaten its own length: with length 1024 it
    // eats two full packets, and the rest stays in the stream for the transfers behind it.
    if (head->deaf && (!head->swallow || head->swallowed >= size_t(head->length)))
        return kNever; // the data waits until the head has timed out
    // Asking for the time has a side effect here: a babbling device refills its empty stream with
    // a chunk due at once, so a waiting transfer that takes data does not run dry.
    if (d.stream.empty()) {
        if (!d.babble)
            return kNever;
        Chunk c;
        c.due = now;
        c.bytes.assign(kBabbleChunkBytes, 0xBA);
        d.stream.push_back(std::move(c));
    }
    // Looking at the front is enough, because Submit gives a new chunk a due time no earlier than
    // that of the chunk before it.
    return d.stream.front().due;
}

// Looks at the whole of both queues, since a later transfer may have the shorter time-out. On
// equal deadlines the first one scanned wins, so IN goes before OUT. Without deadlines the result
// is null and `when` stays kNever.
Xfer* NextExpiry(Device& d, int64_t& when)
{
    Xfer* first = nullptr;
    when = kNever;
    auto scan = [&](Xfer* x) {
        if (x->deadlineUs >= 0 && x->deadlineUs < when) {
            when = x->deadlineUs;
            first = x;
        }
    };
    for (Xfer* x : d.pendingIn)
        scan(x);
    for (Xfer* x : d.pendingOut)
        scan(x);
    return first;
}

// Destroys the front chunk once it is used up, so a reference to it must not be used after this
// call.
void PopIfEmpty(Device& d)
{
    if (!d.stream.empty() && d.stream.front().pos >= d.stream.front().bytes.size())
        d.stream.pop_front();
}

// Moves data from the head of the stream into the head IN transfer: whole
// 512-byte packets; a short packet ends the transfer.
void Feed(Emu& e, Device& d)
{
    // Needs a waiting transfer and a chunk; Advance calls this only after NextDataTime has found
    // both. A call takes some bytes or completes the transfer, which keeps the loop in Advance
    // moving.
    Xfer* x = d.pendingIn.front();
    Chunk& c = d.stream.front();
    const size_t avail = c.bytes.size() - c.pos;
    const size_t packet = std::min(avail, kPacketBytes);
    const size_t room = size_t(x->length - x->actual);

    // Only a swallowing transfer gets here. The bytes are discarded, `actual` stays 0 and the
    // transfer remains pending until its deadline, a cancel or an unplug.
    if (x->deaf) {
        const size_t take = std::min(packet, size_t(x->length) - x->swallowed);
        x->swallowed += take;
        c.pos += take;
        PopIfEmpty(d);
        return;
    }
    if (x->shortPacket) {
        // A 512-byte packet delivers 256 bytes, or fewer if the buffer has less room left.
        const size_t keep = std::min(packet / 2, room);
        std::memcpy(x->buffer + x->actual, c.bytes.data() + c.pos, keep);
        x->actual += int(keep);
        c.pos += packet; // the rest of the packet is lost
        PopIfEmpty(d);
        Complete(e, x, LIBUSB_TRANSFER_COMPLETED);
        return;
    }
    // With 1300 bytes available and room for 4096, this copies 1024 and leaves 276 for the next
    // call, which ends the transfer as a short packet. A reply of exactly 1024 bytes would leave
    // the transfer pending, because no short packet follows.
    const size_t whole = std::min(avail, room) / kPacketBytes * kPacketBytes;
    if (whole > 0) {
        std::memcpy(x->buffer + x->actual, c.bytes.data() + c.pos, whole);
        x->actual += int(whole);
        c.pos += whole;
        PopIfEmpty(d);
        if (x->actual == x->length)
            Complete(e, x, LIBUSB_TRANSFER_COMPLETED);
        return;
    }
    // The last bytes of a chunk fit, so the transfer completes with fewer bytes than it asked for.
    if (packet < kPacketBytes && packet <= room) {
        std::memcpy(x->buffer + x->actual, c.bytes.data() + c.pos, packet);
        x->actual += int(packet);
        c.pos += packet;
        PopIfEmpty(d);
        Complete(e, x, LIBUSB_TRANSFER_COMPLETED);
        return;
    }
    // A full packet into less room than a packet.
    std::memcpy(x->buffer + x->actual, c.bytes.data() + c.pos, room);
    x->actual += int(room);
    // The excess is dropped, not kept for the next transfer: with room for 88 bytes, a full packet
    // loses 424. A short packet larger than the room ends here as well.
    c.pos += packet;
    PopIfEmpty(d);
    Complete(e, x, LIBUSB_TRANSFER_OVERFLOW);
}

// Clearing the path makes Configure see that no log is open, so a path whose opening failed is
// tried again at the next configuration.
void CloseLog(Emu& e)
{
    if (e.log)
        std::fclose(e.log);
    e.log = nullptr;
    e.logPath.clear();
}

std::string DeviceName(const Device& d)
{
    return "dev" + std::to_string(d.index) + " (" + (d.spec.hasSerial ? d.spec.serial : std::string("no serial"))
           + ")";
}

} // namespace

Emu& Instance()
{
    // Never destroyed: other threads and exit handlers may still call in.
    static Emu* e = new Emu;
    return *e;
}

// The steady clock keeps changes of the system time from moving the virtual clocks.
int64_t RealUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// At speed 2, with a jump of 500 and 1000 us of real time gone by, the clock reads 2500. At speed
// 0 only jumpUs moves it.
int64_t Now(const Device& d)
{
    const Emu& e = Instance();
    return static_cast<int64_t>(std::floor(d.jumpUs + e.speed * double(RealUs() - d.realEpochUs)));
}

// Flushing after the line hands it to the system at once, so it is not lost in the buffer if the
// process dies.
void LogLine(Emu& e, const std::string& line)
{
    if (!e.log)
        return;
    std::fputs(("kv7100-emu: " + line + "\n").c_str(), e.log);
    std::fflush(e.log);
}

// The line is logged in any mode, but counted and kept only in strict mode. The list holds the
// newest entries, while violationCount goes on counting past its limit.
void Violation(Emu& e, const std::string& what)
{
    LogLine(e, "violation: " + what);
    if (!e.strict)
        return;
    ++e.violationCount;
    e.violations.push_back(what);
    while (e.violations.size() > kViolationsKept)
        e.violations.pop_front();
}

Device* DeviceAt(Emu& e, int index)
{
    if (index < 0 || index >= int(e.devices.size()))
        return nullptr;
    return e.devices[size_t(index)].get();
}

// Counts finished transfers too as long as their callbacks are still owed.
long TransfersInFlight(const Emu& e)
{
    long n = 0;
    for (const auto& kv : e.xfers)
        if (kv.second->phase != Phase::Idle)
            ++n;
    return n;
}

// The single way out of the pending state. It takes the transfer off the device's queues, which is
// what lets the loops in Advance and Unplug end, and numbers it so that callbacks can run in order
// of completion. The device reference stays until delivery. The notify wakes threads waiting in
// HandleEvents, since the owner may be another thread.
void Complete(Emu& e, Xfer* x, int status)
{
    x->phase = Phase::Done;
    x->status = status;
    x->doneOrder = ++e.doneCounter;
    if (x->dev)
        RemoveFromQueues(*x->dev, x);
    e.cv.notify_all();
}

// Catches up with everything that fell due since the last call, in order of virtual time rather
// than of discovery. With the clock at 9000, a deadline of 5000 and data due at 4999, the data is
// fed first; data due at 5000 loses to the time-out.
void Advance(Emu& e, Device& d)
{
    const int64_t now = Now(d);
    for (;;) {
        int64_t expiry = kNever;
        Xfer* expiring = NextExpiry(d, expiry);
        const int64_t data = NextDataTime(d, now);
        if (std::min(expiry, data) > now)
            break;
        if (expiry <= data)
            Complete(e, expiring, LIBUSB_TRANSFER_TIMED_OUT);
        else
            Feed(e, d);
    }
}

// Ends the waiting transfers with NO_DEVICE and drops unread data. Their callbacks still come
// through HandleEvents. A second call does nothing.
void Unplug(Emu& e, Device& d)
{
    if (!d.present)
        return;
    d.present = false;
    LogLine(e, DeviceName(d) + " unplugged");
    while (!d.pendingIn.empty())
        Complete(e, d.pendingIn.front(), LIBUSB_TRANSFER_NO_DEVICE);
    while (!d.pendingOut.empty())
        Complete(e, d.pendingOut.front(), LIBUSB_TRANSFER_NO_DEVICE);
    d.stream.clear();
}

bool InstallFaults(Emu& e, const std::vector<FaultSpec>& faults, std::string& error)
{
    // Device numbers are checked before anything is installed, so a bad one leaves the switches as
    // they were. A negative number stands for all devices.
    for (const FaultSpec& f : faults) {
        if (f.device >= int(e.devices.size())) {
            error = "no device " + std::to_string(f.device);
            return false;
        }
    }
    for (const FaultSpec& f : faults) {
        if (f.name == "init_fail") {
            e.initFailLeft += f.value;
        } else if (f.name == "list_fail") {
            e.listFailLeft += f.value;
        } else if (f.name == kEventsErrorName) {
            // Counted from now: after 40 event calls a value of 3 picks call 43.
            e.eventsErrorAt = e.eventCalls + f.value;
            e.eventsErrorOnward = f.onward;
        } else {
            for (auto& dp : e.devices) {
                Device& d = *dp;
                if (f.device >= 0 && f.device != d.index)
                    continue;
                if (f.name == "babble") {
                    d.babble = true;
                    continue;
                }
                // For flash faults the value is a page number, not an ordinal, and the
                // instrument's state holds them. Add refuses other names, which go on to the
                // ordinal switches below.
                if (d.inst->State().flashFaults.Add(f.name, static_cast<uint32_t>(f.value)))
                    continue;
                // The prefix chooses the counter: in_ counts IN transfers, out_ counts OUT
                // transfers, and other names count both. With 10 IN transfers behind it,
                // in_short=2 hits number 12.
                long base = d.submits;
                if (f.name.compare(0, 3, "in_") == 0)
                    base = d.inSubmits;
                else if (f.name.compare(0, 4, "out_") == 0)
                    base = d.outSubmits;
                d.faults.push_back(DeviceFault{f.name, base + f.value, f.onward});
            }
        }
        LogLine(e, "fault switch " + (f.device >= 0 ? "dev" + std::to_string(f.device) + "." : std::string())
                       + f.name + (f.name == "babble" ? "" : "=" + std::to_string(f.value) + (f.onward ? "+" : "")));
    }
    return true;
}

bool Configure(Emu& e, const EmuConfig& c, std::string& error)
{
    // Images are loaded before anything is torn down, so an unreadable one leaves the running
    // configuration untouched.
    std::vector<std::vector<uint8_t>> images;
    for (const DeviceSpec& s : c.devices) {
        std::vector<uint8_t> flash;
        if (!LoadFlashImage(s.flashFile.empty() ? c.flashFile : s.flashFile, flash, error))
            return false;
        images.push_back(std::move(flash));
    }

    // Unplugging first finishes the transfers still waiting. Each of them shares ownership of its
    // device, which therefore outlives the clearing of the list until the callback is delivered.
    for (auto& d : e.devices)
        Unplug(e, *d);
    e.devices.clear();

    // An unchanged path keeps the open file. A new one is opened for appending.
    if (c.logPath != e.logPath) {
        CloseLog(e);
        if (!c.logPath.empty()) {
            e.log = std::fopen(c.logPath.c_str(), "a");
            if (e.log)
                e.logPath = c.logPath;
        }
    }

    e.cfg = c;
    e.speed = c.speed;
    e.strict = c.strict;
    // eventCalls is not reset, which does no harm because the fault ordinal is set relative to it.
    e.initFailLeft = 0;
    e.listFailLeft = 0;
    e.eventsErrorAt = 0;
    e.eventsErrorOnward = false;
    e.idleWaits = 0;
    e.violationCount = 0;
    e.violations.clear();

    // One reading for all devices, so their clocks start together at 0.
    const int64_t real = RealUs();
    for (size_t i = 0; i < c.devices.size(); ++i) {
        auto d = std::make_shared<Device>();
        d->index = int(i);
        d->spec = c.devices[i];
        d->inst = std::make_unique<Instrument>(d->spec, c, std::move(images[i]), int(i));
        d->realEpochUs = real;
        // The object shares ownership of the device and remains in deviceObjects, so pointers
        // handed out earlier outlive a reconfiguration.
        auto* usb = new libusb_device;
        usb->dev = d;
        d->usb = usb;
        e.deviceObjects.insert(usb);
        e.devices.push_back(std::move(d));
    }
    e.configured = true;

    std::string list;
    for (const auto& d : e.devices)
        list += (list.empty() ? "" : "; ") + DeviceName(*d);
    LogLine(e, "configured, pid " + std::to_string(::getpid()) + ", speed " + FormatDouble(e.speed)
                   + (e.strict ? ", strict" : "") + ", devices: " + (list.empty() ? "none" : list));
    // Comes last because the switches need the new devices and the counters reset above. When this
    // fails, the devices already exist.
    return InstallFaults(e, c.faults, error);
}

// Reads the environment on first use. A failure also counts as configured, so it is reported once
// and not retried. The device list is cleared because Configure may have failed only after
// building it.
void EnsureConfigured(Emu& e)
{
    if (e.configured)
        return;
    EmuConfig c;
    std::string error;
    if (!ParseConfig([](const char* n) { return std::getenv(n); }, c, error) || !Configure(e, c, error)) {
        e.lastError = error;
        std::fprintf(stderr, "kv7100-emu: %s\n", error.c_str());
        // Stay unconfigured with no devices, so nothing is found.
        e.devices.clear();
        e.configured = true;
        e.initFailLeft = -1;
    }
}

// A negative result means that the transfer was refused and no callback will come. Once 0 is
// returned, the outcome arrives through the callback, even for a stall or an immediate completion.
int Submit(Emu& e, libusb_transfer* t)
{
    const auto it = t ? e.xfers.find(t) : e.xfers.end();
    if (it == e.xfers.end()) {
        Violation(e, "submit of a transfer not allocated by libusb_alloc_transfer");
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    Xfer* x = it->second.get();
    // A finished transfer also counts as in flight until HandleEvents sets it to Idle, just before
    // its callback.
    if (x->phase != Phase::Idle) {
        Violation(e, "transfer submitted while still in flight");
        return LIBUSB_ERROR_BUSY;
    }
    libusb_device_handle* h = t->dev_handle;
    if (!h || !e.handles.count(h)) {
        Violation(e, "transfer submitted on a closed or unknown device handle");
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (t->type != LIBUSB_TRANSFER_TYPE_BULK) {
        Violation(e, "only bulk transfers are emulated");
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    if (t->length < 0 || (t->length > 0 && !t->buffer)) {
        Violation(e, "transfer without a buffer for its length");
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    std::shared_ptr<Device> dp = h->device->dev;
    Device& d = *dp;
    // Counted before the presence check, so submits to an unplugged device count as well. On an
    // unplug_at hit the transfers already waiting end with NO_DEVICE, and this one is refused
    // outright.
    ++d.submits;
    if (d.present && DeviceFaultHit(d, "unplug_at", d.submits))
        Unplug(e, d);
    if (!d.present)
        return LIBUSB_ERROR_NO_DEVICE;
    const bool in = t->endpoint == 0x81;
    if (t->endpoint != 0x01 && !in) {
        Violation(e, "transfer on endpoint " + Hex(t->endpoint, 2) + ", the device has 0x01 and 0x81");
        return LIBUSB_ERROR_NOT_FOUND;
    }
    // The transfer is refused only if some handle holds the claim; with no owner the violation is
    // noted and the transfer goes on.
    if (!h->claimed) {
        Violation(e, "transfer on a handle that does not hold the claim of interface 0");
        if (d.claimOwner)
            return LIBUSB_ERROR_BUSY;
    }
    // Settles what is already due before the new transfer joins, so that older transfers finish on
    // the state they had.
    Advance(e, d);

    const int64_t now = Now(d);
    x->dev = dp;
    x->handle = h;
    x->owner = std::this_thread::get_id();
    x->in = in;
    x->buffer = t->buffer;
    x->length = t->length;
    // Milliseconds become microseconds on the device clock: 250 at time 1000 gives 251000. A
    // time-out of 0 means no deadline.
    x->deadlineUs = t->timeout ? now + int64_t(t->timeout) * 1000 : -1;
    x->deaf = x->swallow = x->shortPacket = false;
    x->swallowed = 0;
    x->actual = 0;
    x->status = LIBUSB_TRANSFER_COMPLETED;
    x->phase = Phase::Pending;

    if (in) {
        const long n = ++d.inSubmits;
        if (DeviceFaultHit(d, "in_stall", n)) {
            LogLine(e, DeviceName(d) + " IN transfer " + std::to_string(n) + " stalls");
            Complete(e, x, LIBUSB_TRANSFER_STALL);
            return 0;
        }
        // in_timeout loses the data meant for this transfer. With in_late the data stays in the
        // stream, so the next transfer receives the reply this one missed.
        x->deaf = DeviceFaultHit(d, "in_timeout", n) || DeviceFaultHit(d, "in_late", n);
        x->swallow = DeviceFaultHit(d, "in_timeout", n);
        x->shortPacket = DeviceFaultHit(d, "in_short", n);
        if (x->deaf || x->shortPacket)
            LogLine(e, DeviceName(d) + " IN transfer " + std::to_string(n)
                           + (x->shortPacket ? " gets a short packet" : x->swallow ? " times out" : " misses its reply"));
        // Without this, data arriving for a zero-length transfer would end it as an overflow in
        // Feed. A deaf one still has to wait for its time-out.
        if (x->length == 0 && !x->deaf) {
            Complete(e, x, LIBUSB_TRANSFER_COMPLETED);
            return 0;
        }
        d.pendingIn.push_back(x);
        // Data that is already due is delivered here, so the transfer may be finished before
        // Submit returns.
        Advance(e, d);
        return 0;
    }

    const long n = ++d.outSubmits;
    if (DeviceFaultHit(d, "out_stall", n)) {
        LogLine(e, DeviceName(d) + " OUT transfer " + std::to_string(n) + " stalls");
        Complete(e, x, LIBUSB_TRANSFER_STALL);
        return 0;
    }
    // The instrument does not see the command, so no reply follows. The transfer waits in
    // pendingOut for its deadline, a cancel or an unplug.
    if (DeviceFaultHit(d, "out_timeout", n)) {
        LogLine(e, DeviceName(d) + " OUT transfer " + std::to_string(n) + " times out");
        x->deaf = true;
        d.pendingOut.push_back(x);
        return 0;
    }
    std::vector<Reply> replies;
    std::vector<std::string> problems;
    const std::string summary = d.inst->Execute(t->buffer, size_t(t->length), now, replies, problems);
    LogLine(e, DeviceName(d) + " command " + std::to_string(d.inst->CommandCount() - 1) + ": " + summary);
    for (const std::string& p : problems)
        Violation(e, DeviceName(d) + " " + p);
    // Replies line up behind those still unread. At time 1000 with the last chunk due at 7500, a
    // reply with delay 6500 and cost 6400 becomes due at max(7500, 13900) = 13900.
    int64_t lastDue = d.stream.empty() ? now : d.stream.back().due;
    for (Reply& r : replies) {
        // An empty chunk would end a waiting IN transfer with no bytes.
        if (r.bytes.empty())
            continue;
        Chunk c;
        // The instrument makes one reply after the other: a capture queued
        // behind another starts when that one is done.
        c.due = std::max(now + r.delayUs, lastDue + r.costUs);
        lastDue = c.due;
        c.bytes = std::move(r.bytes);
        d.stream.push_back(std::move(c));
    }
    // The write counts as done at once, whatever time its replies take.
    x->actual = x->length;
    Complete(e, x, LIBUSB_TRANSFER_COMPLETED);
    Advance(e, d);
    return 0;
}

int Cancel(Emu& e, libusb_transfer* t)
{
    const auto it = t ? e.xfers.find(t) : e.xfers.end();
    if (it == e.xfers.end()) {
        Violation(e, "cancel of a transfer not allocated by libusb_alloc_transfer");
        return LIBUSB_ERROR_NOT_FOUND;
    }
    Xfer* x = it->second.get();
    if (x->phase != Phase::Pending)
        return LIBUSB_ERROR_NOT_FOUND;
    // A time-out or data due before this moment wins over the cancel, so the phase has to be
    // looked at again afterwards.
    Advance(e, *x->dev);
    if (x->phase != Phase::Pending)
        return LIBUSB_ERROR_NOT_FOUND;
    // Bytes received so far are still reported through actual_length.
    Complete(e, x, LIBUSB_TRANSFER_CANCELLED);
    return 0;
}

// Called with `lk` locked and returns with it locked, but releases it during callbacks and waits,
// so shared state may have changed after either. It returns after one round of callbacks, when the
// time is up, when `completed` is set, or on an injected error.
int HandleEvents(std::unique_lock<std::mutex>& lk, Emu& e, const timeval* tv, int* completed)
{
    if (completed && *completed)
        return 0;
    ++e.eventCalls;
    if (e.eventsErrorAt > 0 && Hit(e.eventCalls, e.eventsErrorAt, e.eventsErrorOnward)) {
        LogLine(e, "event handling call " + std::to_string(e.eventCalls) + " fails");
        return LIBUSB_ERROR_OTHER;
    }
    const std::thread::id self = std::this_thread::get_id();
    const int64_t tvUs = tv ? int64_t(tv->tv_sec) * 1000000 + tv->tv_usec : 60 * 1000000;
    const int64_t realDeadline = RealUs() + tvUs;
    int64_t budgetUs = tvUs; // of virtual time, in instant mode

    for (;;) {
        // Other threads' transfers are moved on as well; Complete wakes their owners, who run
        // their own callbacks.
        for (auto& d : e.devices)
            Advance(e, *d);

        std::vector<Xfer*> ready;
        bool ownPending = false;
        for (auto& kv : e.xfers) {
            Xfer* x = kv.second.get();
            if (x->owner != self)
                continue;
            if (x->phase == Phase::Done)
                ready.push_back(x);
            else if (x->phase == Phase::Pending)
                ownPending = true;
        }
        if (!ready.empty()) {
            // The map has no useful order, so completion order is restored from the counter.
            std::sort(ready.begin(), ready.end(), [](const Xfer* a, const Xfer* b) { return a->doneOrder < b->doneOrder; });
            struct Call
            {
                libusb_transfer* t;
                libusb_transfer_cb_fn cb;
                bool freeAfter;
            };
            std::vector<Call> calls;
            for (Xfer* x : ready) {
                libusb_transfer* t = x->t;
                int status = x->status;
                // Only the reported status changes. A short transfer with this flag reaches the
                // callback as an error, with its byte count intact.
                if (status == LIBUSB_TRANSFER_COMPLETED && x->actual < x->length
                    && (t->flags & LIBUSB_TRANSFER_SHORT_NOT_OK))
                    status = LIBUSB_TRANSFER_ERROR;
                t->status = static_cast<libusb_transfer_status>(status);
                t->actual_length = x->actual;
                // Set before the callback runs, so that the callback can submit the same transfer
                // again.
                x->phase = Phase::Idle;
                x->dev.reset();
                calls.push_back(Call{t, t->callback, (t->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0});
            }
            // Callbacks may submit or cancel transfers, which needs this non-recursive mutex. The
            // loop uses the copied list, as the map may change meanwhile.
            lk.unlock();
            for (const Call& c : calls) {
                if (c.cb)
                    c.cb(c.t);
                if (c.freeAfter)
                    libusb_free_transfer(c.t);
            }
            lk.lock();
            return 0;
        }
        // Another thread's callback may have set the flag during a wait.
        if (completed && *completed)
            return 0;

        if (!ownPending) {
            // Real libusb would sit out the whole time-out here.
            ++e.idleWaits;
            if (e.idleWaits <= kIdleWaitLinesLogged)
                LogLine(e, std::string("event handling with nothing of this thread in flight")
                               + (completed ? "" : " and no completed flag") + ": waits the whole "
                               + std::to_string(tvUs / 1000) + " ms");
            // Notifications do not shorten this wait. In instant mode the call returns at once and
            // no clock moves.
            if (e.speed > 0) {
                while (RealUs() < realDeadline)
                    e.cv.wait_for(lk, std::chrono::microseconds(realDeadline - RealUs()));
            }
            return 0;
        }

        // Next due event of this thread's devices.
        int64_t delta = kNever;
        std::vector<Device*> mine;
        for (auto& kv : e.xfers) {
            Xfer* x = kv.second.get();
            if (x->owner != self || x->phase != Phase::Pending || !x->dev)
                continue;
            Device* d = x->dev.get();
            // A device is listed once however many transfers it has, otherwise its clock would
            // jump several times per step.
            if (std::find(mine.begin(), mine.end(), d) != mine.end())
                continue;
            mine.push_back(d);
            const int64_t now = Now(*d);
            int64_t expiry = kNever;
            NextExpiry(*d, expiry);
            const int64_t next = std::min(expiry, NextDataTime(*d, now));
            if (next != kNever)
                delta = std::min(delta, std::max<int64_t>(next - now, 1));
        }

        // Instant mode moves the clocks instead of sleeping. With 250000 us of budget and the next
        // event 6500 away, the clocks jump 6500, 243500 remain, and the next round delivers the
        // event.
        if (e.speed <= 0) {
            const int64_t step = std::min(delta, budgetUs);
            for (Device* d : mine)
                d->jumpUs += double(step);
            budgetUs -= step;
            // An event exactly at the end of the budget has delta equal to step and gets another
            // round. Only a later one ends the wait here.
            if (budgetUs <= 0 && delta > step) {
                for (Device* d : mine)
                    Advance(e, *d);
                // Deliver what became due exactly at the end of the wait.
                bool any = false;
                for (auto& kv : e.xfers)
                    any = any || (kv.second->owner == self && kv.second->phase == Phase::Done);
                if (!any)
                    return 0;
                budgetUs = 0;
            }
            continue;
        }

        const int64_t realNow = RealUs();
        if (realNow >= realDeadline)
            return 0;
        int64_t waitUs = realDeadline - realNow;
        // Virtual time is converted to real time: 1000 us at speed 4 is a wait of 250 us. Rounding
        // up avoids waking just before the event.
        if (delta != kNever)
            waitUs = std::min<int64_t>(waitUs, std::max<int64_t>(int64_t(std::ceil(double(delta) / e.speed)), 1));
        e.cv.wait_for(lk, std::chrono::microseconds(waitUs));
    }
}

} // namespace kvemu
