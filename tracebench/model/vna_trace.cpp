#include <algorithm>
#include <cmath>

#include <QLocale>
#include <QSaveFile>

#include "application_settings.h"
#include "mutex_locker.h"
#include "vna_meas.h"

namespace {

// Rows read from a file: a table file holds at most this many below its header.
constexpr int kMaxTableRows = 16381;

constexpr double kPi = 3.141592653589793;

struct ScaleKeys {
    const char* ref;
    const char* div;
    const char* refPos;
};

// In the order of the scale sets; the PhaseDeg division key really is "Dif".
constexpr ScaleKeys kScaleKeys[ScaleEntryCount] = {
    {"LinMagRef", "LinMagDiv", "LinMagRefPos"},
    {"LogMagRef", "LogMagDiv", "LogMagRefPos"},
    {"PhaseRadRef", "PhaseRadDiv", "PhaseRadRefPos"},
    {"PhaseDegRef", "PhaseDegDif", "PhaseDegRefPos"},
    {"UnwrappedPhaseRef", "UnwrappedPhaseDiv", "UnwrappedPhaseRefPos"},
    {"SWRRef", "SWRDiv", "SWRRefPos"},
    {"SmithRef", "SmithDiv", "SmithRefPos"},
    {"RealRef", "RealDiv", "RealRefPos"},
    {"GrpDlyRef", "GrpDlyDiv", "GrpDlyRefPos"},
};

int ReadArraySize(ApplicationSettings& s, const QString& name, int cap)
{
    const int n = s.BeginReadArray(name);
    return std::clamp(n, 0, cap);
}

} // namespace

// ---------------------------------------------------------------------------
// Marker record

void VNAMarker::SavePreset(ApplicationSettings& s) const
{
    s.Save("Enabled", Enabled);
    s.Save("Index", Index);
    s.Save("F", F);
    s.Save("T", T);
    s.Save("X", X);
    s.Save("Y", Y);
    s.Save("TimeMarker", TimeMarker);
    s.Save("Fixed", Fixed);
    s.Save("Delta", Delta);
    s.Save("Threshold", Threshold);
    s.Save("Excursion", Excursion);
    s.Save("Tracking", int(Tracking));
}

void VNAMarker::LoadPreset(ApplicationSettings& s)
{
    s.Load("Enabled", Enabled);
    s.Load("Index", Index);
    s.Load("F", F);
    s.Load("T", T);
    s.Load("X", X);
    s.Load("Y", Y);
    s.Load("TimeMarker", TimeMarker);
    s.Load("Fixed", Fixed);
    s.Load("Delta", Delta);
    s.Load("Threshold", Threshold);
    s.Load("Excursion", Excursion);
    s.Load("Tracking", Tracking);
}

// ---------------------------------------------------------------------------
// Construction and copying

VNATraceScale VNATrace::DefaultScale(int entry)
{
    switch (entry) {
    case ScaleEntryLinMag: return {1.5, 0.15, 0.0};
    case ScaleEntryLogMag: return {20.0, 10.0, 0.0};
    case ScaleEntryPhaseRad: return {0.0, kPi / 5.0, 5.0};
    case ScaleEntryPhaseDeg: return {0.0, 36.0, 5.0};
    case ScaleEntryUnwrappedPhase: return {0.0, 36.0, 5.0};
    case ScaleEntrySWR: return {11.0, 1.0, 0.0};
    case ScaleEntrySmith: return {1.0, 0.2, 0.0};
    case ScaleEntryReal: return {0.0, 0.4, 5.0};
    case ScaleEntryGrpDly: return {0.0, 0.4, 5.0};
    default: return {};
    }
}

VNATrace::VNATrace()
{
    for (int i = 0; i < ScaleEntryCount; ++i)
        Scales[size_t(i)] = DefaultScale(i);
    SetFormat(VNATraceFormatLogMag);
}

VNATrace::VNATrace(const VNATrace& o)
{
    CopySettings(o);
}

