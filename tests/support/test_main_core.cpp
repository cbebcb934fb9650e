// Shared main of the QtCore-only test programs.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>

#include "test_env.h"

int main(int argc, char** argv)
{
    if (!testenv::SetUpHome())
        return 2;
    // With TZ unset glibc re-reads the zone on every local-time call and
    // rewrites shared state, which ThreadSanitizer reports from Qt's file times.
    ::setenv("TZ", ":/etc/localtime", 0);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    testenv::TearDownHome();
    return rc;
}
