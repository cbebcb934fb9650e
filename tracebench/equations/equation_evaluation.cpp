#include "equation_evaluation.h"

#include <cmath>
#include <utility>
#include <vector>

#include <QObject>

#include "complex_division.h"

namespace EquationTools {

namespace {

using Cplx = std::complex<double>;

// The result of a lookup that failed (and has reported, where there is a message).
const CplxVector& NoData(bool& ok)
{
    static const CplxVector empty;
    ok = false;
    return empty;
}

const CplxVector& Failed(const QString& message, EquationModel& model, bool& ok)
{
    Tree::Error(message, model);
    return NoData(ok);
}

// The trace number of a TR<n> or TR<n>_MEM text as a slot index; -1 without
// a match or a usable number (TR99999999999 does not fit an int).
int TraceIndex(const QRegularExpression& pattern, const QString& text)
{
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return -1;
    return m.captured(3).toInt() - 1;
}

// The trace of a TR<n> or TR<n>_MEM text; null after reporting.
const VNATrace* NamedTrace(const QRegularExpression& pattern, const QString& text, EquationModel& model)
{
    const int index = TraceIndex(pattern, text);
    const VNATrace* trace = model.TraceIndexValid(index) ? model.TraceInSlot(index) : nullptr;
    if (!trace)
        Tree::Error(QObject::tr("References invalid trace"), model);
    return trace;
}

// A temporary of n points, taken when first written. Its memory is kept by
// the thread for the next node and the next evaluation: a fresh block the
// size of a long sweep costs more in page faults than the arithmetic done in
// it, since the allocator hands large blocks back to the system when they
// are freed. It is not cleared: a node that succeeds writes every point, and
// what a failed one leaves is never read.
class Temporary {
public:
    explicit Temporary(int n) : m_n(n) {}
    ~Temporary()
    {
        auto& spare = Spare();
        if (m_taken && spare.size() < kKept)
            spare.push_back(std::move(m_data));
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    Cplx* data()
    {
        if (!m_taken) {
            m_data = Take(m_n);
            m_taken = true;
        }
        return m_data.data();
    }

private:
    // Enough for the temporaries alive at once in equations of a few levels.
    static constexpr size_t kKept = 8;

    static std::vector<CplxVector>& Spare()
    {
        thread_local std::vector<CplxVector> spare;
        return spare;
    }

    static CplxVector Take(int n)
    {
        auto& spare = Spare();
        if (spare.empty())
            return CplxVector(n);
        CplxVector v = std::move(spare.back());
        spare.pop_back();
        v.resize(n);
        return v;
    }

    int m_n;
    bool m_taken = false;
    CplxVector m_data;
};

// The data a name stands for, of the sweep's size; null after reporting.
const CplxVector* NamedData(const QString& text, const SweepPart& part, EquationModel& model)
{
    bool ok = false;
    const CplxVector& data = Tree::GetInnerTrace(text, model, ok);
    if (!ok)
        return nullptr;
    if (data.size() != part.total) {
        Tree::Error(QObject::tr("Trace size mismatch"), model);
        return nullptr;
    }
    return &data;
}

// An operand's values over the part: named data are read where they lie,
// anything else is evaluated into the temporary.
bool Operand(const Tree& tree, Temporary& temp, const SweepPart& part, EquationModel& model, const Cplx*& values)
{
    if (tree.token().type == TokenType::Trace && dynamic_cast<const Terminal*>(&tree)) {
        const CplxVector* data = NamedData(tree.token().text, part, model);
        if (!data)
            return false;
        values = data->constData() + part.first;
        return true;
    }
    if (!tree.Evaluate(temp.data(), part, model))
        return false;
    values = temp.data();
    return true;
}

template<typename F>
void ForEach(Cplx* out, const Cplx* in, int n, F f)
{
    for (int i = 0; i < n; ++i)
        out[i] = f(in[i]);
}

template<typename F>
void ForEach(Cplx* out, const Cplx* a, const Cplx* b, int n, F f)
{
    for (int i = 0; i < n; ++i)
        out[i] = f(a[i], b[i]);
}

void ApplyFunction(Function f, Cplx* out, const Cplx* t, int n)
{
    static constexpr double kLn10 = 2.302585092994046;
    switch (f) {
    case Function::Real: ForEach(out, t, n, [](Cplx z) { return Cplx(z.real(), 0.0); }); break;
    case Function::Imag: ForEach(out, t, n, [](Cplx z) { return Cplx(z.imag(), 0.0); }); break;
    case Function::Mag: ForEach(out, t, n, [](Cplx z) { return Cplx(std::abs(z), 0.0); }); break;
    case Function::Phase: ForEach(out, t, n, [](Cplx z) { return Cplx(std::atan2(z.imag(), z.real()), 0.0); }); break;
    case Function::Norm: ForEach(out, t, n, [](Cplx z) { return Cplx(std::norm(z), 0.0); }); break;
    case Function::Conj: ForEach(out, t, n, [](Cplx z) { return std::conj(z); }); break;
    case Function::Proj: ForEach(out, t, n, [](Cplx z) { return std::proj(z); }); break;
    case Function::Exp: ForEach(out, t, n, [](Cplx z) { return std::exp(z); }); break;
    case Function::Ln: ForEach(out, t, n, [](Cplx z) { return std::log(z); }); break;
    case Function::Log10: ForEach(out, t, n, [](Cplx z) { return std::log(z) / kLn10; }); break;
    case Function::Sqrt: ForEach(out, t, n, [](Cplx z) { return std::sqrt(z); }); break;
    case Function::Sin: ForEach(out, t, n, [](Cplx z) { return std::sin(z); }); break;
    case Function::Cos: ForEach(out, t, n, [](Cplx z) { return std::cos(z); }); break;
    case Function::Tan: ForEach(out, t, n, [](Cplx z) { return std::tan(z); }); break;
    case Function::Asin: ForEach(out, t, n, [](Cplx z) { return std::asin(z); }); break;
    case Function::Acos: ForEach(out, t, n, [](Cplx z) { return std::acos(z); }); break;
    case Function::Atan: ForEach(out, t, n, [](Cplx z) { return std::atan(z); }); break;
    case Function::Sinh: ForEach(out, t, n, [](Cplx z) { return std::sinh(z); }); break;
    case Function::Cosh: ForEach(out, t, n, [](Cplx z) { return std::cosh(z); }); break;
    case Function::Tanh: ForEach(out, t, n, [](Cplx z) { return std::tanh(z); }); break;
    case Function::Asinh: ForEach(out, t, n, [](Cplx z) { return std::asinh(z); }); break;
    case Function::Acosh: ForEach(out, t, n, [](Cplx z) { return std::acosh(z); }); break;
    case Function::Atanh: ForEach(out, t, n, [](Cplx z) { return std::atanh(z); }); break;
    }
}

} // namespace

void Tree::Error(const QString& message, EquationModel& model)
{
    model.EquationError(QObject::tr("Eqn Error: ") + message);
}

const CplxVector& Tree::GetInnerTrace(const QString& text, EquationModel& model, bool& ok)
{
    VNATraceMeas meas = VNATraceMeasS11;
    if (TextToMeas(text, meas))
        return GetParameter(meas, model, ok);
    if (text.toLower().endsWith(QLatin1String("_mem")))
        return GetTraceMem(text, model, ok);
    return GetTrace(text, model, ok);
}

// A trace's measured parameter before any processing of the trace itself.
const CplxVector& Tree::GetTrace(const QString& text, EquationModel& model, bool& ok)
{
    const VNATrace* trace = NamedTrace(regexTrace, text, model);
    if (!trace)
        return NoData(ok);
    const SParameters* channel = model.ChannelMeasWork(trace->Channel);
    if (!channel)
        return Failed(QObject::tr("Channel does not exist"), model, ok);
    ok = true;
    return channel->GetSParam(trace->Meas);
}

// Whether the trace holds a memory is not asked: a missing one is empty and
// fails the size check of the caller.
const CplxVector& Tree::GetTraceMem(const QString& text, EquationModel& model, bool& ok)
{
    const VNATrace* trace = NamedTrace(regexTraceMem, text, model);
    if (!trace)
        return NoData(ok);
    ok = true;
    return trace->Mem.GetSParam(trace->Meas);
}

// S-parameter names read the active trace's channel, whichever trace owns the equation.
const CplxVector& Tree::GetParameter(VNATraceMeas meas, EquationModel& model, bool& ok)
{
    const VNATrace* active = model.ActiveTrace();
    if (!active)
        return Failed(QObject::tr("No trace is active"), model, ok);
    const SParameters* channel = model.ChannelMeasWork(active->Channel);
    if (!channel)
        return Failed(QObject::tr("Channel does not exist"), model, ok);
    ok = true;
    return channel->GetSParam(meas);
}

bool Terminal::Evaluate(Cplx* out, const SweepPart& part, EquationModel& model) const
{
    switch (token().type) {
    case TokenType::Number:
        std::fill(out, out + part.count, Cplx(token().value, 0.0));
        return true;
    case TokenType::Trace: {
        const CplxVector* data = NamedData(token().text, part, model);
        if (!data)
            return false;
        const Cplx* from = data->constData() + part.first;
        std::copy(from, from + part.count, out);
        return true;
    }
    default:
        return false;
    }
}

bool BinaryOperator::Evaluate(Cplx* out, const SweepPart& part, EquationModel& model) const
{
    if (!m_left || !m_right || token().text.isEmpty())
        return false;
    const int n = part.count;
    Temporary left(n);
    Temporary right(n);
    const Cplx* l = nullptr;
    const Cplx* r = nullptr;
    if (!Operand(*m_left, left, part, model, l) || !Operand(*m_right, right, part, model, r))
        return false;
    switch (token().text.at(0).unicode()) {
    case '+': ForEach(out, l, r, n, [](Cplx a, Cplx b) { return a + b; }); break;
    case '-': ForEach(out, l, r, n, [](Cplx a, Cplx b) { return a - b; }); break;
    case '*': ForEach(out, l, r, n, [](Cplx a, Cplx b) { return a * b; }); break;
    case '/': {
        // Stops at the first exactly zero divisor (a NaN is not zero), with
        // the quotients before it written.
        for (int i = 0; i < n; ++i) {
            if (r[i].real() == 0.0 && r[i].imag() == 0.0) {
                Error(QObject::tr("Divide by zero"), model);
                return false;
            }
            out[i] = Divide(l[i], r[i]);
        }
        break;
    }
    case '^': ForEach(out, l, r, n, [](Cplx a, Cplx b) { return std::pow(a, b); }); break;
    default: return false;
    }
    return true;
}

bool UnaryOperator::Evaluate(Cplx* out, const SweepPart& part, EquationModel& model) const
{
    if (!m_operand || token().text.isEmpty())
        return false;
    Temporary operand(part.count);
    const Cplx* t = nullptr;
    if (!Operand(*m_operand, operand, part, model, t))
        return false;
    if (token().text.at(0) == QLatin1Char('-')) {
        ForEach(out, t, part.count, [](Cplx z) { return -z; });
        return true;
    }
    Function f = Function::Real;
    if (!FunctionFromName(token().text, f))
        return false; // a name that is no function; the editor says so
    ApplyFunction(f, out, t, part.count);
    return true;
}

namespace {

std::unique_ptr<Tree> Parse(const QString& equation)
{
    Parser parser;
    return parser.Parse(equation.toUtf8().toStdString());
}

// The model as the parts of one sweep see it: the active trace of when they
// began, whatever the GUI makes active meanwhile, and no messages.
class PartModel final : public EquationModel {
public:
    PartModel(const EquationModel& model, const VNATrace* active) : m_model(model), m_active(active) {}

