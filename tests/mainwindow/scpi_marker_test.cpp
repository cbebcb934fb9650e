// The remote marker commands in process, hidden: how a row finds its trace
// and marker, the settings and their clamps, delta and reference rules,
// searches and the bandwidth search on an imported Touchstone file, and the
// queries while the emulated instrument sweeps.
#include <gtest/gtest.h>

#include <QStringList>

#include <array>
#include <cmath>
#include <vector>

#include "mutex_locker.h"
#include "scpi_errors.h"
#include "scpi_window_fixture.h"
#include "screenshot.h"
#include "test_env.h"
#include "vna_meas.h"
#include "window_fixture.h"

namespace {

using namespace scpiwindow;

std::vector<Error> One(int code, const QString& text) { return {{code, text}}; }
const std::vector<Error> kNone;

// The file's S11 peaks (1.2, 1.5 and 1.8 GHz), its lowest point (1.95 GHz)
// and the edges of its S21 resonance at 1.5 GHz.
constexpr double kPeakLow = 1.2e9, kPeakHigh = 1.5e9, kPeakLast = 1.8e9, kLowest = 1.95e9;
constexpr double kEdgeLower = 1.425e9, kEdgeUpper = 1.5375e9;
constexpr double kHz = 1e-3; // grid frequencies come from start + k * step

// The imported file lands on channel 8, measurements 1 to 4: S11, S21, S12, S22.
const QString kS11 = QStringLiteral(":CALC8:MEAS1");
const QString kS21 = QStringLiteral(":CALC8:MEAS2");

class ScpiMarkerTest : public WindowTest {
protected:
    MainWindow& OpenImported()
    {
        MainWindow& w = Open();
        EXPECT_TRUE(w.ImportSNP(testenv::DataDir() + QStringLiteral("/touchstone/peaks_resonance.s2p")));
        return w;
    }

    // Every trace's markers and bandwidth search, to show that nothing changed.
    struct TraceState {
        std::array<VNAMarker, kNumMarkers> markers;
        bool bwEnabled, bwTracking;
        double bwLimit;
    };
    static std::vector<TraceState> Snapshot(MainWindow& w)
    {
        MutexLocker lock(w.traceMutex);
        std::vector<TraceState> out;
        for (const VNATrace* t : w.traces)
            if (t)
                out.push_back({t->Markers, t->BWSearchEnabled, t->BWSearchTracking, t->BWSearchLimit});
        return out;
    }
    static bool Same(const std::vector<TraceState>& a, const std::vector<TraceState>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].bwEnabled != b[i].bwEnabled || a[i].bwTracking != b[i].bwTracking || a[i].bwLimit != b[i].bwLimit)
                return false;
            for (size_t k = 0; k < kNumMarkers; ++k) {
                const VNAMarker& m = a[i].markers[k];
                const VNAMarker& n = b[i].markers[k];
                if (m.Enabled != n.Enabled || m.Index != n.Index || m.F != n.F || m.X != n.X || m.Y != n.Y ||
                    m.Fixed != n.Fixed || m.Delta != n.Delta || m.Threshold != n.Threshold ||
                    m.Excursion != n.Excursion || m.Tracking != n.Tracking)
                    return false;
            }
        }
        return true;
    }
};

// The trace at a channel's measurement position in another format, recomputed.
VNATrace* SetFormat(MainWindow& w, int channel, int position, VNATraceFormat format)
{
    VNATrace* t = w.GetTraceFromSCPISuffix(channel, position, nullptr);
    if (!t)
        return nullptr;
    {
        MutexLocker lock(w.traceMutex);
        t->SetFormat(format);
    }
    w.UpdateAll(channel);
    return t;
}

double Number(const QString& reply)
{
    bool ok = false;
    const double v = reply.toDouble(&ok);
    EXPECT_TRUE(ok) << reply.toStdString();
    return v;
}

std::vector<double> Numbers(const QString& reply)
{
    std::vector<double> out;
    for (const QString& part : reply.split(QLatin1Char(',')))
        out.push_back(Number(part));
    return out;
}

