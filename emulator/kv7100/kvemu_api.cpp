// kvemu_*: control and inspection for tests running in the same process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator.h"
#include "kvemu.h"

using namespace kvemu;

namespace {

// Takes the emulator mutex before calling EnsureConfigured, so two threads making their first call
// cannot configure at once. The returned lock belongs to the caller and has to stay in scope while
// it uses devices or state. The mutex is not recursive, so code holding it must not call another
// kvemu_* function that locks.
std::unique_lock<std::mutex> Lock(Emu& e)
{
    std::unique_lock<std::mutex> lk(e.mu);
    EnsureConfigured(e);
    return lk;
}

// Returns the full text length without the NUL, even when the copy was cut. With 10 characters and
// size 4, three characters and a NUL are written and 10 is returned, so a result >= size means
// truncation. A null `out` or a size of 0 only asks for the length.
int CopyText(const std::string& text, char* out, int size)
{
    if (out && size > 0) {
        const size_t n = std::min(text.size(), size_t(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = 0;
    }
    return int(text.size());
}

// An unknown key returns false and leaves `v` untouched.
bool GlobalValue(Emu& e, const std::string& key, double& v)
{
    if (key == "devices")
        v = double(e.devices.size());
    else if (key == "in_flight")
        v = double(TransfersInFlight(e));
    else if (key == "violations")
        v = double(e.violationCount);
    else if (key == "idle_waits")
        v = double(e.idleWaits);
    else if (key == "event_calls")
        v = double(e.eventCalls);
    else if (key == "init_refs")
        v = double(e.initRefs);
    else if (key == "speed")
        v = e.speed;
    else if (key == "strict")
        v = e.strict ? 1 : 0;
    else if (key == "high_gain_re")
        v = HighGain().real();
    else if (key == "high_gain_im")
        v = HighGain().imag();
    else
        return false;
    return true;
}

bool DeviceValue(Device& d, const std::string& key, double& v)
{
    const InstrumentState& s = d.inst->State();
    size_t streamBytes = 0;
    // Counts only what is still unread in each chunk: a 512-byte chunk with pos 100 adds 412.
    for (const Chunk& c : d.stream)
        streamBytes += c.bytes.size() - c.pos;
    // The whole table is evaluated on every lookup, whichever key is asked for, so entries must be
    // cheap and free of side effects. A new key needs only a new row here.
    const std::pair<const char*, double> values[] = {
        {"present", d.present ? 1 : 0},
        {"opens", double(d.opens)},
        {"open_handles", double(d.openHandles)},
        {"refs", double(d.usb->refs)},
        {"claimed", d.claimOwner ? 1 : 0},
        {"in_submitted", double(d.inSubmits)},
        {"out_submitted", double(d.outSubmits)},
        {"commands", double(d.inst->CommandCount())},
        {"stream_bytes", double(streamBytes)},
        {"clock_us", double(Now(d))},
        {"captures", double(s.captures)},
        {"captured_blocks", double(s.capturedBlocks)},
        {"mode", double(s.idleControl)},
        {"fan", double(s.fanCode)},
        {"setpoint", s.setpointWritten ? double(s.setpointRaw) / 16.0 : -1.0},
        {"temperature", s.temperature},
        {"power", s.power},
        {"firmware", double(s.firmware)},
        {"uptime", double(Now(d) / 1000000)},
        {"readback", double(s.readback)},
        {"acquisition_type", double(s.acquisitionType)},
        {"reference", double(s.reference)},
        {"timebase_dac", double(s.timebaseDac)},
        {"register_writes", double(s.registerWrites)},
        {"fpga_bytes", double(s.fpga.bytes.size())},
        {"fpga_blocks", double(s.fpga.blocks)},
        {"fpga_clears", double(s.fpga.clears)},
        {"fpga_finished", s.fpga.finished ? 1 : 0},
        {"status_mark", s.statusMark ? 1 : 0},
        {"settle", double(s.settle)},
    };
    for (const auto& kv : values) {
        if (key == kv.first) {
            v = kv.second;
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" {

int kvemu_reset(const char* config)
{
    Emu& e = Instance();
    // Locks the mutex directly instead of through Lock, so EnsureConfigured does not run ahead of
    // the configuration supplied here.
    std::unique_lock<std::mutex> lk(e.mu);
    EmuConfig c;
    std::string error;
    const bool ok = config ? ParseConfigText(config, c, error)
                           : ParseConfig([](const char* n) { return std::getenv(n); }, c, error);
    // Configure runs only after parsing succeeded, so text that does not parse never reaches the
    // current devices.
    if (!ok || !Configure(e, c, error)) {
        e.lastError = error;
        return -1;
    }
    return 0;
}

const char* kvemu_last_error(void)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    // The copy outlives the lock, so another thread may change lastError while the caller reads
    // the result. Each thread has its own copy, and the pointer is good until that thread's next
    // call.
    static thread_local std::string copy;
    copy = e.lastError;
    return copy.c_str();
}

double kvemu_sleep_scale(void)
{
    // Evaluated once, on the first call: later changes to the environment have no effect and an
    // error is printed a single time. It does not take the emulator mutex.
    static const double scale = [] {
        std::string error;
        const double v = SleepScaleFromEnvironment(error);
        if (!error.empty())
            std::fprintf(stderr, "kv7100-emu: %s\n", error.c_str());
        return v;
    }();
    return scale;
}

int kvemu_inject(const char* faults)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    std::vector<FaultSpec> f;
    std::string error;
    // The null check must come first, since ParseFaults receives the pointer. Faults are parsed
    // into a local list, so nothing is installed from text that fails to parse.
    if (!faults || !ParseFaults(faults, f, error) || !InstallFaults(e, f, error)) {
        e.lastError = faults ? error : "no fault text";
        return -1;
    }
    return 0;
}

int kvemu_unplug(int device)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    Device* d = DeviceAt(e, device);
    if (!d)
        return -1;
    Unplug(e, *d);
    return 0;
}

int kvemu_get(int device, const char* key, double* value)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    if (!key || !value)
        return -1;
    // Any negative number selects the emulator-wide values, not just -1.
    if (device < 0)
        return GlobalValue(e, key, *value) ? 0 : -1;
    Device* d = DeviceAt(e, device);
    if (!d)
        return -1;
    // Runs before the values are read, so they reflect the device after it has been advanced; the
    // log, flash and register accessors do not do this.
    Advance(e, *d);
    return DeviceValue(*d, key, *value) ? 0 : -1;
}

int kvemu_set(int device, const char* key, double value)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    if (!key)
        return -1;
    const std::string k = key;
    if (device < 0) {
        if (k == "speed" && value >= 0) {
            // Rebases every device clock before the new speed is stored. Now has to be read while
            // the old speed and epoch still apply; time already elapsed is then kept in jumpUs and
            // only later time runs at the new speed.
            for (auto& d : e.devices) {
                d->jumpUs = double(Now(*d));
                d->realEpochUs = RealUs();
            }
            e.speed = value;
        } else if (k == "strict") {
            // Zero is the only value accepted, and it clears the counter and the texts together so
            // that they stay in step.
            e.strict = value != 0;
        } else if (k == "violations" && value == 0) {
            e.violationCount = 0;
            e.violations.clear();
        } else {
            return -1;
        }
        return 0;
    }
    Device* d = DeviceAt(e, device);
    if (!d)
        return -1;
    InstrumentState& s = d->inst->State();
    // Each range check is part of the key match, so a known key with a value out of range ends in
    // the final else and returns -1 with nothing changed. The limits also keep the integer
    // conversions defined; fractions are dropped, so fan 3.9 stores 3.
    if (k == "temperature" && value >= -200 && value <= 255)
        s.temperature = value;
    else if (k == "power" && value >= 0 && value <= 90)
        s.power = value;
    else if (k == "firmware" && value >= 0 && value <= 4294967295.0)
        s.firmware = uint32_t(value);
    else if (k == "fan" && value >= 0 && value <= 31)
        s.fanCode = int(value);
    else if (k == "readback" && value >= 0 && value <= 4294967295.0)
        s.readback = uint32_t(value);
    else if (k == "status_mark" && (value == 0 || value == 1))
        s.statusMark = value == 1;
    else
        return -1;
    return 0;
}

int kvemu_flash_get(int device, long offset, unsigned char* out, long length)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    Device* d = DeviceAt(e, device);
    // The whole range must fit, with no partial copy; offset kFlashBytes with length 0 is still
    // accepted. The bound is the constant, so the flash vector has to hold that many bytes.
    if (!d || !out || offset < 0 || length < 0 || size_t(offset) + size_t(length) > kFlashBytes)
        return -1;
    std::memcpy(out, d->inst->State().flash.data() + offset, size_t(length));
    return 0;
}