VNATrace& VNATrace::operator=(const VNATrace& o)
{
    if (this != &o)
        CopySettings(o);
    return *this;
}

// Every field but the two table mutexes. The source's tables are read under
// its own mutexes and written under ours, one lock at a time.
void VNATrace::CopySettings(const VNATrace& o)
{
    x = o.x;
    y = o.y;
    memX = o.memX;
    memY = o.memY;
    Name = o.Name;
    UseName = o.UseName;
    HasMem = o.HasMem;
    MathOp = o.MathOp;
    MathInterpolate = o.MathInterpolate;
    ShowMemTrace = o.ShowMemTrace;
    Mem = o.Mem;
    MemStart = o.MemStart;
    MemStop = o.MemStop;
    SmoothEnabled = o.SmoothEnabled;
    SmoothPercent = o.SmoothPercent;
    ElecDelay = o.ElecDelay;
    EquationEnabled = o.EquationEnabled;
    EquationString = o.EquationString;
    EquationValid = o.EquationValid;
    StatsEnabled = o.StatsEnabled;
    StatsAutoRange = o.StatsAutoRange;
    StatsRangeStart = o.StatsRangeStart;
    StatsRangeStop = o.StatsRangeStop;
    Stats = o.Stats;
    OffsetMag = o.OffsetMag;
    OffsetMagSlope = o.OffsetMagSlope;
    OffsetPhase = o.OffsetPhase;
    BWSearchEnabled = o.BWSearchEnabled;
    BWSearchLimit = o.BWSearchLimit;
    BWSearchTracking = o.BWSearchTracking;
    BWFound = o.BWFound;
    BWPeakX = o.BWPeakX;
    BWPeakY = o.BWPeakY;
    BWLowerX = o.BWLowerX;
    BWLowerY = o.BWLowerY;
    BWUpperX = o.BWUpperX;
    BWUpperY = o.BWUpperY;
    Channel = o.Channel;
    Plot = o.Plot;
    Meas = o.Meas;
    Format = o.Format;
    HoldType = o.HoldType;
    HoldRestartFlag = o.HoldRestartFlag;
    RefUnit = o.RefUnit;
    DivUnit = o.DivUnit;
    Scales = o.Scales;
    scaleEntry = o.scaleEntry; // an index: it selects our own copy of the set

    LimitTest = o.LimitTest;
    LimitShow = o.LimitShow;
    LimitSound = o.LimitSound;
    QVector<VNALimitRange> limits;
    {
        MutexLocker lock(o.LimitMutex);
        limits = o.LimitRanges;
    }
    {
        MutexLocker lock(LimitMutex);
        LimitRanges = limits;
    }
    LimitPass = o.LimitPass;

    RippleLimitTest = o.RippleLimitTest;
    RippleLimitShow = o.RippleLimitShow;
    QVector<VNARippleLimitRange> ripples;
    QVector<VNARippleMeas> rippleMeas;
    {
        MutexLocker lock(o.RippleMutex);
        ripples = o.RippleLimitRanges;
        rippleMeas = o.RippleMeas;
    }
    {
        MutexLocker lock(RippleMutex);
        RippleLimitRanges = ripples;
        RippleMeas = rippleMeas;
    }
    RipplePass = o.RipplePass;

    TransformEnabled = o.TransformEnabled;
    Transform = o.Transform;
    Gate = o.Gate;
    SelectedMarker = o.SelectedMarker;
    Markers = o.Markers;
    CalSetViewerEnabled = o.CalSetViewerEnabled;
    CalSetDisplay = o.CalSetDisplay;
    CalSetStd = o.CalSetStd;
    CalSetErr = o.CalSetErr;
}

// ---------------------------------------------------------------------------
// Settings

void VNATrace::SetChannel(int ch)
{
    Channel = ch;
    HoldRestartFlag = true;
}

void VNATrace::SetPlot(int plot)
{
    Plot = plot;
}

