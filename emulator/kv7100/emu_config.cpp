/*
 * Turns the emulator's settings into a checked EmuConfig. ParseConfig does the work through a
 * lookup function, so the same checks serve the environment and a block of text; ParseConfigText
 * only collects NAME=value lines into a map and passes a lookup over it. Device and fault lists
 * have parsers of their own, built on Split and the number parsers below. Parsing stops at the
 * first bad setting, with a message in error.
 */
#include "emu_config.h"

#include "receiver_model.h"
#include "text_trim.h"

#include <charconv>
#include <cstdlib>
#include <map>

namespace kvemu {

namespace {

// Returns at least one part, even for empty text, so callers may use element 0 unchecked. Parts
// are trimmed and empty ones kept: "a,,b" gives "a", "", "b".
std::vector<std::string> Split(const std::string& s, const std::string& seps)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (seps.find(c) != std::string::npos) {
            parts.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(Trim(cur));
    return parts;
}

// A fault name must be in one of these two lists. Those here may carry a "devN." prefix; the
// global ones may not.
const std::vector<std::string> kDeviceFaults = {"in_timeout", "in_late", "in_stall", "in_short",
                                                "out_timeout", "out_stall", "unplug_at", "babble",
                                                "flash_read_fail", "flash_read_short", "flash_read_corrupt",
                                                "flash_erase_stuck"};
const std::vector<std::string> kGlobalFaults = {"init_fail", "list_fail", "events_error"};

bool Contains(const std::vector<std::string>& v, const std::string& s)
{
    for (const auto& x : v)
        if (x == s)
            return true;
    return false;
}

// Devices are split by ';' and their fields by ','. For example "10000001,vid=0x1209;-,noopen"
// gives two devices, the second without a serial string and refusing to open. Empty text gives no
// devices at all, while an unset variable keeps the default one.
bool ParseDevices(const std::string& text, std::vector<DeviceSpec>& out, std::string& error)
{
    out.clear();
    for (const std::string& item : Split(text, ";")) {
        if (item.empty())
            continue;
        const std::vector<std::string> fields = Split(item, ",");
        DeviceSpec d;
        if (fields[0] == "-") {
            d.hasSerial = false;
            d.serial.clear();
        } else {
            d.serial = fields[0];
        }
        for (size_t i = 1; i < fields.size(); ++i) {
            const std::string& f = fields[i];
            const auto eq = f.find('=');
            // Without '=' eq is npos, so key becomes the whole field and val stays empty; only
            // "noopen" is accepted in that form.
            const std::string key = f.substr(0, eq);
            const std::string val = eq == std::string::npos ? std::string() : f.substr(eq + 1);
            long n = 0;
            if (key == "noopen" && eq == std::string::npos) {
                d.openRefused = true;
            } else if ((key == "vid" || key == "pid") && ParseLong(val, n) && n >= 0 && n <= 0xFFFF) {
                (key == "vid" ? d.vid : d.pid) = static_cast<uint16_t>(n);
            } else if (key == "flash" && !val.empty()) {
                d.flashFile = val;
            } else if (key == "firmware" && ParseLong(val, n) && n >= 0 && n <= 0xFFFFFFFFL) {
                d.hasFirmware = true;
                d.firmware = static_cast<uint32_t>(n);
            } else {
                error = "KV7100_EMU_DEVICES: bad option '" + f + "'";
                return false;
            }
        }
        out.push_back(d);
    }
    return true;
}

} // namespace

// Takes decimal or 0x-prefixed hexadecimal, so "0x10" gives 16. On false, value may already have
// been changed ("12abc" stores 12), so callers must not use it then.
bool ParseLong(const std::string& text, long& value)
{
    std::string t = Trim(text);
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t = t.substr(2);
    }
    if (t.empty())
        return false;
    // The end pointer must reach the end of the text, or trailing characters would go unnoticed. A
    // number too large for long fails through ec.
    const auto res = std::from_chars(t.data(), t.data() + t.size(), value, base);
    return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

bool ParseDouble(const std::string& text, double& value)
{
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    const char* b = t.data();
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (*b == '+')
        ++b;
    const auto res = std::from_chars(b, t.data() + t.size(), value);
    return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

std::string FormatDouble(double v)
{
    char buf[64];
    // This to_chars form writes the shortest text that reads back as the same double, which fits
    // easily in 64 characters.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Writes the lowest digits and drops the higher ones: Hex(0x12345, 4) gives "0x2345", Hex(0x1F, 4)
// gives "0x001F". digits must not be negative.
std::string Hex(uint32_t v, int digits)
{
    static const char* hex = "0123456789ABCDEF";
    std::string s(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[static_cast<size_t>(i)] = hex[v & 0xF];
    return "0x" + s;
}

// ParseConfigText refuses names that are not listed here, so a new setting needs an entry here as
// well as its handling in ParseConfig.
const std::vector<std::string>& ConfigVariableNames()
{
    static const std::vector<std::string> names = {
        "KV7100_EMU_DEVICES", "KV7100_EMU_FAULTS",   "KV7100_EMU_SPEED",       "KV7100_EMU_STRICT",
        "KV7100_EMU_LOG",     "KV7100_EMU_LOG_LIMIT", "KV7100_EMU_FLASH",      "KV7100_EMU_FIRMWARE",
        "KV7100_EMU_TEMPERATURE", "KV7100_EMU_POWER", "KV7100_EMU_CONNECT", "KV7100_EMU_ERRORS",
        "KV7100_EMU_NOISE", "KV7100_EMU_SEED", "KV7100_EMU_TONES", "KV7100_EMU_NOISE_FLOOR"};
    return names;
}

// Appends to out without clearing it, and items before a bad one stay there on failure. For
// example "dev1.in_late=3+" gives device 1, value 3 and onward set; without the prefix device
// stays -1.
bool ParseFaults(const std::string& text, std::vector<FaultSpec>& out, std::string& error)
{
    for (const std::string& item : Split(text, ",;")) {
        if (item.empty())
            continue;
        FaultSpec f;
        std::string rest = item;
        // A leading "dev" is read as a device prefix before the name is looked up, so no fault
        // name may begin with it.
        if (rest.compare(0, 3, "dev") == 0) {
            const auto dot = rest.find('.');
            long dev = 0;
            if (dot == std::string::npos || !ParseLong(rest.substr(3, dot - 3), dev) || dev < 0) {
                error = "KV7100_EMU_FAULTS: bad device in '" + item + "'";
                return false;
            }
            f.device = static_cast<int>(dev);
            rest = rest.substr(dot + 1);
        }
        const auto eq = rest.find('=');
        f.name = Trim(rest.substr(0, eq));
        std::string val = eq == std::string::npos ? std::string() : Trim(rest.substr(eq + 1));
        const bool deviceFault = Contains(kDeviceFaults, f.name);
        if (!deviceFault && !Contains(kGlobalFaults, f.name)) {
            error = "KV7100_EMU_FAULTS: unknown fault '" + f.name + "'";
            return false;
        }
        if (!deviceFault && f.device >= 0) {
            error = "KV7100_EMU_FAULTS: '" + f.name + "' is not a device fault";
            return false;
        }
        if (f.name == "babble") {
            if (!val.empty()) {
                error = "KV7100_EMU_FAULTS: babble takes no value";
                // Page 0 is valid, and a trailing '+' is refused because ParseLong must consume
                // the whole value.
                return false;
            }
        } else if (f.name.compare(0, 6, "flash_") == 0) {
            // A page number, not an ordinal.
            if (!ParseLong(val, f.value) || f.value < 0 || f.value > 0xFFFF) {
                error = "KV7100_EMU_FAULTS: '" + item + "' needs a page number 0..65535";
                return false;
            }
        } else {
            if (!val.empty() && val.back() == '+') {
                f.onward = true;
                val.pop_back();
            }
            // The number is required: an empty value fails in ParseLong, so a bare "in_stall" is
            // an error.
            if (!ParseLong(val, f.value) || f.value < 1) {
                error = "KV7100_EMU_FAULTS: '" + item + "' needs a number of at least 1";
                return false;
            }
        }
        out.push_back(f);
    }
    return true;
}

// Starts from the defaults, not from what out holds, and writes out only once everything has
// passed. A failed call therefore leaves the caller's configuration unchanged.
bool ParseConfig(const VariableLookup& lookup, EmuConfig& out, std::string& error)
{
    EmuConfig c;
    // False means not set, which skips the setting and keeps its default. A variable set to an
    // empty string counts as set, so numeric settings then report an error.
    auto get = [&](const char* name, std::string& v) {
        const char* t = lookup(name);
        if (!t)
            return false;
        v = t;
        return true;
    };
    std::string v;
    if (get("KV7100_EMU_DEVICES", v) && !ParseDevices(v, c.devices, error))
        return false;
    if (get("KV7100_EMU_FAULTS", v) && !ParseFaults(v, c.faults, error))
        return false;
    // The negated comparison also refuses "nan", which from_chars accepts and which would pass a
    // plain test for below zero. The noise settings below do the same.
    if (get("KV7100_EMU_SPEED", v) && (!ParseDouble(v, c.speed) || !(c.speed >= 0.0) || c.speed > 1e6)) {
        error = "KV7100_EMU_SPEED: not a speed factor: '" + v + "'";
        return false;
    }
    long n = 0;
    if (get("KV7100_EMU_STRICT", v)) {
        if (!ParseLong(v, n) || (n != 0 && n != 1)) {
            error = "KV7100_EMU_STRICT: 0 or 1";
            return false;
        }
        c.strict = n == 1;
    }
    if (get("KV7100_EMU_LOG", v))
        c.logPath = Trim(v);
    if (get("KV7100_EMU_LOG_LIMIT", v) && (!ParseLong(v, c.logLimit) || c.logLimit < 0)) {
        error = "KV7100_EMU_LOG_LIMIT: not a count";
        return false;
    }
    if (get("KV7100_EMU_FLASH", v))
        c.flashFile = Trim(v);
    if (get("KV7100_EMU_FIRMWARE", v)) {
        if (!ParseLong(v, n) || n < 0 || n > 0xFFFFFFFFL) {
            error = "KV7100_EMU_FIRMWARE: not a 32-bit number";
            return false;
        }
        c.firmware = static_cast<uint32_t>(n);
    }
    if (get("KV7100_EMU_TEMPERATURE", v) && (!ParseDouble(v, c.temperature) || c.temperature < -200.0
                                             || c.temperature > 255.0)) {
        error = "KV7100_EMU_TEMPERATURE: degrees C between -200 and 255";
        return false;
    }
    if (get("KV7100_EMU_POWER", v) && (!ParseDouble(v, c.power) || c.power < 0.0 || c.power > 90.0)) {
        error = "KV7100_EMU_POWER: watts between 0 and 90";
        return false;
    }
    if (get("KV7100_EMU_CONNECT", v))
        c.connectPath = Trim(v);
    if (get("KV7100_EMU_ERRORS", v)) {
        // Parsed here only to report mistakes early; the model is dropped and the text itself is
        // stored.
        ErrorModel m;
        if (!m.Parse(v, error))
            return false;
        c.errors = v;
    }
    if (get("KV7100_EMU_NOISE", v) && (!ParseDouble(v, c.noise) || !(c.noise >= 0.0) || c.noise > 1.0)) {
        error = "KV7100_EMU_NOISE: full-scale rms between 0 and 1";
        return false;
    }
    if (get("KV7100_EMU_SEED", v) && !ParseLong(v, c.seed)) {
        error = "KV7100_EMU_SEED: not a number";
        return false;
    }
    if (get("KV7100_EMU_TONES", v) && !SignalSource::ParseTones(v, c.source.tones, error))
        return false;
    if (get("KV7100_EMU_NOISE_FLOOR", v)
        && (!ParseDouble(v, c.source.noiseFloor) || !(c.source.noiseFloor >= 0.0) || c.source.noiseFloor > 1.0)) {
        error = "KV7100_EMU_NOISE_FLOOR: full-scale rms between 0 and 1";
        return false;
    }
    // Runs last because it needs the final device list: with two devices, dev0 and dev1 pass and
    // dev2 is refused. The cast to int keeps the comparison signed; otherwise -1, meaning every
    // device, would turn into a huge number and fail.
    for (const FaultSpec& f : c.faults) {
        if (f.device >= static_cast<int>(c.devices.size())) {
            error = "KV7100_EMU_FAULTS: no device " + std::to_string(f.device);
            return false;
        }
    }
    out = c;
    return true;
}

// Settings absent from the text take their defaults. A '#' marks a comment only at the start of a
// line, so values may contain one.
bool ParseConfigText(const std::string& text, EmuConfig& out, std::string& error)
{
    std::map<std::string, std::string> vars;
    for (const std::string& raw : Split(text, "\n")) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        const std::string name = Trim(line.substr(0, eq));
        if (eq == std::string::npos || !Contains(ConfigVariableNames(), name)) {
            error = "unknown setting '" + line + "'";
            return false;
        }
        // Only the first '=' separates name and value, so "KV7100_EMU_DEVICES=10000001,vid=0x1209"
        // keeps its second one. When a name is repeated, the last line wins.
        vars[name] = line.substr(eq + 1);
    }
    // The lookup hands out pointers into vars, which stay valid because the map is not changed
    // during the call.
    return ParseConfig(
        [&vars](const char* name) -> const char* {
            const auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        },
        out, error);
}

} // namespace kvemu
