// Feeds arbitrary bytes, as an INI file, to the readers of an instrument
// state (trace-to-channel map, traces with markers and tables, a channel
// with its stimulus, sweep data, calibration, port extension and fixtures,
// and those pieces on their own), then runs one sweep's processing with what
// was read: a state file from elsewhere must neither crash the reader nor
// the next sweep.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "application_settings.h"
#include "settings_input.h"
#include "time_domain.h"
#include "trace_channel_mapper.h"
#include "vna_channel.h"
#include "vna_deembed.h"
#include "vna_meas.h"
#include "vna_port_extension.h"
#include "vna_stimulus.h"

namespace {

constexpr int kPoints = 64;
// The next sweep through a loaded channel costs in proportion to its points
// (the fixtures' interpolation more than that); every path of the
// corrections is reached with a few (past one 128-point block of the HDR
// blend, two of the twelve-term correction's 64), so larger counts only
// slow each input down.
constexpr int kMaxChannelPoints = 130;

// The points of a stimulus's segments, counted without making the list.
long SegmentPoints(const VNAStimulus& stim)
{
    long points = 0;
    if (stim.SweepType == VNASweepTypeSegment) {
        for (const VNASweepSegment& seg : stim.Segments)
            points += std::max(0, seg.Points);
    }
    return points;
}

// A fixed sweep the loaded settings are applied to.
struct Sweep {
    VNAStimulus stim;
    QVector<double> f;
    SParameters s;
};

const Sweep& TheSweep()
{
    static const Sweep* w = [] {
        auto* sw = new Sweep;
        sw->stim.StartFreq = 100e6;
        sw->stim.StopFreq = 100e6 * kPoints;
        sw->stim.SweepPoints = kPoints;
        sw->f = sw->stim.GetFreqVector();
        sw->s.Resize(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const double ph = -0.3 * i;
            sw->s.S11[i] = std::polar(0.2 + 0.01 * i, ph);
            sw->s.S21[i] = std::polar(0.9 - 0.01 * i, 2 * ph);
            sw->s.S12[i] = sw->s.S21[i];
            sw->s.S22[i] = std::polar(0.3, -ph);
        }
        return sw;
    }();
    return *w;
}

// Whether a fixture record does anything a sweep could show: one that is
// off and holds neither side only cascades identities, which the records
// that are on or hold a side reach as well.
bool FixtureApplies(const VNADeembed& d)
{
    return d.Enabled() || d.P1Loaded() || d.P2Loaded();
}

void ConvertForFormat(VNATraceFormat format, const QVector<double>& f, const CplxVector& s, QVector<double>& x,
                      QVector<double>& y)
{
    switch (format) {
    case VNATraceFormatLinMag: SParamToLinMag(f, s, x, y); break;
    case VNATraceFormatPhaseRad: SParamToPhaseRad(f, s, x, y); break;
    case VNATraceFormatPhaseDeg: SParamToPhaseDeg(f, s, x, y); break;
    case VNATraceFormatUnwrappedPhase: SParamToUnwrappedPhaseDeg(f, s, x, y); break;
    case VNATraceFormatSWR: SParamToSWR(f, s, x, y); break;
    case VNATraceFormatSmithRX:
    case VNATraceFormatSmithGB: SParamToSmith(f, s, x, y); break;
    case VNATraceFormatReal: SParamToReal(f, s, x, y); break;
    case VNATraceFormatImag: SParamToImag(f, s, x, y); break;
    case VNATraceFormatGroupDelay: SParamToGroupDelay(f, s, x, y, f[1] - f[0]); break;
    default: SParamToLogMag(f, s, x, y); break;
    }
}

void RunTrace(VNATrace& t, const Sweep& w)
{
    (void)t.GetNameString();
    (void)t.GetRefDivString();
    SParameters data = w.s;
    if (t.HasMem && t.MathOp != VNATraceMathOpOff)
        TraceMath(data.GetSParam(t.Meas), w.stim.StartFreq, w.stim.StopFreq, t.Mem.GetSParam(t.Meas), t.MemStart,
                  t.MemStop, t.MathOp, t.MathInterpolate);
    CplxVector& s = data.GetSParam(t.Meas);
    if (t.Gate.Enabled)
        GateSParamConv(s, w.stim.StartFreq, w.stim.StepSize(), t.Gate.Start, t.Gate.Stop, t.Gate.Type,
                       t.Gate.Shape);
    QVector<double> x, y;
    if (t.TransformEnabled) {
        CplxVector ty;
        TransformSParam(w.stim, t.Transform, s, x, ty);
        (void)GetTimeDomainFullScale(w.stim, t.Transform);
        ConvertLogMagValid(ty, y);
        if (y.size() != x.size())
            y.resize(x.size());
    } else {
        ConvertForFormat(t.Format, w.f, s, x, y);
    }
    for (int pass = 0; pass < 2; ++pass) {
        t.SetTrace(x, y);
        if (t.SmoothEnabled)
            t.SmoothTrace();
        if (t.BWSearchEnabled)
            t.PerformBandwidthSearch();
        if (t.StatsEnabled)
            t.Stats = t.GetStatistics(w.f);
        t.UpdateMarkers();
    }
    for (int i = 0; i < kNumMarkers; ++i) {
        const VNAMarker* m = t.GetMarker(i);
        if (!m)
            std::abort();
        (void)GetMarkerPosString(*m, t.Format);
        bool ok = false;
        (void)t.GetMarkerPos(i, ok);
    }
    t.MarkerPeakNext(t.GetActiveMarkerIndex());
    t.MarkerPeakLeft(t.GetActiveMarkerIndex());
    t.MarkerPeakRight(t.GetActiveMarkerIndex());
    t.AutoScale();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = fuzzinput::SettingsPath(".ini");
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const Sweep& w = TheSweep();
    {
        ApplicationSettings settings(path, bytes);

        TraceChannelMapper map;
        map.LoadPreset(settings);
        for (int ch = 0; ch < TraceChannelMapper::NumChannels; ++ch) {
            (void)map.GetTracesOnChannel(ch);
            (void)map.GetSCPITracesOnChannel(ch);
            (void)map.GetNextAvailablePos(ch);
        }

        settings.BeginGroup("Trace0");
        VNATrace trace;
        trace.LoadPreset(settings);
        settings.EndGroup();
        RunTrace(trace, w);

        settings.BeginGroup("Channel0");
        VNAStimulus stim = w.stim;
        stim.Load(settings);
        (void)stim.StepSize();
        (void)stim.IsTDLowpassCompatible();
        (void)stim.EstimateSweepTime();
        // A channel sizes its data from the points; the channel refuses a
        // count beyond the instrument's, so the list is only asked for below it.
        if (stim.SweepPoints <= 64001 && SegmentPoints(stim) <= 64001)
            (void)stim.GetFreqVector();

        VNAPortExtension ext;
        ext.Load(settings);
        SParameters s = w.s;
        ApplyPortExtension(s, w.stim, ext);

        VNADeembed deembed;
        deembed.Load(settings, "Deembed");
        if (FixtureApplies(deembed)) {
            s = w.s;
            deembed.Deembed(w.stim, s);
            if (s.Size() != kPoints || !s.ValidSize())
                std::abort();
            deembed.Embed(w.stim, s);
            if (s.Size() != kPoints || !s.ValidSize())
                std::abort();
        }

        SParameters set;
        set.Load(settings, "Data");
        (void)set.ValidSize();

        // The whole channel, and the next sweep through it. A channel keeps
        // a file's stimulus as it is; a sweep of up to kMaxChannelPoints
        // reaches the corrections.
        VNAChannel channel(0);
        channel.Load(settings);
        // A segment sweep's frequency list, which the fixtures are
        // interpolated to, may be far longer than its point count.
        if (channel.Stimulus.SweepPoints >= 1 && channel.Stimulus.SweepPoints <= kMaxChannelPoints &&
            SegmentPoints(channel.Stimulus) <= kMaxChannelPoints) {
            channel.calibration.BuildCorrections(channel.Stimulus);
            SParametersRaw raw;
            raw.Resize(channel.Stimulus.SweepPoints);
            raw.fwdPos = raw.revPos = channel.Stimulus.SweepPoints;
            channel.PerformAveraging(raw);
            SParameters corrected = channel.ApplyCorrections(raw);
            if (corrected.Size() != channel.Stimulus.SweepPoints)
                std::abort();
            if (channel.portExtension.Enabled)
                ApplyPortExtension(corrected, channel.Stimulus, channel.portExtension);
            if (FixtureApplies(channel.deembedding))
                channel.deembedding.Deembed(channel.Stimulus, corrected);
            if (FixtureApplies(channel.embedding))
                channel.embedding.Embed(channel.Stimulus, corrected);
        }
        settings.EndGroup();
    }
    return 0;
}