// --- Addressing ----------------------------------------------------------------

TEST_F(ScpiMarkerTest, AddressingRefusesBeforeAnythingChanges)
{
    MainWindow& w = Open();
    Remote r(w);
    // Channel 1 holds measurement 1 (the start-up trace); position 3 names a
    // slot beyond the trace table, as a state file can leave it.
    ASSERT_NE(w.GetTraceFromSCPISuffix(0, 0, nullptr), nullptr);
    w.traceChannelMapper.SetPos(0, 2, w.traces.size() + 5);

    const QStringList markerRows = {
        ":STAT ON",      ":STAT?",          ":TYPE FIX",          ":TYPE?",           ":X 1.5GHz",
        ":X?",           ":Y?",             ":DELT ON",           ":DELT?",           ":FUNC:EXEC MAX",
        ":FUNC:PEAK:EXC 5", ":FUNC:PEAK:EXC?", ":FUNC:PEAK:THR 5", ":FUNC:PEAK:THR?",  ":FUNC:TRAC MAX",
        ":FUNC:TRAC?",   ":REF:STAT ON",    ":REF:STAT?",         ":REF:TYPE FIX",    ":REF:TYPE?",
        ":REF:X 1.5GHz", ":REF:X?",         ":REF:Y?",
    };
    const QStringList bandwidthRows = {":BWID:STAT ON", ":BWID:STAT?", ":BWID:THR -6", ":BWID:THR?",
                                       ":BWID:TRAC ON", ":BWID:TRAC?", ":BWID:DATA?"};
    const QString channel = scpiStrInvalidChannelNumber, missing = scpiStrMissingMeasSuffix,
                  meas = scpiStrInvalidMeasSuffix, marker = scpiStrInvalidMarkerSuffix;
    // The address, and the error of a marker row and of a bandwidth row
    // ("" none: the bandwidth rows read no marker number).
    const struct {
        const char* address;
        QString markerError, bandwidthError;
    } addresses[] = {
        {":CALC0:MEAS1:MARK1", channel, channel},  {":CALC9:MEAS1:MARK1", channel, channel},
        {":CALC1:MEAS:MARK1", missing, missing},   {":CALC1:MEAS0:MARK1", meas, meas},
        {":CALC1:MEAS2:MARK1", meas, meas},        {":CALC1:MEAS3:MARK1", meas, meas},
        {":CALC2:MEAS1:MARK1", meas, meas},        {":CALC1:MEAS1:MARK0", marker, ""},
        {":CALC1:MEAS1:MARK17", marker, ""},       {":CALC1:MEAS9:MARK17", marker, meas},
        {":CALC9:MEAS9:MARK17", channel, channel}, {":CALC1:MEAS:MARK17", missing, missing},
    };
    for (const auto& a : addresses) {
        for (const QStringList* rows : {&markerRows, &bandwidthRows}) {
            const QString& error = rows == &markerRows ? a.markerError : a.bandwidthError;
            if (error.isEmpty())
                continue;
            for (const QString& row : *rows) {
                const QString line = a.address + row;
                SCOPED_TRACE(line.toStdString());
                const auto before = Snapshot(w);
                EXPECT_EQ(r.Line(line), QString());
                EXPECT_EQ(TakeErrors(), One(ERR_INVALID_SUFFIX_NUMBER, error));
                EXPECT_TRUE(Same(before, Snapshot(w)));
            }
        }
    }

    // All markers off names no marker; its addressing is the measurement's.
    for (const auto& [line, error] : std::vector<std::pair<QString, QString>>{
             {":CALC9:MEAS1:MARK:AOFF", channel}, {":CALC1:MEAS:MARK:AOFF", missing}, {":CALC1:MEAS2:MARK:AOFF", meas}}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(r.Line(line), QString());
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_SUFFIX_NUMBER, error));
    }
    // The marker number of a bandwidth row is never read; the coupling row
    // has no numbered node, so digits make its header match nothing.
    EXPECT_EQ(r.Line(":CALC1:MEAS1:MARK17:BWID:STAT?"), QStringLiteral("0"));
    EXPECT_EQ(r.Line(":CALC1:MEAS:MARK:COUP ALL"), QString());
    EXPECT_EQ(TakeErrors(), One(ERR_UNDEFINED_HEADER, QStringLiteral(":CALC1:MEAS:MARK:COUP ALL")));
    EXPECT_EQ(r.Line(":CALC:MEAS:MARK:COUP?"), QStringLiteral("channel"));
    EXPECT_TRUE(TakeErrors().empty());
}

