/*
 * Parses a list of external tones and adds them, with optional noise, to a buffer of samples. The
 * random numbers come from the caller's callbacks, so the caller's generator decides whether a run
 * repeats.
 */
#include "signal_source.h"

#include <cmath>

#include "emu_config.h"
#include "text_trim.h"

namespace kvemu {

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

bool SignalSource::ParseTones(const std::string& text, std::vector<ExternalTone>& out, std::string& error)
{
    // Collected aside and swapped in at the end, so a bad item leaves the caller's list untouched.
    std::vector<ExternalTone> tones;
    size_t pos = 0;
    // The last item has no semicolon after it; pos then becomes size + 1 and ends the loop. Empty
    // items are skipped.
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (item.empty())
            continue;
        const auto comma = item.find(',');
        ExternalTone t;
        if (comma == std::string::npos || !ParseDouble(item.substr(0, comma), t.hz)
            || !ParseDouble(item.substr(comma + 1), t.amplitude) || !std::isfinite(t.hz) || t.hz < 0.0
            || !(t.amplitude >= 0.0 && t.amplitude <= 1.0)) {
            error = "KV7100_EMU_TONES: '" + item + "' is not Hz,amplitude (amplitude 0..1 of full scale)";
            return false;
        }
        tones.push_back(t);
    }
    out.swap(tones);
    return true;
}

void SignalSource::AddTo(double lo, double rate, double* x, size_t n, const std::function<double()>& uniform,
                         const std::function<double()>& gauss) const
{
    for (const ExternalTone& t : tones) {
        const double ifHz = std::fabs(t.hz - lo);
        // Each step meets the tone at its own phase.
        const double phase = 2 * kPi * uniform();
        // Tested after the phase is drawn, so a tone beyond Nyquist still uses one number and the
        // later tones keep their phases.
        if (ifHz >= rate / 2)
            continue;
        const double w = 2 * kPi * ifHz / rate;
        for (size_t k = 0; k < n; ++k)
            x[k] += t.amplitude * std::cos(w * double(k) + phase);
    }
    if (noiseFloor > 0.0)
        for (size_t k = 0; k < n; ++k)
            x[k] += noiseFloor * gauss();
}

} // namespace kvemu
