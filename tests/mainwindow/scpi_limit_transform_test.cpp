// The remote limit, ripple, transform and gate commands in process on the
// hidden window: addressing, the tables, the transform window and gate with
// auto scale off, the low-pass refusal, gate coupling, the pass flags over
// imported data, non-finite unclamped values through a state round trip,
// and the low-pass grid refused while a calibration dialog owns the
// instrument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVariant>

#include <cmath>
#include <complex>
#include <vector>

#include "box_recorder.h"
#include "connection_switch.h"
#include "dialog_driver.h"
#include "mutex_locker.h"
#include "scpi_errors.h"
#include "scpi_window_fixture.h"
#include "screenshot.h"
#include "time_domain.h"
#include "touchstone.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"
#include "window_fixture.h"

namespace {

using namespace scpiwindow;

// Expected value for a command that must leave no error behind. The tests compare it with
// TakeErrors(), which also empties the list, so every check covers only the commands sent since
// the previous one.
std::vector<Error> None() { return {}; }
std::vector<Error> One(int code, const QString& text) { return {{code, text}}; }

// The reply text of a double, as the parser writes it.
QString Num(double v) { return QVariant(v).toString(); }

constexpr double ns = 1e-9;
constexpr double kPi = 3.14159265358979323846;

// Commands under one header, each written in full (a relative command would
// lose the header's digits).
QString Seq(const QString& head, std::initializer_list<QString> tails)
{
    QStringList out;
    for (const QString& tail : tails)
        out << head + tail;
    return out.join(QStringLiteral(";:"));
}

// A setting written and read back under one header.
struct SetQuery {
    const char* set;
    const char* query;
    // The whole reply line. The setting itself answers nothing, so this is the answer of the query
    // alone.
    const char* reply;
};

// Sends the setting and its query as one line, so the reply shows that the setting has already
// taken effect when the next command on that line runs. Errors are taken per row, which ties a
// refusal to the row that caused it.
void RunSetQuery(Remote& r, const QString& head, std::initializer_list<SetQuery> rows)
{
    for (const SetQuery& row : rows) {
        SCOPED_TRACE(row.set);
        EXPECT_EQ(r.Line(Seq(head, {row.set, row.query})), row.reply);
        EXPECT_EQ(TakeErrors(), None());
    }
}

// What the commands of this family can change in a trace.
QString Snapshot(MainWindow& w, const VNATrace& t)
{
    // Held until the text is complete, so the fields all belong to one moment.
    MutexLocker lock(w.traceMutex);
    QStringList s;
    s << QString::number(t.LimitTest) << QString::number(t.LimitShow) << QString::number(t.LimitSound)
      << QString::number(t.LimitRanges.size()) << QString::number(t.RippleLimitTest)
      << QString::number(t.RippleLimitShow) << QString::number(t.RippleLimitRanges.size())
      << QString::number(t.RippleMeas.size()) << QString::number(t.TransformEnabled);
    const VNATransformSettings& tr = t.Transform;
    s << QString::number(tr.Type) << QString::number(tr.Window) << Num(tr.WindowBeta) << QString::number(tr.MarkerMode)
      << QString::number(tr.Units) << Num(tr.VelocityF) << QString::number(tr.AutoScale) << Num(tr.Start)
      << Num(tr.Stop);
    const VNAGateSettings& g = t.Gate;
    s << QString::number(g.Enabled) << QString::number(g.Type) << QString::number(g.Shape) << Num(g.Start)
      << Num(g.Stop);
    return s.join(',');
}

// The sweep values that the low-pass grid command may move. A test adds this to Snapshot() because
// they belong to the channel, not to the trace.
QString StimulusText(const VNAStimulus& st)
{
    return QStringList({Num(st.StartFreq), Num(st.StopFreq), QString::number(st.SweepPoints)}).join(',');
}

// Every row of the family, with a parameter where it takes one.
const char* const kRows[] = {
    "LIM 1",
    "LIM?",
    "LIM:DISP 0",
    "LIM:DISP?",
    "LIM:SOUN 1",
    "LIM:SOUN?",
    "LIM:DATA 2,1e9,2e9,-10,-10",
    "LIM:DATA:DEL",
    "LIM:FAIL?",
    "RLIM 1",
    "RLIM?",
    "RLIM:DISP 0",
    "RLIM:DISP?",
    "RLIM:DATA 1,1e9,2e9,1",
    "RLIM:DEL",
    "RLIM:FAIL?",
    "TRAN:TIME:STAT 1",
    "TRAN:TIME:STAT?",
    "TRAN:TIME:TYPE lpim",
    "TRAN:TIME:TYPE?",
    "TRAN:TIME:WIND:TYPE max",
    "TRAN:TIME:WIND:TYPE?",
    "TRAN:TIME:KBES 2",
    "TRAN:TIME:KBES?",
    "TRAN:TIME:SLPF",
    "TRAN:TIME:SLPF?",
    "TRAN:TIME:MARK:MODE tran",
    "TRAN:TIME:MARK:MODE?",
    "TRAN:TIME:MARK:UNIT feet",
    "TRAN:TIME:MARK:UNIT?",
    "TRAN:TIME:MARK:VELF 0.5",
    "TRAN:TIME:MARK:VELF?",
    "TRAN:TIME:SCAL:AUTO:STAT 0",
    "TRAN:TIME:SCAL:AUTO:STAT?",
    "TRAN:TIME:SCAL:STAR 1ns",
    "TRAN:TIME:SCAL:STAR?",
    "TRAN:TIME:SCAL:STOP 2ns",
    "TRAN:TIME:SCAL:STOP?",
    "TRAN:TIME:SCAL:CENT 1ns",
    "TRAN:TIME:SCAL:CENT?",
    "TRAN:TIME:SCAL:SPAN 1ns",
    "TRAN:TIME:SCAL:SPAN?",
    "FILT:GATE:TIME:STAT 1",
    "FILT:GATE:TIME:STAT?",
    "FILT:GATE:TIME:STAR 1ns",
    "FILT:GATE:TIME:STAR?",
    "FILT:GATE:TIME:STOP 2ns",
    "FILT:GATE:TIME:STOP?",
    "FILT:GATE:TIME:CENT 1ns",
    "FILT:GATE:TIME:CENT?",
    "FILT:GATE:TIME:SPAN 1ns",
    "FILT:GATE:TIME:SPAN?",
    "FILT:GATE:TIME:TYPE notc",
    "FILT:GATE:TIME:TYPE?",
    "FILT:GATE:TIME:SHAP wide",
    "FILT:GATE:TIME:SHAP?",
};

// A one-port device whose S11 is -20 dB from 1.0 to 1.5 GHz and then rises
// by 3 dB a step to -5 dB at 2.0 GHz (eleven points, 100 MHz apart).
QString WriteRisingReflection()
{
    QVector<double> freqs;
    SParameters data;
    for (int k = 0; k <= 10; ++k) {
        freqs << 1e9 + k * 1e8;
        // The level stays at -20 dB up to k = 5 and then rises: k = 8 (1.8 GHz) gives -20 + 3 * 3
        // = -11 dB, k = 9 gives -8 dB and k = 10 gives -5 dB. The limit and ripple tables of the
        // tests depend on these points.
        const double dB = k <= 5 ? -20.0 : -20.0 + 3.0 * (k - 5);
        // A level in dB becomes an amplitude by 10^(dB/20), so -20 dB is 0.1. The phase advances
        // by 0.3 rad a step and has no effect on the level.
        data.S11 << std::polar(std::pow(10.0, dB / 20), 0.3 * k);
        // The other three parameters are filled with zeros to keep all vectors as long as the
        // frequency list.
        data.S21 << 0.0;
        data.S12 << 0.0;
        data.S22 << 0.0;
    }
    const QString path = TempPath(QStringLiteral("rising.s1p"));
    QString error;
    // A failed write only records an error here. The tests stop at the import that follows, which
    // they assert.
    EXPECT_TRUE(StoreSNPFile(path, freqs, data, true, 0, error)) << error.toStdString();
    return path;
}

class LimitTransformCommandsTest : public WindowTest {};

// Sends every row first to addresses that must be refused, then to a valid trace of channel 2.
// Channel 1 is compared with its starting state after both passes, so neither a refused command
// nor one for another channel may touch it.
TEST_F(LimitTransformCommandsTest, EveryRowAndEveryAddressingFailure)
{
    MainWindow& w = Open();
    Remote r(w);
    // Channel 1: measurement 1, a freed measurement 2, measurement 3.
    w.addTraces(0, {VNATraceMeasS21, VNATraceMeasS22}, VNATraceFormatLogMag, 0);
    int second = -1;
    // Positions are counted from 0 here and from 1 in a command, so position 1 is MEAS2. The call
    // also hands back the index that traceDelete() needs.
    ASSERT_NE(w.GetTraceFromSCPISuffix(0, 1, &second), nullptr);
    w.traceDelete(second);
    const VNATrace* first = w.GetTraceFromSCPISuffix(0, 0, nullptr);
    // Measurement 3 is still found at position 2 after the deletion: a freed position stays empty
    // and the later ones do not move up. This is what makes MEAS2 a gap rather than the end of the
    // list.
    const VNATrace* third = w.GetTraceFromSCPISuffix(0, 2, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    const QString before = Snapshot(w, *first) + Snapshot(w, *third) + StimulusText(w.channels[0]->Stimulus);

    for (const char* row : kRows) {
        // The not-found text depends on the row: FAIL? and the transform
        // rows name the measurement number.
        const QString tail = QString::fromLatin1(row);
        // "LIM:FAIL?" and all "TRAN" rows expect the number text, while "LIM 1" or
        // "FILT:GATE:TIME:STAT 1" expect the suffix text. A new row in kRows has to fit this rule
        // or extend it.
        const bool numberText = tail.startsWith("TRAN") || tail.contains("FAIL?");
        // Applies only when the channel is valid and a measurement digit is given. The channel and
        // missing-digit forms below have one text for all rows.
        const QString notFound = numberText ? scpiStrInvalidMeasNumber : scpiStrInvalidMeasSuffix;
        const struct {
            const char* head;
            QString text;
        } forms[] = {
            {"CALC0:MEAS1:", scpiStrInvalidChannelNumber},
            {"CALC9:MEAS1:", scpiStrInvalidChannelNumber},
            {"CALC0:MEAS:", scpiStrInvalidChannelNumber}, // the channel is judged first
            {"CALC:MEAS:", scpiStrMissingMeasSuffix},
            {"CALC:MEAS0:", notFound},
            {"CALC:MEAS2:", notFound}, // a freed position
            {"CALC:MEAS4:", notFound}, // beyond the list
            {"CALC2:MEAS1:", notFound}, // a channel without traces
        };
        for (const auto& f : forms) {
            const QString line = QString::fromLatin1(f.head) + tail;
            SCOPED_TRACE(line.toStdString());
            // A refused query must stay silent too, so the expected reply is empty for queries and
            // settings alike.
            EXPECT_EQ(r.Line(line), QString());
            EXPECT_EQ(TakeErrors(), One(ERR_INVALID_SUFFIX_NUMBER, f.text));
        }
    }
    // Compared once after all rows and forms, so a failure here says that some refused command had
    // an effect but not which one.
    EXPECT_EQ((Snapshot(w, *first) + Snapshot(w, *third) + StimulusText(w.channels[0]->Stimulus)).toStdString(),
              before.toStdString())
        << "a refused command changed something";

    // A trace of channel 2 takes every row; the queries answer one line
    // each, and channel 1 is left alone.
    w.addTraces(1, {VNATraceMeasS11}, VNATraceFormatLogMag, 0);
    // The rows run in table order on one trace, so each finds the settings left by those before
    // it.
    for (const char* row : kRows) {
        const QString line = QStringLiteral("CALC2:MEAS1:") + QString::fromLatin1(row);
        SCOPED_TRACE(line.toStdString());
        const QString reply = r.Line(line);
        // Demands a reply exactly when the row ends in "?", which catches both a silent query and
        // a setting that answers.
        EXPECT_EQ(reply.isEmpty(), !line.endsWith('?')) << reply.toStdString();
        // The low-pass type is refused here: the sweep is not low-pass compatible.
        if (!line.contains("TYPE lpim")) {
            EXPECT_EQ(TakeErrors(), None());
        }
        // Discards the refusal of the low-pass row, which would otherwise be reported against the
        // next row.
        TakeErrors();
    }
    // The rows include "SLPF", which sets a grid on channel 2. The sweep of channel 1 has to stay
    // as it was.
    EXPECT_EQ((Snapshot(w, *first) + Snapshot(w, *third) + StimulusText(w.channels[0]->Stimulus)).toStdString(),
              before.toStdString());
}

TEST_F(LimitTransformCommandsTest, SwitchesAndTheirReaders)
{
    MainWindow& w = Open();
    Remote r(w);
    const VNATrace& t = *w.traces[0];
    const struct {
        const char* set;
        const char* query;
        // A pointer to member lets one loop read the switch in the trace itself, so the query is
        // checked against the stored value and not only against the command before it.
        bool VNATrace::*flag;
    } rows[] = {
        {"CALC:MEAS1:LIM ", "CALC:MEAS1:LIMit:STATe?", &VNATrace::LimitTest},
        {"CALC:MEAS1:LIM:DISP ", "CALC:MEAS1:LIM:DISP:STAT?", &VNATrace::LimitShow},
        {"CALC:MEAS1:LIM:SOUN ", "CALC:MEAS1:LIM:SOUN?", &VNATrace::LimitSound},
        {"CALC:MEAS1:RLIM ", "CALC:MEAS1:RLIM?", &VNATrace::RippleLimitTest},
        {"CALC:MEAS1:RLIM:DISP ", "CALC1:MEAS1:RLIMIT:DISPLAY:STATE?", &VNATrace::RippleLimitShow},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.set);
        const QString set = QString::fromLatin1(row.set);
        // Covers words, digits, surrounding blanks and both changes of state. "1" has to stay
        // last, because the check after the refused values expects the switch to be on.
        for (const char* value : {"ON", "0", " on ", "OFF", "1"}) {
            EXPECT_EQ(r.Line(set + value), QString());
            // Works out the expected state the way the command should read it: " on " is trimmed
            // and lowered to "on", "1" counts as on, and "0" and "OFF" give off.
            const bool on = QString(value).trimmed().toLower() == "on" || QString(value) == "1";
            EXPECT_EQ(t.*row.flag, on) << value;
            EXPECT_EQ(r.Line(row.query), on ? "1" : "0");
        }
        EXPECT_EQ(TakeErrors(), None());
        r.Line(set + "true");
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, "Expected boolean parameter"));
        // Trimming removes the blank after the header, so the command arrives with no parameter at
        // all.
        r.Line(set.trimmed());
        EXPECT_EQ(TakeErrors(), One(ERR_TOO_FEW_PARAMETERS, "Expected parameter"));
        EXPECT_TRUE(t.*row.flag) << "a refused value changed the switch";
    }
}

