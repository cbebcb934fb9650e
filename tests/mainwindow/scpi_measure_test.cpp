// The measurement and trace commands in process: the addressing rules, the
// measurement list, every trace setting set and read back, the data of an
// imported Touchstone file, plot numbers and non-finite scales that must not
// break recomputation, painting or the state file, the refusal while a
// dialog owns the instrument, and commands beside a sweeping instrument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <climits>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "application_settings.h"
#include "dialog_driver.h"
#include "mutex_locker.h"
#include "scpi_errors.h"
#include "scpi_window_fixture.h"
#include "screenshot.h"
#include "test_env.h"
#include "touchstone.h"
#include "trace_channel_mapper.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "window_fixture.h"

namespace {

using namespace scpiwindow;

// Expected error queue with exactly one entry. Whole lists are compared, so an extra error fails a
// test just as a missing one does.
std::vector<Error> One(int code, const QString& text) { return {{code, text}}; }
const std::vector<Error> kNone;

QString Resonator() { return testenv::DataDir() + QStringLiteral("/touchstone/resonator.s2p"); }

// Parses a comma-separated reply. An item that is not a number marks the test failed, but parsing
// goes on, so the result keeps its length and later size checks still mean something.
QVector<double> Numbers(const QString& reply)
{
    QVector<double> out;
    // Splitting an empty string gives one empty item, which would fail the conversion below. An
    // empty reply therefore has to be turned into an empty list here.
    if (reply.isEmpty())
        return out;
    for (const QString& item : reply.split(QLatin1Char(','))) {
        bool ok = false;
        out.append(item.toDouble(&ok));
        EXPECT_TRUE(ok) << item.toStdString();
    }
    return out;
}

// Every trace's settings as the state file stores them: equal texts, nothing
// changed.
QByteArray TraceSettings(MainWindow& w)
{
    const QString path = TempPath(QStringLiteral("trace-settings.ini"));
    // The path is the same on each call, so a file left by an earlier snapshot must go first, or
    // its old groups could show up in this one.
    QFile::remove(path);
    {
        // The inner scope destroys the settings object before the file is opened for reading
        // below.
        ApplicationSettings settings(path);
        for (int i = 0; i < w.traces.size(); ++i) {
            // Deleted traces leave null slots in the table. The group name carries the slot index,
            // so a trace that moves to another slot changes the text even if its settings stay
            // equal.
            if (!w.traces[i])
                continue;
            settings.BeginGroup(QStringLiteral("T%1").arg(i));
            w.traces[i]->SavePreset(settings);
            settings.EndGroup();
        }
        // Adds the number of traces mapped to channel 2 (index 1), so that a change in the mapping
        // shows too, not just a change in a trace.
        settings.Save(QStringLiteral("Mapping"), w.traceChannelMapper.GetSCPITracesOnChannel(1).size());
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Counts the occupied slots. The table's size will not do, because it includes the null slots.
int TraceCount(MainWindow& w)
{
    int n = 0;
    for (VNATrace* t : qAsConst(w.traces))
        n += t != nullptr;
    return n;
}

class MeasureCommandsTest : public WindowTest {};

// Crosses each bad address with each trace command and expects the address error alone, then
// compares the settings with a snapshot taken before the first bad command.
TEST_F(MeasureCommandsTest, AddressingFailuresQueueTheirTextAndChangeNothing)
{
    MainWindow& w = Open();
    Remote r(w);
    // Channel 2 (off) holds measurements 1 and 3; 2 is a hole.
    r.Line(":CALC2:MEAS1:DEF;:CALC2:MEAS3:DEF");
    // The queue must be empty here, since each later check expects precisely the errors of its own
    // line.
    ASSERT_EQ(TakeErrors(), kNone);
    const QByteArray before = TraceSettings(w);

    // Set rows carry a parameter no reader accepts: a reader running before
    // the suffix check would queue its own error.
    const char* rows[] = {
        "CORR:EDEL:TIME bogus", "CORR:EDEL:TIME?",  "DATA:FDATA?",          "DATA:SDATA?",
        "DATA:RDATA?",          "DISP bogus",       "DISP?",                "PAR bogus",
        "PAR?",                 "FORM bogus",       "FORM?",                "HOLD:CLE",
        "HOLD:TYPE bogus",      "HOLD:TYPE?",       "Y:SCAL:RLEV bogus",    "Y:SCAL:RLEV?",
        "Y:SCAL:DIV bogus",     "Y:SCAL:DIV?",      "Y:SCAL:RPOS bogus",    "Y:SCAL:RPOS?",
        "Y:SCAL:AUTO",          "Y:SCAL:DEF",       "MATH:MEM",             "MATH:FUNC bogus",
        "MATH:FUNC?",           "MATH:INT:STAT bogus", "MATH:INT:STAT?",    "MATH:MEM:DISP:STAT bogus",
        "MATH:MEM:DISP:STAT?",  "OFFS:MAGN bogus",  "OFFS:MAGN?",           "OFFS:MAGN:SLOP bogus",
        "OFFS:MAGN:SLOP?",      "OFFS:PHAS bogus",  "OFFS:PHAS?",           "SMO:STAT bogus",
        "SMO:STAT?",            "SMO:APER bogus",   "SMO:APER?",            "STAT:STAT bogus",
        "STAT:STAT?",           "STAT:AUTO:STAT bogus", "STAT:AUTO:STAT?",  "STAT:STAR bogus",
        "STAT:STAR?",           "STAT:STOP bogus",  "STAT:STOP?",           "STAT:DATA? bogus",
    };
    // A missing measurement number and an invalid one have different texts. Number 2 is a gap
    // between defined measurements, 4 lies past the last one, and 99999999999 does not fit in 32
    // bits, so it must be refused rather than wrapped round to some valid number.
    const std::pair<const char*, std::vector<Error>> addresses[] = {
        {":CALC0:MEAS1:", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidChannelNumber)},
        {":CALC9:MEAS1:", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidChannelNumber)},
        {":CALC2:MEAS:", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrMissingMeasSuffix)},
        {":CALC2:MEAS0:", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidMeasNumber)},
        {":CALC2:MEAS2:", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidMeasNumber)},
        {":CALC2:MEAS4:", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidMeasNumber)},
        {":CALC2:MEAS99999999999:", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidMeasNumber)},
    };
    for (const auto& [address, errors] : addresses) {
        for (const char* row : rows) {
            const QString line = QString::fromLatin1(address) + row;
            SCOPED_TRACE(line.toStdString());
            // A refused query gives an empty reply, the same as a set command, so the error queue
            // is what tells the two outcomes apart.
            EXPECT_EQ(r.Line(line), QString());
            EXPECT_EQ(TakeErrors(), errors);
        }
    }

    // The rows with a channel but no trace, and the list rows.
    const std::pair<const char*, std::vector<Error>> others[] = {
        {":CALC0:MEAS:CAT?", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidChannelNumber)},
        {":CALC9:MEAS:CAT?", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidChannelNumber)},
        {":CALC0:MEAS1:DATA:RCVR? bogus", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidChannelNumber)},
        {":CALC9:MEAS1:DATA:X?", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidChannelNumber)},
        {":CALC2:MEAS:DATA:X?", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrMissingMeasSuffix)},
        {":CALC0:MEAS1:DEF", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidChannelNumber)},
        {":CALC2:MEAS:DEF", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrMissingMeasSuffix)},
        {":CALC9:MEAS1:DEL", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidChannelNumber)},
        {":CALC2:MEAS:DEL", One(ERR_INVALID_SUFFIX_NUMBER, scpiStrMissingMeasSuffix)},
        // Nothing there to delete: silent.
        {":CALC2:MEAS2:DEL", kNone},
        {":CALC2:MEAS0:DEL", kNone},
        {":CALC2:MEAS40:DEL", kNone},
        {":CALC2:MEAS1:DATA:RCVR? b2rv", One(ERR_INVALID_PARAMETER, QStringLiteral("Expected receiver parameter"))},
        {":CALC2:MEAS1:DATA:RCVR?", One(ERR_TOO_FEW_PARAMETERS, QStringLiteral("Expected parameter"))},
    };
    for (const auto& [line, errors] : others) {
        SCOPED_TRACE(line);
        EXPECT_EQ(r.Line(QString::fromLatin1(line)), QString());
        EXPECT_EQ(TakeErrors(), errors);
    }
    // Covers both loops above, including the deletions that found nothing: none of them may have
    // touched a trace or the number mapped to channel 2.
    EXPECT_EQ(TraceSettings(w), before);

    // X? wants the number but looks nothing up; RCVR? ignores it.
    const QString x = r.Line(":CALC2:MEAS7:DATA:X?");
    // Commands count channels from 1 and the window's methods from 0, so index 1 is channel 2.
    // Measurement 7 does not exist there, yet the frequencies come back.
    EXPECT_EQ(Numbers(x), w.GetChannel(1)->Stimulus.GetFreqVector());
    r.Line(":CALC2:MEAS7:DATA:RCVR? B2REV");
    EXPECT_EQ(TakeErrors(), kNone);
    // A logarithmic sweep has no frequency list to give: no line at all.
    w.GetChannel(1)->Stimulus.SweepType = VNASweepTypeLog;
    // The first query contributes nothing to the reply, not even a separator, and the second one
    // on the same line still runs and gives the 1.
    EXPECT_EQ(r.Line(":CALC2:MEAS1:DATA:X?;:CALC2:MEAS1:DISP?"), QStringLiteral("1"));
}

