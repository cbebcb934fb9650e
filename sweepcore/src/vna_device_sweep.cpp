// The sweep worker: streams the plan's packets with up to four steps in
// flight over the sixteen rotating transfer slots, reduces each step's
// samples and writes straight into the caller's arrays.

#include <cstdio>
#include <cstring>

#include "dsp.h"
#include "vna_device.h"

namespace {

constexpr int kBlockBytes = 512;
constexpr int kSamplesPerBlock = 32;
constexpr int kSampleBytes = 16;
constexpr double kFullScale = 1.0 / 32768.0;

static_assert(VNA_STEPS_IN_FLIGHT < USB_SLOT_COUNT, "a slot must not be reused while its step is in flight");

enum Receiver { kA1, kA2, kB1, kB2 };

struct Receivers
{
    std::complex<double> v[4];
};

int16_t Le16(const uint8_t* p)
{
    return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

// Average of every receiver over n samples. Sample k of a dodged step is
// turned back by entry k mod 10 of the rotation table; the sums are kept per
// residue so the rotation costs ten multiplications, not n.
Receivers Average(const uint8_t* data, int n, bool dodge)
{
    // Byte offset of each receiver inside a 16-byte sample.
    static constexpr int kOffset[4] = {8, 0, 12, 4}; // a1, a2, b1, b2
    const double scale = kFullScale / n;
    if (!dodge) {
        // Nothing to turn back: one sum per receiver part (the same integers
        // the residue sums add up to), taken as eight 16-bit lanes of each
        // sample so the compiler can add them side by side. 32-bit sums hold
        // 32768 samples of full scale; longer captures flush in chunks.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are read as little-endian words");
        int64_t total[8] = {};
        for (int first = 0; first < n; first += 32768) {
            const int last = n - first > 32768 ? first + 32768 : n;
            int32_t lanes[8] = {};
            for (int k = first; k < last; ++k) {
                int16_t v[8];
                std::memcpy(v, data + size_t(k) * kSampleBytes, sizeof v);
                for (int j = 0; j < 8; ++j)
                    lanes[j] += v[j];
            }
            for (int j = 0; j < 8; ++j)
                total[j] += lanes[j];
        }
        Receivers out;
        for (int x = 0; x < 4; ++x) {
            const int lane = kOffset[x] / 2;
            out.v[x] = std::complex<double>{double(total[lane]), double(total[lane + 1])} * scale;
        }
        return out;
    }
    int64_t sumI[4][10] = {};
    int64_t sumQ[4][10] = {};
    int r = 0;
    for (int k = 0; k < n; ++k) {
        const uint8_t* s = data + size_t(k) * kSampleBytes;
        for (int x = 0; x < 4; ++x) {
            sumI[x][r] += Le16(s + kOffset[x]);
            sumQ[x][r] += Le16(s + kOffset[x] + 2);
        }
        r = r == 9 ? 0 : r + 1;
    }
    Receivers out;
    const auto& table = SpurDodgeTable();
    for (int x = 0; x < 4; ++x) {
        std::complex<double> acc;
        for (int j = 0; j < 10; ++j) {
            const std::complex<double> s{double(sumI[x][j]), double(sumQ[x][j])};
            acc += s * table[size_t(j)];
        }
        out.v[x] = acc * scale;
    }
    return out;
}

} // namespace

VNAStatusCode VNADevice::BeginSweep(const std::array<std::complex<double>*, VNA_SWEEP_OUTPUTS>& outputs)
{
    std::lock_guard<std::mutex> lock(m_linkMutex);
    if (m_sweep.active.load())
        return vnaSweepStateConflict;
    if (Sticky() != vnaNoError)
        return Sticky();
    if (!m_sweep.planned || m_sweep.snapshot.dataType == vnaDataSpectrum)
        return vnaNotAllowed;
    m_sweep.outputs = outputs;
    m_sweep.abort.store(false);
    m_sweep.forward.store(0);
    m_sweep.reverse.store(0);
    m_sweep.active.store(true);
    if (!m_sweep.worker.Start([this] { SweepThread(); }, SweepWorker::Priority::AboveNormal)) {
        m_sweep.active.store(false);
        return vnaNotAllowed;
    }
    return vnaNoError;
}

VNAStatusCode VNADevice::GetSweepStatus(int& forward, int& reverse) const
{
    if (!m_sweep.active.load())
        return vnaSweepStateConflict;
    // Reverse first: the worker advances forward before reverse, so a
    // forward count read afterwards is never older than the reverse one
    // (read the other way round, a pause between the loads could show
    // reverse progress beside a stale, unfinished forward count).
    reverse = m_sweep.reverse.load(std::memory_order_acquire);
    forward = m_sweep.forward.load(std::memory_order_acquire);
    return vnaNoError;
}

VNAStatusCode VNADevice::JoinWorker()
{
    m_sweep.worker.Wait();
    m_sweep.active.store(false);
    return Sticky();
}

VNAStatusCode VNADevice::FinishSweep()
{
    if (!m_sweep.active.load())
        return vnaSweepStateConflict;
    return JoinWorker();
}

VNAStatusCode VNADevice::AbortSweep()
{
    if (!m_sweep.active.load())
        return vnaSweepStateConflict;
    m_sweep.abort.store(true);
    return JoinWorker();
}

void VNADevice::CloseDevice()
{
    static_cast<void>(AbortSweep());
}

void VNADevice::SweepThread()
{
    // The plan is read in place: Configure is refused while this runs.
    const std::vector<StepInfo>& steps = m_sweep.steps;
    const CommandList& commands = m_sweep.commands;
    const VNASweepConfig& cfg = m_sweep.snapshot;
    const auto out = m_sweep.outputs;
    const int S = static_cast<int>(steps.size());
    const int B = m_sweep.blocksPerStep;
    const int length = B * kBlockBytes;
    const int F = S < VNA_STEPS_IN_FLIGHT ? S : VNA_STEPS_IN_FLIGHT;
    const bool raw = cfg.dataType == vnaDataRawReceivers;
    const bool ifCapture = cfg.dataType == vnaDataIFCapture;
    const int ifSamples = cfg.ifSampleCount;
    if (S == 0)
        return;

    auto begin = [&](int step, int slot) {
        // Every receive is posted before its command.
        m_link->BeginDataXfer(slot, length, VNA_DATA_TIMEOUT_MS);
        m_link->BeginCommandXfer(slot, commands.GetCommand(step));
    };

    int d = 0; // next slot to begin on
    int c = 0; // next slot to finish
    int begun = 0;
    int finished = 0;
    for (; begun < F; ++begun) {
        begin(begun, d);
        d = (d + 1) % USB_SLOT_COUNT;
    }

    std::complex<double> remembered(1.0, 0.0); // of the HighAtten step, for the HighAttenScaled one after it
    if (!m_sweep.abort.load()) {
        for (int p = 0; p < S; ++p) {
            const StepInfo& st = steps[size_t(p)];
            const XferResult data = m_link->FinishDataXfer(c);
            const bool dataBad = data.failed || data.lengthReceived < data.lengthRequested;
            if (dataBad)
                std::printf("Data Xfer failed, sweep position %d of %d\n", p, S);
            const XferResult cmd = m_link->FinishCommandXfer(c);
            const bool cmdBad = cmd.failed || cmd.lengthReceived < cmd.lengthRequested;
            if (cmdBad)
                std::printf("Cmd Xfer failed, sweep position %d of %d\n", p, S);
            c = (c + 1) % USB_SLOT_COUNT;
            ++finished;
            if (dataBad || cmdBad) {
                // Stale or shifted data must not be reported as a measurement:
                // the sweep ends here and the handle keeps -10.
                std::fflush(stdout);
                m_link->SetStickyError();
                break;
            }
            if (begun < S) {
                begin(begun, d);
                d = (d + 1) % USB_SLOT_COUNT;
                ++begun;
            }

            const int i = st.point;
            const bool lastOfPoint =
                p + 1 == S || steps[size_t(p) + 1].point != i || steps[size_t(p) + 1].port != st.port;

            if (ifCapture) {
                if (out[kOutS11]) {
                    // The first output holds doubles: points x samples.
                    double* dst = reinterpret_cast<double*>(out[kOutS11]) + size_t(i) * size_t(ifSamples);
                    DSP::Convert_16s64f(reinterpret_cast<const short*>(data.data), dst, ifSamples);
                }
                m_sweep.forward.fetch_add(1, std::memory_order_release);
            } else {
                const Receivers rx = Average(data.data, B * kSamplesPerBlock, st.dodge);
                const std::complex<double> a1 = rx.v[kA1], a2 = rx.v[kA2], b1 = rx.v[kB1], b2 = rx.v[kB2];
                auto put = [&](size_t output, std::complex<double> v) {
                    if (out[output])
                        out[output][i] = v;
                };
                const size_t receivers = st.port == 0 ? kOutPort1Receivers : kOutPort2Receivers;
                put(receivers + kA1, a1);
                put(receivers + kA2, a2);
                put(receivers + kB1, b1);
                put(receivers + kB2, b2);
                const bool fwd = st.port == 0;
                const std::complex<double> incident = fwd ? a1 : a2;
                const std::complex<double> transmission = (fwd ? b2 : b1) / incident;
                if (raw) {
                    put(kOutS11, a1);
                    put(kOutS21, b1);
                    put(kOutS12, b2);
                    put(kOutS22, a2);
                } else if (st.kind == StepKind::Normal || st.kind == StepKind::HighGain) {
                    // b1 and b2 over the source's incident wave: S11, S21 or S12, S22.
                    const size_t first = st.kind == StepKind::Normal ? (fwd ? kOutS11 : kOutS12)
                                                                     : (fwd ? kOutS11HDR : kOutS12HDR);
                    put(first, b1 / incident);
                    put(first + 1, b2 / incident);
                } else if (st.kind == StepKind::HighAtten) {
                    remembered = transmission;
                } else {
                    // High-gain transmission scaled onto the normal-gain one.
                    std::complex<double>* o = out[fwd ? kOutS21HDR : kOutS12HDR];
                    const std::complex<double>* base = out[fwd ? kOutS21 : kOutS12];
                    if (o && base)
                        o[i] = base[i] * transmission / remembered;
                }
                // A point counts once, after all its outputs are written.
                if (lastOfPoint)
                    (st.port == 0 ? m_sweep.forward : m_sweep.reverse).fetch_add(1, std::memory_order_release);
            }

            if (p == S - 1 || m_sweep.abort.load())
                break;
        }
    }

    // Wait only for what was begun and not yet finished.
    for (; finished < begun; ++finished) {
        m_link->FinishCommandXfer(c);
        m_link->FinishDataXfer(c);
        c = (c + 1) % USB_SLOT_COUNT;
    }
}