TEST_F(LimitTransformCommandsTest, LimitAndRippleTables)
{
    MainWindow& w = Open();
    Remote r(w);
    VNATrace& t = *w.traces[0];
    // Returns a copy of the table, so the checks run without a lock. The trace mutex is taken
    // before the table's own mutex, and every place in these tests that needs both keeps that
    // order; reversing it in one place could deadlock.
    auto limits = [&] {
        MutexLocker lock(w.traceMutex);
        MutexLocker table(t.LimitMutex);
        return t.LimitRanges;
    };
    const QString many = QStringLiteral("Invalid number of parameters, should be multiple of 5");

    // Each row takes five values: type, start frequency, stop frequency, start offset and stop
    // offset. Ten values therefore make two rows.
    EXPECT_EQ(r.Line("CALC:MEAS1:LIM:DATA 2,1e9,2e9,-10,-10,1,3e9,4e9,-30,-30"), QString());
    EXPECT_EQ(TakeErrors(), None());
    QVector<VNALimitRange> rows = limits();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].type, VNALimitTypeMax);
    EXPECT_EQ(rows[0].startFreq, 1e9);
    EXPECT_EQ(rows[0].stopFreq, 2e9);
    EXPECT_EQ(rows[0].startOffset, -10.0);
    EXPECT_EQ(rows[0].stopOffset, -10.0);
    EXPECT_EQ(rows[1].type, VNALimitTypeMin);
    EXPECT_EQ(rows[1].startFreq, 3e9);
    EXPECT_EQ(rows[1].stopOffset, -30.0);

    // Lists of 7, 1 and 6 values leave an incomplete row. The whole command is refused, so not
    // even the complete first row of the 7 or 6 values is stored.
    for (const char* bad : {"1,2,3,4,5,6,7", "1", "1,2,3,4,5,6"}) {
        r.Line(QStringLiteral("CALC:MEAS1:LIM:DATA ") + bad);
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, many)) << bad;
        EXPECT_EQ(limits().size(), 2) << "the old table is kept: " << bad;
    }

    // No units, no text: those read as 0; any integer type is kept.
    r.Line("CALC:MEAS1:LIM:DATA 7,1GHz,2e9,abc,-5.5");
    // The odd values raise no error: "1GHz" and "abc" are stored as 0, while 2e9 and -5.5 beside
    // them are kept. Only the number of values is judged.
    EXPECT_EQ(TakeErrors(), None());
    rows = limits();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(int(rows[0].type), 7);
    EXPECT_EQ(rows[0].startFreq, 0.0);
    EXPECT_EQ(rows[0].stopFreq, 2e9);
    EXPECT_EQ(rows[0].startOffset, 0.0);
    EXPECT_EQ(rows[0].stopOffset, -5.5);
    r.Line("CALC:MEAS1:LIM:DATA x,1e9,2e9,0,0");
    EXPECT_EQ(int(limits().value(0).type), 0) << "a type that is no integer is off";

    r.Line("CALC:MEAS1:LIM:DATA");
    EXPECT_TRUE(limits().isEmpty()) << "no parameter empties the table";
    // Fills the table and deletes it in one line, so the delete command has a row to remove.
    r.Line("CALC:MEAS1:LIM:DATA 1,1e9,2e9,0,0;:CALC:MEAS1:LIM:DATA:DEL");
    EXPECT_TRUE(limits().isEmpty());
    EXPECT_EQ(TakeErrors(), None());

    // Ripple: results follow the row count, kept results keep their values.
    auto ripple = [&] {
        MutexLocker lock(w.traceMutex);
        MutexLocker table(t.RippleMutex);
        // Ranges and results are copied under the same locks, so their sizes can be compared with
        // each other.
        return std::make_pair(t.RippleLimitRanges, t.RippleMeas);
    };
    r.Line("CALC:MEAS1:RLIM:DATA 1,1e9,2e9,0.5");
    ASSERT_EQ(ripple().first.size(), 1);
    EXPECT_EQ(ripple().second.size(), 1);
    // A ripple row takes four values: type, start frequency, stop frequency and largest ripple.
    // Going from one row to two must also grow the result list, even though no test is switched on
    // here.
    r.Line("CALC:MEAS1:RLIM:DATA 2,1e9,2e9,1.5,0,3e9,4e9,2");
    auto [ranges, results] = ripple();
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(results.size(), 2);
    EXPECT_EQ(ranges[0].type, VNARippleLimitTypeMargin);
    EXPECT_EQ(ranges[0].maxRipple, 1.5);
    EXPECT_EQ(ranges[1].type, VNARippleLimitTypeOff);
    EXPECT_EQ(ranges[1].stopFreq, 4e9);
    EXPECT_EQ(TakeErrors(), None());
    r.Line("CALC:MEAS1:RLIM:DATA 1,2,3,4,5,6");
    EXPECT_EQ(TakeErrors(),
              One(ERR_INVALID_PARAMETER, QStringLiteral("Invalid number of parameters, should be multiple of 4")));
    // Six values are not a multiple of 4, so the two rows stored before remain.
    EXPECT_EQ(ripple().first.size(), 2);
    r.Line("CALC:MEAS1:RLIM:DEL");
    EXPECT_TRUE(ripple().first.isEmpty());
    EXPECT_TRUE(ripple().second.isEmpty());
    // Without parameters the command empties the ranges and the results together, as the delete
    // command does.
    r.Line("CALC:MEAS1:RLIM:DATA 1,1e9,2e9,0.5;:CALC:MEAS1:RLIM:DATA");
    EXPECT_TRUE(ripple().first.isEmpty());
    EXPECT_TRUE(ripple().second.isEmpty());
    EXPECT_EQ(TakeErrors(), None());
}

