#pragma once
// The Touchstone reader as it stood before its speed work: the oracle of the
// differential replay in touchstone_test.cpp.
#include <QString>
#include <QVector>

#include "network_parameters.h"

namespace touchstone_oracle {

bool LoadS2PFile(const QString& path, bool allowNonLinear, QVector<double>& freqs, SParameters& data,
                 bool& isOnePort, QString& error);

} // namespace touchstone_oracle
