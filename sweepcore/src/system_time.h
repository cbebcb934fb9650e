#pragma once
// The library's single way to pause and to read the clock. Every fixed wait
// (after a flash page write or erase, the idle switch, the FPGA programming
// pauses, the pause after a failed sweep step) goes through SystemSleep.
#include <cstdint>

// Sleeps ms milliseconds. The environment variable SWEEPCORE_SLEEP_SCALE
// (a non-negative number, read once per process, default 1) multiplies every
// pause; tests set it to 0 so the fixed waits cost nothing.
void SystemSleep(int ms);

// Milliseconds of the monotonic clock.
uint64_t GetSystemTicks();

// The scale in force (for tests).
double SystemSleepScale();
