// The stimulus: its side panel and the operations that change one channel's
// sweep. Each clamps what it is given, keeps centre and span in step with
// start and stop, and changes the stimulus only while the measurement
// thread is stopped.
#include "main_window.h"

#include <algorithm>

#include "stimulus_control_panel.h"
#include "sweep_segment_editor.h"
#include "vna_channel.h"

namespace {

constexpr double kMinFreq = 40e6; // Hz
constexpr double kMaxFreq = 40e9;
// The widest span is the whole band, 39.96 GHz.
constexpr double kMaxSpan = kMaxFreq - kMinFreq;
constexpr int kMinPoints = 1;
constexpr int kMaxPoints = 64001;
constexpr double kMinIFBW = 10.0; // Hz
constexpr double kMaxIFBW = 100e3;
constexpr double kMinAtten = 0.0; // dB
constexpr double kMaxAtten = 30.0;
constexpr double kMinPower = -40.0; // dBm
constexpr double kMaxPower = 5.0;

double InBand(double f)
{
    return std::clamp(f, kMinFreq, kMaxFreq);
}

// Has to follow each change of start or stop; centre and span are stored fields and would
// otherwise keep their old values.
void RecomputeCenterSpan(VNAStimulus& s)
{
    s.CenterFreq = (s.StartFreq + s.StopFreq) / 2.0;
    s.Span = s.StopFreq - s.StartFreq;
}

void SetStart(VNAStimulus& s, double f)
{
    // The new start wins over the old stop. With a stop of 3 GHz, a start of 5 GHz moves the stop
    // to 5 GHz too and leaves a span of zero, never a negative one.
    s.StartFreq = InBand(f);
    s.StopFreq = std::max(s.StopFreq, s.StartFreq);
    RecomputeCenterSpan(s);
}

void SetStop(VNAStimulus& s, double f)
{
    // Mirrors SetStart: a stop below the current start pulls the start down with it.
    s.StopFreq = InBand(f);
    s.StartFreq = std::min(s.StartFreq, s.StopFreq);
    RecomputeCenterSpan(s);
}

// The span shrinks symmetrically about the requested centre at a band edge.
void SetCenter(VNAStimulus& s, double f)
{
    const double c = InBand(f);
    const double span = s.Span;
    s.StartFreq = c - span / 2.0;
    // With a 4 GHz span, a centre of 1 GHz would start at -1 GHz. The start becomes 40 MHz and the
    // stop 1.96 GHz, so the centre holds and the span drops to 1.92 GHz. The upper edge needs no
    // test here: as long as the old span is no wider than the band, the mirrored stop stays inside
    // it.
    if (s.StartFreq < kMinFreq) {
        s.StartFreq = kMinFreq;
        s.StopFreq = 2.0 * c - kMinFreq;
    } else {
        s.StopFreq = s.StartFreq + span;
        if (s.StopFreq > kMaxFreq) {
            s.StopFreq = kMaxFreq;
            s.StartFreq = 2.0 * c - kMaxFreq;
        }
    }
    RecomputeCenterSpan(s);
}

// The span is kept and the band pinned to the edge it would cross.
void SetSpan(VNAStimulus& s, double f)
{
    // Limiting the span to the band width first means that pinning one edge cannot push the other
    // out. With the centre at 1 GHz, a span of 4 GHz gives 40 MHz to 4.04 GHz, and the centre
    // moves to 2.04 GHz.
    const double span = std::clamp(f, 0.0, kMaxSpan);
    const double half = span / 2.0;
    const double c = s.CenterFreq;
    if (c - half < kMinFreq) {
        s.StartFreq = kMinFreq;
        s.StopFreq = kMinFreq + span;
    } else if (c + half > kMaxFreq) {
        s.StopFreq = kMaxFreq;
        s.StartFreq = kMaxFreq - span;
    } else {
        s.StartFreq = c - half;
        s.StopFreq = c + half;
    }
    RecomputeCenterSpan(s);
}

// A negative step keeps the current one; the start stays.
void SetStep(VNAStimulus& s, double d)
{
    const double step = d < 0.0 ? s.StepSize() : d;
    // N points have N - 1 steps: from 1 GHz, 101 points at 10 MHz stop at 2 GHz. When the upper
    // limit cuts the stop, the resulting step is smaller than the one asked for. A single point
    // puts the stop on the start.
    s.StopFreq = std::min(s.StartFreq + (s.SweepPoints - 1) * step, kMaxFreq);
    RecomputeCenterSpan(s);
}

} // namespace

void MainWindow::BuildStimulusPanel()
{
    stimulusPanel = new StimulusControlPanel(this);
    panelPlaces->Place(PANEL_STIMULUS, stimulusPanel);
    connect(stimulusPanel, &StimulusControlPanel::updated, this, &MainWindow::stimulusUpdated);
}

