// Feeds arbitrary bytes to the remote-command parser as a client would send
// them, over a loopback connection's socket, with a handler that calls every
// parameter reader in turn (starting at a reader chosen by the command) and
// replies. The first byte picks how the rest arrives:
//   0: whole lines, one Input() per line
//   1: split reads of 1 to 16 bytes (the second byte), decoded per read
//   2: after a line as long as the limit allows, which the input continues
//   3: while input is held, released at the end
//   otherwise: one read of everything
// A reader that refuses leaves the parameter in place (the hexadecimal one
// excepted); a handler may itself submit input, as a nested event loop does.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "error_queue.h"
#include "fuzz_check.h"
#include "scpi.h"
#include "scpi_log.h"
#include "scpi_parameters.h"

namespace {

enum Mode : uint8_t { WholeLines = 0, SplitReads = 1, AfterLongLine = 2, Held = 3 };

// Replies as the log receives them: one line each, no line feed inside.
class Log : public ScpiLogSink {
public:
    void AddCommand(const QString& text, bool isReply) override
    {
        if (isReply)
            FUZZ_CHECK(!text.contains(QLatin1Char('\n')));
    }
};

// A connected loopback pair: the parser writes to one end, the other is drained.
struct Connection {
    QTcpServer server;
    QTcpSocket client;
    QTcpSocket* peer = nullptr;

