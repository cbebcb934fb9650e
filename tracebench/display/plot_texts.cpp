/*
 * Turns a trace's settings and stored results into display strings. Statistics, bandwidth
 * crossings and marker positions are read as the trace holds them; only simple figures such as
 * centre, Q, ripple and distance are worked out here. The functions keep no state between calls.
 * Turning the transform on switches both the horizontal axis and the marker readouts from
 * frequency to time or distance.
 */
#include "plot_texts.h"

#include "frequency.h"
#include "time_text.h"
#include "vna_meas.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// Texts the operator reads in his language; the plot is a QWidget.
QString Tr(const char* text) { return QCoreApplication::translate("QWidget", text); }

QString Freq(double hz) { return Frequency(hz).GetFreqString(); }

// Speed of light as the distance readouts use it.
constexpr double kLightSpeed = 299792500.0;

} // namespace

namespace plottext {

QString HeaderLabel(int traceIndex, const VNATrace& trace)
{
    return QString::asprintf("Tr%d ", traceIndex + 1) + trace.GetNameString() + QStringLiteral("  ") +
           QString::fromLatin1(VNATraceFormatToTruncStr(trace.Format)) + QStringLiteral("  ") +
           trace.GetRefDivString();
}

QString VerticalAxisLabel(double value) { return QString::asprintf("%.2f", value); }

AxisEnds HorizontalAxisLabels(const VNATrace& trace, const QString& channelShortName, double startHz,
                              double stopHz)
{
    // Both ends switch together. With the transform on but no x data, the axis still reads as
    // frequency, and only that form carries the channel name.
    if (!trace.TransformEnabled || trace.x.isEmpty())
        return {channelShortName + QStringLiteral(": ") + Freq(startHz), Freq(stopHz)};
    return {getTimeString(trace.Transform.Start, 3), getTimeString(trace.Transform.Stop, 3)};
}

QStringList StatisticsLines(const VNATrace& trace)
{
    const QString unit = GetUnitString(trace.Format);
    const TraceStats& s = trace.Stats;
    auto line = [&unit](const char* name, double v) { return Tr(name) + QString::asprintf(" %.3f", v) + unit; };
    return {Tr("Statistics"),        line("Min", s.min),    line("Max", s.max),
            line("Peak-Peak", s.max - s.min), line("Mean", s.mean), line("StdDev", s.stdDev)};
}

QStringList BandwidthLines(const VNATrace& trace)
{
    if (!trace.BWFound)
        return {Tr("Bandwidth Not Found")};
    // Crossings at 990 MHz and 1010 MHz give a bandwidth of 20 MHz, a centre of 1000 MHz and a Q
    // of 1000 / 20 = 50.0000.
    const double low = trace.BWLowerX;
    const double high = trace.BWUpperX;
    const double bandwidth = high - low;
    // The centre of the two crossings, not the peak's frequency.
    const double centre = (high + low) / 2;
    return {Tr("Bandwidth ") + Freq(bandwidth),
            Tr("Center ") + Freq(centre),
            Tr("Low ") + Freq(low),
            Tr("High ") + Freq(high),
            QString::asprintf("Loss %.2f dB", trace.BWPeakY),
            QString::asprintf("Q %.4f", centre / bandwidth)};
}

QString LimitLabel(int traceIndex) { return QString::asprintf("Tr%d Limit: ", traceIndex + 1); }

QString LimitVerdict(bool pass) { return pass ? QStringLiteral("Pass") : QStringLiteral("Fail"); }

QVector<RippleLine> RippleLines(const VNATrace& trace)
{
    QVector<RippleLine> out;
    const QString unit = GetUnitString(trace.Format);
    const int rows = trace.RippleLimitRanges.size();
    for (int k = 0; k < rows; ++k) {
        const VNARippleLimitRange& range = trace.RippleLimitRanges[k];
        // Ranges and results are matched by index, and the results may be the shorter list. A
        // skipped row still uses up its number: with row 0 off, the first line out reads "Ripl 2:
        // ".
        if (range.type == VNARippleLimitTypeOff || k >= trace.RippleMeas.size())
            continue;
        const VNARippleMeas& meas = trace.RippleMeas[k];
        const double ripple = meas.max - meas.min;
        RippleLine line;
        line.row = k;
        line.label = QString::asprintf("Ripl %d: ", k + 1);
        line.pass = meas.pass;
        line.verdict = meas.pass ? QStringLiteral("Pass ") : QStringLiteral("Fail ");
        // Absolute shows the ripple itself, the other types what is left of the allowance: a
        // ripple of 1.20 with maxRipple 2.00 gives "Marg 0.80", and a ripple above maxRipple gives
        // a negative margin.
        if (range.type == VNARippleLimitTypeAbsolute)
            line.detail = QString::asprintf("Abs %.2f ", ripple) + unit;
        else
            line.detail = QString::asprintf("Marg %.2f ", range.maxRipple - ripple) + unit;
        out.append(line);
    }
    return out;
}

// y = 0 gives 50 ohms, y = 0.1 about 61.07 and y = -0.1 about 40.94.
double StepImpedance(double y) { return 50.0 * std::exp(2.0 * y); }

QString MarkerReadout(const VNATrace& trace, int slot)
{
    const VNAMarker& m = trace.Markers[size_t(slot)];
    const int number = slot + 1;
    if (!trace.TransformEnabled) {
        if (slot == kRefMarker)
            return QStringLiteral("R: ") + Freq(m.F) + QLatin1Char(' ') + GetMarkerPosString(m, trace.Format);
        if (m.Delta) {
            // The reference marker's stored values count even while it is off.
            const VNAMarker& ref = trace.Markers[kRefMarker];
            return QChar(0x0394) + QString::asprintf("%d: ", number) + Freq(m.F - ref.F) + QLatin1Char(' ') +
                   GetMarkerPosString(m.Y - ref.Y, trace.Format);
        }
        return QString::asprintf("M%d: ", number) + Freq(m.F) + QLatin1Char(' ') +
               GetMarkerPosString(m, trace.Format);
    }

    // From here on the marker's x value is a time, and neither the delta flag nor the reference
    // slot changes the text, so slot 15 reads "M16: ".
    QString pos = GetMarkerPosString(m, trace.Format);
    if (trace.Format == VNATraceFormatReal && trace.Transform.Type == VNATransformTypeLowpassStep)
        pos += QString::asprintf(", %.2f", StepImpedance(m.Y)) + QChar(0x03A9);
    const VNATransformMarkerMode mode = trace.Transform.MarkerMode;
    // Auto takes S11 and S22 as reflections and other measurements as one-way; an explicit mode
    // decides whatever the trace measures.
    const bool reflection =
        mode == VNATransformMarkerModeReflection ||
        (mode == VNATransformMarkerModeAuto && (trace.Meas == VNATraceMeasS11 || trace.Meas == VNATraceMeasS22));
    // A reflection travels the distance twice.
    const double factor = reflection ? 0.5 : 1.0;
    // 10 ns at a velocity factor of 1 is about 2.998 m one way and 1.499 m for a reflection.
    const double metres = m.X * kLightSpeed * trace.Transform.VelocityF * factor;
    const QString head = QString::asprintf("M%d: ", number);
    switch (trace.Transform.Units) {
    case VNATransformUnitsMeters: return head + GetMetersString(metres, 3) + QLatin1Char(' ') + pos;
    case VNATransformUnitsFeet: return head + GetFootString(metres, 3) + QLatin1Char(' ') + pos;
    case VNATransformUnitsInches: return head + GetInchesString(metres, 3) + QLatin1Char(' ') + pos;
    default: return head + getTimeString(m.X, 3) + QLatin1Char(' ') + pos;
    }
}

} // namespace plottext
