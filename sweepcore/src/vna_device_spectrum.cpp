// Spectrum analysis: the LO steps in 1 MHz steps over the span, each step's
// real IF capture becomes a windowed FFT spectrum (SweepProcessor), and the
// central bins of every step are stitched into the caller's two arrays.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp.h"
#include "vna_device.h"

namespace {

constexpr double kIFSampleRateHz = 4000000.0;
constexpr double kLOStepHz = 1e6;
constexpr double kHalfStepHz = 0.5e6;
constexpr int kIFSamplesPerBlock = 256;
constexpr int kBlockBytes = 512;
constexpr int kMinFFTSize = 16;
constexpr float kNotDelivered = -200.0f;
constexpr double kMinSABandwidth = 100.0;
constexpr double kMaxSABandwidth = 1000000.0;

bool IsSwitch(int v)
{
    return v == 0 || v == 1;
}

} // namespace

void VNADevice::ClearSpectrumPlan()
{
    m_sweep.saFirstBinHz = 0.0;
    m_sweep.saBinHz = 0.0;
    m_sweep.saBins = 0;
    m_sweep.saStartBin = 0;
    m_sweep.saFFTSize = 0;
    m_sweep.saPadding = 0;
    m_sweep.saPasses = 0;
    m_sweep.saSamplesPerStep = 0;
    m_sweep.saSamples.clear();
    m_sweep.saStepFirst.clear();
    m_sweep.saStepSecond.clear();
    m_sweep.saProcessor.reset();
}

