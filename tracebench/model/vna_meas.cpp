/*
 * Turns the measurement model's enumerations and values into text, and maps display formats to
 * units, resolutions and scale sets. The functions keep no state between calls; the Smith marker
 * readout reads the shared reference impedance each time it runs. A plain marker value gets its
 * format's unit, while a Smith marker is converted from reflection to impedance or admittance and
 * printed part by part with unit prefixes. Enumeration values may come from stored integers, so
 * the switches end in a fallback: empty text, a default or -1.
 */
#include "vna_meas.h"

#include <cmath>

#include <QCoreApplication>

double gSystemZ0 = 50.0;

namespace {

constexpr double kPi = 3.141592653589793;

QString Tr(const char* text)
{
    // The translation files must hold these texts under the "QObject" context; without a match Qt
    // returns the source text.
    return QCoreApplication::translate("QObject", text);
}

bool IsFormat(VNATraceFormat f)
{
    // Relies on the formats being numbered without gaps; one added after GroupDelay needs the
    // upper bound moved.
    return f >= VNATraceFormatLinMag && f <= VNATraceFormatGroupDelay;
}

// Prints the magnitude with a unit prefix chosen by strict comparisons.
QString PrefixedString(double v, const char* unit)
{
    // The sign comes off first because the comparisons below expect a magnitude; the recursion
    // goes one level deep.
    if (v < 0.0)
        return QStringLiteral("-") + PrefixedString(-v, unit);
    const QString u = QString::fromUtf8(unit);
    // With ohms, 50 prints as 50.00 and 0.02 as 20.00 m. Exactly 1 is not above the limit and
    // prints as 1000.00 m; zero falls through to 0.00 u.
    if (v > 1.0)
        return QString::asprintf("%.2f ", v) + u;
    if (v > 0.001)
        return QString::asprintf("%.2f m", v * 1000.0) + u;
    return QString::asprintf("%.2f u", v * 1e6) + u;
}

} // namespace

// The returned pointers refer to string literals: they stay valid for the whole run and must not
// be freed.
const char* VNATraceFormatToTruncStr(VNATraceFormat f)
{
    switch (f) {
    case VNATraceFormatLinMag: return "LinMag";
    case VNATraceFormatLogMag: return "LogMag";
    case VNATraceFormatPhaseRad: return "Phase(rad)";
    case VNATraceFormatPhaseDeg: return "Phase(deg)";
    case VNATraceFormatUnwrappedPhase: return "UnwrappedPhase";
    case VNATraceFormatSWR: return "SWR";
    case VNATraceFormatSmithRX: return "Smith (R+jX)";
    case VNATraceFormatSmithGB: return "Smith (G+jB)";
    case VNATraceFormatReal: return "Real";
    case VNATraceFormatImag: return "Imag";
    case VNATraceFormatGroupDelay: return "GroupDelay";
    }
    return "";
}

const char* VNATraceMeasToStr(VNATraceMeas m)
{
    switch (m) {
    case VNATraceMeasS11: return "S11";
    case VNATraceMeasS21: return "S21";
    case VNATraceMeasS12: return "S12";
    case VNATraceMeasS22: return "S22";
    }
    return "";
}

bool VNATraceIsPort1(VNATraceMeas m)
{
    // The second digit of an S-parameter names the driven port, so S11 and S21 both belong to a
    // source at port 1.
    return m == VNATraceMeasS11 || m == VNATraceMeasS21;
}

// The text is looked up at each call, so a language switched at run time shows the next time it is
// asked for.
QString VNAPowerToString(VNAPowerConfig p)
{
    switch (p) {
    case VNAPowerConfigHigh: return Tr("High Power");
    case VNAPowerConfigLow: return Tr("Low Power");
    case VNAPowerConfigManualAtten: return Tr("Manual Atten");
    case VNAPowerConfigManualPower: return Tr("Manual Power");
    }
    return QString();
}