// Follows one channel's measurement list through definition, refusal, deletion and reuse. The
// catalogue shows what a client sees, while the trace table and the mapper show what happened
// underneath.
TEST_F(MeasureCommandsTest, DefineDeleteAndCatalogThroughGapsAndBounds)
{
    MainWindow& w = Open();
    Remote r(w);
    // A channel without measurements answers with a word, not with an empty reply.
    EXPECT_EQ(r.Line(":CALC2:MEAS:CAT?"), "EMPTY");
    r.Line(":CALC2:MEAS1:DEF;:CALC2:MEAS3:DEF");
    EXPECT_EQ(r.Line(":CALC2:MEAS:CAT?"), "1,3");
    // A new measurement: S11, log magnitude, hold off, plot 1, on channel 2
    // although that channel is off.
    EXPECT_EQ(r.Line(":CALC2:MEAS3:PAR?;:CALC2:MEAS3:FORM?;:CALC2:MEAS3:HOLD:TYPE?;:CALC2:MEAS3:DISP?"),
              "s11;mlogarithmic;off;1");
    // The mapper takes a zero-based channel and position and gives the trace's slot in the table:
    // (1, 2) is channel 2, measurement 3.
    EXPECT_EQ(w.GetTrace(w.traceChannelMapper.GetPos(1, 2))->Channel, 1);
    EXPECT_FALSE(w.GetChannel(1)->Enabled);
    EXPECT_EQ(TakeErrors(), kNone);

    // Both the trace count and the table size are kept, because a refused number could enlarge the
    // table without adding a trace, and the count alone would miss that.
    const int traces = TraceCount(w);
    const int tableSize = w.traces.size();
    // Defining a number twice is an error and must leave the existing trace in place, as the
    // counts and the catalogue below confirm.
    r.Line(":CALC2:MEAS3:DEF");
    EXPECT_EQ(TakeErrors(), One(ERR_INVALID_SUFFIX_NUMBER, QStringLiteral("Measurement number already defined")));
    // Outside 1..256 nothing is made, however large the number.
    for (const char* n : {"0", "257", "2000000000", "99999999999"}) {
        SCOPED_TRACE(n);
        r.Line(QStringLiteral(":CALC2:MEAS%1:DEF").arg(n));
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidMeasNumber));
    }
    EXPECT_EQ(TraceCount(w), traces);
    EXPECT_EQ(w.traces.size(), tableSize);
    EXPECT_EQ(r.Line(":CALC2:MEAS:CAT?"), "1,3");

    // Deleting frees the position and the slot; both are used again.
    const int slotOfFirst = w.traceChannelMapper.GetPos(1, 0);
    r.Line(":CALC2:MEAS1:DEL");
    EXPECT_EQ(r.Line(":CALC2:MEAS:CAT?"), "3");
    // Deleting the same number again is silent, as with any number that has no measurement.
    r.Line(":CALC2:MEAS1:DEL");
    EXPECT_EQ(TakeErrors(), kNone);
    r.Line(":CALC2:MEAS1:DEF");
    EXPECT_EQ(w.traceChannelMapper.GetPos(1, 0), slotOfFirst);
    // The upper bound itself is accepted, and the positions between 3 and 256 stay out of the
    // list.
    r.Line(":CALC2:MEAS256:DEF");
    EXPECT_EQ(r.Line(":CALC2:MEAS:CAT?"), "1,3,256");
    EXPECT_EQ(TakeErrors(), kNone);

    // A position naming a freed slot is neither listed nor in the way.
    w.traceChannelMapper.SetPos(1, 4, w.traces.size() + 7);
    // The stale entry is position 4, measurement 5, and its slot index lies beyond the end of the
    // table. The catalogue must skip it without reading there, and the definition that follows
    // must replace it.
    EXPECT_EQ(r.Line(":CALC2:MEAS:CAT?"), "1,3,256");
    r.Line(":CALC2:MEAS5:DEF");
    EXPECT_EQ(r.Line(":CALC2:MEAS:CAT?"), "1,3,5,256");

    // This form takes neither a channel nor a measurement number and clears the traces of the
    // whole window, which is why channel 1 is queried below as well.
    r.Line(":CALC:MEAS:DEL:ALL");
    EXPECT_EQ(TraceCount(w), 0);
    EXPECT_EQ(r.Line(":CALC2:MEAS:CAT?;:CALC1:MEAS:CAT?"), "EMPTY;EMPTY");
    EXPECT_EQ(TakeErrors(), kNone);
}