TEST_F(LimitTransformCommandsTest, TransformSettingsWithAutoScaleOff)
{
    MainWindow& w = Open();
    Remote r(w);
    VNATrace& t = *w.traces[0];
    const QString m = QStringLiteral("CALC:MEAS1:TRAN:TIME:");
    // A sweep whose time range reaches well past +-40 ns.
    r.Line("SENS:SWE:POIN 1601;:SENS:FREQ:STOP 4e9");
    EXPECT_EQ(TakeErrors(), None());
    // Auto scale has to be off before start and stop are set, since switching it on puts both back
    // to the full range.
    EXPECT_EQ(r.Line(Seq(m, {"SCAL:AUTO:STAT 0", "SCAL:AUTO:STAT?"})), "0");
    const QPair<double, double> full = GetTimeDomainFullScale(w.channels[0]->Stimulus, t.Transform);
    // The expected values below need +-40 ns to lie well inside the full range. Stopping here
    // shows a wrong sweep setup as such and not as a string of clamping failures.
    ASSERT_LT(full.first, -50 * ns);
    ASSERT_GT(full.second, 50 * ns);
    r.Line(Seq(m, {"SCAL:STAR -40ns", "SCAL:STOP 40ns"}));

    // Each row starts from the window the previous one left, so the order matters. With 10 to 30
    // ns set, "CENT 0" keeps the 20 ns span and gives -10 to 10 ns. "CENT 1" then moves a 8 ns
    // window to 1 s, where both ends stop at the upper limit. "SPAN 1" reaches half a second to
    // either side of that point, and the ends stop at the two limits.
    const struct {
        const char* command;
        double start;
        double stop;
    } window[] = {
        {"SCAL:STAR -10ns", -10 * ns, 40 * ns},
        {"SCAL:STOP 10ns", -10 * ns, 10 * ns},
        {"SCAL:STAR -1", full.first, 10 * ns},  // below the full range
        {"SCAL:STAR 20ns", 10 * ns, 10 * ns},   // past the stop
        {"SCAL:STOP 1", 10 * ns, full.second},  // past the full range
        {"SCAL:STOP -1", 10 * ns, 10 * ns},     // below the start
        {"SCAL:STOP 30ns", 10 * ns, 30 * ns},
        {"SCAL:CENT 0", -10 * ns, 10 * ns},
        {"SCAL:SPAN 4e-9", -2 * ns, 2 * ns},    // an exponent is seconds
        {"SCAL:SPAN 8 NS", -4 * ns, 4 * ns},
        {"SCAL:CENT 1", full.second, full.second}, // each end clamped on its own
        {"SCAL:SPAN 1", full.first, full.second},
    };
    for (const auto& row : window) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(r.Line(m + row.command), QString());
        EXPECT_EQ(TakeErrors(), None());
        EXPECT_NEAR(t.Transform.Start, row.start, 1e-18);
        EXPECT_NEAR(t.Transform.Stop, row.stop, 1e-18);
        // Centre and span are expected as calculated from the stored, already clamped ends. After
        // "CENT 1" the centre therefore reads as the upper limit and not as 1.
        EXPECT_EQ(r.Line(Seq(m, {"SCAL:STAR?", "SCAL:STOP?", "SCAL:CENT?", "SCAL:SPAN?"})),
                  QStringList({Num(t.Transform.Start), Num(t.Transform.Stop),
                               Num((t.Transform.Start + t.Transform.Stop) / 2),
                               Num(t.Transform.Stop - t.Transform.Start)})
                      .join(';'));
    }
    for (const char* bad : {"SCAL:STAR fast", "SCAL:SPAN ns", "SCAL:CENT 1.2.3ns"}) {
        SCOPED_TRACE(bad);
        r.Line(m + bad);
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, "Expected time parameter"));
    }
    r.Line(m + "SCAL:STOP");
    EXPECT_EQ(TakeErrors(), One(ERR_TOO_FEW_PARAMETERS, "Expected parameter"));
    // The last window row left the full range, and none of the refused commands may have moved it.
    EXPECT_EQ(t.Transform.Start, full.first);
    EXPECT_EQ(t.Transform.Stop, full.second);

    // Auto scale on snaps to the full range.
    r.Line(Seq(m, {"SCAL:STAR 0", "SCAL:STOP 5ns", "SCAL:AUTO:STAT 1"}));
    EXPECT_EQ(r.Line(Seq(m, {"SCAL:AUTO:STAT?", "SCAL:STAR?", "SCAL:STOP?"})),
              "1;" + Num(full.first) + ";" + Num(full.second));

    // Keyword and number settings; marker mode and units answer integers.
    RunSetQuery(r, m,
                {
                    {"STAT 1", "STAT?", "1"},
                    {"WIND:TYPE CUST", "WIND:TYPE?", "custom"},
                    {"WIND:TYPE minimum", "WIND:TYPE?", "minimum"},
                    {"KBES 3.5", "KBES?", "3.5"},
                    {"KBES -2", "KBES?", "-2"},
                    {"MARK:MODE refl", "MARK:MODE?", "1"},
                    {"MARK:MODE transmission", "MARK:MODE?", "2"},
                    {"MARK:UNIT METR", "MARK:UNIT?", "1"},
                    {"MARK:UNIT inches", "MARK:UNIT?", "3"},
                    {"MARK:VELF 0.66", "MARK:VELF?", "0.66"},
                    {"MARK:VELF 7", "MARK:VELF?", "7"}, // unclamped
                    {"TYPE bpas", "TYPE?", "bpass"},
                    {"STAT 0", "STAT?", "0"},
                });
    // Keywords are accepted in their short or long form only, so "METR" works but "meters" does
    // not. The marker mode takes no number, although its query answers with one.
    const struct {
        const char* command;
        const char* error;
    } refused[] = {
        {"MARK:UNIT meters", "Expected transform units"},
        {"MARK:MODE 1", "Expected transform marker mode"},
        {"WIND:TYPE wide", "Expected transform window"},
        {"TYPE lowpass", "Expected transform type"},
        {"KBES 1GHz", "Expected floating point parameter"},
        {"STAT yes", "Expected boolean parameter"},
    };
    const QString before = Snapshot(w, t);
    for (const auto& row : refused) {
        SCOPED_TRACE(row.command);
        r.Line(m + row.command);
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, row.error));
    }
    // All refused commands share one snapshot, so any of them that stored a value shows up here.
    EXPECT_EQ(Snapshot(w, t).toStdString(), before.toStdString());
}