VNAStatusCode VNADevice::ConfigureSpectrum()
{
    // A refused configuration leaves no plan at all to begin.
    ClearPlan();

    const VNASweepConfig& s = m_settings;
    // The exports only store valid values; anything else here is refused
    // rather than planned.
    if (!IsSwitch(s.saWindow) || !IsSwitch(s.saDetector) || s.saVideoUnits < 0 || s.saVideoUnits > 3
        || !IsSwitch(s.saScale) || !(s.saRBW >= kMinSABandwidth && s.saRBW <= kMaxSABandwidth)
        || !(s.saVBW >= kMinSABandwidth && s.saVBW <= kMaxSABandwidth))
        return vnaNotAllowed;
    const auto window = static_cast<VNASAWindow>(s.saWindow);

    // Windowed length for the resolution bandwidth, even, and the FFT size.
    int n = DSP::RoundToInt(DSP::GetWindowBandwidth(window) * kIFSampleRateHz / s.saRBW);
    if (DSP::IsOdd(n))
        --n;
    int N = DSP::RoundUpPowerTwo(n);
    if (N < kMinFFTSize)
        N = kMinFFTSize;
    const double binHz = kIFSampleRateHz / N;
    const int padding = N - n;

    // Video averaging over K transforms overlapping by three quarters. K
    // comes from RBW / VBW, not 1 / r: an integer ratio must give exactly
    // that integer (1 / 0.01 is not 100 in binary).
    double r = 1.0;
    int K = 1;
    const double ratio = s.saRBW / s.saVBW;
    if (ratio > 1.0) {
        r = s.saVBW / s.saRBW;
        K = static_cast<int>(std::ceil(ratio));
    }
    const long grown = n + long(K - 1) * (N / 4);
    int blocks = static_cast<int>((grown + kIFSamplesPerBlock - 1) / kIFSamplesPerBlock);
    if (blocks < 1)
        blocks = 1;
    const int samples = blocks * kIFSamplesPerBlock;

    // LO steps and the bins they cover.
    const long first = static_cast<long>(std::trunc((s.saStart - kHalfStepHz) / kLOStepHz));
    const long last = static_cast<long>(std::trunc((s.saStop - kHalfStepHz) / kLOStepHz));
    if (last < first)
        return vnaParameterOutOfRange;
    const long stepCount = last - first + 1;
    const double firstBinHz = first * kLOStepHz + kHalfStepHz;
    long startBin = static_cast<long>(std::trunc((s.saStart - firstBinHz) / binHz));
    if (startBin < 0)
        startBin = 0;
    double bins = std::floor((s.saStop - s.saStart) / binHz + 0.5);
    if (bins < 1.0)
        bins = 1.0;
    else
        bins = std::min(bins, static_cast<double>(stepCount) * (N / 4) - static_cast<double>(startBin));
    // Narrow RBW over a wide span: more bins than an int counts (and than
    // any caller could hold).
    if (bins > static_cast<double>(INT_MAX) || stepCount > INT_MAX)
        return vnaNotAllowed;

    m_sweep.steps.reserve(static_cast<size_t>(stepCount));
    m_sweep.commands.Reserve(static_cast<int>(stepCount));
    uint32_t words[CMD_WORDS];
    m_config.ForceLowSideLO(true);
    try {
        for (long i = first; i <= last; ++i) {
            const double f = (i + 1) * kLOStepHz;
            m_sweep.steps.push_back(StepInfo{static_cast<int>(i), s.saPort, f, StepKind::Normal, false});
            // Every step stands complete: steps are sent one at a time.
            m_config.ForgetSettings();
            const int w = m_config.BuildCommandPacket(words, f, 0, blocks, false, s.atten, true, i == first, false,
                                                    s.rfEnabled);
            m_sweep.commands.StartNewCommand();
            m_sweep.commands.AddWords(words, w);
        }
    } catch (...) {
        m_config.ForceLowSideLO(false);
        throw;
    }
    m_config.ForceLowSideLO(false);

    m_sweep.snapshot = m_settings;
    m_sweep.blocksPerStep = blocks;
    m_sweep.saFirstBinHz = firstBinHz;
    m_sweep.saBinHz = binHz;
    m_sweep.saBins = static_cast<int>(bins);
    m_sweep.saStartBin = static_cast<int>(startBin);
    m_sweep.saFFTSize = N;
    m_sweep.saPadding = padding;
    m_sweep.saPasses = K;
    m_sweep.saSamplesPerStep = samples;
    m_sweep.saSamples.resize(samples);
    m_sweep.saStepFirst.resize(N / 2);
    m_sweep.saStepSecond.resize(N / 2);
    m_sweep.saProcessor = std::make_unique<SweepProcessor>(
        static_cast<VNASADetector>(s.saDetector), window, static_cast<VNASAVideoUnits>(s.saVideoUnits),
        static_cast<VNASAScale>(s.saScale), N, padding, K, r);
    m_sweep.planned = true;
    return vnaNoError;
}

VNAStatusCode VNADevice::GetSpectrumParameters(double* startHz, double* binHz, int* bins) const
{
    // The configured plan, not the live data type: an absent or stale plan
    // is never reported.
    if (!m_sweep.planned || m_sweep.snapshot.dataType != vnaDataSpectrum)
        return vnaNotAllowed;
    if (startHz)
        *startHz = m_sweep.saFirstBinHz + m_sweep.saStartBin * m_sweep.saBinHz;
    if (binHz)
        *binHz = m_sweep.saBinHz;
    if (bins)
        *bins = m_sweep.saBins;
    return vnaNoError;
}

VNAStatusCode VNADevice::BeginSpectrumSweep(float* first, float* second)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaSweepStateConflict;
    if (Sticky() != vnaNoError)
        return Sticky();
    if (!m_sweep.planned || m_sweep.snapshot.dataType != vnaDataSpectrum)
        return vnaNotAllowed;
    for (float* out : {first, second})
        if (out)
            std::fill(out, out + m_sweep.saBins, kNotDelivered);
    m_sweep.saOutputs = {first, second};
    m_sweep.abort.store(false);
    m_sweep.saBinsDone.store(0);
    // Set before the worker exists, so a status query right after begin
    // never sees an idle device.
    m_sweep.active.store(true);
    if (!m_sweep.worker.Start([this] { SpectrumThread(); }, SweepWorker::Priority::Normal)) {
        m_sweep.active.store(false);
        return vnaNotAllowed;
    }
    return vnaNoError;
}

