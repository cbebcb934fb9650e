/*
 * Reads, erases and programs the instrument's flash regions, loads an FPGA through a separate
 * connection, and patches firmware images in memory. The region functions work on the caller's
 * VNADevice and put it in flash mode before any page access; the region writers end in
 * WriteBytesToFlash, which programs the pages and then reads them back. An FPGA update shares one
 * global connection and runs in the order FPGAUpdateInitialize, FPGAUpdate, FPGAUpdateFinalize.
 * The image functions touch no device: UpdateImgSerial checks the image's checksum, replaces the
 * serial placeholder and has the checksum rewritten.
 */
#include "vna_lib.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device_interface.h"
#include "system_time.h"
#include "vna_command.h"
#include "vna_device.h"

namespace {

constexpr int kFPGAClearWaitMs = 5000;
constexpr int kFPGAChunkWaitMs = 250;
// A multiple of 16, so once FPGAUpdate has checked the total length, the last, shorter chunk is a
// multiple of 16 as well.
constexpr int kFPGAChunkBytes = 256;
constexpr int64_t kFactoryCalMaxChunks = FLASH_FACTORY_CAL_BYTES / FLASH_READ_BYTES;
constexpr size_t kSerialSearchBytes = 262144;
constexpr int kSerialDigits = 8;

// The FPGA-update connection; null when none is open.
DeviceInterface* fpgaInterface = nullptr;

// Little-endian on any host and at any alignment: bytes 01 02 00 00 give 0x0201 = 513. The casts
// come before the shifts so a high top byte never shifts into a sign bit.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t Le64(const uint8_t* p)
{
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

// Reads the 512 bytes at page into a buffer that counts as blank when the
// block does not arrive whole.
VNAStatusCode ReadFirstChunk(VNADevice& device, uint16_t page, std::vector<uint8_t>& chunk)
{
    // Refilled on every call, so a vector reused from one region to the next cannot carry the
    // earlier region's bytes into hasData.
    chunk.assign(size_t(FLASH_READ_BYTES), 0xFF);
    return device.ReadFlashPage(page, chunk.data());
}

// Stops at the first failure; sectors cleared before it stay cleared.
VNAStatusCode ClearSectors(VNADevice& device, uint16_t firstPage, int sectors)
{
    VNAStatusCode s = device.SetFlashMode();
    if (s != vnaNoError)
        return s;
    for (int i = 0; i < sectors; ++i) {
        s = device.ClearFlash(static_cast<uint16_t>(firstPage + i * FLASH_SECTOR_PAGES));
        if (s != vnaNoError)
            return s;
    }
    return vnaNoError;
}

// The pointer and the exact length are checked before the device is touched, so a refused call
// leaves its mode and its flash alone.
VNAStatusCode WriteRegion(VNADevice& device, const uint8_t* data, int length, int expected, int startByte)
{
    if (!data)
        return vnaNullPointer;
    if (length != expected)
        return vnaParameterOutOfRange;
    const VNAStatusCode s = device.SetFlashMode();
    if (s != vnaNoError)
        return s;
    const std::vector<uint8_t> copy(data, data + length);
    return WriteBytesToFlash(device, copy, startByte);
}

// The outcome is taken from the connection's sticky error after the send. Callers must have
// checked fpgaInterface for null first.
VNAStatusCode SendFPGA(const CommandList& list)
{
    fpgaInterface->SendCommands(list);
    return static_cast<VNAStatusCode>(fpgaInterface->GetStickyError());
}

} // namespace

// 0xFF is what erased flash reads as, so a single other byte means data. An empty vector, or a
// region whose content is all 0xFF, counts as blank.
bool hasData(std::vector<uint8_t>& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0xFF; });
}

