// Remote control: the TCP server and its one client, the command handler's
// frame, the suffix conventions shared by the command families, the trace
// look-up by measurement number and the wait behind "*OPC?".
//
// A command family lives in main_window_scpi_<family>.cpp as one
// SCPIHandle<Family>Command(Scpi*) that switches on scpi->commandId and is
// false for an id it has no case for; the frame tries the families in turn.
#include "main_window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include "error_queue.h"
#include "hidden.h"
#include "preferences.h"
#include "scpi_def.h"
#include "scpi_errors.h"
#include "scpi_log_dialog.h"
#include "scpi_remote_dialog.h"
#include "trace_channel_mapper.h"
#include "vna_channel.h"

Q_LOGGING_CATEGORY(lcRemote, "tracebench.remote", QtInfoMsg)

namespace {

constexpr int kHighestCommandId = SCPI_TRIG_SCOP_Q;
constexpr int kPortBits = 0xFFFF;
constexpr int kMarkerCount = 16;
// The wait behind "*OPC?" sleeps until an event comes; this wakes it to
// look again when none does.
constexpr int kOpcRecheckMs = 50;

// What would start or stop sweeping, or open or close the device, beside a
// dialog that drives the instrument itself.
constexpr int kRefusedWhileDialogOwns[] = {
    SCPI_RST,
    SCPI_SYST_CLOS,
    SCPI_SYST_DEV_CON_Q,
    SCPI_SYST_DEV_DISC_Q,
    SCPI_SYST_PRES_USER_LOAD,
    SCPI_INIT_IMM,
    SCPI_CONF_CHAN_STAT,
    SCPI_OUTP_STAT,
    SCPI_SENS_AVER_COUN,
    SCPI_SENS_AVER_STAT,
    SCPI_SENS_BAND,
    SCPI_SENS_BWID,
    SCPI_SENS_FREQ_CENT,
    SCPI_SENS_FREQ_SPAN,
    SCPI_SENS_FREQ_SPAN_FULL,
    SCPI_SENS_FREQ_STAR,
    SCPI_SENS_FREQ_STOP,
    SCPI_SENS_FREQ_STEP,
    SCPI_SENS_ROSC_SOUR,
    SCPI_SENS_SWE_MODE,
    SCPI_SENS_SWE_POIN,
    SCPI_SENS_SWE_TYPE,
    SCPI_SOUR_POW_MODE,
    SCPI_SOUR_POW_ATT,
    SCPI_SOUR_POW_LEV_IMM_AMPL,
    SCPI_TRIG_SCOP,
    SCPI_SENS_CORR_CSET_ACT,
    SCPI_SENS_CORR_CSET_DEAC,
    SCPI_CALC_MEAS_DEL_ALL,
};

bool RefusedWhileDialogOwns(int id)
{
    return std::find(std::begin(kRefusedWhileDialogOwns), std::end(kRefusedWhileDialogOwns), id) !=
           std::end(kRefusedWhileDialogOwns);
}

// A line a web browser sends: a request line ("POST / HTTP/1.1") or a header
// naming the host. No command of the table looks like either.
bool IsHttpLine(const QString& line)
{
    static const QRegularExpression request(QStringLiteral("^\\s*[A-Za-z]+\\s+\\S+\\s+HTTP/"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression host(QStringLiteral("^\\s*host\\s*:"), QRegularExpression::CaseInsensitiveOption);
    return request.match(line).hasMatch() || host.match(line).hasMatch();
}

// The next suffix (-1: written without digits); -100 when the row has none left.
bool NextSuffix(Scpi* parser, int& n)
{
    if (parser->GetNextCommandSuffix(n, -1))
        return true;
    SysErr::AddSystemError(ERR_INVALID_PORT_SUFFIX, scpiStrSuffixMissing);
    return false;
}

} // namespace

void MainWindow::BuildRemoteControl()
{
    // Construction and its instrument connect run event loops; a client's
    // text waits until the window is whole.
    scpi.HoldInput();
    scpi.SetCallbackFunction([this](Scpi* parser) { SCPIHandleCommand(parser); });
    scpiRemoteDialog = new SCPIRemoteDialog(this);
    connect(&tcpServer, &QTcpServer::newConnection, this, &MainWindow::handleSCPIConnection);
    SCPIStartup();
}

void MainWindow::SCPIStartup()
{
    const Preferences* prefs = Preferences::Get();
    if (!prefs->SCPIEnabled)
        return;
    SCPIShutdown();
    // Loopback only: nothing from another host reaches the commands.
    tcpServer.listen(QHostAddress(QHostAddress::LocalHost), quint16(prefs->SCPIPort & kPortBits));
}

void MainWindow::SCPIShutdown()
{
    if (tcpSocket) {
        disconnect(tcpSocket, nullptr, this, nullptr);
        tcpSocket->close();
        scpi.SetSocket(nullptr);
    }
    tcpServer.close();
}

void MainWindow::SCPIUpdatePort()
{
    if (!tcpSocket)
        SCPIStartup();
}

void MainWindow::handleSCPIConnection()
{
    qCDebug(lcRemote) << "Socket connection";
    if (tcpSocket)
        m_retiredSockets << tcpSocket;
    DeleteRetiredSockets();
    tcpSocket = tcpServer.nextPendingConnection();
    if (!tcpSocket)
        return;
    m_scpiDecoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    m_scpiScreening = true;
    m_scpiFirstLine.clear();
    scpi.SetSocket(tcpSocket);
    scpi.SetLog(scpiLogDialog);
    tcpServer.close();
    connect(tcpSocket, &QTcpSocket::disconnected, this, &MainWindow::handleSCPIDisconnect);
    connect(tcpSocket, &QTcpSocket::readyRead, this, &MainWindow::readSCPISocket);
}

void MainWindow::DeleteRetiredSockets()
{
    // The old socket may be the one whose read slot runs a command's nested
    // loop (the client left during "*OPC?"): deleting it, even through a
    // deferred delete that loop would process, pulls the socket from under
    // its own signal.
    if (m_scpiReadDepth > 0)
        return;
    for (const QPointer<QTcpSocket>& socket : qAsConst(m_retiredSockets))
        if (socket)
            socket->deleteLater();
    m_retiredSockets.clear();
}

void MainWindow::handleSCPIDisconnect()
{
    qCDebug(lcRemote) << "Socket disconnect";
    SCPIStartup();
}

bool MainWindow::ScreenFirstLine(QString& text)
{
    if (!m_scpiScreening)
        return true;
    m_scpiFirstLine += text;
    text.clear();
    const int lineFeed = m_scpiFirstLine.indexOf(QLatin1Char('\n'));
    if (lineFeed < 0 && m_scpiFirstLine.size() <= Scpi::kMaxLineLength)
        return true; // the first line is not complete yet
    if (lineFeed >= 0 && IsHttpLine(m_scpiFirstLine.left(lineFeed))) {
        qCDebug(lcRemote) << "HTTP request refused";
        m_scpiFirstLine.clear();
        SCPIShutdown();
        SCPIStartup();
        return false;
    }
    m_scpiScreening = false;
    text.swap(m_scpiFirstLine);
    return true;
}

void MainWindow::readSCPISocket()
{
    qCDebug(lcRemote) << "Read from SCPI socket";
    struct ReadDepth {
        MainWindow& w;
        explicit ReadDepth(MainWindow& window) : w(window) { ++w.m_scpiReadDepth; }
        ~ReadDepth()
        {
            if (--w.m_scpiReadDepth == 0)
                w.DeleteRetiredSockets();
        }
    } depth(*this);
    const QPointer<QTcpSocket> socket = tcpSocket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        SCPIStartup();
        return;
    }
    // A command may drop this client (or a nested loop replace it) while
    // the text is handled: look again before every read.
    while (socket && socket == tcpSocket && socket->bytesAvailable() > 0) {
        QByteArray bytes = socket->readAll();
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        QString text = m_scpiDecoder->toUnicode(bytes);
        if (!ScreenFirstLine(text))
            return;
        if (!text.isEmpty())
            scpi.SubmitInput(text);
    }
}

void MainWindow::SCPIHandleCommand(Scpi* parser)
{
    const int id = parser->commandId;
    qCDebug(lcRemote) << "SCPI CMD ID received " << id;

    if (Preferences::Get()->SCPILockoutDialogEnabled && !Hidden::Get() && !scpiRemoteDialog->isVisible()) {
        scpiRemoteDialog->show();
        const QPoint centre((width() - 1) / 2 - (scpiRemoteDialog->width() - 1) / 2,
                            (height() - 1) / 2 - (scpiRemoteDialog->height() - 1) / 2);
        scpiRemoteDialog->move(mapToGlobal(centre));
    }

    if (id <= 0 || id > kHighestCommandId)
        return;
    if (m_core->DialogOwnsInstrument() && RefusedWhileDialogOwns(id)) {
        SysErr::AddSystemError(ERR_INVALID_OPERATION, scpiStrInstrumentInUse);
        return;
    }
    if (SCPIHandleSystemCommand(parser) || SCPIHandleSenseCommand(parser) || SCPIHandleDisplayCommand(parser) ||
        SCPIHandleCorrectionCommand(parser) || SCPIHandleMeasureCommand(parser) || SCPIHandleMarkerCommand(parser) ||
        SCPIHandleLimitTransformCommand(parser))
        return;
    // A row whose command is not built: as a header that matches nothing.
    SysErr::AddSystemError(ERR_UNDEFINED_HEADER, parser->CurrentCommand());
}

bool MainWindow::SCPIChannelSuffix(Scpi* parser, int& channel, bool mustBeEnabled)
{
    int n = -1;
    if (!NextSuffix(parser, n))
        return false;
    // Digits past int's range arrive as 0, which the range check refuses.
    channel = n < 0 ? 0 : n - 1;
    if (!IsValidChannelIndex(channel) || !GetChannel(channel)) {
        SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidChannelNumber);
        return false;
    }
    if (mustBeEnabled && !GetChannel(channel)->Enabled) {
        SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, scpiStrChannelNotActive);
        return false;
    }
    return true;
}

