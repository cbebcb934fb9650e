/*
 * Puts a program's body in a fixed frame: the message handler goes in first, then the home is
 * made, the body runs while a QCoreApplication exists, and the home is removed last.
 */
#include "bench_env.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <QCoreApplication>

#include "test_env.h"

namespace {

void QuietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

int Benchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace

namespace benchenv {

int RunInScratchHome(int argc, char** argv, int (*run)(int, char**))
{
    qInstallMessageHandler(QuietDebug);
    if (!testenv::SetUpHome())
        return 2;
    int rc = 0;
    {
        // Takes argc by reference and strips the options Qt knows, so run sees only the remaining
        // ones.
        QCoreApplication app(argc, argv);
        rc = run(argc, argv);
    }
    testenv::TearDownHome();
    return rc;
}

int RunBenchmarks(int argc, char** argv)
{
    return RunInScratchHome(argc, argv, Benchmarks);
}

} // namespace benchenv
