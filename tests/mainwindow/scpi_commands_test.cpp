// Remote commands in process, through a loopback client of the window's own
// server: the suffix conventions, the set and query tables of the sweep,
// display, output and source commands, the refusals while a dialog owns the
// instrument, the remote-mode dialog and the window commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "dialog_driver.h"
#include "error_queue.h"
#include "hidden.h"
#include "main_window.h"
#include "output_generator_controls.h"
#include "preferences.h"
#include "scpi_remote_dialog.h"
#include "screenshot.h"
#include "trigger_control_panel.h"
#include "vna_channel.h"
#include "vna_plot.h"
#include "window_fixture.h"

namespace {

constexpr int kReplyGuardMs = 120000; // only against a hang

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// A client inside the test's own event loop.
class LocalClient {
public:
    bool Connect(quint16 port)
    {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return WaitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kReplyGuardMs);
    }
    // The reply line of one line; null when none came.
    QString Query(const QString& line)
    {
        m_socket.write(line.toUtf8() + '\n');
        if (!WaitUntil([this] { return m_socket.canReadLine(); }, kReplyGuardMs))
            return QString();
        QByteArray reply = m_socket.readLine();
        reply.chop(1);
        return QString::fromUtf8(reply);
    }
    void Send(const QString& line) { m_socket.write(line.toUtf8() + '\n'); }
    void Disconnect() { m_socket.disconnectFromHost(); }
    // Runs a command to its end: its reply value, if any, before "*OPC?"'s.
    QString Run(const QString& command)
    {
        const QString reply = Query(command + QStringLiteral(";*OPC?"));
        if (reply == QLatin1String("1"))
            return QString();
        return reply.endsWith(QLatin1String(";1")) ? reply.chopped(2) : QStringLiteral("<") + reply + ">";
    }

private:
    QTcpSocket m_socket;
};

class ScpiWindowTest : public WindowTest {
protected:
    MainWindow& OpenRemote()
    {
        Preferences::Get()->SCPIPort = FreePort();
        MainWindow& w = Open();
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

    LocalClient m_client;
};

// A command, the reply value it gives ("" none) and the error it queues.
struct Case {
    const char* command;
    const char* reply;
    const char* error;
};

void RunCases(LocalClient& client, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SysErr::ClearErrors();
        EXPECT_EQ(client.Run(QString::fromUtf8(c.command)).toStdString(), c.reply);
        const QString error = SysErr::GetErrorCount() ? SysErr::GetNextErrorAsString() : QString();
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(SysErr::GetErrorCount(), 0);
    }
}

TEST_F(ScpiWindowTest, TheEnableSwitchAndThePortTakeEffectAtTheNextStart)
{
    Preferences::Get()->SCPIEnabled = false;
    MainWindow& w = Open();
    EXPECT_FALSE(w.tcpServer.isListening());
    Close();

    Preferences::Get()->SCPIEnabled = true;
    MainWindow& v = OpenRemote();
    EXPECT_FALSE(v.tcpServer.isListening()) << "a second client would be accepted";
    // Switched off, and moved, while attached: the client keeps working.
    Preferences::Get()->SCPIEnabled = false;
    const quint16 oldPort = quint16(Preferences::Get()->SCPIPort);
    Preferences::Get()->SCPIPort = FreePort();
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    m_client.Disconnect();
    EXPECT_TRUE(WaitUntil([&] { return !v.tcpSocket || v.tcpSocket->state() == QAbstractSocket::UnconnectedState; }));
    QTest::qWait(50);
    EXPECT_FALSE(v.tcpServer.isListening()) << "off: nothing listens after the client left";
    // On again: the next start listens at the new port.
    Preferences::Get()->SCPIEnabled = true;
    v.SCPIStartup();
    EXPECT_TRUE(v.tcpServer.isListening());
    EXPECT_NE(v.tcpServer.serverPort(), oldPort);
    EXPECT_EQ(v.tcpServer.serverPort(), quint16(Preferences::Get()->SCPIPort));
    EXPECT_EQ(v.tcpServer.serverAddress(), QHostAddress(QHostAddress::LocalHost));
}

