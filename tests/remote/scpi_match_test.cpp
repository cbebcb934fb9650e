/*
 * Checks the command table and the header matcher directly, without a parser or a socket.
 * buildCommandTree turns a row's pattern into keywords, matchCommand compares a header and an
 * optional path with them, and scpiCommandToPath gives the path that a following relative header
 * starts from. Rows are tried in table order and the first match wins, so the tests look for
 * duplicate patterns and for rows hidden by earlier ones, and then try headers that must or must
 * not match.
 */
#include "scpi.h"
#include "scpi_def.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace {

// The id of the first row that matches, with its suffixes.
struct Found {
    int id = 0;
    QList<int> suffixes;
};

// Tries the rows in table order with a fresh suffix list for each, so nothing collected by a
// failed row reaches the result. Returns nullopt when no row matches.
std::optional<Found> FirstMatch(const QString& header, const QStringList& path = {})
{
    for (int i = 0; i < scpiCommandCount(); ++i) {
        QList<int> suffixes;
        if (matchCommand(header, buildCommandTree(scpiCommands[i].pattern), path, suffixes))
            return Found{scpiCommands[i].id, suffixes};
    }
    return std::nullopt;
}

TEST(ScpiTable, RowsIdsAndPatterns)
{
    // 50 ids from 1 to 50 plus 208 from 69 to 276 make 258. The ids are later compared as an
    // ordered list, so a row moved out of sequence fails as well as a missing one.
    ASSERT_EQ(scpiCommandCount(), 258);
    QList<int> expectedIds;
    for (int id = 1; id <= 50; ++id)
        expectedIds << id;
    for (int id = 69; id <= 276; ++id)
        expectedIds << id;
    QList<int> ids;
    QSet<QString> patterns;
    // A node both optional and numbered: "&" at its start and "#" at its end.
    const QRegularExpression optionalNumbered(QStringLiteral("(^|:)&[^:]*#"));
    for (int i = 0; i < scpiCommandCount(); ++i) {
        const ScpiCommand& row = scpiCommands[i];
        ids << row.id;
        // A repeated pattern could never be reached, because the earlier row would take its
        // headers.
        EXPECT_FALSE(patterns.contains(row.pattern)) << row.pattern.toStdString();
        patterns.insert(row.pattern);
        EXPECT_FALSE(optionalNumbered.match(row.pattern).hasMatch()) << row.pattern.toStdString();
        EXPECT_TRUE(row.pattern.startsWith(QLatin1Char(':')) || row.pattern.startsWith(QLatin1Char('*')))
            << row.pattern.toStdString();
    }
    EXPECT_EQ(ids, expectedIds);
}

TEST(ScpiTable, KeywordsOfAPattern)
{
    // Both forms are stored in lower case: `SENSe#` gives "sens" and "sense" with hasSuffix set. A
    // closing `?` becomes a keyword of its own, the empty piece in `::` is skipped, and a name
    // without lower-case letters, such as FCAL, has two equal forms.
    struct K {
        const char* shortForm;
        const char* longForm;
        bool optional;
        bool hasSuffix;
    };
    const struct {
        const char* pattern;
        std::vector<K> keywords;
    } cases[] = {
        {":SENSe#:FREQuency:STARt?",
         {{"sens", "sense", false, true}, {"freq", "frequency", false, false}, {"star", "start", false, false},
          {"?", "?", false, false}}},
        {":SOURce#:POWer:&LEVel:&IMMediate:&AMPLitude",
         {{"sour", "source", false, true},
          {"pow", "power", false, false},
          {"lev", "level", true, false},
          {"imm", "immediate", true, false},
          {"ampl", "amplitude", true, false}}},
        {"*IDN?", {{"*idn", "*idn", false, false}, {"?", "?", false, false}}},
        {"::SYSTem::PREFerence:FCAL", {{"syst", "system", false, false}, {"pref", "preference", false, false},
                                       {"fcal", "fcal", false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const QList<ScpiKeyword> got = buildCommandTree(QString::fromLatin1(c.pattern));
        // Must stop the test on a mismatch, since the loop below indexes the expected keywords by
        // the actual size.
        ASSERT_EQ(got.size(), int(c.keywords.size()));
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].shortForm, QLatin1String(c.keywords[i].shortForm));
            EXPECT_EQ(got[i].longForm, QLatin1String(c.keywords[i].longForm));
            EXPECT_EQ(got[i].optional, c.keywords[i].optional);
            EXPECT_EQ(got[i].hasSuffix, c.keywords[i].hasSuffix);
        }
    }
}

