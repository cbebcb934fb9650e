#pragma once
// What the emulated calibration module holds and presents: its factory
// characterization as four blocks (short, open and load of both ports, the
// thru), the binary form of a block as the module sends it, and the
// Touchstone text of what a module port presents. Plain data, no threads.
#include <array>
#include <complex>
#include <string>
#include <vector>

namespace ucalemu {

using cd = std::complex<double>;

// Module ports and standards, numbered as the module's blocks are.
enum ModulePort { PortA = 0, PortB = 1 };
enum Standard { Short = 0, Open = 1, Load = 2, Thru = 3 };
constexpr int kBlockCount = 4;

// One characterization block: N frequencies and 2 (reflections of port A
// and port B) or 4 (thru S11, S21, S12, S22) parameters of N points.
struct Block {
    std::vector<double> freq;
    std::vector<std::vector<cd>> params;
};

struct Characterization {
    Block blocks[kBlockCount];
};

// The built-in module: offset short and open, a small load and a lossy
// thru, on `points` frequencies from start to stop (Hz).
Characterization ModelCharacterization(double start, double stop, int points);

// Seven Touchstone files in one folder: port_a_short.s1p, port_a_open.s1p,
// port_a_load.s1p, port_b_short.s1p, port_b_open.s1p, port_b_load.s1p and
// thru.s2p. Port B's data are taken at port A's frequencies.
bool ReadCharacterization(const std::string& dir, Characterization& out, std::string& error);

// The block as the module sends it: N (int32), N float64 frequencies, M
// (int32), then M x N complex values parameter by parameter; little-endian.
std::string EncodeBlock(const Block& b);

// Touchstone 1 text, Hz, real and imaginary parts at full precision. One
// port: S11 of each point; two ports: S11, S21, S12, S22.
std::string TouchstoneText(const std::vector<double>& freq, const std::vector<std::array<cd, 4>>& s, int ports);

// Writes a file whole: a temporary name in the same folder, then rename.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

} // namespace ucalemu
