// The correction tree of the remote commands, run in process: the channel,
// enabled and port rules, the correction switches, calibration sets loaded
// and inspected, the kit catalogue, fixtures on any channel, and remote
// calibrations driven step by step against the emulated instrument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <cmath>
#include <utility>
#include <vector>

#include "calibration_window_fixture.h"
#include "error_queue.h"
#include "modal_answerer.h"
#include "scpi_errors.h"
#include "scpi_window_fixture.h"
#include "screenshot.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "vna_calibration.h"
#include "vna_sliding_load_dlg.h"

namespace {

using namespace calwindow;
using namespace scpiwindow;

// An expected queue with exactly one error. TakeErrors is compared with it as a whole, so a second
// error fails the test as surely as a wrong one.
std::vector<Error> One(int code, const QString& text) { return {{code, text}}; }

// The answer of the acquire and save commands while no remote calibration is open.
const QString kNotActive = QStringLiteral("Remote calibration not active. Cannot perform action");

// A one-port calibration over stimulus, as the engine writes it.
QString WriteOnePortCal(const QString& path, const VNAStimulus& stimulus, int version = 1)
{
    // The file is written by the calibration class itself, so the tests need no stored sample and
    // follow a change of the format.
    VNACalibration cal;
    cal.SetStimulus(stimulus);
    cal.SetCalType(VNACalTypeSOL, 1);
    // A fixed date, because the reply to the date query is compared as text: "Thu Mar 5 07:08:09
    // 2026".
    cal.DateOfCal = QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9));
    cal.SerialNumber = 10000001;
    // The steps get the constant values -1, 0 and 1 and the standards 1, 2 and 3, so they can be
    // told apart. Each standard covers the whole span of the stimulus.
    for (int i = 0; i < VNACalibration::OnePortSteps; ++i) {
        cal.OnePortMS[i].fill(std::complex<double>(i - 1.0, 0.0), stimulus.SweepPoints);
        cal.OnePortStdMap[i].AddStd(i + 1, stimulus.StartFreq, stimulus.StopFreq);
    }
    ApplicationSettings settings(path);
    settings.Clear();
    cal.Save(settings);
    // The version is overwritten after a normal save, so the file is valid in every other respect
    // and can be refused for its version alone.
    if (version != 1) {
        settings.BeginGroup("Calibration");
        settings.Save("Version", version);
        settings.EndGroup();
    }
    // Forces the file to disk before a test loads it by name, and reports a path that cannot be
    // written.
    EXPECT_EQ(settings.Sync(), QSettings::NoError);
    return path;
}

// --- Without an instrument --------------------------------------------------

class CorrectionCommandsTest : public WindowTest {};

TEST_F(CorrectionCommandsTest, ChannelEnabledAndPortRules)
{
    MainWindow& w = Open();
    Remote r(w);
    // The rules below can only be told apart while channel 2 exists but is off.
    ASSERT_FALSE(w.GetChannel(1)->Enabled);
    const QString invalidChannel = scpiStrInvalidChannelNumber;
    const QString notEnabled = scpiStrChannelNotActive;

    // Every channel row: channel 0 and 9 are refused; channel 2, which is
    // off, only by the rows that need a running channel.
    struct Row {
        const char* command;
        // True for the calibration sets and the collection steps, false for the switches and the
        // fixtures, which can be set up before their channel runs.
        bool needsEnabled;
    };
    // Several rows carry parameters that would fail later, such as a file "x" that does not exist.
    // The channel is judged first, so that later fault must not appear.
    const Row rows[] = {
        {":CORR:STAT 1", false},          {":CORR:STAT?", false},
        {":CORR:INT:STAT 1", false},      {":CORR:INT:STAT?", false},
        {":CORR:CSET:ACT \"x\",1", true},   {":CORR:CSET:DEAC", true},
        {":CORR:CSET:ACT?", true},        {":CORR:CSET:NAME?", true},
        {":CORR:CSET:DATE?", true},       {":CORR:CSET:TYPE?", true},
        {":CORR:CSET:ETER? edf", true},   {":CORR:COLL:METH solt", true},
        {":CORR:COLL:ACQ:SHOR? 1,1", true}, {":CORR:COLL:ACQ:OPEN? 1,1", true},
        {":CORR:COLL:ACQ:LOAD? 1,1", true}, {":CORR:COLL:ACQ:THRU? 4", true},
        {":CORR:COLL:ACQ:ISO?", true},    {":CORR:COLL:SAVE \"x\"", true},
        {":CORR:DEEMB:STAT 1", false},     {":CORR:DEEMB:STAT?", false},
        {":CORR:DEEMB:PORT1:LOAD?", false}, {":CORR:DEEMB:PORT1:CLE", false},
        {":CORR:EMB:STAT 1", false},      {":CORR:EMB:STAT?", false},
        {":CORR:EMB:PORT2:LOAD?", false}, {":CORR:EMB:PORT2:CLE", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        for (const char* channel : {":SENS0", ":SENS9"}) {
            // The reply has to be empty as well: a refused query adds no value to the line.
            EXPECT_EQ(r.Line(channel + QString(row.command)), QString());
            EXPECT_EQ(TakeErrors(), One(ERR_INVALID_SUFFIX_NUMBER, invalidChannel));
        }
        r.Line(":SENS2" + QString(row.command));
        const std::vector<Error> errors = TakeErrors();
        // A row that works on a channel that is off may still fail for another reason, so it is
        // only checked that the reason is not the channel.
        if (row.needsEnabled)
            EXPECT_EQ(errors, One(ERR_INVALID_SUFFIX_NUMBER, notEnabled));
        else
            EXPECT_TRUE(errors.empty() || errors.front().second != notEnabled);
    }

    // Port rows: 0, 3 and none are invalid suffixes; a load reads its file
    // name before judging the port.
    for (const char* network : {"DEEMB", "EMB"}) {
        // The empty string gives "PORT" without a number. Unlike a channel, a port has no default,
        // so this is refused just as 0 and 3 are.
        for (const char* port : {"0", "3", ""}) {
            for (const char* tail : {":LOAD \"f.s2p\"", ":LOAD?", ":CLE"}) {
                const QString line = QString(":SENS1:CORR:%1:PORT%2%3").arg(network, port, tail);
                SCOPED_TRACE(line.toStdString());
                r.Line(line);
                EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PORT_SUFFIX, scpiStrInvalidSuffix));
            }
        }
        // Both the file name and the port are wrong here. The missing name is the one reported,
        // which shows that it is read first.
        r.Line(QString(":SENS1:CORR:%1:PORT3:LOAD").arg(network));
        EXPECT_EQ(TakeErrors(), One(ERR_TOO_FEW_PARAMETERS, QStringLiteral("Expected parameter")));
    }

    // The kit rows read no channel, and SELect ignores its node.
    EXPECT_NE(r.Line(":SENS:CORR:CKIT:COUN?"), QString());
    // Channel 9 does not exist, and yet the only complaint is about the kit: the selection is
    // shared and the channel in front of it is not looked at.
    r.Line(":SENS9:CORR:COLL:CKIT:SEL 'no such kit'");
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, QStringLiteral("Unable to find specified cal kit.")));
}

