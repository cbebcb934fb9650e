/*
 * Runs the error window against an ErrorQueue and compares the plain text of its view with what
 * was put in. All tests but the last build their own queue and pass its address to the window; the
 * last leaves the queue out and works on the process-wide one behind SysErr. An add on the GUI
 * thread shows at once, an add from another thread shows once events run, and taking an entry out
 * leaves the view as it was.
 */
#include "error_log.h"

#include "dialog_driver.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <ctime>
#include <thread>

namespace {

TEST(ErrorLogWindow, LayoutAndEmptyText)
{
    ErrorQueue queue;
    ErrorLog log(nullptr, &queue);
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Error Info"));
    EXPECT_FALSE(log.isModal());
    EXPECT_EQ(log.size(), QSize(400, 250));
    EXPECT_EQ(log.objectName(), QStringLiteral("KV_Page"));
    EXPECT_TRUE(log.View()->isReadOnly());
    EXPECT_EQ(log.View()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(log.View()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(log.ClearButton()->text(), QStringLiteral("Clear"));
    EXPECT_EQ(log.View()->toPlainText(), QStringLiteral("No Errors"));
}

TEST(ErrorLogWindow, ShowsEntriesAlreadyQueuedInTheSpecifiedLayout)
{
    ErrorQueue queue;
    queue.AddError(-4, QStringLiteral("FOO:BAR 1"));
    queue.AddError(-200, QStringLiteral("a,b;c"));
    ErrorLog log(nullptr, &queue);
    const QString text = log.View()->toPlainText();
    // The anchors make the two entries the whole text, oldest first. AddError gets only the code
    // and the detail, so the middle column must come from the code: -4 gives "Undefined header".
    static const QRegularExpression entry(QStringLiteral(
        "^\\w{3} \\d{2} \\d{4}  \\d{2}:\\d{2}\\n-4,  Undefined header,  FOO:BAR 1\\n\\n"
        "\\w{3} \\d{2} \\d{4}  \\d{2}:\\d{2}\\n-200,  Invalid operation,  a,b;c\\n\\n$"));
    EXPECT_TRUE(entry.match(text).hasMatch()) << text.toStdString();

    // Reading does not refresh: the window keeps showing what was read.
    queue.GetNextError();
    EXPECT_EQ(log.View()->toPlainText(), text);
}

TEST(ErrorLogWindow, Screenshot)
{
    ErrorQueue queue;
    queue.AddError(-4, QStringLiteral("SENS1:FREQ:STAR"));
    queue.AddError(-101, QStringLiteral("/tmp/no/such/folder/state.ini"));
    ErrorLog log(nullptr, &queue);
    screenshot::SaveAndCheck(&log, QStringLiteral("error_info"));
}

TEST(ErrorLogWindow, ShowsTheLocalTimeOfQueuing)
{
    // A zone far from UTC, so a time shown in UTC would not match.
    const QByteArray savedTz = qgetenv("TZ");
    // The offset is 5 h 30 min, so hour and minute both differ from UTC. The C library picks the
    // zone up in tzset, which therefore comes before the first time is taken.
    qputenv("TZ", "Asia/Kolkata");
    ::tzset();
    ErrorQueue queue;
    // The stamp ends at the minute, which may roll over during the add, so the times on both sides
    // are accepted.
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("MMM dd yyyy  HH:mm"));
    queue.AddError(-1, QStringLiteral("clamped"));
    const QString after = QDateTime::currentDateTime().toString(QStringLiteral("MMM dd yyyy  HH:mm"));
    ErrorLog log(nullptr, &queue);
    const QString firstLine = log.View()->toPlainText().section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(firstLine == before || firstLine == after) << firstLine.toStdString();
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    ::tzset();
}

TEST(ErrorLogWindow, PicksUpAWorkersAddOnceEventsRun)
{
    ErrorQueue queue;
    ErrorLog log(nullptr, &queue);
    std::thread worker([&] { queue.AddError(-6, QStringLiteral("Device not found")); });
    // Joining runs no events: the add is complete, yet the view must still be the old one.
    worker.join();
    // The refresh is queued to the GUI thread.
    EXPECT_EQ(log.View()->toPlainText(), QStringLiteral("No Errors"));
    EXPECT_TRUE(WaitUntil([&] { return log.View()->toPlainText().contains(QStringLiteral("Device not found")); }));
}

TEST(ErrorLogWindow, ClearButtonEmptiesQueueAndView)
{
    ErrorQueue queue;
    ErrorLog log(nullptr, &queue);
    log.AddError(-3, QStringLiteral("Expected parameter"));
    EXPECT_EQ(log.ErrorCount(), 1);
    EXPECT_NE(log.View()->toPlainText(), QStringLiteral("No Errors"));
    log.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    QTest::mouseClick(log.ClearButton(), Qt::LeftButton);
    EXPECT_EQ(queue.ErrorCount(), 0);
    EXPECT_EQ(log.View()->toPlainText(), QStringLiteral("No Errors"));

    // Clearing an empty queue refreshes too, and closing only hides.
    log.View()->setPlainText(QStringLiteral("stale"));
    // The view already reads "No Errors" here, so only the planted text can show that Clear
    // refreshes.
    log.Clear();
    EXPECT_EQ(log.View()->toPlainText(), QStringLiteral("No Errors"));
    log.close();
    EXPECT_FALSE(log.isVisible());
    // The window lives on the stack, so deletion on close would free memory that is not on the
    // heap.
    EXPECT_FALSE(log.testAttribute(Qt::WA_DeleteOnClose));
}

TEST(ErrorLogWindow, DefaultsToTheProcessQueue)
{
    // Entries left by other tests would come out of GetNextError ahead of the -8 expected below.
    SysErr::ClearErrors();
    ErrorLog log;
    SysErr::AddSystemError(ERR_COMMAND_LINE, QStringLiteral("Unknown command line parameter"));
    EXPECT_TRUE(log.View()->toPlainText().contains(QStringLiteral("-8,  Command line error,  Unknown command line parameter")));
    EXPECT_EQ(log.GetNextError().code, -8);
    SysErr::ClearErrors();
}

} // namespace
