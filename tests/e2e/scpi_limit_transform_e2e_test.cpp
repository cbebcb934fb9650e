// Limit tests of the running program on the emulator: the pass flag follows
// what is connected at the port from one single sweep to the next.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "connection_switch.h"
#include "scpi_program.h"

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

} // namespace
