#pragma once
// Evaluation of a trace equation, point by point, against the model.
//
// Threads: runs in whichever thread recomputes the trace; the caller holds the
// trace mutex for the whole call, and nothing here takes a lock. Each call
// parses anew with its own parser; only the constant name patterns are shared.
#include <complex>
#include <memory>

#include <QString>

#include "equation_model.h"
#include "equation_parser.h"

namespace EquationTools {

// Parses the equation and evaluates it into out, whose size (the sweep's
// points) the caller fixes. False when no tree could be built (nothing is
// reported: the editor tells why) or when evaluation fails (the model's sink
// has the message where there is one). A tree that comes with a message of
// the parser is evaluated all the same. After a failure out holds what the
// root wrote before it stopped and the caller's values elsewhere.
bool EvaluateEquation(const QString& equation, CplxVector& out, EquationModel& model);

// An equation parsed once and evaluated in parts of a long sweep, the parts
// side by side in several threads (the model's reads then run at once; the
// caller holds the trace mutex until the last part is done). The active
// trace is the one of construction. A part that fails reports nothing: the
// caller then evaluates the whole sweep with EvaluateEquation, which reports
// what fails and leaves what a failure leaves.
class EquationParts {
public:
    EquationParts(const QString& equation, const EquationModel& model);
    ~EquationParts();
    EquationParts(EquationParts&&) noexcept;
    EquationParts& operator=(EquationParts&&) noexcept;

    // Points [first, last) of a sweep of total points, into out[first, last);
    // the values the whole sweep's evaluation has there.
    bool Evaluate(std::complex<double>* out, int first, int last, int total) const;

private:
    std::unique_ptr<Tree> m_root;
    const EquationModel* m_model;
    const VNATrace* m_active;
};

} // namespace EquationTools
