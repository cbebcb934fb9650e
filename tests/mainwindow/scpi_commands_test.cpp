// Remote commands in process, through a loopback client of the window's own
// server: the suffix conventions, the set and query tables of the sweep,
// display, output and source commands, the refusals while a dialog owns the
// instrument, the remote-mode dialog and the window commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <complex>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "connection_switch.h"
#include "dialog_driver.h"
#include "error_queue.h"
#include "hidden.h"
#include "main_window.h"
#include "output_generator_controls.h"
#include "port_lease.h"
#include "preferences.h"
#include "scpi_remote_dialog.h"
#include "screenshot.h"
#include "touchstone.h"
#include "trigger_control_panel.h"
#include "vna_channel.h"
#include "vna_plot.h"
#include "window_fixture.h"

namespace {

// Bounds both waits of LocalClient, the connect and the reply. It is two minutes so that a reply
// held back by a long sweep, as after "INIT;*OPC?", still counts. A command that gives no reply
// would spend all of it in Query, which is why such commands go through Run or Send.
constexpr int kReplyGuardMs = 120000; // only against a hang

// A client inside the test's own event loop.
class LocalClient {
public:
    // The wait has to run the event loop: the window's server lives in the same thread, so a
    // blocking wait on the socket would keep it from serving the connection.
    bool Connect(quint16 port)
    {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return WaitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kReplyGuardMs);
    }
    // The reply line of one line; null when none came.
    QString Query(const QString& line)
    {
        // The newline ends the command for the server, so a caller passes exactly one line without
        // it. Several commands go on one line, joined by ";".
        m_socket.write(line.toUtf8() + '\n');
        // canReadLine turns true once a whole line has arrived, so a reply that comes in pieces is
        // not cut short. On a timeout the result is null, which compares equal to "" in a test.
        if (!WaitUntil([this] { return m_socket.canReadLine(); }, kReplyGuardMs))
            return QString();
        QByteArray reply = m_socket.readLine();
        // readLine keeps the "\n" that ended the reply. One byte is removed and nothing else is
        // trimmed, so stray blanks or a "\r" would show up in a comparison.
        reply.chop(1);
        return QString::fromUtf8(reply);
    }
    // Returns before the line has been handled, or even sent: the bytes leave when the event loop
    // runs. For commands whose reply may not come or is not wanted, such as an "*OPC?" cut off by
    // closing the window.
    void Send(const QString& line) { m_socket.write(line.toUtf8() + '\n'); }
    // Starts the disconnect and returns. The window learns of it in a later turn of the event
    // loop, so a caller has to wait before checking the server side.
    void Disconnect() { m_socket.disconnectFromHost(); }
    // Runs a command to its end: its reply value, if any, before "*OPC?"'s.
    QString Run(const QString& command)
    {
        // "*OPC?" adds a "1" that arrives even when the command itself is silent, so there is a
        // line to wait for. A set gives "1" and becomes null; "SENS:FREQ:STAR?" gives "4e+07;1"
        // and becomes "4e+07"; a query that answers 1 gives "1;1" and becomes "1".
        const QString reply = Query(command + QStringLiteral(";*OPC?"));
        if (reply == QLatin1String("1"))
            return QString();
        // A reply without the closing ";1" is put between angle brackets so that it cannot match
        // an expected value. A timeout becomes "<>" and so differs from the "" of a silent
        // command.
        return reply.endsWith(QLatin1String(";1")) ? reply.chopped(2) : QStringLiteral("<") + reply + ">";
    }

private:
    QTcpSocket m_socket;
};

// Fixture for tests that speak to the window over TCP. A derived class picks its emulated
// instrument in SetUp or Config; the test then calls OpenRemote, and both the client and the
// window's own objects can be checked side by side.
class ScpiWindowTest : public WindowTest {
protected:
    MainWindow& OpenRemote()
    {
        // The port has to be in the preferences before the window opens, because the server starts
        // with the window. SCPIEnabled must be on by then as well, or the connect below fails.
        Preferences::Get()->SCPIPort = m_port.Port();
        MainWindow& w = Open();
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        // After a failed connect the test goes on and its queries time out.
        EXPECT_TRUE(m_client.Connect(quint16(Preferences::Get()->SCPIPort)));
        return w;
    }
    // The oldest queued error, "" when none.
    static QString NextError()
    {
        if (SysErr::GetErrorCount() == 0)
            return QString();
        return SysErr::GetNextErrorAsString();
    }

    testenv::PortLease m_port;
    // A second port, so that a test can change the preference while the client is still attached
    // at the first.
    testenv::PortLease m_otherPort;
    LocalClient m_client;
};

// A command, the reply value it gives ("" none) and the error it queues.
struct Case {
    // The three pointers are borrowed. A command built at run time has to stay in a named
    // QByteArray until RunCases is done, which is why the tests keep arrays such as saves, loads
    // and lines.
    const char* command;
    const char* reply;
    // Written as the code, a comma and the message, with any detail after a semicolon: "-7,Unknown
    // error;Invalid channel number". "" demands that nothing was queued.
    const char* error;
};

