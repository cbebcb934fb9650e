#pragma once
// The "SCPI Log" window: the remote command lines received and the reply
// lines sent, with their counts, while the log preference is on.
//
// Threads: AddCommand may be called from any thread; it touches only the
// pending list (under its own mutex) and emits listChanged(), which reaches
// updateList() in the window's thread. Everything else, the widgets
// included, belongs to the window's (GUI) thread. When both mutexes are
// held, the pending one is taken first.

#include "kv_widgets.h"
#include "scpi_log.h"

#include <QList>

#include <mutex>

class QPlainTextEdit;

class ScpiLogDialog : public KVDialog, public ScpiLogSink {
    Q_OBJECT
public:
    explicit ScpiLogDialog(QWidget* parent = nullptr);

    void AddCommand(const QString& text, bool isReply) override;
    bool Accepting() const override;

    // Writes the shown entries, one CSV line each, to path, whole or not at
    // all. On failure queues -101 with the path and shows a warning box.
    bool ExportTo(const QString& path);

    QPlainTextEdit* View() const { return m_view; }
    KVLabel* TotalLabel() const { return m_total; }
    KVLabel* CommandsLabel() const { return m_commands; }
    KVLabel* ResponsesLabel() const { return m_responses; }
    KVLabel* EnabledIndicator() const { return m_enabledIndicator; }
    KVPushButton* ExportButton() const { return m_exportButton; }
    KVPushButton* ClearButton() const { return m_clearButton; }

signals:
    void listChanged();

public slots:
    void updateEnabledIndicator();
    void updateList();
    void updateCounters();
    void clearList();
    void exportList();

private:
    std::mutex m_pendingMutex; // taken before m_shownMutex
    QList<ScpiLogMessage> m_pending;
    std::mutex m_shownMutex;
    QList<ScpiLogMessage> m_shown;
    unsigned m_commandCount = 0;
    unsigned m_replyCount = 0;

    KVLabel* m_total;
    KVLabel* m_commands;
    KVLabel* m_responses;
    KVLabel* m_enabledIndicator;
    QPlainTextEdit* m_view;
    KVPushButton* m_exportButton;
    KVPushButton* m_clearButton;
};
