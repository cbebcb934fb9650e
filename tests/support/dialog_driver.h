#pragma once
// Answers boxes and dialogs that run their own event loop: polls for the
// next visible top-level widget of type T and hands it to an action. A
// watcher that finds nothing within its time-out closes every visible
// top-level window, so a test can fail but never hang.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

template <typename T>
class DialogDriver {
public:
    explicit DialogDriver(std::function<void(T*)> action, int timeoutMs = 60000)
        : m_action(std::move(action)), m_timeoutMs(timeoutMs)
    {
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(5);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Poll(); });
        m_clock.start();
        m_timer->start();
    }

    bool Found() const { return m_found; }
    bool TimedOut() const { return m_timedOut; }
    void Stop() { m_timer->stop(); }

private:
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            T* target = qobject_cast<T*>(w);
            if (target && target->isVisible()) {
                m_timer->stop();
                m_found = true;
                m_action(target);
                return;
            }
        }
        if (m_clock.elapsed() > m_timeoutMs) {
            m_timer->stop();
            m_timedOut = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    w->close();
        }
    }

    std::function<void(T*)> m_action;
    int m_timeoutMs;
    std::unique_ptr<QTimer> m_timer;
    QElapsedTimer m_clock;
    bool m_found = false;
    bool m_timedOut = false;
};

// Runs events until cond holds or the time is up; returns cond.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return cond();
}

// Chooses path in the next file dialog, or cancels it for an empty path.
struct FileAnswer {
    explicit FileAnswer(const QString& path, std::function<void()> before = {})
        : driver([path, before](QFileDialog* d) {
              if (before)
                  before();
              if (path.isEmpty()) {
                  d->reject();
                  return;
              }
              // The toolkit's replace question is not this dialog's concern.
              d->setOption(QFileDialog::DontConfirmOverwrite);
              d->selectFile(path);
              static_cast<QDialog*>(d)->accept();
          })
    {
    }
    DialogDriver<QFileDialog> driver;
};