// One node of a pattern, read from the notation.
struct Node {
    QString longForm;
    QString shortForm;
    bool optional;
    bool numbered;
};

// Reads the pattern notation without buildCommandTree, so the headers built from it are an
// independent check of that function. Sets `query` and returns the nodes without the question
// mark.
std::vector<Node> Nodes(QString pattern, bool& query)
{
    // The question mark has to go first: in a pattern ending in `#?` it would hide the `#` from
    // the test for a numbered node.
    query = pattern.endsWith(QLatin1Char('?'));
    if (query)
        pattern.chop(1);
    std::vector<Node> nodes;
    for (QString piece : pattern.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        Node n{};
        n.optional = piece.startsWith(QLatin1Char('&'));
        n.numbered = piece.endsWith(QLatin1Char('#'));
        piece.remove(QLatin1Char('&')).remove(QLatin1Char('#'));
        n.longForm = piece;
        // Whatever is not a lower-case letter belongs to the short form, so `*RST` keeps its star
        // and `FREQuency` becomes FREQ.
        for (QChar c : piece)
            if (!c.isLower())
                n.shortForm += c;
        nodes.push_back(n);
    }
    return nodes;
}

QString MixedCase(const QString& s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i)
        out += i % 2 ? s.at(i).toLower() : s.at(i).toUpper();
    return out;
}

// Every row is reached by the headers a client may write for it, and no
// earlier row takes them first.
TEST(ScpiTable, EveryRowMatchesItsOwnHeaders)
{
    enum Form { LONG_NO_DIGITS, SHORT_DIGITS, MIXED_CASE_DIGITS, OPTIONALS_LEFT_OUT };
    for (int i = 0; i < scpiCommandCount(); ++i) {
        const ScpiCommand& row = scpiCommands[i];
        bool query = false;
        const std::vector<Node> nodes = Nodes(row.pattern, query);
        for (Form form : {LONG_NO_DIGITS, SHORT_DIGITS, MIXED_CASE_DIGITS, OPTIONALS_LEFT_OUT}) {
            QStringList parts;
            QList<int> expected;
            // Counting up gives each numbered node its own number, so swapped or lost suffixes
            // show: a pattern with three numbered nodes expects {1, 2, 3}.
            int digit = 1;
            for (const Node& n : nodes) {
                // No suffix is lost by skipping a node here, because the table test above forbids
                // nodes that are both optional and numbered.
                if (form == OPTIONALS_LEFT_OUT && n.optional)
                    continue;
                QString part = form == LONG_NO_DIGITS     ? n.longForm.toLower()
                               : form == MIXED_CASE_DIGITS ? MixedCase(n.longForm)
                                                           : n.shortForm;
                if (n.numbered) {
                    if (form == LONG_NO_DIGITS) {
                        expected << -1;
                    } else {
                        part += QString::number(digit);
                        expected << digit++;
                    }
                }
                parts << part;
            }
            // Splitting dropped the leading colon, so it is put back for rows that have one; star
            // commands go without.
            const QString header = (row.pattern.startsWith(QLatin1Char(':')) ? QStringLiteral(":") : QString()) +
                                   parts.join(QLatin1Char(':')) + (query ? QStringLiteral("?") : QString());
            SCOPED_TRACE(header.toStdString());
            const std::optional<Found> found = FirstMatch(header);
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->id, row.id) << row.pattern.toStdString();
            EXPECT_EQ(found->suffixes, expected);
        }
    }
}

