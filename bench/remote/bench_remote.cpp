// Remote control against the program as a user runs it: `tracebench
// --hidden` on the emulated instrument in real time (scripts/emulate.sh),
// one client over 127.0.0.1. The "*IDN?" round trip (median and 99th
// percentile of single queries), setter commands per second (a batch of
// setters closed by "*OPC?"), with the instrument sweeping continuously at
// the default points and at 64001 points, and the round trip of a trace's
// 64001 formatted or corrected values (FDATA?, SDATA?), held or sweeping.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_env.h"
#include "connection_switch.h"
#include "scpi_program.h"

namespace {

// The program, started once for every benchmark of the run.
std::unique_ptr<scpitest::Program> gProgram;

scpitest::Program* StartedProgram()
{
    if (!gProgram) {
        gProgram = std::make_unique<scpitest::Program>();
        scpitest::Options options;
        options.devices = QStringLiteral("10000001");
        options.realTime = true;
        gProgram->Start(options);
        if (::testing::Test::HasFatalFailure()) {
            std::fprintf(stderr, "%s\n", qPrintable(gProgram->Stderr()));
            gProgram.reset();
            return nullptr;
        }
    }
    return gProgram.get();
}

enum Points : int { kDefaultPoints = 0, kMaxPoints = 64001 };

// The program sweeping continuously at the points asked (0: as it starts).
scpitest::Program* Sweeping(benchmark::State& st, int points)
{
    scpitest::Program* p = StartedProgram();
    if (!p) {
        st.SkipWithError("the program did not start");
        return nullptr;
    }
    p->Send(QStringLiteral("SYST:ERR:CLEA"));
    p->Send(QStringLiteral(":SENS1:SWE:POIN %1").arg(points == kDefaultPoints ? 201 : points));
    p->Send(QStringLiteral(":INIT1:CONT ON"));
    if (p->Query(QStringLiteral("*OPC?")) != QLatin1String("1")) {
        st.SkipWithError("the setup was not taken");
        return nullptr;
    }
    return p;
}

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Fails the run when the program queued an error meanwhile.
void CheckQueue(benchmark::State& st, scpitest::Program& p)
{
    const QString count = p.Query(QStringLiteral("SYST:ERR:COUN?"));
    if (count != QLatin1String("0"))
        st.SkipWithError(qPrintable(QStringLiteral("errors queued: ") + p.Query(QStringLiteral("SYST:ERR?"))));
}

void BM_IdnRoundTrip(benchmark::State& st)
{
    scpitest::Program* p = Sweeping(st, int(st.range(0)));
    if (!p)
        return;
    std::vector<double> us;
    QElapsedTimer t;
    for (auto _ : st) {
        t.start();
        const QString reply = p->Query(QStringLiteral("*IDN?"));
        us.push_back(double(t.nsecsElapsed()) / 1e3);
        if (reply.isEmpty()) {
            st.SkipWithError("no reply");
            return;
        }
    }
    st.counters["median_us"] = Percentile(us, 0.5);
    st.counters["p99_us"] = Percentile(us, 0.99);
    st.counters["max_us"] = Percentile(us, 1.0);
    CheckQueue(st, *p);
}
BENCHMARK(BM_IdnRoundTrip)
    ->ArgNames({"points"})
    ->Arg(kDefaultPoints)
    ->Arg(kMaxPoints)
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Setters that each change something, so none is skipped as unchanged: one
// the window applies at once (the averaging restarted), and two stimulus
// changes, which stop the measurement, apply and start it again.
enum Setter : int { kAveragingClear, kAveragingCount, kStartFrequency };

QString SetterLine(int setter, int k)
{
    switch (setter) {
    case kAveragingClear:
        return QStringLiteral(":SENS1:AVER:CLE");
    case kAveragingCount:
        return QStringLiteral(":SENS1:AVER:COUN %1").arg(2 + k % 2);
    default:
        return QStringLiteral(":SENS1:FREQ:STAR %1").arg(QString::number(k % 2 ? 1.0e9 : 1.1e9, 'f', 0));
    }
}

void BM_SettersPerSecond(benchmark::State& st)
{
    constexpr int kBatch = 50;
    const int setter = int(st.range(0));
    scpitest::Program* p = Sweeping(st, int(st.range(1)));
    if (!p)
        return;
    int k = 0;
    for (auto _ : st) {
        for (int i = 0; i < kBatch; ++i)
            p->Send(SetterLine(setter, k++));
        if (p->Query(QStringLiteral("*OPC?")) != QLatin1String("1")) {
            st.SkipWithError("no reply");
            return;
        }
    }
    st.counters["commands_per_s"] = benchmark::Counter(double(st.iterations()) * kBatch, benchmark::Counter::kIsRate);
    CheckQueue(st, *p);
}
BENCHMARK(BM_SettersPerSecond)
    ->ArgNames({"setter", "points"})
    ->ArgsProduct({{kAveragingClear, kAveragingCount, kStartFrequency}, {kDefaultPoints, kMaxPoints}})
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The data of the first measurement, read whole: the copy under the trace
// mutex, the reply's number formatting, the transfer and the client's read.
enum DataQuery : int { kFdata, kSdata };
enum DataSweep : int { kHeld, kContinuous };

// A two-port between the ports whose values change across the band, so
// every value of a reply has its full ten digits (an open port reads 0 dB
// exactly, which formats as "0").
bool ConnectTwoPort(scpitest::Program& p)
{
    const QString path = p.Home() + QStringLiteral("/two-port.s2p");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("# Hz S RI R 50\n"
               "1e6 0.2 0.1 0.5 -0.3 0.4 0.35 -0.1 0.25\n"
               "50e9 -0.3 0.2 -0.2 -0.6 0.1 -0.45 0.3 -0.05\n");
    file.close();
    return kvemu::WriteConnectionFile(p.ConnectionFile(), "between = " + path.toStdString() + "\n");
}

void BM_DataRoundTrip(benchmark::State& st)
{
    const bool continuous = st.range(1) == kContinuous;
    scpitest::Program* p = Sweeping(st, kMaxPoints);
    if (!p)
        return;
    if (!ConnectTwoPort(*p)) {
        st.SkipWithError("the two-port was not connected");
        return;
    }
    // A whole sweep first, so every value is a measured one.
    if (p->Query(QStringLiteral(":SENS1:SWE:MODE hold;:INIT1;*OPC?")) != QLatin1String("1")) {
        st.SkipWithError("the sweep did not end");
        return;
    }
    if (continuous)
        p->Send(QStringLiteral(":INIT1:CONT ON"));
    const QString query = st.range(0) == kFdata ? QStringLiteral(":CALC1:MEAS1:DATA:FDATA?")
                                                : QStringLiteral(":CALC1:MEAS1:DATA:SDATA?");
    const int values = st.range(0) == kFdata ? kMaxPoints : 2 * kMaxPoints;
    std::vector<double> ms;
    // Until the reply's first bytes arrive: the program's own share (the
    // copy, the number formatting, the start of the write), without the
    // client's read of the rest.
    std::vector<double> firstMs;
    qint64 bytes = 0;
    QElapsedTimer t;
    for (auto _ : st) {
        t.start();
        p->Send(query);
        QTcpSocket& socket = p->client().Socket();
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(scpitest::kHangGuardMs);
        firstMs.push_back(double(t.nsecsElapsed()) / 1e6);
        const QString reply = p->client().ReadLine();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (reply.count(QLatin1Char(',')) + 1 != values) {
            st.SkipWithError("a reply of the wrong length");
            return;
        }
        bytes += reply.size() + 1;
    }
    st.counters["median_ms"] = Percentile(ms, 0.5);
    st.counters["p99_ms"] = Percentile(ms, 0.99);
    st.counters["max_ms"] = Percentile(ms, 1.0);
    st.counters["first_byte_median_ms"] = Percentile(firstMs, 0.5);
    st.counters["reply_bytes"] = double(bytes) / double(std::max<size_t>(ms.size(), 1));
    CheckQueue(st, *p);
}
BENCHMARK(BM_DataRoundTrip)
    ->ArgNames({"query", "sweep"})
    ->ArgsProduct({{kFdata, kSdata}, {kHeld, kContinuous}})
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int Run(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gProgram) {
        gProgram->Finish();
        gProgram.reset();
    }
    return ::testing::Test::HasFailure() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    return benchenv::RunInScratchHome(argc, argv, Run);
}
