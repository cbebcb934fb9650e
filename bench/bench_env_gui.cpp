/*
 * The widget counterpart of the console frame, with the benchmark calls written inside it.
 * QT_QPA_PLATFORM is set before the QApplication is constructed, because Qt picks its platform
 * there.
 */
#include "bench_env.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "test_env.h"

namespace {

void QuietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

namespace benchenv {

int RunGuiBenchmarks(int argc, char** argv)
{
    qInstallMessageHandler(QuietDebug);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!testenv::SetUpHome())
        return 2;
    int rc = 0;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            rc = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    // By now the block has destroyed the application, so its shutdown still had the home
    // available.
    testenv::TearDownHome();
    return rc;
}

} // namespace benchenv
