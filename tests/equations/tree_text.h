#pragma once
// A tree as an S-expression: (op left right), (name operand), leaves as written.
#include <QString>

#include "equation_parser.h"

inline QString TreeText(const EquationTools::Tree* t)
{
    using namespace EquationTools;
    if (!t)
        return QStringLiteral("null");
    if (const auto* b = dynamic_cast<const BinaryOperator*>(t))
        return QStringLiteral("(%1 %2 %3)").arg(b->token().text, TreeText(b->left()), TreeText(b->right()));
    if (const auto* u = dynamic_cast<const UnaryOperator*>(t))
        return QStringLiteral("(%1 %2)").arg(u->token().text, TreeText(u->operand()));
    return t->token().text;
}
