#pragma once
// Aligned, fixed-capacity arrays for the signal-processing code, and the
// complex element types shared with the kit-style helpers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform_dsp/ipp_types.h"

// Complex 16-bit integer sample, the raw IQ format of the receivers.
struct Ipp16sc {
    int16_t re;
    int16_t im;
};

namespace DSP {

// Stops the process: a misuse of these helpers is a programming error.
[[noreturn]] void AssertFailed(const char* expr);

#define DSP_CHECK(cond, text) \
    do {                      \
        if (!(cond))          \
            ::DSP::AssertFailed(text); \
    } while (0)

// Capacity is fixed between resizes; storage is 64-byte aligned so the
// vector loops of the FFT back end can use aligned loads.
template <typename T>
class Vector {
    static_assert(std::is_trivially_copyable<T>::value, "Vector holds plain samples only");

public:
    static constexpr std::size_t kAlignment = 64;

    Vector() = default;
    explicit Vector(int n) { resize(n); }
    ~Vector() { release(); }

    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    Vector(Vector&& o) noexcept : mem(o.mem), capacity(o.capacity)
    {
        o.mem = nullptr;
        o.capacity = 0;
    }
    Vector& operator=(Vector&& o) noexcept
    {
        if (this != &o) {
            release();
            mem = o.mem;
            capacity = o.capacity;
            o.mem = nullptr;
            o.capacity = 0;
        }
        return *this;
    }

    // New storage, zero-filled; the old contents are kept up to the new size.
    void resize(int n)
    {
        DSP_CHECK(n >= 0, "false");
        if (n == capacity)
            return;
        T* fresh = nullptr;
        if (n > 0) {
            std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
            bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
            fresh = static_cast<T*>(std::aligned_alloc(kAlignment, bytes));
            DSP_CHECK(fresh != nullptr, "mem");
            std::memset(static_cast<void*>(fresh), 0, bytes);
            if (mem)
                std::memcpy(static_cast<void*>(fresh), mem,
                            static_cast<std::size_t>(n < capacity ? n : capacity) * sizeof(T));
        }
        release();
        mem = fresh;
        capacity = n;
    }

    void clear()
    {
        if (mem)
            DSP_CHECK(capacity > 0, "capacity > 0");
        release();
    }

    T& operator[](int pos)
    {
        // Unsigned compare so a negative index fails as well.
        DSP_CHECK(mem && static_cast<unsigned>(pos) < static_cast<unsigned>(capacity),
                  "mem && pos < capacity");
        return mem[pos];
    }
    const T& operator[](int pos) const
    {
        DSP_CHECK(mem && static_cast<unsigned>(pos) < static_cast<unsigned>(capacity),
                  "mem && pos < capacity");
        return mem[pos];
    }

    T* data() { return mem; }
    const T* data() const { return mem; }
    int size() const { return capacity; }
    bool empty() const { return capacity == 0; }

private:
    void release()
    {
        std::free(mem);
        mem = nullptr;
        capacity = 0;
    }

    T* mem = nullptr;
    int capacity = 0;
};

} // namespace DSP