void VNATrace::SetMeas(VNATraceMeas meas)
{
    Meas = meas;
    HoldRestartFlag = true;
}

void VNATrace::SetFormat(VNATraceFormat f)
{
    HoldRestartFlag = true;
    Format = f;
    const int entry = ScaleEntryForFormat(f);
    if (entry < 0)
        return; // not a format: the selection and unit texts stay
    scaleEntry = entry;
    RefUnit = GetUnitString(f);
    DivUnit = RefUnit;
}

void VNATrace::SetHold(VNATraceHold hold)
{
    HoldType = hold;
    HoldRestartFlag = true;
}

void VNATrace::SetSmoothing(bool on)
{
    SmoothEnabled = on;
    HoldRestartFlag = true;
}

void VNATrace::SetDiv(double div)
{
    if (div == 0.0)
        return;
    CurrentScale().Div = div;
}

void VNATrace::LoadDefaultScale()
{
    const int entry = ScaleEntryForFormat(Format);
    if (entry < 0)
        return;
    Scales[size_t(entry)] = DefaultScale(entry);
}

void VNATrace::ClearMathMemory()
{
    HasMem = false;
    MathOp = VNATraceMathOpOff;
    Mem.Clear();
    MemStart = 0.0;
    MemStop = 0.0;
}

QString VNATrace::GetNameString() const
{
    if (UseName)
        return Name;
    if (!EquationEnabled)
        return QString::fromLatin1(VNATraceMeasToStr(Meas));
    if (EquationValid) {
        QString s = QStringLiteral("Eq=") + EquationString.left(16);
        if (EquationString.size() > 16)
            s += QStringLiteral("..");
        return s;
    }
    return QStringLiteral("Eqn Err");
}

QString VNATrace::GetRefDivString() const
{
    if (scaleEntry < 0 || scaleEntry >= ScaleEntryCount)
        return QString();
    const VNATraceScale& sc = CurrentScale();
    return QString::asprintf("%.2f", sc.Ref) + RefUnit + QStringLiteral(" / ") + QString::asprintf("%.2f", sc.Div) +
           DivUnit;
}

// ---------------------------------------------------------------------------
// Instrument-state keys

