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
    Vector(Vector&& o) noexcept : m_mem(o.m_mem), m_capacity(o.m_capacity)
    {
        o.m_mem = nullptr;
        o.m_capacity = 0;
    }
    Vector& operator=(Vector&& o) noexcept
    {
        if (this != &o) {
            release();
            m_mem = o.m_mem;
            m_capacity = o.m_capacity;
            o.m_mem = nullptr;
            o.m_capacity = 0;
        }
        return *this;
    }

    // New storage, zero-filled; the old contents are kept up to the new size.
    void resize(int n)
    {
        DSP_CHECK(n >= 0, "false");
        if (n == m_capacity)
            return;
        T* fresh = nullptr;
        if (n > 0) {
            std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
            bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
            fresh = static_cast<T*>(std::aligned_alloc(kAlignment, bytes));
            DSP_CHECK(fresh != nullptr, "mem");
            std::memset(static_cast<void*>(fresh), 0, bytes);
            if (m_mem)
                std::memcpy(static_cast<void*>(fresh), m_mem,
                            static_cast<std::size_t>(n < m_capacity ? n : m_capacity) * sizeof(T));
        }
        release();
        m_mem = fresh;
        m_capacity = n;
    }

    void clear()
    {
        if (m_mem)
            DSP_CHECK(m_capacity > 0, "capacity > 0");
        release();
    }

    T& operator[](int pos)
    {
        // Unsigned compare so a negative index fails as well.
        DSP_CHECK(m_mem && static_cast<unsigned>(pos) < static_cast<unsigned>(m_capacity),
                  "mem && pos < capacity");
        return m_mem[pos];
    }
    const T& operator[](int pos) const
    {
        DSP_CHECK(m_mem && static_cast<unsigned>(pos) < static_cast<unsigned>(m_capacity),
                  "mem && pos < capacity");
        return m_mem[pos];
    }

    T* data() { return m_mem; }
    const T* data() const { return m_mem; }
    int size() const { return m_capacity; }
    bool empty() const { return m_capacity == 0; }

private:
    void release()
    {
        std::free(m_mem);
        m_mem = nullptr;
        m_capacity = 0;
    }

    T* m_mem = nullptr;
    int m_capacity = 0;
};

} // namespace DSP
