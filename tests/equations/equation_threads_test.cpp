/*
 * Runs two evaluating threads and one parsing thread over the same equation strings. Each thread
 * builds its own parser or model, and wrong outcomes go into one atomic counter that is checked
 * after all joins.
 */
#include "equation_evaluation.h"
#include "fake_equation_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <thread>

using EquationTools::EvaluateEquation;

namespace {

// The name patterns are the only state parses share; run under ThreadSanitizer.
TEST(EquationThreads, ParseAndEvaluateAtOnce)
{
    constexpr int kRounds = 300;
    const QString equations[] = {
        QStringLiteral("TR1/TR2"), QStringLiteral("20*log10(mag(S21))"), QStringLiteral("tr2_mem-TR1"),
        QStringLiteral("TR3+1"), QStringLiteral("sin(TR1)^2+cos(TR1)^2"),
    };
    std::atomic<int> failures{0};
    auto evaluator = [&](double scale) {
        FakeEquationModel model;
        SParameters s;
        s.Resize(4);
        for (int i = 0; i < 4; ++i) {
            s.S11[i] = {scale * (i + 1), 1};
            s.S21[i] = {scale, -1.0 * i};
        }
        model.channels[0] = s;
        model.AddTrace(0, 0, VNATraceMeasS11);
        // Only slots 0 and 1 are filled, so TR3 has no trace to refer to.
        model.AddTrace(1, 0, VNATraceMeasS21).Mem = s;
        for (int round = 0; round < kRounds; ++round) {
            for (const QString& eq : equations) {
                QVector<std::complex<double>> out(4);
                const bool ok = EvaluateEquation(eq, out, model);
                // TR3+1 must fail and the others must succeed, so a failure is counted when
                // success coincides with the TR3 text.
                if (ok == eq.startsWith(QLatin1String("TR3")))
                    ++failures;
            }
        }
        // Each round leaves exactly one error, from TR3+1, which makes 300 in all.
        if (model.errors.size() != kRounds)
            ++failures;
        const QVector<std::complex<double>> want = {{1, 0}, {1, 0}, {1, 0}, {1, 0}};
        QVector<std::complex<double>> out(4);
        // S11 has imaginary part 1 at each point, so the division never meets zero.
        if (!EvaluateEquation(QStringLiteral("TR1/TR1"), out, model) || out != want)
            ++failures;
    };
    // Here TR3+1 must succeed too: parsing does not ask whether the trace exists.
    auto parser = [&] {
        EquationTools::Parser p;
        for (int round = 0; round < kRounds; ++round)
            for (const QString& eq : equations)
                if (!p.Parse(eq.toStdString()) || !p.error().isEmpty())
                    ++failures;
    };
    std::thread a(evaluator, 1.0);
    std::thread b(evaluator, 2.0);
    std::thread c(parser);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