// --- Settings ------------------------------------------------------------------

TEST_F(ScpiMarkerTest, SettingsTable)
{
    MainWindow& w = OpenImported();
    Remote r(w);
    const QString notFloat = QStringLiteral("Expected floating point parameter");
    const std::vector<Error> noParameter = One(ERR_TOO_FEW_PARAMETERS, QStringLiteral("Expected parameter"));
    // A command, the query that shows its effect, that query's reply, and
    // what the command queued. Run in order: a row sees the rows before it.
    const struct {
        const char* command;
        const char* query;
        const char* reply;
        std::vector<Error> errors;
    } rows[] = {
        // State; no marker number means marker 1.
        {":MARK:STAT ON", ":MARK1:STAT?", "1", kNone},
        {":MARK2:STAT 1", ":MARK2:STAT?", "1", kNone},
        {":MARK2:STAT yes", ":MARK2:STAT?", "1", One(ERR_INVALID_PARAMETER, "Expected boolean parameter")},
        {":MARK2:STAT", ":MARK2:STAT?", "1", noParameter},
        {":MARK2:STAT OFF", ":MARK2:STAT?", "0", kNone},
        // The reference rows act on marker 16 whatever number they name.
        {":MARK3:REF:STAT ON", ":MARK16:STAT?", "1", kNone},
        {":MARK3:REF:STAT ON", ":MARK3:STAT?", "0", kNone},
        {":MARK3:REF:STAT ON", ":MARK1:REF:STAT?", "1", kNone},
        {":MARK5:REF:TYPE FIXED", ":MARK16:TYPE?", "fixed", kNone},
        {":MARK5:REF:TYPE FIXED", ":MARK5:TYPE?", "normal", kNone},
        {":MARK16:TYPE NORM", ":MARK2:REF:TYPE?", "normal", kNone},
        {":MARK:TYPE FIX", ":MARK1:TYPE?", "fixed", kNone},
        {":MARK:TYPE fixd", ":MARK1:TYPE?", "fixed", One(ERR_INVALID_PARAMETER, "Expected marker type")},
        {":MARK:TYPE NORMAL", ":MARK1:TYPE?", "normal", kNone},
        // Criteria: clamped; non-finite numbers refused and nothing stored.
        {":MARK4:FUNC:PEAK:THR 5000", ":MARK4:FUNC:PEAK:THR?", "1000", kNone},
        {":MARK4:FUNC:PEAK:THR -5000", ":MARK4:FUNC:PEAK:THR?", "-1000", kNone},
        {":MARK4:FUNC:PEAK:THR -12.5", ":MARK4:FUNC:PEAK:THR?", "-12.5", kNone},
        {":MARK4:FUNC:PEAK:THR nan", ":MARK4:FUNC:PEAK:THR?", "-12.5", One(ERR_INVALID_PARAMETER, notFloat)},
        {":MARK4:FUNC:PEAK:THR -inf", ":MARK4:FUNC:PEAK:THR?", "-12.5", One(ERR_INVALID_PARAMETER, notFloat)},
        {":MARK4:FUNC:PEAK:THR 1GHz", ":MARK4:FUNC:PEAK:THR?", "-12.5", One(ERR_INVALID_PARAMETER, notFloat)},
        {":MARK4:FUNC:PEAK:THR?", ":MARK5:FUNC:PEAK:THR?", "-100", kNone},
        {":MARK4:FUNC:PEAK:EXC -150", ":MARK4:FUNC:PEAK:EXC?", "-100", kNone},
        {":MARK4:FUNC:PEAK:EXC 150", ":MARK4:FUNC:PEAK:EXC?", "100", kNone},
        {":MARK4:FUNC:PEAK:EXC 6", ":MARK4:FUNC:PEAK:EXC?", "6", kNone},
        {":MARK4:FUNC:PEAK:EXC inf", ":MARK4:FUNC:PEAK:EXC?", "6", One(ERR_INVALID_PARAMETER, notFloat)},
        {":MARK4:FUNC:PEAK:EXC", ":MARK4:FUNC:PEAK:EXC?", "6", noParameter},
        {":MARK9:BWID:THR -0.5", ":MARK:BWID:THR?", "-1", kNone},
        {":MARK9:BWID:THR -300", ":MARK:BWID:THR?", "-100", kNone},
        {":MARK9:BWID:THR -6", ":MARK:BWID:THR?", "-6", kNone},
        {":MARK9:BWID:THR NaN", ":MARK:BWID:THR?", "-6", One(ERR_INVALID_PARAMETER, notFloat)},
        {":MARK9:BWID:THR -INF", ":MARK:BWID:THR?", "-6", One(ERR_INVALID_PARAMETER, notFloat)},
        {":MARK:BWID:TRAC ON", ":MARK2:BWID:TRAC?", "1", kNone},
        {":MARK:BWID:TRAC 2", ":MARK2:BWID:TRAC?", "1", One(ERR_INVALID_PARAMETER, "Expected boolean parameter")},
        {":MARK:BWID:TRAC OFF", ":MARK2:BWID:TRAC?", "0", kNone},
        // Tracking and the coupling keywords.
        {":MARK6:FUNC:TRAC MAX", ":MARK6:FUNC:TRAC?", "maximum", kNone},
        {":MARK6:FUNC:TRAC maxi", ":MARK6:FUNC:TRAC?", "maximum",
         One(ERR_INVALID_PARAMETER, "Expected marker tracking function")},
        {":MARK6:FUNC:TRAC off", ":MARK6:FUNC:TRAC?", "off", kNone},
        {":MARK:FUNC:EXEC highest", ":MARK:STAT?", "1", One(ERR_INVALID_PARAMETER, "Expected marker function")},
        // Delta: never on the reference marker.
        {":MARK16:DELT ON", ":MARK16:DELT?", "0", One(ERR_INVALID_OPERATION, "Cannot set delta on reference marker")},
        {":MARK7:DELT ON", ":MARK7:DELT?", "1", kNone},
        {":MARK7:DELT OFF", ":MARK7:DELT?", "0", kNone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        const QString command = kS11 + QString::fromUtf8(row.command);
        r.Line(command);
        EXPECT_EQ(TakeErrors(), row.errors);
        EXPECT_EQ(r.Line(kS11 + QString::fromUtf8(row.query)), QString::fromUtf8(row.reply));
        EXPECT_TRUE(TakeErrors().empty());
    }

    // The coupling is the program's, set and read without a suffix.
    for (const auto& [keyword, reply] : {std::pair{"ALL", "all"}, {"off", "off"}, {"CHAN", "channel"}}) {
        r.Line(QStringLiteral(":CALC:MEAS:MARK:COUP ") + keyword);
        EXPECT_EQ(r.Line(":CALC:MEAS:MARK:COUP?"), QString::fromUtf8(reply));
    }
    r.Line(":CALC:MEAS:MARK:COUP every");
    EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, "Expected marker coupling method"));
    EXPECT_EQ(w.markerCoupling.load(), MarkerCouplingMethodChannel);

    // All markers off, the reference marker included, on that measurement only.
    r.Line(kS21 + ":MARK3:STAT ON");
    r.Line(kS11 + ":MARK:AOFF");
    for (int k = 1; k <= kNumMarkers; ++k)
        EXPECT_EQ(r.Line(kS11 + QStringLiteral(":MARK%1:STAT?").arg(k)), QStringLiteral("0")) << k;
    EXPECT_EQ(r.Line(kS21 + ":MARK3:STAT?"), QStringLiteral("1"));
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ScpiMarkerTest, PositionDeltaAndTheReferenceMarker)
{
    MainWindow& w = OpenImported();
    Remote r(w);
    // Frequencies with units or without; the point nearest is taken.
    r.Line(kS11 + ":MARK2:X 1.2GHz");
    EXPECT_NEAR(Number(r.Line(kS11 + ":MARK2:X?")), kPeakLow, kHz);
    EXPECT_DOUBLE_EQ(Number(r.Line(kS11 + ":MARK2:Y?")), -10.0);
    r.Line(kS11 + ":MARK2:X 1510000000");
    EXPECT_NEAR(Number(r.Line(kS11 + ":MARK2:X?")), kPeakHigh, kHz);
    EXPECT_EQ(r.Line(kS11 + ":MARK2:STAT?"), QStringLiteral("1"));
    EXPECT_TRUE(TakeErrors().empty());

    // Outside the trace, refused by the reader, or on a fixed marker: the
    // marker stays, and only the reader reports.
    r.Line(kS11 + ":MARK2:X 3GHz");
    r.Line(kS11 + ":MARK2:X 0.5GHz");
    EXPECT_TRUE(TakeErrors().empty());
    for (const char* refused : {"1e10", "1e9Hz", "fast"}) {
        r.Line(kS11 + ":MARK2:X " + refused);
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, "Expected frequency parameter")) << refused;
    }
    r.Line(kS11 + ":MARK2:TYPE FIX");
    r.Line(kS11 + ":MARK2:X 1.2GHz");
    EXPECT_NEAR(Number(r.Line(kS11 + ":MARK2:X?")), kPeakHigh, kHz);
    r.Line(kS11 + ":MARK2:TYPE NORM");

    // Delta on a shown marker while the reference is off puts the reference
    // on that marker's point.
    EXPECT_EQ(r.Line(kS11 + ":MARK16:STAT?"), QStringLiteral("0"));
    r.Line(kS11 + ":MARK2:DELT ON");
    EXPECT_EQ(r.Line(kS11 + ":MARK2:DELT?"), QStringLiteral("1"));
    EXPECT_EQ(r.Line(kS11 + ":MARK1:REF:STAT?"), QStringLiteral("1"));
    EXPECT_EQ(r.Line(kS11 + ":MARK1:REF:X?"), r.Line(kS11 + ":MARK2:X?"));
    EXPECT_EQ(r.Line(kS11 + ":MARK1:REF:Y?"), r.Line(kS11 + ":MARK2:Y?"));

    // The reference marker placed through any number; delta stays.
    r.Line(kS11 + ":MARK7:REF:X 1.8GHz");
    EXPECT_NEAR(Number(r.Line(kS11 + ":MARK16:X?")), kPeakLast, kHz);
    EXPECT_DOUBLE_EQ(Number(r.Line(kS11 + ":MARK3:REF:Y?")), -15.0);
    EXPECT_EQ(r.Line(kS11 + ":MARK7:STAT?"), QStringLiteral("0"));
    EXPECT_NEAR(Number(r.Line(kS11 + ":MARK2:X?")), kPeakHigh, kHz);

    // With the reference already on, delta moves nothing; switching the
    // reference off clears every delta.
    r.Line(kS11 + ":MARK:STAT ON");
    r.Line(kS11 + ":MARK:DELT ON");
    EXPECT_NEAR(Number(r.Line(kS11 + ":MARK16:X?")), kPeakLast, kHz);
    r.Line(kS11 + ":MARK4:REF:STAT OFF");
    EXPECT_EQ(r.Line(kS11 + ":MARK2:DELT?"), QStringLiteral("0"));
    EXPECT_EQ(r.Line(kS11 + ":MARK1:DELT?"), QStringLiteral("0"));
    // Delta on a marker that is off does not bring the reference back.
    r.Line(kS11 + ":MARK5:DELT ON");
    EXPECT_EQ(r.Line(kS11 + ":MARK16:STAT?"), QStringLiteral("0"));
    EXPECT_TRUE(TakeErrors().empty());
}

