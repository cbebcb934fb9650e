#pragma once
// The per-process temporary home that the shared test mains create before the
// application object exists. Tests may write anything below it.
#include <QString>

namespace testenv {

// Absolute path of the temporary folder that HOME and the XDG folders point into.
QString TempHome();

// Absolute path of tests/data in the source tree.
QString DataDir();

} // namespace testenv
