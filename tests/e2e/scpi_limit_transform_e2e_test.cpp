// Limit tests of the running program on the emulator: the pass flag follows
// what is connected at the port from one single sweep to the next. The time
// domain of a delay line: the peak at its delay, kept by a gate around it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QVector>

#include <cmath>
#include <complex>
#include <utility>

#include "connection_switch.h"
#include "scpi_program.h"
#include "touchstone.h"

namespace {

using scpitest::Options;
using scpitest::Program;

// A one-port of constant reflection over every sweep.
QString WriteReflection(const QString& path, double magnitude)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(QStringLiteral("# Hz S MA R 50\n1e6 %1 0\n50e9 %1 0\n").arg(magnitude).toUtf8());
    return path;
}

TEST(ScpiLimitTransform, LimitFailFollowsTheDeviceBetweenSweeps)
{
    Program p;
    Options o;
    o.devices = QStringLiteral("10000001");
    p.Start(o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString matched = WriteReflection(QDir(p.Home()).filePath("matched.s1p"), 0.1); // -20 dB

    // A maximum line at -10 dB over the whole sweep of measurement 1 (S11).
    EXPECT_EQ(p.Query("SENS:SWE:MODE hold;:SENS:SWE:POIN 51;:CALC:MEAS1:LIM:DATA 2,1e6,50e9,-10,-10;"
                      ":CALC:MEAS1:LIM 1;*OPC?"),
              "1");
    const struct {
        QString port1;
        const char* fail;
    } devices[] = {
        {matched, "1"},
        {QStringLiteral("open"), "0"},
        {matched, "1"},
        {QStringLiteral("short"), "0"},
    };
    for (const auto& d : devices) {
        SCOPED_TRACE(d.port1.toStdString());
        ASSERT_TRUE(kvemu::WriteConnectionFile(p.ConnectionFile(), ("port1 = " + d.port1 + "\n").toStdString()));
        EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
        EXPECT_EQ(p.Query("CALC:MEAS1:LIM:FAIL?"), d.fail);
    }
    // With the test off the trace never fails.
    EXPECT_EQ(p.Query("CALC:MEAS1:LIM 0;:CALC:MEAS1:LIM:FAIL?"), "1");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
    p.Finish();
}

// A matched line of delaySeconds between the ports, on a 1 MHz grid.
QString WriteDelayLine(const QString& path, double delaySeconds)
{
    const double pi = std::acos(-1.0);
    QVector<double> freqs;
    SParameters data;
    for (int k = 0; k <= 4100; ++k) {
        const double f = 1e6 * k + 1e6;
        freqs << f;
        const std::complex<double> line = std::polar(1.0, -2 * pi * f * delaySeconds);
        data.S11 << 0.0;
        data.S21 << line;
        data.S12 << line;
        data.S22 << 0.0;
    }
    QString error;
    EXPECT_TRUE(StoreSNPFile(path, freqs, data, false, 0, error)) << error.toStdString();
    return path;
}

TEST(ScpiLimitTransform, TheMaximumOfADelayLineIsAtItsDelayAndAGateAroundItKeepsIt)
{
    constexpr double kDelay = 5e-9;
    constexpr double kNs = 1e-9;
    Program p;
    Options o;
    o.devices = QStringLiteral("10000001");
    p.Start(o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString line = WriteDelayLine(QDir(p.Home()).filePath("delay_line.s2p"), kDelay);
    ASSERT_TRUE(kvemu::WriteConnectionFile(p.ConnectionFile(), ("between = " + line + "\n").toStdString()));

    const QString m = QStringLiteral(":CALC:MEAS1:");
    EXPECT_EQ(p.Query("SENS:SWE:MODE hold;:SENS:SWE:POIN 401;:SENS:FREQ:STOP 4e9;" + m + "PAR s21;" + m +
                      "TRAN:TIME:STAT 1;" + m + "TRAN:TIME:SCAL:AUTO:STAT 1;:INIT;*OPC?"),
              "1");
    // The marker's position is a time on the transformed trace.
    const auto peak = [&] {
        p.Send(m + "MARK1:FUNC:EXEC MAX");
        return std::make_pair(p.Query(m + "MARK1:X?").toDouble(), p.Query(m + "MARK1:Y?").toDouble());
    };
    const auto open = peak();
    EXPECT_NEAR(open.first, kDelay, 0.3 * kNs);

    p.Send(m + "FILT:GATE:TIME:STAR 3ns;" + m + "FILT:GATE:TIME:STOP 7ns;" + m + "FILT:GATE:TIME:STAT 1");
    const auto kept = peak();
    EXPECT_NEAR(kept.first, kDelay, 0.3 * kNs);
    EXPECT_NEAR(kept.second, open.second, 1.0) << "the gate around the delay lost the echo";

    // A gate elsewhere removes it. The position is seconds, written out: the
    // reader takes no exponent here.
    p.Send(m + "FILT:GATE:TIME:CENT 20ns;" + m + "FILT:GATE:TIME:SPAN 4ns");
    p.Send(m + "MARK2:STAT 1;" + m + "MARK2:X 0.000000005");
    EXPECT_LT(p.Query(m + "MARK2:Y?").toDouble(), open.second - 20.0) << "a gate elsewhere kept the echo";
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0") << p.NextError().toStdString();
    p.Finish();
}

} // namespace
