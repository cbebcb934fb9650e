// Faults on the running program: the instrument unplugged during a
// continuous sweep and during "INIT;*OPC?", transfers that stall or time out,
// a device that babbles, and remote clients that leave mid-reply or send half
// a line. Each failure is queued once with the library's words, the program
// keeps answering "*IDN?", leaves no file changed and ends with status 0; the
// trace data show no more of a failed sweep than the points it finished.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include "connection_switch.h"
#include "scpi_program.h"

namespace {

using scpitest::Client;
using scpitest::Options;
using scpitest::Program;

constexpr int kPollMs = 50;
// Long enough for a second report to arrive if the program made one.
constexpr int kQuietMs = 1500;
// Longer than a failed sweep's report takes to reach the queue after its
// "*OPC?", even under a sanitizer on a loaded machine.
constexpr int kLateErrorMs = 10000;

// Connecting the emulated instrument takes about 1200 transfers (flash reads
// of the factory calibration, start-up); a 201-point sweep about 800. These
// land well inside the sweeps that follow.
constexpr int kSubmitInSweeps = 5000;
constexpr int kInTransferInSweeps = 2500;

// Every file below the program's home but the emulator's log, with a hash of
// its bytes.
QMap<QString, QByteArray> FilesBelow(const QString& home, const QString& skip)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == skip)
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files[path] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
    }
    return files;
}

bool LogHas(const Program& p, const QString& text)
{
    QFile log(p.EmulatorLog());
    return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(text);
}

// Polls until the emulator's log holds text; false after the hang guard.
bool WaitForLog(const Program& p, const QString& text)
{
    QElapsedTimer t;
    t.start();
    while (!LogHas(p, text)) {
        if (t.elapsed() > scpitest::kHangGuardMs)
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

// Polls the queue until it holds an error; the count, or "" after the guard.
QString WaitForError(Program& p)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QString count = p.Query("SYST:ERR:COUN?");
        if (count != "0" || t.elapsed() > scpitest::kHangGuardMs)
            return count;
        QThread::msleep(kPollMs);
    }
}

// Whether the queue holds an error within ms.
bool ErrorWithin(Program& p, int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        if (p.Query("SYST:ERR:COUN?") != "0")
            return true;
        QThread::msleep(kPollMs);
    } while (t.elapsed() <= ms);
    return false;
}

Options Emulated(const QString& faults, bool realTime = false)
{
    Options o;
    o.devices = QStringLiteral("10000001,firmware=263");
    o.realTime = realTime;
    // The fault may come before the fixture's first look at the queue.
    o.expectEmptyQueue = false;
    o.extra.insert(QStringLiteral("KV7100_EMU_FAULTS"), faults);
    return o;
}

// The device library's words for a failed transfer, which it keeps until
// the instrument is opened again.
const QString kTransferFailed = QStringLiteral("USB transfer failed");

// A -200 (a failed operation) carrying text.
void ExpectFailedOperation(const QString& error, const QString& text)
{
    EXPECT_TRUE(error.startsWith(QStringLiteral("-200,"))) << qPrintable(error);
    EXPECT_TRUE(error.endsWith(QStringLiteral(";") + text)) << qPrintable(error);
}

// One failed sweep: a single -200 with the device library's words, and the
// program still answers.
void ExpectOneLibraryFailure(Program& p)
{
    ASSERT_EQ(WaitForError(p), "1");
    QThread::msleep(kQuietMs);
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "1") << "a failure is reported once";
    ExpectFailedOperation(p.NextError(), kTransferFailed);
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,KV7100,10000001,263");
}

TEST(Faults, UnplugDuringAContinuousSweep)
{
    Program p;
    p.Start(Emulated(QStringLiteral("unplug_at=%1").arg(kSubmitInSweeps)));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(WaitForLog(p, QStringLiteral("unplugged")));
    const auto files = FilesBelow(p.Home(), p.EmulatorLog());
    ExpectOneLibraryFailure(p);
    // Continuous stays continuous; the lost instrument is not hammered with reports.
    EXPECT_EQ(p.Query("SENS:SWE:MODE?"), "continuous");
    EXPECT_EQ(p.Query("*OPC?"), "1");
    EXPECT_EQ(FilesBelow(p.Home(), p.EmulatorLog()), files);
    p.Finish();
}