// A command, the query that reads the setting back, the reply, the errors.
struct SetCase {
    const char* set;
    const char* query;
    // The value expected after the set command. For a refused or ignored command this is the value
    // left by an earlier case.
    const char* reply;
    std::vector<Error> errors;
};

// Runs a table of set commands on a single trace. The rows depend on their order, because a
// refused row expects the value set before it: "soon" is no time, so the delay still reads the -10
// to which the row before was limited.
TEST_F(MeasureCommandsTest, EverySettingSetAndReadBack)
{
    MainWindow& w = Open();
    Remote r(w);
    r.Line(":CALC2:MEAS1:DEF");
    ASSERT_EQ(TakeErrors(), kNone);
    const auto refusal = [](const char* text) { return One(ERR_INVALID_PARAMETER, QString::fromLatin1(text)); };
    const std::vector<Error> missing = One(ERR_TOO_FEW_PARAMETERS, QStringLiteral("Expected parameter"));
    const std::vector<Error> notDouble = refusal("Expected floating point parameter");

    // Out-of-range values are limited without an error: a delay of 20 reads back as 10, a
    // magnitude offset of -500 as -100, a slope of 1e3 as 100. A division of 0 is dropped silently
    // and the 5 stays. Some rows set through a shortened header and read through the full one, so
    // both must reach the same setting.
    const SetCase cases[] = {
        {"CORR:EDEL:TIME 1.5e-9", "CORR:EDEL:TIME?", "1.5e-09", kNone},
        {"CORR:EDEL 2ns", "CORR:EDEL?", "2e-09", kNone},
        {"CORR:EDEL:TIME 20", "CORR:EDEL:TIME?", "10", kNone},
        {"CORR:EDEL:TIME -20", "CORR:EDEL:TIME?", "-10", kNone},
        {"CORR:EDEL:TIME soon", "CORR:EDEL:TIME?", "-10", refusal("Expected time parameter")},
        {"PAR S21", "PAR?", "s21", kNone},
        {"PAR s33", "PAR?", "s21", refusal("Expected measurement parameter")},
        {"PAR", "PAR?", "s21", missing},
        {"FORM MLOG", "FORM?", "mlogarithmic", kNone},
        {"FORM smit", "FORM?", "smith", kNone},
        {"FORM log", "FORM?", "smith", refusal("Expected trace format")},
        {"FORM gdelay", "FORM?", "gdelay", kNone},
        {"FORM", "FORM?", "gdelay", missing},
        {"FORM mlog", "FORM?", "mlogarithmic", kNone},
        {"HOLD:TYPE max", "HOLD:TYPE?", "maximum", kNone},
        {"HOLD:TYPE minimum", "HOLD:TYPE?", "minimum", kNone},
        {"HOLD:TYPE most", "HOLD:TYPE?", "minimum", refusal("Expected trace hold type")},
        {"HOLD:CLE", "HOLD:TYPE?", "minimum", kNone},
        {"Y:SCAL:RLEV -12.5", "Y:SCAL:RLEV?", "-12.5", kNone},
        {"Y:RLEV 3", "Y:SCAL:RLEV?", "3", kNone},
        {"Y:SCAL:DIV 5", "Y:SCAL:DIV?", "5", kNone},
        {"Y:DIV 0", "Y:DIV?", "5", kNone},
        {"Y:SCAL:DIV x", "Y:DIV?", "5", notDouble},
        {"Y:SCAL:RPOS 2", "Y:SCAL:RPOS?", "2", kNone},
        {"Y:SCAL:COUP:METH plot", "Y:SCAL:COUP:METH?", "plot", kNone},
        {"Y:SCAL:COUP:METH plots", "Y:SCAL:COUP:METH?", "plot", kNone},
        {"Y:SCAL:COUP:METH off", "Y:SCAL:COUP:METH?", "off", kNone},
        {"MATH:FUNC div", "MATH:FUNC?", "divide", kNone},
        {"MATH:FUNC SUBTRACT", "MATH:FUNC?", "subtract", kNone},
        {"MATH:FUNC sub", "MATH:FUNC?", "subtract", refusal("Expected trace math operation")},
        {"MATH:FUNC norm", "MATH:FUNC?", "normal", kNone},
        {"MATH:INT:STAT 0", "MATH:INT:STAT?", "0", kNone},
        {"MATH:INT ON", "MATH:INT?", "1", kNone},
        {"MATH:MEM:DISP:STAT 1", "MATH:MEM:DISP:STAT?", "1", kNone},
        {"MATH:MEM:DISP maybe", "MATH:MEM:DISP?", "1", refusal("Expected boolean parameter")},
        {"OFFS:MAGN -500", "OFFS:MAGN?", "-100", kNone},
        {"OFFS:MAGN 6.5", "OFFS:MAGN?", "6.5", kNone},
        {"OFFS:MAGN nan", "OFFS:MAGN?", "6.5", notDouble},
        {"OFFS:MAGN inf", "OFFS:MAGN?", "6.5", notDouble},
        {"OFFS:MAGN", "OFFS:MAGN?", "6.5", missing},
        {"OFFS:MAGN:SLOP 1e3", "OFFS:MAGN:SLOP?", "100", kNone},
        {"OFFS:MAGN:SLOP -inf", "OFFS:MAGN:SLOP?", "100", notDouble},
        {"OFFS:PHAS -45", "OFFS:PHAS?", "-45", kNone},
        {"OFFS:PHAS -nan", "OFFS:PHAS?", "-45", notDouble},
        {"SMO:STAT 1", "SMO:STAT?", "1", kNone},
        {"SMO 0", "SMO?", "0", kNone},
        {"SMO:APER 3.5", "SMO:APER?", "3.5", kNone},
        {"STAT:STAT 1", "STAT:STAT?", "1", kNone},
        {"STAT:AUTO:STAT 0", "STAT:AUTO:STAT?", "0", kNone},
        {"STAT:STAR 1.5 GHz", "STAT:STAR?", "1.5e+09", kNone},
        {"STAT:STOP 2.5GHz", "STAT:STOP?", "2.5e+09", kNone},
        {"STAT:STOP fast", "STAT:STOP?", "2.5e+09", refusal("Expected frequency parameter")},
        {"DISP 2", "DISP?", "2", kNone},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(r.Line(QStringLiteral(":CALC2:MEAS1:") + c.set), QString());
        // The queue is emptied between the set and its query, so an error is charged to the right
        // one of the two.
        EXPECT_EQ(TakeErrors(), c.errors);
        EXPECT_EQ(r.Line(QStringLiteral(":CALC2:MEAS1:") + c.query), QString::fromLatin1(c.reply));
        EXPECT_EQ(TakeErrors(), kNone);
    }
    // The default scale of the format.
    r.Line(":CALC2:MEAS1:Y:SCAL:DEF");
    // Log magnitude is the right entry because the last accepted FORM row in the table is mlog. A
    // later row with another format would need another entry here.
    const VNATraceScale scale = VNATrace::DefaultScale(ScaleEntryLogMag);
    EXPECT_EQ(r.Line(":CALC2:MEAS1:Y:SCAL:RLEV?;:CALC2:MEAS1:Y:SCAL:DIV?;:CALC2:MEAS1:Y:SCAL:RPOS?"),
              QStringLiteral("%1;%2;%3").arg(scale.Ref).arg(scale.Div).arg(scale.RefPos));
    // A new trace's statistics cover the whole trace.
    r.Line(":CALC2:MEAS2:DEF");
    // This needs a fresh trace, since the table has switched the automatic range of measurement 1
    // off.
    EXPECT_EQ(r.Line(":CALC2:MEAS2:STAT:AUTO?"), "1");
}

