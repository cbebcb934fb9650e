#pragma once
// The per-process temporary home that the shared test mains create before the
// application object exists. Tests may write anything below it.
#include <QString>

namespace testenv {

// Creates the temporary home and points HOME and the XDG folders into it;
// call first thing in main, before any Qt object exists. False when the
// folder cannot be made.
bool SetUpHome();

// Removes the temporary home and everything below it.
void TearDownHome();

// Absolute path of the temporary folder that HOME and the XDG folders point into.
QString TempHome();

// Absolute path of tests/data in the source tree.
QString DataDir();

} // namespace testenv