// Runs the cases in order over one connection, and settings stay from one case to the next. Many
// rows rely on what an earlier row set, so moving or removing one can change the expected values
// below it.
void RunCases(LocalClient& client, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Errors left by earlier steps are dropped, so that each case is judged by its own.
        SysErr::ClearErrors();
        // Run returns after the "1" of "*OPC?", so the command has been handled by the time the
        // queue is read. A refused query gives "" here, which also shows that its error did not
        // stop the rest of the line.
        EXPECT_EQ(client.Run(QString::fromUtf8(c.command)).toStdString(), c.reply);
        const QString error = SysErr::GetErrorCount() ? SysErr::GetNextErrorAsString() : QString();
        EXPECT_EQ(error.toStdString(), c.error);
        // One error was taken above, so a command that queued a second one fails here.
        EXPECT_EQ(SysErr::GetErrorCount(), 0);
    }
}

// Follows the two preferences through a disabled start, a start with a client, a change while that
// client is attached, and a restart. The order matters: the middle part needs the session that the
// preference change must leave alone.
TEST_F(ScpiWindowTest, TheEnableSwitchAndThePortTakeEffectAtTheNextStart)
{
    Preferences::Get()->SCPIEnabled = false;
    MainWindow& w = Open();
    EXPECT_FALSE(w.tcpServer.isListening());
    Close();

    Preferences::Get()->SCPIEnabled = true;
    MainWindow& v = OpenRemote();
    // The server stops listening while a client is attached, so this is the normal state of a
    // connected window and not a sign that the server is off.
    EXPECT_FALSE(v.tcpServer.isListening()) << "a second client would be accepted";
    // Switched off, and moved, while attached: the client keeps working.
    Preferences::Get()->SCPIEnabled = false;
    // Kept before the preference is overwritten, to prove later that the server moved.
    const quint16 oldPort = quint16(Preferences::Get()->SCPIPort);
    Preferences::Get()->SCPIPort = m_otherPort.Port();
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    m_client.Disconnect();
    // Either state counts as gone: the window may have dropped its socket already or may still
    // hold the unconnected one.
    EXPECT_TRUE(WaitUntil([&] { return !v.tcpSocket || v.tcpSocket->state() == QAbstractSocket::UnconnectedState; }));
    // Gives a restart that would follow the disconnect time to happen. Without the pause the next
    // check could pass merely because it came too early.
    QTest::qWait(50);
    EXPECT_FALSE(v.tcpServer.isListening()) << "off: nothing listens after the client left";
    // On again: the next start listens at the new port.
    Preferences::Get()->SCPIEnabled = true;
    // Called directly in place of opening another window. It reads both preferences afresh, so the
    // server comes up at the second port.
    v.SCPIStartup();
    EXPECT_TRUE(v.tcpServer.isListening());
    EXPECT_NE(v.tcpServer.serverPort(), oldPort);
    EXPECT_EQ(v.tcpServer.serverPort(), quint16(Preferences::Get()->SCPIPort));
    EXPECT_EQ(v.tcpServer.serverAddress(), QHostAddress(QHostAddress::LocalHost));
}

// Channels run from 1 to 8 and a missing suffix means 1. Windows run from 1 to 32 and have to be
// named.
TEST_F(ScpiWindowTest, SuffixConventions)
{
    OpenRemote();
    // 99999999999 does not fit a 32-bit integer and must give the same error as 9 or 33 instead of
    // wrapping to some valid number. The refused "SENS0" set is checked too: channel 1 still
    // starts at 4e+07 further down.
    RunCases(m_client, {
        {"SENS:FREQ:STAR?", "4e+07", ""},
        {"SENS1:FREQ:STAR?", "4e+07", ""},
        {"SENS8:FREQ:STAR?", "4e+07", ""},
        {"SENS0:FREQ:STAR 1e9", "", "-7,Unknown error;Invalid channel number"},
        {"SENS9:FREQ:STAR?", "", "-7,Unknown error;Invalid channel number"},
        {"SENS99999999999:FREQ:STAR?", "", "-7,Unknown error;Invalid channel number"},
        {"SOUR9:POW?", "", "-7,Unknown error;Invalid channel number"},
        {"INIT0", "", "-7,Unknown error;Invalid channel number"},
        {"DISP:WIND:STAT?", "", "-7,Unknown error;Missing window suffix"},
        {"DISP:WIND0:STAT?", "", "-7,Unknown error;Invalid window suffix"},
        {"DISP:WIND32:STAT?", "0", ""},
        {"DISP:WIND33:STAT?", "", "-7,Unknown error;Invalid window suffix"},
        {"DISP:WIND99999999999:STAT?", "", "-7,Unknown error;Invalid window suffix"},
        // The path keeps no digits: the second command addresses channel 1.
        {"SENS2:FREQ:STAR 2e9;STOP?", "4e+10", ""},
        {"SENS1:FREQ:STAR?", "4e+07", ""},
        {"SENS2:FREQ:STAR?", "2e+09", ""},
    });
}