bool MainWindow::SCPIMeasSuffix(Scpi* parser, int channel, VNATrace*& trace, int& traceIndex,
                                const QString& invalidText)
{
    int n = -1;
    return SCPIMeasNumber(parser, n) && SCPIMeasTrace(channel, n, trace, traceIndex, invalidText);
}

bool MainWindow::SCPIMeasNumber(Scpi* parser, int& n)
{
    n = -1;
    if (!NextSuffix(parser, n))
        return false;
    if (n == -1) {
        SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, scpiStrMissingMeasSuffix);
        return false;
    }
    return true;
}

bool MainWindow::SCPIMeasTrace(int channel, int n, VNATrace*& trace, int& traceIndex, const QString& invalidText)
{
    traceIndex = -1;
    trace = GetTraceFromSCPISuffix(channel, n - 1, &traceIndex);
    if (!trace) {
        SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, invalidText);
        return false;
    }
    return true;
}

bool MainWindow::SCPIMarkerSuffix(Scpi* parser, int& marker)
{
    int n = -1;
    if (!NextSuffix(parser, n))
        return false;
    marker = n == -1 ? 0 : n - 1;
    if (marker < 0 || marker >= kMarkerCount) {
        SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidMarkerSuffix);
        return false;
    }
    return true;
}

bool MainWindow::SCPIWindowSuffix(Scpi* parser, int& slot)
{
    int n = -1;
    if (!NextSuffix(parser, n))
        return false;
    if (n == -1) {
        SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, scpiStrMissingWindowSuffix);
        return false;
    }
    slot = n - 1;
    if (slot < 0 || slot >= NumPlots) {
        SysErr::AddSystemError(ERR_INVALID_SUFFIX_NUMBER, scpiStrInvalidWindowSuffix);
        return false;
    }
    return true;
}

