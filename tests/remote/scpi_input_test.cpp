/*
 * Sends command text to a parser on one end of a loopback connection and compares the recorded
 * calls, queued errors, received replies and log entries with what is expected. Handlers run
 * inside SubmitInput, so calls and errors can be checked right after it, while replies are read
 * back through the socket. A table of lines runs twice, fed whole and one character at a time. The
 * tests after it cover state that outlives a single command: unread parameters, a failing handler,
 * the length cap, holds, nested input and socket changes.
 */
#include "scpi_fixture.h"

#include <stdexcept>

namespace {

// One input and its expected outcome. Calls are {id, suffixes, parameters}, where suffix -1 stands
// for a numbered node written without a number. An empty `logged` means the log is not compared,
// not that it must be empty.
struct LineCase {
    const char* name;
    const char* input;
    std::vector<Call> calls;
    std::vector<Queued> errors;
    const char* sent;
    std::vector<Logged> logged;
};

enum class Feed { Whole, CharByChar };

class ScpiLines : public ScpiFixture, public ::testing::WithParamInterface<Feed> {};

TEST_P(ScpiLines, WhatTheHandlerSeesAndTheClientReceives)
{
    // Ids here are 1 for *IDN?, 2 for *OPC?, 3 for *RST and 4 for :SYST:ERR:COUN?. A command that
    // answers nothing leaves an empty field only once a reply precedes it: `*OPC?;*RST` sends "1;"
    // but `*RST;*OPC?` sends "1". A blank piece is matched against the path of the command before
    // it: after CONF:CHAN2:STAT? it means CONF:CHAN and gives id 26, while at the start of a line
    // there is no path and it queues -4.
    const LineCase cases[] = {
        {"line feed", "*IDN?\n", {{1, {}, {}}}, {}, "ID\n", {{"*IDN?", false}, {"ID", true}}},
        {"carriage return", "*IDN?\r\n", {{1, {}, {}}}, {}, "ID\n", {{"*IDN?", false}, {"ID", true}}},
        {"partial line held", "*IDN?", {}, {}, "", {}},
        {"empty line", "\n", {}, {}, "", {{"", false}}},
        {"semicolons only", ";;\n", {}, {}, "", {{";;", false}}},
        {"empty reply between two",
         ":SYST:ERR:COUN?;*RST;*OPC?\n",
         {{4, {}, {}}, {3, {}, {}}, {2, {}, {}}},
         {},
         "0;;1\n",
         {{":SYST:ERR:COUN?;*RST;*OPC?", false}, {"0;;1", true}}},
        {"empty reply first", "*RST;*OPC?\n", {{3, {}, {}}, {2, {}, {}}}, {}, "1\n", {}},
        {"empty reply last", "*OPC?;*RST\n", {{2, {}, {}}, {3, {}, {}}}, {}, "1;\n", {}},
        {"two replies", "*OPC?;*IDN?\n", {{2, {}, {}}, {1, {}, {}}}, {}, "1;ID\n", {}},
        {"blank piece in the middle",
         "CONF:CHAN2:STAT?; ;*OPC?\n",
         {{27, {2}, {}}, {26, {-1}, {}}, {2, {}, {}}},
         {},
         "on;;1\n",
         {}},
        {"blank piece at the start", " ;*OPC?\n", {{2, {}, {}}}, {{-4, ""}}, "1\n", {}},
        {"tab after the header", "SENS:FREQ:STAR\t1e9\n", {}, {{-4, "SENS:FREQ:STAR\t1e9"}}, "", {}},
        {"blanks inside the parameters",
         "  SENS:FREQ:STAR  1 GHz  \n",
         {{251, {-1}, {"1 GHz"}}},
         {},
         "",
         {{"  SENS:FREQ:STAR  1 GHz  ", false}}},
        {"trailing comma", "SENS:FREQ:STAR 1,\n", {{251, {-1}, {"1", ""}}}, {}, "", {}},
        {"empty parameter", "SENS:FREQ:STAR 1,,2\n", {{251, {-1}, {"1", "", "2"}}}, {}, "", {}},
        {"comma in a quoted name",
         ":SYST:IMAG:SAV \"a,b.png\"\n",
         {{8, {}, {"\"a", "b.png\""}}},
         {},
         "",
         {}},
        {"relative after a matched header",
         "SENS2:FREQ:STAR 1e9;STOP 2e9\n",
         {{251, {2}, {"1e9"}}, {253, {-1}, {"2e9"}}},
         {},
         "",
         {}},
        {"relative after an unmatched header",
         "SENS:FREQ:STAR 1;BOGUS 3;STOP 2\n",
         {{251, {-1}, {"1"}}, {253, {-1}, {"2"}}},
         {{-4, "BOGUS 3"}},
         "",
         {}},
        {"unmatched header from the root",
         "SENS:FREQ:STAR 1;:BOGUS;STOP 2\n",
         {{251, {-1}, {"1"}}},
         {{-4, ":BOGUS"}, {-4, "STOP 2"}},
         "",
         {}},
        {"path reset by a colon",
         "SENS2:FREQ:STAR 1e9;:SENS2:FREQ:STOP 2e9\n",
         {{251, {2}, {"1e9"}}, {253, {2}, {"2e9"}}},
         {},
         "",
         {}},
        {"path reset by a common command",
         "SENS:FREQ:STAR 1;*RST;STOP 2\n",
         {{251, {-1}, {"1"}}, {3, {}, {}}},
         {{-4, "STOP 2"}},
         "",
         {}},
        {"each line starts at the root",
         "SENS:FREQ:STAR 1\nSTOP 2\n",
         {{251, {-1}, {"1"}}},
         {{-4, "STOP 2"}},
         "",
         {}},
        {"unmatched header replies empty",
         "*OPC?;BOGUS;*OPC?\n",
         {{2, {}, {}}, {2, {}, {}}},
         {{-4, "BOGUS"}},
         "1;;1\n",
         {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        log.entries.clear();
        ErrorQueue::Global()->Clear();
        const QString input = QString::fromLatin1(c.input);
        if (GetParam() == Feed::Whole) {
            scpi.SubmitInput(input);
        } else {
            // The parser must keep the unfinished line between calls and end with the same result
            // as for the whole text.
            for (QChar ch : input)
                scpi.SubmitInput(QString(ch));
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(Errors(), c.errors);
        EXPECT_EQ(link.Received(), QByteArray(c.sent));
        if (!c.logged.empty()) {
            EXPECT_EQ(log.entries, c.logged);
        }
        // A line left partial must not leak into the next case.
        scpi.SubmitInput(QStringLiteral("\n"));
        // The line feed above completes the `*IDN?` of the partial case, which then runs and
        // answers; that reply and any error from the flush are discarded here.
        ErrorQueue::Global()->Clear();
        link.Received();
    }
}

std::string FeedName(const ::testing::TestParamInfo<Feed>& p)
{
    return p.param == Feed::Whole ? "Whole" : "CharByChar";
}

INSTANTIATE_TEST_SUITE_P(Feeds, ScpiLines, ::testing::Values(Feed::Whole, Feed::CharByChar), FeedName);

using ScpiInput = ScpiFixture;

TEST_F(ScpiInput, UnreadParametersAreDropped)
{
    scpi.SetCallbackFunction([this](Scpi* s) {
        if (s->commandId == SCPI_SENS_FREQ_STAR)
            return; // reads nothing
        Record(s);
    });
    // The handler leaves 1 and 2 unread, yet STOP must be recorded without parameters. STOP is
    // still resolved below SENS:FREQ, giving id 253.
    scpi.SubmitInput(QStringLiteral("SENS:FREQ:STAR 1,2;STOP\n"));
    EXPECT_EQ(calls, (std::vector<Call>{{253, {-1}, {}}}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ScpiInput, ThrowingHandlerAbandonsTheLineAndItsReplies)
{
    // Record stores the call and submits the reply before onCall runs, so *RST is still counted
    // and the 1 from *OPC? is already pending at the throw. The rest of that line is skipped and
    // the 1 is never sent; the second line runs normally.
    onCall = [](Scpi*, const Call& c) {
        if (c.id == SCPI_RST)
            throw std::runtime_error("handler failed");
    };
    scpi.SubmitInput(QStringLiteral("*OPC?;*RST;*IDN?\n*IDN?\n"));
    EXPECT_EQ(calls, (std::vector<Call>{{2, {}, {}}, {3, {}, {}}, {1, {}, {}}}));
    EXPECT_EQ(link.Received(), QByteArray("ID\n"));
}

TEST_F(ScpiInput, MissingHandlerIsAbsorbed)
{
    scpi.SetCallbackFunction(nullptr);
    // Without a handler this line sends nothing at all, not even a separator, so the client first
    // sees the later ID.
    scpi.SubmitInput(QStringLiteral("*OPC?;*IDN?\n"));
    scpi.SetCallbackFunction([this](Scpi* s) { Record(s); });
    scpi.SubmitInput(QStringLiteral("*IDN?\n"));
    EXPECT_EQ(calls, (std::vector<Call>{{1, {}, {}}}));
    EXPECT_EQ(link.Received(), QByteArray("ID\n"));
}

TEST_F(ScpiInput, OverlongLineRunsNothingAndReportsOnce)
{
    const int MiB = 1024 * 1024;
    // 17 MiB of commands, the last one beyond the cap, fed in 1 MiB pieces.
    QString line;
    // The spare 16 is exact: 17 MiB is 17825792, which leaves 2 when divided by 6, so the last
    // `*IDN?;` overshoots by 4, and the tail appended below adds 12.
    line.reserve(17 * MiB + 16);
    while (line.size() < 17 * MiB)
        line += QStringLiteral("*IDN?;");
    line += QStringLiteral("*OPC?\n*IDN?\n");
    for (int from = 0; from < line.size(); from += MiB)
        scpi.SubmitInput(line.mid(from, MiB));

    // Only the command after the line feed runs. The overlong line queues a single -2 although it
    // arrives over many calls, and it never reaches the log.
    EXPECT_EQ(calls, (std::vector<Call>{{1, {}, {}}}));
    EXPECT_EQ(Errors(), (std::vector<Queued>{{-2, "Line too long"}}));
    EXPECT_EQ(link.Received(), QByteArray("ID\n"));
    EXPECT_EQ(log.entries, (std::vector<Logged>{{"*IDN?", false}, {"ID", true}}));
}

TEST_F(ScpiInput, LogThatDropsEntriesIsOfferedNoneAndRepliesStillGoOut)
{
    log.accepting = false;
    scpi.SubmitInput(QStringLiteral("*IDN?\n"));
    log.accepting = true;
    scpi.SubmitInput(QStringLiteral("*OPC?\n"));
    EXPECT_EQ(link.Received(), QByteArray("ID\n1\n"));
    EXPECT_EQ(log.entries, (std::vector<Logged>{{"*OPC?", false}, {"1", true}}));
}

TEST_F(ScpiInput, LineAtTheCapRuns)
{
    // Blanks plus the five characters of `*IDN?` make exactly kMaxLineLength. The carriage return
    // added later comes on top of that and must not count, or the line would be refused.
    QString line(Scpi::kMaxLineLength - 5, QLatin1Char(' '));
    line += QStringLiteral("*IDN?");
    scpi.SubmitInput(line.left(100));
    scpi.SubmitInput(line.mid(100) + QStringLiteral("\r\n"));
    EXPECT_EQ(calls, (std::vector<Call>{{1, {}, {}}}));
    EXPECT_TRUE(Errors().empty());
}

// Text fed while a handler runs (as from a nested event loop) waits until
// the current line is done, and nothing of it is lost.
TEST_F(ScpiInput, InputDuringAHandlerRunsAfterTheLine)
{
    bool fed = false;
    onCall = [&](Scpi* s, const Call& c) {
        if (c.id == SCPI_OPC_Q && !fed) {
            fed = true;
            // One complete line and the start of another. The complete one waits for *RST, giving
            // the order 2, 3, 1; the start is kept until `?` and a line feed turn it into id 4.
            s->SubmitInput(QStringLiteral("*IDN?\n:SYST:ERR:COUN"));
        }
    };
    scpi.SubmitInput(QStringLiteral("*OPC?;*RST\n"));
    EXPECT_EQ(calls, (std::vector<Call>{{2, {}, {}}, {3, {}, {}}, {1, {}, {}}}));
    scpi.SubmitInput(QStringLiteral("?\n"));
    EXPECT_EQ(calls, (std::vector<Call>{{2, {}, {}}, {3, {}, {}}, {1, {}, {}}, {4, {}, {}}}));
    EXPECT_EQ(link.Received(), QByteArray("1;\nID\n0\n"));
}

TEST_F(ScpiInput, HeldInputRunsWhenTheLastHoldEnds)
{
    // Holds are counted: the first ReleaseInput runs nothing, the second runs both complete lines.
    // The trailing `*I` stays buffered until `DN?` finishes it, hence the third reply.
    scpi.HoldInput();
    scpi.HoldInput();
    scpi.SubmitInput(QStringLiteral("*IDN?\n*OPC?\n*I"));
    scpi.ReleaseInput();
    EXPECT_TRUE(calls.empty());
    scpi.ReleaseInput();
    EXPECT_EQ(calls, (std::vector<Call>{{1, {}, {}}, {2, {}, {}}}));
    scpi.SubmitInput(QStringLiteral("DN?\n"));
    EXPECT_EQ(link.Received(), QByteArray("ID\n1\nID\n"));
}

// A new client never reads the reply of a line the previous one sent, nor
// has its text joined to the previous client's partial line.
TEST_F(ScpiInput, SocketChangeDropsTheOldClientsReplyAndText)
{
    LoopbackPair second;
    onCall = [&](Scpi* s, const Call& c) {
        // The call count limits the switch to the first *OPC?; the second client's own *OPC? is
        // the third call.
        if (c.id == SCPI_OPC_Q && calls.size() == 1) {
            // Text still waiting when the socket changes is dropped: this *IDN? never runs, and
            // `*ID` is not joined to the later `N?`, which therefore fails with -4. The line
            // already running goes on to its own *IDN?, but its replies reach neither client.
            s->SubmitInput(QStringLiteral("*IDN?\n*ID"));
            s->SetSocket(second.serverSide.get());
        }
    };
    scpi.SubmitInput(QStringLiteral("*OPC?;*IDN?\n"));
    EXPECT_EQ(calls, (std::vector<Call>{{2, {}, {}}, {1, {}, {}}}));
    scpi.SubmitInput(QStringLiteral("N?\n*OPC?\n"));
    EXPECT_EQ(calls, (std::vector<Call>{{2, {}, {}}, {1, {}, {}}, {2, {}, {}}}));
    EXPECT_EQ(Errors(), (std::vector<Queued>{{-4, "N?"}}));
    EXPECT_EQ(link.Received(), QByteArray());
    EXPECT_EQ(second.Received(), QByteArray("1\n"));
}

TEST_F(ScpiInput, NoSocketDropsReplies)
{
    // The line is still logged as input, but its reply is neither logged nor kept for the socket
    // set afterwards.
    scpi.SetSocket(nullptr);
    scpi.SubmitInput(QStringLiteral("*IDN?\n"));
    scpi.SetSocket(link.serverSide.get());
    scpi.SubmitInput(QStringLiteral("*OPC?\n"));
    EXPECT_EQ(link.Received(), QByteArray("1\n"));
    EXPECT_EQ(log.entries, (std::vector<Logged>{{"*IDN?", false}, {"*OPC?", false}, {"1", true}}));
}

} // namespace