TEST(Faults, UnplugDuringInitAndOpcEndsTheWaitInHold)
{
    Program p;
    // Real time: the configuring line below ends the first sweeps long
    // before the long single sweep reaches the unplug.
    p.Start(Emulated(QStringLiteral("unplug_at=%1").arg(kSubmitInSweeps), true));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(p.Query("SENS:SWE:MODE hold;:SENS:SWE:POIN 2001;:SENS:BAND 1 kHz;*OPC?"), "1");
    ASSERT_FALSE(LogHas(p, QStringLiteral("unplugged"))) << "the unplug came before the single sweep";
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
    const auto files = FilesBelow(p.Home(), p.EmulatorLog());

    EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
    EXPECT_TRUE(LogHas(p, QStringLiteral("unplugged")));
    ExpectOneLibraryFailure(p);
    EXPECT_EQ(p.Query("SENS:SWE:MODE?"), "hold");
    // Another single sweep on the lost instrument ends its wait too.
    EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
    EXPECT_EQ(p.Query("SENS:SWE:MODE?"), "hold");
    EXPECT_EQ(FilesBelow(p.Home(), p.EmulatorLog()), files);
    p.Finish();
}

// The formatted values of measurement 1 as numbers.
QVector<double> Fdata(Program& p)
{
    QVector<double> values;
    for (const QString& v : p.Query("CALC1:MEAS1:DATA:FDATA?").split(QLatin1Char(',')))
        values << v.toDouble();
    return values;
}

// Single sweeps alternate a short and an open at port 1, the trace showing
// the real part (-1 and 1), until the instrument is lost inside one. Its
// data then hold, at each point, the last whole sweep's value or, in one
// leading run, a point the failed sweep finished: no zeros of a buffer the
// sweep never filled, no value of another kind, and nothing changes later.
TEST(Faults, AnUnpluggedSweepPublishesNoMoreThanItsFinishedPoints)
{
    constexpr int kUnplugAfterSweeps = 2 * kSubmitInSweeps;
    Program p;
    p.Start(Emulated(QStringLiteral("unplug_at=%1").arg(kUnplugAfterSweeps), true));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(p.Query("SENS:SWE:MODE hold;:SENS:SWE:POIN 201;:SENS:BAND 1 kHz;:CALC1:MEAS1:FORM real;*OPC?"),
              "1");
    ASSERT_FALSE(LogHas(p, QStringLiteral("unplugged"))) << "the unplug came before the sweeps";
    const std::string standards[] = {"port1 = short\n", "port1 = open\n"};
    QVector<double> whole[2];
    int last = -1;
    for (int sweep = 0;; ++sweep) {
        ASSERT_LT(sweep, 100) << "the instrument was never lost";
        const int k = sweep % 2;
        ASSERT_TRUE(kvemu::WriteConnectionFile(p.ConnectionFile(), standards[k]));
        ASSERT_EQ(p.Query("INIT;*OPC?"), "1");
        // The unplug can land on a transfer after the sweep's last data, which
        // leaves that sweep whole and unreported; the next sweep then fails.
        if (LogHas(p, QStringLiteral("unplugged")) && ErrorWithin(p, kLateErrorMs)) {
            ASSERT_EQ(last, 1 - k) << "the unplug came before both standards were swept whole";
            break;
        }
        whole[k] = Fdata(p);
        last = k;
    }
    ExpectOneLibraryFailure(p);
    EXPECT_EQ(p.Query("SENS:SWE:MODE?"), "hold");
    ASSERT_EQ(whole[0].size(), 201);
    ASSERT_EQ(whole[1].size(), 201);
    for (int i = 0; i < 201; ++i)
        ASSERT_NE(whole[0][i], whole[1][i]) << "the standards look alike at point " << i;

    const QVector<double> after = Fdata(p);
    ASSERT_EQ(after.size(), 201);
    const QVector<double>& old = whole[last];
    const QVector<double>& failed = whole[1 - last];
    int finished = 0;
    while (finished < after.size() && after[finished] == failed[finished])
        ++finished;
    for (int i = finished; i < after.size(); ++i)
        EXPECT_EQ(after[i], old[i]) << "point " << i << " after " << finished << " finished ones";
    std::printf("the failed sweep had finished %d of 201 points\n", finished);
    QThread::msleep(kQuietMs);
    EXPECT_EQ(Fdata(p), after) << "the data changed after the failure";
    p.Finish();
}

