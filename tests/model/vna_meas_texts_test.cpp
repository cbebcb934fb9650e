// Texts of the trace formats, units, marker readouts and table words.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "number_locale.h"
#include "vna_meas.h"

namespace {

// Greek capital omega, not the separate ohm sign U+2126, which would compare unequal. Giving the
// code point keeps the text independent of the source file's encoding.
const QString kOhm = QString(QChar(0x03A9));
const QString kDeg = QString(QChar(0x00B0));
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// Tests written with TEST_P run once for each parameter the macro supplies. The expected texts do
// not depend on the parameter, so the decimal separator must be a point every time.
class FormatTexts : public NumberLocaleTest {};
TB_INSTANTIATE_NUMBER_LOCALES(FormatTexts);

TEST_P(FormatTexts, EveryFormatsUnitReadoutAndResolution)
{
    // The format is kept as an integer so that 11 and -1, which are outside the list of formats,
    // fit in the same table. Radians and nanoseconds show three decimals, the others two. The
    // resolutions of the two wrapped phases agree: 0.3927 rad is pi / 8, or 22.5 degrees. Values
    // such as 0.125 and 45.125 are exact in binary, so they are true ties and show that halves
    // round away from zero.
    const struct {
        int format;
        const char* name;
        QString unit;
        double value;
        QString readout;
        double resolution;
    } cases[] = {
        {0, "LinMag", "", 0.5, "0.50", 0.1},
        {1, "LogMag", "dB", -3.256, "-3.26dB", 1},
        {2, "Phase(rad)", "rad", 1.5, "1.500rad", 0.39269908169872414},
        {3, "Phase(deg)", kDeg, 45.125, "45.13" + kDeg, 22.5},
        {4, "UnwrappedPhase", kDeg, -720, "-720.00" + kDeg, 45},
        {5, "SWR", "", 1.234, "1.23", 0.1},
        {6, "Smith (R+jX)", "", 0.25, "0.25", 1},
        {7, "Smith (G+jB)", "", 0.25, "0.25", 1},
        {8, "Real", "", -0.125, "-0.13", 0.1},
        {9, "Imag", "", 0.125, "0.13", 0.1},
        {10, "GroupDelay", "ns", 12.3456, "12.346ns", 0.1},
        // Not a format: empty texts, plain readout, resolution 1.
        {11, "", "", 2.5, "2.50", 1},
        {-1, "", "", 2.5, "2.50", 1},
    };
    for (const auto& c : cases) {
        const auto f = VNATraceFormat(c.format);
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(VNATraceFormatToTruncStr(f), c.name);
        EXPECT_EQ(GetUnitString(f), c.unit);
        EXPECT_EQ(GetMarkerPosString(c.value, f), c.readout);
        EXPECT_DOUBLE_EQ(GetFormatResolution(f), c.resolution);
    }
    // Infinities and NaN are printed, never refused.
    EXPECT_EQ(GetMarkerPosString(kInf, VNATraceFormatLogMag), "infdB");
    // The unit still follows an infinite value.
    EXPECT_EQ(GetMarkerPosString(-kInf, VNATraceFormatLogMag), "-infdB");
    EXPECT_EQ(GetMarkerPosString(std::nan(""), VNATraceFormatLinMag), "nan");
}

TEST_P(FormatTexts, ComponentTextsAtEachBranchBoundary)
{
    // Function pointers let one loop serve the three formatters. For example, 1.0 ohm is not
    // greater than 1, so it drops to the milli branch and prints 1000.00, while 1.0000001 prints
    // 1.00. Ohms and siemens pick the prefix by magnitude but keep the sign: -0.002 becomes -2.00
    // m. Zero passes no comparison and ends in the smallest unit.
    const struct {
        QString (*fn)(double);
        double value;
        QString text;
    } cases[] = {
        // Strict comparisons: the boundary value takes the lower branch.
        {GetOhmString, 0.0, "0.00 u" + kOhm},
        {GetOhmString, 1.0, "1000.00 m" + kOhm},
        {GetOhmString, 1.0000001, "1.00 " + kOhm},
        {GetOhmString, 0.001, "1000.00 u" + kOhm},
        {GetOhmString, 0.0015, "1.50 m" + kOhm},
        {GetOhmString, -50.0, "-50.00 " + kOhm},
        {GetOhmString, -0.002, "-2.00 m" + kOhm},
        {GetOhmString, kInf, "inf " + kOhm},
        {GetSiemensString, 0.02, "20.00 mS"},
        {GetSiemensString, 2.0, "2.00 S"},
        {GetSiemensString, 1e-5, "10.00 uS"},
        {GetSiemensString, -0.02, "-20.00 mS"},
        // The capacitance drops the sign.
        {GetCapacitanceString, -1e-12, "1000.00 fF"},
        {GetCapacitanceString, 1.5e-12, "1.50 pF"},
        {GetCapacitanceString, 1e-9, "1000.00 pF"},
        {GetCapacitanceString, 2.2e-9, "2.20 nF"},
        {GetCapacitanceString, 1e-6, "1000.00 nF"},
        {GetCapacitanceString, -4.7e-6, "4.70 uF"},
        {GetCapacitanceString, 0.001, "1000.00 uF"},
        {GetCapacitanceString, 0.01, "10.00 mF"},
        {GetCapacitanceString, 1.0, "1000.00 mF"},
        {GetCapacitanceString, 3.0, "3.00 F"},
        {GetCapacitanceString, 0.0, "0.00 fF"},
        {GetCapacitanceString, -kInf, "inf F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.value), c.text) << c.value;
}

TEST_P(FormatTexts, SmithReadoutAtKnownImpedances)
{
    // gSystemZ0 is global and shared with other tests. It is restored at the end, so the checks in
    // between use EXPECT: a failing ASSERT would return early and leave the changed value behind.
    const double savedZ0 = gSystemZ0;
    gSystemZ0 = 50.0;
    VNAMarker m;
    m.F = 1e9;

    // Centre of the chart: Z0 and no reactance, whose capacitance is infinite.
    m.X = 0.0;
    // X and Y are the real and imaginary parts of the reflection coefficient. At 0 the impedance
    // is 50 x (1 + 0) / (1 - 0) = 50 ohm and the admittance is 1 / 50 = 20 mS.
    m.Y = 0.0;
    // The three fields are resistance, reactance and capacitance for R+jX, and conductance,
    // susceptance and capacitance for G+jB.
    EXPECT_EQ(GetMarkerPosString(m, VNATraceFormatSmithRX), "50.00 " + kOhm + ", 0.00 u" + kOhm + ", inf F");
    EXPECT_EQ(GetMarkerPosString(m, VNATraceFormatSmithGB), "20.00 mS, 0.00 uS, 0.00 fF");

    // Short circuit: zero resistance and reactance.
    m.X = -1.0;
    // A coefficient of -1 gives 50 x 0 / 2 = 0 ohm. The capacitance is the reciprocal of 2 pi f
    // times the reactance, so zero reactance prints inf.
    EXPECT_EQ(GetMarkerPosString(m, VNATraceFormatSmithRX), "0.00 u" + kOhm + ", 0.00 u" + kOhm + ", inf F");
    // Its admittance divides by zero: printed as the formatter prints it.
    EXPECT_FALSE(GetMarkerPosString(m, VNATraceFormatSmithGB).isEmpty());

    // Open circuit: 0/0 everywhere, printed, not refused.
    m.X = 1.0;
    const QString open = GetMarkerPosString(m, VNATraceFormatSmithRX);
    EXPECT_TRUE(open.contains("nan")) << open.toStdString();

    // Gamma = j: Z = j Z0, a pure inductive reactance of 50 ohm.
    m.X = 0.0;
    m.Y = 1.0;
    // 1 / (2 pi x 1e9 x 50) is about 3.18e-12 F. The reactance is inductive, yet the capacitance
    // is printed positive because its formatter drops the sign.
    const double c = 1.0 / (2 * kPi * 1e9 * 50.0);
    EXPECT_EQ(GetMarkerPosString(m, VNATraceFormatSmithRX),
              "0.00 u" + kOhm + ", 50.00 " + kOhm + ", " + GetCapacitanceString(c));
    // 1 / (j 50) is -j 0.02, hence -20.00 mS. Dividing 0.02 by 2 pi f gives the same 3.18 pF as
    // the series form above.
    EXPECT_EQ(GetMarkerPosString(m, VNATraceFormatSmithGB),
              "0.00 uS, -20.00 mS, " + GetCapacitanceString(0.02 / (2 * kPi * 1e9)));

    // Rectangular formats read Y.
    m.Y = -3.256;
    EXPECT_EQ(GetMarkerPosString(m, VNATraceFormatLogMag), "-3.26dB");

    // The system impedance scales the readout.
    gSystemZ0 = 75.0;
    m.X = 0.0;
    m.Y = 0.0;
    // At the centre the resistance equals the system impedance, so the text must follow the global
    // when the call is made and not a value remembered from 50 ohm.
    EXPECT_TRUE(GetMarkerPosString(m, VNATraceFormatSmithRX).startsWith("75.00 " + kOhm));
    gSystemZ0 = savedZ0;
}

TEST(Texts, MeasurementsPowerAndMath)
{
    EXPECT_STREQ(VNATraceMeasToStr(VNATraceMeasS11), "S11");
    EXPECT_STREQ(VNATraceMeasToStr(VNATraceMeasS21), "S21");
    EXPECT_STREQ(VNATraceMeasToStr(VNATraceMeasS12), "S12");
    EXPECT_STREQ(VNATraceMeasToStr(VNATraceMeasS22), "S22");
    // A value outside the list must give an empty string and not a null pointer, which
    // EXPECT_STREQ would treat as different.
    EXPECT_STREQ(VNATraceMeasToStr(VNATraceMeas(4)), "");

    // The second digit of an S-parameter names the driven port, so S11 and S21 belong to port 1.
    EXPECT_TRUE(VNATraceIsPort1(VNATraceMeasS11));
    EXPECT_TRUE(VNATraceIsPort1(VNATraceMeasS21));
    EXPECT_FALSE(VNATraceIsPort1(VNATraceMeasS12));
    EXPECT_FALSE(VNATraceIsPort1(VNATraceMeasS22));
    EXPECT_FALSE(VNATraceIsPort1(VNATraceMeas(-1)));

    // The position in the array is the enumerator's number, so this fixes the numeric values as
    // well as the words.
    const char* power[] = {"High Power", "Low Power", "Manual Atten", "Manual Power"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(VNAPowerToString(VNAPowerConfig(i)), power[i]);
    EXPECT_TRUE(VNAPowerToString(VNAPowerConfig(4)).isEmpty());

    const char* math[] = {"Off", "Data / Mem", "Data - Mem", "Data + Mem", "Data * Mem", "Data"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(VNATraceMathToString(VNATraceMathOp(i)), math[i]);
    EXPECT_TRUE(VNATraceMathToString(VNATraceMathOp(6)).isEmpty());
}

TEST(Texts, LimitAndRippleWordsBothWays)
{
    EXPECT_EQ(VNALimitTypeToString(VNALimitTypeOff), "Off");
    EXPECT_EQ(VNALimitTypeToString(VNALimitTypeMin), "Min");
    EXPECT_EQ(VNALimitTypeToString(VNALimitTypeMax), "Max");
    // Unknown limit types read "Off", unlike unknown power and math values, which give an empty
    // text.
    EXPECT_EQ(VNALimitTypeToString(VNALimitType(7)), "Off");
    EXPECT_EQ(VNARippleLimitTypeToString(VNARippleLimitTypeOff), "Off");
    EXPECT_EQ(VNARippleLimitTypeToString(VNARippleLimitTypeAbsolute), "Absolute");
    EXPECT_EQ(VNARippleLimitTypeToString(VNARippleLimitTypeMargin), "Margin");
    EXPECT_EQ(VNARippleLimitTypeToString(VNARippleLimitType(-2)), "Off");

    // Each text goes through both parsers, so a word of one table must read as Off in the other.
    // Surrounding blanks and letter case are ignored, but the whole word must match: "maximum",
    // "mi n" and "absolut" all fall back to Off.
    const struct {
        const char* text;
        VNALimitType limit;
        VNARippleLimitType ripple;
    } cases[] = {
        {"Min", VNALimitTypeMin, VNARippleLimitTypeOff},
        {"  MAX \t", VNALimitTypeMax, VNARippleLimitTypeOff},
        {"maximum", VNALimitTypeOff, VNARippleLimitTypeOff},
        {"mi n", VNALimitTypeOff, VNARippleLimitTypeOff},
        {"", VNALimitTypeOff, VNARippleLimitTypeOff},
        {"Off", VNALimitTypeOff, VNARippleLimitTypeOff},
        {"Margin", VNALimitTypeOff, VNARippleLimitTypeMargin},
        {" ABSOLUTE ", VNALimitTypeOff, VNARippleLimitTypeAbsolute},
        {"absolut", VNALimitTypeOff, VNARippleLimitTypeOff},
        {"margins", VNALimitTypeOff, VNARippleLimitTypeOff},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringToVNALimitType(c.text), c.limit) << c.text;
        EXPECT_EQ(StringToVNARippleLimitType(c.text), c.ripple) << c.text;
    }
    // Every word reads back as the value it was written from.
    for (int t = 0; t < 3; ++t) {
        // Comparing with the loop counter also ties the three enumerators of each type to 0, 1 and
        // 2.
        EXPECT_EQ(StringToVNALimitType(VNALimitTypeToString(VNALimitType(t))), t);
        EXPECT_EQ(StringToVNARippleLimitType(VNARippleLimitTypeToString(VNARippleLimitType(t))), t);
    }
}

TEST(Texts, SharedConstants)
{
    // The size is asserted before indexing. Each entry equals its own position, so a position in
    // the list can stand for the enumerator.
    ASSERT_EQ(gTraceMeasList.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gTraceMeasList[i], i);
    ASSERT_EQ(gTraceFormatList.size(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(gTraceFormatList[i], i);
    EXPECT_EQ(degreeChar.unicode(), 0x00B0);
    EXPECT_TRUE(UnitStrU.isEmpty());
    EXPECT_EQ(UnitStrPhaseDeg, kDeg);

    EXPECT_TRUE(regexTrace.match("TR3").hasMatch());
    // The pattern ignores case and matches inside a longer text; group 3 holds the trace number.
    EXPECT_EQ(regexTrace.match("x tr12 y").captured(3), "12");
    EXPECT_FALSE(regexTrace.match("T3").hasMatch());
    const auto mem = regexTraceMem.match("tr3_MEM");
    ASSERT_TRUE(mem.hasMatch());
    EXPECT_EQ(mem.captured(3), "3");
    EXPECT_FALSE(regexTraceMem.match("tr3").hasMatch());
}

TEST(Texts, CalSetViewerValuesAreStable)
{
    // Stored and exchanged as integers.
    EXPECT_EQ(CalSetViewerErrorTerms, 1);
    // 11 is the value of both CalSetStdIsoS12 and CalSetErrRevIsolation, so the number alone does
    // not tell a standard from an error term.
    EXPECT_EQ(CalSetStdIsoS12, 11);
    EXPECT_EQ(CalSetErrFwdTransmissionTracking, 4);
    EXPECT_EQ(CalSetErrRevPort1Match, 8);
    EXPECT_EQ(CalSetErrRevIsolation, 11);
}

} // namespace
