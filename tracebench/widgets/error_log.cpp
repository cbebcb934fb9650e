/*
 * Shows the error queue as read-only text, rebuilt whole from a fresh copy each time the queue
 * signals a change. The window keeps no entries of its own: the Clear button acts on the queue
 * alone, and the view is written only in updateList.
 */
#include "error_log.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

ErrorLog::ErrorLog(QWidget* parent, ErrorQueue* errorQueue)
    : KVDialog(parent), m_queue(errorQueue), m_view(new QPlainTextEdit(this)),
      m_clearButton(new KVPushButton(tr("Clear"), this))
{
    setWindowTitle(tr("Error Info"));
    setModal(false);
    resize(400, 250);

    m_view->setReadOnly(true);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_clearButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);

    connect(m_clearButton, &QPushButton::clicked, this, &ErrorLog::clearList);
    connect(m_queue, &ErrorQueue::listChanged, this, &ErrorLog::updateList);
    // The signal reports later changes only; entries queued before the window was made need this
    // first fill.
    updateList();
}

void ErrorLog::updateList()
{
    // The copy is taken under the queue's lock; formatting happens outside it.
    const QList<SystemError> entries = m_queue->Snapshot();
    if (entries.isEmpty()) {
        m_view->setPlainText(tr("No Errors"));
        return;
    }
    QString text;
    for (const SystemError& e : entries) {
        // An entry takes a line with its local time, a line "code,  text,  message" and a blank
        // line.
        text += e.time.toLocalTime().toString(QStringLiteral("MMM dd yyyy  HH:mm\n"));
        text += QString::number(e.code) + QStringLiteral(",  ") + e.codeText + QStringLiteral(",  ") + e.message +
                QStringLiteral("\n\n");
    }
    m_view->clear();
    m_view->setPlainText(text);
}

void ErrorLog::clearList() { m_queue->Clear(); }
