/*
 * Builds the operator tree of an equation by recursive descent, pulling tokens from the lexer as
 * it goes. Parse starts Exp, which joins primaries with binary operators; P reads one primary and
 * calls back into Exp, through Group for anything in parentheses. A null tree travels straight up
 * and ends the parse, while a failed Expect only leaves a message. Two counts share one limit:
 * m_depth follows the recursion now open, and the levels passed by reference carry the height of a
 * finished subtree upwards.
 */
#include "equation_parser.h"

#include <algorithm>

#include <QObject>

namespace EquationTools {

namespace {

// Names must be lower case, since FunctionFromName folds the text it is given and not the table.
// FunctionNames returns them in this order.
const struct {
    const char* name;
    Function function;
} kFunctions[] = {
    {"real", Function::Real},   {"imag", Function::Imag},   {"mag", Function::Mag},     {"phase", Function::Phase},
    {"norm", Function::Norm},   {"conj", Function::Conj},   {"proj", Function::Proj},   {"exp", Function::Exp},
    {"ln", Function::Ln},       {"log10", Function::Log10}, {"sqrt", Function::Sqrt},   {"sin", Function::Sin},
    {"cos", Function::Cos},     {"tan", Function::Tan},     {"asin", Function::Asin},   {"acos", Function::Acos},
    {"atan", Function::Atan},   {"sinh", Function::Sinh},   {"cosh", Function::Cosh},   {"tanh", Function::Tanh},
    {"asinh", Function::Asinh}, {"acosh", Function::Acosh}, {"atanh", Function::Atanh},
};

QChar FirstChar(const QString& s) { return s.isEmpty() ? QChar() : s.at(0); }

// Gives -1 for any other first character and for the empty text of Eof. The gap at 2 belongs to
// the prefix operators, which bind tighter than + and - but looser than *, / and ^.
int BinaryPrecedence(const QString& text)
{
    switch (FirstChar(text).unicode()) {
    case '+':
    case '-': return 1;
    case '*':
    case '/': return 3;
    case '^': return 4;
    default: return -1;
    }
}

// The type must be tested too: the text of an Error token is a message, whose first character says
// nothing about the input.
bool IsBinary(const Token& t) { return t.type == TokenType::Operator && BinaryPrecedence(t.text) >= 0; }

// "-" and every name; "+", "*", "/" and "^" are never prefixes.
bool IsUnary(const Token& t)
{
    return t.type == TokenType::Operator && (FirstChar(t.text) == QLatin1Char('-') || !IsBinary(t));
}

bool IsFunction(const Token& t)
{
    Function f = Function::Real;
    return IsUnary(t) && FunctionFromName(t.text, f);
}

bool IsTerminal(const Token& t) { return t.type == TokenType::Number || t.type == TokenType::Trace; }

} // namespace

bool FunctionFromName(const QString& name, Function& f)
{
    const QString lower = name.toLower();
    for (const auto& entry : kFunctions) {
        if (lower == QLatin1String(entry.name)) {
            f = entry.function;
            return true;
        }
    }
    return false;
}

QStringList FunctionNames()
{
    QStringList names;
    for (const auto& entry : kFunctions)
        names << QString::fromLatin1(entry.name);
    return names;
}

int BinaryOperator::Precedence() const { return BinaryPrecedence(token().text); }

// Decides how far a right operand reaches: 2^3^2 becomes 2^(3^2), but 1-2-3 becomes (1-2)-3.
BinaryOperator::Assoc BinaryOperator::Associativity() const
{
    return FirstChar(token().text) == QLatin1Char('^') ? Right : Left;
}

void BinaryOperator::SetOps(std::unique_ptr<Tree> l, std::unique_ptr<Tree> r)
{
    m_left = std::move(l);
    m_right = std::move(r);
}

void UnaryOperator::SetOp(std::unique_ptr<Tree> o) { m_operand = std::move(o); }

std::unique_ptr<Tree> Parser::Parse(const std::string& text)
{
    // Message, lexer and depth all start afresh, so a parser can be used again after a parse that
    // failed.
    m_error.clear();
    m_lexer = Lexer(text);
    m_depth = 0;
    int levels = 0;
    std::unique_ptr<Tree> root = Exp(0, levels);
    // Leftover input is looked for only when there is a tree, so the message of a failed parse is
    // not overwritten. The text 2) gives the tree of 2 and a message.
    if (root)
        Expect(TokenType::Eof);
    return root;
}

// A failed Expect does not stop the parse: a missing parenthesis counts as
// present, and the message is the same for leftover input.
void Parser::Expect(TokenType expected)
{
    if (m_lexer.Next().type == expected)
        m_lexer.Consume();
    else
        m_error = QObject::tr("End of equation not reached");
}

// On false the depth is unchanged and the caller returns without Leave. After true exactly one
// Leave must follow, also when the sub-expression fails.
bool Parser::Enter()
{
    if (!WithinLimit(m_depth + 1))
        return false;
    ++m_depth;
    return true;
}

bool Parser::WithinLimit(int levels)
{
    if (levels <= kMaxLevels)
        return true;
    m_error = QObject::tr("Equation nested too deeply");
    return false;
}

// Takes in operators of at least minPrecedence. In 1+2*3 the + reads its right side with minimum
// 2, so the * (3) is taken there, giving 1+(2*3). In 1*2+3 the right side is read with minimum 4,
// so the + is left to the outer loop.
std::unique_ptr<Tree> Parser::Exp(int minPrecedence, int& levels)
{
    std::unique_ptr<Tree> p = P(levels);
    if (!p)
        return nullptr;
    for (;;) {
        // Only a peek: an operator that binds too weakly, a closing parenthesis or the end must
        // stay in place for the caller.
        const Token t = m_lexer.Next();
        const int prec = BinaryPrecedence(t.text);
        if (!IsBinary(t) || prec < minPrecedence)
            return p;
        auto g = std::make_unique<BinaryOperator>(t);
        m_lexer.Consume();
        if (!Enter())
            return nullptr;
        // Kept apart because levels still holds the height of the left side; the new node is one
        // higher than the taller of the two.
        int rightLevels = 0;
        std::unique_ptr<Tree> q = Exp(g->Associativity() == BinaryOperator::Right ? prec : prec + 1, rightLevels);
        Leave();
        // A chain such as 1+1+1 deepens the tree without recursing here.
        levels = 1 + std::max(levels, rightLevels);
        if (!q || !WithinLimit(levels))
            return nullptr;
        g->SetOps(std::move(p), std::move(q));
        p = std::move(g);
    }
}

// The expression inside parentheses (of a group or of a function call) and
// the closing one; one level.
std::unique_ptr<Tree> Parser::Group(int& levels)
{
    if (!Enter())
        return nullptr;
    std::unique_ptr<Tree> a = Exp(0, levels);
    Leave();
    if (!a)
        return nullptr;
    Expect(TokenType::RParen);
    // Parentheses add no node to the tree but still count, so ((1)) reaches levels 2.
    if (!WithinLimit(++levels))
        return nullptr;
    return a;
}

std::unique_ptr<Tree> Parser::P(int& levels)
{
    const Token t = m_lexer.Next();
    // Functions are tested first because IsUnary accepts their names too, and that branch would
    // not ask for parentheses.
    if (IsFunction(t)) {
        auto f = std::make_unique<UnaryOperator>(t);
        m_lexer.Consume();
        Expect(TokenType::LParen);
        // Group already adds the one level of the call, so sin(1) has levels 1 and nothing is
        // added here.
        std::unique_ptr<Tree> a = Group(levels);
        if (!a)
            return nullptr;
        f->SetOp(std::move(a));
        return f;
    }
    if (IsUnary(t)) {
        auto f = std::make_unique<UnaryOperator>(t);
        m_lexer.Consume();
        if (!Enter())
            return nullptr;
        // The minimum is 2, so -2*3 becomes -(2*3) while -2+3 becomes (-2)+3. A name that is no
        // function takes its operand the same way.
        std::unique_ptr<Tree> a = Exp(f->Precedence(), levels);
        Leave();
        if (!a || !WithinLimit(++levels))
            return nullptr;
        f->SetOp(std::move(a));
        return f;
    }
    if (t.type == TokenType::LParen) {
        m_lexer.Consume();
        return Group(levels);
    }
    if (IsTerminal(t)) {
        auto leaf = std::make_unique<Terminal>(t);
        m_lexer.Consume();
        levels = 0;
        return leaf;
    }
    // A missing primary: ")", the end, a binary-only operator or a lexer error.
    if (t.type == TokenType::Error)
        m_error = t.text;
    return nullptr;
}

} // namespace EquationTools