    bool TraceIndexValid(int index) const override { return m_model.TraceIndexValid(index); }
    const VNATrace* TraceInSlot(int index) const override { return m_model.TraceInSlot(index); }
    const VNATrace* ActiveTrace() const override { return m_active; }
    const SParameters* ChannelMeasWork(int channel) const override { return m_model.ChannelMeasWork(channel); }
    void EquationError(const QString&) override {}

private:
    const EquationModel& m_model;
    const VNATrace* m_active;
};

} // namespace

bool EvaluateEquation(const QString& equation, CplxVector& out, EquationModel& model)
{
    const std::unique_ptr<Tree> root = Parse(equation);
    return root && root->Evaluate(out.data(), SweepPart{0, out.size(), out.size()}, model);
}

EquationParts::EquationParts(const QString& equation, const EquationModel& model)
    : m_root(Parse(equation)), m_model(&model), m_active(model.ActiveTrace())
{
}

EquationParts::~EquationParts() = default;
EquationParts::EquationParts(EquationParts&&) noexcept = default;
EquationParts& EquationParts::operator=(EquationParts&&) noexcept = default;

bool EquationParts::Evaluate(std::complex<double>* out, int first, int last, int total) const
{
    PartModel model(*m_model, m_active);
    return m_root && m_root->Evaluate(out + first, SweepPart{first, last - first, total}, model);
}

} // namespace EquationTools