TEST_F(CorrectionCommandsTest, MethodAcquireAndSaveWithoutACalibration)
{
    MainWindow& w = Open();
    Remote r(w);
    // The rows show the order of the checks. "sol,3" is refused for its port although there is no
    // instrument either; "sol,2" gets past the port and fails on the device. An acquire without a
    // calibration answers "0" and queues an error, but with an integer missing it sends no reply
    // at all.
    const struct {
        const char* line;
        const char* reply;
        // In the order they were queued. SAVE without a name gives two: the missing parameter does
        // not end the command, which goes on to find no calibration.
        std::vector<Error> errors;
    } cases[] = {
        {":SENS:CORR:COLL:METH foo", "", One(ERR_INVALID_PARAMETER, "Expected calibration method.")},
        {":SENS:CORR:COLL:METH sol,3", "", One(ERR_INVALID_PARAMETER, "Expected valid port number.")},
        {":SENS:CORR:COLL:METH sol", "", One(ERR_TOO_FEW_PARAMETERS, "Expected parameter")},
        {":SENS:CORR:COLL:METH", "", One(ERR_TOO_FEW_PARAMETERS, "Expected parameter")},
        // No instrument: its steps could never measure.
        {":SENS:CORR:COLL:METH solt", "", One(ERR_INVALID_OPERATION, "Device not connected.")},
        {":SENS:CORR:COLL:METH sol,2", "", One(ERR_INVALID_OPERATION, "Device not connected.")},
        {":SENS:CORR:COLL:ACQ:SHOR? 1,1", "0", One(ERR_OPERATION_FAILED, kNotActive)},
        {":SENS:CORR:COLL:ACQ:OPEN? 2,2", "0", One(ERR_OPERATION_FAILED, kNotActive)},
        {":SENS:CORR:COLL:ACQ:LOAD? 1,3", "0", One(ERR_OPERATION_FAILED, kNotActive)},
        {":SENS:CORR:COLL:ACQ:THRU? 4", "0", One(ERR_OPERATION_FAILED, kNotActive)},
        {":SENS:CORR:COLL:ACQ:ISO?", "0", One(ERR_OPERATION_FAILED, kNotActive)},
        // Both integers are read before anything else.
        {":SENS:CORR:COLL:ACQ:SHOR? 1", "", One(ERR_TOO_FEW_PARAMETERS, "Expected parameter")},
        {":SENS:CORR:COLL:SAVE \"x.vnacal\"", "", One(ERR_OPERATION_FAILED, kNotActive)},
        {":SENS:CORR:COLL:SAVE", "",
         {{ERR_TOO_FEW_PARAMETERS, "Expected parameter"}, {ERR_OPERATION_FAILED, kNotActive}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(r.Line(c.line), c.reply);
        EXPECT_EQ(TakeErrors(), c.errors);
        // A refused method must leave nothing half open: no dialog of either kind, and no
        // ownership that would block later commands.
        EXPECT_TRUE(w.solCalDialog.isNull());
        EXPECT_TRUE(w.soltCalDialog.isNull());
        EXPECT_FALSE(w.core().DialogOwnsInstrument());
    }
}

TEST_F(CorrectionCommandsTest, SwitchesAndTheEmptyCalibrationSet)
{
    MainWindow& w = Open();
    Remote r(w);
    VNAChannel& ch = *w.GetChannel(0);
    // Both switches are turned off first, so the checks after switching them on cannot pass on the
    // defaults.
    r.Line(":SENS:CORR:STAT 0;:SENS:CORR:INT:STAT 0");
    EXPECT_EQ(r.Line(":SENS:CORR:STAT?;:SENS:CORR:INT:STAT?"), "0;0");
    EXPECT_FALSE(ch.CalibrationEnabled);
    EXPECT_FALSE(ch.InterpolationEnabled);
    r.Line(":SENS1:CORR:STAT ON;:SENS1:CORR:INT:STAT 1");
    EXPECT_EQ(r.Line(":SENS:CORR:STAT?;:SENS:CORR:INT:STAT?"), "1;1");
    EXPECT_TRUE(ch.CalibrationEnabled);

    // A query that adds no value sends nothing: the sentinel stands alone.
    EXPECT_EQ(r.Line(":SENS:CORR:CSET:ACT?;:SENS:CORR:CSET:NAME?;:SENS:CORR:CSET:DATE?;:SENS:CORR:CSET:TYPE?"),
              "0;empty;empty;none");
    // With no kit chosen the query adds neither a value nor a separator, so the line is "1" and
    // not ";1".
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:CKIT:SEL?;:SENS:CORR:STAT?"), "1");
    EXPECT_TRUE(TakeErrors().empty());

    // The term name is a known one, so what is reported is the missing calibration.
    r.Line(":SENS:CORR:CSET:ETER? edf");
    EXPECT_EQ(TakeErrors(), One(ERR_INVALID_OPERATION, "Calibration not active."));
}

TEST_F(CorrectionCommandsTest, KitCatalogueAndSelection)
{
    QTemporaryDir dir;
    // Points the user kits at an empty folder before the window opens, so kits on the developer's
    // machine cannot get into the catalogue.
    SetDefaultUserDirectory(userCalKitDirectoryKey, dir.path());
    MainWindow& w = Open();
    Remote r(w);

    // Reads the catalogue anew at each call, the same way for both comparisons, so the expected
    // names follow whatever kits are built in.
    auto catalogue = [] {
        QList<VNACalKitListInfo> kits;
        ReadCalKitInfo(kits);
        QStringList names;
        for (const VNACalKitListInfo& k : kits)
            names << k.name;
        return names;
    };
    QStringList names = catalogue();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(r.Line(":SENS:CORR:CKIT:CAT?"), names.join(','));
    EXPECT_EQ(r.Line(":SENS:CORR:CKIT:COUN?"), QString::number(names.size()));

    // A user kit is seen at once, after the built-in ones.
    Standards files;
    // Ideal reflections of -1, 1 and 0 for the short, the open and the load. The kit refers to
    // these files, so they are written before it.
    files.shortFile = WriteNetwork(dir.filePath("s.s1p"), -1.0);
    files.openFile = WriteNetwork(dir.filePath("o.s1p"), 1.0);
    files.loadFile = WriteNetwork(dir.filePath("l.s1p"), 0.0);
    WriteKit(dir.path(), files, "Zeta Bench");
    names = catalogue();
    EXPECT_EQ(names.last(), "Zeta Bench");
    // The window was open before the kit was written, so the command must read the folder at each
    // query and not keep a list from its start.
    EXPECT_EQ(r.Line(":SENS:CORR:CKIT:CAT?"), names.join(','));
    EXPECT_EQ(r.Line(":SENS:CORR:CKIT:COUN?"), QString::number(names.size()));

    // The name has a space and no quotes: everything up to the ";" belongs to it.
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:CKIT:SEL Zeta Bench;SEL?"), "Zeta Bench");
    // Quotes are part of the name, so this one does not exist; the choice stays.
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:CKIT:SEL 'Zeta Bench';SEL?"), "Zeta Bench");
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, "Unable to find specified cal kit."));
    // Set through channel 2 and read back with the same path. The selection is not kept per
    // channel, so this replaces the kit chosen above.
    EXPECT_EQ(r.Line(":SENS2:CORR:COLL:CKIT:SEL " + names.first() + ";SEL?"), names.first());
}

