/*
 * Compares the lexer's tokens and its final position with a table of expected ones. A scan ends at
 * the first Eof or Error token, so each row's token list closes with one of these, and positions
 * are counted with whitespace left out. The table test takes its parameter through the
 * NumberLocaleTest fixture. The tests of single readers and of the text conversions need none and
 * sit in a suite of their own, because googletest allows one fixture class per suite.
 */
#include "equation_lexer.h"
#include "number_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using EquationTools::Lexer;
using EquationTools::Token;
using EquationTools::TokenType;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const char* const kInvalid = "Invalid characters in equation";
const char* const kBadNumber = "Not a valid number";

// The value is compared for tokens of all types, so the 0.0 default also demands that tokens other
// than numbers carry 0.
struct Tok {
    TokenType type;
    std::string text;
    double value = 0.0;
};

Tok Num(const std::string& text, double value) { return {TokenType::Number, text, value}; }
Tok Tr(const std::string& text) { return {TokenType::Trace, text}; }
Tok Op(const std::string& text) { return {TokenType::Operator, text}; }
Tok Err(const char* message) { return {TokenType::Error, message}; }
const Tok LP{TokenType::LParen, "("};
const Tok RP{TokenType::RParen, ")"};
const Tok End{TokenType::Eof, ""};

class EquationLexer : public NumberLocaleTest {};
TB_INSTANTIATE_NUMBER_LOCALES(EquationLexer);

// Consumes up to the end or an error. Every token is peeked twice first:
// peeking never moves, and neither does consuming the end or an error.
TEST_P(EquationLexer, TokensOfTexts)
{
    // 1e400 lies above the double range, so a number token holding infinity is expected, not an
    // error. Its 401 characters give the end position in the row.
    const std::string big = "1" + std::string(400, '0');
    // 1e-401 lies below the smallest positive double and must read as 0; 2 + 400 + 1 characters
    // give the end position 403.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const struct {
        std::string text;
        std::vector<Tok> tokens;
        // An error leaves the position at the start of the bad token: 2*1.x stops at 2, and 1.2.3
        // stops at 3, behind the good number 1.2.
        int pos;
    } cases[] = {
        {"", {End}, 0},
        {" \t\n\v\f\r", {End}, 0},
        {"T R 1", {Tr("TR1"), End}, 3},
        {"1 000", {Num("1000", 1000), End}, 4},
        {"sin TR1", {Op("sinTR1"), End}, 6},
        {"tR1+TR01*Tr1", {Tr("tR1"), Op("+"), Tr("TR01"), Op("*"), Tr("Tr1"), End}, 12},
        {"TR", {Op("TR"), End}, 2},
        {"TR1a", {Op("TR1a"), End}, 4},
        {"TR99999999999", {Tr("TR99999999999"), End}, 13},
        {"TR2_MEM-tr2_Mem", {Tr("TR2_MEM"), Op("-"), Tr("tr2_Mem"), End}, 15},
        {"TR2_MEMO", {Op("TR2_MEMO"), End}, 8},
        {"s12/S12^S13", {Tr("s12"), Op("/"), Tr("S12"), Op("^"), Op("S13"), End}, 11},
        {"E*PI", {Num("E", 2.718281828459045), Op("*"), Num("PI", 3.141592653589793), End}, 4},
        {"e", {Op("e"), End}, 1},
        {"pi+Pi", {Op("pi"), Op("+"), Op("Pi"), End}, 5},
        {"007", {Num("007", 7), End}, 3},
        {"12.50", {Num("12.50", 12.5), End}, 5},
        {"(-2)^x_1", {LP, Op("-"), Num("2", 2), RP, Op("^"), Op("x_1"), End}, 8},
        {"1.", {Err(kBadNumber)}, 0},
        {"2*1.x", {Num("2", 2), Op("*"), Err(kBadNumber)}, 2},
        {"1.2.3", {Num("1.2", 1.2), Err(kInvalid)}, 3},
        {".5", {Err(kInvalid)}, 0},
        {"1e3", {Num("1", 1), Op("e3"), End}, 3},
        {",", {Err(kInvalid)}, 0},
        {"2$", {Num("2", 2), Err(kInvalid)}, 1},
        {"2*\xCF\x80", {Num("2", 2), Op("*"), Err(kInvalid)}, 2}, // a Greek pi typed as UTF-8
        {"_a", {Err(kInvalid)}, 0},
        {big, {Num(big, kInf), End}, 401},
        {tiny, {Num(tiny, 0.0), End}, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Lexer lexer(c.text);
        size_t i = 0;
        for (;; ++i) {
            const int before = lexer.pos();
            const Token peeked = lexer.Next();
            const Token again = lexer.Next();
            EXPECT_EQ(lexer.pos(), before);
            EXPECT_EQ(again.type, peeked.type);
            EXPECT_EQ(again.text, peeked.text);
            const Token t = lexer.Consume();
            EXPECT_EQ(t.type, peeked.type);
            EXPECT_EQ(t.text, peeked.text);
            // Surplus tokens are not looked up past the end of the list; the count after the loop
            // reports them.
            if (i < c.tokens.size()) {
                EXPECT_EQ(EquationTools::ToString(t.type), EquationTools::ToString(c.tokens[i].type)) << "token " << i;
                EXPECT_EQ(t.text, QString::fromStdString(c.tokens[i].text)) << "token " << i;
                EXPECT_EQ(t.value, c.tokens[i].value) << "token " << i;
            }
            if (t.type == TokenType::Eof || t.type == TokenType::Error) {
                EXPECT_EQ(lexer.pos(), before);
                break;
            }
        }
        // The break skips ++i, so i is the index of the last token: T R 1 leaves with i = 1 for
        // two tokens.
        EXPECT_EQ(i + 1, c.tokens.size());
        EXPECT_EQ(lexer.pos(), c.pos);
    }
}

