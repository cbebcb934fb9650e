#pragma once
// The library's single way to pause and to read the clock. Every fixed wait
// (after a flash page write or erase, the idle switch, the FPGA programming
// pauses, the pause after a failed sweep step) goes through SystemSleep.
// Any thread may call these.
#include <cstdint>

// Sleeps ms milliseconds times SystemSleepScale().
void SystemSleep(int ms);

// Milliseconds of the monotonic clock.
uint64_t GetSystemTicks();

// The factor on every pause, fixed at the first call: 1 with a real
// instrument. Only the emulated instrument can lower it: when the libusb in
// the process is the emulator, its kvemu_sleep_scale() gives the factor.
// Nothing else (no environment variable) changes the waits.
double SystemSleepScale();