// With scales coupled by plot, the active trace's scale wins over a level sent to another trace on
// the same plot. The level 7 is accepted without an error, yet the query gives -20.
TEST_F(MeasureCommandsTest, ScaleCouplingOverwritesANonActiveTracesLevel)
{
    MainWindow& w = Open();
    Remote r(w);
    r.Line(":CALC2:MEAS1:DEF;:CALC2:MEAS2:DEF");
    const int active = w.traceChannelMapper.GetPos(1, 0);
    // Makes measurement 1 the active trace, whose scale the coupling copies. The outcome depends
    // on this choice.
    w.selectedTraceChanged(active);
    r.Line(":CALC2:MEAS1:Y:RLEV -20;:CALC2:MEAS:Y:SCAL:COUP:METH plot");
    r.Line(":CALC2:MEAS2:Y:RLEV 7");
    EXPECT_EQ(r.Line(":CALC2:MEAS2:Y:RLEV?"), "-20");
    EXPECT_EQ(TakeErrors(), kNone);
}

// The data of an imported two-port: measurement n of channel 8 is the file's
// S11, S21, S12, S22 in that order.
class ImportedDataTest : public MeasureCommandsTest {
protected:
    void SetUp() override
    {
        // The window must be open before the import, and the remote needs that window. If an
        // assertion fails here, googletest skips the test body, so the tests can rely on the
        // remote being there.
        MeasureCommandsTest::SetUp();
        MainWindow& w = Open();
        ASSERT_TRUE(w.ImportSNP(Resonator()));
        QString error;
        // Reads the same file directly, without the window, to get expected values that do not
        // depend on the commands under test.
        ASSERT_TRUE(LoadS2PFile(Resonator(), false, m_freqs, m_file, error)) << error.toStdString();
        m_remote = std::make_unique<Remote>(w);
    }
    void TearDown() override
    {
        // The remote was built on the window, so it goes before the base class tears down.
        // Resetting is harmless if the set-up stopped before making it.
        m_remote.reset();
        MeasureCommandsTest::TearDown();
    }
    // The prefix reaches the first command only. Further commands after a semicolon in the same
    // line have to spell out :CALC8: themselves.
    QString Line(const QString& line) { return m_remote->Line(QStringLiteral(":CALC8:") + line); }
    // Log magnitude of S21 as the file gives it, plus offset dB.
    QVector<double> FileDb(double offset = 0) const
    {
        // For example, a magnitude of 0.5 gives -6.02 dB, and with an offset of 6 it gives -0.02
        // dB.
        QVector<double> out;
        for (const std::complex<double>& s : m_file.S21)
            out.append(20 * std::log10(std::abs(s)) + offset);
        return out;
    }

