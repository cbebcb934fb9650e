/*
 * Turns the text of an equation into tokens, one per call. The text is stripped of whitespace
 * once, at construction; from then on the position is the only state that moves. Scan picks the
 * kind of token from the byte at that position, and const helpers read numbers and names to their
 * full length. Only GetToken advances, by the length of the token's text, so that text must stay
 * exactly what was read from the input.
 */
#include "equation_lexer.h"

#include <charconv>
#include <limits>
#include <system_error>

#include <QDebug>
#include <QObject>
#include <QRegularExpression>

namespace EquationTools {

namespace {

// Explicit ASCII ranges: char is signed, and the bytes of non-ASCII
// characters are negative, which the <cctype> functions must not see.
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNumeric(char c) { return c >= '0' && c <= '9'; }
bool IsIdentifierPart(char c) { return IsAlpha(c) || IsNumeric(c) || c == '_'; }
bool IsPeriod(char c) { return c == '.'; }
bool IsOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '^'; }
bool IsWhitespace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The patterns are greedy with a single way to match, so an anchored match that
// covers the whole text is a whole-text match.
bool MatchesWhole(const QRegularExpression& re, const QString& text)
{
    const QRegularExpressionMatch m =
        re.match(text, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
    return m.hasMatch() && m.capturedLength(0) == text.size();
}

// Digits with an optional fraction, read with "." whatever the locale. A value
// beyond the double range reads as infinity (as the C conversion gives it);
// from_chars would leave the result untouched.
double NumberValue(const char* first, const char* last)
{
    // The text passed in is digits with at most one period, so there is no sign or exponent to
    // handle and only the range can fail.
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large and too small give the same error code, so the integer part decides: a digit
        // other than 0 before the period means overflow, while 0.00...01 with hundreds of zeros
        // gets past the loop and becomes 0.
        for (const char* p = first; p != last && !IsPeriod(*p); ++p)
            if (*p != '0')
                return std::numeric_limits<double>::infinity();
        return 0.0; // below the smallest double
    }
    return value;
}

Token MakeToken(TokenType type, const QString& text, double value = 0.0) { return Token{type, text, value}; }

} // namespace

Lexer::Lexer(const std::string& text) : m_input(RemoveWhitespace(text)) {}

std::string Lexer::RemoveWhitespace(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (!IsWhitespace(c))
            out.push_back(c);
    return out;
}

// Lets the loops that look for the end of a token run without a length check: byte 0 is no digit,
// letter or period, so it stops them. Looking one byte past a final period is covered as well.
char Lexer::GetChar(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_input.size())
        return 0;
    return m_input[static_cast<size_t>(i)];
}

Token Lexer::GetError(const QString& message) { return MakeToken(TokenType::Error, message); }

// Writes the value alone and leaves the type to the caller. A lower-case e or pi gets false and
// stays an ordinary name.
bool Lexer::FillConstant(Token& token)
{
    if (token.text == QLatin1String("E")) {
        token.value = 2.718281828459045;
        return true;
    }
    if (token.text == QLatin1String("PI")) {
        token.value = 3.141592653589793;
        return true;
    }
    return false;
}

// Takes a fraction only if a digit follows the period: 2.5+1 gives 2.5, while 2.+1 gives an error
// token. A number has no sign or exponent, so 1e3 gives 1 and leaves e3 to be read as a name.
Token Lexer::GetNumber() const
{
    if (!IsNumeric(GetChar(m_pos)))
        return GetError(QObject::tr("Not a valid number"));
    int end = m_pos;
    while (IsNumeric(GetChar(end)))
        ++end;
    if (IsPeriod(GetChar(end))) {
        if (!IsNumeric(GetChar(end + 1)))
            return GetError(QObject::tr("Not a valid number"));
        ++end;
        while (IsNumeric(GetChar(end)))
            ++end;
    }
    const char* first = m_input.data() + m_pos;
    const char* last = m_input.data() + end;
    return MakeToken(TokenType::Number, QString::fromLatin1(first, end - m_pos), NumberValue(first, last));
}

