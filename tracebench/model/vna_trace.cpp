/*
 * Copies, stores, exports and addresses the state of one trace. A single set of key lists drives
 * both saving and loading, each list being handed either a writer or a reader. The limit and
 * ripple tables are accessed here under their own mutexes, with no two locks held together; the
 * other fields are accessed without a lock. Format changes go through SetFormat, which keeps the
 * selected scale set and the unit texts in step with Format and raises HoldRestartFlag. The marker
 * lookups at the end turn a relative position or an x value into a point of the current data.
 */
#include <algorithm>
#include <atomic>
#include <cmath>

#include <QLocale>
#include <QSaveFile>

#include "application_settings.h"
#include "mutex_locker.h"
#include "settings_fields.h"
#include "vna_meas.h"

namespace {

// Rows read from a file: a table file holds at most this many below its header.
constexpr int kMaxTableRows = 16381;

constexpr double kPi = 3.141592653589793;

// Key names of one scale set. They are part of the stored format: renaming one makes existing
// files lose that value on loading.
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

// Opens the array and leaves it open, so the caller must close it with EndArray. A negative stated
// size becomes 0, and one of 20000 is cut to 16381 when that is the cap.
int ReadArraySize(ApplicationSettings& s, const QString& name, int cap)
{
    const int n = s.BeginReadArray(name);
    return std::clamp(n, 0, cap);
}

// The stored keys of a trace and its parts, for saving and loading alike.
// Enumerations are stored as their numbers.

constexpr auto kMarkerKeys = [](auto& m, auto&& field) {
    // The record is const when saving and mutable when loading, which is why its type is left
    // generic. A field added here is both stored and restored; one left out keeps its old value on
    // loading.
    field("Enabled", m.Enabled);
    field("Index", m.Index);
    field("F", m.F);
    field("T", m.T);
    field("X", m.X);
    field("Y", m.Y);
    field("TimeMarker", m.TimeMarker);
    field("Fixed", m.Fixed);
    field("Delta", m.Delta);
    field("Threshold", m.Threshold);
    field("Excursion", m.Excursion);
    field("Tracking", m.Tracking);
};

// Keys outside the groups and arrays.
constexpr auto kTraceKeys = [](auto& t, auto&& field) {
    // Settings and the math memory are listed, but computed results such as Stats, EquationValid,
    // BWFound and LimitPass are not, so loading leaves those as they were.
    field("Name", t.Name);
    field("UseName", t.UseName);
    field("HasMem", t.HasMem);
    field("MathOp", t.MathOp);
    field("MathInterpolate", t.MathInterpolate);
    field("ShowMemTrace", t.ShowMemTrace);
    field("Mem", t.Mem);
    // Stored beside the memory, so a loaded memory still matches its sweep.
    field("MemStart", t.MemStart);
    field("MemStop", t.MemStop);
    field("SmoothEnabled", t.SmoothEnabled);
    field("SmoothPercent", t.SmoothPercent);
    field("ElecDelay", t.ElecDelay);
    field("EquationEnabled", t.EquationEnabled);
    field("EquationString", t.EquationString);
    field("StatsEnabled", t.StatsEnabled);
    field("StatsAutoRange", t.StatsAutoRange);
    field("StatsRangeStart", t.StatsRangeStart);
    field("StatsRangeStop", t.StatsRangeStop);
    field("OffsetMag", t.OffsetMag);
    field("OffsetMagSlope", t.OffsetMagSlope);
    field("OffsetPhase", t.OffsetPhase);
    field("BWSearchEnabled", t.BWSearchEnabled);
    field("BWSearchLimit", t.BWSearchLimit);
    field("BWSearchTracking", t.BWSearchTracking);
    field("Channel", t.Channel);
    field("Plot", t.Plot);
    field("Meas", t.Meas);
    field("Format", t.Format);
    field("HoldType", t.HoldType);
    // The scale sets of all formats are stored, not just the selected one, so switching format
    // after a load brings up that format's own saved scale.
    for (int i = 0; i < ScaleEntryCount; ++i) {
        auto& scale = t.Scales[size_t(i)];
        field(kScaleKeys[i].ref, scale.Ref);
        field(kScaleKeys[i].div, scale.Div);
        field(kScaleKeys[i].refPos, scale.RefPos);
    }
    field("LimitShow", t.LimitShow);
    field("LimitTest", t.LimitTest);
    field("LimitSound", t.LimitSound);
    field("RippleLimitShow", t.RippleLimitShow);
    field("RippleLimitTest", t.RippleLimitTest);
    field("SelectedMarker", t.SelectedMarker);
};

// In the group "Transform".
constexpr auto kTransformKeys = [](auto& t, auto&& field) {
    field("Enabled", t.TransformEnabled);
    field("Type", t.Transform.Type);
    field("Window", t.Transform.Window);
    field("WindowBeta", t.Transform.WindowBeta);
    field("MarkerMode", t.Transform.MarkerMode);
    field("Units", t.Transform.Units);
    field("VelocityF", t.Transform.VelocityF);
    field("AutoScale", t.Transform.AutoScale);
    field("Start", t.Transform.Start);
    field("Stop", t.Transform.Stop);
};

// In the group "Gating".
constexpr auto kGateKeys = [](auto& t, auto&& field) {
    // These key names repeat those of the transform; only the enclosing group keeps the two apart.
    field("Enabled", t.Gate.Enabled);
    field("Type", t.Gate.Type);
    field("Shape", t.Gate.Shape);
    field("Start", t.Gate.Start);
    field("Stop", t.Gate.Stop);
};

// A row of the array "LimitRanges".
constexpr auto kLimitRowKeys = [](auto& r, auto&& field) {
    field("Type", r.type);
    field("StartFreq", r.startFreq);
    field("StopFreq", r.stopFreq);
    field("StartOffset", r.startOffset);
    field("StopOffset", r.stopOffset);
};

// A row of the array "RippleLimitRanges".
constexpr auto kRippleRowKeys = [](auto& r, auto&& field) {
    field("Type", r.type);
    field("StartFreq", r.startFreq);
    field("StopFreq", r.stopFreq);
    field("MaxRipple", r.maxRipple);
};

} // namespace