    QVector<double> m_freqs;
    SParameters m_file;
    // A pointer, because the remote cannot be built until the set-up has opened the window.
    std::unique_ptr<Remote> m_remote;
};

// The size check ends this helper early, which keeps the indexing in range, but the calling test
// goes on. A tolerance of 0 asks for equal values, and a NaN on either side fails.
void ExpectNear(const QVector<double>& got, const QVector<double>& want, double tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "point " << i;
}

// Compares the data queries with the file read directly: frequencies, complex pairs, formatted
// values, and then the statistics derived from those formatted values.
TEST_F(ImportedDataTest, DataQueriesGiveTheFileAndItsFormats)
{
    const int n = m_freqs.size();
    EXPECT_EQ(Line("MEAS:CAT?"), "1,2,3,4");
    ExpectNear(Numbers(Line("MEAS2:DATA:X?")), m_freqs, 0);

    // Corrected pairs within the reply's ten digits.
    const SParameters& f = m_file;
    // The order must match the numbering of the imported measurements: index 1 is S21 and is
    // queried as MEAS2.
    const CplxVector* params[] = {&f.S11, &f.S21, &f.S12, &f.S22};
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(m);
        const QVector<double> pairs = Numbers(Line(QStringLiteral("MEAS%1:DATA:SDATA?").arg(m + 1)));
        ASSERT_EQ(pairs.size(), 2 * n);
        for (int i = 0; i < n; ++i) {
            const std::complex<double> s = (*params[m])[i];
            // The tolerance is absolute for parts up to 1 and relative above that, because a fixed
            // number of digits leaves a larger absolute error on larger values: a part of 5 may be
            // off by 5e-9.
            EXPECT_NEAR(pairs[2 * i], s.real(), 1e-9 * std::max(1.0, std::abs(s.real())));
            EXPECT_NEAR(pairs[2 * i + 1], s.imag(), 1e-9 * std::max(1.0, std::abs(s.imag())));
        }
    }

    // One value per point, pairs on the two Smith formats.
    ExpectNear(Numbers(Line("MEAS2:DATA:FDATA?")), FileDb(), 1e-8);
    for (const char* smith : {"smith", "sadm"}) {
        SCOPED_TRACE(smith);
        Line(QStringLiteral("MEAS1:FORM ") + smith);
        EXPECT_EQ(Numbers(Line("MEAS1:DATA:FDATA?")).size(), 2 * n);
    }
    Line("MEAS1:FORM smith");
    const QVector<double> smithPairs = Numbers(Line("MEAS1:DATA:FDATA?"));
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(smithPairs[2 * i], f.S11[i].real(), 1e-8);
        EXPECT_NEAR(smithPairs[2 * i + 1], f.S11[i].imag(), 1e-8);
    }
    Line("MEAS1:FORM real");
    // Back on a format with one value per point, the reply halves from 2n to n numbers.
    EXPECT_EQ(Numbers(Line("MEAS1:DATA:FDATA?")).size(), n);

    // Statistics of what FDATA gives.
    Line("MEAS2:STAT:STAT 1");
    const QVector<double> db = Numbers(Line("MEAS2:DATA:FDATA?"));
    double sum = 0, sq = 0;
    for (double v : db)
        sum += v;
    const double mean = sum / n;
    for (double v : db)
        sq += (v - mean) * (v - mean);
    // The standard deviation divides by n, not n - 1, so the trace counts as the whole population.
    // The words come in both cases because the reader has to accept either.
    const struct {
        const char* word;
        double value;
    } stats[] = {{"min", *std::min_element(db.begin(), db.end())},
                 {"MAX", *std::max_element(db.begin(), db.end())},
                 {"mean", mean},
                 {"stdev", std::sqrt(sq / n)}};
    for (const auto& s : stats) {
        SCOPED_TRACE(s.word);
        EXPECT_NEAR(Line(QStringLiteral("MEAS2:STAT:DATA? ") + s.word).toDouble(), s.value, 1e-8);
    }
    // Another word: no value, nothing queued; none: the reader's error.
    EXPECT_EQ(m_remote->Line(":CALC8:MEAS2:STAT:DATA? avg;:CALC8:MEAS2:DISP?"), "2");
    EXPECT_EQ(TakeErrors(), kNone);
    Line("MEAS2:STAT:DATA?");
    EXPECT_EQ(TakeErrors(), One(ERR_TOO_FEW_PARAMETERS, QStringLiteral("Expected parameter")));
}