VNAStatusCode VNADevice::GetSpectrumSweepStatus(int& binsDone) const
{
    if (!m_sweep.active.load())
        return vnaSweepStateConflict;
    binsDone = m_sweep.saBinsDone.load(std::memory_order_acquire);
    return vnaNoError;
}

VNAStatusCode VNADevice::FinishSpectrumSweep()
{
    return FinishSweep();
}

VNAStatusCode VNADevice::AbortSpectrumSweep()
{
    if (!m_sweep.active.load())
        return vnaNotAllowed;
    m_sweep.abort.store(true);
    return JoinWorker();
}

void VNADevice::SpectrumThread()
{
    // The plan is read in place: Configure is refused while this runs.
    const CommandList& commands = m_sweep.commands;
    const int S = static_cast<int>(m_sweep.steps.size());
    const int length = m_sweep.blocksPerStep * kBlockBytes;
    const int samples = m_sweep.saSamplesPerStep;
    const int N = m_sweep.saFFTSize;
    const int bins = m_sweep.saBins;
    const int startBin = m_sweep.saStartBin;
    float* const out[2] = {m_sweep.saOutputs[0], m_sweep.saOutputs[1]};
    float* const buffer = m_sweep.saSamples.data();
    float* const step[2] = {m_sweep.saStepFirst.data(), m_sweep.saStepSecond.data()};
    SweepProcessor& processor = *m_sweep.saProcessor;
    if (S == 0)
        return;

    // One step in flight, always in slot 0; the receive goes first.
    auto begin = [&](int s) {
        m_link->BeginDataXfer(0, length, VNA_DATA_TIMEOUT_MS);
        m_link->BeginCommandXfer(0, commands.GetCommand(s));
    };
    begin(0);
    if (m_sweep.abort.load()) {
        m_link->FinishCommandXfer(0);
        m_link->FinishDataXfer(0);
        return;
    }

    int done = 0;
    for (int s = 0; s < S; ++s) {
        const XferResult data = m_link->FinishDataXfer(0);
        const bool dataBad = data.failed || data.lengthReceived < data.lengthRequested;
        if (dataBad)
            std::printf("Data Xfer failed, sweep position %d of %d\n", s, S);
        const XferResult cmd = m_link->FinishCommandXfer(0);
        const bool cmdBad = cmd.failed || cmd.lengthReceived < cmd.lengthRequested;
        if (cmdBad)
            std::printf("Cmd Xfer failed, sweep position %d of %d\n", s, S);
        if (dataBad || cmdBad) {
            // A spectrum from a stale or partial buffer would be reported as
            // a measurement: the sweep ends here, the rest stays -200 and
            // the handle keeps -10.
            std::fflush(stdout);
            m_link->SetStickyError();
            return;
        }

        DSP::Convert_16s32f(reinterpret_cast<const short*>(data.data), buffer, samples);
        processor.ProcessInput(buffer, step[0], step[1]);

        // The central quarter of the step's bins: IF 0.5 .. 1.5 MHz.
        const int skip = s == 0 ? startBin : 0;
        int count = N / 4 - skip;
        if (count > bins - done)
            count = bins - done;
        if (count > 0) {
            for (int k = 0; k < 2; ++k)
                if (out[k])
                    std::memcpy(out[k] + done, step[k] + N / 8 + skip, sizeof(float) * size_t(count));
            done += count;
        }

        if (s + 1 < S)
            begin(s + 1);
        m_sweep.saBinsDone.store(done, std::memory_order_release);
        if (s + 1 == S)
            return;
        if (m_sweep.abort.load()) {
            m_link->FinishCommandXfer(0);
            m_link->FinishDataXfer(0);
            return;
        }
    }
}
