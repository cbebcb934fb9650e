#pragma once
// The process-wide queue of machine-readable errors. Any thread adds; remote
// control reads it oldest first; the "Error Info" window shows it. The queue
// works without a window and without an application object.

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

enum ErrorNum : int {
    ERR_NO_ERROR = 0,
    ERR_SETTING_CLAMPED = -1,
    ERR_INVALID_PARAMETER = -2,
    ERR_TOO_FEW_PARAMETERS = -3,
    ERR_UNDEFINED_HEADER = -4,
    ERR_UNSUPPORTED = -5,
    ERR_INVALID_OPERATION = -6,
    ERR_INVALID_SUFFIX_NUMBER = -7, // channel, window, measurement or marker suffix
    ERR_COMMAND_LINE = -8,
    ERR_INVALID_PORT_SUFFIX = -100,
    ERR_UNABLE_TO_SAVE_FILE = -101,
    ERR_OPERATION_FAILED = -200, // reads "Invalid operation" like -6
};

struct SystemError {
    int code = 0;
    QString codeText;
    QString message;
    // The instant it was queued, in UTC: taking the local time would run the
    // C library's time-zone code in whichever thread adds. Show it with
    // toLocalTime().
    QDateTime time;
};

// The fixed text of a code; only "Unknown error" is translated, so a remote
// client reads the others in English.
QString ErrorCodeText(int code);

class ErrorQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int Capacity = 100;

    explicit ErrorQueue(QObject* parent = nullptr);

    // The one queue of the process; created on first use, never destroyed,
    // so a worker may still add while the program winds down.
    static ErrorQueue* Global();

    void AddError(int code, const QString& message);
    // Removes and returns the oldest entry; an empty queue gives code 0,
    // "No Error", an empty message and the current time.
    SystemError GetNextError();
    int ErrorCount() const;
    void Clear();
    // A copy for display, oldest first.
    QList<SystemError> Snapshot() const;

signals:
    // Emitted outside the lock after an add or a clear, never after a read.
    void listChanged();

private:
    mutable QMutex m_lock;
    QList<SystemError> m_queue;
};

namespace SysErr {

void AddSystemError(ErrorNum code, const QString& message);
// "<code>,<code text>;<message>", removing the oldest entry.
QString GetNextErrorAsString();
int GetErrorCount();
void ClearErrors();

} // namespace SysErr