TEST_F(ImportedDataTest, OffsetsDelayAndMemoryChangeTheDataAsPredicted)
{
    const int n = m_freqs.size();
    Line("MEAS2:OFFS:MAGN 6");
    ExpectNear(Numbers(Line("MEAS2:DATA:FDATA?")), FileDb(6), 1e-8);
    // Settings stay on the trace, so each step undoes its own before the next one measures.
    Line("MEAS2:OFFS:MAGN 0");

    // Unwrapped phase, then a phase offset and a delay on top.
    Line("MEAS2:FORM uph");
    // Taken with no offset or delay set, as the baseline for both of the next two comparisons.
    const QVector<double> phase = Numbers(Line("MEAS2:DATA:FDATA?"));
    ASSERT_EQ(phase.size(), n);
    Line("MEAS2:OFFS:PHAS 30");
    ExpectNear(Numbers(Line("MEAS2:DATA:FDATA?")), [&] {
        QVector<double> p = phase;
        for (double& v : p)
            v += 30;
        return p;
    }(), 1e-6);
    Line("MEAS2:OFFS:PHAS 0;:CALC8:MEAS2:CORR:EDEL:TIME 0.1ns");
    const QVector<double> delayed = Numbers(Line("MEAS2:DATA:FDATA?"));
    ASSERT_EQ(delayed.size(), n);
    // Removing a delay adds 360 f tau degrees; the unwrapped trace may
    // shift by whole turns as a whole.
    const double turn = std::round((delayed[0] - phase[0] - 360 * m_freqs[0] * 0.1e-9) / 360) * 360;
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(delayed[i], phase[i] + 360 * m_freqs[i] * 0.1e-9 + turn, 1e-6) << i;
    Line("MEAS2:CORR:EDEL:TIME 0;:CALC8:MEAS2:FORM mlog");

    // Data over memory is 0 dB.
    Line("MEAS2:MATH:MEM;:CALC8:MEAS2:MATH:FUNC div");
    ExpectNear(Numbers(Line("MEAS2:DATA:FDATA?")), QVector<double>(n, 0.0), 1e-9);
    Line("MEAS2:MATH:FUNC norm");
    ExpectNear(Numbers(Line("MEAS2:DATA:FDATA?")), FileDb(), 1e-8);
    EXPECT_EQ(TakeErrors(), kNone);
}

