/*
 * Feeds command text into a Scpi object and checks what its parameter readers make of it. The
 * fixture's Read runs one reader inside the command callback, then collects the parameters the
 * reader did not take. RunNumbers and RunCases drive that over tables and compare the return
 * value, the output variable, the queued errors and the leftovers for each row. The error queue is
 * global to the process, so the fixture empties it around each test, and Errors() empties it again
 * after each look.
 */
#include "scpi_fixture.h"

#include <cmath>
#include <limits>

namespace {

// Runs a reader on the parameters of one command, as the handler would.
class ScpiReaders : public ::testing::Test {
protected:
    // Entries left by an earlier test would otherwise show up in this test's first Errors() call.
    void SetUp() override { ErrorQueue::Global()->Clear(); }
    void TearDown() override { ErrorQueue::Global()->Clear(); }

    // Returns the reader's result; `left` receives the parameters it left.
    bool Read(const char* parameterText, const std::function<bool(Scpi*)>& reader)
    {
        // Stays false if the callback does not run; `left` would then still hold the list from the
        // previous Read.
        bool result = false;
        // The callback refers to locals of this call and stays installed after Read returns, so
        // set a new one before any further Input on m_scpi, as each Read and the Suffixes test do.
        m_scpi.SetCallbackFunction([&](Scpi* s) {
            result = reader(s);
            // GetParameters also empties the list, so it has to come after the reader has had its
            // turn.
            left = s->GetParameters();
        });
        // Decoding as UTF-8 turns the bytes c2 b5 of a Blocks row into one character, and that row
        // still expects two bytes back from the reader.
        m_scpi.Input(QStringLiteral(":SYST:PREF:FCAL ") + QString::fromUtf8(parameterText));
        return result;
    }

    static std::vector<Queued> Errors()
    {
        std::vector<Queued> out;
        for (const SystemError& e : ErrorQueue::Global()->Snapshot())
            out.push_back({e.code, e.message});
        // Taking the snapshot does not empty the queue; without this, the next row would be
        // compared with this row's errors as well.
        ErrorQueue::Global()->Clear();
        return out;
    }

    enum class DoubleReader { Double, Finite, Freq, Time };

    // A row holds no expected error, because RunNumbers derives it from `ok` and `text`.
    struct NumberCase {
        const char* text;
        bool ok;
        // On a failing row, 42 means the reader left the variable alone and 0 means it overwrote
        // it.
        double out; // initial 42
        QStringList left;
    };

    // Runs each row through the chosen reader; `badText` is the message expected with code -2 when
    // a parameter is present but unreadable.
    void RunNumbers(DoubleReader reader, const char* badText, const std::vector<NumberCase>& cases)
    {
        for (const NumberCase& c : cases) {
            SCOPED_TRACE(c.text);
            double out = 42;
            const bool ok = Read(c.text, [&](Scpi* s) {
                switch (reader) {
                case DoubleReader::Double:
                    return s->GetNextParameterDouble(out);
                case DoubleReader::Finite:
                    return s->GetNextParameterFiniteDouble(out);
                case DoubleReader::Freq:
                    return s->GetNextParameterFreq(out);
                case DoubleReader::Time:
                    return s->GetNextParameterTime(out);
                }
                return false;
            });
            EXPECT_EQ(ok, c.ok);
            // NaN compares unequal even to itself, so it needs its own check. The other branch
            // tolerates a few units in the last place, which scaled values such as 0.01us need.
            if (std::isnan(c.out)) {
                EXPECT_TRUE(std::isnan(out)) << out;
            } else {
                EXPECT_DOUBLE_EQ(out, c.out);
            }
            std::vector<Queued> expected;
            // An empty text means the parameter is missing, which gives -3; any other refused text
            // gives -2. A successful row expects an empty queue.
            if (!c.ok)
                expected.push_back(*c.text ? Queued{-2, QString::fromLatin1(badText)}
                                           : Queued{-3, QStringLiteral("Expected parameter")});
            EXPECT_EQ(Errors(), expected);
            EXPECT_EQ(left, c.left);
        }
    }