QString VNATraceMathToString(VNATraceMathOp op)
{
    switch (op) {
    case VNATraceMathOpOff: return Tr("Off");
    case VNATraceMathOpDivide: return Tr("Data / Mem");
    case VNATraceMathOpSubtract: return Tr("Data - Mem");
    case VNATraceMathOpAdd: return Tr("Data + Mem");
    case VNATraceMathOpMultiply: return Tr("Data * Mem");
    case VNATraceMathOpData: return Tr("Data");
    }
    return QString();
}

QString VNALimitTypeToString(VNALimitType t)
{
    switch (t) {
    case VNALimitTypeMin: return QStringLiteral("Min");
    case VNALimitTypeMax: return QStringLiteral("Max");
    default: return QStringLiteral("Off");
    }
}

VNALimitType StringToVNALimitType(const QString& s)
{
    // Case and surrounding blanks do not matter, so " MAX " reads as Max. An unknown or empty word
    // becomes Off rather than an error.
    const QString t = s.trimmed().toLower();
    if (t == QLatin1String("min"))
        return VNALimitTypeMin;
    if (t == QLatin1String("max"))
        return VNALimitTypeMax;
    return VNALimitTypeOff;
}

QString VNARippleLimitTypeToString(VNARippleLimitType t)
{
    switch (t) {
    case VNARippleLimitTypeAbsolute: return QStringLiteral("Absolute");
    case VNARippleLimitTypeMargin: return QStringLiteral("Margin");
    default: return QStringLiteral("Off");
    }
}

VNARippleLimitType StringToVNARippleLimitType(const QString& s)
{
    const QString t = s.trimmed().toLower();
    if (t == QLatin1String("absolute"))
        return VNARippleLimitTypeAbsolute;
    if (t == QLatin1String("margin"))
        return VNARippleLimitTypeMargin;
    return VNARippleLimitTypeOff;
}

QString GetUnitString(VNATraceFormat f)
{
    switch (f) {
    case VNATraceFormatLogMag: return UnitStrLogMag;
    case VNATraceFormatPhaseRad: return UnitStrPhaseRad;
    case VNATraceFormatPhaseDeg:
    case VNATraceFormatUnwrappedPhase: return UnitStrPhaseDeg;
    case VNATraceFormatGroupDelay: return UnitStrGroupDelay;
    default: return UnitStrU;
    }
}

QString GetMarkerPosString(double value, VNATraceFormat f)
{
    switch (f) {
    case VNATraceFormatPhaseRad:
    case VNATraceFormatGroupDelay: return QString::asprintf("%.3f", value) + GetUnitString(f);
    case VNATraceFormatSmithRX:
    case VNATraceFormatSmithGB: return QString::asprintf("%.2f", value);
    default:
        // Numbers outside the enumeration share this branch with the ordinary formats and are
        // printed without a unit.
        if (!IsFormat(f))
            return QString::asprintf("%.2f", value);
        return QString::asprintf("%.2f", value) + GetUnitString(f);
    }
}

QString GetMarkerPosString(const VNAMarker& m, VNATraceFormat f)
{
    if (f != VNATraceFormatSmithRX && f != VNATraceFormatSmithGB)
        return GetMarkerPosString(m.Y, f);
    const double z0 = gSystemZ0;
    // With the reflection G = X + jY, the impedance is z0 * (1 + G) / (1 - G). Multiplying both
    // parts by the conjugate of 1 - G leaves the real denominator d. For X = 0, Y = 0.5 and z0 =
    // 50, d is 1.25, r is 50 * 0.75 / 1.25 = 30 ohms and xr is 50 / 1.25 = 40 ohms.
    const double d = (1.0 - m.X) * (1.0 - m.X) + m.Y * m.Y;
    const double w = 2.0 * kPi * m.F;
    const double r = z0 * (1.0 - m.X * m.X - m.Y * m.Y) / d;
    const double xr = z0 * 2.0 * m.Y / d;
    // The third reading is the capacitance whose reactance has the size of xr at the marker's
    // frequency: 40 ohms at 1 GHz gives 3.98 pF.
    if (f == VNATraceFormatSmithRX)
        return GetOhmString(r) + QStringLiteral(", ") + GetOhmString(xr) + QStringLiteral(", ") +
               GetCapacitanceString(1.0 / (w * xr));
    // The admittance is 1 / (r + j xr), hence the division by the squared magnitude and the
    // flipped sign of b. For 30 + j40 ohms, s is 2500, g is 0.012 and b is -0.016, printed as
    // 12.00 mS and -16.00 mS.
    const double s = r * r + xr * xr;
    const double g = r / s;
    const double b = -xr / s;
    return GetSiemensString(g) + QStringLiteral(", ") + GetSiemensString(b) + QStringLiteral(", ") +
           GetCapacitanceString(b / w);
}