TEST_F(CorrectionCommandsTest, CalibrationSetsLoadInspectAndUnload)
{
    QTemporaryDir dir;
    MainWindow& w = Open();
    Remote r(w);
    // The calibration set commands need a running channel. Channel 2 is used so that a command
    // which wrongly went to the active channel 1 would be noticed.
    r.Line(":CONF:CHAN2:STAT 1");
    ASSERT_TRUE(w.GetChannel(1)->Enabled);
    VNAChannel& ch2 = *w.GetChannel(1);

    // Copied from the channel and changed in three fields, so a difference between the two can
    // come only from the span or the number of points.
    VNAStimulus calStim = ch2.Stimulus;
    calStim.StartFreq = 100e6;
    calStim.StopFreq = 2e9;
    calStim.SweepPoints = 31;
    // The extra dot in the file name is deliberate: the reported name ends at the first dot, so
    // "bench.one.vnacal" reads back as "bench".
    const QString file = WriteOnePortCal(dir.filePath("bench.one.vnacal"), calStim);
    const VNAStimulus before = ch2.Stimulus;
    // If the two were equal, the checks below could not tell whether the stimulus was taken over.
    ASSERT_FALSE(before == calStim);

    // Boolean 0: the channel keeps its stimulus.
    r.Line(":SENS2:CORR:CSET:ACT \"" + file + "\",0");
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_TRUE(ch2.Stimulus == before);
    EXPECT_EQ(r.Line(":SENS2:CORR:CSET:ACT?;:SENS2:CORR:CSET:NAME?;:SENS2:CORR:CSET:DATE?;:SENS2:CORR:CSET:TYPE?"),
              "1;bench;Thu Mar 5 07:08:09 2026;sol");
    // Channel 1 has to stay without a calibration, although it is the active channel.
    EXPECT_FALSE(w.GetChannel(0)->calibration.CorrectionsLoaded());

    // Error terms: nothing built without an instrument, so nothing replied;
    // names are checked first.
    EXPECT_EQ(r.Line(":SENS2:CORR:CSET:ETER? EDF;:SENS2:CORR:CSET:ACT?"), "1");
    EXPECT_TRUE(TakeErrors().empty());
    r.Line(":SENS2:CORR:CSET:ETER? foo");
    EXPECT_EQ(TakeErrors(), One(ERR_INVALID_PARAMETER, "Expected error term string."));
    // The missing parameter leaves an empty name, and this is then judged like any other name.
    // Hence two errors in this order.
    r.Line(":SENS2:CORR:CSET:ETER?");
    EXPECT_EQ(TakeErrors(), (std::vector<Error>{{ERR_TOO_FEW_PARAMETERS, "Expected parameter"},
                                                {ERR_INVALID_PARAMETER, "Expected error term string."}}));

    r.Line(":SENS2:CORR:CSET:DEAC");
    EXPECT_EQ(r.Line(":SENS2:CORR:CSET:ACT?"), "0");

    // Boolean 1: the calibration's stimulus is taken over.
    r.Line(":SENS2:CORR:CSET:ACT \"" + file + "\",1");
    EXPECT_TRUE(ch2.Stimulus == calStim);

    // A missing file and a file of another version: an error each, nothing
    // changed, no window.
    const QString v2 = WriteOnePortCal(dir.filePath("v2.vnacal"), calStim, 2);
    // Unloaded first, so that the "0;empty" below shows that neither refused file was installed,
    // not even in part.
    r.Line(":SENS2:CORR:CSET:DEAC");
    // Records message boxes from here on. A remote client cannot answer one, so a fault has to end
    // up in the error queue alone.
    BoxRecorder boxes;
    r.Line(":SENS2:CORR:CSET:ACT \"" + dir.filePath("absent.vnacal") + "\",1");
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, "Unable to read file."));
    r.Line(":SENS2:CORR:CSET:ACT \"" + v2 + "\",1");
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, "Invalid calibration file version."));
    EXPECT_EQ(r.Line(":SENS2:CORR:CSET:ACT?;:SENS2:CORR:CSET:NAME?"), "0;empty");
    EXPECT_TRUE(boxes.shown.isEmpty());

    // Either reader failing stops the command.
    r.Line(":SENS2:CORR:CSET:ACT \"" + file + "\"");
    // The flag has no default: without it the command ends before the file is loaded, and the
    // query below still answers 0.
    EXPECT_EQ(TakeErrors(), One(ERR_TOO_FEW_PARAMETERS, "Expected parameter"));
    EXPECT_EQ(r.Line(":SENS2:CORR:CSET:ACT?"), "0");
}