// ---------------------------------------------------------------------------
// Marker record

void VNAMarker::SavePreset(ApplicationSettings& s) const
{
    // Writes at the store's current position, so the caller must have selected the marker's array
    // element first.
    kMarkerKeys(*this, SettingsWriter(s));
}

void VNAMarker::LoadPreset(ApplicationSettings& s)
{
    kMarkerKeys(*this, SettingsReader(s));
}

// ---------------------------------------------------------------------------
// Construction and copying

VNATraceScale VNATrace::DefaultScale(int entry)
{
    // The radian and degree phase sets match: pi / 5 rad per division is 36 degrees. An entry
    // outside the list gives a default-constructed scale.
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

namespace {
// Threads that create traces at the same time still get distinct numbers. Relaxed order is enough
// because the counter publishes no other data.
quint64 NextCreationNumber()
{
    static std::atomic<quint64> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

VNATrace::VNATrace()
    : m_creationNumber(NextCreationNumber())
{
    for (int i = 0; i < ScaleEntryCount; ++i)
        Scales[size_t(i)] = DefaultScale(i);
    // Goes through SetFormat rather than assigning Format, so the scale selection and unit texts
    // are set from the start.
    SetFormat(VNATraceFormatLogMag);
}

// A copy is a trace of its own and draws a new creation number instead of taking the source's.
VNATrace::VNATrace(const VNATrace& o)
    : m_creationNumber(NextCreationNumber())
{
    CopySettings(o);
}

// Takes over the settings but leaves this trace's creation number as it was.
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
    // The copy is spelled out field by field, so a new member must be added here or copies and
    // assignments will silently miss it.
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
    m_scaleEntry = o.m_scaleEntry; // an index: it selects our own copy of the set

    LimitTest = o.LimitTest;
    LimitShow = o.LimitShow;
    LimitSound = o.LimitSound;
    QVector<VNALimitRange> limits;
    {
        // The rows pass through a local so that the source's lock is released before ours is
        // taken. Holding both could deadlock two threads that copy a pair of traces in opposite
        // directions.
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
        // Rows and results are taken under one lock, so they come from the same moment and still
        // correspond by index.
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
    // The hold is restarted even if ch is the channel already set, because the old value is not
    // compared.
    Channel = ch;
    HoldRestartFlag = true;
}

void VNATrace::SetPlot(int plot)
{
    // Moving the trace to another plot leaves its channel, measurement and format alone, so the
    // hold is not restarted.
    Plot = plot;
}

void VNATrace::SetMeas(VNATraceMeas meas)
{
    Meas = meas;
    HoldRestartFlag = true;
}

// A value that is not a format is still stored in Format and still restarts the hold. The scale
// selection then stays with the last valid format, so CurrentScale keeps a usable set.
void VNATrace::SetFormat(VNATraceFormat f)
{
    HoldRestartFlag = true;
    Format = f;
    const int entry = ScaleEntryForFormat(f);
    if (entry < 0)
        return; // not a format: the selection and unit texts stay
    m_scaleEntry = entry;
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

// Changes only the selected scale set. Zero is ignored and the previous division stays; a negative
// value is accepted.
void VNATrace::SetDiv(double div)
{
    if (div == 0.0)
        return;
    CurrentScale().Div = div;
}

void VNATrace::LoadDefaultScale()
{
    // Looked up from Format rather than from the selection, so an unknown format resets nothing
    // instead of resetting the previous format's set.
    const int entry = ScaleEntryForFormat(Format);
    if (entry < 0)
        return;
    Scales[size_t(entry)] = DefaultScale(entry);
}

// The math operation is switched off along with the memory, since its operand is gone.
// ShowMemTrace and MathInterpolate keep their settings.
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
    // A user's name comes first, even over a failing equation. Without an equation the measurement
    // names the trace.
    if (UseName)
        return Name;
    if (!EquationEnabled)
        return QString::fromLatin1(VNATraceMeasToStr(Meas));
    if (EquationValid) {
        // An equation of 20 characters shows as the prefix, its first 16 characters and two dots;
        // one of exactly 16 is shown whole.
        QString s = QStringLiteral("Eq=") + EquationString.left(16);
        if (EquationString.size() > 16)
            s += QStringLiteral("..");
        return s;
    }
    return QStringLiteral("Eqn Err");
}

QString VNATrace::GetRefDivString() const
{
    if (m_scaleEntry < 0 || m_scaleEntry >= ScaleEntryCount)
        return QString();
    const VNATraceScale& sc = CurrentScale();
    return QString::asprintf("%.2f", sc.Ref) + RefUnit + QStringLiteral(" / ") + QString::asprintf("%.2f", sc.Div) +
           DivUnit;
}

// ---------------------------------------------------------------------------
// Instrument-state keys

void VNATrace::SavePreset(ApplicationSettings& s) const
{
    kTraceKeys(*this, SettingsWriter(s));
    SaveGroup(s, QStringLiteral("Transform"), *this, kTransformKeys);
    SaveGroup(s, QStringLiteral("Gating"), *this, kGateKeys);
    {
        // Held until the array is closed, so the table cannot change size or content between rows.
        MutexLocker lock(LimitMutex);
        s.BeginWriteArray("LimitRanges", -1);
        for (int i = 0; i < LimitRanges.size(); ++i) {
            s.SetArrayIndex(i);
            kLimitRowKeys(LimitRanges[i], SettingsWriter(s));
        }
        s.EndArray();
    }
    {
        MutexLocker lock(RippleMutex);
        s.BeginWriteArray("RippleLimitRanges", -1);
        for (int i = 0; i < RippleLimitRanges.size(); ++i) {
            s.SetArrayIndex(i);
            kRippleRowKeys(RippleLimitRanges[i], SettingsWriter(s));
        }
        s.EndArray();
    }
    s.BeginWriteArray("Markers", kNumMarkers);
    // Disabled markers are written too, which keeps each marker's array index equal to its slot.
    for (int i = 0; i < kNumMarkers; ++i) {
        s.SetArrayIndex(i);
        Markers[size_t(i)].SavePreset(s);
    }
    s.EndArray();
}

void VNATrace::LoadPreset(ApplicationSettings& s)
{
    kTraceKeys(*this, SettingsReader(s));
    // The keys above wrote Format directly. Running it through SetFormat brings the scale
    // selection and unit texts into line, so this must follow the key loading.
    SetFormat(Format);
    HoldRestartFlag = true;
    // The index comes from the file unchecked; one that fits no slot falls back to the first
    // marker.
    if (SelectedMarker < 0 || SelectedMarker >= kNumMarkers)
        SelectedMarker = 0;
    LoadGroup(s, QStringLiteral("Transform"), *this, kTransformKeys);
    LoadGroup(s, QStringLiteral("Gating"), *this, kGateKeys);
    {
        // The table takes the stored size: an absent array empties it.
        QVector<VNALimitRange> rows;
        {
            // Works on a copy and swaps the finished table in at the end, so the lock is not held
            // while the store is read and other threads see either the old or the new table.
            // Starting from the current rows lets keys missing in the file keep their values.
            MutexLocker lock(LimitMutex);
            rows = LimitRanges;
        }
        const int n = ReadArraySize(s, "LimitRanges", kMaxTableRows);
        rows.resize(n); // new rows are default rows
        // A file may state any size: rows it lacks keep their values.
        for (int i : s.ElementsPresent(n)) {
            s.SetArrayIndex(i);
            kLimitRowKeys(rows[i], SettingsReader(s));
        }
        s.EndArray();
        MutexLocker lock(LimitMutex);
        LimitRanges = rows;
    }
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
        // Results are resized with the rows to keep one per row. Those of surviving rows are
        // carried over, not recomputed, and added rows get default results.
        results.resize(n);
        for (int i : s.ElementsPresent(n)) {
            s.SetArrayIndex(i);
            kRippleRowKeys(rows[i], SettingsReader(s));
        }
        s.EndArray();
        MutexLocker lock(RippleMutex);
        RippleLimitRanges = rows;
        RippleMeas = results;
    }
    // Any of the sixteen elements, whatever size the file states.
    s.BeginReadArray("Markers");
    // Elements the file lacks are skipped, so their markers keep their present settings.
    for (int i : s.ElementsPresent(kNumMarkers)) {
        s.SetArrayIndex(i);
        Markers[size_t(i)].LoadPreset(s);
    }
    s.EndArray();
}

bool VNATrace::Export(const QString& path) const
{
    // Checked before the file is opened, so mismatched data leaves an existing file alone. An
    // empty trace passes and gives a header with no rows.
    if (x.size() != y.size())
        return false;
    QString text;
    // A guess of 32 characters per line that saves repeated growth; longer lines still fit, at the
    // cost of a reallocation.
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
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an earlier file at this path intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QByteArray bytes = text.toUtf8();
    // A short write, such as on a full disk, is discarded rather than committed as a truncated
    // table.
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
    // An invalid slot yields the first marker, not null. A caller that must tell the two apart has
    // to test the index itself, or it will change marker 0 by mistake.
    return &Markers[MarkerSlotValid(i) ? size_t(i) : 0];
}

const VNAMarker* VNATrace::GetMarker(int i) const
{
    return &Markers[MarkerSlotValid(i) ? size_t(i) : 0];
}

int VNATrace::GetNextInactiveMarker() const
{
    // Stops before kRefMarker, so the reference slot is not offered as free. With markers 0, 1 and
    // 3 enabled the result is 2; with all slots below it in use it is -1.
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

// Turns a relative position, 0 at the left end and 1 at the right, into the nearest point index.
// Without a transform, 201 points and pos 0.25 give 0.25 * 200 = 50.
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
        // Reported as success with index 0, since ok is already true here; the test also avoids a
        // division by zero below.
        if (x1 == x0)
            return 0; // no span to place the window on
        // The window edges as fractions of the data's span. For 101 points over 0 to 10 ns and a
        // window of 2 to 4 ns, s = 0.2 and e = 0.4, so pos 0.5 gives fraction 0.3 and index 30.
        const double s = (Transform.Start - x0) / (x1 - x0);
        const double e = (Transform.Stop - x0) / (x1 - x0);
        // The two ends take their window edge directly, without passing through the float weights
        // used in between.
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
    // A window reaching past the data ends up on the first or last point; NaN goes to the first.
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

// Finds the point nearest to xv by a full scan, so the spacing need not be uniform. On failure
// index is left as the caller set it.
QPointF VNATrace::GetMarkerPos(double xv, int& index, bool& ok) const
{
    ok = false;
    if (!HasConsistentData())
        return {0.0, 0.0};
    const int n = x.size();
    const double* px = x.constData();
    // Written as a negated range test so that a NaN is rejected as well. It relies on x ascending
    // from first to last; values outside the data are refused, not moved to an end.
    if (!(xv >= px[0] && xv <= px[n - 1]))
        return {0.0, 0.0};
    int best = 0;
    double bestDist = std::abs(px[0] - xv);
    for (int k = 1; k < n; ++k) {
        const double d = std::abs(px[k] - xv);
        // Strictly less, so the earlier point wins a tie: for x values 1, 2 and 3, an xv of 1.5
        // gives index 0.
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
