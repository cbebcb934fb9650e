#pragma once
// Runs an action on every turn of the event loop while it lives: a test's
// hand inside a nested event loop (a measurement polling, a modal prompt).
#include <QObject>
#include <QTimer>

#include <functional>

class EveryPoll {
public:
    explicit EveryPoll(std::function<void()> action)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(action));
        m_timer.start();
    }

private:
    QTimer m_timer;
};