TEST_F(CorrectionCommandsTest, FixturesOfAChannelThatIsNotActive)
{
    QTemporaryDir dir;
    MainWindow& w = Open();
    Remote r(w);
    // The fixtures go to channel 2 while channel 1 is active, so a command that used the active
    // channel would change the wrong one.
    ASSERT_EQ(w.activeChannelIndex, 0);
    // The numbers are S11, S21, S12 and S22: a matched pad that passes half the amplitude in both
    // directions.
    const QString net = WriteNetwork(dir.filePath("attenuator.s2p"), 0.0, 0.5, 0.5, 0.0);

    // Three of the four places are filled and the last is left empty, so that a mix-up of ports or
    // networks changes the pattern read back.
    r.Line(":SENS2:CORR:DEEMB:PORT2:LOAD \"" + net + "\"");
    r.Line(":SENS2:CORR:DEEMB:PORT1:LOAD \"" + net + "\"");
    r.Line(":SENS2:CORR:EMB:PORT1:LOAD \"" + net + "\"");
    EXPECT_TRUE(TakeErrors().empty());
    // Takes the channel as the commands count it, from 1, and gives the four places as one string:
    // de-embedding port 1 and 2, then embedding port 1 and 2. "1;1;1;0" means that only the last
    // is empty.
    auto loaded = [&](int ch) {
        const QString s = QString(":SENS%1:CORR:").arg(ch);
        return r.Line(s + "DEEMB:PORT1:LOAD?;" + s + "DEEMB:PORT2:LOAD?;" + s + "EMB:PORT1:LOAD?;" + s +
                      "EMB:PORT2:LOAD?");
    };
    EXPECT_EQ(loaded(2), "1;1;1;0");
    EXPECT_EQ(loaded(1), "0;0;0;0");
    // The network keeps the file's name without folder and extension. Index 1 is the channel that
    // the commands call 2.
    EXPECT_EQ(w.GetChannel(1)->deembedding.P2FileName(), "attenuator");

    // Clearing one port of one network leaves the rest.
    r.Line(":SENS2:CORR:EMB:PORT1:CLE");
    EXPECT_EQ(loaded(2), "1;1;0;0");

    r.Line(":SENS2:CORR:DEEMB:STAT 1");
    // The switch belongs to one network of one channel: embedding on channel 2 and de-embedding on
    // channel 1 both stay off.
    EXPECT_EQ(r.Line(":SENS2:CORR:DEEMB:STAT?;:SENS2:CORR:EMB:STAT?;:SENS1:CORR:DEEMB:STAT?"), "1;0;0");
    EXPECT_TRUE(w.GetChannel(1)->deembedding.Enabled());
    EXPECT_FALSE(w.GetChannel(0)->deembedding.Enabled());

    // A file that does not read keeps the network and raises no window.
    QFile bad(dir.filePath("bad.s2p"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("# GHz S MA R 50\n1 0 0 1 0 1 0 0 0\n1.5 0 0 1 0 1 0 0 0\n4 0 0 1 0 1 0 0 0\n");
    bad.close();
    BoxRecorder boxes;
    for (const QString& file : {bad.fileName(), dir.filePath("absent.s2p")}) {
        r.Line(":SENS2:CORR:DEEMB:PORT2:LOAD \"" + file + "\"");
        const std::vector<Error> errors = TakeErrors();
        // Fatal when it fails, since the first entry is read next and must exist.
        ASSERT_EQ(errors.size(), 1u) << errors.back().second.toStdString();
        EXPECT_EQ(errors.front().first, ERR_OPERATION_FAILED);
        // A client reads errors line by line, so the text of a failed read has to fit on one line
        // even if the reader reports several.
        EXPECT_FALSE(errors.front().second.contains('\n'));
    }
    EXPECT_EQ(r.Line(":SENS2:CORR:DEEMB:PORT2:LOAD?"), "1");
    // A load that fails must not empty the place first: the network loaded before is still there
    // under its name.
    EXPECT_EQ(w.GetChannel(1)->deembedding.P2FileName(), "attenuator");
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// --- On the emulated instrument ---------------------------------------------

class RemoteCalTest : public CalWindowTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp leaves only that function. Without the check that
        // follows, this one would go on with a fixture that was not set up.
        CalWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // Nobody answers boxes: the remote dialog must raise none.
        Hidden::Set(true);
        // Calibrations saved by the tests go to the temporary folder and not to the user's own.
        SetDefaultUserDirectory("DefaultCalSetSaveDirectory", m_dir.path());
    }

    // The short, open and load of the kit at port, each replying "1".
    void MeasureOnePort(Remote& r, int port)
    {
        // The standards 1, 2 and 3 of the test kit are its short, open and load. Each has to be
        // attached before its step is asked for, and the reply comes when the step is done, so the
        // next standard cannot disturb the one before.
        const QString p = QString::number(port);
        Attach("port" + p + " = " + m_std.shortFile);
        EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:SHOR? " + p + ",1"), "1");
        Attach("port" + p + " = " + m_std.openFile);
        EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:OPEN? " + p + ",2"), "1");
        Attach("port" + p + " = " + m_std.loadFile);
        EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:LOAD? " + p + ",3"), "1");
    }
};

// Takes a one-port calibration through its whole life: method, refusals while it runs, the three
// steps, a save that comes too early, the real save, and a device measured with the result.
TEST_F(RemoteCalTest, OnePortFromMethodToSave)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    Remote r(w);
    // Sweeping has to be on here, so that the check after the method shows that the method stopped
    // it.
    ASSERT_TRUE(w.measRunning);
    // The kit comes before the method, because the calibration works with the kit that is selected
    // when it starts.
    r.Line(":SENS:CORR:COLL:CKIT:SEL " + kKitName);
    r.Line(":SENS:CORR:COLL:METH sol,1");
    EXPECT_TRUE(TakeErrors().empty());
    ASSERT_FALSE(w.solCalDialog.isNull());
    EXPECT_TRUE(w.soltCalDialog.isNull());
    EXPECT_FALSE(w.measRunning);

    // While it runs: no second method, nothing that would sweep beside it.
    const VNAStimulus stimulus = w.activeChannel->Stimulus;
    // Kept to show that the refused commands, the new start frequency among them, did not reach
    // the channel.
    const struct {
        const char* line;
        std::vector<Error> errors;
    } refused[] = {
        {":SENS:CORR:COLL:METH solt", One(ERR_INVALID_OPERATION, "Remote calibration already in progress.")},
        {":SENS:CORR:CSET:ACT \"x.vnacal\",1", One(ERR_INVALID_OPERATION, scpiStrInstrumentInUse)},
        {":SENS:CORR:CSET:DEAC", One(ERR_INVALID_OPERATION, scpiStrInstrumentInUse)},
        {":SENS:FREQ:STAR 2e9", One(ERR_INVALID_OPERATION, scpiStrInstrumentInUse)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.line);
        r.Line(c.line);
        EXPECT_EQ(TakeErrors(), c.errors);
    }
    EXPECT_TRUE(w.activeChannel->Stimulus == stimulus);
    // The open calibration is not an operation to wait for. If it were, this line would block
    // until somebody saved or closed it.
    EXPECT_EQ(r.Line("*OPC?"), "1");
    EXPECT_FALSE(w.measRunning);

    // Standards a one-port cannot use, or of the wrong kind.
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:THRU? 4"), "0");
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, "Attempting to measure THRU on SOL calibration."));
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:ISO?"), "0");
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, "Attempting to measure ISO on SOL calibration."));
    // Standard 4 is the kit's thru and 99 does not exist. Both simply answer "0": unlike the steps
    // that do not fit a one-port calibration, they queue no error.
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:SHOR? 1,4;:SENS:CORR:COLL:ACQ:OPEN? 1,99"), "0;0");
    EXPECT_TRUE(TakeErrors().empty());

    Attach("port1 = " + m_std.shortFile);
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:SHOR? 1,1"), "1");
    Attach("port1 = " + m_std.openFile);
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:OPEN? 1,2"), "1");
    r.Line(":SENS:CORR:COLL:SAVE");
    // Two of three steps are done. The save reports the missing name and then the missing step,
    // and the calibration stays open so that it can be completed.
    EXPECT_EQ(TakeErrors(), (std::vector<Error>{{ERR_TOO_FEW_PARAMETERS, "Expected parameter"},
                                                {ERR_OPERATION_FAILED, "Calibration not complete. Cannot save."}}));
    ASSERT_FALSE(w.solCalDialog.isNull());
    screenshot::SaveAndCheck(w.solCalDialog.data(), "remote_sol_two_steps");
    Attach("port1 = " + m_std.loadFile);
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:LOAD? 1,3"), "1");

    // No name: the documents folder's default file.
    const QString file = GetMyDocumentsPath() + "RemoteCal.vnacal";
    // This file lies in the real documents folder. A copy left by an earlier run would make the
    // check for its existence worthless.
    QFile::remove(file);
    r.Line(":SENS:CORR:COLL:SAVE");
    // The missing name is still reported, but the save goes ahead under the default name. The
    // error therefore does not mean that nothing was written.
    EXPECT_EQ(TakeErrors(), One(ERR_TOO_FEW_PARAMETERS, "Expected parameter"));
    EXPECT_TRUE(w.solCalDialog.isNull());
    // Saving ends the session: the dialog is gone, the ownership is given back and the sweeping
    // that the method stopped runs again.
    EXPECT_TRUE(w.measRunning);
    EXPECT_FALSE(w.core().DialogOwnsInstrument());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(r.Line(":SENS:CORR:CSET:ACT?;:SENS:CORR:CSET:NAME?;:SENS:CORR:CSET:TYPE?"), "1;RemoteCal;sol");
    // The saved record names the instrument it was measured on.
    EXPECT_EQ(w.activeChannel->calibration.SerialNumber, w.device.GetSerialNumber());

    // A device under test is read back through the calibration.
    const std::complex<double> dut(0.3, -0.2);
    const QString dutFile = WriteNetwork(m_dir.filePath("dut.s1p"), dut);
    const SParameters s = MeasureCorrected(w, "port1 = " + dutFile);
    ASSERT_FALSE(s.S11.isEmpty());
    // The emulated device is known exactly, so the corrected reading can be held to 1e-3 at each
    // point. The emptiness check before it keeps this loop from passing without a single point.
    for (const auto& v : s.S11)
        EXPECT_LT(std::abs(v - dut), 1e-3);

    // Error terms of a one-port: no transmission term.
    EXPECT_EQ(r.Line(":SENS:CORR:CSET:ETER? exr;:SENS:CORR:STAT?"), "1");
    // Each point gives a real and an imaginary part. With 3 points that would be 6 numbers and 5
    // commas, hence twice the points less one.
    EXPECT_EQ(r.Line(":SENS:CORR:CSET:ETER? edf").count(','), 2 * kPoints - 1);
    QFile::remove(file);
}

