// Shared main of the QtCore-only test programs.
#include <gtest/gtest.h>

#include <QCoreApplication>

namespace testenv {
bool SetUpHome();
void TearDownHome();
}

int main(int argc, char** argv)
{
    if (!testenv::SetUpHome())
        return 2;
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    testenv::TearDownHome();
    return rc;
}
