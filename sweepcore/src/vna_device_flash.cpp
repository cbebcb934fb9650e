// Flash operations of the device object: page pass-throughs, erase with
// check, the VCO table read-out, and the in-memory rough-gain overrides.
// The flash regions and the blob are in vna_lib.cpp.
#include <cstring>

#include "vna_device.h"
#include "vna_lib.h"

namespace {

constexpr int kCBBChunks = FLASH_CBB_BYTES / FLASH_READ_BYTES;

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

VNAStatusCode VNADevice::WriteFlashPage(uint16_t page, const uint8_t* data)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;
    return m_link->WriteFlashPage(page, data);
}

VNAStatusCode VNADevice::ReadFlashPage(uint16_t page, uint8_t* out)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;
    return m_link->ReadFlashPage(page, out);
}

VNAStatusCode VNADevice::ClearFlash(uint16_t page)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;
    VNAStatusCode s = m_link->ClearFlash(page);
    if (s != vnaNoError)
        return s;
    // Preset to a non-blank value: a short block must not pass as erased.
    uint8_t check[FLASH_READ_BYTES];
    std::memset(check, 0, sizeof check);
    s = m_link->ReadFlashPage(page, check);
    if (s != vnaNoError)
        return s;
    for (uint8_t b : check)
        if (b != 0xFF)
            return vnaEraseCheckFailed;
    return vnaNoError;
}

VNAStatusCode VNADevice::ReadCBBFromFlash(VNACalCBBData* out)
{
    static_assert(sizeof(VNACalCBBData) == 4 + 3 * 750 * 4, "magic and three tables of 750 words");
    static_assert(sizeof(VNACalCBBData) <= FLASH_CBB_BYTES, "the table fits its region");
    if (!out)
        return vnaNullPointer;
    VNAStatusCode s = SetFlashMode();
    if (s != vnaNoError)
        return s;
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaNotAllowed;
    // The region is larger than the table: read it whole, hand out the table.
    std::vector<uint8_t> image(size_t(FLASH_CBB_BYTES), 0);
    for (int i = 0; i < kCBBChunks; ++i) {
        s = m_link->ReadFlashPage(static_cast<uint16_t>(FLASH_CBB_PAGE + 2 * i), image.data() + size_t(i) * FLASH_READ_BYTES);
        if (s != vnaNoError)
            return s;
    }
    if (Le32(image.data()) != FLASH_CBB_MAGIC)
        return vnaDataCheckFailed;
    std::memcpy(out, image.data(), sizeof(VNACalCBBData));
    return vnaNoError;
}

VNAStatusCode VNADevice::CopyCorrections(std::vector<uint8_t>& out)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_corrections.GetAdjustmentData(out);
    return vnaNoError;
}

VNAStatusCode VNADevice::OverrideRoughGainLowBand(int port, const uint8_t* table)
{
    if (!table)
        return vnaNullPointer;
    if (port != 0 && port != 1)
        return vnaParameterOutOfRange;
    // The plan builder reads the tables under the same lock.
    std::lock_guard<std::mutex> lock(m_linkMutex);
    std::memcpy(m_config.roughGainLow[port].data(), table, KV7100Config::kRGLBins);
    m_config.ForgetSettings();
    return vnaNoError;
}

VNAStatusCode VNADevice::OverrideRoughGainHighBand(int port, const float* table)
{
    if (!table)
        return vnaNullPointer;
    if (port != 0 && port != 1)
        return vnaParameterOutOfRange;
    std::lock_guard<std::mutex> lock(m_linkMutex);
    std::memcpy(m_config.roughGainHigh[port].data(), table, KV7100Config::kRGHBins * sizeof(float));
    m_config.ForgetSettings();
    return vnaNoError;
}