// The common path of the channel setters below. The channel is looked up before the stop, so an
// unknown number does not disturb the measurement. The change runs before this returns, and the
// panel is refreshed last so that it shows the clamped values and not the requested ones.
void MainWindow::ChangeStimulus(int ch, const std::function<void(VNAStimulus&)>& change)
{
    VNAChannel* channel = GetChannel(ch);
    if (!channel)
        return;
    MeasStop();
    change(channel->Stimulus);
    MeasStart();
    stimulusPanel->UpdateControls();
}

void MainWindow::stimSweepTypeChanged(int ch, VNASweepType type)
{
    ChangeStimulus(ch, [type](VNAStimulus& s) { s.SweepType = type; });
}

void MainWindow::stimStartFreqChanged(int ch, double f)
{
    ChangeStimulus(ch, [f](VNAStimulus& s) { SetStart(s, f); });
}

void MainWindow::stimStopFreqChanged(int ch, double f)
{
    ChangeStimulus(ch, [f](VNAStimulus& s) { SetStop(s, f); });
}

void MainWindow::stimCenterFreqChanged(int ch, double f)
{
    ChangeStimulus(ch, [f](VNAStimulus& s) { SetCenter(s, f); });
}

void MainWindow::stimSpanChanged(int ch, double f)
{
    ChangeStimulus(ch, [f](VNAStimulus& s) { SetSpan(s, f); });
}

void MainWindow::stimStepChanged(int ch, double f)
{
    ChangeStimulus(ch, [f](VNAStimulus& s) { SetStep(s, f); });
}

void MainWindow::stimPointsChanged(int ch, int points)
{
    // Start and stop are untouched, so a new point count changes the step size instead.
    ChangeStimulus(ch, [points](VNAStimulus& s) { s.SweepPoints = std::clamp(points, kMinPoints, kMaxPoints); });
}

void MainWindow::stimIFBWChanged(int ch, double hz)
{
    ChangeStimulus(ch, [hz](VNAStimulus& s) { s.IFBW = std::clamp(hz, kMinIFBW, kMaxIFBW); });
}

void MainWindow::stimPowerConfigChanged(int ch, VNAPowerConfig config)
{
    ChangeStimulus(ch, [config](VNAStimulus& s) { s.PowerConfig = config; });
}

void MainWindow::stimPowerAttenChanged(int ch, double dB)
{
    // Out-of-range requests are limited, not refused: 45 dB is stored as 30.
    ChangeStimulus(ch, [dB](VNAStimulus& s) { s.ManualAtten = std::clamp(dB, kMinAtten, kMaxAtten); });
}

void MainWindow::stimPowerLevelChanged(int ch, double dBm)
{
    ChangeStimulus(ch, [dBm](VNAStimulus& s) { s.ManualPower = std::clamp(dBm, kMinPower, kMaxPower); });
}

void MainWindow::stimAvgEnabledChanged(int ch, bool enabled)
{
    ChangeStimulus(ch, [enabled](VNAStimulus& s) { s.AvgEnabled = enabled; });
}

void MainWindow::stimAvgCountChanged(int ch, int count)
{
    // Stored as given: the averaging treats a count below 1 as 1.
    ChangeStimulus(ch, [count](VNAStimulus& s) { s.AvgCount = count; });
}

void MainWindow::stimAvgResetPushed(int ch)
{
    // Clearing the average leaves the stimulus as it is, so this bypasses ChangeStimulus and does
    // not stop the measurement.
    if (VNAChannel* channel = GetChannel(ch))
        channel->ClearAveraging();
}

void MainWindow::stimRFOutChanged(bool enabled)
{
    // The output switch belongs to the window and not to a channel, hence no channel lookup, but
    // it follows the same stop, change and start order.
    MeasStop();
    rfOutputEnabled = enabled;
    MeasStart();
    stimulusPanel->UpdateControls();
}

void MainWindow::stimEditSegments(int ch)
{
    VNAChannel* channel = GetChannel(ch);
    if (!channel)
        return;
    MeasStop();
    // The editor is given a copy, so cancelling leaves the channel's own segments as they were.
    QVector<VNASweepSegment> segments = channel->Stimulus.Segments;
    SweepSegmentEditor editor(segments, this);
    const bool accepted = editor.exec() == QDialog::Accepted;
    // The editor's loop runs remote input: the window may be closed, or the
    // measurement running again.
    channel = GetChannel(ch);
    if (!channel)
        return;
    if (accepted) {
        MeasStop();
        channel->Stimulus.Segments = editor.segments;
        MeasStart();
        stimulusPanel->UpdateControls();
    } else {
        // A cancelled edit still has to resume the measurement that was stopped before the editor
        // opened.
        MeasStart();
    }
}
