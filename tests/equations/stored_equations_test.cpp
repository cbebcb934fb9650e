/*
 * Saves and loads equation lists through an INI file in a temporary folder. Some tests write the
 * file's bytes by hand to fix what the loader makes of them, others read the bytes back to fix the
 * stored layout. The last two cover sharing the file with Preferences and a path that cannot be
 * written.
 */
#include "stored_equations.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "preferences.h"

namespace {

// googletest builds a new fixture for each test, so each has its own folder, which QTemporaryDir
// removes afterwards.
class StoredEquations : public ::testing::Test {
protected:
    QString Ini() const { return dir.filePath(QStringLiteral("Preferences.ini")); }
    // A file that cannot be opened reads as empty, so the contains checks on it fail.
    QByteArray FileText() const
    {
        QFile f(Ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A failed ASSERT leaves this helper only, not the calling test. The file is closed on return,
    // so the loader sees the complete text.
    void PutFile(const QByteArray& text) const
    {
        QFile f(Ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(text), text.size());
    }

    QTemporaryDir dir;
};

// The array sits at the top level beside the preferences' group, which a
// rewrite leaves alone; a shorter list leaves no element of the longer one.
TEST_F(StoredEquations, RewriteReplacesTheTopLevelArrayOnly)
{
    PutFile("[Preferences]\nFontSize=13\n");
    ASSERT_TRUE(SaveStoredEquations(Ini(), {QStringLiteral("Tr1*2"), QStringLiteral("sin(TR2), x"),
                                            QStringLiteral("S21/S11")}));
    ASSERT_TRUE(SaveStoredEquations(Ini(), {QStringLiteral("S21/S11"), QStringLiteral("Tr1*2")}));
    EXPECT_EQ(LoadStoredEquations(Ini()), (QStringList{"S21/S11", "Tr1*2"}));

    const QByteArray text = FileText();
    // size follows directly after element 2, so a leftover third element from the longer list
    // would break the match.
    EXPECT_TRUE(text.contains("[Equations]\n1\\S=S21/S11\n2\\S=Tr1*2\nsize=2\n")) << text.constData();
    EXPECT_TRUE(text.contains("[Preferences]\nFontSize=13\n")) << text.constData();

    ASSERT_TRUE(SaveStoredEquations(Ini(), {}));
    EXPECT_TRUE(LoadStoredEquations(Ini()).isEmpty());
}

TEST_F(StoredEquations, ReadsEachTextOnceInFileOrder)
{
    // Repeats are dropped by exact text, keeping the first position: a, b, a, b, c gives a, b, c.
    // An element without S counts as an empty text, so the many absent ones of the huge size
    // shrink to a single empty entry.
    const struct {
        const char* what;
        QByteArray file;
        QStringList expected;
    } cases[] = {
        {"repeats", "[Equations]\n1\\S=a\n2\\S=b\n3\\S=a\n4\\S=b\n5\\S=c\nsize=5\n", {"a", "b", "c"}},
        {"case differs", "[Equations]\n1\\S=Tr1\n2\\S=TR1\nsize=2\n", {"Tr1", "TR1"}},
        {"element without S", "[Equations]\n1\\S=a\n2\\X=b\n3\\S=c\nsize=3\n", {"a", "", "c"}},
        {"elements past the size", "[Equations]\n1\\S=a\n2\\S=b\nsize=1\n", {"a"}},
        // A damaged size: the absent elements read empty, and reading does
        // not walk them one by one.
        {"huge size", "[Equations]\n1\\S=a\n2\\S=b\nsize=2000000000\n", {"a", "b", ""}},
        {"inside a group only", "[Preferences]\nEquations\\1\\S=a\nEquations\\size=1\n", {}},
        {"no file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(c.file);
        EXPECT_EQ(LoadStoredEquations(Ini()), c.expected);
    }
    // The table's last row reads an empty file; this path was never created.
    EXPECT_TRUE(LoadStoredEquations(dir.filePath(QStringLiteral("missing.ini"))).isEmpty());
}

TEST_F(StoredEquations, SurviveThePreferencesSaveAndAFreshStart)
{
    ASSERT_TRUE(SaveStoredEquations(Ini(), {QStringLiteral("Tr1-Tr2_Mem")}));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Opens the file that already holds the equations. It must be deleted before the load, as
        // its save is what could drop them.
        auto* prefs = new Preferences(Ini());
        prefs->FontSize = 12 + start;
        delete prefs; // saves on close
        EXPECT_EQ(LoadStoredEquations(Ini()), QStringList{"Tr1-Tr2_Mem"});
    }
    // 13 comes from the second start, which proves that Preferences did rewrite the file.
    EXPECT_TRUE(FileText().contains("FontSize=13")) << FileText().constData();
}

TEST_F(StoredEquations, FailedWriteIsReported)
{
    PutFile("x");
    // Preferences.ini is a regular file here, so nothing can be created beneath it, whatever the
    // user's permissions.
    EXPECT_FALSE(SaveStoredEquations(Ini() + QStringLiteral("/inner.ini"), {QStringLiteral("a")}));
}

} // namespace
