// Remote control of the real program: the server's one client, the first-line
// screen against web pages, the input paths, and the common and system
// commands, over TCP on the emulator.
#include <gtest/gtest.h>

#include <QFile>

#include "scpi_program.h"

namespace {

using scpitest::Client;
using scpitest::Options;
using scpitest::Program;

const QString kEmptyQueue = QStringLiteral("0,No Error;");

TEST(ScpiServer, IdentityVersionAndErrorQueueWithoutAnInstrument)
{
    Program p;
    p.Start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,,,");
    EXPECT_EQ(p.Query("SYST:VER?"), "1.0.14");
    EXPECT_EQ(p.Query("SYST:DEV:CURR?"), "0");
    EXPECT_EQ(p.Query("SYST:DEV:ACT?"), "0");
    EXPECT_EQ(p.Query("*OPC?"), "1");

    // An unknown header is queued with its parameters; the count, the next
    // error with and without its optional node, then an empty queue.
    p.Send("FOO:BAR 1,\"x\"");
    p.Send("SYST:DEV:CON?");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "2");
    EXPECT_EQ(p.Query("SYST:ERR:NEXT?"), "-4,Undefined header;FOO:BAR 1,\"x\"");
    EXPECT_EQ(p.Query("SYST:ERR?"), "-3,Too few parameters;Expected parameter");
    EXPECT_EQ(p.Query("SYST:ERR?"), kEmptyQueue);
    p.Send("FOO");
    p.Send("SYST:ERR:CLEA");
    EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
    p.Finish();
}

TEST(ScpiServer, IdentityOfTheEmulatedInstrumentAndOfADemoFreeStart)
{
    Program p;
    Options o;
    o.devices = QStringLiteral("10000001,firmware=263");
    p.Start(o);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,KV7100,10000001,263");
    EXPECT_EQ(p.Query("SYST:DEV:CURR?"), "10000001");
    EXPECT_EQ(p.Query("SYST:DEV:ACT?"), "1");
    p.Finish();
    // The emulator was loaded, not the system's library.
    EXPECT_TRUE(QFile::exists(p.EmulatorLog()));
}

TEST(ScpiServer, OneClientAtATimeAndANewOneAfterTheFirstLeaves)
{
    Program p;
    p.Start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // A second client finds nothing listening while the first is attached.
    Client second;
    EXPECT_FALSE(second.Connect(p.Port(), 500));
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,,,");
    p.Reconnect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(p.Query("*IDN?"), "Kelvane,,,");
    // Loopback only, and only the one address.
    Client other;
    EXPECT_FALSE(other.Connect(p.Port(), 500, QStringLiteral("127.0.0.2")));
    p.Finish();
}

TEST(ScpiServer, AWebPagesRequestIsDroppedUnrunAndTheNextClientServed)
{
    const QString state = QStringLiteral("state.ini");
    for (const char* first : {"POST / HTTP/1.1", "Host: 127.0.0.1:5026"}) {
        SCOPED_TRACE(first);
        Program p;
        p.Start();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        p.Reconnect(); // the checked client leaves; the attack comes first
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const QString target = p.Home() + "/" + state;
        p.client().SendRaw(QByteArray(first) + "\r\nContent-Type: text/plain\r\n\r\nSYST:PREF:FCAL 0\n" +
                           "SYST:PRES:SAVE \"" + target.toUtf8() + "\"\nSYST:IMAG:SAV \"" +
                           target.toUtf8() + ".png\"\n");
        EXPECT_TRUE(p.client().WaitClosed());
        p.Reconnect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(p.Query("SYST:ERR:COUN?"), "0");
        EXPECT_EQ(p.Query("SYST:PREF:FCAL?"), "1");
        EXPECT_FALSE(QFile::exists(target + ".png"));
        EXPECT_FALSE(QFile::exists(target));
        // Only the first line is screened: later text holding "HTTP/" is a command.
        p.Send("HTTP/1.1 200");
        EXPECT_EQ(p.NextError(), "-4,Undefined header;HTTP/1.1 200");
        p.Finish();
    }
}

TEST(ScpiServer, InputByteByByteWithANulAndASplitCharacter)
{
    Program p;
    p.Start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (char c : QByteArray("*IDN?\n"))
        p.client().SendRaw(QByteArray(1, c));
    EXPECT_EQ(p.client().ReadLine(), "Kelvane,,,");
    // The NUL and the rest of that read are dropped, its line feed too: the
    // line completes with the next read.
    p.client().SendRaw(QByteArray("SYST:VER?\0junk\n", 15));
    p.client().Socket().waitForReadyRead(300);
    EXPECT_FALSE(p.client().Socket().canReadLine());
    p.client().SendRaw("\n");
    EXPECT_EQ(p.client().ReadLine(), "1.0.14");
    // An unknown command naming "Ä" whose two bytes come in two reads.
    const QByteArray text = QStringLiteral("X\u00c4Y\n").toUtf8();
    p.client().SendRaw(text.left(2));
    QThread::msleep(200);
    p.client().SendRaw(text.mid(2));
    EXPECT_EQ(p.NextError(), QStringLiteral("-4,Undefined header;X\u00c4Y"));
    p.Finish();
}

TEST(ScpiServer, CloseEndsWithZeroAndSendsNothing)
{
    Program p;
    p.Start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    p.Send("*IDN?;SYST:CLOS");
    p.ExpectEndsWithZero();
    EXPECT_TRUE(p.client().ReadLine(1000).isNull());
}

} // namespace
