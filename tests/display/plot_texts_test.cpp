/*
 * Hand-built traces go through the plottext functions, and the returned strings are compared
 * character by character, units and rounding included; no widget or painter takes part. A test
 * sets just the trace fields its formatter reads, then calls the formatter once per state, so one
 * trace is often changed in place between checks. The parametrised tests repeat under the number
 * locales of the shared fixture against the same literals, while the impedance formula at the end
 * is checked once, as plain numbers.
 */
#include "plot_texts.h"

#include "number_locale.h"
#include "vna_meas.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The expected strings do not change with the parameter, so a formatter that took its decimal or
// group separator from the current locale would fail here.
class PlotTexts : public NumberLocaleTest {};
TB_INSTANTIATE_NUMBER_LOCALES(PlotTexts);

// Decodes the literals as UTF-8, which the degree, delta and ohm signs need; a Latin-1 conversion
// would turn them into two characters each and no comparison would match.
QString S(const char* utf8) { return QString::fromUtf8(utf8); }

// Trace indices count from 0 and labels from 1, so index 2 reads "Tr3". Of the three scale numbers
// the header shows the first two, with the unit of the format: -10.0 and 5.0 give "-10.00dB /
// 5.00dB", and 2.0 does not appear.
TEST_P(PlotTexts, HeaderAndAxisLabels)
{
    VNATrace t;
    t.SetMeas(VNATraceMeasS21);
    t.SetFormat(VNATraceFormatLogMag);
    t.CurrentScale() = {-10.0, 5.0, 2.0};
    EXPECT_EQ(plottext::HeaderLabel(2, t), S("Tr3 S21  LogMag  -10.00dB / 5.00dB"));
    t.SetFormat(VNATraceFormatPhaseDeg);
    // The scale is set again after the format change, so the expected text does not depend on the
    // scale a format starts with.
    t.CurrentScale() = {0.0, 36.0, 5.0};
    EXPECT_EQ(plottext::HeaderLabel(0, t), S("Tr1 S21  Phase(deg)  0.00° / 36.00°"));

    EXPECT_EQ(plottext::VerticalAxisLabel(-12.5), S("-12.50"));
    EXPECT_EQ(plottext::VerticalAxisLabel(180.0), S("180.00"));

    // Time labels need both the transform switched on and points in the trace. With either one
    // missing the labels fall back to the channel's frequency range, and only then does the left
    // one carry the channel name.
    struct Row {
        const char* name;
        bool transform;
        bool hasX;
        const char* left;
        const char* right;
    } rows[] = {
        {"frequency", false, true, "Ch1: 40.000000 MHz", "40.000000 GHz"},
        {"transform without data", true, false, "Ch1: 40.000000 MHz", "40.000000 GHz"},
        {"transform", true, true, "-2.500 ns", "10.000 ns"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        t.TransformEnabled = r.transform;
        t.Transform.Start = -2.5e-9;
        t.Transform.Stop = 10e-9;
        // The x values 1.0 and 2.0 appear in no label: x matters here only by being empty or not.
        // The time ends come from Transform.Start and Stop, so -2.5e-9 reads "-2.500 ns".
        t.x = r.hasX ? QVector<double>{1.0, 2.0} : QVector<double>();
        const plottext::AxisEnds ends = plottext::HorizontalAxisLabels(t, S("Ch1"), 40e6, 40e9);
        EXPECT_EQ(ends.left, S(r.left));
        EXPECT_EQ(ends.right, S(r.right));
    }
}

TEST_P(PlotTexts, StatisticsAndBandwidth)
{
    VNATrace t;
    t.SetFormat(VNATraceFormatLogMag);
    // Peak-Peak is not stored but derived from the extremes: -3.5 - (-20.25) = 16.75. The
    // deviation 4.0626 shows the rounding to three decimals, 4.063.
    t.Stats = {true, -20.25, -3.5, -10.125, 4.0626};
    EXPECT_EQ(plottext::StatisticsLines(t),
              QStringList({S("Statistics"), S("Min -20.250dB"), S("Max -3.500dB"), S("Peak-Peak 16.750dB"),
                           S("Mean -10.125dB"), S("StdDev 4.063dB")}));
    t.SetFormat(VNATraceFormatSWR); // unitless
    EXPECT_EQ(plottext::StatisticsLines(t)[1], S("Min -20.250"));

    t.BWFound = false;
    EXPECT_EQ(plottext::BandwidthLines(t), QStringList({S("Bandwidth Not Found")}));
    t.BWFound = true;
    // The centre is the middle of the two edges, (1.9 + 2.1) / 2 = 2.0 GHz, and Q is centre over
    // width, 2.0 / 0.2 = 10. Using the peak at 2.2 GHz instead would give a Q of 11, so the offset
    // peak tells the two apart.
    t.BWPeakX = 2.2e9; // the centre is not the peak
    t.BWPeakY = -1.234;
    t.BWLowerX = 1.9e9;
    t.BWUpperX = 2.1e9;
    EXPECT_EQ(plottext::BandwidthLines(t),
              QStringList({S("Bandwidth 200.000000 MHz"), S("Center 2.000000 GHz"), S("Low 1.900000 GHz"),
                           S("High 2.100000 GHz"), S("Loss -1.23 dB"), S("Q 10.0000")}));
}

TEST_P(PlotTexts, LimitAndRippleResults)
{
    EXPECT_EQ(plottext::LimitLabel(4), S("Tr5 Limit: "));
    EXPECT_EQ(plottext::LimitVerdict(true), S("Pass"));
    EXPECT_EQ(plottext::LimitVerdict(false), S("Fail"));

    VNATrace t;
    t.SetFormat(VNATraceFormatLogMag);
    // Ranges and results pair up by index. The range that is off still uses up result 0 but gives
    // no line, and the last range has no result, so two lines remain. Labels keep the number of
    // the range: row 1 is "Ripl 2", although it is the first line returned.
    t.RippleLimitRanges = {{VNARippleLimitTypeOff, 0, 1e9, 1.0},
                           {VNARippleLimitTypeAbsolute, 0, 1e9, 1.0},
                           {VNARippleLimitTypeMargin, 0, 1e9, 2.0},
                           {VNARippleLimitTypeAbsolute, 0, 1e9, 1.0}}; // no result for this one
    // An absolute limit reports the ripple itself, -2.25 - (-3.0) = 0.75 dB. A margin limit
    // reports what is left of the allowance: the ripple is -2.5 - (-5.0) = 2.5 dB against 2.0,
    // hence -0.50 dB.
    t.RippleMeas = {{-1.0, 0.0, true}, {-3.0, -2.25, true}, {-5.0, -2.5, false}};
    const QVector<plottext::RippleLine> lines = plottext::RippleLines(t);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].row, 1);
    EXPECT_EQ(lines[0].label, S("Ripl 2: "));
    EXPECT_EQ(lines[0].verdict, S("Pass "));
    EXPECT_TRUE(lines[0].pass);
    EXPECT_EQ(lines[0].detail, S("Abs 0.75 dB"));
    EXPECT_EQ(lines[1].label, S("Ripl 3: "));
    EXPECT_EQ(lines[1].verdict, S("Fail "));
    EXPECT_FALSE(lines[1].pass);
    EXPECT_EQ(lines[1].detail, S("Marg -0.50 dB"));
}

