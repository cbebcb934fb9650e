// With the real libusb in the process no outside setting shortens the
// library's fixed waits: an operator's stray environment variable must not
// skip the instrument's settle, erase and FPGA pauses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>

#include "system_time.h"

namespace {

TEST(RealLibusb, SleepVariablesChangeNothing)
{
    // The run sets both the emulator's and the former library variable.
    ASSERT_STREQ(std::getenv("KV7100_EMU_SLEEP_SCALE"), "0");
    ASSERT_STREQ(std::getenv("SWEEPCORE_SLEEP_SCALE"), "0");
    ASSERT_EQ(::dlsym(RTLD_DEFAULT, "kvemu_reset"), nullptr) << "the emulator is loaded";

    EXPECT_EQ(SystemSleepScale(), 1.0);
    // The pause is whole (a lower bound only: a loaded machine may add to it).
    const auto start = std::chrono::steady_clock::now();
    SystemSleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

} // namespace