void VNATrace::SavePreset(ApplicationSettings& s) const
{
    s.Save("Name", Name);
    s.Save("UseName", UseName);
    s.Save("HasMem", HasMem);
    s.Save("MathOp", int(MathOp));
    s.Save("MathInterpolate", MathInterpolate);
    s.Save("ShowMemTrace", ShowMemTrace);
    Mem.Save(s, "Mem");
    // Stored beside the memory, so a loaded memory still matches its sweep.
    s.Save("MemStart", MemStart);
    s.Save("MemStop", MemStop);

    s.Save("SmoothEnabled", SmoothEnabled);
    s.Save("SmoothPercent", SmoothPercent);
    s.Save("ElecDelay", ElecDelay);
    s.Save("EquationEnabled", EquationEnabled);
    s.Save("EquationString", EquationString);
    s.Save("StatsEnabled", StatsEnabled);
    s.Save("StatsAutoRange", StatsAutoRange);
    s.Save("StatsRangeStart", StatsRangeStart);
    s.Save("StatsRangeStop", StatsRangeStop);
    s.Save("OffsetMag", OffsetMag);
    s.Save("OffsetMagSlope", OffsetMagSlope);
    s.Save("OffsetPhase", OffsetPhase);
    s.Save("BWSearchEnabled", BWSearchEnabled);
    s.Save("BWSearchLimit", BWSearchLimit);
    s.Save("BWSearchTracking", BWSearchTracking);
    s.Save("Channel", Channel);
    s.Save("Plot", Plot);
    s.Save("Meas", int(Meas));
    s.Save("Format", int(Format));
    s.Save("HoldType", int(HoldType));

    for (int i = 0; i < ScaleEntryCount; ++i) {
        const VNATraceScale& sc = Scales[size_t(i)];
        s.Save(kScaleKeys[i].ref, sc.Ref);
        s.Save(kScaleKeys[i].div, sc.Div);
        s.Save(kScaleKeys[i].refPos, sc.RefPos);
    }

    s.Save("LimitShow", LimitShow);
    s.Save("LimitTest", LimitTest);
    s.Save("LimitSound", LimitSound);
    {
        MutexLocker lock(LimitMutex);
        s.BeginWriteArray("LimitRanges", -1);
        for (int i = 0; i < LimitRanges.size(); ++i) {
            const VNALimitRange& r = LimitRanges[i];
            s.SetArrayIndex(i);
            s.Save("Type", int(r.type));
            s.Save("StartFreq", r.startFreq);
            s.Save("StopFreq", r.stopFreq);
            s.Save("StartOffset", r.startOffset);
            s.Save("StopOffset", r.stopOffset);
        }
        s.EndArray();
    }

    s.Save("RippleLimitShow", RippleLimitShow);
    s.Save("RippleLimitTest", RippleLimitTest);
    {
        MutexLocker lock(RippleMutex);
        s.BeginWriteArray("RippleLimitRanges", -1);
        for (int i = 0; i < RippleLimitRanges.size(); ++i) {
            const VNARippleLimitRange& r = RippleLimitRanges[i];
            s.SetArrayIndex(i);
            s.Save("Type", int(r.type));
            s.Save("StartFreq", r.startFreq);
            s.Save("StopFreq", r.stopFreq);
            s.Save("MaxRipple", r.maxRipple);
        }
        s.EndArray();
    }

    s.BeginGroup("Transform");
    s.Save("Enabled", TransformEnabled);
    s.Save("Type", int(Transform.Type));
    s.Save("Window", int(Transform.Window));
    s.Save("WindowBeta", Transform.WindowBeta);
    s.Save("MarkerMode", int(Transform.MarkerMode));
    s.Save("Units", int(Transform.Units));
    s.Save("VelocityF", Transform.VelocityF);
    s.Save("AutoScale", Transform.AutoScale);
    s.Save("Start", Transform.Start);
    s.Save("Stop", Transform.Stop);
    s.EndGroup();

    s.BeginGroup("Gating");
    s.Save("Enabled", Gate.Enabled);
    s.Save("Type", int(Gate.Type));
    s.Save("Shape", int(Gate.Shape));
    s.Save("Start", Gate.Start);
    s.Save("Stop", Gate.Stop);
    s.EndGroup();

    s.Save("SelectedMarker", SelectedMarker);
    s.BeginWriteArray("Markers", kNumMarkers);
    for (int i = 0; i < kNumMarkers; ++i) {
        s.SetArrayIndex(i);
        Markers[size_t(i)].SavePreset(s);
    }
    s.EndArray();
}

