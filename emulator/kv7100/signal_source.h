#pragma once
// Signals outside the instrument that reach the spectrum input (IF channel
// 3, acquisition type 7): external tones and a noise floor. A tone at f
// mixes with the decoded LO to |f - LO| as real mixing does, so an image
// on the other side of the LO lands at the same IF. The IF chain passes
// only what lies below the sampler's Nyquist frequency (2 MHz).
#include <functional>
#include <string>
#include <vector>

namespace kvemu {

struct ExternalTone
{
    double hz = 0.0;
    double amplitude = 0.0; // peak, fraction of full scale at the sampler
};

struct SignalSource
{
    std::vector<ExternalTone> tones;
    double noiseFloor = 0.0; // rms, fraction of full scale

    bool Empty() const { return tones.empty() && noiseFloor == 0.0; }

    // "Hz,amplitude" items separated by ";" (KV7100_EMU_TONES).
    static bool ParseTones(const std::string& text, std::vector<ExternalTone>& out, std::string& error);

    // Adds the signals to n full-scale samples taken at `rate` with the LO at
    // `lo` Hz. `uniform` gives numbers in [0, 1) for the tones' phases,
    // `gauss` unit normal numbers for the noise.
    void AddTo(double lo, double rate, double* x, size_t n, const std::function<double()>& uniform,
               const std::function<double()>& gauss) const;
};

} // namespace kvemu