int kvemu_flash_set(int device, long offset, const unsigned char* data, long length)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    Device* d = DeviceAt(e, device);
    if (!d || !data || offset < 0 || length < 0 || size_t(offset) + size_t(length) > kFlashBytes)
        return -1;
    // Writes straight into the array, bypassing FlashWriteAnd and FlashEraseSector, so a 0x00 byte
    // can become 0xFF without an erase.
    std::memcpy(d->inst->State().flash.data() + offset, data, size_t(length));
    return 0;
}

long kvemu_command_count(int device)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    Device* d = DeviceAt(e, device);
    return d ? d->inst->CommandCount() : -1;
}

int kvemu_command_raw(int device, long index, unsigned char* out, int size)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    Device* d = DeviceAt(e, device);
    std::vector<uint8_t> raw;
    if (!d || !out || size < 0 || !d->inst->RawCommand(index, raw))
        return -1;
    // Copies what fits but returns the full length: a 512-byte command with size 64 copies 64
    // bytes and returns 512.
    std::memcpy(out, raw.data(), std::min(raw.size(), size_t(size)));
    return int(raw.size());
}

int kvemu_command_log(int device, char* out, int size)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    Device* d = DeviceAt(e, device);
    if (!d)
        return -1;
    std::string text;
    for (const std::string& line : d->inst->DecodedLog())
        text += line + "\n";
    return CopyText(text, out, size);
}