TEST_F(LimitTransformCommandsTest, LowpassTypeIsRefusedHiddenUntilTheGridIsSet)
{
    MainWindow& w = Open();
    Remote r(w);
    BoxRecorder boxes;
    const QString m = QStringLiteral("CALC:MEAS1:TRAN:TIME:");
    // A copy, because the grid command changes the stimulus in place. The later reference named
    // "after" follows the live stimulus instead.
    const VNAStimulus before = w.channels[0]->Stimulus;
    EXPECT_EQ(r.Line(m + "SLPF?"), "0");
    // The refused type is dropped and the query in the same line still answers the old one.
    EXPECT_EQ(r.Line(Seq(m, {"TYPE lpst", "TYPE?"})), "bpass");
    EXPECT_EQ(TakeErrors(),
              One(ERR_OPERATION_FAILED, "The current stimulus settings are not lowpass compatible. Reverting"));
    EXPECT_TRUE(boxes.shown.isEmpty()) << "a box in hidden mode";

    EXPECT_EQ(r.Line(Seq(m, {"SLPF", "SLPF?"})), "1");
    const VNAStimulus& after = w.channels[0]->Stimulus;
    EXPECT_NE(after.StartFreq, before.StartFreq);
    EXPECT_EQ(after.SweepType, before.SweepType);
    EXPECT_TRUE(after.IsTDLowpassCompatible());
    // The same command that was refused above passes now, so the sweep grid alone decided the
    // refusal.
    EXPECT_EQ(r.Line(Seq(m, {"TYPE lpst", "TYPE?"})), "lpstep");
    EXPECT_EQ(r.Line(Seq(m, {"TYPE LPIMPULSE", "TYPE?"})), "lpimpulse");
    // A second grid request on a compatible sweep changes nothing.
    const double start = after.StartFreq;
    const int points = after.SweepPoints;
    EXPECT_EQ(r.Line(Seq(m, {"SLPF", "SLPF?"})), "1");
    EXPECT_EQ(w.channels[0]->Stimulus.StartFreq, start);
    EXPECT_EQ(w.channels[0]->Stimulus.SweepPoints, points);
    EXPECT_EQ(TakeErrors(), None());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(LimitTransformCommandsTest, GateSettingsAndChannelCoupling)
{
    MainWindow& w = Open();
    Remote r(w);
    // Channel 1: measurements 1 and 2; channel 2: measurement 1.
    w.addTraces(0, {VNATraceMeasS21}, VNATraceFormatLogMag, 0);
    w.addTraces(1, {VNATraceMeasS11}, VNATraceFormatLogMag, 0);
    VNATrace* m1 = w.GetTraceFromSCPISuffix(0, 0, nullptr);
    VNATrace* m2 = w.GetTraceFromSCPISuffix(0, 1, nullptr);
    VNATrace* other = w.GetTraceFromSCPISuffix(1, 0, nullptr);
    ASSERT_TRUE(m1 && m2 && other);
    // Measurement 1 stays active while the commands address measurement 2. A command that worked
    // on the active trace instead of the addressed one would fail the checks below.
    ASSERT_EQ(w.GetActiveTrace(), m1);
    const QString g = QStringLiteral("CALC:MEAS2:FILT:GATE:TIME:");

    // Exponent and unit both: a gate of 2 ns about the default centre 0.
    for (const char* span : {"2e-9", "2ns"}) {
        SCOPED_TRACE(span);
        // Restores the wide gate for each spelling. Without it the second pass would find the 2 ns
        // span already in place and prove nothing.
        r.Line(Seq(g, {"STAR -40ns", "STOP 40ns"}));
        EXPECT_EQ(r.Line(Seq(g, {QStringLiteral("SPAN ") + span, "SPAN?"})), "2e-09");
        EXPECT_DOUBLE_EQ(m2->Gate.Start, -1 * ns);
        EXPECT_DOUBLE_EQ(m2->Gate.Stop, 1 * ns);
    }
    // Times: unclamped and unordered; the queries reply the stored values.
    const struct {
        const char* set;
        double start;
        double stop;
    } times[] = {
        {"STAR -3ns", -3 * ns, 1 * ns},
        {"STOP -5ns", -3 * ns, -5 * ns},
        {"CENT 10ns", 11 * ns, 9 * ns},
        {"SPAN -2ns", 11 * ns, 9 * ns},
        {"SPAN 6ns", 7 * ns, 13 * ns},
        {"CENT -1", -1 - 3 * ns, -1 + 3 * ns},
        {"STAR 11ns", 11 * ns, -1 + 3 * ns},
        {"STOP 9ns", 11 * ns, 9 * ns},
    };
    // The rows build on each other, starting from -1 to 1 ns. After "STOP -5ns" the gate runs from
    // -3 to -5 ns, a span of -2 ns, so "CENT 10ns" gives a start of 10 + 1 = 11 ns and a stop of 9
    // ns. "SPAN 6ns" then keeps the centre at 10 ns and gives 7 to 13 ns.
    for (const auto& row : times) {
        SCOPED_TRACE(row.set);
        r.Line(g + row.set);
        EXPECT_NEAR(m2->Gate.Start, row.start, 1e-20);
        // Near -1 s neighbouring doubles are about 1e-16 apart, far more than this tolerance, so
        // those rows must match to the last bit. Changing the order of the arithmetic on either
        // side can break them.
        EXPECT_NEAR(m2->Gate.Stop, row.stop, 1e-20);
        const VNAGateSettings gate = m2->Gate;
        EXPECT_EQ(r.Line(Seq(g, {"STAR?", "STOP?", "CENT?", "SPAN?"})),
                  QStringList({Num(gate.Start), Num(gate.Stop), Num((gate.Start + gate.Stop) / 2),
                               Num(gate.Stop - gate.Start)})
                      .join(';'));
    }
    RunSetQuery(r, g,
                {
                    {"STAT 1", "STAT?", "1"},
                    {"TYPE notc", "TYPE?", "notch"},
                    {"SHAP wide", "SHAP?", "wide"},
                    {"SHAP MAXIMUM", "SHAP?", "maximum"},
                    {"TYPE BPAS", "TYPE?", "bpass"},
                });
    r.Line(g + "SHAP huge");
    EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, "Expected gate shape"));
    r.Line(g + "TYPE lpass");
    EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, "Expected gate type"));
    // Coupling off: measurement 1 keeps its own gate, though it is active.
    EXPECT_FALSE(m1->Gate.Enabled);
    EXPECT_DOUBLE_EQ(m1->Gate.Stop, 40 * ns);

    // Coupling on (switched on measurement 2, whose gate the channel takes):
    // the addressed trace's whole gate reaches every trace of its channel,
    // none of another channel.
    w.gatingCoupledSettingsEnabled(m2, true);
    // Only the stop is sent, yet the enabled flag, the start and the shape set earlier on
    // measurement 2 are expected on measurement 1 as well.
    r.Line(g + "STOP 7ns");
    EXPECT_EQ(TakeErrors(), None());
    const double start = m2->Gate.Start;
    for (const VNATrace* t : {m1, m2}) {
        EXPECT_TRUE(t->Gate.Enabled);
        EXPECT_DOUBLE_EQ(t->Gate.Start, start);
        EXPECT_DOUBLE_EQ(t->Gate.Stop, 7 * ns);
        EXPECT_EQ(t->Gate.Shape, VNAGateShapeMaximum);
    }
    EXPECT_FALSE(other->Gate.Enabled);
    EXPECT_DOUBLE_EQ(other->Gate.Start, -40 * ns);
    EXPECT_DOUBLE_EQ(other->Gate.Stop, 40 * ns);
    EXPECT_EQ(other->Gate.Shape, VNAGateShapeNormal);
}

