// AcquisitionCore: the measurement thread and what starts, steers and stops it.
#include <chrono>

#include <QDebug>

#include "acquisition_core.h"
#include "error_queue.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "vna_meas.h"

namespace {

// Serves both as the interval between progress polls and as the pause of an idle pass, so it sets
// how often the plots can refresh during a long sweep.
constexpr auto kPollPeriod = std::chrono::milliseconds(16);
// Estimated sweep times (s): above the first a sweep is polled, from the
// second on the progress bar shows.
constexpr double kIncrementalSweepTime = 0.002;
constexpr double kProgressBarSweepTime = 1.0;

} // namespace

void AcquisitionCore::MeasStart()
{
    if (!device.Connected() || measRunning)
        return;
    // Assigning to a std::thread that is still joinable terminates the program, so a finished
    // thread is joined before its object is reused.
    if (measThread.joinable())
        measThread.join();
    // Set before the thread exists; otherwise its loop could find the flag false and end at once.
    measRunning = true;
    measThread = std::thread(&AcquisitionCore::MeasThread, this);
    SetThreadName(measThread, "MeasThread");
}

// Must not be called from the measurement thread, which cannot join itself, nor with traceMutex
// held, since that thread may need the mutex before it can reach its next check of measRunning.
void AcquisitionCore::MeasStop()
{
    if (!measThread.joinable())
        return;
    {
        // The flag changes under the mutex that PollSleep waits with. Without it the change could
        // fall between the test of the condition and the start of the wait, and the notification
        // would be lost.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        measRunning = false;
    }
    m_wake.notify_all();
    measThread.join();
}

void AcquisitionCore::BuildCorrections()
{
    MutexLocker lock(traceMutex);
    for (VNAChannel* ch : channels) {
        if (!ch->Enabled)
            continue;
        // Unlike a reconfigure, this leaves the buffers' sizes and the averages alone.
        ch->BuildCorrections();
    }
}

void AcquisitionCore::stimulusUpdated()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        reconfigure.store(true);
    }
    m_wake.notify_all();
}

void AcquisitionCore::PollSleep()
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    // Returns at once when a flag is already set. It does not consume reconfigure; only the
    // exchange in MeasThread does.
    m_wake.wait_for(lock, kPollPeriod, [this] { return !measRunning || reconfigure; });
}

void AcquisitionCore::channelPortsEnabled(int channel, bool& port1, bool& port2)
{
    port1 = port2 = false;
    MutexLocker lock(traceMutex);
    // By the traces' own channel: a trace moved to another channel keeps its
    // place in the mapper, yet is computed from its new channel's sweep.
    for (const VNATrace* t : traces) {
        if (!t || t->Channel != channel)
            continue;
        if (VNATraceIsPort1(t->Meas))
            port1 = true;
        else
            port2 = true;
    }
    // A channel without traces is still swept, from port 1.
    if (!port1 && !port2)
        port1 = true;
    const VNAChannel* ch = GetChannel(channel);
    // A full two-port correction needs the measurements of both directions, even when the traces
    // show only one of them.
    if (ch && ch->calibration.CorrectionsLoaded() && ch->calibration.Is2PortCal())
        port1 = port2 = true;
}