TEST_F(RemoteCalTest, ClosedByTheOperatorInstallsNothing)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    Remote r(w);
    r.Line(":SENS:CORR:COLL:CKIT:SEL " + kKitName);
    r.Line(":SENS:CORR:COLL:METH solt");
    ASSERT_FALSE(w.soltCalDialog.isNull());
    // Some steps are done before the close, so there is work to lose and the dialog asks before it
    // goes.
    MeasureOnePort(r, 1);

    ModalAnswerer answerer;
    // Prepared before the close, because the question blocks inside it until it is answered.
    answerer.answers = {QMessageBox::Yes};
    // Queued and not called directly, so that the close runs from the event loop as an operator's
    // click would. The dialog is given as context, which drops the call if the dialog has gone by
    // then.
    QTimer::singleShot(0, w.soltCalDialog.data(), [&] { w.soltCalDialog->close(); });
    EXPECT_TRUE(WaitUntil([&] { return w.soltCalDialog.isNull(); }));
    EXPECT_TRUE(w.measRunning);
    EXPECT_FALSE(w.core().DialogOwnsInstrument());
    EXPECT_EQ(r.Line(":SENS:CORR:CSET:ACT?"), "0");
    EXPECT_TRUE(TakeErrors().empty());

    // A new method starts afresh.
    r.Line(":SENS:CORR:COLL:METH sol,2");
    // The closed calibration must not count as one still in progress.
    EXPECT_TRUE(TakeErrors().empty());
    ASSERT_FALSE(w.solCalDialog.isNull());
    // Three steps were measured for port 1 before the close. If the new calibration had inherited
    // them, this save would go through.
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:SAVE \"x\""), "");
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, "Calibration not complete. Cannot save."));
}

