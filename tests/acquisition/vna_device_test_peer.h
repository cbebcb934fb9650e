#pragma once
// Drives the demo device's clock and file from tests.
#include <QString>

#include "vna_device.h"

// A simulated clock: the demo's waits advance it instead of sleeping.
struct FakeDemoClock {
    qint64 now = 0;
    qint64 slept = 0;
    int sleeps = 0;
    void Advance(qint64 ms) { now += ms; }
};

class VNADeviceTestPeer {
public:
    static void UseClock(VNADevice& d, FakeDemoClock& clock)
    {
        d.m_demoNow = [&clock] { return clock.now; };
        d.m_demoSleep = [&clock](qint64 ms) {
            clock.now += ms;
            clock.slept += ms;
            ++clock.sleeps;
        };
    }
    static void SetDemoFile(VNADevice& d, const QString& path) { d.m_demoFile = path; }
    static const QVector<double>& DemoFreqs(const VNADevice& d) { return d.m_demoFreqs; }
};
