#pragma once
// Waiting in a test's GUI thread while queued signals arrive.
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace spin {

// Only to stop a hang; nothing here measures time.
constexpr qint64 kHangGuardMs = 4 * 60 * 1000;

// Runs the event loop until done() holds; false on the hang guard.
inline bool Until(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kHangGuardMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the event loop for about ms milliseconds.
inline void For(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace spin