// --- Searches on imported data ---------------------------------------------------

TEST_F(ScpiMarkerTest, SearchesLandOnTheFilesExtremesAndStepBetweenPeaks)
{
    MainWindow& w = OpenImported();
    Remote r(w);
    const auto x = [&r](int k) { return Number(r.Line(kS11 + QStringLiteral(":MARK%1:X?").arg(k))); };
    const auto exec = [&r](int k, const char* function) {
        r.Line(kS11 + QStringLiteral(":MARK%1:FUNC:EXEC ").arg(k) + function);
    };

    exec(1, "MAX");
    EXPECT_EQ(r.Line(kS11 + ":MARK1:STAT?"), QStringLiteral("1"));
    EXPECT_NEAR(x(1), kPeakHigh, kHz);
    EXPECT_DOUBLE_EQ(Number(r.Line(kS11 + ":MARK1:Y?")), -5.0);
    exec(3, "minimum");
    EXPECT_NEAR(x(3), kLowest, kHz);
    EXPECT_DOUBLE_EQ(Number(r.Line(kS11 + ":MARK3:Y?")), -40.0);

    // From the first point rightwards through every peak, then back.
    r.Line(kS11 + ":MARK2:X 1GHz");
    for (double expected : {kPeakLow, kPeakHigh, kPeakLast, kPeakLast}) {
        exec(2, "RPE");
        EXPECT_NEAR(x(2), expected, kHz);
    }
    for (double expected : {kPeakHigh, kPeakLow, kPeakLow}) {
        exec(2, "lpeak");
        EXPECT_NEAR(x(2), expected, kHz);
    }
    // Next peak: the highest one below the present value.
    for (double expected : {kPeakLow, kPeakLast, kPeakLast}) {
        exec(1, "NPE");
        EXPECT_NEAR(x(1), expected, kHz);
    }
    // A threshold above the lower peaks leaves only the highest one.
    r.Line(kS11 + ":MARK2:FUNC:PEAK:THR -8");
    exec(2, "RPE");
    EXPECT_NEAR(x(2), kPeakHigh, kHz);
    exec(2, "RPE");
    EXPECT_NEAR(x(2), kPeakHigh, kHz);
    EXPECT_TRUE(TakeErrors().empty());

    // The coupling takes the searched marker to the channel's other traces,
    // where they are on their own x axis.
    r.Line(":CALC:MEAS:MARK:COUP OFF");
    exec(5, "MIN");
    EXPECT_EQ(r.Line(kS21 + ":MARK5:STAT?"), QStringLiteral("0"));
    r.Line(":CALC:MEAS:MARK:COUP CHAN");
    exec(5, "MAX");
    EXPECT_EQ(r.Line(kS21 + ":MARK5:STAT?"), QStringLiteral("1"));
    EXPECT_NEAR(Number(r.Line(kS21 + ":MARK5:X?")), kPeakHigh, kHz);
    EXPECT_NEAR(Number(r.Line(kS21 + ":MARK5:Y?")), 0.0, 1e-9);
    EXPECT_EQ(r.Line(":CALC1:MEAS1:MARK5:STAT?"), QStringLiteral("0"));

    // A tracking marker follows the maximum at every computation.
    r.Line(kS11 + ":MARK4:X 1GHz");
    r.Line(kS11 + ":MARK4:FUNC:TRAC MAX");
    w.UpdateAll();
    EXPECT_NEAR(x(4), kPeakHigh, kHz);
}