    Connection()
    {
        FUZZ_CHECK(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
        FUZZ_CHECK(client.waitForConnected(10000));
        FUZZ_CHECK(server.waitForNewConnection(10000));
        peer = server.nextPendingConnection();
        FUZZ_CHECK(peer != nullptr);
    }

    void Drain()
    {
        while (client.bytesToWrite() > 0) {
            client.waitForBytesWritten(100);
            peer->readAll();
        }
        while (peer->waitForReadyRead(0))
            peer->readAll();
        peer->readAll();
    }
};

// The readers that refuse in place: false leaves the next parameter as it was.
using Reader = std::function<bool(Scpi&)>;

const std::vector<Reader>& InPlaceReaders()
{
    static const std::vector<Reader> readers = {
        [](Scpi& s) { int v = 0; return s.GetNextParameterInt(v, true); },
        [](Scpi& s) { int v = 0; return s.GetNextParameterInt(v, false); },
        [](Scpi& s) { bool v = false; return s.GetNextParameterBool(v); },
        [](Scpi& s) { double v = 0; return s.GetNextParameterDouble(v); },
        [](Scpi& s) {
            double v = 0;
            const bool ok = s.GetNextParameterFiniteDouble(v);
            FUZZ_CHECK(!ok || std::isfinite(v));
            return ok;
        },
        [](Scpi& s) { double v = 0; return s.GetNextParameterFreq(v); },
        [](Scpi& s) { double v = 0; return s.GetNextParameterTime(v); },
        [](Scpi& s) { QString v; return s.GetNextParameterFileName(v); },
        [](Scpi& s) { std::vector<unsigned char> v; return s.GetNextParameterBinary(v); },
    };
    return readers;
}

// Readers that always take what they look at.
const std::vector<std::function<void(Scpi&)>>& TakingReaders()
{
    static const std::vector<std::function<void(Scpi&)>> readers = {
        [](Scpi& s) { QString v; s.GetNextParameterString(v, true); },
        [](Scpi& s) { QString v; s.GetNextParameterString(v, false); },
        [](Scpi& s) { QString v; s.GetNextParameterHexString(v); },
        [](Scpi& s) { VNASweepMode::Mode v{}; scpiParameterToSweepMode(&s, v); },
        [](Scpi& s) { MarkerCouplingMethod v{}; scpiParameterToMarkerCouplingMethod(&s, v); },
        [](Scpi& s) { VNATraceMeas v{}; scpiParameterToMeas(&s, v); },
        [](Scpi& s) { VNATraceFormat v{}; scpiParameterToTraceFormat(&s, v); },
        [](Scpi& s) { VNATraceHold v{}; scpiParameterToTraceHoldType(&s, v); },
        [](Scpi& s) { VNATraceMathOp v{}; scpiParameterToTraceMathOp(&s, v); },
        [](Scpi& s) { VNAReference v{}; scpiParameterToReference(&s, v); },
        [](Scpi& s) { bool v = false; scpiParameterToMarkerType(&s, v); },
        [](Scpi& s) { VNAMarkerFunction v{}; scpiParameterToMarkerFunction(&s, v); },
        [](Scpi& s) { VNAMarkerTrackingFunction v{}; scpiParameterToMarkerTrackingFunction(&s, v); },
        [](Scpi& s) { VNATransformType v{}; scpiParameterToTransformType(&s, v); },
        [](Scpi& s) { VNATransformWindow v{}; scpiParameterToTransformWindow(&s, v); },
        [](Scpi& s) { VNATransformMarkerMode v{}; scpiParameterToTransformMarkerMode(&s, v); },
        [](Scpi& s) { VNATransformUnits v{}; scpiParameterToTransformUnits(&s, v); },
        [](Scpi& s) { VNAGateType v{}; scpiParameterToGateType(&s, v); },
        [](Scpi& s) { VNAGateShape v{}; scpiParameterToGateShape(&s, v); },
        [](Scpi& s) { VNAPowerConfig v{}; scpiParameterToPowerConfig(&s, v); },
        [](Scpi& s) { VNASweepType v{}; scpiParameterToSweepType(&s, v); },
        [](Scpi& s) { bool v = false; scpiParameterToTriggerScope(&s, v); },
        [](Scpi& s) { VNATraceScaleCoupling v{}; scpiParameterToTraceScaleCoupling(&s, v); },
    };
    return readers;
}

// The next parameter as it stands, or none.
std::pair<bool, QString> Peek(const Scpi& s)
{
    QString text;
    const bool left = s.GetNextParameterStringNoError(text);
    return {left, text};
}

Scpi* g_parser = nullptr;
int g_nesting = 0;

void Handle(Scpi* s)
{
    const int id = s->commandId;
    int suffix = 0;
    while (s->GetNextCommandSuffix(suffix, 1)) {
    }
    (void)s->IsNextParameterMin();
    (void)s->IsNextParameterMax();
    (void)s->IsNextParameterUp();
    (void)s->IsNextParameterDown();
    (void)s->CurrentCommand();

    const auto& inPlace = InPlaceReaders();
    const auto& taking = TakingReaders();
    const int total = int(inPlace.size() + taking.size());
    for (int k = 0; k < total; ++k) {
        const int r = (id + k) % total;
        if (r < int(inPlace.size())) {
            const auto before = Peek(*s);
            if (!inPlace[size_t(r)](*s))
                FUZZ_CHECK(Peek(*s) == before);
        } else {
            taking[size_t(r) - inPlace.size()](*s);
        }
    }
    if (id % 2 == 0)
        (void)s->GetParameters();
    else
        (void)s->GetIntParameters();
    FUZZ_CHECK(!Peek(*s).first);

    s->SubmitReply(id);
    s->SubmitReply(s->CurrentCommand());
    s->SubmitReply(std::nan(""));
    s->SubmitReply(QVector<double>{1e-300, -0.0, HUGE_VAL});
    // Input that arrives while a line runs, as under a nested event loop,
    // and a client that leaves and comes back mid-line.
    if (id == SCPI_OPC_Q && g_nesting < 2) {
        ++g_nesting;
        s->SubmitInput(QStringLiteral("*IDN?;:SYST:ERR?\n"));
        --g_nesting;
    }
    if (id == SCPI_SYST_CLOS) {
        static Connection other;
        s->SetSocket(&other.client);
        other.Drain();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (!QCoreApplication::instance())
        new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Connection* connection = new Connection;
    static Log log;
    if (!g_parser) {
        g_parser = new Scpi;
        g_parser->SetLog(&log);
        g_parser->SetCallbackFunction(Handle);
    }
    Scpi& parser = *g_parser;
    // Every input starts as a new client.
    parser.SetSocket(nullptr);
    parser.SetSocket(&connection->client);
    SysErr::ClearErrors();

    if (size == 0)
        return 0;
    const Mode mode = Mode(data[0]);
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int length = int(size - 1);
    switch (mode) {
    case WholeLines:
        for (const QByteArray& line : QByteArray::fromRawData(text, length).split('\n'))
            parser.Input(QString::fromUtf8(line));
        break;
    case SplitReads: {
        const int step = length > 0 ? 1 + (uint8_t(text[0]) % 16) : 1;
        for (int at = 0; at < length; at += step)
            parser.SubmitInput(QString::fromUtf8(text + at, std::min(step, length - at)));
        break;
    }
    case AfterLongLine: {
        // At the limit: one more byte before the line feed is too many.
        static const QString atLimit(Scpi::kMaxLineLength, QLatin1Char('A'));
        parser.SubmitInput(atLimit);
        parser.SubmitInput(QString::fromUtf8(text, length));
        parser.SubmitInput(QStringLiteral("\n*IDN?\n"));
        break;
    }
    case Held: {
        ScpiInputHold hold(parser);
        parser.SubmitInput(QString::fromUtf8(text, length));
        break;
    }
    default:
        parser.SubmitInput(QString::fromUtf8(text, length));
        break;
    }
    connection->Drain();
    FUZZ_CHECK(ErrorQueue::Global()->ErrorCount() <= ErrorQueue::Capacity);
    return 0;
}