TEST_F(RemoteCalTest, MethodWhileAnOperatorsDialogOwnsTheInstrument)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    Remote r(w);
    // Holds the ownership until the end of the test, as an open dialog would, without showing one.
    InstrumentOwnershipScope operatorDialog(w.core());
    r.Line(":SENS:CORR:COLL:METH solt");
    // The reason differs from that of a second remote method, so a client can tell an operator at
    // work from its own open calibration.
    EXPECT_EQ(TakeErrors(), One(ERR_INVALID_OPERATION, scpiStrInstrumentInUse));
    EXPECT_TRUE(w.soltCalDialog.isNull());
    // A refused method must not have stopped the sweep on its way.
    EXPECT_TRUE(w.measRunning);
}

TEST_F(RemoteCalTest, SaveFaultsAndAFreshRecordEachTime)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    Remote r(w);
    r.Line(":SENS:CORR:COLL:CKIT:SEL " + kKitName);

    // A path below a regular file: -101, installed all the same, nothing written.
    QFile blocker(m_dir.filePath("blocker"));
    // A regular file in the place of a folder makes the save fail on any platform without changing
    // permissions.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = m_dir.filePath("blocker/cal.vnacal");
    r.Line(":SENS:CORR:COLL:METH sol,1");
    MeasureOnePort(r, 1);
    r.Line(":SENS:CORR:COLL:SAVE \"" + unwritable + "\"");
    EXPECT_EQ(TakeErrors(), One(ERR_UNABLE_TO_SAVE_FILE, "Unable to save file"));
    // The measured calibration is in use although the file could not be written, and it takes its
    // name from the path that failed: "blocker/cal.vnacal" gives "cal".
    EXPECT_EQ(r.Line(":SENS:CORR:CSET:ACT?;:SENS:CORR:CSET:NAME?"), "1;cal");
    EXPECT_TRUE(w.measRunning);

    // A SOLT saved first, then a SOL over the same file: no two-port key left.
    const QString shared = m_dir.filePath("shared.vnacal");
    r.Line(":SENS:CORR:COLL:METH solt");
    MeasureOnePort(r, 1);
    MeasureOnePort(r, 2);
    Attach("between = thru");
    // Standard 4 is the kit's thru. With both ports measured the calibration is now complete;
    // isolation is not required.
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:THRU? 4"), "1");
    r.Line(":SENS:CORR:COLL:SAVE \"" + shared + "\"");
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(r.Line(":SENS:CORR:CSET:TYPE?"), "solt");
    auto fileText = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    };
    // Proves that the two-port save wrote this key, so that its absence after the one-port save
    // means something.
    EXPECT_TRUE(fileText(shared).contains("MS6"));

    // The second one-port, after a two-port on another stimulus, writes
    // what a fresh one does.
    auto oneport = [&](const QString& path) {
        // Runs a complete one-port calibration and saves it. Used twice, once over the two-port
        // file and once into a new one, so that the two results can be compared.
        r.Line(":SENS:CORR:COLL:METH sol,1");
        EXPECT_TRUE(TakeErrors().empty());
        MeasureOnePort(r, 1);
        r.Line(":SENS:CORR:COLL:SAVE \"" + path + "\"");
        EXPECT_TRUE(TakeErrors().empty());
    };
    oneport(shared);
    const QString one = fileText(shared);
    // The one-port save has to clear the file first. Keys left from the two-port calibration would
    // mix two records in one file.
    EXPECT_FALSE(one.contains("MS6"));
    EXPECT_FALSE(one.contains("StdMap6"));
    const QString fresh = m_dir.filePath("fresh.vnacal");
    oneport(fresh);
    // Only the number of lines is compared, because the values are measured anew each time and
    // need not be equal. A leftover or missing key would change the count.
    EXPECT_EQ(one.count('\n'), fileText(fresh).count('\n'));
}

