#pragma once
// Mains of the benchmark programs whose objects read the preferences (records,
// channels, the settings store): they run in a scratch home, removed at exit,
// so that the user's own files are never read or created, and with the
// builders' per-build debug lines hidden (the figures are what counts).

namespace benchenv {

// Runs run(argc, argv) inside a QCoreApplication in the scratch home and
// returns its result; 2 when the scratch home cannot be made.
int RunInScratchHome(int argc, char** argv, int (*run)(int, char**));

// Google Benchmark's usual main, run that way.
int RunBenchmarks(int argc, char** argv);

} // namespace benchenv

namespace benchenv {

// The same for programs that paint widgets: a QApplication on the offscreen
// platform (unless the caller chose another) in the scratch home.
int RunGuiBenchmarks(int argc, char** argv);

} // namespace benchenv
