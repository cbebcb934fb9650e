#pragma once
// The instrument's flash: its layout, write with verify, the regions' erase,
// the factory-calibration blob; the process-wide FPGA-update connection; and
// utilities for firmware images (nothing in the library calls those).
//
// The flash services take the device object; the exports resolve the handle,
// check their arguments and refuse while a sweep runs before calling them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sweepcore.h"

class VNADevice;

// Geometry: 256-byte pages, 512-byte reads (a page and the next), erase
// sectors of 1024 pages.
constexpr int FLASH_SECTOR_PAGES = 1024;

// Regions, in pages and bytes.
constexpr uint16_t FLASH_FIRMWARE_PAGE = 0;
constexpr int FLASH_FIRMWARE_SECTORS = 2;
constexpr uint16_t FLASH_CBB_PAGE = 2048;
constexpr int FLASH_CBB_BYTE = 0x80000;
constexpr int FLASH_CBB_BYTES = 16384;
constexpr uint32_t FLASH_CBB_MAGIC = 0x67676767u;
constexpr uint16_t FLASH_ADJUSTMENT_PAGE = 2112;
constexpr int FLASH_ADJUSTMENT_BYTE = 0x84000;
constexpr int FLASH_ADJUSTMENT_BYTES = 0x3C000;
constexpr uint16_t FLASH_FACTORY_CAL_PAGE = 3072;
constexpr int FLASH_FACTORY_CAL_BYTE = 0xC0000;
constexpr int FLASH_FACTORY_CAL_BYTES = 0x400000;
constexpr int FLASH_FACTORY_CAL_SECTORS = 16;

// Factory-calibration blob header: u64 date, u32 hash length, u32 payload
// length, then hash and payload.
constexpr int FACTORY_CAL_HEADER_BYTES = 16;
constexpr uint32_t FACTORY_CAL_HASH_BYTES = 32;

// True when the bytes hold anything but 0xFF; an empty buffer is blank.
bool hasData(std::vector<uint8_t>& bytes);

// Writes whole pages from startByte on, then reads every second page back and
// compares. The target must have been erased. Prints each page on standard
// output. bytes holds a multiple of 512.
VNAStatusCode WriteBytesToFlash(VNADevice& device, const std::vector<uint8_t>& bytes, int startByte);

// ---- the regions (each begins with the device's flash mode) ----
VNAStatusCode HasFields(VNADevice& device, bool& firmware, bool& vcoTable, bool& adjustment, bool& factoryCal);
VNAStatusCode FactoryCalGetDate(VNADevice& device, bool& present, unsigned long& date);
VNAStatusCode FactoryCalRead(VNADevice& device, uint8_t* buffer, int length);
VNAStatusCode FactoryCalWriteData(VNADevice& device, std::vector<uint8_t> blob);
VNAStatusCode FactoryCalClear(VNADevice& device);
VNAStatusCode ClearFirmwareRegion(VNADevice& device);
VNAStatusCode ClearAdjustmentRegion(VNADevice& device);
// length must be FLASH_CBB_BYTES / FLASH_ADJUSTMENT_BYTES, else -5.
VNAStatusCode WriteCBBRegion(VNADevice& device, const uint8_t* data, int length);
VNAStatusCode WriteAdjustmentRegion(VNADevice& device, const uint8_t* data, int length);

// ---- FPGA update: one connection per process, used from one thread ----
VNAStatusCode FPGAUpdateInitialize(int serial);
VNAStatusCode FPGAUpdate(const uint8_t* data, int length);
VNAStatusCode FPGAUpdateFinalize();

// ---- firmware-image utilities ----
std::vector<uint8_t> GetFileContents(const std::string& path, int);
uint8_t ReverseByte(uint8_t b);
void ReverseBytes(std::vector<uint8_t>& bytes);
// The two bytes after the text "FW Ver", big-endian.
bool GetBootVersionFromFile(const std::vector<uint8_t>& image, uint16_t& version);
// Image "CY", then sections [length in words, load address, data words] up to
// one of length 0, whose next word holds the sum of all data words. verify
// false stores the sum; true compares it. A section reaching past `size`
// bytes gives false.
bool UpdateCheckSumImg(uint8_t* image, size_t size, bool verify);
// Replaces the serial placeholder (eight 16-bit characters '2' in the first
// 256 KiB) with the serial as eight decimal digits and stores a new checksum.
bool UpdateImgSerial(uint8_t* image, size_t size, int serial);