bool MainWindow::SCPIPortSuffix(Scpi* parser, int& port)
{
    int n = -1;
    if (!NextSuffix(parser, n))
        return false;
    if (n != 1 && n != 2) {
        SysErr::AddSystemError(ERR_INVALID_PORT_SUFFIX, scpiStrInvalidSuffix);
        return false;
    }
    port = n - 1;
    return true;
}

VNATrace* MainWindow::GetTraceFromSCPISuffix(int channelIndex, int measIndex, int* traceIndex)
{
    if (measIndex < 0)
        return nullptr;
    const int index = traceChannelMapper.GetPos(channelIndex, measIndex);
    if (index < 0 || index >= traces.size())
        return nullptr;
    if (traceIndex)
        *traceIndex = index;
    return traces[index];
}

void MainWindow::WaitForOPC()
{
    // Re-read on every pass: closing the window empties the channel table,
    // and the instrument may go away during the wait.
    auto singlePending = [this] {
        if (!m_core->HasChannels() || !device.Connected() || !measRunning.load())
            return false;
        for (VNAChannel* channel : channels)
            if (channel && channel->Enabled && channel->TriggerMode.GetMode() == VNASweepMode::Single)
                return true;
        return false;
    };
    QTimer recheck;
    recheck.start(kOpcRecheckMs);
    while (singlePending())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