// Pass flags computed over imported data, and what the tables look like.
TEST_F(LimitTransformCommandsTest, PassFlagsOverImportedData)
{
    MainWindow& w = Open();
    Remote r(w);
    ASSERT_TRUE(w.ImportSNP(WriteRisingReflection()));
    // The import takes the highest free channel: channel 8, measurement 1.
    const QString m = QStringLiteral("CALC8:MEAS1:");
    // "fail" holds the reply to FAIL?, which is "1" for a pass and "0" for a violation. A
    // switched-off test and an empty table also answer "1". The rows build on each other: the test
    // stays on from the second row onwards. Only the first command of a row gets its header from
    // the loop, so a second one carries its own.
    const struct {
        const char* command;
        const char* fail;
    } limit[] = {
        {"LIM 0;:CALC8:MEAS1:LIM:DATA 2,1e9,2e9,-10,-10", "1"}, // test off
        {"LIM 1", "0"},                                         // -8 and -5 dB lie above the line
        {"LIM:DATA 2,1e9,2e9,0,0", "1"},
        {"LIM:DATA 2,1e9,2e9,-30,0", "0"}, // a sloped line: -20 dB at 1 GHz lies above -30
        {"LIM:DATA 1,1e9,2e9,-25,-25", "1"},
        {"LIM:DATA 1,1e9,2e9,-19,-19", "0"},
        {"LIM:DATA 2,1e9,1.75e9,-10,-10", "1"}, // the line ends before the rise crosses it
        {"LIM:DATA:DEL", "1"},
    };
    for (const auto& row : limit) {
        SCOPED_TRACE(row.command);
        r.Line(m + row.command);
        EXPECT_EQ(r.Line(m + "LIM:FAIL?"), row.fail);
    }
    // The reply has the same sense as for limits: "1" is a pass. The stop of 1.85 GHz lies between
    // two data points, so the last one counted is 1.8 GHz at -11 dB. Against -20 dB that is a
    // ripple of 9 dB, which fails 8.9 and passes 9.1. The stop of 1.45 GHz likewise leaves only
    // flat points in the first range.
    const struct {
        const char* command;
        const char* fail;
    } ripple[] = {
        {"RLIM 0;:CALC8:MEAS1:RLIM:DATA 1,1e9,1.85e9,1", "1"},
        {"RLIM 1", "0"},                         // 9 dB from 1.5 to 1.8 GHz
        {"RLIM:DATA 1,1e9,1.85e9,10", "1"},
        {"RLIM:DATA 1,1e9,1.45e9,0.1,1,1.5e9,1.85e9,8.9", "0"}, // the second range fails
        {"RLIM:DATA 1,1e9,1.45e9,0.1,1,1.5e9,1.85e9,9.1", "1"},
        {"RLIM:DEL", "1"},
    };
    for (const auto& row : ripple) {
        SCOPED_TRACE(row.command);
        r.Line(m + row.command);
        EXPECT_EQ(r.Line(m + "RLIM:FAIL?"), row.fail);
    }
    EXPECT_EQ(TakeErrors(), None());

    // Both ranges were measured: the flat one and the rising one.
    r.Line(m + "RLIM:DATA 1,1e9,1.45e9,0.1,1,1.5e9,1.85e9,8.9");
    // Channel 8 has index 7.
    const VNATrace& t = *w.GetTraceFromSCPISuffix(7, 0, nullptr);
    {
        MutexLocker lock(w.traceMutex);
        MutexLocker table(t.RippleMutex);
        ASSERT_EQ(t.RippleMeas.size(), 2);
        // The first range covers only points at -20 dB. The small tolerances here allow for
        // rounding on the way through the file.
        EXPECT_NEAR(t.RippleMeas[0].max - t.RippleMeas[0].min, 0.0, 1e-6);
        EXPECT_TRUE(t.RippleMeas[0].pass);
        EXPECT_NEAR(t.RippleMeas[1].min, -20.0, 1e-4);
        EXPECT_NEAR(t.RippleMeas[1].max, -11.0, 1e-4);
        EXPECT_FALSE(t.RippleMeas[1].pass);
    }
    // The lines as an operator sees them.
    r.Line(m + "LIM 1;:CALC8:MEAS1:LIM:DATA 2,1e9,2e9,-10,-10,1,1e9,2e9,-25,-22");
    // The upper line at -10 dB is crossed by the last two points, while the sloped lower line from
    // -25 to -22 dB is not, so the picture holds one violated and one kept limit.
    screenshot::SaveAndCheck(w.plots[t.Plot], QStringLiteral("scpi_limit_lines_over_imported_data"));
}

