/*
 * Checks that the GUI tests run on Qt's offscreen platform, which needs no display, and that HOME
 * and the documents folder lie in the temporary home.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStandardPaths>

#include "test_env.h"

namespace {

TEST(GuiTestEnvironment, RunsOffscreenInsideTheTemporaryHome)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_TRUE(QString::fromLocal8Bit(qgetenv("HOME")).startsWith(testenv::TempHome()));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                    .startsWith(testenv::TempHome() + "/"));
}

} // namespace
