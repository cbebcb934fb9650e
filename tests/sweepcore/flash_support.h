#pragma once
// Shared by the flash and service tests: blobs, the decoded operations since
// a point in the command log, and the standard output of a call.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sweep_support.h"

namespace flashtest {

constexpr long kFactoryCalByte = 0xC0000;

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutFloat(std::vector<uint8_t>& b, size_t at, float v)
{
    uint32_t u = 0;
    static_assert(sizeof u == sizeof v, "32-bit float");
    std::memcpy(&u, &v, sizeof u);
    Put32(b, at, u);
}

// A factory-calibration blob in the program's format: date, hash length,
// payload length, hash, payload (recognisable bytes).
inline std::vector<uint8_t> Blob(uint64_t date, uint32_t hashBytes, uint32_t payloadBytes)
{
    std::vector<uint8_t> b(16 + size_t(hashBytes) + payloadBytes);
    Put32(b, 0, uint32_t(date));
    Put32(b, 4, uint32_t(date >> 32));
    Put32(b, 8, hashBytes);
    Put32(b, 12, payloadBytes);
    for (size_t i = 16; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// Only the header of a blob, placed straight into the emulator's flash.
inline void PlaceHeader(uint64_t date, uint32_t hashBytes, uint32_t payloadBytes)
{
    std::vector<uint8_t> h = Blob(date, 0, 0);
    Put32(h, 8, hashBytes);
    Put32(h, 12, payloadBytes);
    ASSERT_EQ(kvemu::Emulator()->flash_set(0, kFactoryCalByte, h.data(), long(h.size())), 0);
}

// Decoded operations of device 0 from command `first` on ("flash-read 3072").
inline std::vector<std::string> OpsSince(long first)
{
    std::vector<std::string> ops;
    std::istringstream in(kvemu::CommandLog(0));
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "cmd ") != 0)
            continue;
        const size_t colon = line.find(": ");
        if (std::atol(line.c_str() + 4) >= first && colon != std::string::npos)
            ops.push_back(line.substr(colon + 2));
    }
    return ops;
}

inline long Commands()
{
    return long(kvemu::Get(0, "commands"));
}

// What f printed on standard output.
template <typename F>
std::string Printed(F f)
{
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

inline std::string PageLines(const char* what, int first, int last, int step)
{
    std::string s;
    for (int p = first; p <= last; p += step)
        s += std::string(what) + " Page " + std::to_string(p) + "\n";
    return s;
}

} // namespace flashtest