// The lookup takes a channel and a measurement number, both counted from 0, and reports the
// trace's position in the window's list through the pointer.
TEST_F(ScpiWindowTest, TraceLookupByMeasurementNumber)
{
    MainWindow& w = OpenRemote();
    // The default trace is channel 1's measurement 1.
    int index = -5;
    EXPECT_EQ(w.GetTraceFromSCPISuffix(0, 0, &index), w.traces[0]);
    EXPECT_EQ(index, 0);
    // Set back to a value that is no list position, so the check after the failing lookups can
    // tell that none of them wrote to it.
    index = -5;
    EXPECT_EQ(w.GetTraceFromSCPISuffix(0, 1, &index), nullptr) << "beyond the list";
    EXPECT_EQ(w.GetTraceFromSCPISuffix(0, -1, &index), nullptr);
    EXPECT_EQ(w.GetTraceFromSCPISuffix(1, 0, &index), nullptr) << "a channel without traces";
    EXPECT_EQ(index, -5);
    // A freed position in the middle of the list.
    w.addTraces(0, {VNATraceMeasS21, VNATraceMeasS22}, VNATraceFormatLogMag, 0);
    // Channel 1 now holds measurements 0, 1 and 2. The middle one is removed to see whether the
    // last keeps its number.
    int second = -1;
    ASSERT_NE(w.GetTraceFromSCPISuffix(0, 1, &second), nullptr);
    // traceDelete takes the position in the list of traces, not the measurement number, so the
    // position comes from the lookup.
    w.traceDelete(second);
    // The position may be left out with a null pointer. Measurement 1 is now a gap, and
    // measurement 2 is still found under its old number.
    EXPECT_EQ(w.GetTraceFromSCPISuffix(0, 1, nullptr), nullptr) << "an empty position";
    EXPECT_NE(w.GetTraceFromSCPISuffix(0, 2, nullptr), nullptr);
}

// Mostly pairs of a set and its query on one line. A number out of range is clamped to the nearest
// limit without an error, while a word, nan or inf is refused with one and leaves the old value.
TEST_F(ScpiWindowTest, SweepSettingsSetAndQueried)
{
    OpenRemote();
    // Centre and span work together: with the start limit at 40 MHz, a centre of 1 GHz leaves 0.96
    // GHz on each side, hence a span of 1.92e+09. Units are scaled before the limits apply, so "1
    // MHz" of bandwidth becomes 1000000 and then 100000. A leading ":" goes back to the root of
    // the tree; without it "STAR?" is looked up beside the command before it.
    RunCases(m_client, {
        {"SENS:FREQ:STAR 1e9;STAR?", "1e+09", ""},
        {"SENS:FREQ:STAR 1e6;STAR?", "4e+07", ""},
        {"SENS:FREQ:STOP 50 GHz;STOP?", "4e+10", ""},
        {"SENS:FREQ:STAR 39.5e9;STOP?", "4e+10", ""},
        {"SENS:FREQ:SPAN:FULL;:SENS:FREQ:STAR?", "4e+07", ""},
        {"SENS:FREQ:STOP?", "4e+10", ""},
        {"SENS:FREQ:CENT 1e9;CENT?", "1e+09", ""},
        {"SENS:FREQ:SPAN?", "1.92e+09", ""},
        {"SENS:FREQ:SPAN:FULL", "", ""},
        {"SENS:SWE:POIN 0;POIN?", "1", ""},
        {"SENS:SWE:POIN 100000;POIN?", "64001", ""},
        {"SENS:SWE:POIN 401;POIN?", "401", ""},
        {"SENS:SWE:POIN x", "", "-2,Invalid parameter;Expected integer parameter"},
        {"SENS:BAND 1;BAND?", "10", ""},
        {"SENS:BWID 1 MHz;BAND?", "100000", ""},
        {"SENS:BAND 1 kHz;BWID?", "1000", ""},
        {"SENS:AVER:COUN 0;COUN?", "1", ""},
        {"SENS:AVER:COUN 1000;COUN?", "100", ""},
        {"SENS:AVER:COUN 16;COUN?", "16", ""},
        {"SENS:AVER:STAT 1;STAT?", "1", ""},
        {"SENS:AVER:CLE", "", ""},
        {"SENS:CORR:RVEL:COAX 0.66;COAX?", "0.66", ""},
        {"SENS:CORR:RVEL:COAX 0;COAX?", "1e-06", ""},
        {"SENS:CORR:RVEL:COAX 100;COAX?", "10", ""},
        {"SENS:CORR:RVEL:COAX nan", "", "-2,Invalid parameter;Expected floating point parameter"},
        {"SENS:CORR:RVEL:COAX?", "10", ""},
        {"SENS:CORR:IMP:INP:MAGN 75;MAGN?", "75", ""},
        {"SENS:CORR:IMP:INP:MAGN inf", "", "-2,Invalid parameter;Expected floating point parameter"},
        {"SENS:CORR:IMP:INP:MAGN 0;MAGN?", "0.001", ""},
        {"SENS:CORR:IMP:INP:MAGN 50", "", ""},
        {"SENS:SWE:TYPE log;TYPE?", "logarithmic", ""},
        {"SENS:SWE:TYPE SEGMENT;TYPE?", "segment", ""},
        {"SENS:SWE:TYPE lin;TYPE?", "linear", ""},
        {"SENS:SWE:TYPE spiral", "", "-2,Invalid parameter;Expected sweep type"},
        {"SENS:ROSC:SOUR ext;SOUR?", "external", ""},
        {"SENS:ROSC:SOUR int;SOUR?", "internal", ""},
        {"SENS:ROSC:SOUR gps", "", "-2,Invalid parameter;Expected reference"},
        {"SENS:SWE:MODE hold;MODE?", "hold", ""},
        {"SENS:SWE:MODE bogus", "", "-2,Invalid parameter;Expected sweep mode"},
        {"INIT:CONT 0;CONT?", "1", ""},
        {"SENS:SWE:MODE?", "continuous", ""},
        {"CONF:CHAN:CAT?", "1", ""},
        {"CONF:CHAN3 1;:CONF:CHAN:CAT?", "1,3", ""},
        {"CONF:CHAN3?", "1", ""},
        {"CONF:CHAN3:STAT 0;:CONF:CHAN:CAT?", "1", ""},
        {"SENS2:SWE:POIN 11;:SENS:SWE:POIN?", "401", ""},
    });
}

