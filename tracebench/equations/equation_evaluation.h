#pragma once
// Evaluation of a trace equation, point by point, against the model.
//
// Threads: runs in whichever thread recomputes the trace; the caller holds the
// trace mutex for the whole call, and nothing here takes a lock. Each call
// parses anew with its own parser; only the constant name patterns are shared.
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

} // namespace EquationTools