// Each pass first serves a pending reconfigure, then sweeps the active channels in order, either
// polled or in one call, and computes their traces as data arrives. Both flags are checked between
// steps, so a stop or a changed stimulus cuts a polled sweep short.
void AcquisitionCore::MeasThread()
{
    reconfigure = true;
    int lastChannel = -1;
    bool lastPort1 = false;
    bool lastPort2 = false;
    // A failed sweep is reported once, until a sweep succeeds again.
    bool failureReported = false;

    while (measRunning) {
        // Cleared before the work begins, so a request that arrives while the channels are being
        // rebuilt stays pending for the next pass.
        if (reconfigure.exchange(false)) {
            {
                MutexLocker lock(traceMutex);
                UpdateTempSetpoint();
                for (VNATrace* t : traces)
                    if (t)
                        t->HoldRestart();
                for (VNAChannel* ch : channels) {
                    if (!ch->Enabled)
                        continue;
                    qDebug() << "Reconfiguring channels";
                    const int n = ch->Stimulus.SweepPoints;
                    ch->MeasRaw.Resize(n);
                    ch->MeasAvg.Resize(n);
                    ch->MeasCal.Resize(n);
                    ch->MeasWork.Resize(n);
                    ch->BuildCorrections();
                    ch->ClearAveraging();
                }
            }
            emit updateStatusBarStimulusSignal();
            // Forces Configure for the next sweep even if channel and ports are the same, because
            // the stimulus may have changed.
            lastChannel = -1;
        }

        bool swept = false;
        for (int i = 0; i < channels.size() && measRunning; ++i) {
            VNAChannel* ch = channels[i];
            if (!ch->Enabled || ch->TriggerMode.GetMode() == VNASweepMode::Hold)
                continue;

            // During a polled sweep the averaging works on this copy, while MeasRaw is the buffer
            // handed to StartSweep.
            SParametersRaw snapshot = ch->MeasRaw;
            ch->IsImportedS2PData = false;
            bool port1 = false, port2 = false;
            channelPortsEnabled(i, port1, port2);
            const bool hdr = ch->HighDynamicRange();
            // One active channel is configured once and then swept repeatedly; two active channels
            // are configured in turn on every sweep. A changed rfOutputEnabled or spurReject does
            // not trigger this by itself, so it needs a reconfigure to be sure of reaching the
            // device.
            if (i != lastChannel || port1 != lastPort1 || port2 != lastPort2) {
                device.Configure(ch->Stimulus, rfOutputEnabled, port1, port2, hdr, false, spurReject);
                lastPort1 = port1;
                lastPort2 = port2;
            }

            const double t = ch->Stimulus.EstimateSweepTime();
            emit updateSweepProgressBarVisibilitySignal(t >= kProgressBarSweepTime);
            int status = 0;
            // An estimate of 0.001 s takes the single call below, 0.5 s is polled without a
            // progress bar, and 1 s is polled with one.
            if (t > kIncrementalSweepTime) {
                const int n = ch->Stimulus.SweepPoints;
                status = device.StartSweep(ch->MeasRaw);
                while (!VNADevice::SweepFailed(status) && !reconfigure && measRunning) {
                    PollSleep();
                    // Tested again because the sleep ends early when a flag is raised, and a sweep
                    // about to be aborted needs no further update.
                    if (reconfigure || !measRunning)
                        break;
                    int fwd = 0, rev = 0;
                    double percent = 0.0;
                    status = device.GetSweepUpdate(fwd, rev, percent);
                    if (VNADevice::SweepFailed(status))
                        break;
                    emit updateSweepProgressSignal(percent);
                    // Points below the reverse position are complete.
                    if (port1 && port2) {
                        // With forward at 120 and reverse at 80, points 0 to 79 are complete. With
                        // one port, revPos takes that port's own count, so the same completion
                        // test below serves both cases.
                        ch->MeasRaw.fwdPos = fwd;
                        ch->MeasRaw.revPos = rev;
                    } else {
                        ch->MeasRaw.fwdPos = 0;
                        ch->MeasRaw.revPos = port1 ? fwd : rev;
                    }
                    snapshot.PartialCopy(ch->MeasRaw);
                    ch->PerformAveraging(snapshot);
                    CalcTraces(i);
                    emit updatePlotsSignal();
                    if (snapshot.revPos == n) {
                        status = device.FinishSweep();
                        break;
                    }
                }
                if (VNADevice::SweepFailed(status) || reconfigure || !measRunning) {
                    // Nothing when the sweep has already been finished.
                    device.AbortSweep();
                    ch->MeasRaw.ClearPositionOnly();
                    ch->MeasAvg.ClearPositionOnly();
                }
            } else {
                // Blocks until the sweep is done, which is acceptable because the estimate is at
                // most 2 ms.
                status = device.GetSweep(ch->MeasRaw);
                if (VNADevice::SweepFailed(status)) {
                    ch->MeasRaw.ClearPositionOnly();
                } else {
                    ch->PerformAveraging(ch->MeasRaw);
                    CalcTraces(i);
                    emit updatePlotsSignal();
                }
            }

            const bool failed = VNADevice::SweepFailed(status);
            if (failed) {
                if (!failureReported) {
                    const QString text = VNADevice::StatusText(status);
                    SysErr::AddSystemError(ERR_OPERATION_FAILED, text);
                    emit statusBarMessageSignal(text);
                    failureReported = true;
                }
            } else {
                failureReported = false;
                double power = 0.0, temp = 0.0, fan = 0.0;
                unsigned seconds = 0;
                device.GetDiagnostics(power, temp, fan, seconds);
                emit updateDiagnosticsSignal(power, temp, fan, static_cast<int>(seconds));
                if (ch->Stimulus.AvgEnabled)
                    emit updateAvgLabelSignal();
            }

            // A mode set meanwhile survives; a failed single sweep ends too.
            if (ch->TriggerMode.SingleToHold())
                emit updateSweepModeSignal();
            // A failed pass idles, so a lost instrument is not hammered.
            if (!failed)
                swept = true;
            lastChannel = i;
        }
        // Also reached when every channel is disabled or on hold; without the pause the loop would
        // spin.
        if (!swept)
            PollSleep();
    }
}