TEST(ScpiTable, HeadersOfTheCommandSet)
{
    // Covers the edges of matching. Forms between short and long are refused, as FREQU is. A
    // missing number gives -1, leading zeros are ignored (MEAS007 gives 7) and a number too large
    // for an int gives 0. Digits on a node without `#` prevent a match. With a path, the header
    // continues below it: STOP under sens, freq finds 253 with suffix -1, as the path carries no
    // number.
    const struct {
        const char* header;
        QStringList path;
        int id; // 0: no row
        QList<int> suffixes;
    } cases[] = {
        {"SENS:FREQ:STAR", {}, 251, {-1}},
        {"sense:frequency:start", {}, 251, {-1}},
        {":SeNsE1:FrEq:StArT", {}, 251, {1}},
        {"SENSE:FREQU:START", {}, 0, {}},
        {"SENS:FRE:STAR", {}, 0, {}},
        {"CALC1:MEAS2:MARK3:X?", {}, 168, {1, 2, 3}},
        {"CALC1:MEAS2:MARK3?", {}, 164, {1, 2, 3}},
        {"CALC:MEAS:MARK:COUP?", {}, 146, {}},
        {"CALC1:MEAS:MARK:COUP?", {}, 0, {}},
        {"SYST:ERR?", {}, 5, {}},
        {"SYST:ERR:NEXT?", {}, 5, {}},
        {"SYST:ERR:COUN?", {}, 4, {}},
        {"SYST:ERR:COUN", {}, 0, {}},
        {"SOUR:POW 5", {}, 0, {}}, // the parser cuts the parameters off first
        {"SOUR:POW", {}, 273, {-1}},
        {"SOUR:POW:AMPL", {}, 273, {-1}},
        {"SOUR2:POW:LEV:AMPL?", {}, 274, {2}},
        {"SENS:FREQ:SPAN:FULL", {}, 250, {-1}},
        {"INIT", {}, 24, {-1}},
        {"INIT2:IMM", {}, 24, {2}},
        {"*idn?", {}, 1, {}},
        {"*IDN", {}, 0, {}},
        {"CALC:MEAS007:FORM?", {}, 95, {-1, 7}},
        {"CALC:MEAS99999999999:FORM?", {}, 95, {-1, 0}},
        {"SYST:PRES:SAVE", {}, 20, {}},
        {"SYST:PRES:USER2:SAVE", {}, 0, {}}, // digits on an optional node without "#"
        {"SYST2:PRES:SAVE", {}, 0, {}},
        {":", {}, 0, {}},
        {"", {}, 0, {}},
        {"?", {}, 0, {}},
        {"STOP", {"sens", "freq"}, 253, {-1}},
        {"STOP3", {"sens", "freq"}, 0, {}},
        {"", {"conf", "chan"}, 26, {-1}},
        {"CAT?", {"conf", "chan"}, 25, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const std::optional<Found> found = FirstMatch(QString::fromLatin1(c.header), c.path);
        if (c.id == 0) {
            // The message reads `found` only when the expectation fails, which is when it holds a
            // row.
            EXPECT_FALSE(found.has_value()) << "matched " << found->id;
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->id, c.id);
        EXPECT_EQ(found->suffixes, c.suffixes);
    }
}

// Optional nodes are passed over greedily: a header naming the node after
// an optional one of the same name does not match.
TEST(ScpiTable, OptionalNodesWithoutBacktracking)
{
    // For FOO:BAR the optional node takes FOO, and BAR is then compared with the mandatory FOO and
    // fails; the matcher does not go back to try FOO as the second node.
    const QList<ScpiKeyword> keywords = buildCommandTree(QStringLiteral(":&FOO:FOO:BAR"));
    QList<int> suffixes;
    EXPECT_TRUE(matchCommand(QStringLiteral("FOO:FOO:BAR"), keywords, {}, suffixes));
    EXPECT_FALSE(matchCommand(QStringLiteral("FOO:BAR"), keywords, {}, suffixes));
    EXPECT_TRUE(suffixes.isEmpty());
}

TEST(ScpiTable, PathLeftByARow)
{
    // The path is the lower-case short forms without the last node and the question mark. Optional
    // nodes before the last stay in it, and numbers do not, which is why STOP after
    // SENS2:FREQ:STAR reports suffix -1. Star commands leave an empty path, so a relative header
    // after them starts at the root.
    const struct {
        const char* pattern;
        QStringList path;
    } cases[] = {
        {":SENSe#:FREQuency:STARt", {"sens", "freq"}},
        {":SENSe#:FREQuency:STARt?", {"sens", "freq"}},
        {":SYSTem:ERRor:&NEXT?", {"syst", "err"}},
        {":SYSTem:PRESet:&USER:SAVE", {"syst", "pres", "user"}},
        {":SOURce#:POWer:&LEVel:&IMMediate:&AMPLitude?", {"sour", "pow", "lev", "imm"}},
        {"*RST", {}},
        {"*IDN?", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scpiCommandToPath(buildCommandTree(QString::fromLatin1(c.pattern))), c.path) << c.pattern;
}

} // namespace
