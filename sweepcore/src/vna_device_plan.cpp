// Configure: the stored settings become a plan of measurement steps with one
// prepared command packet each, so the sweep worker only copies packets.
#include <cmath>
#include <new>

#include "vna_device.h"

namespace {

constexpr double kSampleRateHz = 500000.0; // complex receiver samples per second
// Network and raw-receiver plans count receive time in blocks of this many samples; IF captures
// use the larger block below.
constexpr int kSamplesPerBlock = 32;
constexpr long kMaxSamplesPerStep = 500000;
constexpr long kMaxCapturedSamples = 32768;
constexpr int kIFSamplesPerBlock = 256;
constexpr int kHighAttenDb = 30;

// One row of a point's step pattern. fixedHighAtten replaces the point's own attenuation with
// kHighAttenDb for that step.
struct HDRStep
{
    StepKind kind;
    bool highGain;
    bool fixedHighAtten;
};

constexpr HDRStep kSingleStep[] = {{StepKind::Normal, false, false}};
constexpr HDRStep kTwoSteps[] = {{StepKind::Normal, false, false}, {StepKind::HighGain, true, false}};
constexpr HDRStep kFourSteps[] = {{StepKind::Normal, false, false},
                                  {StepKind::HighGain, true, false},
                                  {StepKind::HighAtten, false, true},
                                  {StepKind::HighAttenScaled, true, true}};

// Sets the low-side-LO flag for the life of the guard.
class LowSideLOGuard
{
public:
    // The destructor clears the flag rather than restoring an earlier value, so guards must not be
    // nested. It also runs when building the plan throws, so the flag cannot leak into the next
    // network plan.
    explicit LowSideLOGuard(KV7100Config& c)
        : m_config(c)
    {
        m_config.ForceLowSideLO(true);
    }
    ~LowSideLOGuard() { m_config.ForceLowSideLO(false); }
    LowSideLOGuard(const LowSideLOGuard&) = delete;
    LowSideLOGuard& operator=(const LowSideLOGuard&) = delete;

private:
    KV7100Config& m_config;
};

std::vector<double> LinearGrid(double start, double stop, int points)
{
    std::vector<double> f(static_cast<size_t>(points));
    // A single point has no interval, so the step is 0 and the division by zero is avoided. Each
    // frequency is computed from start, so rounding errors do not add up along the grid.
    const double step = points > 1 ? (stop - start) / (points - 1) : 0.0;
    for (int i = 0; i < points; ++i)
        f[size_t(i)] = start + i * step;
    return f;
}

} // namespace

bool NeedsSpurDodge(double hz)
{
    // Folds the frequency to its distance from the nearest multiple of 320 MHz. For 632 MHz the
    // remainder is 312 MHz, folded to 8 MHz, so the point is dodged; a distance of exactly 8.06
    // MHz is not.
    double x = std::fmod(hz, 320e6);
    if (x > 160e6)
        x = 320e6 - x;
    return std::fabs(x - 8e6) < 60e3;
}

const std::array<std::complex<double>, 10>& SpurDodgeTable()
{
    static const std::array<std::complex<double>, 10> table = [] {
        std::array<std::complex<double>, 10> t;
        const double pi = std::acos(-1.0);
        for (int k = 0; k < 10; ++k)
            t[size_t(k)] = std::complex<double>(std::cos(2 * pi * k / 10), -std::sin(2 * pi * k / 10));
        return t;
    }();
    return table;
}

std::complex<double> TuneSpurDodge(int k, std::complex<double> sample, bool dodge)
{
    if (!dodge)
        return sample;
    // The remainder of a negative k is negative in C++, so 10 is added before the second modulo: k
    // = -3 gives entry 7.
    const int i = ((k % 10) + 10) % 10;
    return sample * SpurDodgeTable()[size_t(i)];
}

long NextMultipleOf(long value, long multiple)
{
    // Integer division rounds up only for a non-negative value and a positive multiple: 500 with
    // 32 gives 512. Zero stays zero, which is why the callers also clamp to at least one block.
    return (value + multiple - 1) / multiple * multiple;
}

