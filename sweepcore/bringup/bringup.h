#pragma once
// Bench routines for bringing up one instrument through the exported
// interface only: raw sweeps into CSV files, an IF capture, switch terms,
// the synthesizer read-back, the uptime display and FPGA programming from a
// JEDEC file. Files are read from and written to the working folder.
//
// Where a routine stops, it prints its message on standard output and ends
// the process with status -1.
#include <complex>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

// Raw receivers of both ports (two sweeps each) into "raws.csv".
void SweepRaw();
// One IF capture on receiver 3; the samples are not kept.
void GetIFSweep();
// Port-2 raw receivers; output 1 over output 4 into "switch_error.csv".
void MeasureSwitchErrorTerms();
// Synthesizer read-back at steps 0, 50, ..., 700 of each synthesizer; waits
// for one key.
void GetCBBSweep();
// Prints the seconds since power-up every 100 ms, without end.
void GetTimeSinceBooted();
// Programs the FPGA from the fuse list of "KV7100.jed".
void UpdateFPGAFirmware();
// 10 log10(re^2 + im^2).
double pow(std::complex<double> z);

namespace bringup {

// The fuse list of a JEDEC file, as the harness reads it.
struct JedecFuses
{
    bool ok = false;
    std::string message;        // why not, as printed
    std::vector<uint8_t> bytes; // eight fuses a byte, the first the most significant bit
};

// Reads the fuse list from "L0000000" to "*" and checks it against the
// file's "C" checksum field. Lines are taken in pieces of at most 255
// characters; a CR before the LF is part of the line end.
JedecFuses ReadJedecFuses(const std::string& path);
// The same from an open file, read from its current position.
JedecFuses ReadJedecFuses(std::FILE* file);

// JESD3 fuse checksum: 16-bit sum of the bytes formed with fuse 0 as the
// least significant bit.
uint16_t JedecChecksum(const std::vector<uint8_t>& msbFirstBytes);

// Writes `text` to `path` whole or not at all (a temporary file in the same
// folder, then rename).
bool WriteFileAtomically(const std::string& path, const std::string& text);

} // namespace bringup