// Programs all pages first, then compares them block by block. The caller must already have set
// flash mode, and startByte must lie on a page boundary because the division drops any remainder.
// No ClearFlash call is made here, and a failure leaves the pages written so far in place.
VNAStatusCode WriteBytesToFlash(VNADevice& device, const std::vector<uint8_t>& bytes, int startByte)
{
    // Verification reads whole 512-byte blocks.
    assert(bytes.size() % FLASH_READ_BYTES == 0);
    const int pages = static_cast<int>(bytes.size() / FLASH_PAGE_BYTES);
    const int first = startByte / FLASH_PAGE_BYTES;
    if (pages == 0)
        return vnaNoError;

    for (int p = first; p < first + pages; ++p) {
        std::printf("Writing Page %d\n", p);
        const VNAStatusCode s =
            device.WriteFlashPage(static_cast<uint16_t>(p), bytes.data() + size_t(p - first) * FLASH_PAGE_BYTES);
        if (s != vnaNoError)
            return s;
    }

    uint8_t readBack[FLASH_READ_BYTES];
    for (int k = 0; k < (pages + 1) / 2; ++k) {
        // Pages are written singly but read back two at a time, so block k starts at page first +
        // 2k: with first = 10, the blocks start at 10, 12, 14.
        const int page = first + 2 * k;
        std::printf("Verifying Page %d\n", page);
        const uint8_t* expected = bytes.data() + size_t(k) * FLASH_READ_BYTES;
        const size_t n = std::min(size_t(FLASH_READ_BYTES), bytes.size() - size_t(k) * FLASH_READ_BYTES);
        // A read that delivers nothing leaves the complement: it cannot match.
        for (size_t i = 0; i < n; ++i)
            readBack[i] = static_cast<uint8_t>(~expected[i]);
        const VNAStatusCode s = device.ReadFlashPage(static_cast<uint16_t>(page), readBack);
        if (s != vnaNoError)
            return s;
        if (std::memcmp(readBack, expected, n) != 0)
            return vnaDataCheckFailed;
    }
    return vnaNoError;
}

// ---------------------------------------------------------------------------
// Regions

VNAStatusCode HasFields(VNADevice& device, bool& firmware, bool& vcoTable, bool& adjustment, bool& factoryCal)
{
    VNAStatusCode s = device.SetFlashMode();
    if (s != vnaNoError)
        return s;
    const uint16_t pages[4] = {FLASH_FIRMWARE_PAGE, FLASH_CBB_PAGE, FLASH_ADJUSTMENT_PAGE, FLASH_FACTORY_CAL_PAGE};
    bool* flags[4] = {&firmware, &vcoTable, &adjustment, &factoryCal};
    std::vector<uint8_t> chunk;
    for (int i = 0; i < 4; ++i) {
        s = ReadFirstChunk(device, pages[i], chunk);
        if (s != vnaNoError)
            return s;
        *flags[i] = hasData(chunk);
    }
    return vnaNoError;
}

VNAStatusCode FactoryCalGetDate(VNADevice& device, bool& present, unsigned long& date)
{
    VNAStatusCode s = device.SetFlashMode();
    if (s != vnaNoError)
        return s;
    std::vector<uint8_t> chunk;
    s = ReadFirstChunk(device, FLASH_FACTORY_CAL_PAGE, chunk);
    if (s != vnaNoError)
        return s;
    // The date is the first eight bytes of the region, little-endian. When the region is blank,
    // date keeps the caller's value.
    present = hasData(chunk);
    if (present)
        date = static_cast<unsigned long>(Le64(chunk.data()));
    return vnaNoError;
}

VNAStatusCode FactoryCalRead(VNADevice& device, uint8_t* buffer, int length)
{
    if (!buffer)
        return vnaNullPointer;
    VNAStatusCode s = device.SetFlashMode();
    if (s != vnaNoError)
        return s;
    std::vector<uint8_t> chunk;
    s = ReadFirstChunk(device, FLASH_FACTORY_CAL_PAGE, chunk);
    if (s != vnaNoError)
        return s;
    if (!hasData(chunk))
        return vnaFactoryCalAbsent;

    // The lengths come from flash: check them in 64 bits against the region
    // before they size anything.
    const uint64_t hashBytes = Le32(chunk.data() + 8);
    const uint64_t payloadBytes = Le32(chunk.data() + 12);
    // The header holds the date in bytes 0 to 7, the hash length at 8 and the payload length at
    // 12. Two 32-bit lengths plus the header cannot overflow 64 bits.
    const uint64_t blobBytes = FACTORY_CAL_HEADER_BYTES + hashBytes + payloadBytes;
    if (hashBytes != FACTORY_CAL_HASH_BYTES || blobBytes > uint64_t(FLASH_FACTORY_CAL_BYTES))
        return vnaDataCheckFailed;
    // One chunk beyond the blob's own, but never beyond the region.
    const int64_t chunks = std::min(int64_t(blobBytes / FLASH_READ_BYTES) + 1, kFactoryCalMaxChunks);
    // The buffer must hold whole chunks, not just the blob: a 1000-byte blob needs 1000 / 512 + 1
    // = 2 chunks or 1024 bytes, and a 1024-byte blob needs 3 chunks or 1536 bytes. A negative
    // length is refused here too.
    if (int64_t(length) < chunks * FLASH_READ_BYTES)
        return vnaParameterOutOfRange;

    for (int64_t k = 0; k < chunks; ++k) {
        s = device.ReadFlashPage(static_cast<uint16_t>(FLASH_FACTORY_CAL_PAGE + 2 * k),
                                 buffer + size_t(k) * FLASH_READ_BYTES);
        if (s != vnaNoError)
            return s;
    }
    return vnaNoError;
}