TEST_F(RemoteCalTest, AcquiresSentBackToBackAnswerInOrder)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    Remote r(w);
    r.Line(":SENS:CORR:COLL:CKIT:SEL " + kKitName);
    r.Line(":SENS:CORR:COLL:METH sol,2");
    // The short is enough for both lines: the second names a standard of the wrong kind, which is
    // refused without being measured.
    Attach("port2 = " + m_std.shortFile);
    // The second line waits for the first step; a wrong-kind id answers 0.
    EXPECT_EQ(r.Text(":SENS:CORR:COLL:ACQ:SHOR? 2,1\n:SENS:CORR:COLL:ACQ:OPEN? 2,4\n"), "1\n0\n");
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(RemoteCalTest, AnInstrumentLostDuringAnAcquireRepliesZero)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    Remote r(w);
    r.Line(":SENS:CORR:COLL:CKIT:SEL " + kKitName);
    r.Line(":SENS:CORR:COLL:METH sol,1");
    ASSERT_FALSE(w.solCalDialog.isNull());
    // Shortens the time after which a measurement without progress is given up, so the lost
    // instrument is noticed after half a second.
    w.solCalDialog->Frame().SetStallLimit(std::chrono::milliseconds(500));
    ASSERT_EQ(kvemu::Emulator()->unplug(0), 0);
    // The step has to answer even though no data comes, or the client would wait for good.
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:SHOR? 1,1"), "0");
    // Which error is queued depends on how the loss is noticed, so only its presence is checked.
    EXPECT_FALSE(TakeErrors().empty());
    // Once the library has noticed, a step is refused before it starts.
    if (!w.device.Connected()) {
        EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:OPEN? 1,2"), "0");
        EXPECT_EQ(TakeErrors(), One(ERR_INVALID_OPERATION, "Device not connected."));
    }
    r.Line(":SENS:CORR:COLL:SAVE \"" + m_dir.filePath("lost.vnacal") + "\"");
    // The failed steps must not count as measured. The calibration stays open and refuses the save
    // for that reason.
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, "Calibration not complete. Cannot save."));
}

// A sliding load needs someone to move the slide: a remote step refuses it
// with the reason queued and never opens the slide prompt.
TEST_F(RemoteCalTest, ASlidingLoadIsRefusedWithoutAPrompt)
{
    // Written before the window opens, so that the kit can be selected by its name.
    WriteSlidingKit(m_dir.filePath("kits"), m_std);
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    Remote r(w);
    r.Line(":SENS:CORR:COLL:CKIT:SEL " + kSlidingKitName);
    r.Line(":SENS:CORR:COLL:METH sol,1");
    ASSERT_TRUE(TakeErrors().empty());
    ASSERT_FALSE(w.solCalDialog.isNull());

    // A prompt would wait for an operator: close any that shows.
    int prompts = 0;
    // The timer also runs while the acquire is being served. If a prompt did open, it would be
    // counted and rejected, and the test would fail with a number instead of hanging.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* prompt = qobject_cast<VNASlidingLoadDlg*>(top); prompt && prompt->isVisible()) {
                ++prompts;
                prompt->reject();
            }
    });
    poll.start(10);
    BoxRecorder boxes;
    Attach("port1 = " + m_std.loadFile);
    // The "*OPC?" on the same line shows that the refusal ends the step: the answer is "0;1" and
    // nothing is left pending.
    EXPECT_EQ(r.Line(QString(":SENS:CORR:COLL:ACQ:LOAD? 1,%1;*OPC?").arg(kSlidingLoadId)), "0;1");
    EXPECT_EQ(TakeErrors(),
              One(ERR_OPERATION_FAILED,
                  "Did not measure the minimum number of slides (5). Sliding load measurement failed."));
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(boxes.shown.isEmpty());
    screenshot::SaveAndCheck(w.solCalDialog.data(), "remote_sol_slide_refused");
    // The other standards still measure, and the dialog waits for its load.
    Attach("port1 = " + m_std.shortFile);
    // The refusal concerns this one standard. The calibration goes on, but cannot be saved as long
    // as the load is missing.
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:SHOR? 1,1"), "1");
    r.Line(":SENS:CORR:COLL:SAVE \"" + m_dir.filePath("slide.vnacal") + "\"");
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, "Calibration not complete. Cannot save."));
}

// A fixture de-embedded on a channel that is not the active one, on the
// instrument: that channel's transmission rises by the fixture's loss, the
// active channel's stays.
class FixtureOnInstrumentTest : public CalWindowTest {
protected:
    void SetUp() override
    {
        // With ideal ports the readings can be compared without a calibration. Set before the base
        // SetUp, which prepares the emulator from it.
        m_errors = "ideal";
        CalWindowTest::SetUp();
    }
};

TEST_F(FixtureOnInstrumentTest, ADeembeddedAttenuatorRaisesTheTransmissionByItsLoss)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear, VNATraceMeasS21);
    Remote r(w);
    // 21 points differ from the default of channel 1, so data taken from the wrong channel would
    // have the wrong size.
    r.Line(":SENS2:SWE:POIN 21;:CONF:CHAN2 1");
    ASSERT_TRUE(TakeErrors().empty());
    // The thread computes a channel's data for its traces.
    w.addTraces(1, {VNATraceMeasS21}, VNATraceFormatLogMag, 0);
    const Cplx s21(0.3, -0.25);
    const QString dut = "between = " + WriteNetwork(m_dir.filePath("dut.s2p"), 0.0, s21, s21, 0.0);
    // A matched 6.02 dB attenuator.
    const QString pad = WriteNetwork(m_dir.filePath("pad.s2p"), 0.0, 0.5, 0.5, 0.0);

    // The third argument is the channel's index, the fourth picks the data that is read. The first
    // run has no fixture and serves as the reference.
    const SParameters before = MeasureCorrected(w, dut, 1, &VNAChannel::MeasWork);
    r.Line(":SENS2:CORR:DEEMB:PORT1:LOAD \"" + pad + "\";:SENS2:CORR:DEEMB:STAT 1");
    ASSERT_TRUE(TakeErrors().empty());
    const SParameters after = MeasureCorrected(w, dut, 1, &VNAChannel::MeasWork);
    // The same device is read on channel 1, where nothing was loaded, to show that the fixture
    // stayed with its channel.
    const SParameters active = MeasureCorrected(w, dut, 0, &VNAChannel::MeasWork);

    // Fatal when they fail, since the loop below indexes both vectors up to 20.
    ASSERT_EQ(before.S21.size(), 21);
    ASSERT_EQ(after.S21.size(), 21);
    const double loss = 20 * std::log10(2.0);
    for (int i = 0; i < 21; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(std::abs(before.S21[i] - s21), 1e-3);
        // The pad passes half the amplitude, so removing it doubles S21: |0.3 - 0.25i| is about
        // 0.39 or -8.17 dB, and afterwards 0.78 or -2.15 dB. The difference is 20 log10(2), about
        // 6.02 dB.
        EXPECT_NEAR(20 * std::log10(std::abs(after.S21[i])) - 20 * std::log10(std::abs(before.S21[i])), loss, 1e-3);
    }
    for (const Cplx& v : active.S21)
        EXPECT_LT(std::abs(v - s21), 1e-3);
}