Token Lexer::GetIdentifier() const
{
    if (!IsAlpha(GetChar(m_pos)))
        return GetError(QObject::tr("Not a valid identifier"));
    int end = m_pos;
    while (IsIdentifierPart(GetChar(end)))
        ++end;
    Token t = MakeToken(TokenType::Operator, QString::fromLatin1(m_input.data() + m_pos, end - m_pos));
    // Needed only as an argument: the token keeps the name as text, and just the success of the
    // lookup counts here.
    VNATraceMeas meas = VNATraceMeasS11;
    // What matches neither a data name nor a constant keeps the type Operator: S21 becomes Trace,
    // PI becomes Number with its value, and sin or abc are left for the parser to tell apart.
    if (MatchesWhole(regexTrace, t.text) || MatchesWhole(regexTraceMem, t.text) || TextToMeas(t.text, meas))
        t.type = TokenType::Trace;
    else if (FillConstant(t))
        t.type = TokenType::Number;
    return t;
}

// The byte classes do not overlap, so one byte settles the kind. A period with no digit before it,
// as in .5, ends in the error at the bottom, as do non-ASCII bytes.
Token Lexer::Scan() const
{
    const char c = GetChar(m_pos);
    if (c == 0)
        return MakeToken(TokenType::Eof, QString());
    if (c == '(')
        return MakeToken(TokenType::LParen, QStringLiteral("("));
    if (c == ')')
        return MakeToken(TokenType::RParen, QStringLiteral(")"));
    if (IsOperator(c))
        return MakeToken(TokenType::Operator, QString(QLatin1Char(c)));
    if (IsNumeric(c))
        return GetNumber();
    if (IsAlpha(c))
        return GetIdentifier();
    return GetError(QObject::tr("Invalid characters in equation"));
}

// For 12+S21, consuming calls move the position from 0 to 2, 3 and 6, after which each call gives
// Eof.
Token Lexer::GetToken(bool peek)
{
    Token t = Scan();
    // Token texts are ASCII, one character per byte; an error's text is a
    // message, not input.
    if (!peek && t.type != TokenType::Eof && t.type != TokenType::Error)
        m_pos += t.text.size();
    return t;
}

bool TextToMeas(const QString& text, VNATraceMeas& meas)
{
    static const struct {
        const char* name;
        VNATraceMeas meas = VNATraceMeasS11;
    } names[] = {{"s11", VNATraceMeasS11}, {"s21", VNATraceMeasS21}, {"s12", VNATraceMeasS12}, {"s22", VNATraceMeasS22}};
    // The table is lower case, so only the text needs folding. The whole name must be equal: s2
    // and s210 both give false.
    const QString lower = text.toLower();
    for (const auto& n : names) {
        if (lower == QLatin1String(n.name)) {
            meas = n.meas;
            return true;
        }
    }
    return false;
}

QString ToString(TokenType type)
{
    // Without a default label, a compiler that checks enum switches can point out a type added
    // without a name; the return below serves values outside the enum.
    switch (type) {
    case TokenType::Number: return QStringLiteral("Number");
    case TokenType::Trace: return QStringLiteral("Trace");
    case TokenType::Operator: return QStringLiteral("Operator");
    case TokenType::LParen: return QStringLiteral("LParen");
    case TokenType::RParen: return QStringLiteral("RParen");
    case TokenType::Eof: return QStringLiteral("EOF");
    case TokenType::Error: return QStringLiteral("Error");
    }
    return QStringLiteral("Invalid token type");
}

void Print(const Token& token)
{
    qDebug().noquote() << "Token";
    qDebug().noquote() << "\ttype: " + ToString(token.type);
    qDebug().noquote() << "\ttext: " + token.text;
    qDebug().noquote() << "\tval: " + QString::number(token.value);
}

} // namespace EquationTools
