/*
 * Checks a table of cells that lives in memory, is bound to a file path, and moves to and from
 * disk as comma-separated text. Each test gets its own temporary folder, where it writes through
 * the table and looks at the raw bytes, or puts bytes there and reads them through the table.
 * Failed reads must keep the rows in memory, and failed writes must keep the file on disk. The
 * table has no quoting, so text that contains a comma comes back as more cells.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "kv_csv.h"

namespace {

class CsvFile : public ::testing::Test {
protected:
    QString Path(const QString& name = QStringLiteral("table.csv")) const { return dir.filePath(name); }

    // Returns an empty array both for an empty file and for one that cannot be opened.
    QByteArray FileBytes(const QString& name = QStringLiteral("table.csv")) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A failed ASSERT leaves only this helper, not the calling test. The bytes reach the disk when
    // f is destroyed at the end.
    void PutFile(const QByteArray& bytes, const QString& name = QStringLiteral("table.csv")) const
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Hidden entries are included so that a temporary file left by a write would show up.
    QStringList Entries() const
    {
        return QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    }

    QTemporaryDir dir;
};

// Every cell of the table as text, rows separated by "|".
QString Dump(const KVCsv& t)
{
    // A row without cells and a row with one empty cell both give an empty string, as does a table
    // without rows, so tests that care also check Rows().
    QStringList rows;
    for (int r = 0; r < t.Rows(); ++r) {
        QStringList cells;
        // The loop has no fixed end: it stops at the first column that returns the fallback text,
        // which means the row has no such cell.
        for (int c = 0;; ++c) {
            const QVariant v = t.GetValue(r, c, QStringLiteral("<end>"));
            if (v.toString() == QLatin1String("<end>"))
                break;
            cells << v.toString();
        }
        rows << cells.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('|'));
}

// Rows 0 to 16383 and columns 0 to 1023 can be stored. A write outside them is dropped without
// growing the table, so Rows() stays 0 and the lookup gives the caller's default.
TEST_F(CsvFile, WriteLimits)
{
    struct Case {
        int row, column;
        bool stored;
    };
    const Case cases[] = {
        {16383, 1023, true}, {0, 0, true},     {16384, 0, false},
        {0, 1024, false},    {-1, 0, false},   {0, -1, false},
    };
    for (const Case& c : cases) {
        KVCsv t(Path());
        t.SetValue(c.row, c.column, 7);
        EXPECT_EQ(t.Rows(), c.stored ? c.row + 1 : 0) << c.row << "," << c.column;
        EXPECT_EQ(t.GetValue(c.row, c.column, -1).toInt(), c.stored ? 7 : -1) << c.row << "," << c.column;
    }
}

TEST_F(CsvFile, PaddedTableWrittenAndReadBack)
{
    KVCsv t(Path());
    // One write creates six rows: five without cells, and the last with two unset cells before the
    // value.
    t.SetValue(5, 2, QStringLiteral("v"));
    ASSERT_EQ(t.Rows(), 6);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(t.GetValue(r, 0, QStringLiteral("none")).toString(), QStringLiteral("none"));
    // The unset cell exists, so the default 1 is not used and an invalid QVariant comes back.
    EXPECT_FALSE(t.GetValue(5, 0, 1).isValid());
    ASSERT_TRUE(t.Write());
    // Rows without cells become bare line breaks, and the two unset cells appear as the commas
    // before v.
    EXPECT_EQ(FileBytes(), QByteArray("\n\n\n\n\n,,v\n"));

    KVCsv back(Path());
    ASSERT_TRUE(back.Read());
    // An empty line reads as one empty cell.
    EXPECT_EQ(back.Rows(), 6);
    EXPECT_EQ(back.GetValue(0, 0, 1).toString(), QString());
    EXPECT_EQ(back.GetValue(0, 1, QStringLiteral("fallback")).toString(), QStringLiteral("fallback"));
    EXPECT_EQ(Dump(back), QStringLiteral("|||||,,v"));
}

TEST_F(CsvFile, CellsAreTextWithoutQuoting)
{
    // Holds the current default locale so it can be restored below.
    QLocale saved;
    // German writes a decimal comma. If the table followed the default locale, 0.25 would turn
    // into "0,25" and split into two cells.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    KVCsv t(Path());
    t.SetValue(0, 0, QStringLiteral("FileType"));
    t.SetValue(0, 1, QStringLiteral("SweepSegmentTable"));
    t.SetValue(1, 0, QStringLiteral("Version"));
    t.SetValue(1, 1, 1);
    t.SetValue(2, 0, 1.5e9);  // a double variant gives its shortest form
    t.SetValue(2, 1, 0.25);
    t.SetValue(2, 2, true);
    t.SetValue(3, 0, QStringLiteral("a,b"));
    t.SetValue(3, 1, QStringLiteral("\"q\""));
    // Column 2 is skipped on purpose and has to be written as an empty cell between two commas.
    t.SetValue(3, 3, QStringLiteral("end"));
    const bool written = t.Write();
    // Restored before the ASSERT, which could leave the test early and keep German set for later
    // tests.
    QLocale::setDefault(saved);
    ASSERT_TRUE(written);
    EXPECT_EQ(FileBytes(), QByteArray("FileType,SweepSegmentTable\n"
                                      "Version,1\n"
                                      "1.5e+09,0.25,true\n"
                                      "a,b,\"q\",,end\n"));

    KVCsv back(Path());
    ASSERT_TRUE(back.Read());
    EXPECT_EQ(Dump(back), QStringLiteral("FileType,SweepSegmentTable|Version,1|1.5e+09,0.25,true|a,b,\"q\",,end"));
    EXPECT_EQ(back.GetValue(2, 1, 0).toDouble(), 0.25);
    EXPECT_EQ(back.GetValue(3, 1, 0).toString(), QStringLiteral("b"));  // the comma split the cell
}

TEST_F(CsvFile, ReadingLineForms)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* dump;
        // Checked apart from the dump, which cannot tell no rows from one empty row.
        int rows;
    };
    const Case cases[] = {
        {"empty file", "", "", 0},
        {"windows line ends", "a,b\r\nc\r\n", "a,b|c", 2},
        {"no final line break", "a,b\nc", "a,b|c", 2},
        {"trailing comma", "a,\n", "a,", 1},
        {"empty lines", "\n\nx\n", "||x", 3},
        {"double commas", "a,,b", "a,,b", 1},
        {"lone carriage return kept", "a\rb\n", "a\rb", 1},
    };
    for (const Case& c : cases) {
        PutFile(c.bytes);
        KVCsv t(Path());
        // Read has to replace this cell; even the empty file must leave no rows.
        t.SetValue(0, 0, QStringLiteral("old"));
        ASSERT_TRUE(t.Read()) << c.what;
        EXPECT_EQ(t.Rows(), c.rows) << c.what;
        EXPECT_EQ(Dump(t), QString::fromLatin1(c.dump)) << c.what;
    }
}

TEST_F(CsvFile, MissingFileKeepsTheRows)
{
    KVCsv t(Path("absent.csv"));
    t.SetValue(1, 1, 5);
    EXPECT_FALSE(t.Read());
    EXPECT_EQ(t.Rows(), 2);
    EXPECT_EQ(t.GetValue(1, 1, 0).toInt(), 5);

    // A folder exists at this path but cannot be read as a file, so it must fail like the missing
    // one.
    ASSERT_TRUE(QDir().mkpath(Path("folder.csv")));
    KVCsv folder(Path("folder.csv"));
    folder.SetValue(0, 0, 1);
    EXPECT_FALSE(folder.Read());
    EXPECT_EQ(folder.Rows(), 1);
}

TEST_F(CsvFile, FailedWriteLeavesTheOldFile)
{
    PutFile("old,contents\n");
    PutFile("keep", "blocker");

    // A path below a regular file cannot be opened, not even by root.
    KVCsv below(Path("blocker/table.csv"));
    below.SetValue(0, 0, 1);
    EXPECT_FALSE(below.Write());
    EXPECT_EQ(FileBytes("blocker"), QByteArray("keep"));

    // A file-size limit cuts the write short part-way, as a full disk does.
    // Qt 5 would commit such a file; both a short table (lost in the final
    // flush) and a long one (lost in a direct write) must keep the old file.
    for (int rows : {3, 5000}) {
        KVCsv t(Path());
        for (int r = 0; r < rows; ++r)
            t.SetValue(r, 3, QStringLiteral("a cell longer than the limit"));
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // Each row takes 32 bytes (three commas, 28 characters and a line break), so even the
        // three-row table is longer than 20 bytes. Only the soft limit is lowered, so the process
        // may raise it again.
        small.rlim_cur = 20;
        // By default this signal ends the process. When it is ignored, the write beyond the limit
        // returns an error instead.
        auto* handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = t.Write();
        ::setrlimit(RLIMIT_FSIZE, &old);
        // Limit and handler are back in place before the first check, so a failing check cannot
        // leave them changed.
        std::signal(SIGXFSZ, handler);
        EXPECT_FALSE(written) << rows;
        EXPECT_EQ(FileBytes(), QByteArray("old,contents\n")) << rows;
        // The failed write must not leave a temporary file beside the table.
        EXPECT_EQ(Entries(), (QStringList{"blocker", "table.csv"})) << rows;
    }

    // With the limit lifted the same path can be written again, so the failures left nothing in
    // the way.
    KVCsv t(Path());
    t.SetValue(0, 0, QStringLiteral("new"));
    EXPECT_TRUE(t.Write());
    EXPECT_EQ(FileBytes(), QByteArray("new\n"));
}

} // namespace
