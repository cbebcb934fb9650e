#include "equation_evaluation.h"
#include "fake_equation_model.h"
#include "number_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <complex>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using EquationTools::EvaluateEquation;
using Cplx = std::complex<double>;
using Data = QVector<Cplx>;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;
constexpr double kInf = std::numeric_limits<double>::infinity();
const Cplx kCallerValue(-7.0, 7.0); // what the caller's vector holds before

// Points that leave every inverse function's principal range somewhere
// (real parts beyond pi/2 and below 0, an imaginary part beyond pi), so a
// function wired to its partner's routine shows.
const Data kTr1 = {{0.3, 0.4}, {-0.5, 0.2}, {2.0, 0.5}, {1.0, 4.0}, {-1.5, -2.0}};
const Data kTr2 = {{3.0, 4.0}, {-1.0, 0.0}, {0.0, 0.0}, {0.5, -2.0}, {-2.0, 1.0}};
const Data kTr3 = {{10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}};
const Data kMem1 = {{7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}};

Data Filled(int n, Cplx v) { return Data(n, v); }

// TR1..TR8 over four channels: TR1 (with a memory), TR2 and TR7 on channel 0,
// TR3 on channel 1, TR4 empty, TR5 on a channel that does not exist, TR6 on a
// channel of 3 points, TR8 on a channel of none.
class EquationEvaluation : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Data ramp = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
        model.channels[0] = SParameters{kTr1, kTr2, Filled(5, {0.5, 0}), ramp};
        model.channels[1] = SParameters{Filled(5, {-1, 0}), kTr3, Filled(5, 0), Filled(5, 0)};
        model.channels[2] = SParameters{Filled(3, 1), Filled(3, 1), Filled(3, 1), Filled(3, 1)};
        model.channels[3] = SParameters();
        VNATrace& tr1 = model.AddTrace(0, 0, VNATraceMeasS11);
        tr1.Mem = SParameters{kMem1, Filled(5, 0), Filled(5, 0), Filled(5, 0)};
        tr1.HasMem = true;
        model.AddTrace(1, 0, VNATraceMeasS21);
        model.AddTrace(2, 1, VNATraceMeasS21);
        model.AddTrace(4, 6, VNATraceMeasS11);
        model.AddTrace(5, 2, VNATraceMeasS11);
        model.AddTrace(6, 0, VNATraceMeasS22);
        model.AddTrace(7, 3, VNATraceMeasS11);
        model.active = 0;
    }

    // Evaluates into a vector of n caller values.
    Data Eval(const std::string& equation, bool expectOk = true, int n = 5)
    {
        Data out(n, kCallerValue);
        EXPECT_EQ(EvaluateEquation(QString::fromStdString(equation), out, model), expectOk) << equation;
        return out;
    }

    FakeEquationModel model;
};

void ExpectNear(Cplx got, Cplx want, double tol, const std::string& what)
{
    if (!std::isfinite(want.real()) || !std::isfinite(want.imag())) {
        EXPECT_EQ(got, want) << what;
        EXPECT_EQ(std::signbit(got.imag()), std::signbit(want.imag())) << what;
        return;
    }
    EXPECT_LE(std::abs(got - want), tol * std::max(1.0, std::abs(want))) << what << ": got " << got << ", want " << want;
}

class EquationValues : public EquationEvaluation, public ::testing::WithParamInterface<NumberLocale> {
protected:
    void SetUp() override
    {
        EquationEvaluation::SetUp();
        m_locale.Apply(GetParam());
    }
    void TearDown() override { m_locale.Restore(); }

private:
    NumberLocaleSwitch m_locale;
};