TEST_F(ScpiWindowTest, DisplayOutputSourceAndTrigger)
{
    MainWindow& w = OpenRemote();
    // Window 5 is created, titled and removed again within the table. Asking for the state of a
    // missing window is allowed, but its title cannot be read or set. The power level is held
    // between -40 and 5 and the attenuation between 0 and 30, so 31 becomes 30.
    RunCases(m_client, {
        {"DISP:CAT?", "1", ""},
        {"DISP:WIND5:STAT 1;:DISP:CAT?", "1,5", ""},
        {"DISP:WIND5 1", "", ""},
        {"DISP:WIND2:STAT 0", "", ""},
        {"DISP:WIND2:TITL:DATA \"x\"", "", "-7,Unknown error;Invalid window number"},
        {"DISP:WIND2:TITL:DATA?", "", "-7,Unknown error;Invalid window number"},
        {"DISP:WIND5:TITL:DATA Gain;:DISP:WIND5:TITL:DATA?", "Gain", ""},
        {"DISP:WIND5:STAT?", "1", ""},
        {"DISP:WIND5:STAT 0;:DISP:CAT?", "1", ""},
        {"OUTP 0;:OUTP?", "0", ""},
        {"OUTP:STAT 1;STAT?", "1", ""},
        {"SOUR:POW 10;:SOUR:POW?", "5", ""},
        {"SOUR:POW:LEV:IMM:AMPL -50;AMPL?", "-40", ""},
        {"SOUR:POW -12.5;:SOUR:POW?", "-12.5", ""},
        {"SOUR:POW nan", "", "-2,Invalid parameter;Expected floating point parameter"},
        {"SOUR:POW:ATT -3;ATT?", "0", ""},
        {"SOUR2:POW:ATT 31;:SOUR2:POW:ATT?", "30", ""},
        {"SOUR:POW:ATT inf", "", "-2,Invalid parameter;Expected floating point parameter"},
        {"SOUR:POW:ATT?", "0", ""},
        {"SOUR:POW:MODE atten;MODE?", "atten", ""},
        {"SOUR:POW:MODE POWER;MODE?", "power", ""},
        {"SOUR:POW:MODE max", "", "-2,Invalid parameter;Expected power config"},
        {"SOUR:POW:MODE?", "power", ""},
        {"TRIG:SCOP?", "active", ""},
        {"TRIG:SCOP everything", "", "-2,Invalid parameter;Expected trigger scope"},
    });
    // All channels take the active channel's mode when the scope widens.
    RunCases(m_client, {
        {"SENS2:SWE:MODE cont", "", ""},
        {"SENS:SWE:MODE hold", "", ""},
        {"TRIG:SCOP all;SCOP?", "all", ""},
        {"SENS2:SWE:MODE?", "hold", ""},
        {"TRIG:SCOP act", "", ""},
    });
    // The remote scope command and the trigger panel share one setting, so the panel must show the
    // last "act".
    EXPECT_FALSE(w.triggerPanel->GetTriggerScopeAllChannels());
    // The suffix of SOUR selects a channel: "SOUR2" reached index 1, where the 31 asked for was
    // stored as 30.
    EXPECT_EQ(w.GetChannel(1)->Stimulus.ManualAtten, 30.0);
}

// A command with a quoted file name, kept for a Case.
QByteArray WithFile(const char* command, const QString& path)
{
    // The quotes keep a path with a space in it, such as "with user.ini", in one parameter.
    return QByteArray(command) + " \"" + path.toUtf8() + '"';
}