    // Unlike NumberCase, each row spells out its errors, since a missing optional integer fails
    // without queueing one.
    template <typename T>
    struct Case {
        const char* text;
        bool ok;
        T out;
        std::vector<Queued> errors;
        QStringList left;
    };

    // Each case's result, output (starting from `initial`), queued errors
    // and the parameters the reader left.
    template <typename T>
    void RunCases(const std::vector<Case<T>>& cases, const T& initial, const std::function<bool(Scpi*, T&)>& reader)
    {
        for (const Case<T>& c : cases) {
            SCOPED_TRACE(c.text);
            // Starting afresh for each row keeps one row's output from passing as the next row's
            // untouched value.
            T out = initial;
            EXPECT_EQ(Read(c.text, [&](Scpi* s) { return reader(s, out); }), c.ok);
            EXPECT_EQ(out, c.out);
            EXPECT_EQ(Errors(), c.errors);
            EXPECT_EQ(left, c.left);
        }
    }

    Scpi m_scpi;
    QStringList left;
};

const QStringList kNone;
const QStringList kRest{"rest"};
const std::vector<Queued> kNoError;
const std::vector<Queued> kMissing{{-3, "Expected parameter"}};

// ON, OFF, 1 and 0 are accepted, the words in either case and with spaces around them. The output
// starts as true, so the rows that read false prove the write. In ",rest" the first parameter is
// present but empty, hence -2 and not -3.
TEST_F(ScpiReaders, Booleans)
{
    const Queued bad{-2, "Expected boolean parameter"};
    RunCases<bool>({{"ON,rest", true, true, kNoError, kRest},
                    {" on ", true, true, kNoError, kNone},
                    {"1", true, true, kNoError, kNone},
                    {"On", true, true, kNoError, kNone},
                    {"off", true, false, kNoError, kNone},
                    {"0,rest", true, false, kNoError, kRest},
                    {"OFF", true, false, kNoError, kNone},
                    {"true", false, true, {bad}, {"true"}},
                    {"yes", false, true, {bad}, {"yes"}},
                    {"2", false, true, {bad}, {"2"}},
                    {",rest", false, true, {bad}, {"", "rest"}},
                    {"", false, true, kMissing, kNone}},
                   true, [](Scpi* s, bool& out) { return s->GetNextParameterBool(out); });
}

// A refused integer sets the output to 0, while a missing one leaves it at 42. The value
// 2147483647 is the largest 32-bit int; one more is refused instead of wrapping round.
TEST_F(ScpiReaders, Integers)
{
    const Queued bad{-2, "Expected integer parameter"};
    RunCases<int>({{"12,rest", true, 12, kNoError, kRest},
                   {"-7", true, -7, kNoError, kNone},
                   {"+7", true, 7, kNoError, kNone},
                   {"2147483647", true, 2147483647, kNoError, kNone},
                   {"2147483648", false, 0, {bad}, {"2147483648"}},
                   {"12.0", false, 0, {bad}, {"12.0"}},
                   {"1e3", false, 0, {bad}, {"1e3"}},
                   {"12 dB", false, 0, {bad}, {"12 dB"}},
                   {"0x10", false, 0, {bad}, {"0x10"}},
                   {",", false, 0, {bad}, {"", ""}},
                   {"", false, 42, kMissing, kNone}},
                  42, [](Scpi* s, int& out) { return s->GetNextParameterInt(out, true); });
    // Not required: a missing parameter queues nothing.
    RunCases<int>({{"", false, 42, kNoError, kNone}, {"x", false, 0, {bad}, {"x"}}, {"3", true, 3, kNoError, kNone}},
                  42, [](Scpi* s, int& out) { return s->GetNextParameterInt(out, false); });
}

// Parameters are split at commas before any number is read, so "1,5" gives 1 and leaves "5".
// Refusal writes 0 and keeps the parameter; a missing one leaves 42.
TEST_F(ScpiReaders, Numbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The Part's reader takes what QString::toDouble takes, NaN and infinities included.
    RunNumbers(DoubleReader::Double, "Expected floating point parameter",
               {{"1.5e9", true, 1.5e9, {}},
                {"-3,rest", true, -3, kRest},
                {".5", true, 0.5, {}},
                {"1E9", true, 1e9, {}},
                {"-2.5E-3", true, -2.5e-3, {}},
                {"1 GHz", false, 0, {"1 GHz"}},
                {"1,5", true, 1, {"5"}},
                {"abc", false, 0, {"abc"}},
                {"inf", true, inf, {}},
                {"nan", true, nan, {}},
                {"", false, 42, {}}});
    // The finite reader refuses them like an unreadable number.
    RunNumbers(DoubleReader::Finite, "Expected floating point parameter",
               {{"2.5,rest", true, 2.5, kRest},
                {"-1e-3", true, -1e-3, {}},
                {"nan", false, 0, {"nan"}},
                {"inf", false, 0, {"inf"}},
                {"-inf,rest", false, 0, {"-inf", "rest"}},
                {"1e999", false, 0, {"1e999"}},
                {"x", false, 0, {"x"}},
                {"", false, 42, {}}});
}

// Units scale the number whatever their case: "1000000 K" is 1e6 times 1e3, so 1e9. Of the rows
// with an exponent, those with a single unsigned digit and no unit pass ("1e1" is 10), while
// "1e10", "1e-3" and "1e9Hz" are refused.
TEST_F(ScpiReaders, Frequencies)
{
    RunNumbers(DoubleReader::Freq, "Expected frequency parameter",
               {{"1ghz", true, 1e9, {}},
                {"1 GHz,rest", true, 1e9, kRest},
                {"1000mhz", true, 1e9, {}},
                {"1e9", true, 1e9, {}},
                {"1000000000", true, 1e9, {}},
                {"1000000 K", true, 1e9, {}},
                {"1.5e9", true, 1.5e9, {}},
                {"2.4 GHz", true, 2.4e9, {}},
                {"10m", true, 10e6, {}}, // mega here
                {"5ghz!", true, 5e9, {}},
                {"1e1", true, 10, {}},
                {"-3khz", true, -3e3, {}},
                {"7hz", true, 7, {}},
                {"1e9Hz", false, 0, {"1e9Hz"}},
                {"1e10", false, 0, {"1e10"}},
                {"1e-3", false, 0, {"1e-3"}},
                {"fast", false, 0, {"fast"}},
                {"5 thz", false, 0, {"5 thz"}},
                {"5!", false, 0, {"5!"}},
                {"", false, 42, {}}});
}

// "0.01us" is 0.01 times 1e-6, so 1e-8. Here an exponent may be signed and followed by a unit, as
// in "2E-9S", and a refused text leaves the output at 42, where the frequency reader writes 0.
TEST_F(ScpiReaders, Times)
{
    RunNumbers(DoubleReader::Time, "Expected time parameter",
               {{"10ns,rest", true, 1e-8, kRest},
                {"10 NS", true, 1e-8, {}},
                {"0.01us", true, 1e-8, {}},
                {"10", true, 10, {}},
                {"5m", true, 5e-3, {}}, // milli here
                {"-2ps", true, -2e-12, {}},
                {"3 parsecs", true, 3, {}}, // an unknown unit means seconds
                {"2e-9", true, 2e-9, {}},
                {"2E-9S", true, 2e-9, {}},
                {"1.5e-6", true, 1.5e-6, {}},
                {"3e0ms", true, 3e-3, {}},
                {"ns", false, 42, {"ns"}},
                {"+1ns", false, 42, {"+1ns"}},
                {"", false, 42, {}}});
}

// The outer quotes are stripped but a backslash inside stays, so the quoted a\"b comes back as
// four characters. A lone quote reads as an empty name. Starting from "old" tells an empty result
// from an untouched one.
TEST_F(ScpiReaders, FileNames)
{
    const Queued bad{-2, "Invalid file name format"};
    RunCases<QString>({{"\"a.txt\",rest", true, "a.txt", kNoError, kRest},
                       {"\"/tmp/my file.s2p\"", true, "/tmp/my file.s2p", kNoError, kNone},
                       {"\"a\\\"b\"", true, "a\\\"b", kNoError, kNone},
                       {"\"", true, "", kNoError, kNone},
                       {"\"\"", true, "", kNoError, kNone},
                       {"a.txt", false, "old", {bad}, {"a.txt"}},
                       {"'a.txt'", false, "old", {bad}, {"'a.txt'"}},
                       {"\"a.txt", false, "old", {bad}, {"\"a.txt"}},
                       {"", false, "old", kMissing, kNone}},
                      QStringLiteral("old"), [](Scpi* s, QString& out) { return s->GetNextParameterFileName(out); });
}

// After "#" comes the number of length digits, then the length, then the data: "#203abc" has two
// digits, "03", and three bytes. Bytes beyond the length vanish with the parameter, as XYZ does.
// "#999999999" promises nine length digits but has eight left, so it is refused.
TEST_F(ScpiReaders, Blocks)
{
    using Bytes = std::vector<unsigned char>;
    const Queued bad{-2, "Expected binary parameter"};
    // Not empty, so that a refused block can be told from one that reads as zero bytes.
    const Bytes old{9, 9};
    const Bytes hello{'h', 'e', 'l', 'l', 'o'};
    RunCases<Bytes>({{"#15hello,rest", true, hello, kNoError, kRest},
                     {"#15helloXYZ", true, hello, kNoError, kNone},
                     {"#203abc", true, {'a', 'b', 'c'}, kNoError, kNone},
                     {"#0x", true, {}, kNoError, kNone},
                     {"#xy", true, {}, kNoError, kNone},
                     {"#12\xc2\xb5", true, {0xc2, 0xb5}, kNoError, kNone},
                     {"#19abc", false, old, {bad}, {"#19abc"}},
                     // Nearly 1 GB declared: refused before anything is allocated.
                     {"#9999999999", false, old, {bad}, {"#9999999999"}},
                     {"#999999999", false, old, {bad}, {"#999999999"}},
                     {"#9", false, old, {bad}, {"#9"}},
                     {"#", false, old, {bad}, {"#"}},
                     {"15hello", false, old, {bad}, {"15hello"}},
                     {"#2x5hello", false, old, {bad}, {"#2x5hello"}},
                     {"", false, old, kMissing, kNone}},
                    old, [](Scpi* s, Bytes& out) { return s->GetNextParameterBinary(out); });
}

// The text is returned in upper case. Unlike the integer reader, this one writes the output and
// removes the parameter even when it refuses it, so no other reader can try the same text
// afterwards.
TEST_F(ScpiReaders, HexadecimalText)
{
    const Queued bad{-2, "Expected hex string"};
    RunCases<QString>({{"0aF9,rest", true, "0AF9", kNoError, kRest},
                       {",rest", true, "", kNoError, kRest},
                       {"0x12,rest", false, "0X12", {bad}, kRest}, // taken although refused
                       {"12 34", false, "12 34", {bad}, kNone},
                       {"", false, "old", kMissing, kNone}},
                      QStringLiteral("old"), [](Scpi* s, QString& out) { return s->GetNextParameterHexString(out); });
}

TEST_F(ScpiReaders, StringsListsAndTests)
{
    QString out = QStringLiteral("old");
    // A failed read leaves the parameter for the next reader.
    Read("Abc,Def", [&](Scpi* s) {
        int n = 0;
        EXPECT_FALSE(s->GetNextParameterInt(n, true));
        QString peek;
        // Only looks at the parameter: the next call still gets "Abc".
        EXPECT_TRUE(s->GetNextParameterStringNoError(peek));
        EXPECT_EQ(peek, QStringLiteral("Abc"));
        EXPECT_TRUE(s->GetNextParameterString(out, false));
        EXPECT_EQ(out, QStringLiteral("Abc"));
        // With true as second argument the text comes back in lower case, "Def" as "def".
        EXPECT_TRUE(s->GetNextParameterString(out, true));
        EXPECT_EQ(out, QStringLiteral("def"));
        // Nothing is left now. This call fails silently, whereas the next one queues the -3
        // checked below and leaves `out` alone.
        EXPECT_FALSE(s->GetNextParameterStringNoError(peek));
        EXPECT_FALSE(s->GetNextParameterString(out, false));
        return true;
    });
    EXPECT_EQ(out, QStringLiteral("def"));
    EXPECT_EQ(Errors(), (std::vector<Queued>{{-2, "Expected integer parameter"}, {-3, "Expected parameter"}}));

    // "x", "3.5" and the empty last entry are skipped without an error, yet the whole list is
    // taken.
    Read("1, x, -2, 3.5, +4,", [&](Scpi* s) {
        EXPECT_EQ(s->GetIntParameters(), (QList<int>{1, -2, 4}));
        return true;
    });
    EXPECT_EQ(left, kNone);
    // Entries are trimmed, and the trailing comma yields a final empty one.
    Read("a, b ,", [&](Scpi* s) {
        EXPECT_EQ(s->GetParameters(), (QStringList{"a", "b", ""}));
        return true;
    });
    EXPECT_EQ(left, kNone);
    EXPECT_EQ(Errors(), kNoError);

    const struct {
        const char* text;
        bool min, max, up, down;
    } tests[] = {
        {"MIN", true, false, false, false},    {"minimum,1", true, false, false, false},
        {"Max", false, true, false, false},    {"MAXIMUM", false, true, false, false},
        {"up", false, false, true, false},     {"DOWN", false, false, false, true},
        {"mini", false, false, false, false},  {"", false, false, false, false},
    };
    for (const auto& t : tests) {
        SCOPED_TRACE(t.text);
        // Empty parts are skipped so that "" expects no parameters instead of one empty string.
        const QStringList all = QString::fromLatin1(t.text).split(QLatin1Char(','), Qt::SkipEmptyParts);
        Read(t.text, [&](Scpi* s) {
            EXPECT_EQ(s->IsNextParameterMin(), t.min);
            EXPECT_EQ(s->IsNextParameterMax(), t.max);
            EXPECT_EQ(s->IsNextParameterUp(), t.up);
            EXPECT_EQ(s->IsNextParameterDown(), t.down);
            return true;
        });
        EXPECT_EQ(left, all); // nothing taken
    }
    EXPECT_EQ(Errors(), kNoError);
}

// CALC1 gives 1, MEAS0 an explicit 0, and MARK, having no number, the default 5. With only X? left
// the call returns false but still writes 5.
TEST_F(ScpiReaders, Suffixes)
{
    std::vector<std::pair<bool, int>> got;
    m_scpi.SetCallbackFunction([&](Scpi* s) {
        for (int i = 0; i < 4; ++i) {
            int n = 0;
            const bool ok = s->GetNextCommandSuffix(n, 5);
            got.emplace_back(ok, n);
        }
    });
    m_scpi.Input(QStringLiteral("CALC1:MEAS0:MARK:X?"));
    EXPECT_EQ(got, (std::vector<std::pair<bool, int>>{{true, 1}, {true, 0}, {true, 5}, {false, 5}}));
    // The callback appends, so without this front() would still be the pair from CALC1.
    got.clear();
    m_scpi.Input(QStringLiteral("*RST"));
    EXPECT_EQ(got.front(), (std::pair<bool, int>{false, 5}));
}

} // namespace