// Never overwrites a calibration that is present; FactoryCalClear has to run first. The blob is
// taken by value, so the padding below does not reach the caller's copy.
VNAStatusCode FactoryCalWriteData(VNADevice& device, std::vector<uint8_t> blob)
{
    // A date that cannot be read counts as absent; the steps below then meet
    // the same failure and report it.
    bool present = false;
    unsigned long date = 0;
    static_cast<void>(FactoryCalGetDate(device, present, date));
    if (present)
        return vnaFactoryCalPresent;

    const size_t rest = blob.size() % FLASH_READ_BYTES;
    if (rest != 0) {
        if (blob.size() > size_t(FLASH_FACTORY_CAL_BYTES))
            return vnaFactoryCalTooLarge; // no need to pad what cannot fit
        // Filled to whole read blocks, as WriteBytesToFlash requires: 1000 bytes gain 24 bytes of
        // 0xFF and become 1024.
        blob.resize(blob.size() + (FLASH_READ_BYTES - rest), 0xFF);
    }
    if (blob.size() > size_t(FLASH_FACTORY_CAL_BYTES))
        return vnaFactoryCalTooLarge;

    const VNAStatusCode s = device.SetFlashMode();
    if (s != vnaNoError)
        return s;
    // Every failure, a readback mismatch included, is reported as this one code. If the first
    // block was already written, the next attempt finds a calibration present and is refused until
    // the region is cleared.
    if (WriteBytesToFlash(device, blob, FLASH_FACTORY_CAL_BYTE) != vnaNoError)
        return vnaFlashWriteFailed;
    return vnaNoError;
}

VNAStatusCode FactoryCalClear(VNADevice& device)
{
    return ClearSectors(device, FLASH_FACTORY_CAL_PAGE, FLASH_FACTORY_CAL_SECTORS);
}

VNAStatusCode ClearFirmwareRegion(VNADevice& device)
{
    return ClearSectors(device, FLASH_FIRMWARE_PAGE, FLASH_FIRMWARE_SECTORS);
}

// Erases both tables at once, so a caller replacing only one of them has to write the other back
// as well.
VNAStatusCode ClearAdjustmentRegion(VNADevice& device)
{
    // The VCO table and the adjustment data share this sector.
    return ClearSectors(device, FLASH_CBB_PAGE, 1);
}

VNAStatusCode WriteCBBRegion(VNADevice& device, const uint8_t* data, int length)
{
    return WriteRegion(device, data, length, FLASH_CBB_BYTES, FLASH_CBB_BYTE);
}

VNAStatusCode WriteAdjustmentRegion(VNADevice& device, const uint8_t* data, int length)
{
    return WriteRegion(device, data, length, FLASH_ADJUSTMENT_BYTES, FLASH_ADJUSTMENT_BYTE);
}

// ---------------------------------------------------------------------------
// FPGA update

VNAStatusCode FPGAUpdateInitialize(int serial)
{
    if (fpgaInterface)
        return vnaInvalidHandle;
    // No open sequence: the instrument is only programmed.
    auto link = std::make_unique<DeviceInterface>();
    const VNAStatusCode s = link->Connect(serial);
    if (s != vnaNoError)
        return s;
    // Published only after a successful connect; on failure the unique_ptr destroys the link and a
    // later call can try again.
    fpgaInterface = link.release();
    return vnaNoError;
}

// Clears the FPGA, sends the data in 256-byte chunks and then the finalize command, blocking the
// caller throughout: 5 seconds after the clear, then 250 ms per chunk, or one second per 1024
// bytes. An error after the clear returns without finalizing, and the connection stays open until
// FPGAUpdateFinalize.
VNAStatusCode FPGAUpdate(const uint8_t* data, int length)
{
    if (!fpgaInterface)
        return vnaInvalidHandle;
    if (!data)
        return vnaNullPointer;
    // Nothing to program must not leave the FPGA cleared.
    if (length <= 0 || length % 16 != 0)
        return vnaParameterOutOfRange;

    CommandList clear;
    clear.StartNewCommand();
    clear.AddClearFPGAProgram();
    VNAStatusCode s = SendFPGA(clear);
    if (s != vnaNoError)
        return s;
    SystemSleep(kFPGAClearWaitMs);

    for (int offset = 0; offset < length; offset += kFPGAChunkBytes) {
        // A length of 528 goes out as 256, 256 and 16 bytes.
        const int n = std::min(kFPGAChunkBytes, length - offset);
        CommandList chunk;
        chunk.StartNewCommand();
        chunk.AddWriteFPGAProgram(data + offset, n);
        s = SendFPGA(chunk);
        if (s != vnaNoError)
            return s;
        SystemSleep(kFPGAChunkWaitMs);
    }

    CommandList finish;
    finish.StartNewCommand();
    finish.AddFinalizeFPGAProgram();
    return SendFPGA(finish);
}

