#pragma once
// The receivers of the emulated KV7100 (README, "Receiver model"): the device
// under test (connection.h) seen through an imperfect test set, error boxes
// at the receiver planes of both ports with the switch terms, and turned into
// the 16-bit samples a capture word sends back: four receivers per sample
// for measurement steps, real IF samples of one receiver for IF captures.
#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "connection.h"
#include "emu_config.h"
#include "step_decoder.h"

namespace kvemu {

// Error terms at one frequency. Port 1 box [e00 e01; e10 e11], port 2 box
// [e33 e32; e23 e22] (receiver side first; e22 is the box's own match), switch
// terms gf (port 1 driving) and gr, leakage e30 (port 1 to receiver b2) and e03.
struct ErrorTerms
{
    cd e00, e01, e10, e11;
    cd e33, e32, e23, e22;
    cd gf, gr;
    cd e30, e03;
};

class ErrorModel
{
public:
    // "ideal" or "default", then ";name=re,im" overrides: that term takes the
    // constant value at every frequency (names as in ErrorTerms).
    bool Parse(const std::string& text, std::string& error);
    ErrorTerms At(double hz) const;

private:
    bool m_ideal = false;
    std::vector<std::pair<int, cd>> m_overrides;
};

// Source wave at the port-1 (or port-2) reference receiver with 0 dB
// attenuation, in full-scale units.
constexpr double kSourceFullScale = 0.25;
// High-gain path: the non-source port's a and b are multiplied by this.
const cd& HighGain();
// Samples per second: complex samples of measurement steps, real IF samples.
constexpr double kStepSampleRate = 500000.0;
constexpr double kIFSampleRate = 4000000.0;

// Receiver waves a1, b1, a2, b2 (full scale, before the step's common phase
// and the noise) for a source at `port` (0 or 1) with amplitude `source`.
std::array<cd, 4> MeasureReceivers(const ErrorTerms& e, const std::array<cd, 4>& dut, int port, double source,
                                   bool highGain);

class ReceiverModel
{
public:
    ReceiverModel(const EmuConfig& config, const DeviceSpec& spec, int deviceIndex);

    // blocks x 512 bytes for the step the decoder made of this capture. The
    // acquisition type selects measurement samples (0) or IF samples (4..7:
    // receiver channel 0 a1, 1 b1, 2 a2, 3 b2). Problems with the connection
    // file are appended to `problems`.
    void Capture(uint32_t acquisitionType, const StepRecord& step, uint32_t blocks, std::vector<uint8_t>& out,
                 std::vector<std::string>& problems);

    // A description given in-process (kvemu_connect); it holds until the
    // connection file changes.
    void SetConnection(Connection c) { m_connection = std::move(c); }
    const Connection& Current() const { return m_connection; }

private:
    void Refresh(std::vector<std::string>& problems);
    double Uniform();
    double Gauss();

    ErrorModel m_errors;
    SignalSource m_source; // at the spectrum input only
    double m_noise;
    std::string m_serial;
    std::string m_baseDir;
    FileWatch m_watch;
    bool m_watching = false;
    Connection m_connection;
    uint64_t m_rng;
    bool m_spareValid = false;
    double m_spare = 0.0;
};

} // namespace kvemu
