#pragma once
// Tokens of the trace equation language (TR1/TR2, 20*log10(mag(S21)), ...).
//
// A Lexer is a plain object owned by one parse and used by one thread. The only
// state shared between threads is the pair of constant trace-name patterns,
// which are matched through const calls only.
#include <string>

#include <QString>

#include "vna_enums.h"
#include "vna_meas.h"

namespace EquationTools {

// The trace and trace-memory name patterns of the measurement model; capture 3
// is the trace number.
using ::regexTrace;
using ::regexTraceMem;

// The values are fixed. The end of input is Eof: EOF is a C library macro.
enum class TokenType : int {
    Number = 0,   // digits as written, or the constant "E" or "PI"
    Trace = 1,    // TR3, tr3_MEM, S21
    Operator = 2, // one of + - * / ^, or any other name (sin, abc)
    LParen = 3,
    RParen = 4,
    Eof = 5,
    Error = 6, // text is the message
};

struct Token {
    TokenType type = TokenType::Eof;
    QString text;
    double value = 0.0; // Number tokens only
};

class Lexer {
public:
    Lexer() = default;
    // Whitespace is removed first, so blanks never separate tokens.
    explicit Lexer(const std::string& text);

    // The byte at i, or 0 outside the input (the end reads as byte 0).
    char GetChar(int i) const;
    // The token at pos, without moving.
    Token Next() const { return Scan(); }
    // The token at pos; pos then moves past its text. The end of input and
    // Error tokens never move it.
    Token Consume() { return GetToken(false); }
    Token GetToken(bool peek);
    // Read at pos without moving: a number must start at a digit, an
    // identifier at a letter (GetToken only calls them there).
    Token GetNumber() const;
    Token GetIdentifier() const;

    int pos() const { return m_pos; }
    const std::string& input() const { return m_input; }

    static std::string RemoveWhitespace(const std::string& text);
    static Token GetError(const QString& message);
    // "E" and "PI" exactly (case matters): sets the value and returns true.
    static bool FillConstant(Token& token);

private:
    // The token at pos; every call scans again (no look-ahead is kept).
    Token Scan() const;

    std::string m_input;
    int m_pos = 0;
};

// "s11", "s21", "s12", "s22" in any case; meas is left alone otherwise.
bool TextToMeas(const QString& text, VNATraceMeas& meas);

QString ToString(TokenType type);
// Writes the token to the debug log.
void Print(const Token& token);

} // namespace EquationTools
