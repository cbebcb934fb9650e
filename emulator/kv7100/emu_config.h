#pragma once
// Configuration of the emulator: the KV7100_EMU_* variables, read from the
// environment or from the text given to kvemu_reset (same names, one
// NAME=value per line).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "signal_source.h"

namespace kvemu {

struct DeviceSpec
{
    std::string serial = "10000001"; // the serial-number string as sent
    bool hasSerial = true;           // false: no serial-number string at all
    uint16_t vid = 0x1209;
    uint16_t pid = 0x000D;
    bool openRefused = false;        // libusb_open answers LIBUSB_ERROR_ACCESS
    std::string flashFile;           // initial flash image; empty: global one
    bool hasFirmware = false;
    uint32_t firmware = 0;
};

// One fault switch. Ordinals count from the moment the rule is installed
// (reset or kvemu_inject), starting at 1.
struct FaultSpec
{
    std::string name;
    int device = -1;     // -1: every device (device faults only)
    long value = 1;      // ordinal or count
    bool onward = false; // "N+": the N-th and every later one
};

struct EmuConfig
{
    std::vector<DeviceSpec> devices{DeviceSpec{}};
    std::vector<FaultSpec> faults;
    double speed = 1.0;
    bool strict = false;
    std::string logPath;
    long logLimit = 4096;
    std::string flashFile;
    uint32_t firmware = 0x0107;
    double temperature = 40.0;
    double power = 12.0;
    // Receiver model (receiver_model.h, connection.h).
    std::string connectPath;      // connection description file; empty: nothing connected
    std::string errors = "default"; // error-model preset and overrides
    double noise = 1e-4;          // rms per in-phase and quadrature value, full scale
    long seed = 1;
    // External tones and noise floor at the spectrum input (signal_source.h).
    SignalSource source;
};

// Looks a variable up by name; null when it is not set.
using VariableLookup = std::function<const char*(const char* name)>;

// Every KV7100_EMU_* name the emulator reads.
const std::vector<std::string>& ConfigVariableNames();

bool ParseConfig(const VariableLookup& lookup, EmuConfig& out, std::string& error);
// NAME=value lines; unknown names are an error.
bool ParseConfigText(const std::string& text, EmuConfig& out, std::string& error);
bool ParseFaults(const std::string& text, std::vector<FaultSpec>& out, std::string& error);

// KV7100_EMU_SLEEP_SCALE from the environment: the factor the device library
// puts on its fixed waits (kvemu_sleep_scale). Unset: 1. Not part of the
// configuration (kvemu_reset leaves it alone). A bad value gives 1 and sets
// error.
double SleepScaleFromEnvironment(std::string& error);

// Locale-independent number parsing (the emulator runs inside programs that
// set a locale).
bool ParseLong(const std::string& text, long& value);
bool ParseDouble(const std::string& text, double& value);
std::string FormatDouble(double v);
std::string Hex(uint32_t v, int digits = 8);

} // namespace kvemu
