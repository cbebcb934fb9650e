// Feeds arbitrary bytes, as the text of a trace equation, to the lexer, the
// parser and the evaluation against a small trace table: traces on channels
// of several sizes, one with a memory, an empty slot, a trace on a channel
// that does not exist. Each stage must end, keep its bounds and leave the
// caller's vector its size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "equation_evaluation.h"
#include "equation_lexer.h"
#include "equation_parser.h"
#include "fuzz_check.h"
#include "../equations/fake_equation_model.h"

namespace {

using EquationTools::Lexer;
using EquationTools::Parser;
using EquationTools::Token;
using EquationTools::TokenType;
using EquationTools::Tree;

constexpr int kPoints = 5;

FakeEquationModel& Model()
{
    static FakeEquationModel* model = [] {
        auto* m = new FakeEquationModel;
        using Data = QVector<std::complex<double>>;
        const Data ramp = {{1, 0}, {-2, 0.5}, {0, 0}, {1e300, -1e300}, {5, 3}};
        m->channels[0] = SParameters{ramp, Data(kPoints, {0.5, -0.5}), Data(kPoints, 0), ramp};
        m->channels[1] = SParameters{Data(3, 1), Data(3, 1), Data(3, 1), Data(3, 1)};
        m->channels[2] = SParameters();
        VNATrace& tr1 = m->AddTrace(0, 0, VNATraceMeasS11);
        tr1.Mem = SParameters{Data(kPoints, 2), Data(kPoints, 0), Data(kPoints, 0), Data(kPoints, 0)};
        tr1.HasMem = true;
        m->AddTrace(1, 0, VNATraceMeasS21);
        m->AddTrace(2, 1, VNATraceMeasS22);
        m->AddTrace(4, 9, VNATraceMeasS11);
        m->AddTrace(5, 2, VNATraceMeasS12);
        return m;
    }();
    return *model;
}

// Levels of operators and functions below t, counting t.
int Depth(const Tree* t)
{
    if (!t)
        return 0;
    if (const auto* b = dynamic_cast<const EquationTools::BinaryOperator*>(t)) {
        FUZZ_CHECK(b->left() && b->right());
        const int l = Depth(b->left());
        const int r = Depth(b->right());
        return 1 + (l > r ? l : r);
    }
    if (const auto* u = dynamic_cast<const EquationTools::UnaryOperator*>(t))
        return 1 + Depth(u->operand());
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Every token but the last moves forward; the scan ends.
    Lexer lexer(text);
    const int length = int(lexer.input().size());
    for (int steps = 0;; ++steps) {
        FUZZ_CHECK(steps <= length + 1);
        const int before = lexer.pos();
        const Token token = lexer.Consume();
        if (token.type == TokenType::Eof || token.type == TokenType::Error) {
            FUZZ_CHECK(lexer.pos() == before);
            break;
        }
        FUZZ_CHECK(lexer.pos() > before && lexer.pos() <= length);
    }

    Parser parser;
    const std::unique_ptr<Tree> tree = parser.Parse(text);
    // One level more than the limit for the leaves.
    FUZZ_CHECK(Depth(tree.get()) <= Parser::kMaxLevels + 1);

    FakeEquationModel& model = Model();
    for (const int points : {kPoints, 0}) {
        model.errors.clear();
        EquationTools::CplxVector out(points, {-7.0, 7.0});
        (void)EquationTools::EvaluateEquation(QString::fromUtf8(text.data(), int(text.size())), out, model);
        FUZZ_CHECK(out.size() == points);
        FUZZ_CHECK(model.errors.size() <= 1);
    }
    return 0;
}
