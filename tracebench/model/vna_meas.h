#pragma once
// The measurement header: texts and constants of the model's enumerations, the
// marker and trace records, and (through the headers below) the functions that
// turn a sweep into displayed trace data.
#include <array>
#include <complex>

#include <QChar>
#include <QMutex>
#include <QPointF>
#include <QRegularExpression>
#include <QString>
#include <QVector>

#include "cal_set_enums.h"
#include "format_conversion.h"
#include "network_parameters.h"
#include "trace_math.h"
#include "trace_search.h"
#include "vna_enums.h"

class ApplicationSettings;

// ---------------------------------------------------------------------------
// Shared constants

// The order in which menus offer the measurements and the formats.
inline const QVector<VNATraceMeas> gTraceMeasList = {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12,
                                                     VNATraceMeasS22};
inline const QVector<VNATraceFormat> gTraceFormatList = {
    VNATraceFormatLinMag,         VNATraceFormatLogMag, VNATraceFormatPhaseRad, VNATraceFormatPhaseDeg,
    VNATraceFormatUnwrappedPhase, VNATraceFormatSWR,    VNATraceFormatSmithRX,  VNATraceFormatSmithGB,
    VNATraceFormatReal,           VNATraceFormatImag,   VNATraceFormatGroupDelay};

inline const QChar degreeChar(0x00B0);
inline const QString UnitStrU;
inline const QString UnitStrLogMag = QStringLiteral("dB");
inline const QString UnitStrPhaseRad = QStringLiteral("rad");
inline const QString UnitStrPhaseDeg = QString(degreeChar);
inline const QString UnitStrGroupDelay = QStringLiteral("ns");

// Trace and trace-memory names of the equation language (TR3, tr3_MEM).
inline const QRegularExpression regexTrace(QStringLiteral("(T|t)(R|r)(\\d+)"));
inline const QRegularExpression regexTraceMem(QStringLiteral("(T|t)(R|r)(\\d+)_(M|m)(E|e)(M|m)"));

// System reference impedance in ohms; the main window changes it.
extern double gSystemZ0;

// ---------------------------------------------------------------------------
// Records

enum { kNumMarkers = 16, kRefMarker = 15 };

struct VNAMarker {
    bool Enabled = false;
    int Index = 0;   // point of the trace the marker sits on
    double F = 1e9;  // Hz
    double T = 0.0;  // s
    double X = 1e9;  // displayed x; real part of the reflection in the Smith formats
    double Y = 0.0;  // displayed y; imaginary part in the Smith formats
    bool TimeMarker = false;
    bool Fixed = false;
    bool Delta = false;
    double Threshold = -100.0;
    double Excursion = 3.0;
    VNAMarkerTrackingFunction Tracking = VNAMarkerTrackingFunctionOff;

    void SavePreset(ApplicationSettings& s) const;
    void LoadPreset(ApplicationSettings& s);
};

struct VNATransformSettings {
    VNATransformType Type = VNATransformTypeBandpass;
    VNATransformWindow Window = VNATransformWindowNormal;
    double WindowBeta = 6.0; // Kaiser beta of the custom window
    VNATransformMarkerMode MarkerMode = VNATransformMarkerModeAuto;
    VNATransformUnits Units = VNATransformUnitsTime;
    double VelocityF = 1.0;
    bool AutoScale = true;
    double Start = -4e-8; // s
    double Stop = 4e-8;   // s
};

struct VNAGateSettings {
    bool Enabled = false;
    VNAGateType Type = VNAGateTypeBandpass;
    VNAGateShape Shape = VNAGateShapeNormal;
    double Start = -4e-8; // s
    double Stop = 4e-8;   // s
};

struct VNALimitRange {
    VNALimitType type = VNALimitTypeMax;
    double startFreq = 0.0;
    double stopFreq = 4e10;
    double startOffset = 0.0;
    double stopOffset = 0.0;
};

struct VNARippleLimitRange {
    VNARippleLimitType type = VNARippleLimitTypeAbsolute;
    double startFreq = 0.0;
    double stopFreq = 4e10;
    double maxRipple = 0.0;
};

struct VNARippleMeas {
    double min = 0.0;
    double max = 0.0;
    bool pass = false;
};

// One scale set: the value at the reference line, the value of one division and
// the reference line's position in divisions below the top of ten divisions.
struct VNATraceScale {
    double Ref = 0.0;
    double Div = 1.0;
    double RefPos = 0.0;
};

