/*
 * Checks how the version checker builds its address, reads the answer and reports a newer release.
 * An environment variable points the checker at a local HTTP server, and Check runs one request
 * through the event loop and gathers the two flags and the broadcast count. A table of replies
 * covers comparison, odd text and failed answers. The remaining tests cover a refused connection,
 * unusable host settings and the web site address.
 */
#include "version_checker.h"

#include "local_http_server.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

const char* const kHostVariable = "TRACEBENCH_DOWNLOAD_HOST";

struct Outcome {
    bool newer = false;
    bool noConnection = true;
    int broadcasts = 0;
};

// Builds a checker asking host and runs events until its one reply was handled.
Outcome Check(const QString& host)
{
    // Set before the checker is built, so that the checker sees this host from the start.
    ScopedEnv env(kHostVariable, host.toUtf8());
    VersionChecker checker;
    QSignalSpy broadcasts(&checker, &VersionChecker::broadcastNewVersionAvailable);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns Outcome.
    EXPECT_TRUE(WaitForOneReply(checker));
    return Outcome{checker.NewerVersionAvailable(), checker.NoInternetConnection(), int(broadcasts.count())};
}

struct BodyCase {
    const char* name;
    QByteArray status;
    // A byte array because two rows contain a NUL and pass their length: "1.0.15", the NUL and
    // ".7.7" make 6 + 1 + 4 = 11 bytes.
    QByteArray body;
    bool newer;
    // False also for replies that arrive but cannot be used, such as "1.0" or an error page; the
    // no-connection flag then stays set.
    bool answered;
};

// Found by the test framework through the argument type, so a failing row is printed by name and
// not as raw bytes.
void PrintTo(const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parts are compared as numbers from left to right: 1.0.9 is older than 1.0.14 because 9 < 14,
// and 1.1.0 is newer although its last part is smaller. In "1.x.15" the x counts as 0, which gives
// 1.0.15.
class VersionAnswer : public ::testing::TestWithParam<BodyCase> {};

TEST_P(VersionAnswer, SetsFlagsAndBroadcastsOnlyForNewer)
{
    const BodyCase& c = GetParam();
    LocalHttpServer server(c.status, c.body);
    ASSERT_TRUE(server.Listening());
    const Outcome got = Check(server.HostAndPort());
    EXPECT_EQ(got.newer, c.newer);
    EXPECT_EQ(got.noConnection, !c.answered);
    EXPECT_EQ(got.broadcasts, c.newer ? 1 : 0);
    // Fatal, because front() below needs an entry; it also proves that one check sends one
    // request.
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests().front(), QByteArray("GET /kvdownloads/Versions/vna_version.txt HTTP/1.1"));
}

const QByteArray kOk = "200 OK";

// Becomes part of the test name, so row names must be unique and made of letters and digits.
std::string BodyCaseName(const ::testing::TestParamInfo<BodyCase>& row)
{
    return row.param.name;
}

// Ours is 1.0.14.
INSTANTIATE_TEST_SUITE_P(
    Bodies, VersionAnswer,
    ::testing::Values(BodyCase{"NewerPatch", kOk, "1.0.15", true, true},
                      BodyCase{"NewerMinorLowerPatch", kOk, "1.1.0", true, true},
                      BodyCase{"NewerMajor", kOk, "2.0.0", true, true},
                      BodyCase{"Equal", kOk, "1.0.14", false, true},
                      BodyCase{"OlderPatchComparedAsNumber", kOk, "1.0.9", false, true},
                      BodyCase{"OlderMajorHigherMinor", kOk, "0.9.99", false, true},
                      BodyCase{"TwoParts", kOk, "1.0", false, false},
                      BodyCase{"FourParts", kOk, "1.0.15.1", false, false},
                      BodyCase{"EmptyPartsDropped", kOk, "1..0.15", true, true},
                      BodyCase{"EmptyPartsAtEnds", kOk, ".1.0.15.", true, true},
                      BodyCase{"TrailingNewline", kOk, "1.0.15\n", true, true},
                      BodyCase{"TrailingCrLf", kOk, "1.0.15\r\n", true, true},
                      BodyCase{"NotANumberCountsAsZero", kOk, "1.x.15", true, true},
                      BodyCase{"TextEndsAtNul", kOk, QByteArray("1.0.15\0.7.7", 11), true, true},
                      BodyCase{"NulFirst", kOk, QByteArray("\0" "1.0.15", 7), false, false},
                      BodyCase{"EmptyBody", kOk, "", false, false},
                      BodyCase{"NotFoundPageOfThreeParts", "404 Not Found", "1.2.3", false, false},
                      BodyCase{"ServerErrorOfThreeParts", "500 Internal Server Error", "9.9.9", false, false},
                      BodyCase{"OversizedAnswer", kOk, "9.9.9" + QByteArray(8192, ' '), false, false}),
    BodyCaseName);