TEST_F(ScpiMarkerTest, SmithMarkersReadTheReflectionAndSkipPeakSteps)
{
    MainWindow& w = OpenImported();
    Remote r(w);
    VNATrace* t = SetFormat(w, 7, 0, VNATraceFormatSmithRX);
    ASSERT_NE(t, nullptr);

    // The largest reflection is the 1.5 GHz point: -5 dB at -60 degrees.
    r.Line(kS11 + ":MARK:FUNC:EXEC MAX");
    const double magnitude = std::pow(10.0, -5.0 / 20.0);
    const double kAngle = -60.0 * std::acos(-1.0) / 180.0;
    EXPECT_NEAR(Number(r.Line(kS11 + ":MARK:X?")), magnitude * std::cos(kAngle), 1e-9);
    EXPECT_NEAR(Number(r.Line(kS11 + ":MARK:Y?")), magnitude * std::sin(kAngle), 1e-9);
    {
        // Its frequency stays a frequency.
        MutexLocker lock(w.traceMutex);
        EXPECT_NEAR(t->Markers[0].F, kPeakHigh, kHz);
    }
    // Peak steps do nothing here; a position picks the nearest frequency.
    const QString before = r.Line(kS11 + ":MARK:X?");
    for (const char* step : {"RPE", "LPE", "NPE"}) {
        r.Line(kS11 + ":MARK:FUNC:EXEC " + step);
        EXPECT_EQ(r.Line(kS11 + ":MARK:X?"), before) << step;
    }
    r.Line(kS11 + ":MARK:X 1.21GHz");
    const double low = std::pow(10.0, -10.0 / 20.0);
    EXPECT_NEAR(Number(r.Line(kS11 + ":MARK:Y?")), low * std::sin(kAngle), 1e-9);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ScpiMarkerTest, BandwidthDataGivesTheResonancesEdges)
{
    MainWindow& w = OpenImported();
    Remote r(w);
    EXPECT_EQ(r.Line(kS21 + ":MARK:BWID:DATA?"), QStringLiteral("0,0,0,0"));

    // Any marker number, and not the active trace.
    ASSERT_NE(w.activeTraceIndex, w.traceChannelMapper.GetPos(7, 1));
    r.Line(kS21 + ":MARK5:BWID:STAT ON");
    EXPECT_EQ(r.Line(kS21 + ":MARK5:BWID:STAT?"), QStringLiteral("1"));
    std::vector<double> data = Numbers(r.Line(kS21 + ":MARK:BWID:DATA?"));
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0], 1.0);
    EXPECT_NEAR(data[1], kEdgeLower, 1.0);
    EXPECT_NEAR(data[2], kEdgeUpper, 1.0);
    EXPECT_NEAR(data[3], 0.0, 1e-9);
    EXPECT_EQ(r.Line(kS11 + ":MARK:BWID:STAT?"), QStringLiteral("0"));

    // A new level takes effect at the next search: -6 dB lies 1.5 points
    // below the peak and 1.5 points above it.
    r.Line(kS21 + ":MARK:BWID:THR -6");
    r.Line(kS21 + ":MARK:BWID:STAT ON");
    data = Numbers(r.Line(kS21 + ":MARK:BWID:DATA?"));
    ASSERT_EQ(data.size(), 4u);
    EXPECT_NEAR(data[1], 1.35e9, 1.0);
    EXPECT_NEAR(data[2], 1.575e9, 1.0);

    // Only log magnitude finds a result; off replies zeros again.
    SetFormat(w, 7, 1, VNATraceFormatLinMag);
    r.Line(kS21 + ":MARK:BWID:STAT ON");
    EXPECT_EQ(Numbers(r.Line(kS21 + ":MARK:BWID:DATA?")).at(0), 0.0);
    r.Line(kS21 + ":MARK:BWID:STAT OFF");
    EXPECT_EQ(r.Line(kS21 + ":MARK:BWID:DATA?"), QStringLiteral("0,0,0,0"));
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ScpiMarkerTest, TransformedTraceTakesThePositionAsSeconds)
{
    MainWindow& w = OpenImported();
    Remote r(w);
    VNATrace* t = w.GetTraceFromSCPISuffix(7, 1, nullptr);
    ASSERT_NE(t, nullptr);
    w.transformEnabled(t, true);
    double first = 0, last = 0;
    {
        MutexLocker lock(w.traceMutex);
        ASSERT_GE(t->x.size(), 2);
        first = t->x.front();
        last = t->x.back();
    }
    ASSERT_LT(first, 0.0);
    ASSERT_GT(last, 2e-9);

    // A plain decimal is seconds; an exponent is refused by the reader.
    r.Line(kS21 + ":MARK:X 0.000000002");
    const double step = (last - first) / 10; // generous: the grid is finer
    EXPECT_NEAR(Number(r.Line(kS21 + ":MARK:X?")), 2e-9, step);
    r.Line(kS21 + ":MARK:X 0");
    EXPECT_NEAR(Number(r.Line(kS21 + ":MARK:X?")), 0.0, step);
    EXPECT_TRUE(TakeErrors().empty());
    r.Line(kS21 + ":MARK:X 2e-9");
    EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, "Expected frequency parameter"));
    EXPECT_NEAR(Number(r.Line(kS21 + ":MARK:X?")), 0.0, step);
}

