/*
 * Feeds commands and replies to the SCPI log dialog and compares its text view, its three counters
 * and its exported file. The limits and the on/off switch come from the shared Preferences object,
 * which the fixture saves, sets to known values and restores around each test. Tests change a
 * preference directly and then add entries, so the dialog has to follow the current values. The
 * error queue is shared too and is emptied before and after. One test adds entries from two
 * threads while the main thread processes events and clears the list.
 */
#include "dialog_driver.h"
#include "error_queue.h"
#include "preferences.h"
#include "scpi_log_dialog.h"
#include "screenshot.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>

#include <atomic>
#include <thread>

namespace {

class ScpiLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences* p = Preferences::Get();
        // Filled by position, so this order must match the members of Saved.
        m_saved = {p->SCPILogEnabled, p->SCPILogMaxEntries, p->SCPILogMaxMessageLength, p->SCPILogIsFIFO};
        p->SCPILogEnabled = true;
        p->SCPILogMaxEntries = 1000;
        p->SCPILogMaxMessageLength = 1000;
        p->SCPILogIsFIFO = true;
        // Lets a test count the errors it caused itself, starting from zero.
        ErrorQueue::Global()->Clear();
        // Built after the preferences are set, so the dialog starts out with the known values.
        m_dialog = std::make_unique<ScpiLogDialog>();
    }

    void TearDown() override
    {
        // The dialog goes first, so it never sees the restored preferences.
        m_dialog.reset();
        Preferences* p = Preferences::Get();
        p->SCPILogEnabled = m_saved.enabled;
        p->SCPILogMaxEntries = m_saved.maxEntries;
        p->SCPILogMaxMessageLength = m_saved.maxLength;
        p->SCPILogIsFIFO = m_saved.fifo;
        ErrorQueue::Global()->Clear();
    }

    // The view's lines (its last, empty block left out).
    QStringList ViewLines() const
    {
        QStringList lines;
        for (QTextBlock b = m_dialog->View()->document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Total, commands and responses as shown.
    QStringList Counters() const
    {
        return {m_dialog->TotalLabel()->text(), m_dialog->CommandsLabel()->text(),
                m_dialog->ResponsesLabel()->text()};
    }

    QString Export()
    {
        // The same path each time: a later export replaces the earlier file, and the failed-export
        // test relies on finding it there.
        const QString path = QDir(testenv::TempHome()).filePath(QStringLiteral("scpi-log.txt"));
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a QString.
        EXPECT_TRUE(m_dialog->ExportTo(path));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }

    struct Saved {
        bool enabled;
        int maxEntries;
        int maxLength;
        bool fifo;
    } m_saved{};
    std::unique_ptr<ScpiLogDialog> m_dialog;
};

// Carries no anchors, so each test can join it with what must come before and after.
const QString kTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");

TEST_F(ScpiLog, DisabledRecordsNothing)
{
    Preferences::Get()->SCPILogEnabled = false;
    // Assigning the preference does not announce the change, so the label is refreshed by hand.
    m_dialog->updateEnabledIndicator();
    EXPECT_EQ(m_dialog->EnabledIndicator()->text(), QStringLiteral("Disabled"));
    EXPECT_EQ(m_dialog->EnabledIndicator()->styleSheet(), QStringLiteral("color: red;"));
    EXPECT_FALSE(m_dialog->Accepting());
    // The second argument gives the direction: false for a command, true for a reply.
    m_dialog->AddCommand(QStringLiteral("*IDN?"), false);
    // Gives queued work a chance to run, so that a wrongly accepted entry would show up below.
    QApplication::processEvents();
    EXPECT_TRUE(ViewLines().isEmpty());
    EXPECT_EQ(Counters(), (QStringList{"0", "0", "0"}));

    Preferences::Get()->SCPILogEnabled = true;
    m_dialog->updateEnabledIndicator();
    EXPECT_EQ(m_dialog->EnabledIndicator()->text(), QStringLiteral("Enabled"));
    EXPECT_EQ(m_dialog->EnabledIndicator()->styleSheet(), QStringLiteral("color: green;"));
    EXPECT_TRUE(m_dialog->Accepting());
}

TEST_F(ScpiLog, DirectionsAndTextForms)
{
    m_dialog->AddCommand(QStringLiteral("*IDN?"), false);
    m_dialog->AddCommand(QStringLiteral("Kelvane,KV7100,20000001,3"), true);
    // 500 characters over the limit of 1000 set in SetUp, to force a cut.
    m_dialog->AddCommand(QString(1500, QLatin1Char('x')), false);
    const QStringList lines = ViewLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kTime + QStringLiteral("  \u2192  \\*IDN\\?$"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  \u2190  Kelvane,KV7100,20000001,3"))) << lines[1].toStdString();
    // The two spaces before the x's make this exact: with 1001 kept, an x would stand where the
    // second space is expected.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  ") + QString(1000, QLatin1Char('x'))));
    EXPECT_FALSE(lines[2].endsWith(QStringLiteral("  ") + QString(1001, QLatin1Char('x'))));
    EXPECT_EQ(Counters(), (QStringList{"3", "2", "1"}));

    // The CSV text is written as it stands: the reply's commas make more cells.
    const QStringList exported = Export().split(QLatin1Char('\n'));
    // Each record ends in a newline, so three records split into four pieces, the last one empty.
    ASSERT_EQ(exported.size(), 4);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kTime + QStringLiteral(",in,\\*IDN\\?$"))
                    .match(exported[0])
                    .hasMatch())
        << exported[0].toStdString();
    // Commands are exported as "in" and replies as "out", matching the right and left arrows of
    // the view.
    EXPECT_TRUE(exported[1].endsWith(QStringLiteral(",out,Kelvane,KV7100,20000001,3")));
    // Time and direction make two cells and the reply's own commas make four more.
    EXPECT_EQ(exported[1].split(QLatin1Char(',')).size(), 6);
    EXPECT_TRUE(exported[2].endsWith(QStringLiteral(",in,") + QString(1000, QLatin1Char('x'))));
    EXPECT_EQ(exported[3], QString());
}

