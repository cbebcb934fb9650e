#pragma once
// Times a scope and writes how long it took to the debug log when the scope
// ends, whichever way it is left.

#include <QElapsedTimer>
#include <QString>

class ScopedTimer {
public:
    explicit ScopedTimer(const QString& name);
    // One debug line: the name, " ", the whole milliseconds, "ms".
    ~ScopedTimer();

    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    QString m_name;
    QElapsedTimer m_timer;
};