// Unclamped transform values that are not finite, through a recalculation,
// a repaint and a state round trip.
TEST_F(LimitTransformCommandsTest, NonFiniteUnclampedValuesSurviveComputationPaintAndState)
{
    MainWindow& w = Open();
    Remote r(w);
    ASSERT_TRUE(w.ImportSNP(WriteRisingReflection()));
    const QString m = QStringLiteral("CALC8:MEAS1:TRAN:TIME:");
    // Transform, custom window and metres are selected before the loop sends the window parameter
    // and the velocity factor, so the bad values meet an active transform.
    r.Line(Seq(m, {"STAT 1", "WIND:TYPE cust", "MARK:UNIT metr"}));
    // Table values are read as plain numbers, which Qt lets "nan" and "inf" be.
    r.Line("CALC8:MEAS1:LIM 1;:CALC8:MEAS1:LIM:DATA 2,nan,inf,nan,-inf,1,-inf,2e9,inf,0;"
           ":CALC8:MEAS1:RLIM 1;:CALC8:MEAS1:RLIM:DATA 1,nan,2e9,inf,2,1e9,inf,nan");
    const QString path = TempPath(QStringLiteral("nonfinite.ini"));
    for (const char* value : {"nan", "inf", "-inf"}) {
        SCOPED_TRACE(value);
        for (const char* setting : {"KBES", "MARK:VELF"}) {
            r.Line(m + setting + " " + value);
            // The values are stored as sent, without an error and without being replaced by a
            // finite one.
            EXPECT_EQ(TakeErrors(), None());
        }
        // Looked up again in every round and not kept across the loop, because the previous round
        // loaded a complete instrument state.
        const VNATrace* t = w.GetTraceFromSCPISuffix(7, 0, nullptr);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(std::isfinite(t->Transform.WindowBeta));
        EXPECT_FALSE(std::isfinite(t->Transform.VelocityF));
        // Grabbing renders the window at once, so painting with these values happens here and not
        // at some later event. The second grab below paints what came back from the file.
        w.grab();
        ASSERT_TRUE(w.SaveInstrumentState(path));
        ASSERT_TRUE(w.LoadInstrumentState(path));
        w.grab();
    }
    EXPECT_EQ(TakeErrors(), None());
}