VNAStatusCode VNADevice::Configure()
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    // The worker reads the plan in place.
    if (m_sweep.active.load())
        return vnaNotAllowed;
    try {
        return ConfigureLocked();
    } catch (const std::bad_alloc&) {
        // An allocation can fail halfway through a plan, so the partial steps and packets are
        // freed and nothing is left marked as planned.
        ClearPlan();
        return vnaNotAllowed;
    }
}

VNAStatusCode VNADevice::ConfigureLocked()
{
    const int type = m_settings.dataType;
    VNAStatusCode s;
    switch (type) {
    case vnaDataNetworkSweep:
    case vnaDataRawReceivers:
        s = ConfigureSweep();
        break;
    case vnaDataIFCapture:
        s = ConfigureIFSweep();
        break;
    case vnaDataSpectrum:
        s = ConfigureSpectrum();
        break;
    default:
        return vnaNotAllowed;
    }
    if (s != vnaNoError)
        return s;

    // The acquisition type goes out at once as its own command, and only after the plan was built;
    // it is not part of the step packets.
    CommandList list;
    list.StartNewCommand();
    if (type == vnaDataIFCapture)
        list.AddAcquisitionType(true, m_settings.ifChannel);
    else if (type == vnaDataSpectrum)
        list.AddAcquisitionType(true, 3);
    else
        list.AddAcquisitionType(false, 0);
    m_link->SendCommands(list);
    return Sticky();
}

void VNADevice::ClearPlan()
{
    m_sweep.planned = false;
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<StepInfo>().swap(m_sweep.steps);
    m_sweep.commands = CommandList();
    m_sweep.blocksPerStep = 0;
    ClearSpectrumPlan();
}

void VNADevice::StartPlan(size_t steps)
{
    // The storage of the last plan is reused when it is not far larger than
    // this one needs (a fresh large buffer is costly to map and fill); else
    // the old plan goes before the new one is built: two of them at 64001
    // points would hold half a gigabyte.
    constexpr size_t kAlwaysKeptBytes = size_t(4) << 20;
    const size_t need = steps * CMD_WORDS * sizeof(uint32_t);
    const size_t held = m_sweep.commands.CapacityBytes();
    // The steps themselves are not counted, only the packets. With 10 MB held, a plan needing 4 MB
    // drops the old storage, while one needing 6 MB reuses it.
    if (held > 2 * need && held > kAlwaysKeptBytes) {
        ClearPlan();
    } else {
        m_sweep.planned = false;
        m_sweep.steps.clear();
        m_sweep.commands.Clear();
        m_sweep.blocksPerStep = 0;
        ClearSpectrumPlan();
    }
    m_sweep.steps.reserve(steps);
    m_sweep.commands.Reserve(static_cast<int>(steps));
}

