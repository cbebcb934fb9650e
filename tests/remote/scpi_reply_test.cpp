/*
 * Checks the exact bytes a client receives for each kind of reply value. Sent queues values on a
 * Scpi object, commits and flushes the reply, then reads the other end of a loopback connection.
 * The tests are parameterised by number locale, and the expected bytes are the same for each.
 */
#include "number_locale.h"
#include "scpi_fixture.h"

#include <cmath>
#include <limits>

namespace {

// The byte-exact reply forms, the same under a decimal-comma locale.
class ScpiReplies : public NumberLocaleTest {
protected:
    // One command's reply as the client receives it.
    QByteArray Sent(const std::function<void(Scpi&)>& add)
    {
        add(m_scpi);
        // Values submitted before this call form one reply, joined by commas and ended by one
        // newline.
        m_scpi.CommitReply();
        m_scpi.FlushReply();
        return m_link.Received();
    }

    void SetUp() override
    {
        // The base class sets up first, before the socket is attached.
        NumberLocaleTest::SetUp();
        m_scpi.SetSocket(m_link.serverSide.get());
    }

    // Declared before m_scpi so that it is destroyed after it: m_scpi holds a plain pointer to a
    // socket the link owns.
    LoopbackPair m_link;
    Scpi m_scpi;
};
TB_INSTANTIATE_NUMBER_LOCALES(ScpiReplies);

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Single doubles keep more digits than list elements: 1/3 has 16 here and 10 in Lists. Negative
// zero loses its sign here but keeps it there.
TEST_P(ScpiReplies, SingleValues)
{
    const struct {
        double value;
        const char* sent;
    } doubles[] = {
        {0.1, "0.1\n"},       {0.5, "0.5\n"},         {1000, "1000\n"},        {4e7, "4e+07\n"},
        {-0.0, "0\n"},        {1e-5, "1e-05\n"},      {-2.5, "-2.5\n"},        {123456789.125, "123456789.125\n"},
        {1.0 / 3, "0.3333333333333333\n"},            {1e300, "1e+300\n"},     {kNaN, "nan\n"},
        {-kInf, "-inf\n"},
    };
    for (const auto& c : doubles)
        EXPECT_EQ(Sent([&](Scpi& s) { s.SubmitReply(c.value); }), QByteArray(c.sent)) << c.value;

    EXPECT_EQ(Sent([](Scpi& s) { s.SubmitReply(-42); }), QByteArray("-42\n"));
    EXPECT_EQ(Sent([](Scpi& s) {
                  s.SubmitReply(true);
                  s.SubmitReply(false);
              }),
              QByteArray("1,0\n"));
    EXPECT_EQ(Sent([](Scpi& s) {
                  s.SubmitReply("a;b");
                  s.SubmitReply(QString());
                  s.SubmitReply(QStringLiteral("\u00b5s"));
              }),
              QByteArray("a;b,,\xc2\xb5s\n"));
    // An empty first value gets no separator after it.
    EXPECT_EQ(Sent([](Scpi& s) {
                  s.SubmitReply(QString());
                  s.SubmitReply(QStringLiteral("x"));
              }),
              QByteArray("x\n"));
}

TEST_P(ScpiReplies, Lists)
{
    const QVector<double> values{0.1, 4e10, -0.0, 1.0 / 3, 1e-5, 1234567890123.0, kNaN, kInf, 0.5};
    const QByteArray text("0.1,4e+10,-0,0.3333333333,1e-05,1.23456789e+12,nan,inf,0.5");
    EXPECT_EQ(Sent([&](Scpi& s) { s.SubmitReply(values); }), text + "\n");
    // An empty list sends nothing, not even a newline.
    EXPECT_EQ(Sent([](Scpi& s) { s.SubmitReply(QVector<double>{}); }), QByteArray());

    // Two lists are interleaved pair by pair; lists of unequal length, as below, send nothing.
    EXPECT_EQ(Sent([](Scpi& s) { s.SubmitReply(QVector<double>{1e9, 2e9}, QVector<double>{-0.5, 0.25}); }),
              QByteArray("1000000000,-0.5,2000000000,0.25\n"));
    EXPECT_EQ(Sent([](Scpi& s) { s.SubmitReply(QVector<double>{1, 2}, QVector<double>{3}); }), QByteArray());

    EXPECT_EQ(Sent([](Scpi& s) {
                  s.SubmitReply(QVector<std::complex<double>>{{0.5, -0.25}, {1e-12, 3.0}});
              }),
              QByteArray("0.5,-0.25,1e-12,3\n"));
}

} // namespace