// Stores extreme plot numbers and non-finite scales, then sends them through recomputation,
// painting and a save and load of the state.
TEST_F(ImportedDataTest, PlotNumbersAndNonFiniteScalesSurviveEverything)
{
    MainWindow& w = *m_window;
    // Any plot number is stored (less one) and read back without overflow.
    const struct {
        const char* w;
        const char* reply;
    } plots[] = {{"0", "0"},
                 {"33", "33"},
                 {"-5", "-5"},
                 {"2147483647", "2147483647"},
                 {"-2147483648", "-2147483647"}};
    for (const auto& p : plots) {
        SCOPED_TRACE(p.w);
        Line(QStringLiteral("MEAS1:DISP ") + p.w);
        EXPECT_EQ(Line("MEAS1:DISP?"), QString::fromLatin1(p.reply));
    }
    // A state file can bring the largest number itself.
    {
        // This write goes straight to the trace and not through a command, so the test has to take
        // the trace mutex itself.
        MutexLocker lock(w.traceMutex);
        w.GetTrace(w.traceChannelMapper.GetPos(7, 1))->Plot = INT_MAX;
    }
    // INT_MAX plus one does not fit in an int, so the addition has to be done in a wider type.
    EXPECT_EQ(Line("MEAS2:DISP?"), "2147483648");
    EXPECT_EQ(TakeErrors(), kNone);

    // The unclamped settings store what arrives.
    Line("MEAS3:Y:SCAL:RLEV nan;:CALC8:MEAS3:Y:SCAL:DIV inf;:CALC8:MEAS3:Y:SCAL:RPOS -inf");
    // Smoothing is switched on as well, so that the NaN aperture is put to use and not merely
    // stored.
    Line("MEAS4:SMO:STAT 1;:CALC8:MEAS4:SMO:APER nan");
    Line("MEAS4:Y:SCAL:DIV -inf;:CALC8:MEAS4:STAT:STAT 1");
    EXPECT_EQ(TakeErrors(), kNone);
    // A NaN compares unequal to itself, so the reply is parsed and tested for being one.
    EXPECT_TRUE(std::isnan(Line("MEAS3:Y:SCAL:RLEV?").toDouble()));

    // Recomputed, painted, saved and loaded again: nothing breaks.
    w.UpdateAll();
    w.resize(1000, 700);
    screenshot::SaveAndCheck(&w, QStringLiteral("scpi_measure_odd_scales"));
    const QString state = TempPath(QStringLiteral("odd-scales.ini"));
    ASSERT_TRUE(w.SaveInstrumentState(state));
    // Loading the file just saved sends the odd values through both the writer and the reader. The
    // queries at the end show that the traces and the largest plot number came back.
    ASSERT_TRUE(w.LoadInstrumentState(state));
    w.UpdateAll();
    w.grab();
    EXPECT_EQ(Line("MEAS:CAT?"), "1,2,3,4");
    EXPECT_EQ(Line("MEAS2:DISP?"), "2147483648");
}

// --- With the instrument --------------------------------------------------------

class MeasureInstrumentTest : public InstrumentWindowTest {};

// The calibration call blocks in the dialog's own event loop, so the checks run from a timer that
// fires inside that loop and waits for a modal widget to appear.
TEST_F(MeasureInstrumentTest, DeleteAllIsRefusedWhileACalibrationDialogOwnsTheInstrument)
{
    MainWindow& w = Open();
    Remote r(w);
    r.Line(":CALC1:MEAS2:DEF");
    const QString before = r.Line(":CALC1:MEAS:CAT?");
    bool ran = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || ran)
            return;
        // Set before any command is sent, so that a further timeout cannot run the checks twice.
        ran = true;
        TakeErrors();
        r.Line(":CALC:MEAS:DEL:ALL");
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_OPERATION, scpiStrInstrumentInUse));
        EXPECT_EQ(r.Line(":CALC1:MEAS:CAT?"), before);
        EXPECT_FALSE(w.measRunning.load()) << "a sweeper beside the dialog's";
        // Closing the dialog lets the blocked call return. The checks above are expectations and
        // not assertions, so a failing one cannot leave early and keep the dialog open.
        modal->close();
    });
    poll.start(10);
    w.calStartNewCalibration();
    poll.stop();
    // Without this the test would pass with no check made if the dialog had not appeared.
    ASSERT_TRUE(ran);
    // The same command is accepted once the dialog has gone, so the refusal came from the dialog
    // and not from the command.
    r.Line(":CALC:MEAS:DEL:ALL");
    EXPECT_EQ(TakeErrors(), kNone);
    EXPECT_EQ(r.Line(":CALC1:MEAS:CAT?"), "EMPTY");
}

// The driving port's receivers of a point give its reflection: b1/a1 is
// S11 forward, b2/a2 is S22 reverse. (The far port's are the high-gain
// step's on the high-dynamic-range path, clipped where the transmission is
// strong, so they do not give S21.)
void ExpectReflectionsOfTheSweep(const QVector<std::complex<double>>& a, const QVector<std::complex<double>>& b,
                                 const QVector<std::complex<double>>& s, double tolerance)
{
    // An empty or single-point reply must not pass, and the equal sizes keep the loop below in
    // range.
    ASSERT_GT(s.size(), 1);
    ASSERT_EQ(a.size(), s.size());
    ASSERT_EQ(b.size(), s.size());
    for (int i = 0; i < s.size(); ++i)
        EXPECT_LT(std::abs(b[i] / a[i] - s[i]), tolerance) << "point " << i;
}

// Joins a flat list of real and imaginary parts into points. A last value without a partner is
// dropped, so three numbers give one point.
QVector<std::complex<double>> Complex(const QVector<double>& pairs)
{
    QVector<std::complex<double>> out;
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        out.append(std::complex<double>(pairs[i], pairs[i + 1]));
    return out;
}

