#pragma once
// Counts the measurement thread's reconfiguring passes, which it makes once
// at every start and after every stimulusUpdated(): a test learns from it
// how often an operation restarted the thread. The window's thread must be
// able to run (an instrument connected).
#include <QApplication>
#include <QObject>
#include <QTest>

#include "dialog_driver.h"
#include "main_window.h"

class PassCounter {
public:
    // Restarts the thread once to start from a known count.
    explicit PassCounter(MainWindow& w)
    {
        QObject::connect(&w, &MainWindow::updateStatusBarStimulusSignal, &m_context, [this] { ++m_passes; },
                         Qt::QueuedConnection);
        w.MeasStop();
        QApplication::processEvents(); // what the old thread posted
        m_passes = 0;
        w.MeasStart();
        NewPasses(1);
    }

    // Passes since the last call. Events run until `expected` have come, then
    // a little longer, so that one more would show.
    int NewPasses(int expected)
    {
        WaitUntil([&] { return m_passes >= m_seen + expected; });
        QTest::qWait(kGraceMs);
        const int n = m_passes - m_seen;
        m_seen = m_passes;
        return n;
    }

private:
    static constexpr int kGraceMs = 100;
    QObject m_context;
    int m_passes = 0;
    int m_seen = 0;
};
