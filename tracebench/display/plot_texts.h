#pragma once
// The texts a plot draws, as pure functions of a trace (and its channel's
// figures), so they can be checked without painting. Numbers are formatted
// the same whatever the user's locale. The caller holds the trace mutex (and
// the ripple-table mutex for RippleLines).

#include <QString>
#include <QStringList>
#include <QVector>

class VNATrace;

namespace plottext {

// "Tr%d <name>  <format>  <ref / div>", traceIndex shown 1-based.
QString HeaderLabel(int traceIndex, const VNATrace& trace);

// One value of the vertical axis.
QString VerticalAxisLabel(double value);

struct AxisEnds {
    QString left;
    QString right;
};
// The horizontal axis: "<channel>: <start>" and "<stop>" in frequency, or the
// transform's start and stop times when it is on and there are x data.
AxisEnds HorizontalAxisLabels(const VNATrace& trace, const QString& channelShortName, double startHz,
                              double stopHz);

// Six lines: heading, minimum, maximum, peak-to-peak, mean, deviation.
QStringList StatisticsLines(const VNATrace& trace);
// One line when nothing was found, else six.
QStringList BandwidthLines(const VNATrace& trace);

// "Tr%d Limit: ", followed on screen by the verdict.
QString LimitLabel(int traceIndex);
QString LimitVerdict(bool pass);

struct RippleLine {
    int row = 0;        // 0-based row of the ripple table
    QString label;      // "Ripl %d: "
    bool pass = false;
    QString verdict;    // "Pass " or "Fail "
    QString detail;     // "Abs 1.23 dB" or "Marg 0.50 dB"
};
// One line per ripple row that is not Off and has a result; rows keep their numbers.
QVector<RippleLine> RippleLines(const VNATrace& trace);

// The readout of marker slot 0 to 15 (15 is the reference marker).
QString MarkerReadout(const VNATrace& trace, int slot);

// A low-pass step response read as an impedance in ohms against 50 ohms:
// the small-reflection form 50 e^(2y).
double StepImpedance(double y);

} // namespace plottext
