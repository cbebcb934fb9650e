/*
 * Keeps errors in a mutex-guarded list that any thread may fill and that readers drain from the
 * front. The SysErr functions forward to the one global queue. AddError and Clear emit listChanged
 * only after releasing the lock, so a directly connected slot can call back into the queue without
 * deadlocking on the non-recursive mutex.
 */
#include "error_queue.h"

#include "mutex_locker.h"

#include <QCoreApplication>

QString ErrorCodeText(int code)
{
    switch (code) {
    case ERR_NO_ERROR:
        return QStringLiteral("No error");
    case ERR_SETTING_CLAMPED:
        return QStringLiteral("Setting clamped");
    case ERR_INVALID_PARAMETER:
        return QStringLiteral("Invalid parameter");
    case ERR_TOO_FEW_PARAMETERS:
        return QStringLiteral("Too few parameters");
    case ERR_UNDEFINED_HEADER:
        return QStringLiteral("Undefined header");
    case ERR_UNSUPPORTED:
        return QStringLiteral("Unsupported");
    case ERR_INVALID_OPERATION:
    case ERR_OPERATION_FAILED:
        return QStringLiteral("Invalid operation");
    case ERR_COMMAND_LINE:
        return QStringLiteral("Command line error");
    case ERR_UNABLE_TO_SAVE_FILE:
        return QStringLiteral("Unable to save file");
    default:
        return QCoreApplication::translate("SysErr", "Unknown error");
    }
}

ErrorQueue::ErrorQueue(QObject* parent) : QObject(parent) {}

ErrorQueue* ErrorQueue::Global()
{
    // Initialisation of a local static is thread-safe, so threads racing on the first call still
    // share one queue.
    static ErrorQueue* const queue = new ErrorQueue;
    return queue;
}

void ErrorQueue::AddError(int code, const QString& message)
{
    // Everything that may allocate or translate happens before the lock.
    SystemError record;
    record.code = code;
    record.codeText = ErrorCodeText(code);
    record.message = message;
    record.time = QDateTime::currentDateTimeUtc();
    {
        MutexLocker lock(m_lock);
        // A full queue gives up its newest entry, keeping the oldest ones.
        while (m_queue.size() >= Capacity)
            m_queue.removeLast();
        // With 100 entries held, the loop drops the 100th and this record takes its place.
        m_queue.append(std::move(record));
    }
    emit listChanged();
}

SystemError ErrorQueue::GetNextError()
{
    {
        // The empty test and the removal share one lock, so two readers cannot both take the last
        // entry.
        MutexLocker lock(m_lock);
        if (!m_queue.isEmpty())
            return m_queue.takeFirst();
    }
    SystemError none;
    none.code = 0;
    // Capitalised unlike ErrorCodeText(0), so an empty queue reads "0,No Error;" through
    // GetNextErrorAsString.
    none.codeText = QStringLiteral("No Error");
    none.time = QDateTime::currentDateTimeUtc();
    return none;
}

int ErrorQueue::ErrorCount() const
{
    MutexLocker lock(m_lock);
    return m_queue.size();
}

void ErrorQueue::Clear()
{
    QList<SystemError> old;
    {
        MutexLocker lock(m_lock);
        // Swapping keeps the lock short: the old records are destroyed after it is released.
        old.swap(m_queue);
    }
    emit listChanged();
}

QList<SystemError> ErrorQueue::Snapshot() const
{
    MutexLocker lock(m_lock);
    return m_queue;
}

namespace SysErr {

void AddSystemError(ErrorNum code, const QString& message) { ErrorQueue::Global()->AddError(code, message); }

QString GetNextErrorAsString()
{
    const SystemError e = ErrorQueue::Global()->GetNextError();
    // Only the number goes through the format string, so a percent sign in the message stays
    // literal.
    return QString::asprintf("%d,", e.code) + e.codeText + QLatin1Char(';') + e.message;
}

int GetErrorCount() { return ErrorQueue::Global()->ErrorCount(); }

void ClearErrors() { ErrorQueue::Global()->Clear(); }

} // namespace SysErr
