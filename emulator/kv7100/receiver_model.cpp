/*
 * Turns a decoded capture step into the bytes the receivers would send for it.
 * ReceiverModel::Capture first reloads the connection if its file changed, then has ErrorModel::At
 * and MeasureReceivers work out four waves, and finally adds phase, noise and dither and packs
 * 16-bit counts. Phases and noise come from one seeded generator kept in the object, so results
 * repeat only for the same captures in the same order, and an extra draw shifts everything after
 * it.
 */
#include "receiver_model.h"

#include <cmath>

#include "text_trim.h"

namespace kvemu {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The comparison with this edge is strict, so exactly 10 GHz still counts as the lower band.
constexpr double kBandEdge = 10e9;
constexpr double kRefFreq = 40e9;
// The sample counts follow from the block size: 512 bytes hold 32 step samples of 16 bytes, or 256
// IF samples of 2 bytes.
constexpr size_t kBlockBytes = 512;
constexpr int kStepSamplesPerBlock = 32;
constexpr int kIFSamplesPerBlock = 256;

using Matrix = std::array<cd, 4>; // S11, S21, S12, S22

// Two-ports in cascade (port 2 of a to port 1 of b); also right when a
// transmission is zero.
Matrix Cascade(const Matrix& a, const Matrix& b)
{
    const cd a11 = a[0], a21 = a[1], a12 = a[2], a22 = a[3];
    const cd b11 = b[0], b21 = b[1], b12 = b[2], b22 = b[3];
    // Sums the endless reflections between the two facing ports; a product of exactly 1 would make
    // it zero.
    const cd d = 1.0 - a22 * b11;
    return {a11 + a12 * b11 * a21 / d, b21 * a21 / d, a12 * b12 / d, b22 + b21 * a22 * b12 / d};
}

// One smooth term: (m0 + m1 f / 40 GHz) e^{j(p0 - 2 pi f delay)}, and above
// 10 GHz (the multiplier chain) times stepMag e^{j stepPhase}.
struct TermShape
{
    double m0, m1, delayNs, p0, stepMag, stepPhase;
    cd At(double f) const
    {
        // For e00 at 20 GHz the magnitude is 0.04 + 0.03 * 0.5 = 0.055, and the upper-band step
        // makes it 0.077. The magnitude must not go negative, which std::polar does not accept.
        cd v = std::polar(m0 + m1 * f / kRefFreq, p0 - 2 * kPi * f * delayNs * 1e-9);
        if (f > kBandEdge)
            v *= std::polar(stepMag, stepPhase);
        return v;
    }
};

// The realistic default, term by term in ErrorTerms order.
const TermShape kDefault[12] = {
    {0.04, 0.03, 0.15, 0.5, 1.4, -0.8},    // e00
    {0.95, -0.05, 0.40, -0.3, 0.9, -0.4},  // e01
    {0.75, -0.15, 0.45, 0.2, 0.7, 0.9},    // e10
    {0.06, 0.05, 0.22, -1.0, 1.3, 0.6},    // e11
    {0.05, 0.03, 0.17, 1.1, 1.5, 0.7},     // e33
    {0.70, -0.10, 0.50, 0.7, 0.75, -1.1},  // e32
    {0.90, -0.08, 0.42, -0.9, 0.85, 0.3},  // e23
    {0.07, 0.04, 0.25, 2.0, 1.2, -0.5},    // e22
    {0.12, 0.06, 0.60, 0.4, 1.2, 0.5},     // gf
    {0.10, 0.07, 0.55, -0.6, 1.25, -0.3},  // gr
    {0.0, 0.0, 0.0, 0.0, 1.0, 0.0},        // e30
    {0.0, 0.0, 0.0, 0.0, 1.0, 0.0},        // e03
};

// The position in this list is the index Parse stores, so kDefault and the pointer table in Term
// must keep the same order.
const char* const kTermNames[12] = {"e00", "e01", "e10", "e11", "e33", "e32",
                                    "e23", "e22", "gf",  "gr",  "e30", "e03"};

cd* Term(ErrorTerms& t, int i)
{
    cd* all[12] = {&t.e00, &t.e01, &t.e10, &t.e11, &t.e33, &t.e32, &t.e23, &t.e22, &t.gf, &t.gr, &t.e30, &t.e03};
    return all[i];
}

// fullScale plus `dither` counts, rounded to a count and saturated.
int16_t Saturate(double fullScale, double dither)
{
    // A full-scale value of 0.25 gives 8192 counts, and 1.0 gives 32768, which is cut to 32767.
    // The negated test below also catches NaN and sends it to -32768, so it never reaches the
    // integer cast.
    const double v = std::round(fullScale * 32768.0 + dither);
    if (!(v > -32768.0))
        return -32768;
    if (v > 32767.0)
        return 32767;
    return static_cast<int16_t>(v);
}

// A ramp of n levels across the step's samples, -1/2..1/2 count: the
// rounding errors of a steady value then average out to 1/(2n) count even
// with the noise off.
double Dither(size_t k, size_t n)
{
    // With n = 4 the values are -0.375, -0.125, 0.125 and 0.375, which sum to zero.
    return (double(k) + 0.5) / double(n) - 0.5;
}

void Put16(uint8_t* p, int16_t v)
{
    // Written low byte first whatever the host's byte order.
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

std::string Folder(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

const cd& HighGain()
{
    // 18 dB and 40 degrees.
    static const cd g = std::polar(std::pow(10.0, 18.0 / 20.0), 40.0 * kPi / 180.0);
    return g;
}

bool ErrorModel::Parse(const std::string& text, std::string& error)
{
    // Built aside and copied to this object only at the end, so a failed parse leaves the previous
    // model in place.
    ErrorModel m;
    std::vector<std::string> parts;
    std::string cur;
    // The added semicolon closes the last part, so parts has at least one entry even for empty
    // text, and parts[0] is valid. An empty preset means default.
    for (char c : text + ";") {
        if (c == ';') {
            parts.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (parts[0] == "ideal")
        m.m_ideal = true;
    else if (parts[0] != "default" && !parts[0].empty()) {
        error = "KV7100_EMU_ERRORS: preset '" + parts[0] + "' (ideal or default)";
        return false;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.empty())
            continue;
        const auto eq = p.find('=');
        const auto comma = p.find(',', eq == std::string::npos ? 0 : eq);
        const std::string name = Trim(p.substr(0, eq));
        int index = -1;
        for (int k = 0; k < 12; ++k)
            if (name == kTermNames[k])
                index = k;
        double re = 0, im = 0;
        // The position checks come first so that the substr calls run only when both separators
        // were found.
        if (eq == std::string::npos || comma == std::string::npos || index < 0
            || !ParseDouble(p.substr(eq + 1, comma - eq - 1), re) || !ParseDouble(p.substr(comma + 1), im)
            || !std::isfinite(re) || !std::isfinite(im)) {
            error = "KV7100_EMU_ERRORS: '" + p + "' is not name=re,im with a term name";
            return false;
        }
        m.m_overrides.emplace_back(index, cd(re, im));
    }
    *this = m;
    return true;
}

ErrorTerms ErrorModel::At(double hz) const
{
    ErrorTerms t;
    if (m_ideal) {
        // Only the transmission terms become 1; the rest stay zero, so each box passes the waves
        // unchanged.
        t.e01 = t.e10 = t.e32 = t.e23 = 1.0;
    } else {
        for (int k = 0; k < 12; ++k)
            *Term(t, k) = kDefault[k].At(hz);
    }
    // Applied in the order written, so a name given twice takes its last value. Overrides work on
    // the ideal preset too.
    for (const auto& o : m_overrides)
        *Term(t, o.first) = o.second;
    return t;
}

std::array<cd, 4> MeasureReceivers(const ErrorTerms& e, const std::array<cd, 4>& dut, int port, double source,
                                   bool highGain)
{
    const Matrix box1 = {e.e00, e.e10, e.e01, e.e11};
    // Port 2's box turned round: its DUT side first.
    const Matrix box2 = {e.e22, e.e32, e.e23, e.e33};
    Matrix sm = Cascade(Cascade(box1, dut), box2);
    // Leakage goes past the device under test, so it is added after the cascade and not passed
    // through it.
    sm[1] += e.e30;
    sm[2] += e.e03;
    const cd s11 = sm[0], s21 = sm[1], s12 = sm[2], s22 = sm[3];
    cd a1, b1, a2, b2;
    if (port == 0) {
        a1 = source;
        // Solves b2 = s21 a1 + s22 a2 together with a2 = gf b2. With a1 = 0.25, s21 = 0.5, s22 =
        // 0.2 and gf = 0.1, b2 is 0.125 / 0.98, about 0.1276. The other branch mirrors this with
        // gr.
        b2 = s21 * a1 / (1.0 - s22 * e.gf);
        a2 = e.gf * b2;
        b1 = s11 * a1 + s12 * a2;
        // The gain belongs to the receivers, so it is applied after b1 has been worked out from
        // the unamplified a2.
        if (highGain) {
            a2 *= HighGain();
            b2 *= HighGain();
        }
    } else {
        a2 = source;
        b1 = s12 * a2 / (1.0 - s11 * e.gr);
        a1 = e.gr * b1;
        b2 = s22 * a2 + s21 * a1;
        if (highGain) {
            a1 *= HighGain();
            b1 *= HighGain();
        }
    }
    return {a1, b1, a2, b2};
}

ReceiverModel::ReceiverModel(const EmuConfig& config, const DeviceSpec& spec, int deviceIndex)
    : m_source(config.source)
    , m_noise(config.noise)
    , m_serial(spec.serial)
    , m_baseDir(Folder(config.connectPath))
    , m_watch(config.connectPath)
    , m_watching(!config.connectPath.empty())
    , m_rng(static_cast<uint64_t>(config.seed) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(deviceIndex))
{
    std::string error;
    m_errors.Parse(config.errors, error); // checked when the configuration was read
    // Both ports are open until Refresh or SetConnection replaces them.
    m_connection.port[0].name = m_connection.port[1].name = "open";
}

double ReceiverModel::Uniform()
{
    // splitmix64: the same numbers on every platform.
    uint64_t z = (m_rng += 0x9E3779B97F4A7C15ull);
    // The shifts and multipliers must stay as they are, or runs with the same seed would change.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits times 2^-53 give a value from 0 up to but never reaching 1.
    return double(z >> 11) * (1.0 / 9007199254740992.0);
}

double ReceiverModel::Gauss()
{
    // Each pair of uniform numbers yields two normal ones, the second kept for the next call.
    // Hence every other call draws nothing from the generator.
    if (m_spareValid) {
        m_spareValid = false;
        return m_spare;
    }
    double u = Uniform();
    // Zero is drawn again because its logarithm is infinite.
    while (u <= 0.0)
        u = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u));
    const double t = 2 * kPi * Uniform();
    m_spare = r * std::sin(t);
    m_spareValid = true;
    return r * std::cos(t);
}

void ReceiverModel::Refresh(std::vector<std::string>& problems)
{
    if (!m_watching || !m_watch.Changed())
        return;
    std::string text;
    bool missing = false;
    // A file that does not exist is no problem to report; the text goes on to ParseConnection as
    // it is.
    if (!m_watch.Read(text, missing) && !missing) {
        problems.push_back("connection file '" + m_watch.Path() + "' cannot be read; the ports keep what they had");
        return;
    }
    Connection c;
    std::string error;
    // Parsed into a local object, so a bad description cannot leave the ports half changed.
    if (!ParseConnection(text, m_serial, m_baseDir, c, error)) {
        problems.push_back("connection file '" + m_watch.Path() + "': " + error + "; the ports keep what they had");
        return;
    }
    m_connection = std::move(c);
}

void ReceiverModel::Capture(uint32_t acquisitionType, const StepRecord& step, uint32_t blocks,
                            std::vector<uint8_t>& out, std::vector<std::string>& problems)
{
    Refresh(problems);
    out.assign(size_t(blocks) * kBlockBytes, 0);

    std::array<cd, 4> rx{}; // a1, b1, a2, b2
    // Without a port, RF or a frequency the waves stay zero, but noise and dither are still added
    // below.
    if (step.port >= 0 && step.rfOn && step.rf > 0.0) {
        // Attenuation is in dB of amplitude: 20 dB turns 0.25 into 0.025.
        const double source = kSourceFullScale * std::pow(10.0, -step.attenuation / 20.0);
        rx = MeasureReceivers(m_errors.At(step.rf), m_connection.At(step.rf), step.port, source, step.highGain);
    }
    // Every step starts at its own phase: only ratios within a step mean anything.
    const cd phase = std::polar(1.0, 2 * kPi * Uniform());
    // One common factor for all four waves leaves their ratios as they were.
    for (cd& v : rx)
        v *= phase;

    // Types 4 to 7 pick a1, b1, a2 or b2 directly; any other type is treated as a measurement
    // step.
    if (acquisitionType >= 4 && acquisitionType <= 7) {
        const cd v = rx[acquisitionType - 4];
        // A step without a usable offset falls back to 1 MHz, which at 4 million samples per
        // second is a quarter turn per sample.
        const double ifHz = step.ifOffset != 0.0 ? step.ifOffset : 1e6;
        const size_t n = size_t(blocks) * kIFSamplesPerBlock;
        const double w = 2 * kPi * ifHz / kIFSampleRate;
        // Channel 3 doubles as the spectrum input: what reaches it from outside.
        std::vector<double> outside;
        // Both callbacks draw from this object's generator, so outside tones and noise also move
        // the random numbers that follow.
        if (acquisitionType == 7 && !m_source.Empty()) {
            outside.assign(n, 0.0);
            m_source.AddTo(step.lo, kIFSampleRate, outside.data(), n, [this] { return Uniform(); },
                         [this] { return Gauss(); });
        }
        for (size_t k = 0; k < n; ++k) {
            double x = (v * std::polar(1.0, w * double(k))).real();
            if (!outside.empty())
                x += outside[k];
            if (m_noise > 0)
                x += m_noise * Gauss();
            Put16(out.data() + 2 * k, Saturate(x, Dither(k, n)));
        }
        return;
    }

    // Wire order of one sample: a2, b2, a1, b1, each in-phase then quadrature.
    static const int kWire[4] = {2, 3, 0, 1};
    const size_t n = size_t(blocks) * kStepSamplesPerBlock;
    // A dodged step has its IF off by 50 kHz, which at 500000 samples per second is one turn in
    // ten samples. Averages over whole tens of samples therefore cancel unless the rotation is
    // undone.
    cd rot[10];
    for (int k = 0; k < 10; ++k)
        rot[k] = step.dodge ? std::polar(1.0, 2 * kPi * k / 10.0) : cd(1.0);
    for (size_t k = 0; k < n; ++k) {
        uint8_t* s = out.data() + 16 * k;
        for (int slot = 0; slot < 4; ++slot) {
            // Slot 0 takes rx[2], which is a2; slot 3 takes rx[1], which is b1.
            cd v = rx[size_t(kWire[slot])] * rot[k % 10];
            if (m_noise > 0)
                v += cd(m_noise * Gauss(), m_noise * Gauss());
            Put16(s + 4 * slot, Saturate(v.real(), Dither(k, n)));
            Put16(s + 4 * slot + 2, Saturate(v.imag(), Dither(k, n)));
        }
    }
}

} // namespace kvemu