// Sends no command of its own; the finalize command went out at the end of FPGAUpdate. Resetting
// the pointer lets FPGAUpdateInitialize connect again.
VNAStatusCode FPGAUpdateFinalize()
{
    if (!fpgaInterface)
        return vnaInvalidHandle;
    delete fpgaInterface; // disconnects
    fpgaInterface = nullptr;
    return vnaNoError;
}

// ---------------------------------------------------------------------------
// Firmware images

std::vector<uint8_t> GetFileContents(const std::string&, int)
{
    return {};
}

// Mirrors the bit order, bit 0 to bit 7 and so on: 0x16 becomes 0x68. Applying it twice gives the
// original byte back.
uint8_t ReverseByte(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r = static_cast<uint8_t>(r | (0x80u >> i));
    return r;
}

void ReverseBytes(std::vector<uint8_t>& bytes)
{
    for (uint8_t& b : bytes)
        b = ReverseByte(b);
}

bool GetBootVersionFromFile(const std::vector<uint8_t>& image, uint16_t& version)
{
    static const char kMark[] = "FW Ver";
    if (image.size() <= 8)
        return false;
    for (size_t i = 0; i + 8 <= image.size(); ++i) {
        if (std::memcmp(image.data() + i, kMark, 6) == 0) {
            // The two bytes after the first mark are read high byte first, unlike the
            // little-endian words elsewhere: 01 02 gives 0x0102 = 258. Without a mark, version is
            // left unchanged.
            version = static_cast<uint16_t>(image[i + 6] << 8 | image[i + 7]);
            return true;
        }
    }
    return false;
}

// Walks the image as 32-bit words: after the first word, each section is a length in words, an
// address and its data, and a zero length ends the list. The sum wraps at 32 bits and covers
// section data only, not lengths or addresses. With verify set the image is only compared;
// otherwise the sum is stored.
bool UpdateCheckSumImg(uint8_t* image, size_t size, bool verify)
{
    if (!image || size < 2 || image[0] != 'C' || image[1] != 'Y')
        return false;
    const uint64_t words = size / 4;
    uint64_t w = 1;
    uint32_t sum = 0;
    for (;;) {
        if (w + 2 > words)
            return false; // no room for a section's length and address
        const uint64_t length = Le32(image + 4 * w);
        if (length == 0)
            break;
        if (w + 2 + length > words)
            return false; // the section reaches past the image
        for (uint64_t i = 0; i < length; ++i)
            sum += Le32(image + 4 * (w + 2 + i));
        w += 2 + length;
    }
    // Word w is the zero length and w + 1 the word after it, so the checksum is at w + 2. With one
    // section of two data words, w goes from 1 to 5 and the checksum is word 7, so the image needs
    // at least 32 bytes.
    const uint64_t checksumWord = w + 2;
    if (checksumWord >= words)
        return false;
    uint8_t* stored = image + 4 * checksumWord;
    if (!verify) {
        Put32(stored, sum);
        return true;
    }
    if (Le32(stored) != sum) {
        std::printf("Fail to boot due to checksum error\n");
        return false;
    }
    return true;
}

// Accepts only an image whose checksum is already right, so the rewrite at the end cannot hide
// earlier damage. The range check keeps the serial within eight digits.
bool UpdateImgSerial(uint8_t* image, size_t size, int serial)
{
    if (serial < 0 || serial > 99999999)
        return false;
    if (!UpdateCheckSumImg(image, size, true))
        return false;
    // Eight 16-bit characters '2'; only the low bytes are characters.
    const size_t span = 2 * kSerialDigits;
    const size_t limit = std::min(size, kSerialSearchBytes);
    if (limit < span)
        return false;
    char digits[kSerialDigits + 1];
    std::snprintf(digits, sizeof digits, "%08d", serial);
    // Tries every byte offset, since the placeholder need not be aligned, and replaces only the
    // first match. Serial 42 is written as 00000042 into the low bytes; the bytes between them
    // stay as they are.
    for (size_t i = 0; i + span <= limit; ++i) {
        bool match = true;
        for (int k = 0; k < kSerialDigits && match; ++k)
            match = image[i + 2 * size_t(k)] == '2';
        if (!match)
            continue;
        for (int k = 0; k < kSerialDigits; ++k)
            image[i + 2 * size_t(k)] = static_cast<uint8_t>(digits[k]);
        // The new digits change the section data they lie in, so the stored sum has to be
        // recomputed.
        return UpdateCheckSumImg(image, size, false);
    }
    return false;
}