TEST(EquationLexerParts, ReadersOutsideTheirStart)
{
    // The lexer is const, so these readers cannot be ones that advance it as Consume does.
    const Lexer lexer(std::string("$"));
    EXPECT_EQ(lexer.GetNumber().text, QLatin1String(kBadNumber));
    EXPECT_EQ(lexer.GetIdentifier().text, QLatin1String("Not a valid identifier"));
    EXPECT_EQ(lexer.GetIdentifier().type, TokenType::Error);
    // Both sides of the text give 0 instead of an out-of-range read; index 1 is already past this
    // one-character text.
    EXPECT_EQ(lexer.GetChar(-1), 0);
    EXPECT_EQ(lexer.GetChar(1), 0);
    EXPECT_EQ(lexer.GetChar(0), '$');
}

TEST(EquationLexerParts, Texts)
{
    VNATraceMeas m = VNATraceMeasS22;
    const struct {
        const char* text;
        bool ok;
        VNATraceMeas meas;
    } names[] = {{"s11", true, VNATraceMeasS11}, {"S21", true, VNATraceMeasS21}, {"s12", true, VNATraceMeasS12},
                 {"S22", true, VNATraceMeasS22}, {"S13", false, VNATraceMeasS22}, {"S2", false, VNATraceMeasS22}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.text);
        // Set again for each row, so S13 and S2 show that a failed conversion leaves the caller's
        // value alone.
        m = VNATraceMeasS22;
        EXPECT_EQ(EquationTools::TextToMeas(QLatin1String(n.text), m), n.ok);
        EXPECT_EQ(m, n.meas);
    }
    EXPECT_EQ(EquationTools::ToString(TokenType::Eof), QLatin1String("EOF"));
    EXPECT_EQ(EquationTools::ToString(static_cast<TokenType>(7)), QLatin1String("Invalid token type"));
}

} // namespace