// The state file through the commands: a setup changed remotely comes back
// from either spelling of the save, "*RST" undoes it, and refused files
// change nothing.
TEST_F(ScpiWindowTest, StateFilesSaveResetAndLoad)
{
    QTemporaryDir dir;
    OpenRemote();
    // Ten queries on one line give one string of ten values, so a whole setup can be compared at
    // once. Channel 2 and the list of windows are in it, to catch a load that restores only the
    // active channel.
    const QString setup = QStringLiteral(
        "SENS:FREQ:STAR?;STOP?;:SENS:SWE:POIN?;:SENS2:SWE:POIN?;:CONF:CHAN:CAT?;:SOUR:POW?;:OUTP?;"
        ":DISP:CAT?;:TRIG:SCOP?;:SENS:BAND?");
    // Read from the window before anything changes, so the checks after "*RST" do not depend on
    // written-out default values.
    const QString defaults = m_client.Query(setup);
    RunCases(m_client, {
        {"SENS:FREQ:STAR 1e9;STOP 2e9", "", ""},
        {"SENS2:SWE:POIN 51;:CONF:CHAN2 1", "", ""},
        {"SOUR:POW -12.5;:OUTP 0;:SENS:BAND 1 kHz", "", ""},
        {"DISP:WIND2:STAT 1;:DISP:WIND2:TITL:DATA Gain", "", ""},
        {"TRIG:SCOP all", "", ""},
    });
    const QString changed = m_client.Query(setup);
    // Spelled out in full to prove that each change took hold. If one had been ignored, saving and
    // loading it would prove nothing.
    EXPECT_EQ(changed, "1e+09;2e+09;201;51;1,2;-12.5;0;1,2;all;1000");

    const QString withUser = dir.filePath("with user.ini");
    const QString without = dir.filePath("without.ini");
    const QByteArray saves[] = {WithFile("SYST:PRES:USER:SAVE", withUser), WithFile("SYST:PRES:SAVE", without)};
    // Both files are written before the reset, from the same setup, so either must bring back the
    // same state.
    RunCases(m_client, {{saves[0].constData(), "", ""}, {saves[1].constData(), "", ""}, {"*RST", "", ""}});
    EXPECT_EQ(m_client.Query(setup), defaults);
    EXPECT_EQ(m_client.Query("DISP:WIND2:STAT?"), "0");

    // The spellings are crossed on purpose: the file saved with USER is loaded without it and the
    // other way round.
    const QByteArray loads[] = {WithFile("SYST:PRES:LOAD", withUser), WithFile("SYST:PRES:USER:LOAD", without)};
    for (const QByteArray& load : loads) {
        SCOPED_TRACE(load.toStdString());
        // The reset comes first in each round, so the load has to bring back every value itself
        // and cannot pass on what the previous round left.
        RunCases(m_client, {{"*RST", "", ""}, {load.constData(), "", ""}});
        EXPECT_EQ(m_client.Query(setup), changed);
        EXPECT_EQ(m_client.Query("DISP:WIND2:TITL:DATA?"), "Gain");
    }

    // A later version, or no file: an error, the setup as it was.
    const QString later = dir.filePath("later.ini");
    ASSERT_TRUE(QFile::copy(withUser, later));
    {
        // The settings object writes the file when it is destroyed at the end of this block.
        // Without the block the load below could still read the old version number.
        QSettings ini(later, QSettings::IniFormat);
        ini.setValue("PresetFileVersion", 2);
    }
    const QByteArray refused[] = {WithFile("SYST:PRES:LOAD", later),
                                  WithFile("SYST:PRES:LOAD", dir.filePath("absent.ini"))};
    RunCases(m_client, {
        {"*RST", "", ""},
        {refused[0].constData(), "", "-200,Invalid operation;Unsupported file version, unable to load file."},
        {refused[1].constData(), "", "-200,Invalid operation;Unable to read file."},
    });
    // The setup was reset just before the refused loads, so anything taken from the later file,
    // which holds the changed setup, would show here.
    EXPECT_EQ(m_client.Query(setup), defaults);

    // A save that cannot be written leaves nothing behind.
    const QString missing = dir.filePath("missing/state.ini");
    const QByteArray unwritable = WithFile("SYST:PRES:SAVE", missing);
    // The detail of this error is the path that was asked for, so the expected text has to be
    // built from it.
    const QByteArray error = "-101,Unable to save file;" + missing.toUtf8();
    RunCases(m_client, {
        {unwritable.constData(), "", error.constData()},
        {"SYST:PRES:SAVE", "", "-3,Too few parameters;Expected parameter"},
    });
    // The missing folder is not created on the way to the failed save.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

// Commands that would start or stop sweeping or touch the device, sent while
// a dialog drives the instrument: refused, nothing changes; queries answer.
const std::vector<Case> kRefused = {
    {"*RST", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SYST:CLOS", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SYST:DEV:DISC?", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SYST:DEV:CON? 10000001", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SYST:PRES:LOAD \"x.ini\"", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"INIT", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"CONF:CHAN2 1", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"OUTP 0", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SENS:FREQ:STAR 2e9", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SENS:FREQ:SPAN:FULL", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SENS:SWE:POIN 11", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SENS:SWE:MODE sing", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SENS:AVER:COUN 5", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SENS:ROSC:SOUR ext", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SOUR:POW:MODE low", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SOUR:POW:ATT 5", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"SOUR:POW 0", "", "-6,Invalid operation;Instrument in use by a dialog."},
    {"TRIG:SCOP all", "", "-6,Invalid operation;Instrument in use by a dialog."},
    // Queries and the wait answer at once.
    {"SENS:FREQ:STAR?", "4e+07", ""},
    {"CONF:CHAN:CAT?", "1", ""},
    {"OUTP?", "1", ""},
    {"*IDN?", "Kelvane,KV7100,10000001,263", ""},
};

// Runs with one emulated instrument. Its serial number and firmware are the ones that "*IDN?"
// reports in kRefused, so the two have to be changed together.
class ScpiInstrumentTest : public ScpiWindowTest {
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which prepares the emulator from it.
        m_devices = "10000001,firmware=263";
        ScpiWindowTest::SetUp();
    }
};