TEST_F(ScpiWindowTest, SuffixConventions)
{
    OpenRemote();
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

TEST_F(ScpiWindowTest, TraceLookupByMeasurementNumber)
{
    MainWindow& w = OpenRemote();
    // The default trace is channel 1's measurement 1.
    int index = -5;
    EXPECT_EQ(w.GetTraceFromSCPISuffix(0, 0, &index), w.traces[0]);
    EXPECT_EQ(index, 0);
    index = -5;
    EXPECT_EQ(w.GetTraceFromSCPISuffix(0, 1, &index), nullptr) << "beyond the list";
    EXPECT_EQ(w.GetTraceFromSCPISuffix(0, -1, &index), nullptr);
    EXPECT_EQ(w.GetTraceFromSCPISuffix(1, 0, &index), nullptr) << "a channel without traces";
    EXPECT_EQ(index, -5);
    // A freed position in the middle of the list.
    w.addTraces(0, {VNATraceMeasS21, VNATraceMeasS22}, VNATraceFormatLogMag, 0);
    int second = -1;
    ASSERT_NE(w.GetTraceFromSCPISuffix(0, 1, &second), nullptr);
    w.traceDelete(second);
    EXPECT_EQ(w.GetTraceFromSCPISuffix(0, 1, nullptr), nullptr) << "an empty position";
    EXPECT_NE(w.GetTraceFromSCPISuffix(0, 2, nullptr), nullptr);
}

TEST_F(ScpiWindowTest, SweepSettingsSetAndQueried)
{
    OpenRemote();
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
    EXPECT_FALSE(w.triggerPanel->GetTriggerScopeAllChannels());
    EXPECT_EQ(w.GetChannel(1)->Stimulus.ManualAtten, 30.0);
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

class ScpiInstrumentTest : public ScpiWindowTest {
protected:
    void SetUp() override
    {
        m_devices = "10000001,firmware=263";
        ScpiWindowTest::SetUp();
    }
};

TEST_F(ScpiInstrumentTest, WhileADialogOwnsTheInstrumentDeviceCommandsAreRefused)
{
    MainWindow& w = OpenRemote();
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
            if (!modal || ran)
                return;
            ran = true;
            EXPECT_TRUE(w.core().DialogOwnsInstrument());
            RunCases(m_client, kRefused);
            EXPECT_EQ(w.GetChannel(0)->Stimulus.SweepPoints, 201);
            EXPECT_FALSE(w.GetChannel(1)->Enabled);
            EXPECT_TRUE(w.rfOutputEnabled.load());
            EXPECT_TRUE(w.device.Connected());
            EXPECT_FALSE(w.measRunning.load()) << "a sweeper beside the dialog's";
            modal->close();
        });
        poll.start(10);
        open();
        poll.stop();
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
                ownedInside = w.core().DialogOwnsInstrument();
                ++seen;
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        poll.start(10);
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
    EXPECT_EQ(m_client.Run("*IDN?"), "Kelvane,,,");
    ASSERT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), "SCPI");
    EXPECT_TRUE(d.isModal());
    const QPoint centre = w.mapToGlobal(QPoint((w.width() - 1) / 2, (w.height() - 1) / 2));
    // The box may settle its size after it was placed.
    EXPECT_LE(std::abs(d.geometry().center().x() - centre.x()), 3);
    EXPECT_LE(std::abs(d.geometry().center().y() - centre.y()), 3);
    screenshot::SaveAndCheck(&d, "scpi_remote_mode_dialog");
    // Go to local hides it; the next command shows it again.
    m_client.Send("SYST:COMM:GTL");
    EXPECT_TRUE(WaitUntil([&] { return !d.isVisible(); }));
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    EXPECT_TRUE(d.isVisible());
    // The operator closes it: commands keep working, and it comes back.
    d.button(QMessageBox::Close)->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    EXPECT_TRUE(d.isVisible());
    d.done(0);
    // Switched off, or hidden: never shown.
    Preferences::Get()->SCPILockoutDialogEnabled = false;
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    EXPECT_FALSE(d.isVisible());
    Preferences::Get()->SCPILockoutDialogEnabled = true;
    Hidden::Set(true);
    EXPECT_EQ(m_client.Run("SYST:VER?"), "1.0.14");
    EXPECT_FALSE(d.isVisible());
}

TEST_F(ScpiWindowTest, HideShowMinimizeAndMaximize)
{
    Preferences::Get()->SCPILockoutDialogEnabled = false;
    MainWindow& w = OpenRemote();
    Hidden::Set(false);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    RunCases(m_client, {
        {"DISP:HIDE?", "0", ""},
        {"DISP:HIDE 1;HIDE?", "1", ""},
    });
    EXPECT_TRUE(Hidden::Get());
    EXPECT_FALSE(w.isVisible());
    RunCases(m_client, {{"DISP:HIDE 0;HIDE?", "0", ""}});
    EXPECT_FALSE(Hidden::Get()) << "later boxes would stay away";
    EXPECT_TRUE(w.isVisible());
    RunCases(m_client, {{"DISP:MAX", "", ""}});
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    RunCases(m_client, {{"DISP:MIN", "", ""}});
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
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
    EXPECT_FALSE(m_client.Query("*IDN?").isEmpty());
    w.MeasStop();
    // No close event first: the sockets go down with the server member.
    m_window.reset();
    QTest::qWait(50);
}

TEST_F(ScpiRealTimeTest, ClosingTheWindowEndsAWaitingOpcCleanly)
{
    MainWindow& w = OpenRemote();
    EXPECT_EQ(m_client.Run("SENS:SWE:MODE hold;:SENS:SWE:POIN 2001;:SENS:BAND 1 kHz"), "");
    bool closed = false;
    QTimer::singleShot(300, [&] {
        w.close();
        closed = true;
    });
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
    EXPECT_EQ(m_client.Run("SENS:SWE:MODE hold;:SENS2:SWE:POIN 401;:CONF:CHAN2 1;:TRIG:SCOP all"), "");
    EXPECT_EQ(m_client.Query("INIT;*OPC?"), "1");
    for (int ch : {0, 1}) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(w.GetChannel(ch)->TriggerMode.GetMode(), VNASweepMode::Hold);
    }
    EXPECT_EQ(m_client.Query("SENS2:SWE:MODE?"), "hold");
}

} // namespace