double GetFormatResolution(VNATraceFormat f)
{
    switch (f) {
    case VNATraceFormatLinMag: return 0.1;
    case VNATraceFormatLogMag: return 1.0;
    // Equal to the 22.5 degrees of the next format, so both wrapped phase formats resolve the same
    // angle.
    case VNATraceFormatPhaseRad: return kPi / 8.0;
    case VNATraceFormatPhaseDeg: return 22.5;
    case VNATraceFormatUnwrappedPhase: return 45.0;
    case VNATraceFormatSWR: return 0.1;
    case VNATraceFormatSmithRX:
    case VNATraceFormatSmithGB: return 1.0;
    case VNATraceFormatReal:
    case VNATraceFormatImag:
    case VNATraceFormatGroupDelay: return 0.1;
    }
    return 1.0;
}

QString GetOhmString(double v)
{
    // PrefixedString decodes the unit with fromUtf8, so this literal has to be compiled to UTF-8
    // bytes or the omega is garbled.
    return PrefixedString(v, "\u03A9");
}

QString GetSiemensString(double v)
{
    return PrefixedString(v, "S");
}

QString GetCapacitanceString(double v)
{
    // Only the size is printed; a sign coming from the reactance or susceptance does not reach the
    // text. The limits are strict here too: exactly 1e-12 prints as 1000.00 fF, and zero as 0.00
    // fF.
    const double a = std::fabs(v);
    if (a > 1.0)
        return QString::asprintf("%.2f F", a);
    if (a > 0.001)
        return QString::asprintf("%.2f mF", a * 1e3);
    if (a > 1e-6)
        return QString::asprintf("%.2f uF", a * 1e6);
    if (a > 1e-9)
        return QString::asprintf("%.2f nF", a * 1e9);
    if (a > 1e-12)
        return QString::asprintf("%.2f pF", a * 1e12);
    return QString::asprintf("%.2f fF", a * 1e15);
}

int ScaleEntryForFormat(VNATraceFormat f)
{
    switch (f) {
    case VNATraceFormatLinMag: return ScaleEntryLinMag;
    case VNATraceFormatLogMag: return ScaleEntryLogMag;
    case VNATraceFormatPhaseRad: return ScaleEntryPhaseRad;
    case VNATraceFormatPhaseDeg: return ScaleEntryPhaseDeg;
    case VNATraceFormatUnwrappedPhase: return ScaleEntryUnwrappedPhase;
    case VNATraceFormatSWR: return ScaleEntrySWR;
    // Sharing a set means that a scale adjusted in one Smith readout also applies in the other.
    case VNATraceFormatSmithRX:
    case VNATraceFormatSmithGB: return ScaleEntrySmith;
    case VNATraceFormatReal:
    case VNATraceFormatImag: return ScaleEntryReal;
    case VNATraceFormatGroupDelay: return ScaleEntryGrpDly;
    }
    // The result serves as an index into a trace's Scales, where -1 cast to size_t lies far out of
    // range, so test for it before indexing.
    return -1;
}
