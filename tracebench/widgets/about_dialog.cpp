/*
 * Builds the whole box in the constructor, from fixed texts, the two version numbers and the
 * checker's flags. The checker is read there and not kept, so an answer that arrives later does
 * not change an open box. Widgets and layouts end up owned by the dialog.
 */
#include "about_dialog.h"

#include "version_checker.h"

#include "sweepcore.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const kMakerName = "Kelvane";
const char* const kDownloadPagePath = "/software/vna-software";

} // namespace

AboutDialog::AboutDialog(VersionChecker& checker, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("About the VNA Software"));
    auto* layout = new QVBoxLayout(this);
    // The box takes the size its contents ask for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const QString maker = QString::fromLatin1(kMakerName);
    // The 26 trailing blanks widen this label and, through the fixed size, the box.
    layout->addWidget(new QLabel(maker + QChar(0x00AE) + QLatin1Char(' ') + tr("VNA Software") + QString(26, QLatin1Char(' ')), this));
    layout->addWidget(new QLabel(tr("Copyright \u00A9 %1 %2. All rights reserved.").arg(QDate::currentDate().year()).arg(maker), this));
    layout->addWidget(new QLabel(tr("Software Version") + QLatin1Char(' ') + SoftwareVersion(), this));
    layout->addWidget(new QLabel(tr("KV7100 API Version") + QLatin1Char(' ') + QString::fromLatin1(vnaGetAPIVersion()), this));

    auto* status = new QLabel(this);
    status->setObjectName(QStringLiteral("versionStatus"));
    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("versionLink"));
    // Asked first: without an answer NewerVersionAvailable is still false, and the last branch
    // would claim the software is up to date.
    if (checker.NoInternetConnection()) {
        const QString style = QStringLiteral("QLabel { color: #994400; }");
        status->setStyleSheet(style);
        link->setStyleSheet(style);
        status->setText(tr("No internet connection. Check for software update"));
        // The address can come from the environment, so it is shown as typed and not read as
        // markup.
        link->setTextFormat(Qt::PlainText);
        link->setText(tr("at %1").arg(MakerWebSite().toString()));
    } else if (checker.NewerVersionAvailable()) {
        status->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        status->setText(tr("Software Out Of Date"));
        link->setTextFormat(Qt::RichText);
        // The address is percent-encoded, then HTML-escaped so that it cannot end the attribute
        // early. Both values go into one arg call: with chained calls, a "%2F" in the address
        // could be taken for the place marker %2.
        link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(MakerWebPage(QString::fromLatin1(kDownloadPagePath)).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                               tr("Download The Latest Version").toHtmlEscaped()));
        link->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // The label hands a clicked link to the desktop itself, so no slot is needed.
        link->setOpenExternalLinks(true);
    } else {
        status->setStyleSheet(QStringLiteral("QLabel { color: green; }"));
        // The link label stays empty in this case but is still added to the layout below.
        status->setText(tr("Software Up To Date"));
    }
    layout->addWidget(status);
    layout->addWidget(link);

    layout->addStretch();
    layout->addSpacing(20);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    // Not the default button: Return does not close the box.
    ok->setAutoDefault(false);
    ok->setDefault(false);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