// The scale sets of a trace; the Smith formats share one, Real and Imag another.
enum VNATraceScaleEntry : int {
    ScaleEntryLinMag = 0,
    ScaleEntryLogMag,
    ScaleEntryPhaseRad,
    ScaleEntryPhaseDeg,
    ScaleEntryUnwrappedPhase,
    ScaleEntrySWR,
    ScaleEntrySmith,
    ScaleEntryReal,
    ScaleEntryGrpDly,
    ScaleEntryCount
};

// ---------------------------------------------------------------------------
// Texts

const char* VNATraceFormatToTruncStr(VNATraceFormat f);
const char* VNATraceMeasToStr(VNATraceMeas m);
bool VNATraceIsPort1(VNATraceMeas m);
QString VNAPowerToString(VNAPowerConfig p);
QString VNATraceMathToString(VNATraceMathOp op);
// The limit and ripple words are stored in table files: never translated.
QString VNALimitTypeToString(VNALimitType t);
VNALimitType StringToVNALimitType(const QString& s);
QString VNARippleLimitTypeToString(VNARippleLimitType t);
VNARippleLimitType StringToVNARippleLimitType(const QString& s);
QString GetUnitString(VNATraceFormat f);
QString GetMarkerPosString(double value, VNATraceFormat f);
QString GetMarkerPosString(const VNAMarker& m, VNATraceFormat f);
double GetFormatResolution(VNATraceFormat f);
QString GetOhmString(double v);
QString GetSiemensString(double v);
QString GetCapacitanceString(double v);

// The scale set a format uses; -1 for a value that is not a format.
int ScaleEntryForFormat(VNATraceFormat f);

// ---------------------------------------------------------------------------
// The trace

class VNATrace {
public:
    VNATrace();
    // A copy has its own table mutexes and selects its own scale set.
    VNATrace(const VNATrace& o);
    VNATrace& operator=(const VNATrace& o);
    ~VNATrace() = default;

    // A number no other trace object of this run has had, taken at
    // construction and copy and kept by assignment; never saved. A slot that
    // is asked for again after a nested event loop compares it, because a
    // new trace can reuse the old one's address.
    quint64 CreationNumber() const { return m_creationNumber; }

    void SetChannel(int ch);
    void SetPlot(int plot);
    void SetMeas(VNATraceMeas meas);
    void SetFormat(VNATraceFormat f);
    void SetHold(VNATraceHold hold);
    void HoldRestart() { HoldRestartFlag = true; }
    void SetSmoothing(bool on);

    // The scale set of the current format.
    VNATraceScale& CurrentScale() { return Scales[size_t(m_scaleEntry)]; }
    const VNATraceScale& CurrentScale() const { return Scales[size_t(m_scaleEntry)]; }
    int CurrentScaleEntry() const { return m_scaleEntry; }
    void SetDiv(double div);
    void LoadDefaultScale();
    static VNATraceScale DefaultScale(int entry);

    void ClearMathMemory();
    QString GetNameString() const;
    QString GetRefDivString() const;

    void SavePreset(ApplicationSettings& s) const;
    void LoadPreset(ApplicationSettings& s);
    // Writes the displayed data as text; false when nothing was written.
    bool Export(const QString& path) const;

    // Markers
    int GetActiveMarkerIndex() const { return SelectedMarker; }
    bool RefMarkerSelected() const { return SelectedMarker == kRefMarker; }
    VNAMarker* GetActiveMarker() { return GetMarker(SelectedMarker); }
    const VNAMarker* GetActiveMarker() const { return GetMarker(SelectedMarker); }
    VNAMarker* GetMarker(int i);
    const VNAMarker* GetMarker(int i) const;
    VNAMarker* GetReferenceMarker() { return &Markers[kRefMarker]; }
    const VNAMarker* GetReferenceMarker() const { return &Markers[kRefMarker]; }
    int GetNextInactiveMarker() const;
    void DisableDeltaMarkers();
    void DisableAllMarkers();
    int GetMarkerIndex(double pos, bool& ok) const;
    QPointF GetMarkerPos(int i, bool& ok) const;
    QPointF GetMarkerPos(double x, int& index, bool& ok) const;
    QPointF GetMarkerPos(double x, bool& ok) const;

    // Per-sweep processing
    void SetTrace(const QVector<double>& newX, const QVector<double>& newY);
    // The same, exchanging arrays where SetTrace would copy them: newX and
    // newY come back with the trace's earlier arrays or, when the trace
    // holds its maximum or minimum, the new values.
    void TakeTrace(QVector<double>& newX, QVector<double>& newY);
    void SmoothTrace();
    TraceStats GetStatistics(const QVector<double>& xAxis) const;