// A transfer that stalls fails the sweep at once; one that receives nothing
// fails it after the library's transfer time-out. The library keeps the
// failure until the instrument is opened again, which recovers it.
TEST(Faults, AStalledOrSilentTransferFailsTheSweepUntilReconnected)
{
    for (const char* fault : {"in_stall=%1", "in_timeout=%1"}) {
        SCOPED_TRACE(fault);
        Program p;
        p.Start(Emulated(QString::fromLatin1(fault).arg(kInTransferInSweeps)));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(WaitForLog(p, QStringLiteral("IN transfer %1").arg(kInTransferInSweeps)));
        const auto files = FilesBelow(p.Home(), p.EmulatorLog());
        ExpectOneLibraryFailure(p);
        EXPECT_EQ(p.Query("SENS:SWE:MODE?"), "continuous");
        EXPECT_EQ(p.Query("SYST:DEV:DISC?"), "1");
        EXPECT_EQ(p.Query("SYST:DEV:CON? 10000001"), "1");
        EXPECT_EQ(p.Query("SENS:SWE:MODE hold;*OPC?"), "1");
        EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
        EXPECT_EQ(p.Query("SENS:SWE:MODE?"), "hold");
        EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0") << qPrintable(p.NextError());
        EXPECT_EQ(FilesBelow(p.Home(), p.EmulatorLog()), files);
        p.Finish();
    }
}

// A device that never stops sending cannot be opened: the program runs
// without an instrument, and a remote connect to it fails with one -200.
TEST(Faults, ABabblingDeviceIsSkippedAndTheProgramStaysResponsive)
{
    Program p;
    p.Start(Emulated(QStringLiteral("babble")));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto files = FilesBelow(p.Home(), p.EmulatorLog());
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,,,");
    EXPECT_EQ(p.Query("SYST:DEV:CON? 10000001"), "0");
    ExpectFailedOperation(p.NextError(), QStringLiteral("No device found."));
    EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
    EXPECT_EQ(FilesBelow(p.Home(), p.EmulatorLog()), files);
    p.Finish();
}

TEST(Faults, AClientLeavingMidReplyAndTheNextOneIsServed)
{
    Program p;
    p.Start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // About half a megabyte of reply; the client reads a little and leaves.
    QStringList queries;
    for (int i = 0; i < 20000; ++i)
        queries << QStringLiteral("*IDN?");
    p.Send(queries.join(QLatin1Char(';')));
    p.client().Socket().waitForReadyRead(scpitest::kHangGuardMs);
    EXPECT_TRUE(p.client().Socket().read(64).startsWith("Kelvane"));
    p.Reconnect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,,,");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
    p.Finish();
}

TEST(Faults, HalfALineThenSilenceHoldsOnlyThatClient)
{
    Program p;
    p.Start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    p.client().SendRaw("SYST:PREF:FCAL 0;FOO:BA");
    QThread::msleep(500);
    // One client at a time: nobody else gets in while it stays attached.
    Client second;
    EXPECT_FALSE(second.Connect(p.Port(), 500));
    // Once it drops, the next client is served, and its line is its own.
    p.Reconnect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,,,");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
    EXPECT_EQ(p.Query("SYST:PREF:FCAL?"), "1") << "the unfinished line ran";
    p.Finish();
}

} // namespace