TEST(VersionCheck, RefusedConnectionLeavesItWaiting)
{
    const Outcome got = Check(LocalHttpServer::DeadHostAndPort());
    EXPECT_FALSE(got.newer);
    EXPECT_TRUE(got.noConnection);
    EXPECT_EQ(got.broadcasts, 0);
}

TEST(VersionCheck, HostSettingNamesOnlyHostAndPort)
{
    // A host with or without a numeric port is accepted. A path, a query, a user name or a port
    // that is not a number makes the whole setting unusable and yields an empty address.
    struct Row {
        const char* host;
        const char* url; // empty: no request is made
    } rows[] = {
        {"127.0.0.1:8080", "http://127.0.0.1:8080/kvdownloads/Versions/vna_version.txt"},
        {"downloads.example.org", "http://downloads.example.org/kvdownloads/Versions/vna_version.txt"},
        {"example.org/other?x=1", ""},
        {"user@example.org", ""},
        {"example.org:notaport", ""},
    };
    ScopedEnv env(kHostVariable, QByteArray());
    // The build's default never reaches a real host.
    EXPECT_TRUE(VersionChecker::VersionFileUrl().host().endsWith(QLatin1String(".invalid")));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.host);
        env.Set(r.host);
        EXPECT_EQ(VersionChecker::VersionFileUrl().toString(), QString::fromLatin1(r.url));
    }
}

TEST(VersionCheck, UnusableHostSendsNothing)
{
    ScopedEnv env(kHostVariable, "example.org/x");
    VersionChecker checker;
    QSignalSpy broadcasts(&checker, &VersionChecker::broadcastNewVersionAvailable);
    // With no request there is no reply to wait for, so pending events are run once and the
    // starting state must still hold.
    QCoreApplication::processEvents();
    EXPECT_TRUE(checker.NoInternetConnection());
    EXPECT_FALSE(checker.NewerVersionAvailable());
    EXPECT_EQ(broadcasts.count(), 0);
}

TEST(VersionCheck, WebSiteFromEnvironmentOnlyWhenAWebAddress)
{
    ScopedEnv env("TRACEBENCH_WEB_SITE", "http://127.0.0.1:9/ignored/path");
    // Scheme, host and port are kept, while the path from the setting is replaced by the page
    // asked for.
    EXPECT_EQ(MakerWebPage(QStringLiteral("/software/vna-software")).toString(),
              QStringLiteral("http://127.0.0.1:9/software/vna-software"));
    // A scheme other than a web one is refused and the built-in address is used instead.
    env.Set("javascript:alert(1)");
    EXPECT_TRUE(MakerWebSite().host().endsWith(QLatin1String(".invalid")));
    env.Set(QByteArray());
    EXPECT_TRUE(MakerWebSite().host().endsWith(QLatin1String(".invalid")));
    // The reply table is written around this number; when it changes, rows such as Equal and
    // NewerPatch must change with it.
    EXPECT_EQ(SoftwareVersion(), QStringLiteral("1.0.14"));
}

} // namespace
