/*
 * Builds the reflection and thru standards the module presents, either from a closed-form model or
 * from a folder of Touchstone files, and turns them into bytes or text. Both sources yield the
 * same Characterization: per block, one frequency grid plus one value list per parameter, so
 * EncodeBlock need not know where the data came from. TouchstoneText and WriteFileAtomically are
 * the separate output path for presented S-parameters. Nothing here keeps state between calls.
 */
#include "ucal_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "touchstone_reader.h"

namespace ucalemu {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kZ0 = 50.0;

// One pass through a line of the given delay (s) and loss (dB at 40 GHz,
// growing with the root of the frequency).
cd OneWay(double f, double delay, double lossDbAt40GHz)
{
    // Clamping f at 0 keeps the root real. A 0.8 dB line loses 0.4 dB at 10 GHz, since the root of
    // 10/40 is 0.5.
    const double lossDb = lossDbAt40GHz * std::sqrt(std::max(f, 0.0) / 40e9);
    return std::pow(10.0, -lossDb / 20.0) * std::exp(cd(0.0, -2.0 * kPi * f * delay));
}

cd RoundTrip(double f, double delay, double lossDbAt40GHz)
{
    // Squaring doubles both the phase and the dB loss, so callers pass the one-way delay.
    const cd t = OneWay(f, delay, lossDbAt40GHz);
    return t * t;
}

cd OffsetShort(double f, double delay)
{
    return -RoundTrip(f, delay, 0.02);
}

cd OffsetOpen(double f, double delay, double capacitance)
{
    // The fringing capacitance turns the phase without changing the magnitude: 8 fF at 40 GHz
    // gives jwcz of about 0.1j, which is roughly -11.5 degrees.
    const cd jwcz(0.0, 2.0 * kPi * f * capacitance * kZ0);
    return (1.0 - jwcz) / (1.0 + jwcz) * RoundTrip(f, delay, 0.02);
}

cd SmallLoad(double f, double magnitude0, double magnitude40, double delay)
{
    // The magnitude runs linearly with frequency: 0.012 to 0.032 gives 0.022 at 20 GHz. Unlike the
    // short and open, the delay is applied once, so it is the full there-and-back time.
    const double m = magnitude0 + (magnitude40 - magnitude0) * f / 40e9;
    return m * std::exp(cd(0.0, -2.0 * kPi * f * delay));
}

void AppendLE(std::string& out, const void* p, size_t n)
{
    // The module's byte order is little-endian, as this machine's.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host expected");
    out.append(static_cast<const char*>(p), n);
}

// Indexed [port][standard], so the rows must follow PortA, PortB and the columns Short, Open,
// Load.
const char* const kReflectionFiles[2][3] = {
    {"port_a_short.s1p", "port_a_open.s1p", "port_a_load.s1p"},
    {"port_b_short.s1p", "port_b_open.s1p", "port_b_load.s1p"},
};

} // namespace

Characterization ModelCharacterization(double start, double stop, int points)
{
    Characterization c;
    // A count of zero or less still gives one point, at start; the single-point case below avoids
    // dividing 0 by 0.
    std::vector<double> freq(size_t(std::max(points, 1)));
    for (size_t k = 0; k < freq.size(); ++k)
        freq[k] = freq.size() == 1 ? start : start + (stop - start) * double(k) / double(freq.size() - 1);
    for (Block& b : c.blocks)
        b.freq = freq;
    // Values are stored by parameter first and frequency second, the order EncodeBlock sends them
    // in.
    auto fill = [&](Block& b, int count, auto value) {
        b.params.assign(size_t(count), std::vector<cd>(freq.size()));
        for (size_t k = 0; k < freq.size(); ++k)
            for (int p = 0; p < count; ++p)
                b.params[size_t(p)][k] = value(p, freq[k]);
    };
    // Port B's standards sit a little further in than port A's.
    fill(c.blocks[Short], 2, [](int p, double f) { return OffsetShort(f, p == PortA ? 18e-12 : 21e-12); });
    fill(c.blocks[Open], 2, [](int p, double f) {
        return OffsetOpen(f, p == PortA ? 15e-12 : 17e-12, p == PortA ? 8e-15 : 9e-15);
    });
    fill(c.blocks[Load], 2, [](int p, double f) {
        return p == PortA ? SmallLoad(f, 0.012, 0.032, 30e-12) : SmallLoad(f, 0.015, 0.033, 25e-12);
    });
    fill(c.blocks[Thru], 4, [](int p, double f) {
        if (p == 1 || p == 2)  // S21, S12: one pass through 60 ps of lossy line
            return OneWay(f, 60e-12, 0.8);
        return SmallLoad(f, 0.005, 0.025, p == 0 ? 40e-12 : 45e-12);
    });
    return c;
}