// --- With the instrument owned by an operator's calibration dialog ----------

class LimitTransformInstrumentTest : public InstrumentWindowTest {};

TEST_F(LimitTransformInstrumentTest, LowpassGridIsRefusedWhileADialogOwnsTheInstrument)
{
    MainWindow& w = Open();
    Remote r(w);
    ASSERT_TRUE(w.device.Connected());
    // Channel 2 gets a trace and a low-pass grid beforehand.
    w.addTraces(1, {VNATraceMeasS11}, VNATraceFormatLogMag, 0);
    // With its grid already set, channel 2 has nothing left to change when the same command
    // arrives while the dialog is open.
    EXPECT_EQ(r.Line(Seq("CALC2:MEAS1:TRAN:TIME:", {"SLPF", "SLPF?"})), "1");
    const VNAStimulus first = w.channels[0]->Stimulus;
    const VNAStimulus second = w.channels[1]->Stimulus;
    // If channel 1 were already compatible, the command sent during the dialog would have nothing
    // to do and would not be refused.
    ASSERT_FALSE(first.IsTDLowpassCompatible());
    EXPECT_EQ(TakeErrors(), None());

    // The calibration setup dialog owns the instrument while it is open.
    DialogDriver<QDialog> operatorDialog([&](QDialog* dialog) {
        // Confirms that the dialog really holds the instrument; without that the refusal below
        // would have no cause.
        EXPECT_TRUE(w.core().DialogOwnsInstrument());
        EXPECT_EQ(r.Line(Seq("CALC1:MEAS1:TRAN:TIME:", {"SLPF", "SLPF?"})), "0");
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_OPERATION, scpiStrInstrumentInUse));
        // Nothing to change: nothing happens, silently.
        EXPECT_EQ(r.Line(Seq("CALC2:MEAS1:TRAN:TIME:", {"SLPF", "SLPF?"})), "1");
        EXPECT_EQ(TakeErrors(), None());
        EXPECT_EQ(w.channels[0]->Stimulus.StartFreq, first.StartFreq);
        EXPECT_EQ(w.channels[0]->Stimulus.SweepPoints, first.SweepPoints);
        EXPECT_EQ(w.channels[1]->Stimulus.StartFreq, second.StartFreq);
        EXPECT_FALSE(w.measRunning.load()) << "a sweeper beside the dialog's";
        // Closes the dialog so that the calibration call below can return.
        dialog->reject();
    });
    w.calStartNewCalibration();
    // The checks above run only if the driver met a dialog. Without this line the test could pass
    // without having executed them.
    ASSERT_TRUE(operatorDialog.Found());
    // Afterwards the grid is set.
    EXPECT_EQ(r.Line(Seq("CALC1:MEAS1:TRAN:TIME:", {"SLPF", "SLPF?"})), "1");
    EXPECT_EQ(TakeErrors(), None());
    EXPECT_TRUE(w.measRunning.load());
}

// --- While the instrument sweeps -------------------------------------------------

class LimitTransformSweepingTest : public SweepingWindowTest {};

