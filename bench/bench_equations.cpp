// Trace equations: the parse alone, and the evaluation (a parse and a pass
// over the points per node) as the trace computation runs it after every sweep.
#include <benchmark/benchmark.h>

#include <complex>

#include <QString>
#include <QVector>

#include "../tests/equations/fake_equation_model.h"
#include "equation_evaluation.h"

namespace {

// One node, the two typical ones, and fifteen nodes.
const char* const kEquations[] = {
    "TR1",
    "TR1/TR2",
    "20*log10(mag(S21))",
    "mag((TR1-TR2)/(TR1+TR2))*2+phase(TR1*S21)",
};

// Counts the nodes by recursion: a binary operator is 1 plus both sides, a unary one 1 plus its
// operand, anything else a leaf. A quotient of two traces gives 1 + 1 + 1 = 3. A null pointer also
// gives 1, since both casts yield null.
int Nodes(const EquationTools::Tree* t)
{
    using namespace EquationTools;
    if (const auto* b = dynamic_cast<const BinaryOperator*>(t))
        return 1 + Nodes(b->left()) + Nodes(b->right());
    if (const auto* u = dynamic_cast<const UnaryOperator*>(t))
        return 1 + Nodes(u->operand());
    return 1;
}

void SetNodes(benchmark::State& state, const char* equation)
{
    EquationTools::Parser parser;
    // The parse result is a temporary that lives until the end of this statement, long enough for
    // Nodes to walk the raw pointer.
    state.counters["nodes"] = Nodes(parser.Parse(equation).get());
}

void BM_Parse(benchmark::State& state)
{
    const char* equation = kEquations[state.range(0)];
    const std::string text(equation);
    for (auto _ : state) {
        EquationTools::Parser parser;
        benchmark::DoNotOptimize(parser.Parse(text));
    }
    SetNodes(state, equation);
}
// Both ends are included, so 0 to 3 index the four entries of kEquations; a longer table needs a
// wider range here and below.
BENCHMARK(BM_Parse)->DenseRange(0, 3);

void BM_EvaluateEquation(benchmark::State& state)
{
    const char* equation = kEquations[state.range(0)];
    const int n = static_cast<int>(state.range(1));
    FakeEquationModel model;
    SParameters s;
    s.Resize(n);
    for (int i = 0; i < n; ++i) {
        // The sum S11 + S21 has a real part of at least 0.6, so a quotient over it stays finite at
        // every point.
        s.S11[i] = {0.5 + 1e-6 * i, 0.25};
        s.S21[i] = {0.1, -0.3 + 1e-6 * i};
    }
    model.channels[0] = s;
    model.AddTrace(0, 0, VNATraceMeasS11);
    model.AddTrace(1, 0, VNATraceMeasS21);
    const QString text = QString::fromLatin1(equation);
    QVector<std::complex<double>> out(n);
    for (auto _ : state) {
        if (!EvaluateEquation(text, out, model))
            state.SkipWithError("evaluation failed");
        benchmark::DoNotOptimize(out.data());
    }
    SetNodes(state, equation);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EvaluateEquation)
    ->ArgsProduct({{0, 1, 2, 3}, {1601, 16001, 64001}})
    ->ArgNames({"eq", "points"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