bool ReadCharacterization(const std::string& dir, Characterization& out, std::string& error)
{
    const auto path = [&](const char* name) { return dir + "/" + name; };
    // Filled locally and moved to out only at the end, so a failed read leaves the caller's data
    // untouched.
    Characterization c;
    for (int s = Short; s <= Load; ++s) {
        kvemu::NetworkData a, b;
        if (!kvemu::ReadTouchstone(path(kReflectionFiles[PortA][s]), a, error)
            || !kvemu::ReadTouchstone(path(kReflectionFiles[PortB][s]), b, error)) {
            return false;
        }
        if (a.ports != 1 || b.ports != 1) {
            error = std::string(kReflectionFiles[PortA][s]) + " and " + kReflectionFiles[PortB][s]
                    + " must be one-ports";
            return false;
        }
        Block& blk = c.blocks[s];
        // A block has one grid for both ports, so port A's is used and port B is evaluated at port
        // A's frequencies.
        blk.freq = a.freq;
        blk.params.assign(2, {});
        for (double f : a.freq) {
            blk.params[PortA].push_back(a.At(f)[0]);
            blk.params[PortB].push_back(b.At(f)[0]);
        }
    }
    kvemu::NetworkData t;
    if (!kvemu::ReadTouchstone(path("thru.s2p"), t, error))
        return false;
    if (t.ports != 2) {
        error = "thru.s2p must be a two-port";
        return false;
    }
    Block& thru = c.blocks[Thru];
    thru.freq = t.freq;
    thru.params.assign(4, {});
    // The reader holds four values per frequency; this transposes them into one list per
    // parameter, keeping their order.
    for (const auto& point : t.s)
        for (size_t p = 0; p < 4; ++p)
            thru.params[p].push_back(point[p]);
    out = std::move(c);
    return true;
}

// Layout: int32 point count, the frequencies as doubles, int32 parameter count, then real and
// imaginary doubles for each parameter in turn. With 401 points and 2 parameters that is 4 + 3208
// + 4 + 12832 = 16048 bytes.
std::string EncodeBlock(const Block& b)
{
    std::string out;
    const int32_t n = int32_t(b.freq.size());
    const int32_t m = int32_t(b.params.size());
    AppendLE(out, &n, sizeof n);
    for (double f : b.freq)
        AppendLE(out, &f, sizeof f);
    AppendLE(out, &m, sizeof m);
    for (const std::vector<cd>& p : b.params) {
        for (const cd& v : p) {
            const double re = v.real(), im = v.imag();
            AppendLE(out, &re, sizeof re);
            AppendLE(out, &im, sizeof im);
        }
    }
    return out;
}

std::string TouchstoneText(const std::vector<double>& freq, const std::vector<std::array<cd, 4>>& s, int ports)
{
    std::string out = "! Presented by the uCal module emulator\n# Hz S RI R 50\n";
    char buf[512];
    // Stops at the shorter list. 17 significant digits let each double be read back exactly.
    for (size_t k = 0; k < freq.size() && k < s.size(); ++k) {
        int len = std::snprintf(buf, sizeof buf, "%.17g", freq[k]);
        out.append(buf, size_t(len));
        const int count = ports == 1 ? 1 : 4;
        for (int p = 0; p < count; ++p) {
            len = std::snprintf(buf, sizeof buf, " %.17g %.17g", s[k][size_t(p)].real(), s[k][size_t(p)].imag());
            out.append(buf, size_t(len));
        }
        out += '\n';
    }
    return out;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error)
{
    // Written beside the target so that rename stays on one filesystem and readers see the old
    // file or the complete new one.
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too, otherwise the loop might never end.
        if (w <= 0) {
            error = "cannot write " + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += size_t(w);
    }
    // A failed close skips the rename, so the existing file stays in place.
    if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace ucalemu