// Tables replaced and emptied, tests, transform and gate switched while the
// measurement thread tests and transforms the same trace.
TEST_F(LimitTransformSweepingTest, TablesTransformAndGateWhileSweeping)
{
    MainWindow& w = OpenSweepingTwoChannels();
    Remote r(w);
    const QString m = QStringLiteral("CALC:MEAS1:");
    r.Line(Seq(m, {"LIM 1", "RLIM 1", "FILT:GATE:TIME:STAT 1"}));
    constexpr int kStressMs = 3000;
    QElapsedTimer clock;
    clock.start();
    // The divisors 2, 3 and 4 give a pattern that repeats after 12 rounds, so the tables are
    // filled, replaced and emptied in changing combinations. In round 0 all three lines empty a
    // table; in round 1 all three fill one.
    for (int round = 0; clock.elapsed() < kStressMs; ++round) {
        r.Line(m + (round % 2 ? "LIM:DATA 2,1e9,2e9,-10,-10,1,3e9,4e9,-30,-30" : "LIM:DATA"));
        r.Line(m + (round % 3 ? "RLIM:DATA 1,1e9,2e9,1,2,2e9,3e9,2,1,3e9,4e9,3" : "RLIM:DEL"));
        r.Line(m + (round % 4 ? "RLIM:DATA 1,1e9,2e9,0.5" : "LIM:DATA:DEL"));
        // Only the presence of an answer is checked. Its value depends on how far the sweep has
        // got.
        EXPECT_FALSE(r.Line(Seq(m, {"LIM:FAIL?", "RLIM:FAIL?"})).isEmpty());
        r.Line(Seq(m, {QStringLiteral("TRAN:TIME:STAT %1").arg(round % 2), "FILT:GATE:TIME:SPAN 3ns"}));
        // The loop keeps this thread busy, so events queued for the window are handled here
        // between the rounds.
        QApplication::processEvents();
    }
    EXPECT_EQ(TakeErrors(), None());
    const VNATrace& t = *w.traces[0];
    MutexLocker lock(w.traceMutex);
    MutexLocker table(t.RippleMutex);
    // The rule the loop must not break: one result for each ripple range, whatever the last round
    // left. Both locks are held because the sweep may still be running.
    EXPECT_EQ(t.RippleMeas.size(), t.RippleLimitRanges.size());
}

// --- A delay line on the emulated instrument ---------------------------------

class DelayLineTest : public InstrumentWindowTest {
protected:
    std::string Config() const override
    {
        // Keeps the base configuration and adds an emulated instrument without errors or noise, so
        // that the levels compared below come from the delay line and the gate.
        return InstrumentWindowTest::Config() + "KV7100_EMU_ERRORS=ideal\nKV7100_EMU_NOISE=0\n";
    }
};

// A matched line of 5 ns between the ports, on a 1 MHz grid.
QString WriteDelayLine()
{
    constexpr double kDelay = 5e-9;
    QVector<double> freqs;
    SParameters data;
    for (int k = 0; k <= 4100; ++k) {
        // Runs from 1 MHz to 4.101 GHz and so covers the sweep up to its stop at 4 GHz.
        const double f = 1e6 * k + 1e6;
        freqs << f;
        // A delay turns the phase by -2 * pi * f * delay at constant amplitude. At 100 MHz the 5
        // ns are half a period, which gives -pi.
        const std::complex<double> line = std::polar(1.0, -2 * kPi * f * kDelay);
        data.S11 << 0.0;
        data.S21 << line;
        data.S12 << line;
        data.S22 << 0.0;
    }
    const QString path = TempPath(QStringLiteral("delay_line.s2p"));
    QString error;
    EXPECT_TRUE(StoreSNPFile(path, freqs, data, false, 0, error)) << error.toStdString();
    return path;
}

// The transformed trace's highest point: time and dB.
struct Peak {
    double time = 0.0;
    // Lower than any level to be expected, so the first finite point replaces it. A point that is
    // not a number never compares greater and is passed over.
    double level = -1e300;
};

TEST_F(DelayLineTest, GateAroundTheDelayKeepsTheEchoAndOneElsewhereRemovesIt)
{
    // The emulated instrument is connected before the window is opened, and the test goes on only
    // if the window then reports a connected device.
    ASSERT_TRUE(kvemu::ConnectInProcess("between = " + WriteDelayLine().toStdString() + "\n"));
    MainWindow& w = Open();
    Remote r(w);
    ASSERT_TRUE(w.device.Connected());
    // Hold mode stops continuous sweeping, so the data change only with the single sweep started
    // below. The *OPC? reply shows that the settings are done.
    EXPECT_EQ(r.Line("SENS:SWE:MODE hold;:SENS:SWE:POIN 401;:SENS:FREQ:STOP 4e9;*OPC?"), "1");
    // The line has no reflection, so the delay can be seen only in transmission.
    w.traceMeasChanged(0, VNATraceMeasS21);
    const QString m = QStringLiteral("CALC:MEAS1:");
    r.Line(Seq(m, {"TRAN:TIME:STAT 1", "TRAN:TIME:SCAL:AUTO:STAT 1"}));
    // Takes one sweep and waits for it to finish. The gates below are applied to this data; no
    // further sweep is started.
    EXPECT_EQ(r.Line("INIT;*OPC?"), "1");
    EXPECT_EQ(TakeErrors(), None());

    const VNATrace& t = *w.traces[0];
    auto peak = [&] {
        MutexLocker lock(w.traceMutex);
        Peak out;
        for (int k = 0; k < t.y.size(); ++k)
            if (t.y[k] > out.level)
                out = {t.x[k], t.y[k]};
        return out;
    };
    // Takes the level at the point nearest to the given time, as the grid need not hit it exactly.
    // An empty trace gives 0.
    auto levelAt = [&](double time) {
        MutexLocker lock(w.traceMutex);
        int best = 0;
        for (int k = 0; k < t.x.size(); ++k)
            if (std::fabs(t.x[k] - time) < std::fabs(t.x[best] - time))
                best = k;
        return t.y.value(best);
    };
    // Level and position without a gate, the reference for both gated cases.
    const Peak open = peak();
    EXPECT_NEAR(open.time, 5 * ns, 0.3 * ns);

    r.Line(Seq(m + "FILT:GATE:TIME:", {"STAR 3ns", "STOP 7ns", "STAT 1"}));
    // The gate from 3 to 7 ns has the delay in its middle, so the peak should keep its place and,
    // within 1 dB, its height.
    const Peak kept = peak();
    EXPECT_NEAR(kept.time, 5 * ns, 0.3 * ns);
    EXPECT_NEAR(kept.level, open.level, 1.0) << "the gate around the delay lost the echo";
    screenshot::SaveAndCheck(w.plots[t.Plot], QStringLiteral("scpi_gate_around_the_delay"));

    // Moving the centre keeps the 4 ns span, so the gate now covers 18 to 22 ns and lies well away
    // from the delay.
    r.Line(Seq(m + "FILT:GATE:TIME:", {"CENT 20ns", "SPAN 4ns"}));
    // Read at 5 ns and not at the highest point, because with the echo removed the maximum may lie
    // anywhere.
    EXPECT_LT(levelAt(5 * ns), open.level - 20.0) << "a gate elsewhere kept the echo";
    EXPECT_EQ(TakeErrors(), None());
    screenshot::SaveAndCheck(w.plots[t.Plot], QStringLiteral("scpi_gate_away_from_the_delay"));
}

} // namespace
