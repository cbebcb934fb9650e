/*
 * Checks what the about dialog shows for three outcomes of a version check (no connection, out of
 * date, up to date), its fixed texts, and how its button closes it. Answered points a
 * VersionChecker at a local server or a dead port and waits for the reply, so the dialog is built
 * on a checker that already knows its answer. Each test declares the checker before the dialog, so
 * the checker outlives the dialog that was given a reference to it.
 */
#include "about_dialog.h"

#include "local_http_server.h"
#include "screenshot.h"
#include "version_checker.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

// Gives null when no label carries this object name, so callers assert the result before using it.
QLabel* Named(QDialog& d, const char* name)
{
    return d.findChild<QLabel*>(QString::fromLatin1(name));
}

// A checker that has heard the answer: an unreachable server when body is null.
std::unique_ptr<VersionChecker> Answered(const QByteArray& body)
{
    // Declared outside the branch so that the server still runs while the checker waits for its
    // reply.
    std::unique_ptr<LocalHttpServer> server;
    QString host = LocalHttpServer::DeadHostAndPort();
    // The test is for null, not for empty: an empty body that is not null would still start a
    // server and count as a reply.
    if (!body.isNull()) {
        server = std::make_unique<LocalHttpServer>("200 OK", body);
        host = server->HostAndPort();
    }
    ScopedEnv env("TRACEBENCH_DOWNLOAD_HOST", host.toUtf8());
    auto checker = std::make_unique<VersionChecker>();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(WaitForOneReply(*checker));
    return checker;
}

struct StateCase {
    const char* name;
    QByteArray body; // null: no connection
    QString status;
    QString colour;
    QString link; // plain text of the link label
    QString href; // the link's target; empty: no link
};

TEST(AboutDialog, ThreeStatesOfTheVersionCheck)
{
    ScopedEnv site("TRACEBENCH_WEB_SITE", QByteArray());
    // The dialog gives its own version as 1.0.14, so a served 1.0.15 means out of date and 1.0.14
    // means up to date. The line break after 1.0.15 must not disturb the comparison.
    const StateCase cases[] = {
        {"about-no-connection", QByteArray(), QStringLiteral("No internet connection. Check for software update"),
         QStringLiteral("#994400"), QStringLiteral("at https://www.kelvane.invalid"), QString()},
        {"about-out-of-date", "1.0.15\n", QStringLiteral("Software Out Of Date"), QStringLiteral("red"),
         QStringLiteral("Download The Latest Version"),
         QStringLiteral("https://www.kelvane.invalid/software/vna-software")},
        {"about-up-to-date", "1.0.14", QStringLiteral("Software Up To Date"), QStringLiteral("green"), QString(),
         QString()},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto checker = Answered(c.body);
        AboutDialog dialog(*checker);
        QLabel* status = Named(dialog, "versionStatus");
        QLabel* link = Named(dialog, "versionLink");
        ASSERT_TRUE(status && link);
        EXPECT_EQ(status->text(), c.status);
        EXPECT_EQ(status->styleSheet(), QStringLiteral("QLabel { color: %1; }").arg(c.colour));
        // A rich text label holds markup, so it goes through a document that yields the visible
        // words; a plain label is compared as it stands.
        QTextDocument doc;
        doc.setHtml(link->text());
        EXPECT_EQ(link->textFormat() == Qt::RichText ? doc.toPlainText() : link->text(), c.link);
        if (c.colour == QLatin1String("#994400")) {
            EXPECT_EQ(link->styleSheet(), status->styleSheet());
        }
        if (!c.href.isEmpty()) {
            EXPECT_TRUE(link->text().contains(QStringLiteral("href=\"%1\"").arg(c.href))) << link->text().toStdString();
            EXPECT_TRUE(link->openExternalLinks());
            EXPECT_TRUE(link->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
            EXPECT_TRUE(link->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        }
        screenshot::SaveAndCheck(&dialog, QString::fromLatin1(c.name));
    }
}

TEST(AboutDialog, ProductVersionsAndRightsNotice)
{
    auto checker = Answered(QByteArray());
    AboutDialog dialog(*checker);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About the VNA Software"));
    QStringList texts;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        texts << l->text();
    // Guards the four indexed reads below. They rely on the labels being found in this order, so a
    // label added ahead of them shifts the indexes.
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("Kelvane\u00AE VNA Software") + QString(26, QLatin1Char(' ')));
    EXPECT_EQ(texts[1], QStringLiteral("Copyright \u00A9 %1 Kelvane. All rights reserved.").arg(QDate::currentDate().year()));
    EXPECT_EQ(texts[2], QStringLiteral("Software Version 1.0.14"));
    EXPECT_EQ(texts[3], QStringLiteral("KV7100 API Version 1.0.4"));
}

TEST(AboutDialog, ReturnLeavesItOpenOkAccepts)
{
    auto checker = Answered("1.0.14");
    AboutDialog dialog(*checker);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* ok = dialog.findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_FALSE(ok->isDefault());
    // With the focus on OK, Return has its best chance to press it. Sent to the dialog and then to
    // the button, it must close neither way.
    ok->setFocus();
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