    // Searches
    QPointF GetMarkerMin(bool& ok, int& index) const;
    QPointF GetMarkerPeak(bool& ok, int& index) const;
    void MarkerPeakLeft(int marker);
    void MarkerPeakRight(int marker);
    void MarkerPeakNext(int marker);
    void UpdateMarkers();
    void PerformBandwidthSearch();
    void AutoScale();

    bool IsSmithFormat() const { return Format == VNATraceFormatSmithRX || Format == VNATraceFormatSmithGB; }
    // x and y are both filled and of one length.
    bool HasConsistentData() const { return !x.isEmpty() && x.size() == y.size(); }

    // Displayed data: x in Hz (or the transform's time axis), y in the format's
    // unit; in the Smith formats the real and imaginary parts.
    QVector<double> x;
    QVector<double> y;
    QVector<double> memX;
    QVector<double> memY;

    QString Name;
    bool UseName = false;
    bool HasMem = false;
    VNATraceMathOp MathOp = VNATraceMathOpOff;
    bool MathInterpolate = true;
    bool ShowMemTrace = false;
    SParameters Mem;
    double MemStart = 0.0; // Hz, the channel's when the memory was stored
    double MemStop = 0.0;
    bool SmoothEnabled = false;
    double SmoothPercent = 1.0;
    double ElecDelay = 0.0; // s
    bool EquationEnabled = false;
    QString EquationString;
    bool EquationValid = false;
    bool StatsEnabled = false;
    bool StatsAutoRange = true;
    double StatsRangeStart = 0.0;
    double StatsRangeStop = 4e10;
    TraceStats Stats;
    double OffsetMag = 0.0;      // dB
    double OffsetMagSlope = 0.0; // dB per GHz
    double OffsetPhase = 0.0;    // degrees
    bool BWSearchEnabled = false;
    double BWSearchLimit = -3.0; // dB below the peak
    bool BWSearchTracking = false;
    bool BWFound = false;
    double BWPeakX = 0.0;
    double BWPeakY = 0.0;
    double BWLowerX = 0.0;
    double BWLowerY = 0.0;
    double BWUpperX = 0.0;
    double BWUpperY = 0.0;
    int Channel = 0;
    int Plot = 0;
    VNATraceMeas Meas = VNATraceMeasS11;
    VNATraceFormat Format = VNATraceFormatLogMag;
    VNATraceHold HoldType = VNATraceHoldOff;
    // The next SetTrace takes its data as they are instead of holding.
    bool HoldRestartFlag = true;
    QString RefUnit;
    QString DivUnit;
    std::array<VNATraceScale, ScaleEntryCount> Scales;

    bool LimitTest = false;
    bool LimitShow = true;
    bool LimitSound = false;
    // Guards LimitRanges: taken by every writer and by readers on other threads.
    mutable QMutex LimitMutex;
    QVector<VNALimitRange> LimitRanges;
    bool LimitPass = true;
    bool RippleLimitTest = false;
    bool RippleLimitShow = true;
    // Guards RippleLimitRanges and RippleMeas.
    mutable QMutex RippleMutex;
    QVector<VNARippleLimitRange> RippleLimitRanges;
    QVector<VNARippleMeas> RippleMeas; // one per ripple row
    bool RipplePass = false;

    bool TransformEnabled = false;
    VNATransformSettings Transform;
    VNAGateSettings Gate;

    int SelectedMarker = 0;
    std::array<VNAMarker, kNumMarkers> Markers;

    // Calibration-set viewer; not saved.
    bool CalSetViewerEnabled = false;
    CalSetViewerDisplay CalSetDisplay = CalSetViewerStandards;
    CalSetStdTerm CalSetStd = CalSetStdS11Short;
    CalSetErrTerm CalSetErr = CalSetErrFwdDirectivity;

private:
    void CopySettings(const VNATrace& o);
    bool MarkerSlotValid(int marker) const { return marker >= 0 && marker < kNumMarkers; }
    void MoveMarkerTo(VNAMarker& m, int index);
    // The marker's point lies within the displayed data.
    bool IndexValid(int i) const { return HasConsistentData() && i >= 0 && i < x.size(); }

    int m_scaleEntry = ScaleEntryLogMag;
    quint64 m_creationNumber;
};
