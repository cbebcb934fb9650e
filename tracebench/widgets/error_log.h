#pragma once
// The "Error Info" window over the process-wide error queue. Closing it only
// hides it. The queue's listChanged() reaches it through an automatic
// connection, so an error added by a worker is shown later in the GUI thread.

#include "error_queue.h"
#include "kv_widgets.h"

class QPlainTextEdit;

class ErrorLog : public KVDialog {
    Q_OBJECT
public:
    explicit ErrorLog(QWidget* parent = nullptr, ErrorQueue* queue = ErrorQueue::Global());

    // The queue's operations, for callers holding the window.
    void AddError(int code, const QString& message) { m_queue->AddError(code, message); }
    SystemError GetNextError() { return m_queue->GetNextError(); }
    int ErrorCount() const { return m_queue->ErrorCount(); }
    void Clear() { m_queue->Clear(); }

    QPlainTextEdit* View() const { return m_view; }
    KVPushButton* ClearButton() const { return m_clearButton; }

private slots:
    void updateList();
    void clearList();

private:
    ErrorQueue* m_queue;
    QPlainTextEdit* m_view;
    KVPushButton* m_clearButton;
};
