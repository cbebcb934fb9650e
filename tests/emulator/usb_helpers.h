#pragma once
// Small libusb helpers for driving the emulated instrument directly.
#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace emutest {

// One asynchronous bulk transfer with its buffer; records its callbacks.
struct Transfer
{
    libusb_transfer* t = nullptr;
    std::vector<uint8_t> buf;
    int done = 0;
    int callbacks = 0;
    std::thread::id callbackThread;

    static void LIBUSB_CALL Callback(libusb_transfer* tr)
    {
        auto* self = static_cast<Transfer*>(tr->user_data);
        self->done = 1;
        ++self->callbacks;
        self->callbackThread = std::this_thread::get_id();
    }

    Transfer(libusb_device_handle* h, unsigned char endpoint, int length, unsigned timeoutMs)
        : t(libusb_alloc_transfer(0))
        , buf(size_t(length), 0)
    {
        libusb_fill_bulk_transfer(t, h, endpoint, buf.data(), length, Callback, this, timeoutMs);
    }
    ~Transfer() { libusb_free_transfer(t); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    int Submit()
    {
        done = 0;
        return libusb_submit_transfer(t);
    }
    uint16_t Word(size_t i) const { return uint16_t(buf[2 * i] | buf[2 * i + 1] << 8); }
};

// Handles events until the flag is set (bounded, so a broken emulator fails
// the test instead of hanging it).
inline bool WaitFor(int& flag)
{
    timeval tv{2, 0};
    for (int round = 0; round < 1000 && !flag; ++round)
        if (libusb_handle_events_timeout_completed(nullptr, &tv, &flag) < 0)
            return false;
    return flag != 0;
}

// A 512-byte command: the given words, then pad words, little-endian.
inline std::vector<uint8_t> Command(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> b(512);
    for (size_t i = 0; i < 128; ++i) {
        const uint32_t w = i < words.size() ? words[i] : 1u;
        for (int k = 0; k < 4; ++k)
            b[4 * i + size_t(k)] = uint8_t(w >> (8 * k));
    }
    return b;
}

// Sends bytes on endpoint 0x01 and waits; the transfer's status, or < 0.
inline int SendRaw(libusb_device_handle* h, const std::vector<uint8_t>& bytes)
{
    Transfer out(h, 0x01, int(bytes.size()), 2000);
    out.buf = bytes;
    out.t->buffer = out.buf.data();
    if (out.Submit() != 0)
        return -1;
    if (!WaitFor(out.done))
        return -2;
    return out.t->status;
}

// Sends one command made of these words.
inline int Send(libusb_device_handle* h, const std::vector<uint32_t>& words)
{
    return SendRaw(h, Command(words));
}

inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline int16_t Le16(const uint8_t* p)
{
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

} // namespace emutest