// With averaging on, the raw data is the average, the receivers the latest
// sweep's (before, they stayed empty). A count of 1 makes the average that
// sweep too, so both can be compared (each step has its own phase).
TEST_F(MeasureInstrumentTest, ReceiversFollowTheSweepWithAveragingOn)
{
    // The instrument is connected before the window opens, and the check below makes sure that the
    // window has found it.
    ASSERT_EQ(kvemu::Connect(-1, "between = thru\n"), 0);
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    Remote r(w);
    // Both ports measured before averaging starts.
    r.Line(":CALC1:MEAS2:DEF;:CALC1:MEAS2:PAR s22;:SENS1:SWE:POIN 21;:SENS1:AVER:COUN 1;:SENS1:AVER:STAT 1");
    ASSERT_EQ(TakeErrors(), kNone);
    VNAChannel& ch = *w.GetChannel(0);
    ASSERT_TRUE(WaitUntil([&] {
        // The count changes while the instrument sweeps, so it is read under its mutex.
        MutexLocker lock(ch.avgMutex);
        return ch.AvgCurrent >= 1;
    }));
    // Held, so every query reads the same sweep (each step has its own phase).
    r.Line(":SENS1:SWE:MODE hold");
    const auto query = [&](const char* line) { return Complex(Numbers(r.Line(QString::fromLatin1(line)))); };
    ExpectReflectionsOfTheSweep(query(":CALC1:MEAS1:DATA:RCVR? a1fwd"), query(":CALC1:MEAS1:DATA:RCVR? b1fwd"),
                                query(":CALC1:MEAS1:DATA:RDATA?"), 1e-2);
    // Measurement 2 was set to S22 above, so its raw data is what b2/a2 of the reverse sweep has
    // to match.
    ExpectReflectionsOfTheSweep(query(":CALC1:MEAS1:DATA:RCVR? a2rev"), query(":CALC1:MEAS1:DATA:RCVR? b2rev"),
                                query(":CALC1:MEAS2:DATA:RDATA?"), 1e-2);
    EXPECT_EQ(TakeErrors(), kNone);
}

// Commands from the GUI thread while the instrument sweeps in real time.
class MeasureSweepingTest : public SweepingWindowTest {};

// For four seconds, creates, queries and deletes a trace while sweeps go on. Most replies are
// ignored, since their values depend on timing: what matters is that data arrives and that the
// sweep outlives the commands.
TEST_F(MeasureSweepingTest, CommandsBesideContinuousSweeps)
{
    MainWindow& w = OpenSweepingTwoChannels();
    Remote r(w);
    const char* formats[] = {"mlog", "smith", "uph", "swr"};
    QElapsedTimer clock;
    clock.start();
    int round = 0;
    int replies = 0;
    while (clock.elapsed() < 4000) {
        r.Line(":CALC2:MEAS3:DEF;:CALC1:MEAS2:DEF");
        r.Line(QStringLiteral(":CALC2:MEAS3:FORM %1").arg(formats[round % 4]));
        // Counts the rounds in which the new trace had data to give. A round without any is not an
        // error in itself.
        replies += !r.Line(":CALC2:MEAS3:DATA:FDATA?").isEmpty();
        // The receiver query carries no measurement number and does not need one.
        r.Line(":CALC1:MEAS1:DATA:RDATA?;:CALC1:MEAS1:DATA:SDATA?;:CALC2:MEAS:DATA:RCVR? b2fwd");
        r.Line(":CALC2:MEAS3:STAT:STAT 1;:CALC2:MEAS3:STAT:DATA? max;:CALC1:MEAS:CAT?");
        // The other families on the same short-lived trace.
        r.Line(":CALC2:MEAS3:LIM 1;:CALC2:MEAS3:LIM:DATA 2,1e9,2e9,-10,-10;:CALC2:MEAS3:LIM:FAIL?");
        r.Line(":CALC2:MEAS3:RLIM 1;:CALC2:MEAS3:RLIM:DATA 1,1e9,2e9,1;:CALC2:MEAS3:RLIM:FAIL?");
        r.Line(":CALC2:MEAS3:MARK1:FUNC:EXEC MAX;:CALC2:MEAS3:MARK1:X?;:CALC2:MEAS3:MARK:BWID:STAT ON");
        r.Line(":CALC2:MEAS3:MARK2:FUNC:EXEC NPE;:CALC2:MEAS3:MARK2:Y?;:CALC2:MEAS3:MARK:BWID:DATA?");
        // The traces go at the end of the round, or the definitions of the next round would be
        // refused as duplicates.
        r.Line(":CALC2:MEAS3:DEL;:CALC1:MEAS2:DEL");
        QApplication::processEvents();
        ++round;
    }
    // At least one round must have read real data, otherwise the loop would have exercised nothing
    // but empty traces.
    EXPECT_GT(replies, 0);
    TakeErrors();
    // The sweep must still be running after the last deletion, and the list of channel 2 must be
    // empty because each round removed the trace it had made.
    EXPECT_TRUE(w.measRunning.load());
    EXPECT_EQ(r.Line(":CALC2:MEAS:CAT?"), "EMPTY");
}

} // namespace