// A two-port between the ports of a test set without errors: what a sweep
// measures is the device itself.
class ScpiExportTest : public ScpiWindowTest {
protected:
    std::string Config() const override
    {
        // With ideal ports and no noise the sweep needs no calibration, and the exported values
        // can be held to 1e-4.
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_ERRORS=ideal\nKV7100_EMU_NOISE=0\n";
    }
    void SetUp() override
    {
        m_devices = "10000001";
        ScpiWindowTest::SetUp();
    }
};

// Attaches a known two-port, sweeps it once on command and exports it under several names. Each
// file is then read back and compared with the known values, so the export is checked by content
// and not only by its errors.
TEST_F(ScpiExportTest, TouchstoneExportOfAChannel)
{
    using Cplx = std::complex<double>;
    QTemporaryDir dir;
    // The four parameters all differ, and S21 differs from S12, so a swapped pair in the export
    // would be noticed. Both points are equal, which makes the device the same at every frequency.
    SParameters dut;
    dut.S11 = {Cplx(0.2, 0.1), Cplx(0.2, 0.1)};
    dut.S21 = {Cplx(0.5, -0.3), Cplx(0.5, -0.3)};
    dut.S12 = {Cplx(0.4, 0.35), Cplx(0.4, 0.35)};
    dut.S22 = {Cplx(-0.1, 0.25), Cplx(-0.1, 0.25)};
    const QString dutFile = dir.filePath("dut.s2p");
    QString storeError;
    // The two points at 1 MHz and 50 GHz enclose the instrument's 40 MHz to 40 GHz, so each sweep
    // point lies between known values.
    ASSERT_TRUE(StoreSNPFile(dutFile, QVector<double>{1e6, 50e9}, dut, false, 0, storeError));
    ASSERT_TRUE(kvemu::ConnectInProcess("between = " + dutFile.toStdString()));

    MainWindow& w = OpenRemote();
    ASSERT_TRUE(w.device.Connected());
    // A reverse trace, so the sweep measures both directions.
    w.addTraces(0, {VNATraceMeasS22}, VNATraceFormatLogMag, 0);
    // Hold comes before INIT, so the sweep below is a single one and nothing overwrites the data
    // during the export.
    EXPECT_EQ(m_client.Run("SENS:SWE:POIN 11;:SENS:SWE:MODE hold"), "");
    // The "1" arrives when the sweep is complete. Exporting before it could write points that were
    // not measured yet.
    EXPECT_EQ(m_client.Query("INIT;*OPC?"), "1");

    const QString blocker = dir.filePath("blocker");
    // The temporary QFile closes at the end of the statement and leaves an empty regular file.
    // Used as a folder in names[3], it makes a path that cannot be created.
    QFile(blocker).open(QIODevice::WriteOnly);
    // The extension decides what is written: ".s2p" takes all four parameters, ".s1p" one
    // reflection, chosen by the port after the name. The capital ".S1P" checks that case does not
    // matter.
    const QString names[] = {dir.filePath("all.s2p"), dir.filePath("port2.s1p"), dir.filePath("none.S1P"),
                             blocker + "/x.s2p", dir.filePath("channel9.s2p")};
    const QByteArray lines[] = {WithFile("SENS:EXP:SNP", names[0]), WithFile("SENS:EXP:SNP", names[1]) + ",2",
                                WithFile("SENS1:EXP:SNP", names[2]), WithFile("SENS:EXP:SNP", names[3]),
                                WithFile("SENS9:EXP:SNP", names[4])};
    const QByteArray unwritable = "-101,Unable to save file;" + names[3].toUtf8();
    // The ".S1P" line leaves its port out. It queues an error and still writes a file, with the
    // reflection of port 1, as the table of reads below expects.
    RunCases(m_client, {
        {lines[0].constData(), "", ""},
        {lines[1].constData(), "", ""},
        {lines[2].constData(), "", "-3,Too few parameters;Expected parameter"},
        {lines[3].constData(), "", unwritable.constData()},
        {lines[4].constData(), "", "-7,Unknown error;Invalid channel number"},
        {"SENS:EXP:SNP", "", "-3,Too few parameters;Expected parameter"},
    });
    EXPECT_FALSE(QFileInfo::exists(names[3]));
    EXPECT_FALSE(QFileInfo::exists(names[4]));

    // What each file holds, against the device: S11..S22, or one reflection.
    const struct {
        QString file;
        // Pointers to members let one loop check any choice of parameters. A one-port file is read
        // into S11 whichever port it came from, so the file of port 2 is compared as S11 with the
        // device's S22.
        std::vector<std::pair<CplxVector SParameters::*, Cplx>> expected;
    } reads[] = {
        {names[0], {{&SParameters::S11, dut.S11[0]}, {&SParameters::S21, dut.S21[0]},
                    {&SParameters::S12, dut.S12[0]}, {&SParameters::S22, dut.S22[0]}}},
        {names[1], {{&SParameters::S11, dut.S22[0]}}},
        {names[2], {{&SParameters::S11, dut.S11[0]}}},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.file.toStdString());
        QVector<double> freqs;
        SParameters data;
        QString error;
        ASSERT_TRUE(LoadS2PFile(r.file, false, freqs, data, error)) << error.toStdString();
        // As many points as the sweep was set to before INIT.
        EXPECT_EQ(freqs.size(), 11);
        for (const auto& [member, value] : r.expected)
            for (const Cplx& v : data.*member)
                EXPECT_LT(std::abs(v - value), 1e-4);
    }
}