void VNATrace::LoadPreset(ApplicationSettings& s)
{
    s.Load("Name", Name);
    s.Load("UseName", UseName);
    s.Load("HasMem", HasMem);
    s.Load("MathOp", MathOp);
    s.Load("MathInterpolate", MathInterpolate);
    s.Load("ShowMemTrace", ShowMemTrace);
    Mem.Load(s, "Mem");
    s.Load("MemStart", MemStart);
    s.Load("MemStop", MemStop);

    s.Load("SmoothEnabled", SmoothEnabled);
    s.Load("SmoothPercent", SmoothPercent);
    s.Load("ElecDelay", ElecDelay);
    s.Load("EquationEnabled", EquationEnabled);
    s.Load("EquationString", EquationString);
    s.Load("StatsEnabled", StatsEnabled);
    s.Load("StatsAutoRange", StatsAutoRange);
    s.Load("StatsRangeStart", StatsRangeStart);
    s.Load("StatsRangeStop", StatsRangeStop);
    s.Load("OffsetMag", OffsetMag);
    s.Load("OffsetMagSlope", OffsetMagSlope);
    s.Load("OffsetPhase", OffsetPhase);
    s.Load("BWSearchEnabled", BWSearchEnabled);
    s.Load("BWSearchLimit", BWSearchLimit);
    s.Load("BWSearchTracking", BWSearchTracking);
    s.Load("Channel", Channel);
    s.Load("Plot", Plot);
    s.Load("Meas", Meas);
    s.Load("Format", Format);
    SetFormat(Format);
    s.Load("HoldType", HoldType);
    HoldRestartFlag = true;

    for (int i = 0; i < ScaleEntryCount; ++i) {
        VNATraceScale& sc = Scales[size_t(i)];
        s.Load(kScaleKeys[i].ref, sc.Ref);
        s.Load(kScaleKeys[i].div, sc.Div);
        s.Load(kScaleKeys[i].refPos, sc.RefPos);
    }

    s.Load("LimitShow", LimitShow);
    s.Load("LimitTest", LimitTest);
    s.Load("LimitSound", LimitSound);
    {
        // The table takes the stored size: an absent array empties it.
        QVector<VNALimitRange> rows;
        {
            MutexLocker lock(LimitMutex);
            rows = LimitRanges;
        }
        const int n = ReadArraySize(s, "LimitRanges", kMaxTableRows);
        rows.resize(n); // new rows are default rows
        for (int i = 0; i < n; ++i) {
            VNALimitRange& r = rows[i];
            s.SetArrayIndex(i);
            s.Load("Type", r.type);
            s.Load("StartFreq", r.startFreq);
            s.Load("StopFreq", r.stopFreq);
            s.Load("StartOffset", r.startOffset);
            s.Load("StopOffset", r.stopOffset);
        }
        s.EndArray();
        MutexLocker lock(LimitMutex);
        LimitRanges = rows;
    }

    s.Load("RippleLimitShow", RippleLimitShow);
    s.Load("RippleLimitTest", RippleLimitTest);
    {
        QVector<VNARippleLimitRange> rows;
        QVector<VNARippleMeas> results;
        {
            MutexLocker lock(RippleMutex);
            rows = RippleLimitRanges;
            results = RippleMeas;
        }
        const int n = ReadArraySize(s, "RippleLimitRanges", kMaxTableRows);
        rows.resize(n);
        results.resize(n);
        for (int i = 0; i < n; ++i) {
            VNARippleLimitRange& r = rows[i];
            s.SetArrayIndex(i);
            s.Load("Type", r.type);
            s.Load("StartFreq", r.startFreq);
            s.Load("StopFreq", r.stopFreq);
            s.Load("MaxRipple", r.maxRipple);
        }
        s.EndArray();
        MutexLocker lock(RippleMutex);
        RippleLimitRanges = rows;
        RippleMeas = results;
    }

    s.BeginGroup("Transform");
    s.Load("Enabled", TransformEnabled);
    s.Load("Type", Transform.Type);
    s.Load("Window", Transform.Window);
    s.Load("WindowBeta", Transform.WindowBeta);
    s.Load("MarkerMode", Transform.MarkerMode);
    s.Load("Units", Transform.Units);
    s.Load("VelocityF", Transform.VelocityF);
    s.Load("AutoScale", Transform.AutoScale);
    s.Load("Start", Transform.Start);
    s.Load("Stop", Transform.Stop);
    s.EndGroup();

    s.BeginGroup("Gating");
    s.Load("Enabled", Gate.Enabled);
    s.Load("Type", Gate.Type);
    s.Load("Shape", Gate.Shape);
    s.Load("Start", Gate.Start);
    s.Load("Stop", Gate.Stop);
    s.EndGroup();

    s.Load("SelectedMarker", SelectedMarker);
    if (SelectedMarker < 0 || SelectedMarker >= kNumMarkers)
        SelectedMarker = 0;
    // All sixteen elements, whatever size the file states.
    s.BeginReadArray("Markers");
    for (int i = 0; i < kNumMarkers; ++i) {
        s.SetArrayIndex(i);
        Markers[size_t(i)].LoadPreset(s);
    }
    s.EndArray();
}