TEST_F(ScpiMarkerTest, RemoteMarkersShowOnThePlot)
{
    MainWindow& w = OpenImported();
    Remote r(w);
    r.Line(":CALC:MEAS:MARK:COUP OFF");
    r.Line(kS11 + ":MARK1:FUNC:EXEC MAX");
    r.Line(kS11 + ":MARK2:X 1.2GHz;:CALC8:MEAS1:MARK2:DELT ON");
    r.Line(kS11 + ":MARK3:FUNC:EXEC MIN");
    r.Line(kS21 + ":MARK:BWID:STAT ON");
    EXPECT_TRUE(TakeErrors().empty());
    w.resize(1280, 800);
    screenshot::SaveAndCheck(&w, QStringLiteral("remote_markers"));
}

// --- While the instrument sweeps -------------------------------------------------

TEST_F(SweepingWindowTest, MarkerQueriesAndSearchesWhileSweeping)
{
    MainWindow& w = OpenSweepingTwoChannels();
    Remote r(w);
    w.markerSetCoupling(MarkerCouplingMethodAll);
    const QStringList lines = {
        ":CALC1:MEAS1:MARK1:FUNC:EXEC MAX;:CALC1:MEAS1:MARK1:X?;:CALC1:MEAS1:MARK1:Y?",
        ":CALC1:MEAS1:MARK2:FUNC:EXEC MIN;:CALC1:MEAS1:MARK2:FUNC:EXEC RPE;:CALC1:MEAS1:MARK2:Y?",
        ":CALC1:MEAS1:MARK3:FUNC:EXEC LPE;:CALC1:MEAS1:MARK3:FUNC:EXEC NPE;:CALC1:MEAS1:MARK3:STAT?",
        ":CALC1:MEAS1:MARK:BWID:STAT ON;:CALC1:MEAS1:MARK:BWID:DATA?",
        ":CALC1:MEAS1:MARK4:FUNC:TRAC MAX;:CALC1:MEAS1:MARK4:X?;:CALC1:MEAS1:MARK4:DELT ON",
        ":CALC1:MEAS1:MARK16:X 2GHz;:CALC1:MEAS1:MARK16:Y?;:CALC1:MEAS1:MARK:BWID:TRAC ON",
        ":CALC1:MEAS1:MARK:AOFF;:CALC1:MEAS1:MARK5:STAT ON;:CALC1:MEAS1:MARK5:X?",
    };
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString& line : lines)
            EXPECT_FALSE(r.Line(line).isEmpty()) << line.toStdString();
        QApplication::processEvents();
    }
    EXPECT_TRUE(w.measRunning);
    TakeErrors();
}

} // namespace