TEST_F(ScpiInstrumentTest, WhileADialogOwnsTheInstrumentDeviceCommandsAreRefused)
{
    MainWindow& w = OpenRemote();
    // Each opener runs a modal dialog and returns when that dialog has closed. The checks
    // therefore have to come from a timer that fires inside the dialog's own event loop.
    const std::vector<std::pair<const char*, std::function<void()>>> openers = {
        {"output generator", [&] { w.showOutputGeneratorControls(); }},
        {"calibration", [&] { w.calStartNewCalibration(); }},
    };
    for (const auto& [name, open] : openers) {
        SCOPED_TRACE(name);
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // RunCases runs the event loop while it waits for replies, so the timer fires again in
            // the middle of the checks. The flag is set before they start and keeps them from
            // being entered twice.
            if (!modal || ran)
                return;
            ran = true;
            EXPECT_TRUE(w.core().DialogOwnsInstrument());
            RunCases(m_client, kRefused);
            // The refused commands asked for 11 points, for channel 2 and for the output to be
            // off. The values still in place show that an error was not just queued beside a
            // change.
            EXPECT_EQ(w.GetChannel(0)->Stimulus.SweepPoints, 201);
            EXPECT_FALSE(w.GetChannel(1)->Enabled);
            EXPECT_TRUE(w.rfOutputEnabled.load());
            EXPECT_TRUE(w.device.Connected());
            EXPECT_FALSE(w.measRunning.load()) << "a sweeper beside the dialog's";
            // Ends the dialog so that open() returns; without it the test would hang here.
            modal->close();
        });
        poll.start(10);
        open();
        poll.stop();
        // If no dialog had appeared, the checks in the timer would have been skipped without a
        // word.
        EXPECT_TRUE(ran);
        EXPECT_FALSE(w.core().DialogOwnsInstrument());
    }
    // Afterwards the same commands work.
    RunCases(m_client, {
        {"SENS:SWE:POIN 11;POIN?", "11", ""},
        {"CONF:CHAN2 1;:CONF:CHAN:CAT?", "1,2", ""},
        {"SYST:DEV:DISC?", "1", ""},
        {"*IDN?", "Kelvane,,,", ""},
    });
}

// Each opener of a dialog that drives the instrument holds the ownership
// exactly while its dialog runs.
TEST_F(ScpiInstrumentTest, EachInstrumentDialogHoldsTheOwnershipWhileItRuns)
{
    MainWindow& w = OpenRemote();
    const std::vector<std::pair<const char*, std::function<void()>>> openers = {
        {"output generator", [&] { w.showOutputGeneratorControls(); }},
        {"port extension", [&] { w.calConfigurePortExtension(); }},
        {"calibration", [&] { w.calStartNewCalibration(); }},
        {"electronic calibration", [&] { w.calStartNewECalibration(); }},
    };
    for (const auto& [name, open] : openers) {
        SCOPED_TRACE(name);
        int seen = 0;
        bool ownedInside = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                // Overwritten at each tick, so it holds the state under the last modal window
                // seen.
                ownedInside = w.core().DialogOwnsInstrument();
                // A dialog may be followed by a further modal box, which the next tick ends in the
                // same way. The count may therefore go beyond one, and the check asks for at least
                // one.
                ++seen;
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        poll.start(10);
        // Also shows that the dialog of the previous round gave the ownership back.
        EXPECT_FALSE(w.core().DialogOwnsInstrument());
        open();
        poll.stop();
        EXPECT_GE(seen, 1) << "no dialog ran";
        EXPECT_TRUE(ownedInside);
        EXPECT_FALSE(w.core().DialogOwnsInstrument());
    }
}

TEST_F(ScpiWindowTest, RemoteModeDialogShowsCentredAndGoToLocalHidesIt)
{
    MainWindow& w = OpenRemote(); // hidden: no demo question
    Hidden::Set(false);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    SCPIRemoteDialog& d = *w.scpiRemoteDialog;
    EXPECT_FALSE(d.isVisible());
    // Any command brings the dialog up, an identification query included.
    EXPECT_EQ(m_client.Run("*IDN?"), "Kelvane,,,");
    ASSERT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), "SCPI");
    EXPECT_TRUE(d.isModal());
    // QRect::center() rounds down from the last pixel: a width of 640 gives 319, and so does (640
    // - 1) / 2. mapToGlobal is needed because the dialog's own geometry is in screen coordinates.
    const QPoint centre = w.mapToGlobal(QPoint((w.width() - 1) / 2, (w.height() - 1) / 2));
    // The box may settle its size after it was placed.
    EXPECT_LE(std::abs(d.geometry().center().x() - centre.x()), 3);
    EXPECT_LE(std::abs(d.geometry().center().y() - centre.y()), 3);
    screenshot::SaveAndCheck(&d, "scpi_remote_mode_dialog");
    // Go to local hides it; the next command shows it again.
    m_client.Send("SYST:COMM:GTL");
    // Sent without Run's "*OPC?", which is a command too and could bring the dialog back. There is
    // no reply to wait for, so the dialog itself is watched.
    EXPECT_TRUE(WaitUntil([&] { return !d.isVisible(); }));
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    EXPECT_TRUE(d.isVisible());
    // The operator closes it: commands keep working, and it comes back.
    d.button(QMessageBox::Close)->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    EXPECT_TRUE(d.isVisible());
    // Put away by hand, so that the checks below start from a hidden dialog and notice if a
    // command shows it.
    d.done(0);
    // Switched off, or hidden: never shown.
    Preferences::Get()->SCPILockoutDialogEnabled = false;
    // The preference counts from the next command on, without a restart of the server.
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    EXPECT_FALSE(d.isVisible());
    Preferences::Get()->SCPILockoutDialogEnabled = true;
    Hidden::Set(true);
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    EXPECT_FALSE(d.isVisible());
}

