// The trace record: defaults, scales, names, copies, presets, export and the
// addressing of its markers.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "application_settings.h"
#include "vna_meas.h"

namespace {

// kPi / 5 is the radian form of 36 degrees, so the two wrapped-phase rows in the scale table
// describe the same division.
constexpr double kPi = 3.141592653589793;

// Each value is computed from its index, not by repeated addition, so rounding errors do not pile
// up along the ramp. Ramp(201, 1e9, 1e7) ends at 1e9 + 200 * 1e7 = 3e9; n = 0 gives an empty
// vector.
QVector<double> Ramp(int n, double start, double step)
{
    QVector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = start + i * step;
    return v;
}

// A file that cannot be opened gives a null string, so a missing export shows up as a failed
// comparison instead of stopping the test. The file is opened without the Text flag, so line
// endings reach the comparison as they were written.
QString ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// GoogleTest builds a new fixture object for each test, so each one gets its own temporary folder,
// which QTemporaryDir removes at the end. File names therefore cannot clash between tests.
class TraceFile : public ::testing::Test {
protected:
    // Only joins names and creates nothing on disk, which lets a test name a folder that does not
    // exist.
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

// ---------------------------------------------------------------------------
// Defaults, scales and names

TEST(Trace, NewTraceDefaults)
{
    VNATrace t;
    EXPECT_EQ(t.Meas, VNATraceMeasS11);
    EXPECT_EQ(t.Format, VNATraceFormatLogMag);
    EXPECT_EQ(t.CurrentScaleEntry(), ScaleEntryLogMag);
    EXPECT_EQ(t.CurrentScale().Ref, 20.0);
    EXPECT_EQ(t.CurrentScale().Div, 10.0);
    EXPECT_EQ(t.CurrentScale().RefPos, 0.0);
    EXPECT_EQ(t.RefUnit, "dB");
    EXPECT_EQ(t.DivUnit, "dB");
    EXPECT_EQ(t.GetRefDivString(), "20.00dB / 10.00dB");
    EXPECT_TRUE(t.HoldRestartFlag);
    EXPECT_EQ(t.GetNameString(), "S11");
    EXPECT_TRUE(t.MathInterpolate);
    EXPECT_EQ(t.SmoothPercent, 1.0);
    EXPECT_EQ(t.StatsRangeStop, 4e10);
    EXPECT_EQ(t.BWSearchLimit, -3.0);
    EXPECT_TRUE(t.LimitShow);
    EXPECT_TRUE(t.LimitPass);
    // The two pass results start out differently: the limit result is true on a new trace, the
    // ripple result false.
    EXPECT_FALSE(t.RipplePass);
    EXPECT_EQ(t.Transform.WindowBeta, 6.0);
    EXPECT_EQ(t.Transform.Window, VNATransformWindowNormal);
    EXPECT_EQ(t.Transform.Start, -4e-8);
    EXPECT_EQ(t.Gate.Shape, VNAGateShapeNormal);
    EXPECT_EQ(t.Gate.Stop, 4e-8);
    EXPECT_EQ(t.SelectedMarker, 0);
    EXPECT_EQ(t.Markers[15].Threshold, -100.0);
    EXPECT_EQ(t.Markers[3].F, 1e9);
    EXPECT_FALSE(t.CalSetViewerEnabled);
    EXPECT_EQ(t.CalSetStd, 0);
}

TEST(Trace, FormatSelectsScaleSetAndUnits)
{
    // Each row gives the format, the scale set it must select, the unit text and the default Ref,
    // Div and RefPos. Two pairs share a set: SmithRX with SmithGB, and Real with Imag. PhaseDeg
    // and UnwrappedPhase have equal defaults but separate sets.
    const struct {
        VNATraceFormat f;
        int entry;
        QString unit;
        VNATraceScale def;
    } cases[] = {
        {VNATraceFormatLinMag, ScaleEntryLinMag, "", {1.5, 0.15, 0}},
        {VNATraceFormatLogMag, ScaleEntryLogMag, "dB", {20, 10, 0}},
        {VNATraceFormatPhaseRad, ScaleEntryPhaseRad, "rad", {0, kPi / 5, 5}},
        {VNATraceFormatPhaseDeg, ScaleEntryPhaseDeg, QString(QChar(0xB0)), {0, 36, 5}},
        {VNATraceFormatUnwrappedPhase, ScaleEntryUnwrappedPhase, QString(QChar(0xB0)), {0, 36, 5}},
        {VNATraceFormatSWR, ScaleEntrySWR, "", {11, 1, 0}},
        {VNATraceFormatSmithRX, ScaleEntrySmith, "", {1, 0.2, 0}},
        {VNATraceFormatSmithGB, ScaleEntrySmith, "", {1, 0.2, 0}},
        {VNATraceFormatReal, ScaleEntryReal, "", {0, 0.4, 5}},
        {VNATraceFormatImag, ScaleEntryReal, "", {0, 0.4, 5}},
        {VNATraceFormatGroupDelay, ScaleEntryGrpDly, "ns", {0, 0.4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        // A new trace per row means the scale values come from the defaults and not from an
        // earlier row.
        VNATrace t;
        // A new trace starts with the flag set, so it must be cleared here or the check after
        // SetFormat would prove nothing.
        t.HoldRestartFlag = false;
        t.SetFormat(c.f);
        EXPECT_TRUE(t.HoldRestartFlag);
        EXPECT_EQ(t.CurrentScaleEntry(), c.entry);
        EXPECT_EQ(t.RefUnit, c.unit);
        EXPECT_EQ(t.DivUnit, c.unit);
        EXPECT_DOUBLE_EQ(t.CurrentScale().Ref, c.def.Ref);
        EXPECT_DOUBLE_EQ(t.CurrentScale().Div, c.def.Div);
        EXPECT_DOUBLE_EQ(t.CurrentScale().RefPos, c.def.RefPos);
    }
}

TEST(Trace, SharedScaleSetsAndDefaults)
{
    VNATrace t;
    t.SetFormat(VNATraceFormatSmithRX);
    // The division is set under one Smith format and read back under the other, which works
    // because both select ScaleEntrySmith.
    t.SetDiv(0.5);
    t.SetFormat(VNATraceFormatSmithGB);
    EXPECT_EQ(t.CurrentScale().Div, 0.5);

    t.SetFormat(VNATraceFormatReal);
    t.CurrentScale().Ref = 3;
    t.SetDiv(-5); // negative divisions are stored
    t.SetDiv(0);  // zero is ignored
    t.SetFormat(VNATraceFormatImag);
    EXPECT_EQ(t.CurrentScale().Ref, 3);
    EXPECT_EQ(t.CurrentScale().Div, -5);
    // Called while Imag is selected, yet it resets what Real shows too, since both read the same
    // set.
    t.LoadDefaultScale();
    t.SetFormat(VNATraceFormatReal);
    EXPECT_EQ(t.CurrentScale().Ref, 0);
    EXPECT_EQ(t.CurrentScale().Div, 0.4);
    EXPECT_EQ(t.CurrentScale().RefPos, 5);
    // Other sets are untouched by a default load.
    t.SetFormat(VNATraceFormatSmithRX);
    EXPECT_EQ(t.CurrentScale().Div, 0.5);

    // A value that is not a format keeps the selection and unit texts.
    t.SetFormat(VNATraceFormatLogMag);
    // Selecting LogMag just before fixes what must be kept: Format takes the value 11, while the
    // scale set and units remain those of LogMag.
    t.SetFormat(VNATraceFormat(11));
    EXPECT_EQ(t.Format, 11);
    EXPECT_EQ(t.CurrentScaleEntry(), ScaleEntryLogMag);
    EXPECT_EQ(t.RefUnit, "dB");
    // SetDiv still reaches the LogMag set that stayed selected. The 7 then survives the default
    // load instead of returning to 10, so the load goes by Format and not by the set in use.
    t.SetDiv(7);
    t.LoadDefaultScale(); // nothing for a non-format
    EXPECT_EQ(t.CurrentScale().Div, 7);
}

TEST(Trace, HoldRestartTriggers)
{
    VNATrace t;
    // Clears the flag, runs one change and reports whether that change set it again. Without the
    // clearing, the first trigger would make all later results true.
    const auto restarts = [&](auto change) {
        t.HoldRestartFlag = false;
        change();
        return t.HoldRestartFlag;
    };
    // Setting the channel to the value it already has still counts as a restart.
    EXPECT_TRUE(restarts([&] { t.SetChannel(t.Channel); }));
    // Moving the trace to another plot keeps the held data; the check of Plot at the end shows
    // that the call did take effect.
    EXPECT_FALSE(restarts([&] { t.SetPlot(3); }));
    EXPECT_TRUE(restarts([&] { t.SetMeas(VNATraceMeasS21); }));
    EXPECT_TRUE(restarts([&] { t.SetHold(VNATraceHoldMax); }));
    EXPECT_TRUE(restarts([&] { t.SetSmoothing(true); }));
    EXPECT_TRUE(restarts([&] { t.HoldRestart(); }));
    EXPECT_EQ(t.Plot, 3);
}

TEST(Trace, NamesFromOneTable)
{
    // The rows follow the order of precedence: a user name wins over an equation, and an equation
    // wins over the measurement. EquationValid matters only while the equation is enabled, so the
    // S21 row with an invalid one still gives its plain name.
    const struct {
        bool useName;
        bool eqEnabled;
        bool eqValid;
        VNATraceMeas meas;
        const char* equation;
        const char* name;
    } cases[] = {
        {true, true, true, VNATraceMeasS21, "S11*2", "Mine"},
        {false, false, true, VNATraceMeasS11, "S11*2", "S11"},
        {false, false, false, VNATraceMeasS21, "", "S21"},
        {false, false, false, VNATraceMeasS12, "", "S12"},
        {false, false, false, VNATraceMeasS22, "", "S22"},
        {false, false, false, VNATraceMeas(9), "", ""},
        {false, true, true, VNATraceMeasS11, "0123456789abcdef", "Eq=0123456789abcdef"},
        {false, true, true, VNATraceMeasS11, "0123456789abcdefg", "Eq=0123456789abcdef.."},
        {false, true, false, VNATraceMeasS11, "S11/", "Eqn Err"},
    };
    for (const auto& c : cases) {
        VNATrace t;
        // Set for every row, so the rows with UseName off also show that a stored name is ignored
        // until it is switched on.
        t.Name = "Mine";
        t.UseName = c.useName;
        t.EquationEnabled = c.eqEnabled;
        t.EquationValid = c.eqValid;
        // An equation of 16 characters appears whole after "Eq=". With 17, the first 16 are kept
        // and ".." is added, so the "g" is dropped.
        t.EquationString = c.equation;
        t.Meas = c.meas;
        EXPECT_EQ(t.GetNameString(), c.name) << c.name;
    }
}

TEST(Trace, CaptionPrintsNegativeZeroAsZero)
{
    VNATrace t;
    // Written straight into the scale set. Ordinary number formatting would keep the sign and
    // print "-0.00".
    t.CurrentScale().Ref = -0.0;
    t.SetDiv(0.2);
    EXPECT_EQ(t.GetRefDivString(), "0.00dB / 0.20dB");
}

TEST(Trace, ClearMathMemory)
{
    // Every field is first moved away from its cleared state, so that each check below depends on
    // ClearMathMemory.
    VNATrace t;
    t.HasMem = true;
    t.MathOp = VNATraceMathOpDivide;
    t.Mem.Resize(5);
    t.MemStart = 1e6;
    t.MemStop = 2e6;
    t.ClearMathMemory();
    EXPECT_FALSE(t.HasMem);
    EXPECT_EQ(t.MathOp, VNATraceMathOpOff);
    EXPECT_EQ(t.Mem.Size(), 0);
    EXPECT_EQ(t.MemStart, 0.0);
    EXPECT_EQ(t.MemStop, 0.0);
}

// ---------------------------------------------------------------------------
// Copies and presets

// A trace with every saved setting away from its default.
void FillSavedSettings(VNATrace& t)
{
    t.Name = "Filter";
    t.UseName = true;
    t.HasMem = true;
    t.MathOp = VNATraceMathOpSubtract;
    t.MathInterpolate = false;
    t.ShowMemTrace = true;
    t.Mem.Resize(3);
    // The values are sums of powers of two, which single precision holds exactly. A value such as
    // 0.1 would come back slightly changed and break the exact comparison of the memory.
    for (int i = 0; i < 3; ++i) {
        t.Mem.S11[i] = {0.5 + i, -0.25};
        t.Mem.S21[i] = {0.125, 1.0 * i};
        t.Mem.S12[i] = {-1.0, 0.5 * i};
        t.Mem.S22[i] = {0.0, 0.75};
    }
    t.MemStart = 1e6;
    t.MemStop = 3e6;
    t.SmoothEnabled = true;
    t.SmoothPercent = 7.5;
    t.ElecDelay = 1.25e-9;
    t.EquationEnabled = true;
    t.EquationString = "S21/S11";
    t.StatsEnabled = true;
    t.StatsAutoRange = false;
    t.StatsRangeStart = 1.5e6;
    t.StatsRangeStop = 2.5e6;
    t.OffsetMag = 1.5;
    t.OffsetMagSlope = -0.25;
    t.OffsetPhase = 12.5;
    t.BWSearchEnabled = true;
    t.BWSearchLimit = -6;
    t.BWSearchTracking = true;
    t.Channel = 3;
    t.Plot = 5;
    t.Meas = VNATraceMeasS12;
    // Goes through SetFormat instead of writing Format, because the call also selects the scale
    // set and unit texts that ExpectSavedSettingsEqual compares.
    t.SetFormat(VNATraceFormatPhaseDeg);
    t.HoldType = VNATraceHoldMin;
    // Each set gets its own Ref and Div, so exchanged sets would be noticed: entry 0 gets -1 and
    // 0.125, entry 1 gets -0.5 and 0.25. No Div is zero, which the copy test needs when it triples
    // one.
    for (int i = 0; i < ScaleEntryCount; ++i)
        t.Scales[size_t(i)] = {0.5 * i - 1, 0.125 * (i + 1), double(i % 10)};
    t.LimitShow = false;
    t.LimitTest = true;
    t.LimitSound = true;
    // Other tests count on these three rows, both in the copy checks and in the array size read
    // from the file.
    t.LimitRanges = {{VNALimitTypeMin, 1e6, 2e6, -10, -20},
                     {VNALimitTypeMax, 2e6, 3e6, 1.5, 2.5},
                     {VNALimitTypeOff, 0, 4e10, 0.25, 0.75}};
    t.RippleLimitShow = false;
    t.RippleLimitTest = true;
    t.RippleLimitRanges = {{VNARippleLimitTypeMargin, 1e6, 1.5e6, 0.5}, {VNARippleLimitTypeAbsolute, 2e6, 3e6, 1.0}};
    // One result per ripple range. The results are not saved themselves, so after a load only
    // their number can be expected to match.
    t.RippleMeas = {{1, 2, true}, {3, 4, true}};
    t.TransformEnabled = true;
    t.Transform = {VNATransformTypeLowpassStep, VNATransformWindowCustom, 3.5, VNATransformMarkerModeTransmission,
                   VNATransformUnitsFeet, 0.66, false, -1e-9, 2e-9};
    t.Gate = {true, VNAGateTypeNotch, VNAGateShapeWide, -2e-9, 3e-9};
    // The last slot, which is the reference marker, so the highest valid selection takes part in
    // the round trip.
    t.SelectedMarker = 15;
    // The four flags use different divisors so that their patterns differ between slots: marker 0
    // has all of them on, marker 1 has none, and marker 6 has only Enabled and TimeMarker. A flag
    // read from the wrong key or slot then shows.
    for (int i = 0; i < kNumMarkers; ++i) {
        VNAMarker& m = t.Markers[size_t(i)];
        m.Enabled = i % 2 == 0;
        // Offset by 10 so that the stored Index cannot be mistaken for the slot number.
        m.Index = 10 + i;
        m.F = 1e6 + i;
        m.T = 1e-9 * i;
        m.X = 2e6 + i;
        m.Y = -0.5 * i;
        m.TimeMarker = i % 3 == 0;
        m.Fixed = i % 4 == 0;
        m.Delta = i % 5 == 0;
        m.Threshold = -50 + i;
        m.Excursion = 1 + 0.5 * i;
        m.Tracking = i % 2 ? VNAMarkerTrackingFunctionMax : VNAMarkerTrackingFunctionOff;
    }
}

// Uses only non-fatal checks, so one run reports every field that differs. The message does not
// name the slot unless the caller adds a SCOPED_TRACE.
void ExpectMarkersEqual(const VNAMarker& a, const VNAMarker& b)
{
    EXPECT_EQ(a.Enabled, b.Enabled);
    EXPECT_EQ(a.Index, b.Index);
    EXPECT_EQ(a.F, b.F);
    EXPECT_EQ(a.T, b.T);
    EXPECT_EQ(a.X, b.X);
    EXPECT_EQ(a.Y, b.Y);
    EXPECT_EQ(a.TimeMarker, b.TimeMarker);
    EXPECT_EQ(a.Fixed, b.Fixed);
    EXPECT_EQ(a.Delta, b.Delta);
    EXPECT_EQ(a.Threshold, b.Threshold);
    EXPECT_EQ(a.Excursion, b.Excursion);
    EXPECT_EQ(a.Tracking, b.Tracking);
}

// Every saved field; the memory exactly, since the fixture is single-precision clean.
void ExpectSavedSettingsEqual(const VNATrace& a, const VNATrace& b)
{
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.UseName, b.UseName);
    EXPECT_EQ(a.HasMem, b.HasMem);
    EXPECT_EQ(a.MathOp, b.MathOp);
    EXPECT_EQ(a.MathInterpolate, b.MathInterpolate);
    EXPECT_EQ(a.ShowMemTrace, b.ShowMemTrace);
    EXPECT_EQ(a.Mem.S11, b.Mem.S11);
    EXPECT_EQ(a.Mem.S21, b.Mem.S21);
    EXPECT_EQ(a.Mem.S12, b.Mem.S12);
    EXPECT_EQ(a.Mem.S22, b.Mem.S22);
    EXPECT_EQ(a.MemStart, b.MemStart);
    EXPECT_EQ(a.MemStop, b.MemStop);
    EXPECT_EQ(a.SmoothEnabled, b.SmoothEnabled);
    EXPECT_EQ(a.SmoothPercent, b.SmoothPercent);
    EXPECT_EQ(a.ElecDelay, b.ElecDelay);
    EXPECT_EQ(a.EquationEnabled, b.EquationEnabled);
    EXPECT_EQ(a.EquationString, b.EquationString);
    EXPECT_EQ(a.StatsEnabled, b.StatsEnabled);
    EXPECT_EQ(a.StatsAutoRange, b.StatsAutoRange);
    EXPECT_EQ(a.StatsRangeStart, b.StatsRangeStart);
    EXPECT_EQ(a.StatsRangeStop, b.StatsRangeStop);
    EXPECT_EQ(a.OffsetMag, b.OffsetMag);
    EXPECT_EQ(a.OffsetMagSlope, b.OffsetMagSlope);
    EXPECT_EQ(a.OffsetPhase, b.OffsetPhase);
    EXPECT_EQ(a.BWSearchEnabled, b.BWSearchEnabled);
    EXPECT_EQ(a.BWSearchLimit, b.BWSearchLimit);
    EXPECT_EQ(a.BWSearchTracking, b.BWSearchTracking);
    EXPECT_EQ(a.Channel, b.Channel);
    EXPECT_EQ(a.Plot, b.Plot);
    EXPECT_EQ(a.Meas, b.Meas);
    EXPECT_EQ(a.Format, b.Format);
    EXPECT_EQ(a.HoldType, b.HoldType);
    // Comparing Format alone is not enough: the other trace must also have selected the same scale
    // set and units, as SetFormat does in the fixture.
    EXPECT_EQ(a.CurrentScaleEntry(), b.CurrentScaleEntry());
    EXPECT_EQ(a.RefUnit, b.RefUnit);
    EXPECT_EQ(a.DivUnit, b.DivUnit);
    for (int i = 0; i < ScaleEntryCount; ++i) {
        EXPECT_EQ(a.Scales[size_t(i)].Ref, b.Scales[size_t(i)].Ref) << i;
        EXPECT_EQ(a.Scales[size_t(i)].Div, b.Scales[size_t(i)].Div) << i;
        EXPECT_EQ(a.Scales[size_t(i)].RefPos, b.Scales[size_t(i)].RefPos) << i;
    }
    EXPECT_EQ(a.LimitShow, b.LimitShow);
    EXPECT_EQ(a.LimitTest, b.LimitTest);
    EXPECT_EQ(a.LimitSound, b.LimitSound);
    // Must be an ASSERT, since the loop indexes both tables by the size of the first. It leaves
    // only this helper: the remaining fields go unchecked, but the calling test carries on.
    ASSERT_EQ(a.LimitRanges.size(), b.LimitRanges.size());
    for (int i = 0; i < a.LimitRanges.size(); ++i) {
        EXPECT_EQ(a.LimitRanges[i].type, b.LimitRanges[i].type);
        EXPECT_EQ(a.LimitRanges[i].startFreq, b.LimitRanges[i].startFreq);
        EXPECT_EQ(a.LimitRanges[i].stopFreq, b.LimitRanges[i].stopFreq);
        EXPECT_EQ(a.LimitRanges[i].startOffset, b.LimitRanges[i].startOffset);
        EXPECT_EQ(a.LimitRanges[i].stopOffset, b.LimitRanges[i].stopOffset);
    }
    EXPECT_EQ(a.RippleLimitShow, b.RippleLimitShow);
    EXPECT_EQ(a.RippleLimitTest, b.RippleLimitTest);
    // RippleMeas is not compared here because it holds results and not saved settings; the tests
    // check its size themselves.
    ASSERT_EQ(a.RippleLimitRanges.size(), b.RippleLimitRanges.size());
    for (int i = 0; i < a.RippleLimitRanges.size(); ++i) {
        EXPECT_EQ(a.RippleLimitRanges[i].type, b.RippleLimitRanges[i].type);
        EXPECT_EQ(a.RippleLimitRanges[i].startFreq, b.RippleLimitRanges[i].startFreq);
        EXPECT_EQ(a.RippleLimitRanges[i].stopFreq, b.RippleLimitRanges[i].stopFreq);
        EXPECT_EQ(a.RippleLimitRanges[i].maxRipple, b.RippleLimitRanges[i].maxRipple);
    }
    EXPECT_EQ(a.TransformEnabled, b.TransformEnabled);
    EXPECT_EQ(a.Transform.Type, b.Transform.Type);
    EXPECT_EQ(a.Transform.Window, b.Transform.Window);
    EXPECT_EQ(a.Transform.WindowBeta, b.Transform.WindowBeta);
    EXPECT_EQ(a.Transform.MarkerMode, b.Transform.MarkerMode);
    EXPECT_EQ(a.Transform.Units, b.Transform.Units);
    EXPECT_EQ(a.Transform.VelocityF, b.Transform.VelocityF);
    EXPECT_EQ(a.Transform.AutoScale, b.Transform.AutoScale);
    EXPECT_EQ(a.Transform.Start, b.Transform.Start);
    EXPECT_EQ(a.Transform.Stop, b.Transform.Stop);
    EXPECT_EQ(a.Gate.Enabled, b.Gate.Enabled);
    EXPECT_EQ(a.Gate.Type, b.Gate.Type);
    EXPECT_EQ(a.Gate.Shape, b.Gate.Shape);
    EXPECT_EQ(a.Gate.Start, b.Gate.Start);
    EXPECT_EQ(a.Gate.Stop, b.Gate.Stop);
    EXPECT_EQ(a.SelectedMarker, b.SelectedMarker);
    for (int i = 0; i < kNumMarkers; ++i) {
        SCOPED_TRACE(i);
        ExpectMarkersEqual(a.Markers[size_t(i)], b.Markers[size_t(i)]);
    }
}

TEST(Trace, CopyHoldsEverythingAndOwnsItsScale)
{
    // Held by pointer so that the source can be destroyed halfway through the test while its
    // copies live on.
    auto source = std::make_unique<VNATrace>();
    FillSavedSettings(*source);
    // From here on the fields are ones that ExpectSavedSettingsEqual does not cover. A copy must
    // carry them as well, so they are checked separately below.
    source->x = {1, 2, 3};
    source->y = {4, 5, 6};
    source->CalSetViewerEnabled = true;
    source->CalSetDisplay = CalSetViewerErrorTerms;
    source->CalSetErr = CalSetErrRevIsolation;
    source->BWFound = true;
    source->BWLowerX = 7;
    source->Stats = {true, 1, 2, 3, 4};

    VNATrace copy(*source);
    VNATrace assigned;
    // Read before the assignment, so that the number can be shown to survive it.
    const quint64 assignedNumber = assigned.CreationNumber();
    assigned = *source;
    // Each object keeps a number of its own, even where a copy took all else.
    EXPECT_EQ(assigned.CreationNumber(), assignedNumber);
    EXPECT_NE(copy.CreationNumber(), source->CreationNumber());
    EXPECT_NE(copy.CreationNumber(), assignedNumber);
    // Copy construction and assignment must give the same result, so both objects go through the
    // same checks.
    for (const VNATrace* t : {&copy, &assigned}) {
        ExpectSavedSettingsEqual(*source, *t);
        EXPECT_EQ(t->x, source->x);
        EXPECT_EQ(t->y, source->y);
        EXPECT_EQ(t->RippleMeas.size(), 2);
        EXPECT_TRUE(t->CalSetViewerEnabled);
        EXPECT_EQ(t->CalSetErr, CalSetErrRevIsolation);
        EXPECT_TRUE(t->BWFound);
        EXPECT_EQ(t->BWLowerX, 7);
        EXPECT_TRUE(t->Stats.valid);
        EXPECT_EQ(t->Stats.stdDev, 4);
    }

    // The source's scale changes; the copy's does not, and outlives the source.
    const double div = copy.CurrentScale().Div;
    // The fixture gives each set a Div of at least 0.125, so the tripled value is sure to differ
    // from the original.
    source->SetDiv(div * 3);
    EXPECT_EQ(copy.CurrentScale().Div, div);
    // With the source gone, a copy still pointing into the source's scales would write to freed
    // memory in the SetDiv below. The last check shows that the two copies do not share a scale
    // with each other either.
    source.reset();
    copy.SetDiv(42);
    EXPECT_EQ(copy.CurrentScale().Div, 42);
    EXPECT_EQ(assigned.CurrentScale().Div, div);

    // Self-assignment takes no lock twice and changes nothing.
    VNATrace& self = assigned;
    // The reference is there because a plain assigned = assigned draws compiler warnings. An
    // assignment that emptied the tables before reading them would leave 0 rows instead of 3.
    assigned = self;
    EXPECT_EQ(assigned.LimitRanges.size(), 3);
}

TEST_F(TraceFile, PresetRoundTripInAnArrayElement)
{
    VNATrace saved;
    FillSavedSettings(saved);
    const QString path = Path("state.ini");
    {
        // The inner block ends the writer's life before the file is opened again for reading.
        ApplicationSettings s(path);
        s.BeginWriteArray("Traces", -1);
        // Only index 1 is written, yet the read below expects a size of 2: the size follows the
        // highest index used, not the number of elements written.
        s.SetArrayIndex(1);
        saved.SavePreset(s);
        s.EndArray();
    }

    VNATrace loaded;
    // Cleared because a new trace starts with the flag set; the check after the load then shows
    // that LoadPreset sets it.
    loaded.HoldRestartFlag = false;
    {
        ApplicationSettings s(path);
        ASSERT_EQ(s.BeginReadArray("Traces"), 2);
        s.SetArrayIndex(1);
        loaded.LoadPreset(s);
        s.EndArray();
    }
    ExpectSavedSettingsEqual(saved, loaded);
    EXPECT_TRUE(loaded.HoldRestartFlag);
    EXPECT_EQ(loaded.RippleMeas.size(), 2); // results follow the table

    // The file itself: "Dif" for PhaseDeg, the stated array sizes.
    QSettings raw(path, QSettings::IniFormat);
    // Index 1 in the program is group 2 in the file, because QSettings numbers array elements from
    // 1. Reading the raw keys catches a wrong name used by both save and load, which the round
    // trip alone would let through.
    EXPECT_EQ(raw.value("Traces/2/PhaseDegDif").toDouble(), saved.Scales[ScaleEntryPhaseDeg].Div);
    EXPECT_FALSE(raw.contains("Traces/2/PhaseDegDiv"));
    EXPECT_EQ(raw.value("Traces/2/LimitRanges/size").toInt(), 3);
    EXPECT_EQ(raw.value("Traces/2/RippleLimitRanges/size").toInt(), 2);
    EXPECT_EQ(raw.value("Traces/2/Markers/size").toInt(), 16);
    // Group 16 is Markers[15], whose Excursion the fixture sets to 1 + 0.5 * 15 = 8.5.
    EXPECT_EQ(raw.value("Traces/2/Markers/16/Excursion").toDouble(), 1 + 0.5 * 15);
    EXPECT_EQ(raw.value("Traces/2/Transform/VelocityF").toDouble(), 0.66);
    EXPECT_EQ(raw.value("Traces/2/Gating/Shape").toInt(), 2);
    EXPECT_EQ(raw.value("Traces/2/MemStop").toDouble(), 3e6);
    // Not saved: displayed data, results and the viewer.
    EXPECT_FALSE(raw.contains("Traces/2/EquationValid"));
    EXPECT_FALSE(raw.contains("Traces/2/CalSetViewerEnabled"));
}

// The point count and both end frequencies must come back from the file closely enough for
// TraceMath to accept the memory against the sweep it was taken from, with interpolation off as
// well as on.
TEST_F(TraceFile, LoadedMemoryStillMatchesItsSweep)
{
    VNATrace saved;
    saved.HasMem = true;
    saved.Mem.Resize(201);
    saved.MemStart = 4e7;
    saved.MemStop = 4e10;
    const QString path = Path("mem.ini");
    {
        ApplicationSettings s(path);
        saved.SavePreset(s);
    }
    VNATrace loaded;
    {
        ApplicationSettings s(path);
        loaded.LoadPreset(s);
    }
    ASSERT_TRUE(loaded.HasMem);
    for (bool interpolate : {false, true}) {
        // Rebuilt for each pass, so the second does not start from data the first may have
        // changed.
        QVector<std::complex<double>> data(201, {1.0, 0.0});
        EXPECT_TRUE(TraceMath(data, 4e7, 4e10, loaded.Mem.GetSParam(loaded.Meas), loaded.MemStart, loaded.MemStop,
                              VNATraceMathOpSubtract, interpolate));
    }
}

TEST_F(TraceFile, PresetWithoutTablesAndFormat11)
{
    const QString path = Path("sparse.ini");
    {
        // The keys sit at the top level of the file because LoadPreset is called here outside any
        // array.
        QSettings raw(path, QSettings::IniFormat);
        raw.setValue("Format", 11);
        raw.setValue("SmoothPercent", 2.5);
        // There is no slot 99. The selection must end at slot 0 and not be clamped to the last
        // slot.
        raw.setValue("SelectedMarker", 99);
        raw.setValue("Markers/size", 2);
        raw.setValue("Markers/1/Enabled", true);
        raw.setValue("Markers/16/Delta", true); // beyond the stated size: read anyway
    }
    VNATrace t;
    // The tables start with one row each, so the checks below show that a missing table empties
    // them. Single fields behave the other way: Name is absent from the file too and keeps its
    // text.
    t.LimitRanges = {VNALimitRange()};
    t.RippleLimitRanges = {VNARippleLimitRange()};
    t.RippleMeas = {VNARippleMeas()};
    t.Name = "kept";
    t.Markers[3].Y = 12;
    {
        ApplicationSettings s(path);
        t.LoadPreset(s);
    }
    EXPECT_TRUE(t.LimitRanges.isEmpty());
    EXPECT_TRUE(t.RippleLimitRanges.isEmpty());
    EXPECT_TRUE(t.RippleMeas.isEmpty());
    EXPECT_EQ(t.Name, "kept"); // absent keys keep the field
    EXPECT_EQ(t.SmoothPercent, 2.5);
    EXPECT_EQ(t.SelectedMarker, 0);
    EXPECT_TRUE(t.Markers[0].Enabled);
    EXPECT_TRUE(t.Markers[15].Delta);
    EXPECT_EQ(t.Markers[3].Y, 12);
    // Format 11 stays stored; the LogMag set and units stay selected.
    EXPECT_EQ(t.Format, 11);
    EXPECT_EQ(t.CurrentScaleEntry(), ScaleEntryLogMag);
    EXPECT_EQ(t.RefUnit, "dB");
    EXPECT_EQ(t.GetRefDivString(), "20.00dB / 10.00dB");
    EXPECT_EQ(t.CurrentScale().Div, 10);
}

TEST_F(TraceFile, PresetWithoutMarkersKeepsThem)
{
    const QString path = Path("nomarkers.ini");
    {
        QSettings raw(path, QSettings::IniFormat);
        // The only key in the file. It differs from the fixture's channel 3, which proves that the
        // load ran even though no marker changed.
        raw.setValue("Channel", 2);
    }
    VNATrace t;
    FillSavedSettings(t);
    // LoadPreset changes the trace in place, so the expected markers come from a copy taken
    // beforehand.
    const VNATrace before(t);
    {
        ApplicationSettings s(path);
        t.LoadPreset(s);
    }
    for (int i = 0; i < kNumMarkers; ++i)
        ExpectMarkersEqual(before.Markers[size_t(i)], t.Markers[size_t(i)]);
    EXPECT_EQ(t.Channel, 2);
}

TEST_F(TraceFile, HugeArraySizesAreCapped)
{
    const QString path = Path("huge.ini");
    {
        QSettings raw(path, QSettings::IniFormat);
        raw.setValue("LimitRanges/size", 2000000000);
        raw.setValue("LimitRanges/2/Type", 1);
        raw.setValue("RippleLimitRanges/size", 999999999);
        // Group 16381 is row 16380, the last one under the cap, so its value shows that rows are
        // read right up to the limit.
        raw.setValue("LimitRanges/16381/StopOffset", 4.5);
    }
    VNATrace t;
    {
        ApplicationSettings s(path);
        t.LoadPreset(s);
    }
    // Must stop the test on failure, because row 16380 is indexed below.
    ASSERT_EQ(t.LimitRanges.size(), 16381);
    EXPECT_EQ(t.RippleLimitRanges.size(), 16381);
    // The results are sized from the capped table and not from the number stated in the file.
    EXPECT_EQ(t.RippleMeas.size(), 16381);
    EXPECT_EQ(t.LimitRanges[1].type, VNALimitTypeMin);
    EXPECT_EQ(t.LimitRanges[0].type, VNALimitTypeMax); // a default row
    EXPECT_EQ(t.LimitRanges[0].stopFreq, 4e10);
    EXPECT_EQ(t.LimitRanges[16380].stopOffset, 4.5);
}

// Table rows and markers the file lacks keep what they held; groups that
// are no element of the array ("0", "01", past the size) are not read.
TEST_F(TraceFile, ElementsTheFileLacksKeepTheirValues)
{
    const QString path = Path("partial.ini");
    {
        QSettings raw(path, QSettings::IniFormat);
        raw.setValue("LimitRanges/size", 4);
        raw.setValue("LimitRanges/2/StartOffset", -3);
        raw.setValue("LimitRanges/4/StartFreq", 8);
        // None of these may be read: "0" lies before the first element, "01" is not another
        // spelling of "1", and "5" is past the stated size of 4. A 9 appearing in a row would give
        // the mistake away.
        for (const char* other : {"0", "01", "5"})
            raw.setValue(QStringLiteral("LimitRanges/%1/StartFreq").arg(other), 9);
        // Here the file states no marker count at all, yet group 16 is still read into slot 15.
        raw.setValue("Markers/16/X", 4);
        for (const char* other : {"0", "02", "17"})
            raw.setValue(QStringLiteral("Markers/%1/X").arg(other), 9);
    }
    VNATrace t;
    FillSavedSettings(t);
    t.LimitRanges.resize(3);
    // The rows hold 1, 2 and 3, so a kept value can be told from the default, from the 8 and from
    // the stray 9s.
    for (int i = 0; i < 3; ++i)
        t.LimitRanges[i].startFreq = i + 1;
    const VNATrace before(t);
    {
        ApplicationSettings s(path);
        t.LoadPreset(s);
    }
    ASSERT_EQ(t.LimitRanges.size(), 4);
    // Rows 0 and 2 have no group in the file. Row 1 has only a StartOffset, so it takes the -3 and
    // keeps its own start frequency of 2.
    for (int i : {0, 2}) {
        EXPECT_EQ(t.LimitRanges[i].startFreq, i + 1) << i;
        EXPECT_EQ(t.LimitRanges[i].startOffset, before.LimitRanges[i].startOffset) << i;
    }
    EXPECT_EQ(t.LimitRanges[1].startFreq, 2);
    EXPECT_EQ(t.LimitRanges[1].startOffset, -3);
    EXPECT_EQ(t.LimitRanges[3].startFreq, 8);
    EXPECT_EQ(t.LimitRanges[3].stopFreq, VNALimitRange().stopFreq); // a new row
    // Keeping old rows applies only to a table the file has. This one is missing, so the fixture's
    // two rows are dropped.
    EXPECT_TRUE(t.RippleLimitRanges.isEmpty());
    // Slot 15 is left out because the file gives it a new X.
    for (int i = 0; i < kNumMarkers - 1; ++i)
        ExpectMarkersEqual(before.Markers[size_t(i)], t.Markers[size_t(i)]);
    EXPECT_EQ(t.Markers[15].X, 4);
}

TEST_F(TraceFile, ExportWritesShortestRoundTripNumbers)
{
    VNATrace t;
    // The second and third values need more than six significant digits; at that precision all
    // three would read 1e+09. The shortest form picks the exponent for 1e9 but writes 1000000100
    // in full, as that is shorter than 1.0000001e+09.
    t.x = {1e9, 1.0000001e9, 1.0000002e9};
    t.y = {-3.25, 0.1, -200};
    const QString path = Path("trace.txt");
    ASSERT_TRUE(t.Export(path));
    EXPECT_EQ(ReadAll(path).toStdString(), "Freq(Hz), dB\n1e+09, -3.25\n1000000100, 0.1\n1000000200, -200\n");

    t.TransformEnabled = true;
    t.SetFormat(VNATraceFormatPhaseDeg);
    t.x = {-1e-9};
    t.y = {45};
    // Exports to the same path again. The exact match below shows that the old content is replaced
    // and not added to, and that the degree sign is written as UTF-8, since ReadAll decodes it
    // that way.
    ASSERT_TRUE(t.Export(path));
    EXPECT_EQ(ReadAll(path), QString("Time(s), ") + QChar(0xB0) + "\n-1e-09, 45\n");

    // Lengths that differ: the existing file stays.
    t.y.clear();
    EXPECT_FALSE(t.Export(path));
    EXPECT_TRUE(ReadAll(path).startsWith("Time(s)"));

    // A folder that does not exist: nothing written, no crash.
    t.y = {1};
    // The single y value makes the lengths equal again, so the missing folder is the only reason
    // left for the export to fail.
    EXPECT_FALSE(t.Export(Path("missing/trace.txt")));
}

// ---------------------------------------------------------------------------
// Marker addressing

TEST(TraceMarkers, SlotsAndSelection)
{
    VNATrace t;
    // Index is set to the slot number, so each returned pointer tells which slot it refers to.
    for (int i = 0; i < kNumMarkers; ++i)
        t.Markers[size_t(i)].Index = i;
    EXPECT_EQ(t.GetMarker(16)->Index, 0);
    EXPECT_EQ(t.GetMarker(-1)->Index, 0);
    EXPECT_EQ(t.GetMarker(15)->Index, 15);
    EXPECT_EQ(t.GetReferenceMarker()->Index, 15);
    t.SelectedMarker = 15;
    EXPECT_TRUE(t.RefMarkerSelected());
    EXPECT_EQ(t.GetActiveMarker()->Index, 15);
    t.SelectedMarker = 40; // set by hand out of range: slot 0, never out of bounds
    EXPECT_EQ(t.GetActiveMarker()->Index, 0);

    EXPECT_EQ(t.GetNextInactiveMarker(), 0);
    // Enables slots 0 to 14 except 7, which leaves a single gap for the search to find.
    for (int i = 0; i < 15; ++i)
        t.Markers[size_t(i)].Enabled = i != 7;
    EXPECT_EQ(t.GetNextInactiveMarker(), 7);
    t.Markers[7].Enabled = true;
    EXPECT_EQ(t.GetNextInactiveMarker(), -1); // the reference marker is never offered
    // The reference marker is switched on as well, to show that both disable calls reach slot 15
    // even though the search for a free marker skips it.
    t.Markers[15].Enabled = true;
    t.Markers[4].Delta = t.Markers[15].Delta = true;
    t.DisableDeltaMarkers();
    t.DisableAllMarkers();
    for (const VNAMarker& m : t.Markers) {
        EXPECT_FALSE(m.Enabled);
        EXPECT_FALSE(m.Delta);
    }
}

TEST(TraceMarkers, IndexFromPlotPosition)
{
    VNATrace t;
    // Starts true so that the call on an empty trace has to clear it. The index is 0 there as
    // well, so ok is the only sign that there is no point.
    bool ok = true;
    EXPECT_EQ(t.GetMarkerIndex(0.5, ok), 0);
    EXPECT_FALSE(ok);

    t.x = {5e9};
    t.y = {1};
    // With one point, positions inside and outside the plot all lead to index 0, and that counts
    // as success.
    for (double pos : {-1.0, 0.0, 0.5, 1.0, 2.0}) {
        EXPECT_EQ(t.GetMarkerIndex(pos, ok), 0);
        EXPECT_TRUE(ok);
    }

    t.x = Ramp(201, 1e9, 1e7);
    t.y = Ramp(201, 0, 1);
    const struct {
        double pos;
        int index;
    } cases[] = {{0.5, 100}, {-3, 0}, {7, 200}, {1, 200}, {0.0025, 1}, {0.00249, 0}, {std::nan(""), 0}};
    // The index is the position times 200, rounded and limited to 0..200. So 0.0025 gives 0.5 and
    // rounds up to 1, while 0.00249 gives 0.498 and falls to 0. Not-a-number gives 0 and still
    // reports success.
    for (const auto& c : cases) {
        EXPECT_EQ(t.GetMarkerIndex(c.pos, ok), c.index) << c.pos;
        EXPECT_TRUE(ok);
    }

    // Transform on: the plot shows only the transform window.
    t.TransformEnabled = true;
    t.x = Ramp(201, -10e-9, 0.1e-9); // -10 ns .. 10 ns
    t.Transform.Start = -5e-9;
    t.Transform.Stop = 5e-9;
    // Position 0 is now the window's start of -5 ns, not the first point at -10 ns. With 0.1 ns
    // per point that is (-5 + 10) / 0.1 = 50, and the window's end at 5 ns is 150.
    EXPECT_EQ(t.GetMarkerIndex(0, ok), 50);
    EXPECT_EQ(t.GetMarkerIndex(1, ok), 150);
    EXPECT_EQ(t.GetMarkerIndex(0.5, ok), 100);
    // A window far beyond the data is limited to the data.
    t.Transform.Stop = 1e300;
    // The limit has to apply before the value becomes an integer, because converting a double that
    // far out of range is undefined in C++.
    EXPECT_EQ(t.GetMarkerIndex(1, ok), 200);
    EXPECT_EQ(t.GetMarkerIndex(0.9, ok), 200);
    // No span on the axis: 0.
    t.x = QVector<double>(201, 1e-9);
    // All x values are equal, so the step between points is zero and cannot be divided by. Unlike
    // the empty trace, this one has points, so ok is true.
    EXPECT_EQ(t.GetMarkerIndex(0.7, ok), 0);
    EXPECT_TRUE(ok);
}

TEST(TraceMarkers, PointByIndexAndNearestByX)
{
    VNATrace t;
    t.x = {1, 2, 3, 4};
    t.y = {10, 20, 30, 40};
    bool ok = false;
    // The type of the first argument picks the overload: an int is a point index, a double is an x
    // value to look up. Here 2 means the third point, while 2.0 further down means x = 2.
    EXPECT_EQ(t.GetMarkerPos(2, ok), QPointF(3, 30));
    EXPECT_TRUE(ok);
    EXPECT_EQ(t.GetMarkerPos(4, ok), QPointF(0, 0));
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.GetMarkerPos(-1, ok), QPointF(0, 0));
    EXPECT_FALSE(ok);

    // A value the lookup cannot produce, used to show that index is left alone when the lookup
    // fails.
    int index = -7;
    EXPECT_EQ(t.GetMarkerPos(2.5, index, ok), QPointF(2, 20)); // halfway: the lower index
    EXPECT_TRUE(ok);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(t.GetMarkerPos(3.6, index, ok), QPointF(4, 40));
    EXPECT_EQ(index, 3);
    // An x even slightly outside the data is refused, where GetMarkerIndex would move it to the
    // nearest end.
    for (double outside : {0.9999999, 4.0000001, std::nan("")}) {
        index = -7;
        EXPECT_EQ(t.GetMarkerPos(outside, index, ok), QPointF(0, 0));
        EXPECT_FALSE(ok);
        EXPECT_EQ(index, -7);
    }
    EXPECT_EQ(t.GetMarkerPos(1.0, ok), QPointF(1, 10));
    EXPECT_TRUE(ok);

    // Point 0 and x = 2 still exist in both vectors, but with unequal lengths both kinds of lookup
    // refuse the whole trace.
    t.y.removeLast(); // lengths differ
    EXPECT_EQ(t.GetMarkerPos(0, ok), QPointF(0, 0));
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.GetMarkerPos(2.0, ok), QPointF(0, 0));
    EXPECT_FALSE(ok);
}

} // namespace
