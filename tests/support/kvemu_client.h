#pragma once
// Test access to the KV7100 emulator. Test programs link the real libusb, as
// production does; ctest puts the emulator's folder first in LD_LIBRARY_PATH,
// so its libusb-1.0.so.0 is loaded instead, and its kvemu_* control functions
// are found here with dlsym. With the real libusb they are absent and
// Loaded() is false.
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvemu.h"

namespace kvemu {

struct Api
{
    int (*reset)(const char*) = nullptr;
    const char* (*last_error)() = nullptr;
    int (*inject)(const char*) = nullptr;
    int (*unplug)(int) = nullptr;
    int (*get)(int, const char*, double*) = nullptr;
    int (*set)(int, const char*, double) = nullptr;
    int (*flash_get)(int, long, unsigned char*, long) = nullptr;
    int (*flash_set)(int, long, const unsigned char*, long) = nullptr;
    long (*command_count)(int) = nullptr;
    int (*command_raw)(int, long, unsigned char*, int) = nullptr;
    int (*command_log)(int, char*, int) = nullptr;
    int (*violations)(char*, int) = nullptr;
    int (*reg)(int, unsigned, unsigned, unsigned*) = nullptr;
    long (*fpga_get)(int, unsigned char*, long) = nullptr;
    int (*connect)(int, const char*) = nullptr;
    long (*step_count)(int) = nullptr;
    int (*step_get)(int, long, kvemu_step*) = nullptr;
};

namespace detail {
template <typename F>
bool Find(F& fn, const char* name)
{
    fn = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
    return fn != nullptr;
}
} // namespace detail

// The emulator's functions, or null when the emulator is not loaded.
inline const Api* Emulator()
{
    static const Api* api = [] {
        static Api a;
        using detail::Find;
        const bool ok = Find(a.reset, "kvemu_reset") && Find(a.last_error, "kvemu_last_error")
                        && Find(a.inject, "kvemu_inject") && Find(a.unplug, "kvemu_unplug")
                        && Find(a.get, "kvemu_get") && Find(a.set, "kvemu_set")
                        && Find(a.flash_get, "kvemu_flash_get") && Find(a.flash_set, "kvemu_flash_set")
                        && Find(a.command_count, "kvemu_command_count")
                        && Find(a.command_raw, "kvemu_command_raw") && Find(a.command_log, "kvemu_command_log")
                        && Find(a.violations, "kvemu_violations") && Find(a.reg, "kvemu_register")
                        && Find(a.fpga_get, "kvemu_fpga_get") && Find(a.connect, "kvemu_connect")
                        && Find(a.step_count, "kvemu_step_count") && Find(a.step_get, "kvemu_step_get");
        return ok ? &a : nullptr;
    }();
    return api;
}

inline bool Loaded()
{
    return Emulator() != nullptr;
}

// A named value (kvemu_get); device -1 for emulator-wide values. NaN when unknown.
inline double Get(int device, const char* key)
{
    double v = 0;
    return Emulator()->get(device, key, &v) == 0 ? v : __builtin_nan("");
}

inline std::string Violations()
{
    std::string s(size_t(Emulator()->violations(nullptr, 0)) + 1, '\0');
    Emulator()->violations(s.data(), int(s.size()));
    s.pop_back();
    return s;
}

inline std::string CommandLog(int device)
{
    const int n = Emulator()->command_log(device, nullptr, 0);
    if (n < 0)
        return {};
    std::string s(size_t(n) + 1, '\0');
    Emulator()->command_log(device, s.data(), int(s.size()));
    s.pop_back();
    return s;
}

inline std::vector<uint8_t> RawCommand(int device, long index)
{
    std::vector<uint8_t> bytes(4096);
    const int n = Emulator()->command_raw(device, index, bytes.data(), int(bytes.size()));
    bytes.resize(n < 0 ? 0 : size_t(n));
    return bytes;
}

inline std::vector<uint8_t> Flash(int device, long offset, long length)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    Emulator()->flash_get(device, offset, bytes.data(), length);
    return bytes;
}

// What is connected at the ports of emulated device `device` (-1: all),
// in the connection-description syntax; 0, or -1 for a bad text.
inline int Connect(int device, const std::string& description)
{
    return Emulator()->connect(device, description.c_str());
}

// Captures decoded as measurement steps since reset, and one of them.
inline long StepCount(int device)
{
    return Emulator()->step_count(device);
}

inline kvemu_step Step(int device, long index)
{
    kvemu_step s{};
    EXPECT_EQ(Emulator()->step_get(device, index, &s), 0) << "step " << index;
    return s;
}

// The steps device was driven through while f ran.
template <typename F>
std::vector<kvemu_step> StepsDuring(int device, F&& f)
{
    const long first = StepCount(device);
    f();
    std::vector<kvemu_step> steps;
    for (long i = first; i < StepCount(device); ++i)
        steps.push_back(Step(device, i));
    return steps;
}

// Base fixture: insists on the emulator, resets it before every test to
// Config() in instant-clock strict mode, and fails a test that leaves
// strict-mode violations or transfers in flight.
class EmulatorTest : public ::testing::Test
{
protected:
    // Further KV7100_EMU_* lines; they override the instant, strict defaults.
    virtual std::string Config() const { return "KV7100_EMU_DEVICES=10000001\n"; }

    void SetUp() override
    {
        ASSERT_TRUE(Loaded()) << "the KV7100 emulator is not loaded in place of libusb (LD_LIBRARY_PATH)";
        emu = Emulator();
        const std::string config = "KV7100_EMU_SPEED=0\nKV7100_EMU_STRICT=1\n" + Config();
        ASSERT_EQ(emu->reset(config.c_str()), 0) << emu->last_error();
    }

    void TearDown() override
    {
        if (!emu)
            return;
        EXPECT_EQ(Get(-1, "in_flight"), 0) << "transfers left in flight";
        EXPECT_EQ(Get(-1, "violations"), 0) << Violations();
    }

    const Api* emu = nullptr;
};

} // namespace kvemu