TEST_F(ScpiLog, EntryLimit)
{
    Preferences::Get()->SCPILogMaxEntries = 3;
    const struct {
        const char* text;
        bool isReply;
    } entries[] = {{"c1", false}, {"r1", true}, {"c2", false}, {"r2", true}};
    // The entry names are two characters long, so the last two characters of a line drop the time
    // and arrow.
    auto tails = [this] {
        QStringList t;
        for (const QString& line : ViewLines())
            t << line.right(2);
        return t;
    };

    for (const auto& e : entries)
        m_dialog->AddCommand(QString::fromLatin1(e.text), e.isReply);
    // In FIFO mode the fourth entry pushes out c1, leaving one command and two replies. The
    // counters follow the entries kept, not the number ever added.
    EXPECT_EQ(Counters(), (QStringList{"3", "1", "2"}));
    EXPECT_EQ(tails(), (QStringList{"r1", "c2", "r2"}));

    m_dialog->clearList();
    Preferences::Get()->SCPILogIsFIFO = false;
    for (const auto& e : entries)
        m_dialog->AddCommand(QString::fromLatin1(e.text), e.isReply);
    // Without FIFO a full log refuses new entries: r2 is dropped, and two commands and one reply
    // stay.
    EXPECT_EQ(Counters(), (QStringList{"3", "2", "1"}));
    EXPECT_EQ(tails(), (QStringList{"c1", "r1", "c2"}));

    // Entries taken in one pass, more of them than the limit.
    m_dialog->clearList();
    Preferences::Get()->SCPILogIsFIFO = true;
    // With its signals blocked the dialog is not told of new entries, so all five wait until
    // updateList() takes them in together.
    m_dialog->blockSignals(true);
    for (const char* t : {"a1", "a2", "a3", "a4", "a5"})
        m_dialog->AddCommand(QString::fromLatin1(t), false);
    m_dialog->blockSignals(false);
    m_dialog->updateList();
    // Five come in against a limit of three, so a1 and a2 must go within the same pass.
    EXPECT_EQ(Counters(), (QStringList{"3", "3", "0"}));
    EXPECT_EQ(tails(), (QStringList{"a3", "a4", "a5"}));

    // A limit below 1 keeps one entry.
    m_dialog->clearList();
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo);
        m_dialog->clearList();
        Preferences::Get()->SCPILogMaxEntries = 0;
        Preferences::Get()->SCPILogIsFIFO = fifo;
        m_dialog->AddCommand(QStringLiteral("b1"), false);
        m_dialog->AddCommand(QStringLiteral("b2"), true);
        // With FIFO the reply b2 replaces b1; without it the command b1 stays and b2 is refused.
        EXPECT_EQ(Counters(), fifo ? (QStringList{"1", "0", "1"}) : (QStringList{"1", "1", "0"}));
        EXPECT_EQ(tails(), QStringList{fifo ? "b2" : "b1"});
    }
}

// A line or paragraph break inside an entry must not split it over two
// blocks of the view, or removing the first block would remove part of one.
TEST_F(ScpiLog, BreaksInsideAnEntryStayInOneBlock)
{
    // Five entries against a limit of two: three that contain breaks are removed from the top. Had
    // one of them taken two blocks, leftovers would shift the lines checked below.
    Preferences::Get()->SCPILogMaxEntries = 2;
    const QString texts[] = {QStringLiteral("a\u2028b"), QStringLiteral("c\u2029d"), QStringLiteral("e\u2028f"),
                             QStringLiteral("g\u2029h"), QStringLiteral("i")};
    for (const QString& t : texts)
        m_dialog->AddCommand(t, false);
    const QStringList lines = ViewLines();
    ASSERT_EQ(lines.size(), 2);
    // The view shows a space in place of the break.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("g h"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("i")));
    EXPECT_EQ(Counters(), (QStringList{"2", "2", "0"}));
    // The export still holds the original character, so the replacement affects the display alone.
    EXPECT_TRUE(Export().contains(QStringLiteral(",in,g\u2029h\n")));
}

