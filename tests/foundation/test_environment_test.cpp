/*
 * Checks that the home folder, the XDG variables and Qt's standard locations point into the
 * temporary folder, and that the data folder exists.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include "test_env.h"

namespace {

QString Env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

TEST(TestEnvironment, HomeAndXdgFoldersLieInAFreshTemporaryFolder)
{
    const QString home = testenv::TempHome();
    // With an empty home the prefixes below would be just a slash, which any absolute path
    // matches.
    ASSERT_FALSE(home.isEmpty());
    EXPECT_TRUE(QDir(home).exists());
    EXPECT_EQ(Env("HOME"), home);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        SCOPED_TRACE(var);
        // The slash rules out a sibling folder whose name merely begins like home; an unset
        // variable reads as empty and fails.
        EXPECT_TRUE(Env(var).startsWith(home + "/"));
    }
    EXPECT_EQ(QDir::homePath(), home);
}

TEST(TestEnvironment, DocumentsLocationIsInsideTheTemporaryFolder)
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_TRUE(docs.startsWith(testenv::TempHome() + "/")) << docs.toStdString();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(config.startsWith(testenv::TempHome() + "/")) << config.toStdString();
}

TEST(TestEnvironment, DataFolderExists)
{
    EXPECT_TRUE(QDir(testenv::DataDir()).exists());
}

} // namespace