TEST_P(EquationValues, ClosedForms)
{
    const std::string big = "1" + std::string(400, '0');
    const struct {
        std::string equation;
        int point; // -1: every point
        Cplx value;
    } cases[] = {
        {"2", -1, 2},
        {"E", -1, kE},
        {"PI", -1, kPi},
        {"12.50*2", -1, 25},
        {"1 000+0.5", -1, 1000.5},
        {"7-2+1", -1, 6},
        {"7/2*3", -1, 10.5},
        {"1-2-3", -1, -4},
        {"8/2/2", -1, 2},
        {"-2^2", -1, -4},
        {"2^-1", -1, 0.5},
        {"2^3^2", -1, 512},
        {"-2+3", -1, 1},
        {"norm(TR2)", 0, 25},
        {"mag(TR2)", 0, 5},
        {"real(TR2)", 0, 3},
        {"imag(TR2)", 0, 4},
        {"conj(TR2)", 0, {3, -4}},
        {"phase(TR2)", 1, kPi},
        {"phase(-1)", -1, -kPi},
        {"sqrt(-1)", -1, {0, -1}},
        {"log10(100)", -1, 2},
        {"ln(E)", -1, 1},
        {"exp(1)", -1, kE},
        {"sin(PI/2)+cos(0)+tan(0)", -1, 2},
        {"proj(" + big + ")", -1, {kInf, 0.0}},
        {"proj(-" + big + ")", -1, {kInf, -0.0}},
        {"TR1", 3, {1, 4}},
        {"Tr01", 3, {1, 4}},
        {"TR1_MEM", 4, 11},
        {"tr1_mem", 4, 11},
        {"TR7", 4, 5},
        {"TR3*2-S21", 1, {41, 0}},
        {"TR1*TR2", 0, {-0.7, 2.4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.equation);
        const Data out = Eval(c.equation);
        for (int i = 0; i < out.size(); ++i)
            if (c.point < 0 || c.point == i)
                ExpectNear(out[i], c.value, 1e-14, "point " + std::to_string(i));
    }
}
TB_INSTANTIATE_NUMBER_LOCALES(EquationValues);

// Each row is zero at every point: functions against their inverses and partners.
TEST_F(EquationEvaluation, Identities)
{
    const char* const identities[] = {
        "exp(ln(TR1))-TR1",
        "10^log10(TR1)-TR1",
        "sqrt(TR1)^2-TR1",
        "sin(asin(TR1))-TR1",
        "cos(acos(TR1))-TR1",
        "tan(atan(TR1))-TR1",
        "sinh(asinh(TR1))-TR1",
        "cosh(acosh(TR1))-TR1",
        "tanh(atanh(TR1))-TR1",
        "asin(sin(TR1/4))-TR1/4",
        "acos(cos(TR1/4+1))-TR1/4-1",
        "sin(TR1)^2+cos(TR1)^2-1",
        "cosh(TR1)^2-sinh(TR1)^2-1",
        "tan(TR1)-sin(TR1)/cos(TR1)",
        "tanh(TR1)-sinh(TR1)/cosh(TR1)",
        "sinh(TR1)-(exp(TR1)-exp(-TR1))/2",
        "mag(TR1)^2-norm(TR1)",
        "TR1*conj(TR1)-norm(TR1)",
        "TR1+conj(TR1)-2*real(TR1)",
        "(TR1-conj(TR1))^2+4*imag(TR1)^2",
        "mag(TR1)*exp(-sqrt(-1)*phase(TR1))-TR1",
        "proj(TR1)-TR1",
        "SIN(TR1)-sin(TR1)",
        "AtAnH(TR1)-atanh(TR1)",
    };
    for (const char* text : identities) {
        SCOPED_TRACE(text);
        const Data out = Eval(text);
        for (int i = 0; i < out.size(); ++i)
            ExpectNear(out[i], 0, 1e-12, "point " + std::to_string(i));
    }
    EXPECT_TRUE(model.errors.isEmpty());
}

// What the parser accepts with a message, or reads as another text, evaluates
// like the text beside it.
TEST_F(EquationEvaluation, SameAs)
{
    const struct {
        const char* equation;
        const char* same;
    } pairs[] = {
        {"1+2)3", "3"},
        {"sin(TR1", "sin(TR1)"},
        {"sin(TR1))", "sin(TR1)"},
        {"2TR1", "2"},
        {"T R 1 + 1", "TR1+1"},
        {"-2*TR1", "-(2*TR1)"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.equation);
        EXPECT_EQ(Eval(p.equation), Eval(p.same));
    }
    EXPECT_TRUE(model.errors.isEmpty());
}

TEST_F(EquationEvaluation, Failures)
{
    const char* const invalid = "References invalid trace";
    const char* const noChannel = "Channel does not exist";
    const char* const mismatch = "Trace size mismatch";
    const char* const divide = "Divide by zero";
    const struct {
        std::string equation;
        int active;
        const char* message; // nullptr: nothing reported
        Data written;        // the leading points the root wrote
    } cases[] = {
        {"TR0", 0, invalid, {}},
        {"TR9", 0, invalid, {}},
        {"TR99999999999", 0, invalid, {}},
        {"TR4", 0, invalid, {}},
        {"TR4_MEM", 0, invalid, {}},
        {"TR0_mem", 0, invalid, {}},
        {"TR5", 0, noChannel, {}},
        {"S11", 4, noChannel, {}},
        {"s21", 3, "No trace is active", {}},
        {"TR6", 0, mismatch, {}},
        {"TR7_MEM", 0, mismatch, {}},
        {"TR1/TR2", 0, divide, {{0.1, 0}, {0.5, -0.2}}},
        {"1/0", 0, divide, {}},
        {"1+TR1/TR2", 0, divide, {}},
        {"TR0+TR5", 0, invalid, {}},
        {"1/0*TR5", 0, divide, {}},
        {"abc(TR0)", 0, invalid, {}},
        {"abc(TR1)", 0, nullptr, {}},
        {"", 0, nullptr, {}},
        {"+2", 0, nullptr, {}},
        {"sin()", 0, nullptr, {}},
        {"TR1$", 0, nullptr, {{0.3, 0.4}, {-0.5, 0.2}, {2.0, 0.5}, {1.0, 4.0}, {-1.5, -2.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.equation);
        model.errors.clear();
        model.active = c.active;
        const bool ok = c.written.size() == 5;
        const Data out = Eval(c.equation, ok);
        const QStringList reported =
            c.message ? QStringList{QStringLiteral("Eqn Error: ") + QLatin1String(c.message)} : QStringList();
        EXPECT_EQ(model.errors, reported);
        for (int i = 0; i < out.size(); ++i)
            ExpectNear(out[i], i < c.written.size() ? c.written[i] : kCallerValue, 1e-15, "point " + std::to_string(i));
    }
}

// S-parameter names follow the active trace's channel, whichever trace owns
// the equation; a trace name gives that trace's measured parameter.
TEST_F(EquationEvaluation, NamedData)
{
    const Data ch0S21 = kTr2;
    const struct {
        const char* equation;
        int active;
        Data want;
    } cases[] = {
        {"S21", 0, ch0S21},
        {"S21", 2, kTr3},
        {"S21", 99, ch0S21}, // an active index outside the table reads slot 0's trace
        {"S21", -1, ch0S21},
        {"TR3", 0, kTr3},    // the equation of TR3 itself: its measured parameter
        {"S22", 0, Data{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.equation << " active " << c.active);
        model.active = c.active;
        model.traces[2]->y = {1, 2, 3, 4, 5}; // its previous, displayed result
        Data out = kTr3;                      // TR3's equation starts from its own data
        EXPECT_TRUE(EvaluateEquation(QLatin1String(c.equation), out, model));
        EXPECT_EQ(out, c.want);
        EXPECT_EQ(model.active, c.active);
    }
    EXPECT_TRUE(model.errors.isEmpty());
}

TEST_F(EquationEvaluation, NoPoints)
{
    const struct {
        const char* equation;
        bool ok;
    } cases[] = {
        {"2", true},
        {"E*PI", true},
        {"TR8", true},
        {"TR7_MEM", true},
        {"TR8/TR8", true},
        {"TR1", false},
        {"TR1_MEM", false},
        {"TR9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.equation);
        const Data out = Eval(c.equation, c.ok, 0);
        EXPECT_TRUE(out.isEmpty());
    }
}

// Evaluated in parts, in any order, an equation gives the bits of the whole
// sweep's evaluation; a failing part reports nothing, and the parts read the
// active trace of when the equation was parsed.
TEST_F(EquationEvaluation, PartsGiveTheWholeSweep)
{
    std::vector<std::string> equations = {
        "TR1/(TR2+2)", "-TR1^TR2-3.5", "TR1_MEM-S22*E", "2", "TR1*PI/TR3", "(TR1)",
    };
    for (const QString& f : EquationTools::FunctionNames())
        equations.push_back(f.toStdString() + "(TR1*TR2+1)");
    const std::pair<int, int> parts[] = {{3, 5}, {2, 3}, {0, 2}};
    for (const std::string& equation : equations) {
        SCOPED_TRACE(equation);
        const Data whole = Eval(equation);
        const EquationTools::EquationParts eq(QString::fromStdString(equation), model);
        Data out(5, kCallerValue);
        for (const auto& p : parts)
            EXPECT_TRUE(eq.Evaluate(out.data(), p.first, p.second, 5));
        EXPECT_EQ(std::memcmp(out.constData(), whole.constData(), sizeof(Cplx) * 5), 0);
    }

    // TR2 is zero at point 2 only; TR6 has 3 points; "sin(" cannot be parsed.
    const struct {
        const char* equation;
        bool ok[3];
    } failing[] = {
        {"TR1/TR2", {true, false, true}},
        {"TR6", {false, false, false}},
        {"sin(", {false, false, false}},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.equation);
        const EquationTools::EquationParts eq(QLatin1String(c.equation), model);
        Data out(5, kCallerValue);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(eq.Evaluate(out.data(), parts[k].first, parts[k].second, 5), c.ok[k]);
    }
    EXPECT_TRUE(model.errors.isEmpty());

    model.active = 2;
    const EquationTools::EquationParts eq(QStringLiteral("S21"), model);
    model.active = 0;
    Data out(5, kCallerValue);
    for (const auto& p : parts)
        EXPECT_TRUE(eq.Evaluate(out.data(), p.first, p.second, 5));
    EXPECT_EQ(out, kTr3);
}

} // namespace
