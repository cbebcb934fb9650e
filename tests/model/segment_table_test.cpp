/*
 * Checks how a list of sweep segments travels to a CSV table file and back. WriteSegmentTable puts
 * three header lines and one row per segment on disk, and ReadSegmentTable lays the rows over a
 * list the caller already holds. Both report failure through their return value, and the tests
 * then require the caller's list or the earlier file to be unchanged. The fixture supplies paths
 * in a temporary folder, so tests can write raw bytes to read back or inspect what was written.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "kv_csv.h"
#include "segment_table.h"

namespace {

// GoogleTest builds a new fixture for each test, so each starts with an empty folder of its own,
// which QTemporaryDir removes again on destruction.
class SegmentTableFile : public ::testing::Test {
protected:
    QString Path(const QString& name = QStringLiteral("segments.csv")) const { return dir.filePath(name); }

    // A file that cannot be opened gives the same empty array as an empty file.
    QByteArray FileBytes(const QString& name = QStringLiteral("segments.csv")) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void PutFile(const QByteArray& bytes, const QString& name = QStringLiteral("segments.csv")) const
    {
        // The destructor of f closes the file, so the bytes are flushed before the test reads them
        // through another handle.
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
};

VNASweepSegment Seg(double start, double stop, int points)
{
    VNASweepSegment s;
    s.StartFreq = start;
    s.StopFreq = stop;
    s.Points = points;
    return s;
}

// Compares doubles exactly, since a table must carry frequencies without rounding. The size check
// comes first because it ends this helper before b is indexed past its end.
void ExpectSame(const QVector<VNASweepSegment>& a, const QVector<VNASweepSegment>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].StartFreq, b[i].StartFreq) << "segment " << i;
        EXPECT_EQ(a[i].StopFreq, b[i].StopFreq) << "segment " << i;
        EXPECT_EQ(a[i].Points, b[i].Points) << "segment " << i;
    }
}

// The two point counts differ, so a count kept from the old list shows which place it came from.
const QVector<VNASweepSegment> kOld = {Seg(1e9, 2e9, 11), Seg(3e9, 4e9, 21)};

TEST_F(SegmentTableFile, WritesTheHeaderRowsAndReadsBackEqual)
{
    // Values that a short decimal form would not carry exactly.
    const QVector<VNASweepSegment> list = {Seg(40e6, 1.0 / 3.0 * 1e9, 7), Seg(1.234567890123e9, 40e9, 64001)};
    ASSERT_TRUE(WriteSegmentTable(Path(), list));

    const QList<QByteArray> lines = FileBytes().split('\n');
    // Three header lines, two rows and the newline after the last row split into six pieces, the
    // sixth empty.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "FileType,SweepSegmentTable");
    EXPECT_EQ(lines[1], "Version,1");
    EXPECT_EQ(lines[2], "StartFreq,StopFreq,Points");
    EXPECT_EQ(lines[5], "");

    // Starts with three segments against two in the file, so equality shows that old values were
    // replaced and the surplus one dropped.
    QVector<VNASweepSegment> read = kOld;
    read.append(Seg(5e9, 6e9, 5));
    QString error;
    ASSERT_TRUE(ReadSegmentTable(Path(), read, error));
    ExpectSame(read, list);
}

TEST_F(SegmentTableFile, EmptyListWritesOnlyTheHeader)
{
    ASSERT_TRUE(WriteSegmentTable(Path(), {}));
    EXPECT_EQ(FileBytes(), "FileType,SweepSegmentTable\nVersion,1\nStartFreq,StopFreq,Points\n");
}

TEST_F(SegmentTableFile, RejectsWrongFilesAndKeepsTheList)
{
    const struct {
        const char* what;
        // The binary case passes its length, 6, because a plain C string would end at the leading
        // zero byte.
        QByteArray text;
    } cases[] = {
        {"version 2", "FileType,SweepSegmentTable\nVersion,2\nStartFreq,StopFreq,Points\n1,2,3\n"},
        {"version not an integer", "FileType,SweepSegmentTable\nVersion,1.0\nStartFreq,StopFreq,Points\n1,2,3\n"},
        {"other file type", "FileType,LimitTable\nVersion,1\nStartFreq,StopFreq,Points\n1,2,3\n"},
        {"header only", "FileType,SweepSegmentTable\nVersion,1\nStartFreq,StopFreq,Points\n"},
        {"empty file", ""},
        {"binary", QByteArray("\x00\xff\x01,\x02\n", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile(c.text);
        QVector<VNASweepSegment> list = kOld;
        QString error;
        EXPECT_FALSE(ReadSegmentTable(Path(), list, error));
        EXPECT_EQ(error, QStringLiteral("Invalid file type."));
        ExpectSame(list, kOld);
    }
}

TEST_F(SegmentTableFile, UnreadableFileKeepsTheList)
{
    QVector<VNASweepSegment> list = kOld;
    QString error;
    EXPECT_FALSE(ReadSegmentTable(Path("missing.csv"), list, error));
    EXPECT_EQ(error, QStringLiteral("Unable to read file."));
    ExpectSame(list, kOld);

    // A folder cannot be read as a file either.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
    EXPECT_FALSE(ReadSegmentTable(Path("folder.csv"), list, error));
    EXPECT_EQ(error, QStringLiteral("Unable to read file."));
    ExpectSame(list, kOld);
}

TEST_F(SegmentTableFile, RowsFillTheListCellByCell)
{
    // Rows 3 and 4 lack their points and keep those of the segments at their
    // places; row 5 has cells that are not numbers, row 6 a point count beyond
    // the cap, row 7 only a start (a new segment: default stop and points).
    // Negative points are not the file's business. The header row is not checked.
    PutFile("FileType,SweepSegmentTable\n"
            "Version,1\n"
            "anything\n"
            "100e6,200e6\n"
            "1e9,2e9\n"
            "abc,,x\n"
            "1e9,2e9,1000000000\n"
            "5e9\n"
            "1e9,2e9,-3\n");
    QVector<VNASweepSegment> list = kOld;
    QString error;
    ASSERT_TRUE(ReadSegmentTable(Path(), list, error));
    // File row 3 is segment 0. An absent cell keeps the earlier value, but the empty middle cell
    // of "abc,,x" reads as 0, not as the default stop.
    ExpectSame(list, {Seg(100e6, 200e6, 11), Seg(1e9, 2e9, 21), Seg(0, 0, 0), Seg(1e9, 2e9, SegmentTableMaxPoints),
                      Seg(5e9, 40e9, 101), Seg(1e9, 2e9, -3)});
}

TEST_F(SegmentTableFile, ShorterFileDropsSurplusSegments)
{
    PutFile("FileType,SweepSegmentTable\nVersion,1\nStartFreq,StopFreq,Points\n7e9,8e9,3\n");
    QVector<VNASweepSegment> list = kOld;
    QString error;
    ASSERT_TRUE(ReadSegmentTable(Path(), list, error));
    ExpectSame(list, {Seg(7e9, 8e9, 3)});
}

TEST_F(SegmentTableFile, FailedWriteKeepsTheEarlierFile)
{
    ASSERT_TRUE(WriteSegmentTable(Path(), kOld));
    const QByteArray before = FileBytes();

    // A disk that fills part-way through the write.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // The first two header lines take 27 + 10 = 37 bytes, so a limit of 40 breaks the write inside
    // the third. Only the soft limit is lowered, as an unprivileged process could not raise the
    // hard one again.
    small.rlim_cur = 40;
    // SIGXFSZ would end the process by default; when it is ignored, the write returns an error
    // instead.
    auto* handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and handler are restored, so neither
    // affects later output.
    const bool written = WriteSegmentTable(Path(), {Seg(1e9, 2e9, 3), Seg(3e9, 4e9, 5)});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(FileBytes(), before);

    // More segments than a table has rows: refused rather than cut short.
    EXPECT_FALSE(WriteSegmentTable(Path(), QVector<VNASweepSegment>(KVCsv::MaxRow, Seg(1e9, 2e9, 3))));
    EXPECT_EQ(FileBytes(), before);
    // With the three header lines this makes MaxRow + 1 lines, which must still be accepted.
    EXPECT_TRUE(WriteSegmentTable(Path(), QVector<VNASweepSegment>(KVCsv::MaxRow - 2, Seg(1e9, 2e9, 3))));

    // A path below a regular file cannot be opened, not even by root.
    EXPECT_FALSE(WriteSegmentTable(Path("segments.csv/inner.csv"), kOld));
}

} // namespace