int kvemu_violations(char* out, int size)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    std::string text;
    for (const std::string& v : e.violations)
        text += v + "\n";
    return CopyText(text, out, size);
}

int kvemu_register(int device, unsigned opcode, unsigned address, unsigned* value)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    Device* d = DeviceAt(e, device);
    if (!d || !value)
        return -1;
    const auto& regs = d->inst->State().registers;
    // The key packs both numbers as the register map does: opcode 0xA9 with address 3 looks up
    // 0x00A90003. The address must fit in 16 bits or it would spill into the opcode.
    const auto it = regs.find(uint32_t(opcode) << 16 | uint32_t(address));
    if (it == regs.end())
        return -1;
    *value = it->second;
    return 0;
}

long kvemu_fpga_get(int device, unsigned char* out, long size)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    Device* d = DeviceAt(e, device);
    // A null `out` is allowed only with size 0, which asks for the byte count alone.
    if (!d || size < 0 || (!out && size > 0))
        return -1;
    const auto& bytes = d->inst->State().fpga.bytes;
    if (out)
        std::memcpy(out, bytes.data(), std::min(bytes.size(), size_t(size)));
    return long(bytes.size());
}

int kvemu_connect(int device, const char* description)
{
    Emu& e = Instance();
    auto lk = Lock(e);
    if (!description || device < -1 || device >= int(e.devices.size())) {
        e.lastError = description ? "no device " + std::to_string(device) : "no description";
        return -1;
    }
    // Parse for every target first, so a bad text changes nothing.
    std::vector<std::pair<Device*, Connection>> parsed;
    // Parsing is repeated per device because the device's serial is an input to it. With no
    // devices and -1, the text is never parsed and the call succeeds.
    for (auto& d : e.devices) {
        if (device >= 0 && d->index != device)
            continue;
        Connection c;
        std::string error;
        if (!ParseConnection(description, d->spec.serial, std::string(), c, error)) {
            e.lastError = "kvemu_connect: " + error;
            return -1;
        }
        parsed.emplace_back(d.get(), std::move(c));
    }
    // Reached only when every target parsed. The lock is held since the first loop, so the stored
    // Device pointers still refer to live devices.
    for (auto& p : parsed) {
        p.first->inst->Receivers().SetConnection(std::move(p.second));
        LogLine(e, "dev" + std::to_string(p.first->index) + " connected: "
                       + p.first->inst->Receivers().Current().Describe());
    }
    return 0;
}

} // extern "C"
