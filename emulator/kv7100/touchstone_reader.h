#pragma once
// The emulator's own small Touchstone reader, for what is connected at the
// ports: ".s1p" and ".s2p", S-parameters only, frequency in Hz, kHz, MHz or
// GHz, data as MA, DB or RI. Between its points the data is interpolated
// linearly (real and imaginary parts); outside them the end values hold.
#include <array>
#include <complex>
#include <string>
#include <vector>

namespace kvemu {

using cd = std::complex<double>;

struct NetworkData
{
    int ports = 1;
    std::vector<double> freq;              // Hz, strictly increasing
    std::vector<std::array<cd, 4>> s;      // S11, S21, S12, S22 (S11 only for one port)

    // S11, S21, S12, S22 at f.
    std::array<cd, 4> At(double f) const;
};

// Reads a file; the number of ports comes from the suffix (".s1p"/".s2p",
// any case). False with a one-line reason on anything malformed.
bool ReadTouchstone(const std::string& path, NetworkData& out, std::string& error);
// The same from text already read (ports 1 or 2).
bool ParseTouchstone(const std::string& text, int ports, NetworkData& out, std::string& error);

} // namespace kvemu
