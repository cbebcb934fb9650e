#pragma once
// The equations the operator keeps for reuse: the array "Equations" at the
// top level of the preferences file (outside every group), one element per
// equation holding the key "S". Each call opens the file anew; no state is
// kept, so any thread may call, one at a time per file.
#include <QString>
#include <QStringList>

// The stored texts in file order, each repeated text kept once (its first
// place); an element without "S" reads as the empty text. A file that cannot
// be read gives an empty list.
QStringList LoadStoredEquations(const QString& iniPath);

// Replaces the whole array by the list, in order. False when the file could
// not be written (the earlier file stays as it was).
bool SaveStoredEquations(const QString& iniPath, const QStringList& equations);
