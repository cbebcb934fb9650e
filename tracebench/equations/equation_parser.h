#pragma once
// The expression tree of an equation and the parser that builds it.
//
// A Parser and the trees it returns are plain objects of one thread at a time:
// the equation editor keeps one parser in the GUI thread while every evaluation
// in the measurement thread makes its own. Evaluate is const and touches no
// shared state of the tree.
#include <complex>
#include <memory>
#include <string>

#include <QString>
#include <QStringList>
#include <QVector>

#include "equation_lexer.h"

namespace EquationTools {

class EquationModel;

using CplxVector = QVector<std::complex<double>>;

// Points [first, first + count) of a sweep of total points: what one
// evaluation computes. Every function and operator works point by point, so
// a part of the sweep gets the values the whole sweep has at its points.
struct SweepPart {
    int first = 0;
    int count = 0;
    int total = 0;
};

// The 23 functions of the language, in the order it defines them.
enum class Function {
    Real, Imag, Mag, Phase, Norm, Conj, Proj, Exp, Ln, Log10, Sqrt,
    Sin, Cos, Tan, Asin, Acos, Atan, Sinh, Cosh, Tanh, Asinh, Acosh, Atanh,
};

// Function names match without regard to case; false for any other name.
bool FunctionFromName(const QString& name, Function& f);
// The names of the 23 functions, in the order the language defines them.
QStringList FunctionNames();

class Tree {
public:
    explicit Tree(Token token) : m_token(std::move(token)) {}
    virtual ~Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Computes the part's count values into out; false on failure, after
    // reporting a message to the model where there is one. The caller holds
    // the trace mutex of the data the model hands out.
    virtual bool Evaluate(std::complex<double>* out, const SweepPart& part, EquationModel& model) const = 0;
    // 0 for leaves; 2 for prefix operators and functions; 1, 3, 4 for binary + -, * /, ^.
    virtual int Precedence() const { return 0; }

    const Token& token() const { return m_token; }

    // The data a name stands for. On failure: the message is reported, ok is
    // false and the result is an empty vector. The result points into the
    // model's data and is used only while the caller holds the trace mutex.
    static const CplxVector& GetInnerTrace(const QString& text, EquationModel& model, bool& ok);
    static const CplxVector& GetTrace(const QString& text, EquationModel& model, bool& ok);
    static const CplxVector& GetTraceMem(const QString& text, EquationModel& model, bool& ok);
    static const CplxVector& GetParameter(VNATraceMeas meas, EquationModel& model, bool& ok);
    // Hands "Eqn Error: " and the message to the model's sink.
    static void Error(const QString& message, EquationModel& model);

private:
    Token m_token;
};

// A number, a constant, a trace, a trace memory or an S-parameter.
class Terminal : public Tree {
public:
    using Tree::Tree;
    bool Evaluate(std::complex<double>* out, const SweepPart& part, EquationModel& model) const override;
};

class BinaryOperator : public Tree {
public:
    enum Assoc { Left = 0, Right = 1 };
    using Tree::Tree;
    bool Evaluate(std::complex<double>* out, const SweepPart& part, EquationModel& model) const override;
    int Precedence() const override;
    Assoc Associativity() const;
    // Replaces (and destroys) the current operands.
    void SetOps(std::unique_ptr<Tree> l, std::unique_ptr<Tree> r);
    const Tree* left() const { return m_left.get(); }
    const Tree* right() const { return m_right.get(); }

private:
    std::unique_ptr<Tree> m_left;
    std::unique_ptr<Tree> m_right;
};

// Prefix "-", a function, or a name that is no function (fails to evaluate).
class UnaryOperator : public Tree {
public:
    using Tree::Tree;
    bool Evaluate(std::complex<double>* out, const SweepPart& part, EquationModel& model) const override;
    int Precedence() const override { return 2; }
    // Replaces (and destroys) the current operand.
    void SetOp(std::unique_ptr<Tree> o);
    const Tree* operand() const { return m_operand.get(); }

private:
    std::unique_ptr<Tree> m_operand;
};

// Precedence climbing with one token of look-ahead. A parse ends in a tree and
// no message (valid), a tree and a message (a parenthesis was missing or input
// was left over; the tree is still evaluated), or no tree.
class Parser {
public:
    // Nesting levels a tree may have: every operator, function call and
    // parenthesised group is one. Recursion in the parse, the evaluation and
    // the destruction is bounded by it, and every level costs temporaries of
    // the full sweep when evaluated.
    static constexpr int kMaxLevels = 64;

    // The tree of the text (null when none could be built); error() tells why.
    std::unique_ptr<Tree> Parse(const std::string& text);
    // The last message of the last parse; empty when there was none.
    const QString& error() const { return m_error; }

private:
    std::unique_ptr<Tree> Exp(int minPrecedence, int& levels);
    std::unique_ptr<Tree> P(int& levels);
    std::unique_ptr<Tree> Group(int& levels);
    void Expect(TokenType expected);
    // Before each nested sub-expression; false (with the message) when it would be too deep.
    bool Enter();
    void Leave() { --m_depth; }
    // False, with the message, when levels exceeds the limit.
    bool WithinLimit(int levels);

    QString m_error;
    Lexer m_lexer;
    int m_depth = 0;
};

} // namespace EquationTools