// Two-port calibrations against test-set errors: each step answers 1, the
// saved calibration returns a known two-port, and the error terms are the
// emulator's.
class RemoteTwoPortTest : public RemoteCalTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        // Each entry is a real and an imaginary part. The errors are large beside the tolerance of
        // 1e-3, so a reading that was not corrected could not pass. The first pair returns below
        // as the expected directivity.
        m_errors = "ideal;e00=0.1,0.05;e11=0.08,-0.02;e10=0.9,0.1;e22=-0.05,0.06;gf=0.1,0.05;gr=-0.08,0";
        RemoteCalTest::SetUp();
    }
};

TEST_P(RemoteTwoPortTest, CalibratesAndReadsADeviceBack)
{
    // The parameter serves as the method's name in the command, as the file name and as the type
    // expected in the reply.
    const QString method = GetParam();
    const bool solr = method == "solr";
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear, VNATraceMeasS21);
    Remote r(w);
    r.Line(":SENS:CORR:COLL:CKIT:SEL " + kKitName);
    r.Line(":SENS:CORR:COLL:METH " + method);
    ASSERT_FALSE(w.soltCalDialog.isNull());
    const struct {
        const char* kind;
        QString file;
        int id;
    } reflects[] = {{"SHOR", m_std.shortFile, 1}, {"OPEN", m_std.openFile, 2}, {"LOAD", m_std.loadFile, 3}};
    for (const auto& step : reflects) {
        // The same standard goes on both ports at once, so one attachment serves the steps of
        // both. Qt's arg puts the file in wherever "%1" stands.
        Attach(QString("port1 = %1\nport2 = %1\n").arg(step.file));
        for (int port : {1, 2})
            EXPECT_EQ(r.Line(QString(":SENS:CORR:COLL:ACQ:%1? %2,%3").arg(step.kind).arg(port).arg(step.id)), "1");
    }
    r.Line(":SENS:CORR:COLL:SAVE \"" + m_dir.filePath("early.vnacal") + "\"");
    // The six reflections are done, but a two-port calibration also needs its thru.
    EXPECT_EQ(TakeErrors(), One(ERR_OPERATION_FAILED, "Calibration not complete. Cannot save."));

    // An unknown thru for the reciprocal method: a lossy line, its
    // identifier ignored.
    const std::complex<double> line21(0.6, -0.5), lineMatch(0.02, 0.01);
    if (solr) {
        Attach("between = " + WriteNetwork(m_dir.filePath("line.s2p"), lineMatch, line21, line21, lineMatch));
        // The kit has no standard 99. The reciprocal method does not look it up, while the other
        // branch has to name the kit's real thru, 4.
        EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:THRU? 99"), "1");
    } else {
        Attach("between = thru");
        EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:THRU? 4"), "1");
    }
    // Isolation with the ports terminated, nothing between them.
    Attach(QString("port1 = %1\nport2 = %1\n").arg(m_std.loadFile));
    // The last step before the save. It replaces the thru on the ports, so it could not come
    // earlier without attaching the thru again.
    EXPECT_EQ(r.Line(":SENS:CORR:COLL:ACQ:ISO?"), "1");
    EXPECT_TRUE(TakeErrors().empty());
    r.Line(":SENS:CORR:COLL:SAVE \"" + m_dir.filePath(method + ".vnacal") + "\"");
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(r.Line(":SENS:CORR:CSET:NAME?;:SENS:CORR:CSET:TYPE?"), method + ";" + method);

    // Differs from the line used as the thru, so that a calibration which merely returned its own
    // standard would be noticed. The device is reciprocal: one value serves both directions.
    const std::complex<double> s11(0.2, 0.1), s21(0.5, -0.3), s22(-0.1, 0.25);
    const SParameters s =
        MeasureCorrected(w, "between = " + WriteNetwork(m_dir.filePath("dut.s2p"), s11, s21, s21, s22));
    ASSERT_EQ(s.S21.size(), kPoints);
    for (int i = 0; i < kPoints; ++i) {
        EXPECT_LT(std::abs(s.S11[i] - s11), 1e-3) << i;
        EXPECT_LT(std::abs(s.S21[i] - s21), 1e-3) << i;
        EXPECT_LT(std::abs(s.S22[i] - s22), 1e-3) << i;
    }

    // Twelve terms of the channel's point count; directivity as the test set's.
    for (const char* term : {"edf", "esf", "elf", "erf", "etf", "exf", "edr", "esr", "elr", "err", "etr", "exr"}) {
        SCOPED_TRACE(term);
        // The reply lists a real and an imaginary part for each point, separated by commas. A term
        // that was not built would give a single empty entry and fail the size check.
        const QStringList values = r.Line(QString(":SENS:CORR:CSET:ETER? ") + term).split(',');
        EXPECT_EQ(values.size(), 2 * kPoints);
        // Only this term is compared by value. The size is tested again because a failed EXPECT
        // does not stop the test and the first two entries are read here.
        if (QString(term) == "edf" && values.size() >= 2) {
            EXPECT_NEAR(values[0].toDouble(), 0.1, 1e-3);
            EXPECT_NEAR(values[1].toDouble(), 0.05, 1e-3);
        }
    }
}

// Runs the same test once for each method. Another method needs its own choice of thru in the test
// body, since anything but "solr" takes the kit's thru.
INSTANTIATE_TEST_SUITE_P(Methods, RemoteTwoPortTest, ::testing::Values("solt", "solr"));

} // namespace
