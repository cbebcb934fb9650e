#include "error_log.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

ErrorLog::ErrorLog(QWidget* parent, ErrorQueue* errorQueue)
    : KVDialog(parent), queue(errorQueue), view(new QPlainTextEdit(this)),
      clearButton(new KVPushButton(tr("Clear"), this))
{
    setWindowTitle(tr("Error Info"));
    setModal(false);
    resize(400, 250);

    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clearButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view);
    layout->addLayout(buttons);

    connect(clearButton, &QPushButton::clicked, this, &ErrorLog::clearList);
    connect(queue, &ErrorQueue::listChanged, this, &ErrorLog::updateList);
    updateList();
}

void ErrorLog::updateList()
{
    // The copy is taken under the queue's lock; formatting happens outside it.
    const QList<SystemError> entries = queue->Snapshot();
    if (entries.isEmpty()) {
        view->setPlainText(tr("No Errors"));
        return;
    }
    QString text;
    for (const SystemError& e : entries) {
        text += e.time.toLocalTime().toString(QStringLiteral("MMM dd yyyy  HH:mm\n"));
        text += QString::number(e.code) + QStringLiteral(",  ") + e.codeText + QStringLiteral(",  ") + e.message +
                QStringLiteral("\n\n");
    }
    view->clear();
    view->setPlainText(text);
}

void ErrorLog::clearList() { queue->Clear(); }