TEST_F(ScpiLog, ClearEmptiesEverything)
{
    m_dialog->AddCommand(QStringLiteral("*RST"), false);
    m_dialog->AddCommand(QStringLiteral("1"), true);
    QTest::mouseClick(m_dialog->ClearButton(), Qt::LeftButton);
    EXPECT_EQ(Counters(), (QStringList{"0", "0", "0"}));
    EXPECT_TRUE(m_dialog->View()->toPlainText().isEmpty());
    // Exporting an empty log succeeds and leaves an empty file, even where an earlier export had
    // content.
    EXPECT_EQ(Export(), QString());
}

TEST_F(ScpiLog, FailedExportKeepsTheEarlierFile)
{
    m_dialog->AddCommand(QStringLiteral("*IDN?"), false);
    const QString before = Export();
    ASSERT_FALSE(before.isEmpty());
    // Makes the log differ from the saved file, so an unwanted rewrite would be noticed in the
    // last check.
    m_dialog->AddCommand(QStringLiteral("*OPC?"), false);

    const QString existing = QDir(testenv::TempHome()).filePath(QStringLiteral("scpi-log.txt"));
    // Uses the existing file as if it were a directory, so the path cannot be opened for writing.
    const QString below = existing + QStringLiteral("/more.txt");
    QString title;
    QString text;
    DialogDriver<QMessageBox> driver([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->close();
    });
    EXPECT_FALSE(m_dialog->ExportTo(below));
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(text, QStringLiteral("Unable to save file."));
    const QList<SystemError> errors = ErrorQueue::Global()->Snapshot();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].code, ERR_UNABLE_TO_SAVE_FILE);
    // The queued error carries the path that failed, while the box shows just the general text.
    EXPECT_EQ(errors[0].message, below);
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), before);
}

// Workers add while the window takes entries in and is cleared: no entry
// shows twice, each worker's entries keep their order, and the counters
// agree with the view. Once nobody clears, every entry shows.
TEST_F(ScpiLog, EntriesFromWorkerThreads)
{
    // Far above the 4000 entries of one run, so a missing entry cannot be put down to trimming.
    Preferences::Get()->SCPILogMaxEntries = 100000;
    const int perWorker = 2000;
    auto run = [&](bool clearing) {
        std::atomic<int> done{0};
        auto work = [&](int worker) {
            // Numbers are padded to five digits so that text order equals number order: "w0-00009"
            // sorts before "w0-00010". Odd numbers go in as replies, half of each worker's share.
            for (int i = 0; i < perWorker; ++i)
                m_dialog->AddCommand(QStringLiteral("w%1-%2").arg(worker).arg(i, 5, 10, QLatin1Char('0')), i % 2);
            ++done;
        };
        std::thread a(work, 0);
        std::thread b(work, 1);
        int passes = 0;
        // The main thread keeps processing events while the workers add, so taking in and adding
        // really overlap.
        while (done < 2) {
            QApplication::processEvents();
            // Clears on every 50th pass; when clearing is false, passes is not even counted.
            if (clearing && ++passes % 50 == 0)
                m_dialog->clearList();
        }
        a.join();
        b.join();
        // Takes in what was added after the loop's last pass; it must follow the joins, when no
        // more entries can arrive.
        QApplication::processEvents();
    };

    run(true);
    auto check = [&] {
        const QStringList lines = ViewLines();
        EXPECT_EQ(m_dialog->TotalLabel()->text().toInt(), lines.size());
        QStringList texts;
        // Time, arrow and text are parted by double spaces, so section 2 is the text. The single
        // space inside the time does not split it.
        for (const QString& line : lines)
            texts << line.section(QStringLiteral("  "), 2);
        QString last[2];
        for (const QString& t : texts) {
            const int worker = t.mid(1, 1).toInt();
            // Strictly less, so a repeated entry fails as well as one out of order. The empty
            // starting string sorts before any entry.
            EXPECT_LT(last[worker], t);
            last[worker] = t;
        }
        return texts.size();
    };
    // The number of lines is not checked here, since it depends on when the clears fell.
    check();

    m_dialog->clearList();
    run(false);
    EXPECT_EQ(check(), 2 * perWorker);
    // 4000 entries in total, of which each worker gave 1000 commands and 1000 replies, so both
    // counters equal perWorker.
    EXPECT_EQ(Counters(), (QStringList{QString::number(2 * perWorker), QString::number(perWorker),
                                       QString::number(perWorker)}));
}

TEST_F(ScpiLog, Screenshot)
{
    // Commands and replies are mixed so that the picture shows both arrows and all three counters
    // above zero.
    m_dialog->AddCommand(QStringLiteral("*IDN?"), false);
    m_dialog->AddCommand(QStringLiteral("Kelvane,KV7100,20000001,3"), true);
    m_dialog->AddCommand(QStringLiteral(":SENS1:FREQ:STAR 1e9;STOP 2e9"), false);
    m_dialog->AddCommand(QStringLiteral(":CALC1:MEAS1:DATA:FDATA?"), false);
    m_dialog->AddCommand(QStringLiteral("-12.5,-13.25,-14.125"), true);
    screenshot::SaveAndCheck(m_dialog.get(), QStringLiteral("scpi_log_dialog"));
}

} // namespace