VNAStatusCode VNADevice::ConfigureSweep()
{
    const std::vector<double> freqs =
        m_settings.linear ? LinearGrid(m_settings.start, m_settings.stop, m_settings.points) : m_settings.freqList;

    // Samples per step are the sample rate over the IF bandwidth, rounded up to whole blocks. 1
    // kHz gives 500, then 512 samples or 16 blocks; 100 kHz gives 5, raised to one block; 10 Hz
    // gives 50000, cut to 32768 or 1024 blocks.
    long v = static_cast<long>(std::trunc(kSampleRateHz / m_settings.ifbw));
    v = v < 1 ? 1 : (v > kMaxSamplesPerStep ? kMaxSamplesPerStep : v);
    long w = NextMultipleOf(v, kSamplesPerBlock);
    w = w < kSamplesPerBlock ? kSamplesPerBlock : (w > kMaxCapturedSamples ? kMaxCapturedSamples : w);
    const int blocks = static_cast<int>(w / kSamplesPerBlock);

    const HDRStep* pattern = kSingleStep;
    size_t perPoint = 1;
    // hdr4 counts only together with hdr; alone it leaves one step per point.
    if (m_settings.hdr && m_settings.hdr4) {
        pattern = kFourSteps;
        perPoint = 4;
    } else if (m_settings.hdr) {
        pattern = kTwoSteps;
        perPoint = 2;
    }
    const bool ports[2] = {m_settings.port1On, m_settings.port2On};
    // For example, 201 points on both ports with four steps each make 1608 steps.
    const size_t total = freqs.size() * perPoint * ((ports[0] ? 1 : 0) + (ports[1] ? 1 : 0));

    StartPlan(total);

    // Replayed plans must not depend on what was sent before them.
    m_config.ForgetSettings();
    uint32_t words[CMD_WORDS];
    // All points of port 1 come before those of port 2, and a point's pattern steps stay adjacent.
    for (int port = 0; port < 2; ++port) {
        if (!ports[port])
            continue;
        for (size_t i = 0; i < freqs.size(); ++i) {
            const double f = freqs[i];
            const bool dodge = m_settings.forceSpurDodge || NeedsSpurDodge(f);
            const int atten = m_settings.powerMode == 1 ? m_corrections.GetAttenForTargetLevel(port, f, m_settings.level)
                                                      : m_settings.atten;
            for (size_t k = 0; k < perPoint; ++k) {
                const HDRStep& h = pattern[k];
                // In four-step mode every packet is built without relying on the one before it,
                // not just the first of the plan.
                if (perPoint == 4)
                    m_config.ForgetSettings();
                // The i == 0 argument marks the first point of each port, and holds for all
                // pattern steps of that point.
                const int n = m_config.BuildCommandPacket(words, f, port, blocks, false,
                                                        h.fixedHighAtten ? kHighAttenDb : atten, h.highGain, i == 0,
                                                        dodge, m_settings.rfEnabled);
                // A command and its step are appended together, which keeps command i matched to
                // step i.
                m_sweep.commands.StartNewCommand();
                m_sweep.commands.AddWords(words, n);
                m_sweep.steps.push_back(StepInfo{static_cast<int>(i), port, f, h.kind, dodge});
            }
        }
    }
    // The plan keeps its own copy of the settings, so later setter calls do not change it. planned
    // is set last, once everything is in place.
    m_sweep.snapshot = m_settings;
    m_sweep.blocksPerStep = blocks;
    m_sweep.planned = true;
    return vnaNoError;
}

VNAStatusCode VNADevice::ConfigureIFSweep()
{
    const std::vector<double> freqs = LinearGrid(m_settings.start, m_settings.stop, m_settings.points);
    // A request for 1000 samples becomes 1024, or 4 blocks.
    long w = NextMultipleOf(m_settings.ifSampleCount, kIFSamplesPerBlock);
    w = w < kIFSamplesPerBlock ? kIFSamplesPerBlock : (w > VNA_MAX_IF_SAMPLES ? VNA_MAX_IF_SAMPLES : w);
    const int blocks = static_cast<int>(w / kIFSamplesPerBlock);
    const int port = m_settings.ifSourcePort;
    // "No source" means no source: the packet of port 1 with its RF off.
    const bool rfOn = m_settings.rfEnabled && port >= 0;

    StartPlan(freqs.size());

    LowSideLOGuard lowSide(m_config);
    uint32_t words[CMD_WORDS];
    for (size_t j = 0; j < freqs.size(); ++j) {
        m_config.ForgetSettings();
        // A capture uses the stored attenuation whatever the power mode, with normal gain and no
        // spur dodge, even when dodging is forced.
        const int n = m_config.BuildCommandPacket(words, freqs[j], port, blocks, false, m_settings.atten, false, j == 0,
                                                false, rfOn);
        m_sweep.commands.StartNewCommand();
        m_sweep.commands.AddWords(words, n);
        m_sweep.steps.push_back(StepInfo{static_cast<int>(j), port, freqs[j], StepKind::Normal, false});
    }
    m_sweep.snapshot = m_settings;
    m_sweep.blocksPerStep = blocks;
    m_sweep.planned = true;
    return vnaNoError;
}