bool VNATrace::Export(const QString& path) const
{
    if (x.size() != y.size())
        return false;
    QString text;
    text.reserve(32 * (x.size() + 1));
    text += TransformEnabled ? QStringLiteral("Time(s), ") : QStringLiteral("Freq(Hz), ");
    text += RefUnit;
    text += QLatin1Char('\n');
    for (int i = 0; i < x.size(); ++i) {
        // Shortest round-trip form: close points keep distinct x values.
        text += QString::number(x[i], 'g', QLocale::FloatingPointShortest);
        text += QStringLiteral(", ");
        text += QString::number(y[i], 'g', QLocale::FloatingPointShortest);
        text += QLatin1Char('\n');
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// ---------------------------------------------------------------------------
// Marker addressing

VNAMarker* VNATrace::GetMarker(int i)
{
    return &Markers[MarkerSlotValid(i) ? size_t(i) : 0];
}

const VNAMarker* VNATrace::GetMarker(int i) const
{
    return &Markers[MarkerSlotValid(i) ? size_t(i) : 0];
}

int VNATrace::GetNextInactiveMarker() const
{
    for (int i = 0; i < kRefMarker; ++i)
        if (!Markers[size_t(i)].Enabled)
            return i;
    return -1;
}

void VNATrace::DisableDeltaMarkers()
{
    for (VNAMarker& m : Markers)
        m.Delta = false;
}

void VNATrace::DisableAllMarkers()
{
    for (VNAMarker& m : Markers)
        m.Enabled = false;
}

int VNATrace::GetMarkerIndex(double pos, bool& ok) const
{
    if (pos < 0.0)
        pos = 0.0;
    else if (pos > 1.0)
        pos = 1.0;
    ok = HasConsistentData();
    if (!ok)
        return 0;
    const int n = x.size();
    double fraction = pos;
    if (TransformEnabled) {
        const double x0 = x[0];
        const double x1 = x[n - 1];
        if (x1 == x0)
            return 0; // no span to place the window on
        const double s = (Transform.Start - x0) / (x1 - x0);
        const double e = (Transform.Stop - x0) / (x1 - x0);
        if (pos == 0.0) {
            fraction = s;
        } else if (pos == 1.0) {
            fraction = e;
        } else {
            const float w = float(pos);
            const float wc = 1.0f - w;
            fraction = e * double(w) + s * double(wc);
        }
    }
    // Limited in double before the int conversion: a NaN or a far-off window
    // must not reach it.
    double idx = std::round(fraction * (n - 1));
    if (std::isnan(idx) || idx < 0.0)
        idx = 0.0;
    else if (idx > double(n - 1))
        idx = double(n - 1);
    return int(idx);
}

QPointF VNATrace::GetMarkerPos(int i, bool& ok) const
{
    ok = IndexValid(i);
    if (!ok)
        return {0.0, 0.0};
    return {x[i], y[i]};
}

QPointF VNATrace::GetMarkerPos(double xv, int& index, bool& ok) const
{
    ok = false;
    if (!HasConsistentData())
        return {0.0, 0.0};
    const int n = x.size();
    const double* px = x.constData();
    if (!(xv >= px[0] && xv <= px[n - 1]))
        return {0.0, 0.0};
    int best = 0;
    double bestDist = std::abs(px[0] - xv);
    for (int k = 1; k < n; ++k) {
        const double d = std::abs(px[k] - xv);
        if (d < bestDist) {
            bestDist = d;
            best = k;
        }
    }
    ok = true;
    index = best;
    return {px[best], y[best]};
}

QPointF VNATrace::GetMarkerPos(double xv, bool& ok) const
{
    int index = 0;
    return GetMarkerPos(xv, index, ok);
}
