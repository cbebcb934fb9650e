// The common, system, sweep and source commands on the running program:
// instruments found, connected and dropped, the wait behind "*OPC?" on a
// real-time sweep (also over all channels), screenshots and preferences
// through the commands, a decimal-comma locale, and a pyvisa-py script as a
// laboratory would run it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "connection_switch.h"
#include "scpi_program.h"

namespace {

using scpitest::Options;
using scpitest::Program;

TEST(ScpiCommands, InstrumentsFoundConnectedAndDropped)
{
    Program p;
    Options o;
    o.devices = QStringLiteral("10000001,firmware=263;10000002,firmware=300");
    p.Start(o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(p.Query("SYST:DEV:CURR?"), "10000001");
    EXPECT_EQ(p.Query("SYST:DEV:COUN?"), "0");
    EXPECT_EQ(p.Query("SYST:DEV:LIST?;*OPC?"), "1");
    EXPECT_EQ(p.Query("SYST:DEV:CON? 10000002"), "0");
    EXPECT_EQ(p.NextError(), "-6,Invalid operation;Device already open");
    EXPECT_EQ(p.NextError(), "-6,Invalid operation;Device already connected");

    EXPECT_EQ(p.Query("SYST:DEV:DISC?"), "1");
    EXPECT_EQ(p.Query("SYST:DEV:ACT?"), "0");
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,,,");
    EXPECT_EQ(p.Query("SYST:DEV:CURR?"), "0");
    EXPECT_EQ(p.Query("SYST:DEV:COUN?"), "2");
    EXPECT_EQ(p.Query("SYST:DEV:LIST?"), "10000001,10000002");
    EXPECT_EQ(p.Query("INIT;*OPC?"), "1") << "no instrument: the wait ends at once";
    EXPECT_EQ(p.Query("SYST:DEV:CON? 99"), "0");
    EXPECT_EQ(p.Query("SYST:DEV:CON?;*OPC?"), "1");
    EXPECT_EQ(p.NextError(), "-6,Invalid operation;Device not found");
    EXPECT_EQ(p.NextError(), "-3,Too few parameters;Expected parameter");

    EXPECT_EQ(p.Query("SYST:DEV:CON? 10000002"), "1");
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,KV7100,10000002,300");
    EXPECT_EQ(p.Query("SYST:DEV:CURR?"), "10000002");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
    p.Finish();
}

TEST(ScpiCommands, OpcWaitsForTheSweepAsleepAndAnswersLaterInputInOrder)
{
    Program p;
    Options o;
    o.devices = QStringLiteral("10000001,firmware=263");
    o.realTime = true;
    o.expectEmptyQueue = false;
    p.Start(o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Sent while the slowed start-up connect runs: held until it is done.
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,KV7100,10000001,263");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
    // A sweep of some seconds.
    EXPECT_EQ(p.Query("SENS:SWE:MODE hold;:SENS:SWE:POIN 2001;:SENS:BAND 1 kHz;*OPC?"), "1");

    const double cpuBefore = p.MainThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    p.Send("INIT;*OPC?");
    QThread::msleep(300);
    p.Send("SYST:VER?");
    p.client().SendRaw("*ID");
    QThread::msleep(100);
    p.client().SendRaw("N?\n");
    EXPECT_EQ(p.client().ReadLine(), "1");
    const double waited = wall.elapsed() / 1000.0;
    const double cpu = p.MainThreadCpuSeconds() - cpuBefore;
    EXPECT_EQ(p.client().ReadLine(), "1.0.14");
    EXPECT_EQ(p.client().ReadLine(), "Kelvane,KV7100,10000001,263");
    EXPECT_GT(waited, 1.0) << "the sweep was not waited for";
    EXPECT_LT(cpu, waited * 0.5) << "the wait spins: " << cpu << " s of CPU in " << waited << " s";
    EXPECT_EQ(p.Query("SENS:SWE:MODE?"), "hold");

    // The waiting client leaves; the next one never reads the old "1".
    p.Send("INIT;*OPC?");
    QThread::msleep(200);
    p.Reconnect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(p.Query("SYST:VER?"), "1.0.14");
    EXPECT_EQ(p.Query("*OPC?"), "1");
    // After a disconnect the wait ends at once.
    EXPECT_EQ(p.Query("SYST:DEV:DISC?"), "1");
    EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
    p.Finish();
}

TEST(ScpiCommands, ImagePrintAndThePreferenceThroughCommands)
{
    Program p;
    p.Start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString shot = p.Home() + "/shot.png";
    EXPECT_EQ(p.Query("SYST:IMAG:SAV \"" + shot + "\";*OPC?"), "1");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
    const QImage img(shot);
    ASSERT_FALSE(img.isNull());
    EXPECT_GT(img.width(), 400);
    EXPECT_GT(img.height(), 300);
    bool oneColour = true;
    for (int y = 0; oneColour && y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            if (img.pixel(x, y) != img.pixel(0, 0)) {
                oneColour = false;
                break;
            }
    EXPECT_FALSE(oneColour);
    EXPECT_EQ(p.Query("SYST:IMAG:SAV \"/proc/shot.png\";*OPC?"), "1");
    EXPECT_EQ(p.NextError(), "-101,Unable to save file;Unable to save image file");
    // No printer here: it returns at once and tells so.
    EXPECT_EQ(p.Query("SYST:PRIN;*OPC?"), "1");
    EXPECT_TRUE(p.NextError().startsWith("-101,")) << "the print failure is queued";

    EXPECT_EQ(p.Query("SYST:PREF:FCAL 0;:SYST:PREF:FCAL:STAT?"), "0");
    p.Finish();
    QFile prefs(p.PreferencesPath());
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(prefs.readAll().contains("UseFactoryCal=false"));
}

TEST(ScpiCommands, RepliesKeepThePointUnderADecimalCommaLocale)
{
    Program p;
    Options o;
    o.decimalComma = true;
    p.Start(o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(p.Query("SENS:FREQ:STAR 1.5 GHz;:SENS:FREQ:STAR?"), "1.5e+09");
    EXPECT_EQ(p.Query("SOUR:POW -12.5;:SOUR:POW?"), "-12.5");
    EXPECT_EQ(p.Query("SENS:CORR:RVEL:COAX 0.66;COAX?"), "0.66");
    p.Finish();
}

TEST(ScpiCommands, APyvisaScriptDrivesTheProgram)
{
    Program p;
    Options o;
    o.devices = QStringLiteral("10000001");
    p.Start(o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // A two-port whose values change across the band, between the ports,
    // with one narrow peak of |S21| (at 3 GHz) for the script's marker
    // search, steep enough that no measuring error moves it a point.
    const QString device = p.Home() + "/device.s2p";
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("! S11 S21 S12 S22\n"
               "# Hz S RI R 50\n"
               "1e6 0.2 0.1 0.5 -0.3 0.4 0.35 -0.1 0.25\n"
               "2.99e9 0.1 0.15 0.2 0.1 0.35 0.2 0.05 0.2\n"
               "3e9 0.1 0.15 0.9 0.3 0.35 0.2 0.05 0.2\n"
               "3.01e9 0.1 0.15 0.2 0.1 0.35 0.2 0.05 0.2\n"
               "50e9 -0.3 0.2 -0.2 -0.6 0.1 -0.45 0.3 -0.05\n");
    file.close();
    ASSERT_TRUE(kvemu::WriteConnectionFile(p.ConnectionFile(), "between = " + device.toStdString() + "\n"));
    p.Release();
    QProcess script;
    // A setup whose traces measure both directions.
    const QString setup = testenv::DataDir() + "/state/three_plots.ini";
    script.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TB_E2E_SOURCE_DIR "/pyvisa_client.py"),
                                                      QString::number(p.Port()), p.Home(), device, setup});
    ASSERT_TRUE(script.waitForFinished(scpitest::kHangGuardMs));
    // A failed check leaves the program running: the fixture ends it.
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString()
                                    << script.readAllStandardOutput().toStdString();
    p.ExpectEndsWithZero();
}

// With the trigger scope on all channels the wait covers each enabled
// channel: the second, slower sweep is over when "1" comes.
TEST(ScpiCommands, OpcWithScopeAllWaitsForEveryChannel)
{
    Program p;
    Options o;
    o.devices = QStringLiteral("10000001");
    o.realTime = true;
    o.expectEmptyQueue = false;
    p.Start(o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(p.Query("SENS:SWE:MODE hold;:SENS:SWE:POIN 11;:SENS2:SWE:POIN 401;:SENS2:BAND 1 kHz;*OPC?"), "1");
    EXPECT_EQ(p.Query("CONF:CHAN2 1;:TRIG:SCOP all;*OPC?"), "1");
    EXPECT_EQ(p.Query("INIT;*OPC?"), "1");
    EXPECT_EQ(p.Query("SENS1:SWE:MODE?;:SENS2:SWE:MODE?"), "hold;hold");
    p.Finish();
}

} // namespace
