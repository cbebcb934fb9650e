// The demo device: a compiled-in two-port file replayed as sweeps, paced by
// a simulated sweep time so that progress and live updates behave as with an
// instrument. Runs in the thread that sweeps; takes no lock.
#include "vna_device.h"

#include <QDebug>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "interpolation.h"
#include "touchstone.h"
#include "vna_lib.h"

namespace {

const char* const kDemoFile = ":/resources/BFCQ-2702+_Plus25DegC_Unit5_.s2p";

// A monotonic clock: a step of the wall clock must not skew the simulated sweep.
qint64 MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Sleep(qint64 ms)
{
    SystemSleep(static_cast<int>(std::min<qint64>(ms, INT_MAX)));
}

} // namespace

// The file is a resource of this static library: register it before the
// first read, so no program has to remember it. Q_INIT_RESOURCE declares a
// function and so cannot be used inside a namespace.
static void InitDemoResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(demo_device);
        return true;
    }();
    Q_UNUSED(done);
}

VNADevice::VNADevice() : m_demoFile(QString::fromLatin1(kDemoFile)), m_demoNow(MonotonicMs), m_demoSleep(Sleep) {}

qint64 VNADevice::DemoSweepTime(int points)
{
    return static_cast<qint64>(std::trunc(points * 70.0 / 201.0));
}

bool VNADevice::ConnectDemo()
{
    if (m_connected)
        return true;
    InitDemoResources();
    // The reader appends: a second demo connection must not read onto the first.
    m_demoFreqs.clear();
    m_demoData.Clear();
    QString error;
    if (!LoadS2PFile(m_demoFile, false, m_demoFreqs, m_demoData, error) || m_demoFreqs.isEmpty()) {
        qWarning() << "Demo device:" << error;
        m_demoFreqs.clear();
        m_demoData.Clear();
        return false;
    }
    m_connected = true;
    m_demoMode = true;
    return true;
}

void VNADevice::vnaDemoConfigure(double start, double step, int points)
{
    m_demoRaw.Resize(points);
    const CplxVector* const source[4] = {&m_demoData.S11, &m_demoData.S21, &m_demoData.S12, &m_demoData.S22};
    CplxVector* const target[4] = {&m_demoRaw.S11, &m_demoRaw.S21, &m_demoRaw.S12, &m_demoRaw.S22};
    CplxVector* const targetHDR[4] = {&m_demoRaw.S11HDR, &m_demoRaw.S21HDR, &m_demoRaw.S12HDR, &m_demoRaw.S22HDR};
    for (int i = 0; i < points; ++i) {
        const double f = start + i * step;
        for (int s = 0; s < 4; ++s) {
            const std::complex<double> v = InterpolateArray(m_demoFreqs, *source[s], f);
            (*target[s])[i] = v;
            (*targetHDR[s])[i] = v;
        }
    }
}

void VNADevice::vnaDemoGetSweep(std::complex<double>* const out[8])
{
    // Outputs 1 to 8 in the order of the set's first eight vectors.
    const CplxVector* const source[8] = {&m_demoRaw.S11,    &m_demoRaw.S21,    &m_demoRaw.S12,
                                         &m_demoRaw.S22,    &m_demoRaw.S11HDR, &m_demoRaw.S21HDR,
                                         &m_demoRaw.S12HDR, &m_demoRaw.S22HDR};
    // S11, S21 and their HDR twins come from port 1; S12, S22 from port 2.
    const bool fromPort1[8] = {true, true, false, false, true, true, false, false};
    const int n = std::min(ConfiguredPoints(), m_demoRaw.Size());
    for (int k = 0; k < 8; ++k) {
        const bool driven = fromPort1[k] ? m_port1Enabled : m_port2Enabled;
        if (driven && out[k])
            std::copy_n(source[k]->constData(), n, out[k]);
    }
}

void VNADevice::vnaDemoBeginSweep(std::complex<double>* const out[8])
{
    vnaDemoGetSweep(out);
    m_demoPass = DemoPass::Forward;
    m_demoStartMs = m_demoNow();
}

void VNADevice::vnaDemoGetSweepStatus(int* fwd, int* rev)
{
    const int points = ConfiguredPoints();
    const qint64 t = DemoSweepTime(points);
    // Points done in the pass that started at m_demoStartMs.
    auto done = [&] {
        if (t <= 0)
            return points;
        const double k = std::trunc(double(m_demoNow() - m_demoStartMs) / double(t) * points);
        return static_cast<int>(std::clamp(k, 0.0, double(points)));
    };
    if (m_demoPass == DemoPass::Forward) {
        const int k = done();
        if (k < points) {
            *fwd = k;
            *rev = 0;
            return;
        }
        // A sweep without port 2 ends with the forward pass.
        m_demoPass = m_port2Enabled ? DemoPass::Reverse : DemoPass::Done;
        m_demoStartMs = m_demoNow();
    }
    *fwd = points;
    *rev = m_demoPass == DemoPass::Reverse ? done() : points;
    if (*rev >= points)
        m_demoPass = DemoPass::Done;
}

void VNADevice::vnaDemoFinishSweep()
{
    if (m_demoPass == DemoPass::Done)
        return;
    const qint64 t = DemoSweepTime(ConfiguredPoints());
    const qint64 remaining = t - (m_demoNow() - m_demoStartMs);
    if (remaining > 0) {
        m_demoSleep(remaining);
        if (m_demoPass == DemoPass::Forward && m_port2Enabled)
            m_demoSleep(t);
    }
    m_demoPass = DemoPass::Done;
}
