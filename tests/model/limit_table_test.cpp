/*
 * Checks the files that store limit ranges and ripple limit ranges, two formats with the same
 * layout but their own type word and columns. One test writes both under several number locales,
 * with and without a translator, compares the bytes and reads them back. The others feed the
 * readers broken or loosely written files and make the writers fail. Target vectors are filled
 * before each read, which shows that success replaces the old ranges and refusal leaves them
 * alone.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>

#include "limit_table.h"
#include "number_locale.h"

namespace {

// Translates every text, so a word that went through translation shows.
class EverythingTranslator : public QTranslator {
public:
    // Wraps the source text in angle brackets, so a translated "Max" would be written as "<Max>"
    // and break the byte comparison.
    QString translate(const char*, const char* source, const char*, int) const override
    {
        return QStringLiteral("<") + QString::fromUtf8(source) + QStringLiteral(">");
    }
    // No translation file is loaded, so the base class would report itself as empty; this tells Qt
    // that there are texts to use.
    bool isEmpty() const override { return false; }
};

// Numbers are compared exactly, since the file has to bring back the same doubles. The size check
// comes first because its ASSERT stops the loop from indexing past the shorter vector.
void ExpectSame(const QVector<VNALimitRange>& a, const QVector<VNALimitRange>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].type, b[i].type);
        EXPECT_EQ(a[i].startFreq, b[i].startFreq);
        EXPECT_EQ(a[i].stopFreq, b[i].stopFreq);
        EXPECT_EQ(a[i].startOffset, b[i].startOffset);
        EXPECT_EQ(a[i].stopOffset, b[i].stopOffset);
    }
}

// The ripple form has a single limit value where the other has a start and a stop offset.
void ExpectSame(const QVector<VNARippleLimitRange>& a, const QVector<VNARippleLimitRange>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].type, b[i].type);
        EXPECT_EQ(a[i].startFreq, b[i].startFreq);
        EXPECT_EQ(a[i].stopFreq, b[i].stopFreq);
        EXPECT_EQ(a[i].maxRipple, b[i].maxRipple);
    }
}

// Used to prefill the target of a read. Afterwards it must be gone on success and unchanged on
// refusal.
const QVector<VNALimitRange> kOldLimits = {{VNALimitTypeMax, 1e9, 2e9, -3, -4}};
const QVector<VNARippleLimitRange> kOldRipples = {{VNARippleLimitTypeMargin, 1e9, 2e9, 0.5}};

// A folder for the tables of one test.
struct TableDir {
    QString Path(const QString& name = QStringLiteral("table.csv")) const { return dir.filePath(name); }
    QByteArray FileBytes(const QString& name = QStringLiteral("table.csv")) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void PutFile(const QByteArray& bytes, const QString& name = QStringLiteral("table.csv")) const
    {
        QFile f(Path(name));
        // Truncating matters because one path is reused for many cases; the rest of a longer
        // earlier file would otherwise stay behind.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
};

class LimitTableFile : public NumberLocaleTest, protected TableDir {};

// The file's text is fixed whatever the language and the number locale:
// untranslated words, C-locale numbers in their shortest exact form.
TEST_P(LimitTableFile, WritesTheSameTextUnderAnyLanguageAndLocale)
{
    EverythingTranslator translator;
    // The untranslated pass runs first, then the same checks are repeated with the translator
    // installed, against the same bytes.
    for (bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "translated" : "untranslated");
        if (translated)
            QCoreApplication::installTranslator(&translator);
        // 1.0 / 3.0 * 1e9 needs 16 digits to come back as the same double, while 1.5e9 needs two,
        // so the number of digits has to follow the value.
        const QVector<VNALimitRange> limits = {{VNALimitTypeOff, 0, 1e9, 0, 0},
                                               {VNALimitTypeMin, 1.5e9, 40e9, -0.25, 3},
                                               {VNALimitTypeMax, 1.0 / 3.0 * 1e9, 2.5e10, -1e-3, 123456.5}};
        ASSERT_TRUE(WriteLimitTable(Path(), limits));
        EXPECT_EQ(FileBytes(), QByteArray("FileType,LimitLineRangeTable\n"
                                          "Version,1\n"
                                          "Type,StartFreq,StopFreq,StartOffset,StopOffset\n"
                                          "Off,0,1e+09,0,0\n"
                                          "Min,1.5e+09,4e+10,-0.25,3\n"
                                          "Max,333333333.3333333,2.5e+10,-0.001,123456.5\n"));
        // Starts with one old range, so a reader that appended would return four ranges instead of
        // three.
        QVector<VNALimitRange> read = kOldLimits;
        QString error;
        ASSERT_TRUE(ReadLimitTable(Path(), read, error));
        ExpectSame(read, limits);

        const QVector<VNARippleLimitRange> ripples = {{VNARippleLimitTypeOff, 0, 1e9, 0},
                                                      {VNARippleLimitTypeAbsolute, 2e9, 3e9, 0.1},
                                                      {VNARippleLimitTypeMargin, 1e6, 4e10, 1.0 / 3.0}};
        // Goes to the path that already holds the limit table, which must be replaced completely.
        ASSERT_TRUE(WriteRippleLimitTable(Path(), ripples));
        EXPECT_EQ(FileBytes(), QByteArray("FileType,RippleLimitLineRangeTable\n"
                                          "Version,1\n"
                                          "Type,StartFreq,StopFreq,MaxRipple\n"
                                          "Off,0,1e+09,0\n"
                                          "Absolute,2e+09,3e+09,0.1\n"
                                          "Margin,1e+06,4e+10,0.3333333333333333\n"));
        QVector<VNARippleLimitRange> readRipples = kOldRipples;
        ASSERT_TRUE(ReadRippleLimitTable(Path(), readRipples, error));
        ExpectSame(readRipples, ripples);
        if (translated)
            QCoreApplication::removeTranslator(&translator);
    }
}

TB_INSTANTIATE_NUMBER_LOCALES(LimitTableFile);

class TableRefusal : public ::testing::Test, protected TableDir {};

TEST_F(TableRefusal, EachRefusalKeepsTheRangesAndSaysWhy)
{
    // Both headers are valid up to the title row but have no ranges. Alone they must be refused;
    // with a row added they serve as well-formed files given to the wrong reader.
    const QByteArray limitHeader = "FileType,LimitLineRangeTable\nVersion,1\nType,StartFreq,StopFreq\n";
    const QByteArray rippleHeader = "FileType,RippleLimitLineRangeTable\nVersion,1\nType,StartFreq,StopFreq\n";
    const struct {
        const char* what;
        // Each case puts the same defect into both formats. The type word has to match exactly,
        // including case and spaces, unlike the words in the range rows.
        QByteArray limitFile;
        QByteArray rippleFile;
    } cases[] = {
        {"type word in lower case", "FileType,limitlinerangetable\nVersion,1\nh\nMax,1,2\n",
         "FileType,ripplelimitlinerangetable\nVersion,1\nh\nMargin,1,2\n"},
        {"type word padded", "FileType, LimitLineRangeTable\nVersion,1\nh\nMax,1,2\n",
         "FileType,RippleLimitLineRangeTable \nVersion,1\nh\nMargin,1,2\n"},
        {"version 2", "FileType,LimitLineRangeTable\nVersion,2\nh\nMax,1,2\n",
         "FileType,RippleLimitLineRangeTable\nVersion,2\nh\nMargin,1,2\n"},
        {"no version", "FileType,LimitLineRangeTable\nVersion\nh\nMax,1,2\n",
         "FileType,RippleLimitLineRangeTable\nVersion\nh\nMargin,1,2\n"},
        {"header only", limitHeader, rippleHeader},
        // Each editor's file in the other's reader.
        {"the other table's file", rippleHeader + "Margin,1,2,3\n", limitHeader + "Max,1,2,3,4\n"},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        PutFile(c.limitFile);
        // Filled again for each case, so every refusal is checked against known contents.
        QVector<VNALimitRange> limits = kOldLimits;
        EXPECT_FALSE(ReadLimitTable(Path(), limits, error));
        // The same message covers a wrong type word, a wrong or missing version and a table
        // without ranges.
        EXPECT_EQ(error, QStringLiteral("Invalid file type."));
        ExpectSame(limits, kOldLimits);

        // Cleared so that the message checked below has to come from the ripple reader.
        error.clear();
        PutFile(c.rippleFile);
        QVector<VNARippleLimitRange> ripples = kOldRipples;
        EXPECT_FALSE(ReadRippleLimitTable(Path(), ripples, error));
        EXPECT_EQ(error, QStringLiteral("Invalid file type."));
        ExpectSame(ripples, kOldRipples);
    }

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
    // A missing file and a folder fail before any content is looked at, and they get a different
    // message from a file with the wrong content.
    for (const QString& unreadable : {Path(QStringLiteral("missing.csv")), Path(QStringLiteral("folder.csv"))}) {
        SCOPED_TRACE(unreadable.toStdString());
        QString error;
        QVector<VNALimitRange> limits = kOldLimits;
        EXPECT_FALSE(ReadLimitTable(unreadable, limits, error));
        EXPECT_EQ(error, QStringLiteral("Unable to read file."));
        ExpectSame(limits, kOldLimits);
        QVector<VNARippleLimitRange> ripples = kOldRipples;
        EXPECT_FALSE(ReadRippleLimitTable(unreadable, ripples, error));
        EXPECT_EQ(error, QStringLiteral("Unable to read file."));
        ExpectSame(ripples, kOldRipples);
    }
}

// Rows are read cell by cell: a missing cell takes the new row's default
// (stop 40 GHz, the rest 0, type Off), a cell that is not a number reads 0,
// type words are matched trimmed and in any case. The title row is not read.
TEST_F(TableRefusal, RowsReadCellByCell)
{
    // The version cell is accepted with spaces around it. The row "  MAX  ,1e9" sets only the type
    // and the start, so its stop stays at 40e9.
    PutFile("FileType,LimitLineRangeTable\n"
            "Version, 1 \n"
            "anything\n"
            "  MAX  ,1e9\n"
            "min,1e9,2e9,abc,-5\n"
            "Maximum,1,2,3,4\n"
            "\n"
            "Max,2e9,3e9,1,2,extra\n");
    QVector<VNALimitRange> limits = kOldLimits;
    QString error;
    ASSERT_TRUE(ReadLimitTable(Path(), limits, error));
    // "Maximum" is not a known type word, so that row becomes Off but keeps its numbers. The empty
    // line is not skipped: it gives a range made of defaults. The sixth cell of the last row is
    // ignored.
    const QVector<VNALimitRange> expected = {{VNALimitTypeMax, 1e9, 40e9, 0, 0}, {VNALimitTypeMin, 1e9, 2e9, 0, -5},
                                             {VNALimitTypeOff, 1, 2, 3, 4},       {VNALimitTypeOff, 0, 40e9, 0, 0},
                                             {VNALimitTypeMax, 2e9, 3e9, 1, 2}};
    ExpectSame(limits, expected);

    // The empty third line still counts as the title row, so the ranges start at the fourth.
    // "ABSOLUTE" alone leaves the numbers at their defaults, and the "x" reads as a start of 0.
    PutFile("FileType,RippleLimitLineRangeTable\n"
            "Version,1\n"
            "\n"
            " mARGIN ,1e9,2e9\n"
            "ABSOLUTE\n"
            "margin,x,5e9,0.5\n");
    QVector<VNARippleLimitRange> ripples = kOldRipples;
    ASSERT_TRUE(ReadRippleLimitTable(Path(), ripples, error));
    const QVector<VNARippleLimitRange> expectedRipples = {{VNARippleLimitTypeMargin, 1e9, 2e9, 0},
                                                          {VNARippleLimitTypeAbsolute, 0, 40e9, 0},
                                                          {VNARippleLimitTypeMargin, 0, 5e9, 0.5}};
    ExpectSame(ripples, expectedRipples);
}

TEST_F(TableRefusal, FailedWriteKeepsTheEarlierFile)
{
    // The earlier file comes from a normal write, and its bytes are what must survive all the
    // failures below.
    ASSERT_TRUE(WriteLimitTable(Path(), kOldLimits));
    const QByteArray before = FileBytes();

    // A disk that fills part-way through the write.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 40;
    // Without this the signal would end the test process; ignored, it lets the write fail with an
    // error the writer can report.
    auto* handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both results are kept and checked later, because the lowered limit applies to anything the
    // process writes to a file, not just to the tables.
    const bool limitWritten = WriteLimitTable(Path(), QVector<VNALimitRange>(4, {VNALimitTypeMin, 1, 2, 3, 4}));
    const bool rippleWritten = WriteRippleLimitTable(Path(), QVector<VNARippleLimitRange>(4, VNARippleLimitRange()));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(limitWritten);
    EXPECT_FALSE(rippleWritten);
    EXPECT_EQ(FileBytes(), before);

    // A path below a regular file cannot be opened, not even by root.
    EXPECT_FALSE(WriteLimitTable(Path(QStringLiteral("table.csv/inner.csv")), kOldLimits));
    // Here table.csv, a regular file, stands where a folder would have to be. Both writers must
    // report failure, and the file itself must keep its bytes.
    EXPECT_FALSE(WriteRippleLimitTable(Path(QStringLiteral("table.csv/inner.csv")), kOldRipples));
    EXPECT_EQ(FileBytes(), before);
}

} // namespace