TEST_P(PlotTexts, MarkerReadouts)
{
    // The distances follow from 2 ns at 0.8 times the speed of light: 299792458 * 0.8 * 2e-9 =
    // 0.479668 m, and half of that for reflection, where the signal travels out and back. Auto
    // mode picks reflection for S11 and transmission for S21; the two explicit modes override the
    // measurement.
    struct Row {
        const char* name;
        int slot;
        VNATraceMeas meas;
        VNATraceFormat format;
        bool transform;
        VNATransformUnits units;
        VNATransformMarkerMode mode;
        VNATransformType type;
        bool delta;
        const char* expected;
    } rows[] = {
        {"normal", 2, VNATraceMeasS11, VNATraceFormatLogMag, false, VNATransformUnitsTime,
         VNATransformMarkerModeAuto, VNATransformTypeBandpass, false, "M3: 1.500000 GHz -3.25dB"},
        {"reference", kRefMarker, VNATraceMeasS11, VNATraceFormatLogMag, false, VNATransformUnitsTime,
         VNATransformMarkerModeAuto, VNATransformTypeBandpass, false, "R: 1.000000 GHz -1.00dB"},
        {"delta to a disabled reference", 2, VNATraceMeasS11, VNATraceFormatLogMag, false,
         VNATransformUnitsTime, VNATransformMarkerModeAuto, VNATransformTypeBandpass, true,
         "Δ3: 500.000000 MHz -2.25dB"},
        {"time, delta ignored", 2, VNATraceMeasS21, VNATraceFormatReal, true, VNATransformUnitsTime,
         VNATransformMarkerModeAuto, VNATransformTypeBandpass, true, "M3: 2.000 ns -3.25"},
        {"reference in time", kRefMarker, VNATraceMeasS21, VNATraceFormatReal, true, VNATransformUnitsTime,
         VNATransformMarkerModeAuto, VNATransformTypeBandpass, false, "M16: 1.000 ns -1.00"},
        {"metres, transmission", 2, VNATraceMeasS21, VNATraceFormatReal, true, VNATransformUnitsMeters,
         VNATransformMarkerModeAuto, VNATransformTypeBandpass, false, "M3: 479.668 mm -3.25"},
        {"metres, reflection halves", 2, VNATraceMeasS11, VNATraceFormatReal, true, VNATransformUnitsMeters,
         VNATransformMarkerModeAuto, VNATransformTypeBandpass, false, "M3: 239.834 mm -3.25"},
        {"reflection mode on S21", 2, VNATraceMeasS21, VNATraceFormatReal, true, VNATransformUnitsMeters,
         VNATransformMarkerModeReflection, VNATransformTypeBandpass, false, "M3: 239.834 mm -3.25"},
        {"transmission mode on S22", 2, VNATraceMeasS22, VNATraceFormatReal, true, VNATransformUnitsMeters,
         VNATransformMarkerModeTransmission, VNATransformTypeBandpass, false, "M3: 479.668 mm -3.25"},
        {"feet", 2, VNATraceMeasS21, VNATraceFormatReal, true, VNATransformUnitsFeet,
         VNATransformMarkerModeAuto, VNATransformTypeBandpass, false, "M3: 1.574 ft -3.25"},
        {"inches", 2, VNATraceMeasS21, VNATraceFormatReal, true, VNATransformUnitsInches,
         VNATransformMarkerModeAuto, VNATransformTypeBandpass, false, "M3: 18.885 in -3.25"},
        {"low-pass step impedance", 2, VNATraceMeasS11, VNATraceFormatReal, true, VNATransformUnitsTime,
         VNATransformMarkerModeAuto, VNATransformTypeLowpassStep, false, "M3: 2.000 ns -3.25, 0.08Ω"},
        {"impedance only for Real", 2, VNATraceMeasS11, VNATraceFormatLinMag, true, VNATransformUnitsTime,
         VNATransformMarkerModeAuto, VNATransformTypeLowpassStep, false, "M3: 2.000 ns -3.25"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VNATrace t;
        t.SetMeas(r.meas);
        t.SetFormat(r.format);
        t.TransformEnabled = r.transform;
        t.Transform.Units = r.units;
        t.Transform.MarkerMode = r.mode;
        t.Transform.Type = r.type;
        t.Transform.VelocityF = 0.8;
        VNAMarker& ref = t.Markers[kRefMarker];
        // The reference stays disabled in all rows, yet the delta row still subtracts it: 1.5 -
        // 1.0 GHz gives 500 MHz and -3.25 - (-1.0) gives -2.25 dB.
        ref.Enabled = false;
        ref.F = 1e9;
        // X differs from F on purpose: the frequency row for the reference must print 1 GHz from
        // F, the time row 1 ns from X.
        ref.X = 1e-9;
        ref.Y = -1.0;
        VNAMarker& m = t.Markers[2];
        m.Enabled = true;
        m.Delta = r.delta;
        m.F = 1.5e9;
        m.X = r.transform ? 2e-9 : 1.5e9;
        // In the low-pass step row this value also gives the impedance, 50 * exp(2 * -3.25) =
        // 0.075, shown as 0.08 ohm.
        m.Y = -3.25;
        EXPECT_EQ(plottext::MarkerReadout(t, r.slot), S(r.expected));
    }
}

TEST(PlotTextsStep, ImpedanceIsFiftyOhmsTimesExpTwoY)
{
    EXPECT_DOUBLE_EQ(plottext::StepImpedance(0.0), 50.0);
    // exp(2 * ln(2) / 2) is 2, so the result is 100 ohm; the tolerance covers the rounding of log
    // and exp.
    EXPECT_NEAR(plottext::StepImpedance(std::log(2.0) / 2), 100.0, 1e-12);
}

} // namespace