TEST_F(ScpiWindowTest, HideShowMinimizeAndMaximize)
{
    // Otherwise the first command would raise the modal remote dialog over the window whose state
    // is tested here.
    Preferences::Get()->SCPILockoutDialogEnabled = false;
    MainWindow& w = OpenRemote();
    Hidden::Set(false);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    RunCases(m_client, {
        {"DISP:HIDE?", "0", ""},
        {"DISP:HIDE 1;HIDE?", "1", ""},
    });
    // Hiding by command also sets the flag that the whole process consults, not only this window's
    // visibility. The way back has to clear both.
    EXPECT_TRUE(Hidden::Get());
    EXPECT_FALSE(w.isVisible());
    RunCases(m_client, {{"DISP:HIDE 0;HIDE?", "0", ""}});
    EXPECT_FALSE(Hidden::Get()) << "later boxes would stay away";
    EXPECT_TRUE(w.isVisible());
    RunCases(m_client, {{"DISP:MAX", "", ""}});
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    RunCases(m_client, {{"DISP:MIN", "", ""}});
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    // Minimizing replaces the maximized state that the command before had set; the two flags are
    // not combined.
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
}

} // namespace

namespace {

// On a real-time instrument a single sweep takes a while.
class ScpiRealTimeTest : public ScpiWindowTest {
protected:
    std::string Config() const override { return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_SPEED=1\n"; }
    void SetUp() override
    {
        m_devices = "10000001";
        ScpiWindowTest::SetUp();
    }
};

TEST_F(ScpiWindowTest, TheWindowGoesWithAClientStillConnected)
{
    MainWindow& w = OpenRemote();
    // A reply proves that the window has taken the connection, so a live session is there when the
    // window goes.
    EXPECT_FALSE(m_client.Query("*IDN?").isEmpty());
    // Closing would normally end the sweeping. Here the window is destroyed without a close event,
    // so it is stopped by hand first.
    w.MeasStop();
    // No close event first: the sockets go down with the server member.
    m_window.reset();
    // Events still queued for the sockets are delivered now. A handler that reached into the
    // destroyed window would crash here, so the test passes by getting to its end.
    QTest::qWait(50);
}

TEST_F(ScpiRealTimeTest, ClosingTheWindowEndsAWaitingOpcCleanly)
{
    MainWindow& w = OpenRemote();
    // At 1 kHz a point takes about a millisecond, so 2001 points last around two seconds. The
    // window closes after 300 ms, well inside the sweep.
    EXPECT_EQ(m_client.Run("SENS:SWE:MODE hold;:SENS:SWE:POIN 2001;:SENS:BAND 1 kHz"), "");
    bool closed = false;
    // The timer fires while the window is still inside its wait for "*OPC?", so the close happens
    // beneath that wait and not after it.
    QTimer::singleShot(300, [&] {
        w.close();
        closed = true;
    });
    // Sent without waiting for an answer, because the line ends without one once the window has
    // closed.
    m_client.Send("INIT;*OPC?");
    EXPECT_TRUE(WaitUntil([&] { return closed; }));
    // The wait saw the emptied channel table and the line ended unanswered.
    QTest::qWait(100);
    EXPECT_FALSE(w.measRunning.load());
    EXPECT_FALSE(w.tcpServer.isListening());
}

} // namespace

namespace {

TEST_F(ScpiRealTimeTest, WithScopeAllTheWaitCoversEveryEnabledChannel)
{
    MainWindow& w = OpenRemote();
    // Channel 2 is left in its own mode and takes over hold when the scope widens. It also gets
    // twice the points or so, 401, so that it needs longer than channel 1.
    EXPECT_EQ(m_client.Run("SENS:SWE:MODE hold;:SENS2:SWE:POIN 401;:CONF:CHAN2 1;:TRIG:SCOP all"), "");
    EXPECT_EQ(m_client.Query("INIT;*OPC?"), "1");
    // Checked right after the reply, with no further wait. If "*OPC?" had waited for the active
    // channel alone, channel 2 could still be in its single sweep and not back in hold.
    for (int ch : {0, 1}) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(w.GetChannel(ch)->TriggerMode.GetMode(), VNASweepMode::Hold);
    }
    EXPECT_EQ(m_client.Query("SENS2:SWE:MODE?"), "hold");
}

} // namespace
